#pragma once

// The compositor's working part: gathers what a composite tree reads,
// flattens the tree into the evaluator's program and runs it into a frame
// buffer, on the host (OpenMP rows) or on the compositor's device.
#include "Composite/CompositeNode.h"

#include <Base/Array.h>
#include <Math/VectorTypes.h>

#include "kvn/Buffer.h"

#include <cstdint>
#include <memory>

namespace Tarnel
{
class FrameBufferBase;
class Lut;

// The frame buffers and tables a tree reads, each once, in first-seen order.
struct CompResources
{
    Array<FrameBufferBase*> m_frameBuffers;
    Array<const Lut*> m_luts;
};

class CompositorImpl
{
public:
    // Engine error code of a composite the compositor refuses (a cycle, a
    // program too deep or too large, an input it cannot read).
    static constexpr int kErrorInvalid = 4;
    // Engine error code of more than one table on the device.
    static constexpr int kErrorNotImplemented = 5;
    // Largest program built, in words; trees that share nodes are expanded
    // per use, so a few shared levels can ask for far more.
    static constexpr uint64_t kMaxProgramWords = uint64_t(1) << 20;

    // With a device, a one-element header buffer and a one-byte data buffer
    // are made at once, so that a kernel always receives valid buffers.
    explicit CompositorImpl(kvn::Device* device);
    ~CompositorImpl();
    CompositorImpl(const CompositorImpl&) = delete;
    CompositorImpl& operator=(const CompositorImpl&) = delete;

    // Evaluates the tree into the output; see Compositor::execute.
    void execute(const CompositeNodeBase* root, FrameBufferBase* output);

    // Every frame buffer and table reached from the root, each node visited
    // once (so shared nodes and cycles end the walk). Constant nodes are
    // skipped. A null root gathers nothing.
    static void gatherResources(const CompositeNodeBase* root, CompResources& out);

    // Appends the program of the tree under `node` and returns the index of
    // its first word; -1 for a null node. Refuses (engine error 4) a node
    // that is its own ancestor and a program above kMaxProgramWords.
    static int32_t processChild(const CompositeNodeBase* node, Array<uint4>& program, const CompResources& resources);

    // The most values on the evaluator's stack while it runs the program up
    // to rootIdx.
    static int stackDepth(const Array<uint4>& program, uint32_t rootIdx);

    // Tables uploaded so far (each upload of a changed table list counts one).
    int64_t getUploadCount() const { return m_uploadCount; }

    kvn::Device* m_device;
    std::unique_ptr<kvn::Buffer<int4>> m_lutHeaders;
    std::unique_ptr<kvn::Buffer<char>> m_lutData;
    Array<const Lut*> m_uploaded;
    // Node ids of the uploaded tables, position by position.
    Array<int32_t> m_uploadedIds;

private:
    void executeOnHost(const Array<uint4>& program, int32_t rootIdx, const CompResources& res,
                       FrameBufferBase* output) const;
    void executeOnDevice(const Array<uint4>& program, int32_t rootIdx, const CompResources& res,
                         FrameBufferBase* output);
    // A tree without frame-buffer inputs into a device output: evaluated on
    // the host and copied over.
    void executeWithoutInputsOnDevice(const Array<uint4>& program, int32_t rootIdx, const CompResources& res,
                                      FrameBufferBase* output) const;
    // Runs the evaluator for every pixel of a width x height image into
    // pixels, the rows split among the OpenMP threads.
    static void evaluateRows(const Array<uint4>& program, int32_t rootIdx, const float4* const* fbs, int nFbs,
                             const Array<const Lut*>& luts, int width, int height, float4* pixels);
    // Fresh table buffers of the given sizes; false when either is refused.
    bool allocateTableBuffers(int64_t nHeaders, int64_t dataBytes);
    void uploadTables(const Array<const Lut*>& luts);
    void releaseTables();

    int64_t m_uploadCount = 0;
};
} // namespace Tarnel
