// Look-ups over material graphs: parameter names of closure inputs, the
// closure search, closure copies and node ids for drawings.
#include "Base/Error.h"
#include "Base/LogWriter.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystemImpl.h"
#include "Material/GraphMaterialSystem/GraphWalk.h"
#include "Material/GraphMaterialSystem/ShaderNodeCatalogue.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace Tarnel::gm
{
namespace
{
// Answers questions about the structure of material graphs without evaluating them. findInputSlot
// turns a parameter name into a closure's input index through the constant table kSlotRows, with
// extra flags for bump names. findClosure searches down through closure operations for a node
// type, PointerToSequencialIndex numbers nodes as they are first met, and clone duplicates a
// single closure node. Apart from that numbering, no state is kept between calls.
struct SlotName
{
    const char* name;
    int slot;
};

// The simple-material parameter names of each closure type. plainBump rows
// give "bump" and "height" the flags 2 both; the others take their flags
// from addBumpFlag.
struct SlotRow
{
    // Unused entries are filled with 0, which slotRow must skip, or type 0 would match the first
    // row with a free entry.
    uint32_t types[4];
    // Unused entries have a null name. The anisotropic row fills all nine, so a further name there
    // needs a larger array.
    SlotName names[9];
    bool plainBump;
};

// clang-format off
constexpr SlotRow kSlotRows[] = {
    {{NODE_CLOSURE_DIFFUSE, NODE_CLOSURE_DIFFUSE_REFRACTION},
     {{"kd", 0}, {"map_kd", 0}, {"bump", 1}, {"height", 1}}, true},
    {{NODE_CLOSURE_DIFFUSE_OREN_NAYAR},
     {{"kd", 0}, {"map_kd", 0}, {"ns", 2}, {"bump", 1}, {"height", 1}}, true},
    {{NODE_CLOSURE_MICROFACET, NODE_CLOSURE_MICROFACET_BECKMANN, NODE_CLOSURE_MICROFACET_REFRACTION, NODE_CLOSURE_PHONG},
     {{"ks", 0}, {"ns", 3}, {"map_ns", 3}, {"ni", 2}, {"map_ks", 0}, {"bump", 1}, {"height", 1}}, false},
    {{NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFLECTION, NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFRACTION},
     {{"ks", 0}, {"ns", 3}, {"map_ns", 3}, {"ni", 2}, {"map_ks", 0}, {"anisotropic", 4}, {"rotation", 5},
      {"bump", 1}, {"height", 1}}, false},
    {{NODE_CLOSURE_REFLECTION}, {{"ks", 0}, {"map_ks", 0}, {"bump", 1}, {"height", 1}}, false},
    {{NODE_CLOSURE_REFRACTION}, {{"ks", 0}, {"ni", 2}, {"map_ks", 0}, {"bump", 1}, {"height", 1}}, false},
    {{NODE_CLOSURE_TRANSPARENT}, {{"kd", 0}}, false},
    {{NODE_CLOSURE_PASSTHROUGH}, {{"kd", 0}, {"map_kd", 0}, {"ke", 0}}, false},
    {{NODE_CLOSURE_EMISSIVE}, {{"ke", 0}}, false},
    {{NODE_CLOSURE_WARD},
     {{"ks", 0}, {"roughnessx", 2}, {"roughnessy", 3}, {"rotation", 4}, {"map_ks", 0}, {"bump", 1}, {"height", 1}},
     false},
    {{NODE_CLOSURE_VOLUME}, {{"sigmas", 0}, {"sigmaa", 1}, {"emission", 2}, {"g", 3}}, false},
};
// clang-format on

const SlotRow* slotRow(uint32_t type)
{
    for (const SlotRow& row : kSlotRows)
        for (uint32_t t : row.types)
            if (t == type && t != 0) return &row;
    return nullptr;
}

bool isBumpName(const char* name) { return std::strcmp(name, "bump") == 0 || std::strcmp(name, "height") == 0; }
} // namespace

// The flags are cleared first, so a name that is unknown or not a bump name leaves them 0. For
// example, "height" gives slot 1 with flags 2 on a diffuse closure, slot 1 with flags 6 on a
// microfacet one, and -1 with flags 0 on a transparent one.
int GraphMaterialSystemImpl::findInputSlot(const ShaderNodeBase* closure, const char* name, unsigned* bumpFlags)
{
    if (bumpFlags) *bumpFlags = 0;
    const SlotRow* row = closure ? slotRow(closure->m_type) : nullptr;
    // A null closure ends here as well, before the name is looked at; the search below relies on
    // this call not returning.
    if (!row) ErrorStruct::processError(__FILE__, __LINE__, "0", "not implemented", 5);
    if (!name) return -1;
    for (const SlotName& entry : row->names)
    {
        if (!entry.name || std::strcmp(entry.name, name) != 0) continue;
        if (isBumpName(name))
        {
            if (row->plainBump)
            {
                if (bumpFlags) *bumpFlags = 2;
            }
            else
                addBumpFlag(name, bumpFlags);
        }
        return entry.slot;
    }
    return -1;
}

// Adds bits and clears none, so the caller must have initialised the flags. Starting from 0,
// "bump" gives 2 and "height" gives 6.
void GraphMaterialSystemImpl::addBumpFlag(const char* name, unsigned* bumpFlags)
{
    if (!bumpFlags || !name || !isBumpName(name)) return;
    *bumpFlags |= 2;
    if (std::strcmp(name, "height") == 0) *bumpFlags |= 6;
}

ShaderNodeBase* GraphMaterialSystemImpl::findClosure(const ShaderNodeBase* root, uint32_t type)
{
    if (!root) return nullptr;
    // A node met again was searched already (and did not match), so skipping
    // it keeps the first match and makes the search end on any graph.
    std::unordered_set<const ShaderNodeBase*> seen;
    NodeStack stack;
    stack.push(root);
    while (!stack.empty())
    {
        const ShaderNodeBase* node = stack.pop();
        if (!seen.insert(node).second) continue;
        // Only closure operations are expanded. A value node hanging from an operation is still
        // compared with the wanted type, but whatever lies below it or below a leaf closure is not
        // searched.
        if (node->m_type >= NODE_ADD_CLOSURE && node->m_type < NODE_CLOSURE_OPS_END)
            for (int i = 0; i < node->getNConnections(); ++i)
                if (const ShaderNodeBase* child = followedInput(node, i)) stack.push(child);
        // Tested for operations too, so the search can return an operation node, including the
        // root itself.
        if (node->m_type == type) return const_cast<ShaderNodeBase*>(node);
    }
    return nullptr;
}

int GraphMaterialSystemImpl::PointerToSequencialIndex::operator()(const void* node)
{
    // The id is used up only when the node is new, so ids have no gaps: nodes a, b, a get n, n +
    // 1, n. Nodes are told apart by address alone, so they should outlive the numbering.
    const auto [it, added] = m_ids.try_emplace(node, m_next);
    if (added) ++m_next;
    return it->second;
}
} // namespace Tarnel::gm

