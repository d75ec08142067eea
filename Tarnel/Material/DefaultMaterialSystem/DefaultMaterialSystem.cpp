// The default material system's look-ups, description creation and the
// emission walks over description trees.
#include "Material/DefaultMaterialSystem/DefaultMaterialSystem.h"

#include <cstring>
#include <unordered_set>

namespace Tarnel
{
// Keeps descriptions as small trees in which a weight mixes a base against a top, and reads
// emission off those trees. The createMaterialDesc overloads share createMaterialDescImpl, which
// settles the stored weight; collectLeaves later picks branches by that weight. hasEmissive and
// evaluateEmissive both flatten a tree into a bounded leaf array and let emits choose the leaves
// that count. No result is cached, so a changed weight or emission shows at the next call.
MaterialSystemBase* DefaultMaterialSystem::create(const DeviceList&) { return new DefaultMaterialSystem; }

MaterialNode* DefaultMaterialSystem::query(const char* name)
{
    if (!name) return nullptr;
    for (MaterialDesc* desc : m_descs)
        if (std::strcmp(desc->getName(), name) == 0) return desc;
    return nullptr;
}

uint32_t DefaultMaterialSystem::indexOf(const void* description) const
{
    const int64_t i = descPosition(description);
    return i < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(i);
}

Material* DefaultMaterialSystem::createMaterial(const char* name, const Material& source, uint32_t type)
{
    auto* m = adopt(new Material(source, name, type));
    if (type == BRDF_LAMBERT)
    {
        m->m_ks.setTexture(nullptr);
        m->m_ks.m_value = {0.f, 0.f, 0.f, 0.f};
    }
    return m;
}

MaterialDesc* DefaultMaterialSystem::createMaterialDescImpl(const char* name, const MaterialNode* base,
                                                            const MaterialNode* top, float weight, float baseIor,
                                                            float topIor, MaterialDesc::Mode mode)
{
    auto* desc = adopt(new MaterialDesc(name));
    // Children are linked, not owned; the system keeps the nodes alive.
    desc->setBase(const_cast<MaterialNode*>(base));
    desc->setTop(const_cast<MaterialNode*>(top));
    float w = weight;
    // A lone child takes the full weight: a base alone given 0.5 is stored as 1, so collectLeaves
    // follows it and stops before the missing top; a top alone is stored as 0. With both children
    // or neither, the given weight stays.
    if (base && !top) w = 1.f;
    if (top && !base) w = 0.f;
    desc->m_weight.m_value = {w, w, w, w};
    desc->m_weight.m_kind = ParamSlot::KIND_CONSTANT;
    desc->m_baseIor = baseIor;
    desc->m_topIor = topIor;
    desc->m_mode = mode;
    return desc;
}

MaterialNode* DefaultMaterialSystem::createMaterialDesc(const char* name, const MaterialNode* base,
                                                        const MaterialNode* top, float baseIor, float topIor)
{
    return createMaterialDescImpl(name, base, top, 0.5f, baseIor, topIor, MaterialDesc::MODE_ADD);
}

MaterialNode* DefaultMaterialSystem::createMaterialDesc(const char* name, const MaterialNode* base,
                                                        const MaterialNode* top, float weight)
{
    return createMaterialDescImpl(name, base, top, weight, 0.f, 0.f, MaterialDesc::MODE_BLEND);
}

MaterialNode* DefaultMaterialSystem::createMaterialDesc(const char* name, const MaterialNode* base,
                                                        const MaterialNode* top, const TextureBase* weight)
{
    MaterialDesc* desc = createMaterialDescImpl(name, base, top, 0.5f, 0.f, 0.f, MaterialDesc::MODE_BLEND);
    desc->m_weight.setTexture(weight);
    // A top without a base was stored with weight 0 in all lanes, so the w lane can still be 0
    // here.
    if (desc->m_weight.m_value.w == 0.f) desc->m_weight.m_value.w = 1.f;
    return desc;
}

// Walks with an explicit stack instead of recursion. Take a root of constant weight 0.25 with a
// description D as base and a material M as top: D waits with path weight 0.25, M is collected at
// once with the root's weight 1, and the leaves directly under D follow with 0.25. Leaves and
// descriptions beyond the two bounds are dropped silently.
int DefaultMaterialSystem::collectLeaves(const MaterialDesc* root, bool skipChildless,
                                         Leaf (&leaves)[kMaxLeaves]) const
{
    struct Pending
    {
        const MaterialDesc* m_desc;
        float m_weight;
    };
    Pending pending[kMaxPending];
    int nPending = 0;
    int nLeaves = 0;
    // Each description is expanded once (trees may share or loop), and only
    // registered nodes are read: a link may outlive a removed node.
    std::unordered_set<const MaterialDesc*> seen;
    auto push = [&](const MaterialNode* node, float weight) {
        if (const Material* m = asSimpleMaterial(node); m && materialPosition(m) >= 0)
        {
            if (nLeaves < kMaxLeaves) leaves[nLeaves++] = {m, weight};
            return;
        }
        const MaterialDesc* d = asSimpleMaterialDesc(node);
        // The room test comes before the insert, so a description dropped for a full stack is not
        // marked as seen and can still enter by another link. One reached twice keeps the weight
        // of its first path.
        if (!d || descPosition(d) < 0 || nPending == kMaxPending || !seen.insert(d).second) return;
        pending[nPending++] = {d, weight};
    };
    if (!root || descPosition(root) < 0) return 0;
    pending[nPending++] = {root, 1.f};
    seen.insert(root);
    while (nPending > 0)
    {
        const Pending p = pending[--nPending];
        const MaterialDesc& d = *p.m_desc;
        if (skipChildless && !d.m_base && !d.m_top) continue;
        // A leaf hangs under its description's path weight; a description
        // below is pushed with the weight of its branch.
        auto visit = [&](const MaterialNode* child, float factor) {
            if (asSimpleMaterialDesc(child))
                push(child, factor * p.m_weight);
            else if (child)
                push(child, p.m_weight);
        };
        // Stays 1 for a weight that is not constant; then only the top is followed.
        float topFactor = 1.f;
        if (d.m_weight.m_kind == ParamSlot::KIND_CONSTANT)
        {
            const float w = d.m_weight.m_value.x;
            if (w > 0.f) visit(d.m_base, w);
            topFactor = 1.f - w;
            // Written as a negation so that a NaN weight ends here too.
            if (!(topFactor > 0.f)) continue;
        }
        visit(d.m_top, topFactor);
    }
    return nLeaves;
}

namespace
{
bool emits(const Material& m) { return m.brdfType() == BRDF_EMISSIVE && m.m_ke.m_kind == ParamSlot::KIND_CONSTANT; }
} // namespace

// The pointer must have been made from a Node pointer, as a cast from void adjusts nothing. Path
// weights are not tested, since branches shut off by a constant weight are not entered.
bool DefaultMaterialSystem::hasEmissive(const void* description) const
{
    const auto* desc = asSimpleMaterialDesc(static_cast<const Node*>(description));
    Leaf leaves[kMaxLeaves];
    const int n = collectLeaves(desc, true, leaves);
    for (int i = 0; i < n; ++i)
        if (emits(*leaves[i].m_material)) return true;
    return false;
}

void DefaultMaterialSystem::evaluateEmissive(const MaterialNode* description, int count, const float4*,
                                             const float4*, const float2*, float4* out)
{
    Leaf leaves[kMaxLeaves];
    const int n = collectLeaves(asSimpleMaterialDesc(description), false, leaves);
    float4 e = {0.f, 0.f, 0.f, 0.f};
    for (int i = 0; i < n; ++i)
        if (emits(*leaves[i].m_material))
        {
            const float4& ke = leaves[i].m_material->m_ke.m_value;
            const float w = leaves[i].m_pathWeight;
            // Assigned, not summed: a later emissive leaf replaces an earlier one. An emission of
            // 4 under path weight 0.25 gives 1.
            e = {ke.x * w, ke.y * w, ke.z * w, ke.w * w};
        }
    if (!out) return;
    for (int i = 0; i < count; ++i) out[i] = e;
}
} // namespace Tarnel
