/*
 * Instantiates the device frame buffer once for each of three pixel storage types.
 */
#include "FrameBuffer/FrameBufferGpu.h"

namespace Tarnel
{
template class FrameBufferGpuBase<float4, pixel_f4>;
template class FrameBufferGpuBase<half4, pixel_half4>;
template class FrameBufferGpuBase<u8x4, pixel_u8x4>;
} // namespace Tarnel
