// The program of a material: the shared-value analysis, the emission loop,
// and each intermediate class's records.
#include "Material/MaterialSystem/MaterialExecutionData.h"

#include "Common/LogWriter.h"
#include "Material/MaterialSystem/INodeBase.h"
#include "Material/MaterialSystem/MaterialCompiler.h"
#include "Material/MaterialSystem/MaterialCompilerImpl.h"
#include "Material/MaterialSystem/ShaderNodeKinds.h"
#include "Material/Texture/TextureBase.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_set>

namespace TarnelNext
{
namespace
{
constexpr uint32_t kNoSlot = 0xFFFFFFFFu;

// Thrown by the emitter when a program outgrows the bound.
struct ProgramTooLarge
{
};

// Kinds whose result is worth keeping in a stack slot when several parents read it.
bool isSharedKind(const INodeBase* n)
{
    const uint32_t t = n->getShaderNodeType();
    return t == NODE_ARITHMETIC || t == NODE_IMAGE_TEXTURE;
}

// Gives the position in m_sharedNodes, which is also the stack slot, or -1. A linear search will
// do because findSharedNodes stops at kMaxShared entries.
int sharedSlot(const GenerateExecDataContext& c, const INodeBase* n)
{
    for (uint64_t i = 0; i < c.m_sharedNodes.getSize(); ++i)
        if (c.m_sharedNodes[i] == n) return static_cast<int>(i);
    return -1;
}

// The first four arithmetic or image-texture nodes met on a second path, in
// the order a depth-first walk (inputs ascending) meets them.
void findSharedNodes(const INodeBase* root, GenerateExecDataContext& c)
{
    std::unordered_set<const INodeBase*> seen;
    std::vector<const INodeBase*> stack{root};
    // Kinds that are not shared are never put in seen and are walked once per path, so this count
    // bounds the walk. When it runs out, the nodes found so far are kept.
    uint64_t steps = 0;
    while (!stack.empty() && c.m_sharedNodes.getSize() < GenerateExecDataContext::kMaxShared &&
           ++steps <= MaterialCompilerImpl::kMaxUnfoldedNodes)
    {
        const INodeBase* n = stack.back();
        stack.pop_back();
        if (seen.count(n))
        {
            // A third or later arrival finds the node already listed and must not take a second
            // slot.
            if (sharedSlot(c, n) < 0) c.m_sharedNodes.pushBack(n);
            continue;
        }
        if (isSharedKind(n)) seen.insert(n);
        // Pushed from the last input to the first, so that input 0 is popped first.
        for (int i = n->getNInputs() - 1; i >= 0; --i)
            if (const INodeBase* in = n->getInput(i)) stack.push_back(in);
    }
}
} // namespace

MaterialBits makeMaterialBits(uint32_t type, uint32_t slot)
{
    MaterialBits r;
    // Clears the whole record, so the fields a node type does not fill in read as 0.
    std::memset(&r, 0, sizeof r);
    r.m_type = type;
    r.m_secondStackIdx = slot;
    return r;
}

// Keeps only the address of context, which must therefore outlive the run. Nothing is written yet:
// the step is queued and carried out by run().
void ExecDataEmitter::emit(const INodeBase* node, const GenerateExecDataContext& context)
{
    Step s;
    s.m_kind = Step::kEmit;
    s.m_node = node;
    s.m_context = &context;
    m_pending.push_back(std::move(s));
}

// The record is copied into the step now, so its fields must be complete before this call. Later
// changes to the caller's record have no effect.
void ExecDataEmitter::append(const MaterialBits& record)
{
    Step s;
    s.m_kind = Step::kAppend;
    s.m_record = record;
    m_pending.push_back(std::move(s));
}

// The step runs after those queued before it and everything they expand to, so size() read inside
// it counts their records.
void ExecDataEmitter::call(std::function<void()> step)
{
    Step s;
    s.m_kind = Step::kCall;
    s.m_call = std::move(step);
    m_pending.push_back(std::move(s));
}

// Queued steps hold the address of the returned context, so elements of m_contexts must not move
// when another one is added.
GenerateExecDataContext& ExecDataEmitter::makeContext(uint32_t selectSide)
{
    GenerateExecDataContext& c = m_contexts.emplace_back();
    c.m_selectSide = selectSide;
    return c;
}

void ExecDataEmitter::appendNow(const MaterialBits& record)
{
    // Ends the whole emission. MaterialCompiler::generateExecutionData catches this and writes the
    // black program instead, whereas bad_alloc goes on to its caller.
    if (m_out.getSize() >= MaterialCompilerImpl::kMaxUnfoldedNodes) throw ProgramTooLarge{};
    if (!m_out.pushBack(record)) throw std::bad_alloc();
}

// Works off a stack of steps in place of recursion. Each emitted node puts its own steps on top,
// so its sub-program is finished before the step that follows it in its parent.
void ExecDataEmitter::run(const INodeBase* node, const GenerateExecDataContext& context)
{
    emitNow(node, context);
    while (!m_stack.empty())
    {
        // Moved out before the step runs, because emitNow pushes onto m_stack and could invalidate
        // a reference into it.
        Step s = std::move(m_stack.back());
        m_stack.pop_back();
        switch (s.m_kind)
        {
        case Step::kEmit: emitNow(s.m_node, *s.m_context); break;
        case Step::kAppend: appendNow(s.m_record); break;
        case Step::kCall: s.m_call(); break;
        }
    }
}

// One node: its record prepared, a repeated shared value as a stack lookup,
// the type remapped, then the class's own emission or the generic one. The
// steps it queues go onto the stack in reverse, so they run in order and
// before anything queued earlier.
void ExecDataEmitter::emitNow(const INodeBase* node, const GenerateExecDataContext& context)
{
    MaterialBits record = makeMaterialBits(node->getShaderNodeType());
    const int slot = sharedSlot(context, node);
    if (slot >= 0)
    {
        record.m_secondStackIdx = static_cast<uint32_t>(slot);
        if (context.m_sharedEmitted[slot])
        {
            appendNow(makeMaterialBits(NODE_STACK_LOOKUP, static_cast<uint32_t>(slot)));
            return;
        }
        // Set before the inputs are emitted. As the tree has no cycles, a later use can only come
        // after this node's own record, so its lookup finds the slot filled.
        context.m_sharedEmitted[slot] = 1;
    }
    // Only the record's type changes; the tests below and the class methods still see the node's
    // own type.
    switch (record.m_type)
    {
    case NODE_CLOSURE_MICROFACET:
    case NODE_CLOSURE_MICROFACET_BECKMANN:
    case NODE_CLOSURE_REFLECTION: record.m_type = NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFLECTION; break;
    case NODE_CLOSURE_MICROFACET_REFRACTION:
    case NODE_CLOSURE_REFRACTION: record.m_type = NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFRACTION; break;
    default: break;
    }
    m_pending.clear();
    if (node->generateExecDataPre(record, *this, context) == INodeBase::kNotHandled)
    {
        // A class that declines may already have queued steps, and these are dropped before the
        // generic emission starts.
        m_pending.clear();
        uint32_t mask = 0;
        // Taken before any queued step runs, so it marks where the records of the inputs will
        // begin.
        const uint64_t start = size();
        const bool bump = node->getShaderNodeType() == NODE_BUMP_MAP;
        for (int i = 0; i < node->getNInputs(); ++i)
        {
            const INodeBase* in = node->getInput(i);
            if (!in) continue;
            if (bump && i == 2 && in->isConstant())
            {
                // The distance back to the bump map's inputs: their records,
                // this constant and the bump record.
                auto* distance = const_cast<INodeBase*>(in);
                // Queued just before the constant itself, so the value is in place when the
                // constant's record is made. If start is 10 and the first two inputs wrote 3
                // records, size() is 13 and the distance is 5: those 3, the constant and the bump
                // record.
                call([this, distance, start] { distance->m_value = float4{float(size() - start + 2), 0.f, 0.f, 0.f}; });
            }
            emit(in, context);
            // One bit per input present: with inputs 0 and 2 connected the mask is 1 + 4 = 5.
            mask |= 1u << i;
        }
        record.u.m_childMask = mask;
        // Runs after the mask is stored and before the record is copied by append(), so what a
        // class writes into u has the last word.
        node->generateExecDataPost(record, context);
        append(record);
    }
    for (auto it = m_pending.rbegin(); it != m_pending.rend(); ++it) m_stack.push_back(std::move(*it));
    m_pending.clear();
}

// The default answer sends a node down the generic path of emitNow: inputs in ascending order,
// then the record.
int INodeBase::generateExecDataPre(MaterialBits&, ExecDataEmitter&, const GenerateExecDataContext&) const
{
    return kNotHandled;
}

void INodeBase::generateExecDataPost(MaterialBits&, const GenerateExecDataContext&) const {}

int INodeConstant::generateExecDataPre(MaterialBits& record, ExecDataEmitter& out,
                                       const GenerateExecDataContext&) const
{
    const float4 v = getValue();
    // Only three components fit the record; w is not passed on.
    record.u.m_constant = {v.x, v.y, v.z};
    out.append(record);
    return 0;
}

int INodeInputLookup::generateExecDataPre(MaterialBits& record, ExecDataEmitter& out,
                                          const GenerateExecDataContext&) const
{
    record.u.m_uidData.m_uid = static_cast<const InputLookup*>(m_node)->getLookup();
    out.append(record);
    return 0;
}

int INodeAddClosure::generateExecDataPre(MaterialBits& record, ExecDataEmitter& out,
                                         const GenerateExecDataContext& context) const
{
    // Both inputs are closures and follow the record, so no value precedes it and the mask stays
    // 0.
    record.u.m_childMask = 0;
    out.append(record);
    for (int i : {0, 1})
        if (const INodeBase* in = getInput(i)) out.emit(in, context);
    return 0;
}

namespace
{
// Values first (their bits in the mask), the record, then the closures.
void emitLayer(const INodeBase& node, MaterialBits& record, ExecDataEmitter& out,
               const GenerateExecDataContext& context, std::initializer_list<int> values,
               std::initializer_list<int> closures)
{
    uint32_t mask = 0;
    for (int i : values)
        if (const INodeBase* in = node.getInput(i))
        {
            out.emit(in, context);
            mask |= 1u << i;
        }
    // The mask covers the values only, as closures come after the record. A blend with just its
    // weight and thickness set gets bits 0 and 4, which is 17.
    record.u.m_childMask = mask;
    out.append(record);
    for (int i : closures)
        if (const INodeBase* in = node.getInput(i)) out.emit(in, context);
}
} // namespace

int INodeBlendClosure::generateExecDataPre(MaterialBits& record, ExecDataEmitter& out,
                                           const GenerateExecDataContext& context) const
{
    // weight, transmission colour, thickness; then closure0, closure1.
    emitLayer(*this, record, out, context, {0, 3, 4}, {1, 2});
    return 0;
}

int INodeMatxDielectricBrdf::generateExecDataPre(MaterialBits& record, ExecDataEmitter& out,
                                                 const GenerateExecDataContext& context) const
{
    // Input 7 is the closure that follows the record; input 6 produces no records here.
    emitLayer(*this, record, out, context, {0, 1, 2, 3, 4, 5}, {7});
    return 0;
}

int INodeMatxGeneralizedSchlick::generateExecDataPre(MaterialBits& record, ExecDataEmitter& out,
                                                     const GenerateExecDataContext& context) const
{
    emitLayer(*this, record, out, context, {0, 1, 2, 3, 4, 5, 6}, {8});
    return 0;
}

int INodeMatxSheenBrdf::generateExecDataPre(MaterialBits& record, ExecDataEmitter& out,
                                            const GenerateExecDataContext& context) const
{
    emitLayer(*this, record, out, context, {0, 1, 2, 3}, {4});
    return 0;
}

// Lays out the select record, the front side, a move record and the back side, then fills in both
// distances. If the select is at 10 and the front takes 3 records, the move is at 14; with 2
// records for the back the end is 17. The select then gets 4, the front plus the move, and the
// move gets 2, the back alone.
int INodeSelectSideClosure::generateExecDataPre(MaterialBits& record, ExecDataEmitter& out,
                                                const GenerateExecDataContext&) const
{
    // Only one side runs, so each side has a context of its own without
    // shared values.
    auto pos = std::make_shared<uint64_t[]>(2); // the select and move records
    record.u.m_childMask = 0;
    // The position is read when the step runs; read directly here, it would miss records still
    // waiting in the queue.
    out.call([&out, pos] { pos[0] = out.size(); });
    out.append(record);
    if (const INodeBase* front = getInput(0)) out.emit(front, out.makeContext(1));
    out.call([&out, pos] { pos[1] = out.size(); });
    out.append(makeMaterialBits(NODE_OP_MOVE, 0));
    if (const INodeBase* back = getInput(1)) out.emit(back, out.makeContext(2));
    // Must be queued last, since both distances depend on where the back side ends.
    out.call([&out, pos] {
        const uint64_t s = pos[0], m = pos[1], e = out.size();
        out.at(s).u.m_uidData.m_uid = static_cast<uint32_t>(m - s);
        out.at(m).u.m_uidData.m_uid = static_cast<uint32_t>(e - m - 1);
    });
    return 0;
}

void INodeImageTexture::generateExecDataPost(MaterialBits& record, const GenerateExecDataContext&) const
{
    const auto* image = static_cast<const ImageTexture*>(m_node);
    const TextureBase* texture = image->getTexture();
    // All bits set means no texture. Otherwise the top bit marks a UDIM texture: id 5 becomes
    // 0x80000005, so ids have to stay below that bit.
    record.u.m_uidData.m_uid = !texture ? 0xFFFFFFFFu
                                  : (texture->getTextureId() | (texture->getTextureType() == TEX_UDIM ? 0x80000000u : 0u));
    // wrapU takes the low byte and wrapV starts at bit 8: values 1 and 2 give 0x0201. wrapU must
    // stay below 256 or it would run into wrapV.
    record.u.m_uidData.m_options = image->m_wrapU | (image->m_wrapV << 8);
}

void INodeCustomTexture::generateExecDataPost(MaterialBits& record, const GenerateExecDataContext&) const
{
    record.u.m_uidData.m_uid = static_cast<uint32_t>(static_cast<const CustomTexture*>(m_node)->m_customId);
}

void INodeArithmetic::generateExecDataPost(MaterialBits& record, const GenerateExecDataContext&) const
{
    record.u.m_uidData.m_uid = static_cast<const Arithmetic*>(m_node)->getOp();
}

void INodeUvProcedural::generateExecDataPost(MaterialBits& record, const GenerateExecDataContext&) const
{
    record.u.m_uidData.m_uid = static_cast<const UvMapProcedural*>(m_node)->getProjection();
}

void INodeEmissive::generateExecDataPost(MaterialBits& record, const GenerateExecDataContext& context) const
{
    // Gives 1 inside either side of a select-side closure, whose contexts carry 1 or 2, and 0 in a
    // context with no side.
    record.u.m_uidData.m_uid = context.m_selectSide != 0 ? 1u : 0u;
}

void MaterialCompilerImpl::generateExecutionData(const INodeBase* node, Tarnel::Array<MaterialBits>& out,
                                                 const GenerateExecDataContext& context)
{
    ExecDataEmitter emitter(out);
    emitter.run(node, context);
}

namespace
{
// Writes the smallest complete program in the usual order: a black constant, a diffuse closure
// whose mask 1 says that input 0 came before it, and the closing NODE_NULL.
void appendBlackMaterial(Tarnel::Array<MaterialBits>& out)
{
    MaterialBits constant = makeMaterialBits(NODE_CONSTANT_TEXTURE);
    constant.u.m_constant = {0.f, 0.f, 0.f};
    MaterialBits diffuse = makeMaterialBits(NODE_CLOSURE_DIFFUSE_OREN_NAYAR);
    diffuse.u.m_childMask = 1;
    for (const MaterialBits& r : {constant, diffuse, makeMaterialBits(NODE_NULL, 0)})
        if (!out.pushBack(r)) throw std::bad_alloc();
}
} // namespace

void MaterialCompiler::generateExecutionData(Tarnel::Array<MaterialBits>& out) const
{
    if (!m_root)
    {
        appendBlackMaterial(out);
        return;
    }
    // Records from here on belong to this material; the handler below cuts back to this size.
    const uint64_t start = out.getSize();
    try
    {
        GenerateExecDataContext context;
        // Has to come before emission, which looks up each node in the list this builds to decide
        // between a full record and a stack lookup.
        findSharedNodes(m_root, context);
        MaterialCompilerImpl::generateExecutionData(m_root, out, context);
        if (!out.pushBack(makeMaterialBits(NODE_NULL, 0))) throw std::bad_alloc();
    }
    catch (const ProgramTooLarge&)
    {
        LogWriter::getInstance().print(LOG_ERROR, "material program exceeds %llu records; shaded black\n",
                                       static_cast<unsigned long long>(MaterialCompilerImpl::kMaxUnfoldedNodes));
        // Discards the partial program, so out keeps its earlier contents followed by the black
        // material alone.
        out.setSize(start);
        appendBlackMaterial(out);
    }
}
} // namespace TarnelNext
