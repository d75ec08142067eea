#pragma once

// Image files written by the tests themselves, in memory: the stb_image_write
// encodings (PNG with optional extra chunks, JPEG, Radiance HDR, BMP, TGA) and
// OpenEXR; a scratch folder to put them in, and whole-file reads and writes.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <OpenEXR/ImfForward.h>

namespace ImageFiles {

using Bytes = std::vector<unsigned char>;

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
    std::string Path(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

Bytes ReadFile(const std::string& path);
// Throws when the file cannot be written.
void WriteFile(const std::string& path, const Bytes& bytes);

// stb_image_write encoders of `components` channels; `pixels` row by row, top
// row first. PNG throws when the encoder refuses its input.
Bytes Png(int width, int height, int components, const Bytes& pixels);
Bytes Jpeg(int width, int height, int components, const Bytes& pixels);
Bytes Hdr(int width, int height, int components, const std::vector<float>& pixels);
Bytes Bmp(int width, int height, int components, const Bytes& pixels);
Bytes Tga(int width, int height, int components, const Bytes& pixels); // run-length coded
// A 1 x 1 GIF (white, from a two-colour global table), written byte by byte.
Bytes Gif1x1();

// `png` with one more chunk (length, type, data, CRC) right after IHDR.
Bytes WithChunkAfterHeader(const Bytes& png, const char (&type)[5], const Bytes& data);

// The data of a gAMA chunk holding `value` (the gamma times 100000).
Bytes GammaChunk(uint32_t value);

// The OpenEXR file of `frame`'s pixels under `header` (tiled when the header
// has a tile description, one level).
Bytes Exr(const Imf::Header& header, const Imf::FrameBuffer& frame);

// An OpenEXR file of FLOAT channels (name, one value per pixel of the data
// window, row by row) over the data window at (`minX`, `minY`), with the
// given compression (none by default).
struct ExrChannel
{
    std::string name;
    std::vector<float> values;
};
Bytes Exr(const std::vector<ExrChannel>& channels, int minX, int minY, int width, int height, int compression = 0);

// An OpenEXR file of FLOAT channels R, G, B, A (4 values a pixel, row by row),
// ZIP-compressed.
Bytes Exr(int width, int height, const std::vector<float>& rgba);

} // namespace ImageFiles