namespace Tarnel::GraphMaterialSystemInl
{
// Copies the node but not the graph below it: nodes connected to the original's inputs are shared
// with the copy. The copy is not registered with a material system here.
gm::ShaderNodeBase* clone(const gm::ShaderNodeBase* closure)
{
    // A null closure takes the same path as a type that is not a leaf closure: the error is logged
    // and a new diffuse closure is returned. NODE_NULL must stay outside the accepted range,
    // because closure is dereferenced after the test.
    const uint32_t type = closure ? closure->m_type : NODE_NULL;
    if (type < NODE_CLOSURE_DIFFUSE || type >= NODE_CLOSURE_END)
    {
        LogWriter::getInstance().print(LOG_ERROR, "Closure type %d is not implemented\n", static_cast<int>(type));
        return gm::ClosureDiffuse::create();
    }
    gm::ShaderNodeBase* copy = gm::createShaderNode(type);
    // The copy has the same m_id as the original, so that field cannot tell the two apart.
    copy->m_id = closure->m_id;
    copy->setType(closure->getType());
    copy->setName(closure->getName());
    std::copy(std::begin(closure->m_inputs), std::end(closure->m_inputs), std::begin(copy->m_inputs));
    copy->m_typeName = closure->m_typeName;
    return copy;
}
} // namespace Tarnel::GraphMaterialSystemInl
