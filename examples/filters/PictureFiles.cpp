/*
 * Decodes a picture file into 8-bit RGBA, and encodes float RGBA as a float map or a PNG depending
 * on the path's ending. Reading maps the file, checks its bytes, then the size its header
 * declares, and decodes last, so an oversized picture is refused before its pixels are unpacked. A
 * PNG is encoded in memory first and written to the file in one call. Failures to read, decode or
 * write are thrown as std::runtime_error with the path.
 */
#include "PictureFiles.h"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <StbImageWrapped.h>
#include <stb/stb_image_write.h>

#include <CheckedFile.h>
#include <DecodeLimits.h>
#include <HostFile.h>
#include <MappedFile.h>
#include <StbInputCheck.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace filtersample
{
namespace
{
// The size test comes first because the subtraction would wrap for a text shorter than the tail.
// The comparison is case-sensitive, so out.PFM is written as a PNG.
bool endsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Portable float map: "PF", the size, a negative scale for little-endian
// floats, then RGB rows from the bottom up.
void writePfm(const std::string& path, uint32_t width, uint32_t height, const std::vector<float>& rgba)
{
    CheckedFile file(path.c_str());
    char header[64];
    const int headerSize = std::snprintf(header, sizeof header, "PF\n%u %u\n-1.0\n", width, height);
    if (!file.Write(header, size_t(headerSize)))
        throw std::runtime_error("cannot write " + path);
    std::vector<float> row(size_t(width) * 3);
    // The test sees y before it is decremented, so the body runs from height - 1 down to 0 and the
    // unsigned y is not used after it wraps.
    for (uint32_t y = height; y-- > 0;) {
        // Alpha is dropped here: in row 0, pixel x = 1 takes source floats 4 to 6 and puts them at
        // 3 to 5.
        for (uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                row[size_t(x) * 3 + c] = rgba[(size_t(y) * width + x) * 4 + c];
        if (!file.Write(row.data(), row.size() * sizeof(float)))
            throw std::runtime_error("cannot write " + path);
    }
    // The close reports what the last buffered writes met.
    if (!file.Close())
        throw std::runtime_error("cannot write " + path);
}

// Callback of the PNG encoder: context is the vector passed along with it, and each piece of
// output is added to its end.
void appendBytes(void* context, void* data, int size)
{
    auto* bytes = static_cast<std::vector<unsigned char>*>(context);
    bytes->insert(bytes->end(), static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
}
} // namespace

Picture readPicture(const std::string& path)
{
    // Opened as the kit opens every outside file: a regular file only (a
    // FIFO or a device is refused without waiting), checked against its own
    // bytes, and refused from its header when it declares more pixels than
    // the kit decodes.
    const MappedFile file(path);
    if (!file.IsOpen())
        throw std::runtime_error("cannot read the picture " + path + ": not a readable regular file");
    // stb takes the length as an int, so a longer file has to be refused before the cast below.
    if (file.Size() > size_t(INT_MAX) || !StbInputCheck::Acceptable(file.Data(), file.Size()))
        throw std::runtime_error("cannot read the picture " + path + ": the file is damaged or not a picture");
    const int size = int(file.Size());
    int width = 0, height = 0, channels = 0;
    if (!stbi_info_from_memory(file.Data(), size, &width, &height, &channels))
        throw std::runtime_error("cannot read the picture " + path + ": " +
                                 (stbi_failure_reason() ? stbi_failure_reason() : "unknown reason"));
    if (width <= 0 || height <= 0 || !DecodeLimits::PixelsAllowed(uint64_t(width), uint64_t(height)))
        throw std::runtime_error("cannot read the picture " + path + ": " + std::to_string(width) + " x " +
                                 std::to_string(height) + " pixels is larger than " +
                                 std::to_string(DecodeLimits::kMaxDecodedPixels) + " pixels");
    // The 4 asks for RGBA whatever the file holds, so channels merely reports the file's own count
    // and the copy below can take four bytes per pixel. The unique_ptr frees stb's buffer even if
    // that copy throws.
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        stbi_load_from_memory(file.Data(), size, &width, &height, &channels, 4), stbi_image_free);
    if (!pixels || width <= 0 || height <= 0)
        throw std::runtime_error("cannot read the picture " + path + ": " +
                                 (stbi_failure_reason() ? stbi_failure_reason() : "unknown reason"));
    Picture picture;
    picture.width = uint32_t(width);
    picture.height = uint32_t(height);
    picture.rgba8.assign(pixels.get(), pixels.get() + size_t(width) * size_t(height) * 4);
    return picture;
}

void writePicture(const std::string& path, uint32_t width, uint32_t height, const std::vector<float>& rgba)
{
    if (endsWith(path, ".pfm")) {
        writePfm(path, width, height, rgba);
        return;
    }
    std::vector<uint8_t> bytes(rgba.size());
    std::transform(rgba.begin(), rgba.end(), bytes.begin(), [](float v) {
        // NaN would pass through clamp and has no defined integer result, so non-finite values,
        // infinities included, become 0 first. Then 0.5 gives 127.5 and rounds to 128, while 1.7
        // is clamped and gives 255.
        return uint8_t(std::lround(std::clamp(std::isfinite(v) ? v : 0.0f, 0.0f, 1.0f) * 255.0f));
    });
    std::vector<unsigned char> encoded;
    if (!stbi_write_png_to_func(appendBytes, &encoded, int(width), int(height), 4, bytes.data(), int(width) * 4))
        throw std::runtime_error("cannot write " + path);
    CheckedFile file(path.c_str());
    if (!file.Write(encoded.data(), encoded.size()) || !file.Close())
        throw std::runtime_error("cannot write " + path);
}
} // namespace filtersample
