#include "Common/Image/ExrIo.h"

namespace TarnelNext
{
float* ExrIo::load(const char* path, int& width, int& height, int& channels)
{
    if (path == nullptr)
        return nullptr;
    float* pixels = nullptr;
    int w = 0;
    int h = 0;
    int n = 0;
    // The loader checks the headers against the file's bytes, catches what
    // OpenEXR throws and frees a block that a failed read leaves behind.
    if (OpenExrLoader::LoadEXR(&pixels, &w, &h, &n, path, nullptr) != 0 || pixels == nullptr)
        return nullptr;
    width = w;
    height = h;
    channels = n;
    return pixels;
}
} // namespace TarnelNext
