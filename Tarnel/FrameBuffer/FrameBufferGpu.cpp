#include "FrameBuffer/FrameBufferGpu.h"

namespace Tarnel
{
template class FrameBufferGpuBase<float4, f4_f4>;
template class FrameBufferGpuBase<half4, half4_f4>;
template class FrameBufferGpuBase<u8x4, u8x4_f4>;
} // namespace Tarnel
