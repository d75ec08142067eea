/*
 * Parses an IES profile into a temporary IESLightData and samples it at the size the caller asks
 * for; a std::exception from either step becomes a null result.
 */
#include "Image/ImageIoIes.h"

#include "Ies/IESLightData.h"

#include <exception>
#include <string>

namespace Tarnel
{
float4* ImageIoIes::load(const char* fileName, int2& size) const
{
    // The size is an input here, so the caller must set it before the call.
    if (size.x < 1 || size.y < 1 || fileName == nullptr)
        return nullptr;
    try
    {
        IESLightData data;
        data.load(fileName);
        return data.toImageMap(size);
    }
    catch (const std::exception&)
    {
        return nullptr;
    }
}

float4* ImageIoIes::loadFromData(std::istream& stream, int2& size) const
{
    if (size.x < 1 || size.y < 1)
        return nullptr;
    try
    {
        IESLightData data;
        data.loadFromData(stream, std::string());
        return data.toImageMap(size);
    }
    catch (const std::exception&)
    {
        return nullptr;
    }
}

bool ImageIoIes::write(const char*, const float4*, const int2&) const
{
    return false;
}
} // namespace Tarnel
