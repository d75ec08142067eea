#pragma once

// Pixel data between memory and image files: PNG, BMP, TGA, Radiance HDR,
// OpenEXR or a raw dump, chosen by the file's extension, with the component
// conversions each format needs; and the byte sizes of component types and
// of whole images, by which the library sizes its image storage.
//
// Pixels in memory are rows from the top, pixels from the left, components
// one after the other. A row pitch is the distance in bytes between the
// starts of two source rows, 0 for packed rows; every buffer made here is
// packed.
#include <Ferrow.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace ImageTools
{
// 1 for FWX_COMPONENT_TYPE_UINT8, 2 for FLOAT16, 4 for FLOAT32, 0 otherwise.
size_t GetDataTypeByteCount(unsigned int type);

// The row pitch when it is not 0, else width x components x the component
// size, times the height; 0 when the product does not fit 64 bits, which no
// image can have (the image creators refuse a size of 0).
size_t GetByteCountFromImageDescriptor(fwx_image_desc desc);

// Creates or empties the regular file `path` and writes `count` bytes of
// `data`: 0, or FWX_ERROR_IO_ERROR when the file cannot be had or written
// whole.
int SaveImageDataBinary(const void* data, const char* path, size_t count);

// The whole regular file `path` (at most `maxBytes` of it), with its size;
// null when it cannot be read.
std::unique_ptr<uint8_t[]> LoadImageDataBinary(const char* path, size_t& size,
                                               uint64_t maxBytes = uint64_t(1) << 31);

// Writes the image in the format of the path's extension (png, bmp, tga: 8
// bits; hdr, exr: 32-bit float; bin: the source bytes unconverted, row
// padding included). Returns 0, also for an extension it does not know
// (nothing is written then); FWX_ERROR_UNSUPPORTED for a component type
// other than 1 to 3; FWX_ERROR_IO_ERROR when the file cannot be written or
// the format cannot hold the image (components outside 1 to 4, OpenEXR with
// 2, a side of 0, sizes beyond the encoders); FWX_ERROR_INVALID_PARAMETER
// for null data or path, or a row pitch shorter than a row.
int SaveImageData(const void* data, const char* path, unsigned int width, unsigned int height,
                  unsigned int components, unsigned int type, unsigned int rowPitch);

// Reads the file in the way of its extension into a new packed array of
// components of `type`, and sets width, height and components from the file.
// For "bin" they are inputs instead: the file must hold exactly width x
// height x components elements of 1, 2 or 4 bytes, which are converted from
// the type their size names. Null for a file that cannot be opened or
// decoded, a file the checks refuse, another extension or another type.
std::unique_ptr<uint8_t[]> LoadImageData(const char* path, unsigned int type, unsigned int& width,
                                         unsigned int& height, unsigned int& components);
} // namespace ImageTools

// The replay of a call trace reads the data files the trace stored beside
// it. `Load` reads the file by its extension for the image `desc` and
// returns its pixels laid out as the descriptor says (rows expanded to its
// row pitch, padding zero), in a block of the descriptor's byte count; null
// when the file is missing or does not hold an image of the descriptor's
// size and components.
std::unique_ptr<uint8_t[]> Load(const char* path, const fwx_image_desc* desc);
// Copies what Load reads into `destination` (the descriptor's byte count)
// and answers `destination`; nothing is copied when Load fails.
void* Load(const char* path, const fwx_image_desc* desc, void* destination);
