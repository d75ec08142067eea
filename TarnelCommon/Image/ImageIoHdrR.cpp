#include "Image/ImageIoHdrR.h"

#include "Image/ImageAllocation.h"

#include "Image/StbGuardedLoad.h"

#include <cstdint>
#include <memory>

namespace Tarnel
{
float4* ImageIoHdrR::load(const char* fileName, int2& size) const
{
    if (fileName == nullptr)
        return nullptr;
    // The file is mapped once and checked against its own bytes (the checks
    // the core's decoders use: a Radiance file cut inside a run-length
    // scanline would make the decoder loop for ever) before stb_image reads
    // it. Radiance files decode to three channels; asking for three keeps a
    // file of another kind under this name from being read past its data.
    int width = 0;
    int height = 0;
    int channels = 0;
    float* decoded = stbLoadFloatChecked(fileName, width, height, channels, 3);
    if (decoded == nullptr)
        return nullptr;
    const std::unique_ptr<float, void (*)(void*)> guard(decoded, stbFree);
    size.x = width;
    size.y = height;

    float4* pixels = allocatePixels(size.x, size.y);
    if (pixels == nullptr)
        return nullptr;
    const size_t count = static_cast<size_t>(size.x) * static_cast<size_t>(size.y);
    for (size_t i = 0; i < count; ++i)
        pixels[i] = make_float4(decoded[3 * i], decoded[3 * i + 1], decoded[3 * i + 2], 0.0f);
    return pixels;
}

float4* ImageIoHdrR::loadFromData(std::istream&, int2&) const
{
    return nullptr;
}

bool ImageIoHdrR::write(const char*, const float4*, const int2&) const
{
    return false;
}
} // namespace Tarnel
