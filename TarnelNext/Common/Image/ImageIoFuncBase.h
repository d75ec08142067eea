#pragma once
// Interface of the second engine's image readers and writers, which the
// registry (ImageIo) selects by file-name pattern. A reader hands back one
// pixel block in the file's own layout (8-bit or float channels, interleaved,
// rows from the top) and releases it again through deallocate; a writer takes
// float4 pixels.
#include "Common/VectorTypes.h"

#include <Base/Array.h>
#include <Base/ReferencedObject.h>

#include <istream>

namespace TarnelNext
{
// The engines share one reference-counted base: a count of 0 means a single
// owner, and releasing an object whose count is 0 deletes it.
using ReferencedObject = Tarnel::ReferencedObject;

// Component types of a pixel block.
enum ImageComponentType : int
{
    kComponentU8 = 0,
    kComponentF32 = 1,
    // One 32-bit shared-exponent texel per pixel (only as input to convert).
    kComponentSharedExponent = 2,
};

class ImageIoFuncBase : public ReferencedObject
{
public:
    ~ImageIoFuncBase() override = default;

    // Reads a file: the pixel block, its size (width, height), component type
    // and channel count; null on failure.
    virtual void* load(const char* path, int2& size, int& componentType, int& channelCount) const = 0;
    // Reads from a stream; null for every reader without a stream form.
    virtual void* loadFromData(std::istream& stream, int2& size) const = 0;
    // Frees a block that load or loadFromData returned; null is ignored.
    virtual void deallocate(void* pixels) const = 0;
    // Writes a file; true only when the writer reported success.
    virtual bool write(const char* path, const float4* pixels, const int2& size) const = 0;

    // Float pixels to 8-bit RGB (the common library's conversion: each
    // channel times 255, truncated and clamped, alpha dropped).
    static bool convert(const float4* pixels, const int2& size, Tarnel::Array<unsigned char>& out);
};
} // namespace TarnelNext
