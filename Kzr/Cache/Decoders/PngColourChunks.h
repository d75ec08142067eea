#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The colour information of a PNG file that stb_image does not report: the
// gAMA and sRGB chunks, read with a small bounded chunk walker beside the
// decoder. The walker also sums the IDAT bytes, so that an image whose header
// promises more pixels than its compressed data can hold is refused before
// the decoder allocates for it.
struct PngColourChunks
{
    enum class Status
    {
        NotPng,    // no PNG signature: nothing to report
        Ok,        // chunks walked (possibly up to a truncation the decoder will see)
        Malformed, // a gAMA or sRGB chunk of the wrong length, or impossible sizes
    };

    Status status = Status::NotPng;
    float gamma = -1.0f;       // gAMA value / 100000, -1 without a gAMA chunk
    uint8_t srgbIntent = 0xFF; // sRGB rendering intent, 255 without an sRGB chunk

    // Walks the chunks of a PNG file held in memory.
    static PngColourChunks FromMemory(const unsigned char* data, size_t size);

    // Walks the chunks of a PNG file on disk (only chunk headers and the small
    // chunks of interest are read). A file that cannot be opened is NotPng.
    static PngColourChunks FromFile(const std::string& path);
};
