#pragma once

// Tarnel::DataStreamWriter: a growable in-memory byte stream through which
// scene objects serialize themselves for the device. Reading does nothing; the
// bytes written are read back with getData() and getSize().
//
// The storage's element count is the extent that writes may fill without
// growing. A write that reaches the extent grows it to max(2 x position,
// position + length); new storage, when needed, is max(2 x capacity, extent).
#include <Base/Allocator.h>
#include <Base/Array.h>
#include <Serialization/StreamBase.h>

#include <cstdint>

namespace Tarnel
{
class DataStreamWriter : public StreamBase
{
public:
    TN_DECLARE_ALLOCATOR(DataStreamWriter)

    // Status of a write whose storage cannot grow.
    static constexpr int kNoMemory = 2;
    static constexpr int kNotImplemented = 5;

    // The storage is grown to extent bytes at once, so writes up to it never
    // reallocate. Storage that cannot be had fails with kNoMemory.
    explicit DataStreamWriter(unsigned long long extent = 0);
    ~DataStreamWriter() override = default;
    DataStreamWriter(const DataStreamWriter&) = delete;
    DataStreamWriter& operator=(const DataStreamWriter&) = delete;

    // Write position 0; storage and extent remain.
    void reset() override { m_position = 0; }
    // Appends len bytes. A length that overflows the position, or storage
    // that cannot grow, fails with kNoMemory (engine error, it throws) and
    // writes nothing.
    void write(const void* src, unsigned long long len) override;
    void read(void*, unsigned long long) override {}
    unsigned long long getSize() const override { return m_position; }
    // Not implemented (code 5); it throws.
    StreamBase* clone() const override;

    const char* getData() const { return m_storage.getPtr(); }
    // The extent and the storage's capacity in bytes.
    uint64_t getExtent() const { return m_storage.getSize(); }
    uint64_t getCapacity() const { return m_storage.getCapacity(); }

protected:
    // Makes the extent cover `end` bytes by the growth rule; false when the
    // storage cannot be had (nothing changes then).
    bool reserve(uint64_t end);

private:
    uint64_t m_position = 0;
    Array<char> m_storage;
};
} // namespace Tarnel
