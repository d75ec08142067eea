/*
 * Serves reads from a borrowed byte range through one cursor, m_pos, which read and skip advance
 * only once their bounds check has passed. Written bytes go to a separate vector, so they neither
 * move the cursor nor become readable.
 */
#pragma once

// A scene stream over the fuzzer's bytes: reading or skipping past them fails
// like a truncated file (std::out_of_range); writes are collected apart.
#include <Serialization/StreamBase.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace fuzz
{
class InputStream : public Tarnel::StreamBase
{
public:
    InputStream(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    void reset() override { m_pos = 0; }
    void write(const void* data, unsigned long long bytes) override
    {
        const auto* p = static_cast<const uint8_t*>(data);
        m_out.insert(m_out.end(), p, p + bytes);
    }
    void read(void* data, unsigned long long bytes) override
    {
        // m_pos never exceeds m_size, so this subtraction cannot wrap, whereas m_pos + bytes could
        // for a huge count. With 10 bytes and m_pos at 8, asking for 3 throws.
        if (bytes > m_size - m_pos) throw std::out_of_range("truncated");
        std::memcpy(data, m_data + m_pos, bytes);
        m_pos += bytes;
    }
    void skip(unsigned long long bytes) override
    {
        if (bytes > m_size - m_pos) throw std::out_of_range("truncated");
        m_pos += bytes;
    }
    unsigned long long getSize() const override { return m_pos; }
    unsigned long long getRemaining() const override { return m_size - m_pos; }
    StreamBase* clone() const override { return nullptr; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
    std::vector<uint8_t> m_out;
};
} // namespace fuzz
