/*
 * Serves OpenEXR's reads from a memory block by keeping a position that each read advances.
 */
#include "Mem_IStream.h"

#include <cstring>

#include <OpenEXR/Iex.h>

Mem_IStream::Mem_IStream(const char* data, uint64_t size)
    : Imf::IStream("dummy")
    , m_size(size)
    , m_data(data)
{
}

bool Mem_IStream::read(char c[], int n)
{
    // Testing the position first keeps the subtraction from wrapping, since seekg accepts
    // positions past the end.
    if (n < 0 || m_position > m_size || static_cast<uint64_t>(n) > m_size - m_position)
        throw Iex::InputExc("Unexpected end of file.");
    std::memcpy(c, m_data + m_position, static_cast<size_t>(n));
    m_position += static_cast<uint64_t>(n);
    return true;
}

uint64_t Mem_IStream::tellg()
{
    return m_position;
}

void Mem_IStream::seekg(uint64_t pos)
{
    m_position = pos;
}

void Mem_IStream::clear()
{
}
