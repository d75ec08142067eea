#line 2 "s_LightSampler.cl"
// s_LightSampler: Light selection and the light BVH.
// Two choosers: a uniform one over a list of light uids, and an importance
// one that walks a binary light BVH with one random number narrowed level by
// level. The tree and two tables (light offsets, leaf bittrails) live in the
// aux buffer at the byte offsets of words 0..2 of the light-sampler header;
// word 3 is the end of that block.
#ifndef TNN_S_LIGHT_SAMPLER_CL
#define TNN_S_LIGHT_SAMPLER_CL

// The depth a leaf can lie at: its path from the root is a 32-bit word.
#define LIGHT_BVH_MAX_DEPTH 32

typedef struct LightBvhNodeData
{
    u32 m_child[2];
} LightBvhNodeData;

typedef struct LightBvhLeafData
{
    u32 m_isLeaf; // 0 in a leaf (no inner node has child index 0)
    u32 m_xformUID;
} LightBvhLeafData;

// 80 bytes.
typedef struct LightBvhNode
{
    Aabb m_volume;
    union
    {
        LightBvhNodeData m_nodeData;
        LightBvhLeafData m_leafData;
    } m_u;
    u32 m_faceIdx;  // mesh faces 0..n-1 front, n..2n-1 back; analytic lights 0
    u32 m_bittrail; // bit d: the step from depth d went to child 1
    float m_data;   // power estimate of the subtree
    u32 m_padd[3];
    float m_theta_o; // normal-bounding cone half-angle
    float m_theta_e; // emission half-angle about each normal
    float m_nx;      // cone axis, octahedral coordinates
    float m_ny;
} LightBvhNode;

TN_INLINE bool LightBvhNode_isLeaf(const LightBvhNode* node) { return node->m_u.m_leafData.m_isLeaf == 0u; }
TN_INLINE float4 LightBvhNode_getCenter(const LightBvhNode* node)
{
    return (node->m_volume.m_max + node->m_volume.m_min) * 0.5f;
}
TN_INLINE float LightBvhNode_getRadius(const LightBvhNode* node)
{
    return length3(node->m_volume.m_max - node->m_volume.m_min) * 0.5f;
}
TN_INLINE float4 LightBvhNode_getAxis(const LightBvhNode* node)
{
    return decodeDir(make_float2(node->m_nx, node->m_ny));
}
TN_INLINE u32 LightBvhNode_getChild(const LightBvhNode* node, int i) { return node->m_u.m_nodeData.m_child[i]; }

// ---- Uniform chooser ----
// An analytic light has no faces (m_nFaces 0): it counts as one face, face 0.
TN_INLINE uint2 LightSampler_sampleLightRandom(float* pdfOut, GLOBAL const XformNodeHeader* gXformNodeHeaders,
                                               GLOBAL const int* gLightUIDs, int nLights, float xi)
{
    const float fi = (float)nLights * xi;
    const int i = clamp((int)fi, 0, nLights - 1);
    const int uid = gLightUIDs[i];
    const int nF = max((int)gXformNodeHeaders[uid].m_nFaces, 1);
    const float y = fi - (float)i;
    const int f = clamp((int)((float)nF * y), 0, nF - 1);
    *pdfOut = 1.f / ((float)nLights * (float)nF);
    return make_uint2((u32)uid, (u32)f);
}

TN_INLINE float LightSampler_getPdfRandom(GLOBAL const XformNodeHeader* gXformNodeHeaders, int nLights, u32 shapeIdx,
                                          u32 faceIdx)
{
    (void)faceIdx;
    const int nF = max((int)gXformNodeHeaders[shapeIdx].m_nFaces, 1);
    return 1.f / ((float)nLights * (float)nF);
}

// ---- Importance chooser ----
// The importance of a node seen from x: power over squared distance, zero
// when its emission cone cannot face x. This is the form with the angles
// themselves (arccosine, arctangent, cosine).
// The vector from x to the node's centre (w 0).
TN_INLINE float4 LightBvhNode_fromPoint(const LightBvhNode* node, float4 x)
{
    float4 d = LightBvhNode_getCenter(node) - x;
    d.w = 0.f;
    return d;
}

