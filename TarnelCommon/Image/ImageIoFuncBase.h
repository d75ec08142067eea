#pragma once
// Interface of the image readers and writers that the registry (ImageIo)
// selects by file-name pattern. Whatever the format, a reader hands back one
// array of float4 values with its size, and a writer takes such an array.
//
// Pixel arrays are width x height float4 (x, y, z, w = red, green, blue,
// alpha), row after row, allocated from DefaultAllocator: the caller owns the
// array and releases it with DefaultAllocator::getInstance().deallocate().
// `size` is in/out: on entry the requested image size (only size-driven
// readers use it), a reader that decodes a file stores the decoded width and
// height in it.
#include "Base/Array.h"
#include "Base/ReferencedObject.h"
#include "Math/VectorTypes.h"

#include <istream>

namespace Tarnel
{
class ImageIoFuncBase : public ReferencedObject
{
public:
    ~ImageIoFuncBase() override = default;

    // Reads a file; null on failure.
    virtual float4* load(const char* fileName, int2& size) const = 0;
    // Reads from a stream; null on failure or when the format has no stream
    // reader.
    virtual float4* loadFromData(std::istream& stream, int2& size) const = 0;
    // Writes a file; true only when the file was written completely.
    virtual bool write(const char* fileName, const float4* pixels, const int2& size) const = 0;

    // Float pixels to 8-bit RGB, row by row: each of x, y, z times 255 in
    // single precision, truncated toward zero and clamped to 0..255 (not a
    // number gives 0); w is dropped, no gamma is applied. `out` is resized
    // to width * height * 3 bytes. Returns false, leaving `out` unchanged, for
    // a negative side, null pixels with a non-empty size, or when the bytes
    // cannot be allocated.
    static bool convert(const float4* pixels, const int2& size, Array<unsigned char>& out);
};
} // namespace Tarnel
