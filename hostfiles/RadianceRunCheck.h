#pragma once

#include <cstddef>
#include <cstdint>

// stb_image's Radiance decoder reads a zero run count at the end of its data
// and then loops for ever on a truncated run-length scanline, and converts
// uninitialised bytes when flat pixel data runs short. This walk follows the
// decoder's reading of the header and of the pixels and tells whether the
// decoder would run out of data; such a file is refused before it reaches
// the decoder.
namespace RadianceRunCheck {

// True when decoding `size` bytes at `data` cannot run out of data (also for
// data that is not a Radiance file, which the decoder handles by itself).
bool DecoderStaysInData(const unsigned char* data, size_t size);

} // namespace RadianceRunCheck
