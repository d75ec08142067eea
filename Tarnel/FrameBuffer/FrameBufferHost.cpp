/*
 * Instantiates the host frame buffer once for each of three pixel storage types.
 */
#include "FrameBuffer/FrameBufferHost.h"

namespace Tarnel
{
template class FrameBufferHostBase<float4, pixel_f4>;
template class FrameBufferHostBase<half4, pixel_half4>;
template class FrameBufferHostBase<u8x4, pixel_u8x4>;
} // namespace Tarnel