TN_INLINE float LightBvh_ComputeImportanceAngles(const LightBvhNode* node, float4 x)
{
    const float4 d = LightBvhNode_fromPoint(node, x);
    const float d2 = dot3F4(d, d);
    const float p = node->m_data / d2;
    const float4 a = LightBvhNode_getAxis(node);
    const float t = dot3F4(a, normalize3(-d));
    const float thetaU = tnAtan2(LightBvhNode_getRadius(node), sqrt(d2));
    const float theta = tnAcos(clamp(t, -1.f, 1.f)) - node->m_theta_o - thetaU;
    if (theta > node->m_theta_e)
        return 0.f;
    return p * fabs(tnCos(max(0.f, theta)));
}

#ifdef CPU_IMPLEMENTATION
// The same importance from the cosines and sines of the angles: with theta
// the angle between the axis and the direction to x (its cosine from the
// dot product, its sine from the cross product), alpha = theta_o + theta_u
// (theta_u's cosine and sine are d / h and r / h, h = sqrt(r^2 + d^2)), the
// weight is 1 where theta <= alpha and cos(theta - alpha) by the difference
// formula beyond; theta - alpha > theta_e becomes a comparison of cosines
// (both angles lie in [0, pi] there). The values agree with the angle form
// to float rounding; the library calls left are sine and cosine of theta_o
// and the cosine of theta_e, none for the values the tree builder gives
// leaves (0, pi / 2 and pi). Anything not finite takes the angle form.
TN_HOST_OUTLINE float LightBvh_ComputeImportance(const LightBvhNode* node, TN_VEC_IN x)
{
    const float4 d = LightBvhNode_fromPoint(node, x);
    const float d2 = dot3F4(d, d);
    const float p = node->m_data / d2;
    const float thetaO = node->m_theta_o, thetaE = node->m_theta_e;
    constexpr float kPi = 3.14159274f, kHalfPi = 1.57079637f;
    if (!(d2 > 0.f) || !isfinite(p) || !(thetaE >= 0.f) || !(thetaO >= 0.f) || !isfinite(d2))
        return LightBvh_ComputeImportanceAngles(node, x);
    // theta - theta_o - theta_u <= 0 <= theta_e: full weight from every side.
    if (thetaO >= kPi) return p;

    const float4 a = LightBvhNode_getAxis(node);
    const float4 w = normalize3(-d);
    const float cosT = clamp(dot3F4(a, w), -1.f, 1.f);
    const float sinT = length3(cross3(a, w));
    const float r = LightBvhNode_getRadius(node);
    const float dist = sqrt(d2);
    const float h = sqrt(r * r + d2);
    const float cosU = dist / h, sinU = r / h;
    const float cosO = thetaO == 0.f ? 1.f : cos(thetaO);
    const float sinO = thetaO == 0.f ? 0.f : sin(thetaO);
    const float cosA = cosO * cosU - sinO * sinU;
    const float sinA = sinO * cosU + cosO * sinU;
    if (!isfinite(cosT) || !isfinite(sinT) || !isfinite(cosA) || !isfinite(sinA))
        return LightBvh_ComputeImportanceAngles(node, x);
    // alpha beyond pi (sin alpha < 0), or theta <= alpha.
    if (sinA < 0.f || cosT >= cosA) return p;
    const float cosDiff = cosT * cosA + sinT * sinA;
    const float cosE = thetaE == kHalfPi ? -4.37113883e-8f : cos(thetaE);
    if (thetaE < kPi && cosDiff < cosE) return 0.f;
    return p * fabs(cosDiff);
}
#else
TN_INLINE float LightBvh_ComputeImportance(const LightBvhNode* node, float4 x)
{
    return LightBvh_ComputeImportanceAngles(node, x);
}
#endif

TN_INLINE GLOBAL const LightBvhNode* LightSampler_nodes(GLOBAL const char* gAuxBuffer,
                                                       GLOBAL const XformNodeHeader* gLightSamplerHeader)
{
    return (GLOBAL const LightBvhNode*)(gAuxBuffer + gLightSamplerHeader->u.m_userData.m_data[0]);
}

