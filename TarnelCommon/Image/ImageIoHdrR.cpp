#include "Image/ImageIoHdrR.h"

#include "Image/ImageAllocation.h"

#include <stb/stb_image.h>

#include <cstdint>
#include <memory>

#include <MappedFile.h>
#include <StbInputCheck.h>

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
    float* decoded = nullptr;
    try
    {
        const MappedFile file(fileName);
        if (file.IsOpen() && file.Size() <= static_cast<size_t>(INT32_MAX) &&
            StbInputCheck::Acceptable(file.Data(), file.Size()))
            decoded = stbi_loadf_from_memory(file.Data(), static_cast<int>(file.Size()), &width, &height, &channels,
                                             3);
    }
    catch (...)
    {
        decoded = nullptr;
    }
    if (decoded == nullptr)
        return nullptr;
    const std::unique_ptr<float, void (*)(void*)> guard(decoded, stbi_image_free);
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
