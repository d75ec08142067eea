#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <OpenEXR/ImfForward.h>

// Reads an OpenEXR file into 32-bit float pixels with one, three or four
// components: the channels whose names end in R, G, B and A (first in name
// order wins, so in a layered file beauty.R beats diffuse.R), or the single
// channel of a one-channel file. The data window's first pixel lands at
// index 0.
class OpenExrLoader
{
public:
    // From a file. On success returns 0 and hands out a malloc'ed buffer of
    // width * height * components floats; on failure returns -1 with the
    // buffer null. The error text is always left null.
    static int LoadEXR(float** rgba, int* width, int* height, int* components, const char* path,
                       const char** error);

    // The same over an image file in memory of `size` bytes.
    static int LoadEXRFromMemory(float** rgba, int* width, int* height, int* components, const unsigned char* bytes,
                                 size_t size, const char** error);

    // Reads an opened file into a malloc'ed buffer (left in *rgba also when
    // the read fails half way, for the caller to free): 0 on success, -1 when
    // the file has no usable channels or its pixels cannot be read.
    static int LoadExrInternal(Imf::InputFile& file, float** rgba, int* width, int* height, int* components);
};
