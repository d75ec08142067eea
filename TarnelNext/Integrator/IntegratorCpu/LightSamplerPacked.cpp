/*
 * Copies the light tree out of the uploaded buffer into host nodes with per-node terms worked out
 * ahead, in two passes: one decodes each record and checks its child indices, the next compares
 * siblings. A failed build leaves an empty copy, which holds() doesn't match.
 */
#include "Integrator/IntegratorCpu/LightSamplerPacked.h"

#include <cstring>
#include <new>

namespace TarnelNext
{
void LightSamplerPacked::clear()
{
    m_nodes.clear();
    m_original = nullptr;
    m_aux = nullptr;
    m_header = nullptr;
}

bool LightSamplerPacked::build(const char* aux, uint64_t auxBytes, const XformNodeHeader* samplerHeader)
{
    clear();
    if (!aux || !samplerHeader) return false;
    const u32* words = samplerHeader->u.m_userData.m_data;
    // The nodes run from word 0 to the light-offset table at word 1.
    const uint64_t first = words[0], end = words[1];
    if (end <= first || end > auxBytes || words[3] <= words[0]) return false;
    const uint64_t count = (end - first) / sizeof(LightBvhNode);
    if (count == 0 || count > uint64_t(UINT32_MAX)) return false;
    try
    {
        m_nodes.resize(size_t(count));
    }
    catch (const std::bad_alloc&)
    {
        clear();
        return false;
    }
    const auto* original = reinterpret_cast<const LightBvhNode*>(aux + first);
    constexpr float kHalfPi = 1.57079637f;
    for (uint64_t i = 0; i < count; ++i)
    {
        LightBvhNode o;
        std::memcpy(static_cast<void*>(&o), aux + first + i * sizeof(LightBvhNode), sizeof o);
        Node& n = m_nodes[size_t(i)];
        n.m_centre = LightBvhNode_getCenter(&o);
        n.m_axis = LightBvhNode_getAxis(&o);
        n.m_radius = LightBvhNode_getRadius(&o);
        n.m_power = o.m_data;
        n.m_thetaO = o.m_theta_o;
        n.m_thetaE = o.m_theta_e;
        // The cone terms as LightBvh_ComputeImportance writes them.
        n.m_cosO = n.m_thetaO == 0.f ? 1.f : cos(n.m_thetaO);
        n.m_sinO = n.m_thetaO == 0.f ? 0.f : sin(n.m_thetaO);
        n.m_cosE = n.m_thetaE == kHalfPi ? -4.37113883e-8f : cos(n.m_thetaE);
        // Written as negated comparisons so that a NaN angle takes the angle form too.
        n.m_angleForm = !(n.m_thetaE >= 0.f) || !(n.m_thetaO >= 0.f);
        // Zero in the first word marks a leaf: node 0 is the root, so it can't be the child of
        // another node.
        n.m_word[0] = o.m_u.m_nodeData.m_child[0];
        n.m_word[1] = o.m_u.m_nodeData.m_child[1];
        n.m_faceIdx = o.m_faceIdx;
        n.m_face = nullptr;
        n.m_childrenShareBounds = false;
        // An inner node's children must lie in the array the walk reads.
        if (n.m_word[0] != 0u && (uint64_t(n.m_word[0]) >= count || uint64_t(n.m_word[1]) >= count))
        {
            clear();
            return false;
        }
    }
    // Bits are compared, not values, so 0 and -0 count as different and sharing the terms can't
    // change a result.
    const auto sameBits = [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    // This needs a second pass because children follow their parent in the array and aren't
    // decoded yet when it is.
    for (Node& n : m_nodes)
    {
        if (n.m_word[0] == 0u) continue;
        const Node& a = m_nodes[n.m_word[0]];
        const Node& b = m_nodes[n.m_word[1]];
        n.m_childrenShareBounds = sameBits(a.m_centre.x, b.m_centre.x) && sameBits(a.m_centre.y, b.m_centre.y) &&
                                  sameBits(a.m_centre.z, b.m_centre.z) && sameBits(a.m_radius, b.m_radius);
    }
    // The original nodes are borrowed, not copied: importance() goes back to them for the angle
    // form, so aux must outlive this copy.
    m_original = original;
    m_aux = aux;
    m_header = samplerHeader;
    return true;
}
} // namespace TarnelNext
