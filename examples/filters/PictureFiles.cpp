#include "PictureFiles.h"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace filtersample
{
namespace
{
bool endsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Portable float map: "PF", the size, a negative scale for little-endian
// floats, then RGB rows from the bottom up.
void writePfm(const std::string& path, uint32_t width, uint32_t height, const std::vector<float>& rgba)
{
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!file)
        throw std::runtime_error("cannot write " + path);
    std::fprintf(file.get(), "PF\n%u %u\n-1.0\n", width, height);
    std::vector<float> row(size_t(width) * 3);
    for (uint32_t y = height; y-- > 0;) {
        for (uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                row[size_t(x) * 3 + c] = rgba[(size_t(y) * width + x) * 4 + c];
        if (std::fwrite(row.data(), sizeof(float), row.size(), file.get()) != row.size())
            throw std::runtime_error("cannot write " + path);
    }
}
} // namespace

Picture readPicture(const std::string& path)
{
    int width = 0, height = 0, channels = 0;
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(stbi_load(path.c_str(), &width, &height, &channels, 4),
                                                      stbi_image_free);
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
        return uint8_t(std::lround(std::clamp(std::isfinite(v) ? v : 0.0f, 0.0f, 1.0f) * 255.0f));
    });
    if (!stbi_write_png(path.c_str(), int(width), int(height), 4, bytes.data(), int(width) * 4))
        throw std::runtime_error("cannot write " + path);
}
} // namespace filtersample
