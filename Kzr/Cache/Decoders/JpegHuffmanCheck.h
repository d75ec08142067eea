#pragma once

#include <cstddef>

// stb_image's JPEG decoder sizes a Huffman table from the 16 code-length
// counts of a DHT segment and writes past its 256-entry arrays when they add
// up to more than 256. This walk finds every DHT segment the decoder can meet
// (segments by their lengths, and any DHT marker in entropy-coded data or in
// bytes the decoder skips between segments) and tells whether all of its
// tables fit.
namespace JpegHuffmanCheck {

// True when no Huffman table of the JPEG stream at `data` has more than 256
// codes; true also for data that is not a JPEG stream.
bool TablesFit(const unsigned char* data, size_t size);

} // namespace JpegHuffmanCheck
