#pragma once

// A rectangle of RGBA pixels (engine node kind 8). Pixels cross the interface
// as float4 whatever the storage; host and device frame buffers implement
// the storage.
#include <cstdint>

#include <Base/Node.h>
#include <Math/VectorTypes.h>

#include "Tarnel/NodeType.h"

namespace Tarnel
{
class FrameBufferBase : public Node
{
public:
    // Format word: pixel format in the low bits, this flag for host storage.
    static constexpr int32_t kHostFlag = 0x1000;

    explicit FrameBufferBase(int32_t format) : m_format(format) { setType(NODE_FRAME_BUFFER); }
    ~FrameBufferBase() override = default;

    int32_t getFormat() const { return m_format; }
    int2 getSize() const { return int2{m_width, m_height}; }

    virtual void setSize(int width, int height) = 0;
    // Moves the rectangle x0 <= x < x1, y0 <= y < y1 out of or into the
    // frame buffer as float4 pixels, row by row.
    virtual void read(int x0, int x1, int y0, int y1, float* dst) = 0;
    virtual void write(int x0, int x1, int y0, int y1, const float* src) = 0;
    virtual void clear() = 0;
    virtual void acquireInteropBuffer() {}
    virtual void releaseInteropBuffer() {}
    virtual void* getMemObject() { return nullptr; }

protected:
    int32_t m_format;
    int32_t m_width = 0;
    int32_t m_height = 0;
};
} // namespace Tarnel
