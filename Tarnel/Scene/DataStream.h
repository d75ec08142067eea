#pragma once

// The in-memory stream: it either reads a caller's buffer of known length or
// writes into a buffer of its own that grows as needed. Reads and skips never
// pass the end of what can be read; such a request fails with engine error 4.
#include <cstdint>
#include <memory>

#include <Base/Allocator.h>
#include <Serialization/StreamBase.h>

namespace Tarnel
{
class DataStream : public StreamBase
{
public:
    TN_DECLARE_ALLOCATOR(DataStream)

    // Own buffer's logical size and capacity right after construction.
    static constexpr uint64_t kInitialSize = 8192;

    // data not null: reading mode over the `size` bytes at data. data null:
    // writing mode with an own buffer of kInitialSize bytes.
    explicit DataStream(const void* data = nullptr, uint64_t size = 0);
    ~DataStream() override = default;
    DataStream(const DataStream&) = delete;
    DataStream& operator=(const DataStream&) = delete;

    void reset() override { m_position = 0; }
    // Writing mode only; fails with error 4 on a reading stream, when the
    // position would overflow or the buffer cannot grow.
    void write(const void* src, unsigned long long n) override;
    // Reading mode: within the caller's buffer. Writing mode: within the
    // bytes written so far.
    void read(void* dst, unsigned long long n) override;
    void skip(unsigned long long n) override;
    unsigned long long getSize() const override { return m_position; }
    unsigned long long getRemaining() const override;
    // Same mode at position 0: over the same caller buffer, or a new empty
    // writing stream; contents are not copied.
    StreamBase* clone() const override;

    bool ownsData() const { return m_ownsData; }
    // The stream's bytes: the own buffer or the caller's.
    const uint8_t* data() const { return m_ownsData ? m_buffer.get() : m_external; }
    uint64_t logicalSize() const { return m_logicalSize; }
    uint64_t capacity() const { return m_capacity; }

private:
    // The end of what a read may reach.
    uint64_t readLimit() const { return m_ownsData ? m_written : m_externalSize; }
    void grow(uint64_t newSize);

    bool m_ownsData;
    uint64_t m_position = 0;
    const uint8_t* m_external;
    uint64_t m_externalSize;
    std::unique_ptr<uint8_t[]> m_buffer;
    uint64_t m_logicalSize = 0;
    uint64_t m_capacity = 0;
    // Highest position a write has reached.
    uint64_t m_written = 0;
};
} // namespace Tarnel