// Probability of the step to child 0 of an inner node, seen from x.
TN_INLINE float LightSampler_leftProbability(GLOBAL const LightBvhNode* nodes, const LightBvhNode* node, float4 x)
{
    const LightBvhNode c0 = nodes[LightBvhNode_getChild(node, 0)];
    const LightBvhNode c1 = nodes[LightBvhNode_getChild(node, 1)];
    float p0 = LightBvh_ComputeImportance(&c0, x);
    float p1 = LightBvh_ComputeImportance(&c1, x);
    if (p0 + p1 == 0.f)
    {
        p0 = 1.f;
        p1 = 1.f;
    }
    return p0 / (p0 + p1);
}

// Whether LightSampler_sample reads its random number: a tree whose root is
// a leaf gives that leaf whatever the number.
TN_INLINE bool LightSampler_readsRandom(GLOBAL const char* gAuxBuffer,
                                        GLOBAL const XformNodeHeader* gLightSamplerHeader)
{
    return LightSampler_nodes(gAuxBuffer, gLightSamplerHeader)->m_u.m_leafData.m_isLeaf != 0u;
}

// Picks a light face at x; xi narrows [lo, lo + range) at every level and is
// never rescaled. A malformed tree deeper than 32 levels ends the walk at
// the node reached, which then serves as the choice.
TN_INLINE uint2 LightSampler_sample(float4 x, float4 n, float* pdfOut, GLOBAL const char* gAuxBuffer,
                                    GLOBAL const XformNodeHeader* gLightSamplerHeader, float xi)
{
    (void)n;
    GLOBAL const LightBvhNode* nodes = LightSampler_nodes(gAuxBuffer, gLightSamplerHeader);
    u32 idx = 0;
    float pdf = 1.f;
    float lo = 0.f;
    float range = 1.f;
    LightBvhNode node = nodes[0];
    for (int depth = 0; depth < LIGHT_BVH_MAX_DEPTH && !LightBvhNode_isLeaf(&node); ++depth)
    {
        const float p = LightSampler_leftProbability(nodes, &node, x);
        if (xi < lo + p * range)
        {
            idx = LightBvhNode_getChild(&node, 0);
            pdf *= p;
            range *= p;
        }
        else
        {
            idx = LightBvhNode_getChild(&node, 1);
            pdf *= 1.f - p;
            lo += p * range;
            range *= 1.f - p;
        }
        node = nodes[idx];
    }
    *pdfOut = pdf;
    return make_uint2(node.m_u.m_leafData.m_xformUID, node.m_faceIdx);
}

// Probability that LightSampler_sample at x picks the face, following the
// leaf's precomputed path.
TN_INLINE float LightSampler_getPdf(float4 x, float4 n, GLOBAL const char* gAuxBuffer,
                                    GLOBAL const XformNodeHeader* gLightSamplerHeader, u32 shapeIdx, u32 faceIdx,
                                    u32 nFaces, bool isBackFace)
{
    (void)n;
    GLOBAL const LightBvhNode* nodes = LightSampler_nodes(gAuxBuffer, gLightSamplerHeader);
    GLOBAL const int* offsets = (GLOBAL const int*)(gAuxBuffer + gLightSamplerHeader->u.m_userData.m_data[1]);
    GLOBAL const u32* trails = (GLOBAL const u32*)(gAuxBuffer + gLightSamplerHeader->u.m_userData.m_data[2]);
    const int slot = isBackFace ? offsets[shapeIdx + 1] - (int)(nFaces - faceIdx) : offsets[shapeIdx] + (int)faceIdx;
    const u32 bt = trails[slot];
    float pdf = 1.f;
    LightBvhNode node = nodes[0];
    for (int depth = 0; depth < LIGHT_BVH_MAX_DEPTH && !LightBvhNode_isLeaf(&node); ++depth)
    {
        const float p = LightSampler_leftProbability(nodes, &node, x);
        const int right = (int)((bt >> depth) & 1u);
        pdf *= right ? 1.f - p : p;
        node = nodes[LightBvhNode_getChild(&node, right)];
    }
    return pdf;
}

#endif
