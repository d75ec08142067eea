#pragma once

// The large input files of the image benchmarks, made once per process in
// memory: a 4096 x 4096 RGBA PNG and a 4096 x 4096 RGBA OpenEXR file
// (ZIP-compressed half channels), both gradients with a little noise so that
// neither compresses to nothing.

#include <string>
#include <vector>

namespace BenchImageFiles {

using Bytes = std::vector<unsigned char>;

inline constexpr int kSide = 4096;
inline constexpr int kChannels = 4;

const Bytes& Png();
const Bytes& Exr();

// The same kinds of file at other sizes, made anew on each call.
Bytes PngFile(int side);
Bytes ExrFile(int side);

// The 8-bit gradient the files hold: side x side pixels of `channels` (1 to 4)
// bytes, rows top first.
Bytes Pixels(int side, int channels);

// Writes `bytes` to a file of the temporary folder named after `stem`, the
// process and `extension`; returns its path.
std::string WriteTemporary(const Bytes& bytes, const std::string& stem, const char* extension);

} // namespace BenchImageFiles
