/*
 * Marks every frame buffer as a frame-buffer node and counts pixels from its current size.
 */
#include "FrameBuffer/FrameBufferBase.h"

#include <Base/NodeType.h>

namespace Tarnel
{
FrameBufferBase::FrameBufferBase(int32_t format) : m_format(format) { setType(NODE_FRAME_BUFFER); }

uint64_t FrameBufferBase::getPixelCount() const
{
    return pixelCount(m_width, m_height);
}
} // namespace Tarnel
