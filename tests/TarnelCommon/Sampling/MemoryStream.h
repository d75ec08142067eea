/*
 * Holds one growing byte vector and a separate read position, so a test can write, call reset()
 * and read the same bytes back; reset() rewinds without discarding anything.
 */
#pragma once

// A byte stream in memory for the serialization tests: writes append, reads
// and skips advance a read position and fail past the end.
#include "Serialization/StreamBase.h"

#include <cstring>
#include <stdexcept>
#include <vector>

namespace TarnelTest
{
class MemoryStream : public Tarnel::StreamBase
{
public:
    void reset() override { m_pos = 0; }
    void write(const void* data, unsigned long long bytes) override
    {
        const auto* p = static_cast<const unsigned char*>(data);
        m_bytes.insert(m_bytes.end(), p, p + bytes);
    }
    void read(void* data, unsigned long long bytes) override
    {
        // Comparing with the bytes left avoids overflow in m_pos + bytes: with 8 bytes held and
        // m_pos at 6, reading 3 throws and m_pos stays 6.
        if (bytes > m_bytes.size() - m_pos) throw std::out_of_range("read past the end");
        std::memcpy(data, m_bytes.data() + m_pos, bytes);
        m_pos += bytes;
    }
    void skip(unsigned long long bytes) override
    {
        if (bytes > m_bytes.size() - m_pos) throw std::out_of_range("skip past the end");
        m_pos += bytes;
    }
    unsigned long long getSize() const override { return m_bytes.size(); }
    unsigned long long getRemaining() const override { return m_bytes.size() - m_pos; }
    // The clone starts empty at position 0, and the caller owns it.
    StreamBase* clone() const override { return new MemoryStream(); }

    unsigned long long position() const { return m_pos; }
    std::vector<unsigned char>& bytes() { return m_bytes; }

private:
    std::vector<unsigned char> m_bytes;
    unsigned long long m_pos = 0;
};
} // namespace TarnelTest
