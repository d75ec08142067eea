/*
 * Forwards the float-to-8-bit conversion to the common library, so that the arithmetic lives in
 * one place.
 */
#include "Common/Image/ImageIoFuncBase.h"

#include <Image/ImageIoFuncBase.h>

namespace TarnelNext
{
bool ImageIoFuncBase::convert(const float4* pixels, const int2& size, Tarnel::Array<unsigned char>& out)
{
    return Tarnel::ImageIoFuncBase::convert(pixels, size, out);
}
} // namespace TarnelNext
