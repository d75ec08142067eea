#include "FrameBuffer/FrameBufferBase.h"

#include "Tarnel/NodeType.h"

namespace Tarnel
{
FrameBufferBase::FrameBufferBase(int32_t format) : m_format(format) { setType(NODE_FRAME_BUFFER); }

uint64_t FrameBufferBase::getPixelCount() const
{
    if (m_width <= 0 || m_height <= 0) return 0;
    return static_cast<uint64_t>(m_width) * static_cast<uint64_t>(m_height);
}
} // namespace Tarnel
