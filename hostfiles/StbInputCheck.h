#pragma once

#include <cstddef>

// The checks that every file goes through before stb_image decodes it, in the
// core's decoders and in the engines' readers alike. stb_image picks its
// decoder from the content, whatever the file's name, so the check does the
// same, in stb_image's order (JPEG, PNG, BMP, GIF, Radiance, TGA), and refuses
// a file that
// - declares more data than it holds: uncompressed BMP and TGA pixel data
//   beyond the end, a run-length TGA or a GIF image whose packets or blocks
//   run out, a PNG without its IEND chunk, a JPEG without its end marker, a
//   Radiance file whose scanlines run short;
// - declares more pixels than its bytes can expand to (PNG inflate ratio,
//   JPEG blocks, GIF codes), so nothing is allocated from such a header;
// - would make the decoder loop for ever or write out of bounds (Radiance run
//   counts, JPEG Huffman tables of more than 256 codes, an empty first PNG
//   data chunk).
// Data of no format stb_image knows passes: the decoder refuses it by itself.
namespace StbInputCheck {

bool Acceptable(const unsigned char* data, size_t size);

} // namespace StbInputCheck
