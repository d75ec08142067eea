#pragma once

// Reader of .cube 3D colour lookup tables for the image registry. The result
// is N^3 float4 entries (x, y, z = red, green, blue; w unused) in file order,
// red index fastest, then green, then blue, allocated from the default
// allocator and released by the caller; size.x receives N (size.y is left
// alone). Writing is not supported.
#include "Image/ImageIoFuncBase.h"

namespace Tarnel
{
class CubeIoFunc : public ImageIoFuncBase
{
public:
    TN_DECLARE_ALLOCATOR(CubeIoFunc)

    // Null, with size untouched, when the file does not open.
    float4* load(const char* fileName, int2& size) const override;
    // Null, with size.x = 0, when the text is not a table (see CubeParser).
    float4* loadFromData(std::istream& stream, int2& size) const override;
    // Not supported: false.
    bool write(const char* fileName, const float4* pixels, const int2& size) const override;
};
} // namespace Tarnel
