#pragma once

// Tarnel::Compositor: the engine node that evaluates composite trees into
// frame buffers. It keeps alive the look-up tables the front end hands it and
// holds, through its implementation, the device buffers of the tables last
// uploaded, so that a composite that reuses a table uploads it once.
#include "Composite/CompositeNode.h"

#include <Base/Allocator.h>
#include <Base/Array.h>
#include <Base/Node.h>

#include <cstdint>
#include <map>
#include <memory>

namespace kvn
{
class Device;
}

namespace Tarnel
{
class CompositorImpl;
class FrameBufferBase;
class Lut;

class Compositor : public Node
{
public:
    TN_DECLARE_ALLOCATOR(Compositor)

    // The factory table: composite node type 0..15 to input names and the
    // creating function (types 5 and 6 make arithmetic nodes).
    static const std::map<int32_t, CompParamNames> s_paramMap;

    // A null device makes a compositor for host outputs only.
    explicit Compositor(kvn::Device* device);
    // Releases every table of the list, then the implementation.
    ~Compositor() override;
    Compositor(const Compositor&) = delete;
    Compositor& operator=(const Compositor&) = delete;

    // Keeps the table; the caller's reference passes to the compositor.
    // Returns the new count.
    int pushBack(const Lut* lut);
    // Drops and releases the first equal entry; nothing when there is none.
    void remove(const Lut* lut);

    // Evaluates the tree under root into the output, a float4 frame buffer
    // on the host or on the compositor's device. A null root, a tree that
    // reads no frame buffer and any other output leave the output as it was;
    // so do more than five input frame buffers on the device. Fails with an
    // engine error for a tree the evaluator cannot run (a cycle, more than 32
    // stack entries, an input that is not a float4 frame buffer of the
    // output's size and family) and for two or more tables on the device.
    void execute(const CompositeNodeBase* root, FrameBufferBase* output);

    CompositorImpl* getImpl() const { return m_impl.get(); }
    const Array<const Lut*>& getLuts() const { return m_luts; }

private:
    std::unique_ptr<CompositorImpl> m_impl;
    Array<const Lut*> m_luts;
};
} // namespace Tarnel
