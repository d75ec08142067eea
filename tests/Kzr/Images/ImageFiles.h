#pragma once

// Image files for the image tests, encoded by the tests themselves: PNG with
// optional colour chunks, and OpenEXR.

#include <cstdint>
#include <string>
#include <vector>

namespace ImageFiles {

using Bytes = std::vector<unsigned char>;

// A PNG of `components` 8-bit channels; `pixels` row by row, top row first.
Bytes Png(int width, int height, int components, const Bytes& pixels);

// `png` with one more chunk (length, type, data, CRC) right after IHDR.
Bytes WithChunkAfterHeader(const Bytes& png, const char (&type)[5], const Bytes& data);

// The data of a gAMA chunk holding `value` (the gamma times 100000).
Bytes GammaChunk(uint32_t value);

// An OpenEXR file of FLOAT channels R, G, B, A (4 values a pixel, row by row).
Bytes Exr(int width, int height, const std::vector<float>& rgba);

// A scratch folder removed with its contents at destruction.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // Writes `bytes` into the folder as `name` and returns the path.
    std::string Write(const std::string& name, const Bytes& bytes) const;
    std::string Path(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

} // namespace ImageFiles
