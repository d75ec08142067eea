#include "FrameBuffer/FrameBufferHost.h"

namespace Tarnel
{
template class FrameBufferHostBase<float4, f4_f4>;
template class FrameBufferHostBase<half4, half4_f4>;
template class FrameBufferHostBase<u8x4, u8x4_f4>;
} // namespace Tarnel
