#pragma once

// Emission of a material program: the context handed down the tree, and the
// emitter through which nodes queue their records and sub-programs. Nodes do
// not call each other: each queues steps (emit an input, append a record,
// run a patch) that one loop runs in order, so the depth of a graph never
// reaches the call stack.
#include "Core/KernelTypes.h"

#include <Base/Array.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

namespace TarnelNext
{
class INodeBase;

struct GenerateExecDataContext
{
    static constexpr uint32_t kMaxShared = 4; // second-stack slots

    // 0 outside a select-side closure, 1 on its front side, 2 on its back.
    uint32_t m_selectSide = 0;
    // The shared values; a node's position is its second-stack slot.
    Tarnel::Array<const INodeBase*, 4> m_sharedNodes;
    // Whether each slot's value has been emitted in full already.
    mutable uint32_t m_sharedEmitted[kMaxShared] = {};
};

class ExecDataEmitter
{
public:
    explicit ExecDataEmitter(Tarnel::Array<MaterialBits>& out) : m_out(out) {}

    // Steps a node's generateExecDataPre queues, run in the order queued.
    void emit(const INodeBase* node, const GenerateExecDataContext& context);
    void append(const MaterialBits& record);
    void call(std::function<void()> step);

    // A context for one side of a select-side closure, living as long as the
    // emission.
    GenerateExecDataContext& makeContext(uint32_t selectSide);

    // Records written so far.
    uint64_t size() const { return m_out.getSize(); }
    MaterialBits& at(uint64_t i) { return m_out[i]; }

    // Runs the emission of node to its end.
    void run(const INodeBase* node, const GenerateExecDataContext& context);

private:
    struct Step
    {
        enum Kind
        {
            kEmit,
            kAppend,
            kCall
        };
        Kind m_kind = kEmit;
        const INodeBase* m_node = nullptr;
        const GenerateExecDataContext* m_context = nullptr;
        MaterialBits m_record{};
        std::function<void()> m_call;
    };
    void emitNow(const INodeBase* node, const GenerateExecDataContext& context);
    void appendNow(const MaterialBits& record);

    Tarnel::Array<MaterialBits>& m_out;
    std::vector<Step> m_pending; // the steps of the node being emitted
    std::vector<Step> m_stack;   // steps still to run, the next one last
    std::deque<GenerateExecDataContext> m_contexts;
};

// A record with every field zero but the type and the slot.
MaterialBits makeMaterialBits(uint32_t type, uint32_t slot = 0xFFFFFFFFu);

static_assert(sizeof(MaterialBits) == 20, "material program records are 20 bytes");
} // namespace TarnelNext
