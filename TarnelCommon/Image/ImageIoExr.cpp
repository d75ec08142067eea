#include "Image/ImageIoExr.h"

#include "Base/LogWriter.h"
#include "Image/CheckedFile.h"

#include <tinyexr.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace Tarnel
{
namespace
{
// Writes RGBA floats as four half-float channels (stored A, B, G, R, the
// order viewers expect), ZIP-compressed unless both sides are below 16, as
// tinyexr's SaveEXR does; every buffer is owned here, so a failed write leaks
// nothing, and a short write or failed close is a failure.
int saveRgbaHalf(const float4* pixels, int width, int height, const char* fileName)
{
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::vector<float> planes[4]; // A, B, G, R
    for (auto& plane : planes)
        plane.resize(count);
    for (size_t i = 0; i < count; ++i)
    {
        planes[0][i] = pixels[i].w;
        planes[1][i] = pixels[i].z;
        planes[2][i] = pixels[i].y;
        planes[3][i] = pixels[i].x;
    }
    float* planePointers[4] = {planes[0].data(), planes[1].data(), planes[2].data(), planes[3].data()};

    EXRChannelInfo channels[4];
    std::memset(channels, 0, sizeof(channels));
    const char* names[4] = {"A", "B", "G", "R"};
    for (int c = 0; c < 4; ++c)
        channels[c].name[0] = names[c][0];
    int pixelTypes[4];
    int requestedTypes[4];
    for (int c = 0; c < 4; ++c)
    {
        pixelTypes[c] = TINYEXR_PIXELTYPE_FLOAT;
        requestedTypes[c] = TINYEXR_PIXELTYPE_HALF;
    }

    EXRHeader header;
    InitEXRHeader(&header);
    header.compression_type =
        width < 16 && height < 16 ? TINYEXR_COMPRESSIONTYPE_NONE : TINYEXR_COMPRESSIONTYPE_ZIP;
    header.num_channels = 4;
    header.channels = channels;
    header.pixel_types = pixelTypes;
    header.requested_pixel_types = requestedTypes;

    EXRImage image;
    InitEXRImage(&image);
    image.num_channels = 4;
    image.images = reinterpret_cast<unsigned char**>(planePointers);
    image.width = width;
    image.height = height;

    // Encode in memory, then write through a file that checks every byte
    // and the close (tinyexr's file writer ignores a failed close).
    CheckedFile file(fileName);
    if (!file.isOpen())
        return TINYEXR_ERROR_CANT_WRITE_FILE;
    unsigned char* encoded = nullptr;
    const char* err = nullptr;
    const size_t encodedSize = SaveEXRImageToMemory(&image, &header, &encoded, &err);
    if (err)
        FreeEXRErrorMessage(err);
    if (encodedSize == 0 || encoded == nullptr)
    {
        std::free(encoded);
        return TINYEXR_ERROR_SERIALZATION_FAILED;
    }
    file.write(encoded, encodedSize);
    std::free(encoded);
    return file.close() ? TINYEXR_SUCCESS : TINYEXR_ERROR_CANT_WRITE_FILE;
}
} // namespace

float4* ImageIoExr::load(const char* fileName, int2& size) const
{
    float* rgba = nullptr;
    const char* err = nullptr;
    const int result = fileName ? LoadEXR(&rgba, &size.x, &size.y, fileName, &err) : -1;
    if (err)
        FreeEXRErrorMessage(err);
    if (result != TINYEXR_SUCCESS || rgba == nullptr)
    {
        std::free(rgba);
        LogWriter::getInstance().print(LOG_ERROR, "Texture Not Found (%s)\n", fileName ? fileName : "");
        return nullptr;
    }
    // Four floats per pixel from malloc: the layout and alignment of float4,
    // released through the default allocator like every pixel array.
    return reinterpret_cast<float4*>(rgba);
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
            result = saveRgbaHalf(pixels, size.x, size.y, fileName);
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
