/*
 * Decodes an image file to 8-bit or float pixels through one shared template; the two entry points
 * differ only in the pixel type and the stb_image decoder they pass in. The file is mapped, its
 * size and bytes are checked, and only then does the decoder run.
 */
#include "Image/StbGuardedLoad.h"

#include <stb/stb_image.h>

#include <cstdint>

#include <MappedFile.h>
#include <StbInputCheck.h>

namespace Tarnel
{
namespace
{
template <typename Pixel, typename Decode>
Pixel* loadChecked(const char* path, int& width, int& height, int& channels, int wanted, Decode decode)
{
    if (path == nullptr)
        return nullptr;
    try
    {
        const MappedFile file(path);
        // stb_image takes the length as an int, so a larger file is refused before the cast below
        // could change its value.
        if (!file.IsOpen() || file.Size() > static_cast<size_t>(INT32_MAX) ||
            !StbInputCheck::Acceptable(file.Data(), file.Size()))
            return nullptr;
        int w = 0;
        int h = 0;
        int n = 0;
        Pixel* pixels = decode(file.Data(), static_cast<int>(file.Size()), &w, &h, &n, wanted);
        // Copied from locals only on success, so a failed decode leaves the caller's values alone.
        if (pixels)
        {
            width = w;
            height = h;
            channels = n;
        }
        return pixels;
    }
    catch (...)
    {
        // Only the mapping can throw (out of memory): nothing was decoded.
        return nullptr;
    }
}
} // namespace

unsigned char* stbLoadChecked(const char* path, int& width, int& height, int& channels, int wanted)
{
    return loadChecked<unsigned char>(path, width, height, channels, wanted, stbi_load_from_memory);
}

float* stbLoadFloatChecked(const char* path, int& width, int& height, int& channels, int wanted)
{
    return loadChecked<float>(path, width, height, channels, wanted, stbi_loadf_from_memory);
}

void stbFree(void* pixels)
{
    stbi_image_free(pixels);
}
} // namespace Tarnel
