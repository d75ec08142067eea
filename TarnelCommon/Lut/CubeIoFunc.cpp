/*
 * Turns .cube text into a block of float4 entries. load reads the whole file into a string and
 * passes it on as a stream; loadFromData parses that into a temporary table and copies the entries
 * into memory from the default allocator.
 */
#include "Lut/CubeIoFunc.h"

#include "Base/Allocator.h"
#include "Lut/CubeParser.h"

#include <cstring>
#include <sstream>
#include <string>

#include <HostFile.h>

namespace Tarnel
{
float4* CubeIoFunc::load(const char* fileName, int2& size) const
{
    if (!fileName)
        return nullptr;
    std::string text;
    if (!ReadHostFile(fileName, text))
        return nullptr;
    std::istringstream stream(std::move(text));
    return loadFromData(stream, size);
}

float4* CubeIoFunc::loadFromData(std::istream& stream, int2& size) const
{
    // Cleared before parsing, so a failure below leaves 0; N is stored only after the copy.
    size.x = 0;
    CubeTable table;
    if (!CubeParser::parse(stream, table))
        return nullptr;
    // At most kMaxSize^3 entries: the byte count cannot overflow.
    const size_t bytes = table.entries.size() * sizeof(float4);
    float4* entries =
        static_cast<float4*>(DefaultAllocator::getInstance().allocate(bytes, "CubeIoFunc", __LINE__));
    if (!entries)
        return nullptr;
    std::memcpy(static_cast<void*>(entries), table.entries.data(), bytes);
    size.x = table.size;
    return entries;
}

bool CubeIoFunc::write(const char*, const float4*, const int2&) const
{
    return false;
}
} // namespace Tarnel
