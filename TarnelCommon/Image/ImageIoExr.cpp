#include "Image/ImageIoExr.h"

#include "Base/LogWriter.h"
#include "CheckedFile.h"
#include "Image/ExrChannels.h"
#include "Image/ImageAllocation.h"

#include <tinyexr.h>

#include <cstdint>
#include <new>
#include <string>
#include <vector>

namespace Tarnel
{
namespace
{
// The channel a default-layer name stands for: 0..3 for R, G, B, A, else -1.
int rgbaSlot(const std::string& name)
{
    const size_t dot = name.rfind('.');
    const std::string base = dot == std::string::npos ? name : name.substr(dot + 1);
    static const char* const kNames[4] = {"R", "G", "B", "A"};
    for (int slot = 0; slot < 4; ++slot)
        if (base == kNames[slot])
            return slot;
    return -1;
}

// Reads an OpenEXR file as RGBA floats the way tinyexr's LoadEXR does: the
// first four channels are matched to R, G, B and A by the name after the last
// dot, a single channel is spread to all four, a missing alpha is 1, and
// R, G and B are required.
float4* loadRgba(const char* fileName, int2& size)
{
    ExrChannels exr;
    if (!readExrChannels(fileName, exr))
        return nullptr;

    const int channels = static_cast<int>(exr.names.size());
    int source[4] = {-1, -1, -1, -1};
    if (channels == 1)
        source[0] = source[1] = source[2] = source[3] = 0;
    else
    {
        const int examined = channels < 4 ? channels : 4;
        for (int c = 0; c < examined; ++c)
        {
            const int slot = rgbaSlot(exr.names[c]);
            if (slot >= 0)
                source[slot] = c;
        }
        if (source[0] < 0 || source[1] < 0 || source[2] < 0)
            return nullptr;
    }

    float4* pixels = allocatePixels(exr.width, exr.height);
    if (pixels == nullptr)
        return nullptr;
    const size_t count = static_cast<size_t>(exr.width) * static_cast<size_t>(exr.height);
    for (size_t i = 0; i < count; ++i)
    {
        float4& p = pixels[i];
        for (int slot = 0; slot < 4; ++slot)
            p[slot] = source[slot] < 0 ? 1.0f : exr.planes[source[slot]][i];
    }
    size.x = exr.width;
    size.y = exr.height;
    return pixels;
}
} // namespace

float4* ImageIoExr::load(const char* fileName, int2& size) const
{
    float4* pixels = nullptr;
    try
    {
        pixels = fileName ? loadRgba(fileName, size) : nullptr;
    }
    catch (...)
    {
        pixels = nullptr;
    }
    if (pixels == nullptr)
        LogWriter::getInstance().print(LOG_ERROR, "Texture Not Found (%s)\n", fileName ? fileName : "");
    return pixels;
}

float4* ImageIoExr::loadFromData(std::istream&, int2&) const
{
    return nullptr;
}

bool ImageIoExr::write(const char* fileName, const float4* pixels, const int2& size) const
{
    int result = -1;
    if (fileName && pixels && size.x > 0 && size.y > 0)
    {
        try
        {
            // float4 holds four packed floats: the pixels are interleaved RGBA.
            static_assert(sizeof(float4) == 4 * sizeof(float), "float4 is four packed floats");
            result = writeExr(fileName, &pixels[0].x, size.x, size.y, 4, true) ? TINYEXR_SUCCESS : -1;
        }
        catch (const std::bad_alloc&)
        {
            result = -1;
        }
    }
    if (result == TINYEXR_SUCCESS)
        return true;
    LogWriter::getInstance().print(LOG_ERROR, "Texture Not Found (%s)\n", fileName ? fileName : "");
    return false;
}
} // namespace Tarnel
