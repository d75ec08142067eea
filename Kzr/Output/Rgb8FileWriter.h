#pragma once

#include <cstdint>

class CheckedFile;
class Rgb8Image;

// The 8-bit file kinds, written by stb_image_write.
enum class Rgb8FileKind
{
    Png,
    Bmp,
    Tga,
    Jpeg,
};

// Whether the writer of `kind` can store an image of this size. The stb
// writers count bytes in `int` and TGA and JPEG store 16-bit sizes; an image
// beyond that would come out truncated or overflow inside the writer, so it
// is refused before anything is written. Empty images are refused too: none
// of these formats holds one.
bool Rgb8FileFits(Rgb8FileKind kind, uint32_t width, uint32_t height) noexcept;

// Encodes `image` into the open file: PNG rows of width x 3 bytes, JPEG at
// quality 100. False when the image does not fit the format or the encoder
// fails; the file's own write errors show in the file (CheckedFile::Close).
bool WriteRgb8File(Rgb8FileKind kind, const Rgb8Image& image, CheckedFile& file);
