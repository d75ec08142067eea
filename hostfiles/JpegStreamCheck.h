#pragma once

#include <cstddef>

// Checks of a JPEG stream against its own bytes before stb_image decodes it.
// stb_image's JPEG decoder sizes a Huffman table from the 16 code-length
// counts of a DHT segment and writes past its 256-entry arrays when they add
// up to more than 256; it allocates the image from the frame header alone;
// it fills a scan cut short with zeros instead of failing; and it decodes a
// scan with Huffman tables no DHT segment defined, from memory it never
// cleared. The walk finds every DHT segment the decoder can meet (segments by
// their lengths, and any DHT marker in entropy-coded data or in bytes the
// decoder skips between segments), the tables each scan header names, the
// frame size and the end-of-image marker.
namespace JpegStreamCheck {

// Every entropy-coded 8 x 8 block takes at least one bit, so no sound file
// holds more than 512 pixels per byte.
inline constexpr unsigned long long kMaxPixelsPerByte = 512;

// True when the data starts with a start-of-image marker, after any 0xFF
// fill bytes, as the decoder recognises a JPEG stream.
bool LooksLikeJpeg(const unsigned char* data, size_t size);

// True when no Huffman table of the JPEG stream at `data` has more than 256
// codes, every scan decodes with tables defined before it, the frame's pixels
// fit what the bytes can hold, and an end-of-image
// marker follows a scan; true also for data that is not a JPEG stream.
bool Acceptable(const unsigned char* data, size_t size);

} // namespace JpegStreamCheck
