#pragma once

// Reading a picture as 8-bit RGBA and writing four-float results.
#include <cstdint>
#include <string>
#include <vector>

namespace filtersample
{
struct Picture
{
    uint32_t width = 0;
    uint32_t height = 0;
    // Row-major, top row first.
    std::vector<uint8_t> rgba8;
};

// Throws std::runtime_error when the file cannot be read as a picture.
Picture readPicture(const std::string& path);
// RGBA floats (top row first) to path: a .pfm file holds the colour as
// 32-bit floats, any other name gets an 8-bit PNG. Throws on failure.
void writePicture(const std::string& path, uint32_t width, uint32_t height, const std::vector<float>& rgba);
} // namespace filtersample
