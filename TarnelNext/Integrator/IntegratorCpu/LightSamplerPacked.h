#pragma once

// TarnelNext::LightSamplerPacked: a host copy of the uploaded light tree laid
// out for the pick walk of the CPU path. What LightSampler_sample derives
// from a node alone (its centre, radius, decoded cone axis, the cosine and
// sine of its cone angles, which words say leaf, light and face) is worked
// out once per copy, and two children with the same bounds (the front and
// back leaves of a face) share the terms that depend only on the direction
// and distance to them. The picks and probabilities are LightSampler_sample's
// bit for bit: every value is the same expression on the same numbers, and
// whatever the kernel text hands to its angle form goes to that form with
// the original node.
#include "Core/KernelLibrary.h"

#include <cstdint>
#include <vector>

namespace TarnelNext
{
class LightSamplerPacked
{
public:
    // Copies the tree that the light-sampler header's words place in aux
    // (auxBytes long). False, and nothing kept, when the block does not lie
    // inside aux or a child index leaves the node array.
    bool build(const char* aux, uint64_t auxBytes, const XformNodeHeader* samplerHeader);
    void clear();
    bool empty() const { return m_nodes.empty(); }
    // Whether the copy is of the tree of this header in this aux buffer.
    bool holds(const char* aux, const XformNodeHeader* samplerHeader) const
    {
        return !m_nodes.empty() && aux == m_aux && samplerHeader == m_header;
    }

    // LightSampler_sample(x, n, pdfOut, aux, header, xi); nodeOut is the
    // node the walk ended at.
    [[gnu::always_inline]] inline uint2 sample(float4 x, float* pdfOut, float xi, u32* nodeOut) const;

    // A face the caller keeps for the light and face a node names (the
    // walk's answer when it ends there); null by default.
    void setNodeFace(u32 node, const MeshLightFace* face) { m_nodes[node].m_face = face; }
    const MeshLightFace* nodeFace(u32 node) const { return m_nodes[node].m_face; }
    uint64_t nodeCount() const { return m_nodes.size(); }
    // The light and face of a node as the walk reports them.
    uint2 nodePick(u32 node) const { return make_uint2(m_nodes[node].m_word[1], m_nodes[node].m_faceIdx); }

    struct Node
    {
        float4 m_centre; // LightBvhNode_getCenter
        float4 m_axis;   // LightBvhNode_getAxis
        float m_radius;  // LightBvhNode_getRadius
        float m_power;
        float m_thetaO, m_thetaE;
        float m_cosO, m_sinO, m_cosE;
        // The node's two union words (child indices of an inner node; 0 and
        // the light's uid in a leaf) and its face.
        u32 m_word[2];
        u32 m_faceIdx;
        const MeshLightFace* m_face;
        // Cones the kernel text weighs by the angle form at every point.
        bool m_angleForm;
        // Children with bit-identical centres and radii.
        bool m_childrenShareBounds;
    };

private:
    // The distance terms of a node seen from x that the cone test reads.
    struct Seen
    {
        float4 m_w; // normalize3(-d)
        float m_cosU, m_sinU;
    };
    [[gnu::always_inline]] static inline Seen see(const Node& n, float4 d, float d2);
    // LightBvh_ComputeImportance from the offset d = centre - x (w 0) and
    // its squared length; seen, when given, holds see(n, d, d2).
    [[gnu::always_inline]] inline float importance(u32 idx, float4 x, float4 d, float d2, const Seen* seen) const;
    [[gnu::always_inline]] inline float leftProbability(const Node& n, float4 x) const;

    std::vector<Node> m_nodes;
    const LightBvhNode* m_original = nullptr;
    const char* m_aux = nullptr;
    const XformNodeHeader* m_header = nullptr;
};

LightSamplerPacked::Seen LightSamplerPacked::see(const Node& n, float4 d, float d2)
{
    Seen s;
    s.m_w = normalize3(-d);
    const float r = n.m_radius;
    const float dist = sqrt(d2);
    const float h = sqrt(r * r + d2);
    s.m_cosU = dist / h;
    s.m_sinU = r / h;
    return s;
}

float LightSamplerPacked::importance(u32 idx, float4 x, float4 d, float d2, const Seen* seen) const
{
    const Node& n = m_nodes[idx];
    const float p = n.m_power / d2;
    constexpr float kPi = 3.14159274f;
    if (!(d2 > 0.f) || !isfinite(p) || n.m_angleForm || !isfinite(d2))
        return LightBvh_ComputeImportanceAngles(m_original + idx, x);
    if (n.m_thetaO >= kPi) return p;
    const Seen s = seen ? *seen : see(n, d, d2);
    const float4 a = n.m_axis;
    const float cosT = clamp(dot3F4(a, s.m_w), -1.f, 1.f);
    const float sinT = length3(cross3(a, s.m_w));
    const float cosA = n.m_cosO * s.m_cosU - n.m_sinO * s.m_sinU;
    const float sinA = n.m_sinO * s.m_cosU + n.m_cosO * s.m_sinU;
    if (!isfinite(cosT) || !isfinite(sinT) || !isfinite(cosA) || !isfinite(sinA))
        return LightBvh_ComputeImportanceAngles(m_original + idx, x);
    if (sinA < 0.f || cosT >= cosA) return p;
    const float cosDiff = cosT * cosA + sinT * sinA;
    if (n.m_thetaE < kPi && cosDiff < n.m_cosE) return 0.f;
    return p * fabs(cosDiff);
}

float LightSamplerPacked::leftProbability(const Node& n, float4 x) const
{
    const u32 i0 = n.m_word[0], i1 = n.m_word[1];
    float4 d0 = m_nodes[i0].m_centre - x;
    d0.w = 0.f;
    const float d20 = dot3F4(d0, d0);
    float p0, p1;
    if (n.m_childrenShareBounds)
    {
        const Seen s = see(m_nodes[i0], d0, d20);
        p0 = importance(i0, x, d0, d20, &s);
        p1 = importance(i1, x, d0, d20, &s);
    }
    else
    {
        float4 d1 = m_nodes[i1].m_centre - x;
        d1.w = 0.f;
        p0 = importance(i0, x, d0, d20, nullptr);
        p1 = importance(i1, x, d1, dot3F4(d1, d1), nullptr);
    }
    if (p0 + p1 == 0.f)
    {
        p0 = 1.f;
        p1 = 1.f;
    }
    return p0 / (p0 + p1);
}

uint2 LightSamplerPacked::sample(float4 x, float* pdfOut, float xi, u32* nodeOut) const
{
    float pdf = 1.f;
    float lo = 0.f;
    float range = 1.f;
    const Node* node = m_nodes.data();
    for (int depth = 0; depth < LIGHT_BVH_MAX_DEPTH && node->m_word[0] != 0u; ++depth)
    {
        const float p = leftProbability(*node, x);
        u32 idx;
        if (xi < lo + p * range)
        {
            idx = node->m_word[0];
            pdf *= p;
            range *= p;
        }
        else
        {
            idx = node->m_word[1];
            pdf *= 1.f - p;
            lo += p * range;
            range *= 1.f - p;
        }
        node = m_nodes.data() + idx;
    }
    *pdfOut = pdf;
    *nodeOut = u32(node - m_nodes.data());
    return make_uint2(node->m_word[1], node->m_faceIdx);
}
} // namespace TarnelNext
