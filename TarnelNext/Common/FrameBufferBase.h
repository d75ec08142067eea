#pragma once

// TarnelNext::FrameBufferBase: the second engine's render target, a
// rectangle of RGBA pixels that may carry a light path expression (LPE)
// selecting the light paths it records. Pixels cross the interface as four
// 32-bit floats each; read and write take a half-open rectangle
// [x0, x1) x [y0, y1) and a dense caller array, rows packed from row y0.
#include "Common/Node.h"

#include <string>

namespace TarnelNext
{
class FrameBufferBase : public Node
{
public:
    FrameBufferBase() : Node(Tarnel::NODE_FRAME_BUFFER) {}

    // Base: stores the size.
    virtual void setSize(int width, int height)
    {
        m_width = width;
        m_height = height;
    }
    virtual void read(int x0, int x1, int y0, int y1, float* dst) = 0;
    virtual void write(int x0, int x1, int y0, int y1, const float* src) = 0;
    virtual void clear() = 0;
    virtual void acquireInteropBuffer() {}
    virtual void releaseInteropBuffer() {}
    // The device memory object; null here and for host frame buffers.
    virtual void* getMemObject() { return nullptr; }

    // Stores a copy of the text (null counts as empty: no LPE).
    void setLpe(const char* text) { m_lpe = text ? text : ""; }
    const char* getLpe() const { return m_lpe.c_str(); }

    int getWidth() const { return m_width; }
    int getHeight() const { return m_height; }

protected:
    int32_t m_width = 0;
    int32_t m_height = 0;
    std::string m_lpe;
};
} // namespace TarnelNext
