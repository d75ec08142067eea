/*
 * Converts between 8-bit image files and float4 arrays. Loading decodes through stb_image, then
 * copies the bytes, scaled to 0..1, into a newly allocated array. Writing goes the other way:
 * convert() makes RGB bytes, the file name picks a format, and either the JPEG encoder or an stb
 * writer feeding a CheckedFile produces the file.
 */
#include "Image/ImageIoStbi.h"

#include "Base/LogWriter.h"
#include "CheckedFile.h"
#include "Image/ImageAllocation.h"
#include "Image/JpegEncoder.h"

#include "Image/StbGuardedLoad.h"

#include <stb/stb_image_write.h>

#include <cstdint>
#include <cstring>
#include <memory>

namespace Tarnel
{
float4* ImageIoStbi::load(const char* fileName, int2& size) const
{
    // The file is checked against its own bytes before stb_image reads it.
    int width = 0;
    int height = 0;
    int channels = 0;
    unsigned char* decoded = stbLoadChecked(fileName, width, height, channels, 0);
    if (decoded == nullptr)
    {
        LogWriter::getInstance().print(LOG_ERROR, "Texture Not Found (%s)\n", fileName ? fileName : "");
        return nullptr;
    }
    // Frees the decoded bytes on each return below, including the one after a failed allocation.
    const std::unique_ptr<unsigned char, void (*)(void*)> guard(decoded, stbFree);

    // Set before the allocation, so a null result can still have changed the size.
    size.x = width;
    size.y = height;
    float4* pixels = allocatePixels(width, height);
    if (pixels == nullptr)
        return nullptr;

    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    const size_t stride = static_cast<size_t>(channels);
    const int used = channels < 4 ? channels : 4;
    for (size_t i = 0; i < count; ++i)
    {
        // Channels the file lacks stay 0, alpha included: a one-channel byte of 51 becomes (0.2,
        // 0, 0, 0).
        float4 p = {0.0f, 0.0f, 0.0f, 0.0f};
        const unsigned char* src = decoded + i * stride;
        for (int c = 0; c < used; ++c)
            p[c] = src[c] / 255.0f;
        pixels[i] = p;
    }
    return pixels;
}

float4* ImageIoStbi::loadFromData(std::istream&, int2&) const
{
    return nullptr;
}

bool ImageIoStbi::write(const char* fileName, const float4* pixels, const int2& size) const
{
    if (fileName == nullptr || size.x <= 0 || size.y <= 0)
        return false;
    Array<unsigned char> bytes;
    if (!convert(pixels, size, bytes))
        return false;

    const int w = size.x;
    const int h = size.y;
    const unsigned char* data = bytes.getPtr();

    // The first format named in the file name, in this order.
    enum class Format { Png, Bmp, Tga, Jpg, None };
    // The whole name is searched, not just its end, so "a.png.jpg" is written as PNG.
    Format format = Format::None;
    if (std::strstr(fileName, ".png"))
        format = Format::Png;
    else if (std::strstr(fileName, ".bmp"))
        format = Format::Bmp;
    else if (std::strstr(fileName, ".tga"))
        format = Format::Tga;
    else if (std::strstr(fileName, ".jpg"))
        format = Format::Jpg;

    if (format == Format::None)
        return false;
    // The JPEG encoder opens and closes the file itself, so this branch returns before the
    // CheckedFile exists.
    if (format == Format::Jpg)
        return tje_encode_to_file(fileName, w, h, 3, data) != 0;
    // The PNG row stride is an int.
    if (format == Format::Png && w > INT32_MAX / 3)
        return false;

    // stb's own file writers ignore failed writes: write through a file that
    // checks every chunk and the close.
    CheckedFile file(fileName);
    if (!file.IsOpen())
        return false;
    int encoded = 0;
    switch (format)
    {
    case Format::Png:
        encoded = stbi_write_png_to_func(CheckedFile::StbWrite, &file, w, h, 3, data, w * 3);
        break;
    case Format::Bmp:
        encoded = stbi_write_bmp_to_func(CheckedFile::StbWrite, &file, w, h, 3, data);
        break;
    // Only Tga gets here, as None and Jpg have already returned.
    default:
        encoded = stbi_write_tga_to_func(CheckedFile::StbWrite, &file, w, h, 3, data);
        break;
    }
    // Close() stands first so that it runs even when the encoder reported failure.
    return file.Close() && encoded != 0;
}
} // namespace Tarnel
