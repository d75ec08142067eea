#pragma once

#include <cstddef>
#include <cstdint>

// The colour information of a PNG file that stb_image does not report: the
// gAMA and sRGB chunks, read with a small bounded chunk walker beside the
// decoder. The walk also checks the file against its own bytes before the
// decoder allocates from its header: every chunk up to a complete IEND must
// be there, the first IDAT chunk must not be empty, and the IDAT bytes must
// be able to inflate to the pixels the header promises.
struct PngColourChunks
{
    enum class Status
    {
        NotPng,    // no PNG signature: nothing to report
        Ok,        // chunks walked up to IEND
        Malformed, // a gAMA or sRGB chunk of the wrong length, impossible sizes, or cut short
    };

    Status status = Status::NotPng;
    float gamma = -1.0f;       // gAMA value / 100000, -1 without a gAMA chunk
    uint8_t srgbIntent = 0xFF; // sRGB rendering intent, 255 without an sRGB chunk

    // Walks the chunks of a PNG file held in memory.
    static PngColourChunks FromMemory(const unsigned char* data, size_t size);
};
