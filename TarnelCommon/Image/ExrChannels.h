#pragma once
// A single-part OpenEXR file decoded whole through tinyexr into one plane of
// 32-bit floats per channel, after our own walk over its headers has checked
// every size against the file. Half channels are widened exactly and
// unsigned-integer channels converted to float.
#include <string>
#include <vector>

namespace Tarnel
{
struct ExrChannels
{
    int width = 0;
    int height = 0;
    // In the file's order (tinyexr lists them by name).
    std::vector<std::string> names;
    // width x height values each, rows from the top.
    std::vector<std::vector<float>> planes;
};

// False, with `out` left empty, for a file that cannot be opened, that the
// header walk refuses, a multi-part or deep file, one without channels, a
// decode that fails, or memory that runs out.
bool readExrChannels(const char* fileName, ExrChannels& out);

// Writes `components` (1, 3 or 4) interleaved floats per pixel as channels
// A; B, G, R; or A, B, G, R (the order viewers expect, a single component
// named A), in half or in 32-bit float, ZIP-compressed unless both sides are
// below 16. Every buffer is owned here, so a failed write leaks nothing, and
// a short write or failed close is a failure, as is any other component
// count or a side that is not positive.
bool writeExr(const char* fileName, const float* pixels, int width, int height, int components, bool half);
} // namespace Tarnel
