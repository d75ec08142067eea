// Which shading inputs a compiled closure program reads: a walk over every
// word the interpreter can reach from a root, following the same jumps it
// takes (add, blend and select-side choices, the bump map's re-runs of its
// height code); which emission programs give one colour everywhere; and
// which surface programs give one closure record up to the hit's normal.
#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"
#include "Material/GraphMaterialSystem/ConstantSurfaceClosure.h"
#include "Material/closures/ClosureEval.h"
#include "Material/closures/ShaderInputs.h"

#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace Tarnel
{
namespace
{
// What one node word reads beyond the position, normals and direction.
uint32_t nodeInputs(uint32_t type, const uint4& word)
{
    switch (type)
    {
    case NODE_ROOT:
    case NODE_ADD_CLOSURE:
    case NODE_BLEND_CLOSURE:
    case NODE_SELECT_SIDE_CLOSURE:
    case NODE_CLOSURE_OPS_END:
    case NODE_CLOSURE_DIFFUSE:
    case NODE_CLOSURE_DIFFUSE_REFRACTION:
    case NODE_CLOSURE_DIFFUSE_OREN_NAYAR:
    case NODE_CLOSURE_MICROFACET:
    case NODE_CLOSURE_MICROFACET_BECKMANN:
    case NODE_CLOSURE_MICROFACET_REFRACTION:
    case NODE_CLOSURE_REFLECTION:
    case NODE_CLOSURE_REFRACTION:
    case NODE_CLOSURE_TRANSPARENT:
    case NODE_CLOSURE_PASSTHROUGH:
    case NODE_CLOSURE_EMISSIVE:
    case NODE_CLOSURE_VOLUME:
    case NODE_CLOSURE_PHONG:
    case NODE_LERP_VALUE:
    case NODE_ARITHMETIC:
    case NODE_FRESNEL:
    case NODE_FRESNEL_SCHLICK_REFLECTANCE:
    case NODE_AO_MAP:
    case NODE_BUFFER_SAMPLER:
    case NODE_TRANSFORM:
    case NODE_RGB_TO_HSV:
    case NODE_HSV_TO_RGB:
    case NODE_3D_NOISE_TEXTURE:
    case NODE_3D_CHECKER_TEXTURE:
    case NODE_CONSTANT_TEXTURE: return 0;
    case NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFLECTION:
    case NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFRACTION:
    case NODE_CLOSURE_WARD:
    case NODE_NORMAL_MAP: return SHADER_INPUT_TANGENTS;
    case NODE_BUMP_MAP: return SHADER_INPUT_UV | SHADER_INPUT_TANGENTS | SHADER_INPUT_RAY_DIFFERENTIALS;
    case NODE_IMAGE_TEXTURE: return SHADER_INPUT_UV | SHADER_INPUT_RAY_DIFFERENTIALS;
    case NODE_UV_PROCEDURAL: return SHADER_INPUT_UV | SHADER_INPUT_ORIGIN | SHADER_INPUT_TANGENTS;
    case NODE_UV_TRIPLANAR: return SHADER_INPUT_ORIGIN;
    case NODE_NOISE2D_TEXTURE:
    case NODE_DOT_TEXTURE:
    case NODE_GRADIENT_TEXTURE:
    case NODE_CHECKER_TEXTURE:
    case NODE_VORONOI_TEXTURE:
    case NODE_USER_TEXTURE_0:
    case NODE_USER_TEXTURE_1:
    case NODE_USER_TEXTURE_2:
    case NODE_USER_TEXTURE_3: return SHADER_INPUT_UV;
    case NODE_INPUT_LOOKUP:
        switch (word.y)
        {
        case INPUT_UV: return SHADER_INPUT_UV;
        // The third lane of uv set 1 is read from set 0.
        case INPUT_UV1: return SHADER_INPUT_UV | SHADER_INPUT_UV1;
        case INPUT_P_LOCAL: return SHADER_INPUT_LOCAL_POSITION;
        case INPUT_VALUE0:
        case INPUT_VALUE1:
        case INPUT_VALUE2:
        case INPUT_VALUE3: return SHADER_INPUT_VERTEX_VALUES;
        default: return 0;
        }
    default: return SHADER_INPUT_ALL;
    }
}
} // namespace

uint32_t GraphMaterialSystem::getProgramInputs(const Array<uint4>& program, uint32_t root)
{
    const uint64_t n = program.getSize();
    if (root >= n) return 0;
    std::vector<bool> seen(n, false);
    std::vector<uint32_t> pending{root};
    uint32_t inputs = 0;
    while (!pending.empty())
    {
        const uint32_t i = pending.back();
        pending.pop_back();
        if (i >= n || seen[i]) continue;
        seen[i] = true;
        const uint4& w0 = program[i];
        const uint32_t t = w0.x & 0xFFFFu;
        inputs |= nodeInputs(t, w0);
        const uint32_t next = i + (SharedImplementation::closureEvalUsesWord1(t) ? 2u : 1u);
        switch (t)
        {
        case NODE_ADD_CLOSURE:
        case NODE_SELECT_SIDE_CLOSURE:
            pending.push_back(w0.y);
            pending.push_back(w0.z);
            break;
        case NODE_BLEND_CLOSURE:
            pending.push_back(w0.z);
            pending.push_back(w0.w);
            break;
        case NODE_BUMP_MAP:
            pending.push_back(w0.w);
            pending.push_back(next);
            break;
        default:
            // A leaf closure (or any type below the end of the closures) ends the program.
            if (t >= NODE_CLOSURE_END) pending.push_back(next);
            break;
        }
    }
    return inputs;
}

namespace
{
// Value nodes whose result depends only on the values they pop (and on
// constants of their own words): no shading input, texture or generator.
bool isPureValueNode(uint32_t type)
{
    switch (type)
    {
    case NODE_CONSTANT_TEXTURE:
    case NODE_ARITHMETIC:
    case NODE_LERP_VALUE:
    case NODE_RGB_TO_HSV:
    case NODE_HSV_TO_RGB: return true;
    default: return false;
    }
}

// True when the words from root run straight (no closure choice) through
// pure value nodes to an emissive leaf, so that the interpreter takes the
// same steps on the same values at every point.
bool isConstantEmissionProgram(const Array<uint4>& program, uint32_t root)
{
    const uint64_t n = program.getSize();
    for (uint64_t i = root; i < n;)
    {
        const uint32_t t = program[i].x & 0xFFFFu;
        if (t == NODE_CLOSURE_EMISSIVE) return true;
        if (!isPureValueNode(t)) return false;
        i += SharedImplementation::closureEvalUsesWord1(t) ? 2u : 1u;
    }
    return false;
}
} // namespace

bool GraphMaterialSystem::getConstantEmission(const Array<uint4>& program, const gm::GraphMaterialDescCmp& record,
                                              float4& colour)
{
    if (record.m_surface == 0xFFFFFFFFu || !isConstantEmissionProgram(program, record.m_surface)) return false;
    Array<gm::GraphMaterialDescCmp> records;
    if (!records.pushBack(record)) return false;
    // Any front-side point will do: the program reads nothing of it.
    ShaderInputs inputs{};
    inputs.m_n = {0.f, 0.f, 1.f, 1.f};
    inputs.m_ng = {0.f, 0.f, 1.f, 0.f};
    inputs.m_inVec = {0.f, 0.f, -1.f, 0.f};
    inputs.m_outVec = {0.f, 0.f, 1.f, 0.f};
    inputs.m_rng = nullptr;
    inputs.m_shape = nullptr;
    float4 throughputMul = {1.f, 1.f, 1.f, 1.f};
    const gm::ClosureParams emission = execute(inputs, 0, program, records, nullptr, 1, 0.f, true, &throughputMul);
    // A fault the interpreter met gives no closure; such a program runs as it is.
    if (emission.m_type != BRDF_EMISSIVE || emission.m_pdf != 1.f) return false;
    if (throughputMul.x != 1.f || throughputMul.y != 1.f || throughputMul.z != 1.f) return false;
    const float4 value = eval(emission, inputs, nullptr, nullptr, nullptr, nullptr) * throughputMul;
    colour = {value.x, value.y, value.z, 0.f};
    return true;
}

namespace
{
// The leaf closures whose record depends on nothing of the hit but its
// shading normal and sides, with where an unconnected normal lane comes from
// (the interpreter's defaults) and whether the colour goes black from behind.
bool constantSurfaceLeaf(uint32_t type, ConstantSurfaceClosure::NormalSource& unconnected, bool& blackFromBehind)
{
    blackFromBehind = false;
    switch (type)
    {
    case NODE_CLOSURE_DIFFUSE:
    case NODE_CLOSURE_DIFFUSE_REFRACTION:
    case NODE_CLOSURE_DIFFUSE_OREN_NAYAR:
    case NODE_CLOSURE_MICROFACET:
    case NODE_CLOSURE_MICROFACET_BECKMANN:
    case NODE_CLOSURE_PHONG: unconnected = ConstantSurfaceClosure::kShadingNormalSided; return true;
    case NODE_CLOSURE_PASSTHROUGH:
    case NODE_CLOSURE_EMISSIVE: blackFromBehind = true; [[fallthrough]];
    case NODE_CLOSURE_MICROFACET_REFRACTION:
    case NODE_CLOSURE_REFLECTION:
    case NODE_CLOSURE_TRANSPARENT:
    case NODE_CLOSURE_REFRACTION: unconnected = ConstantSurfaceClosure::kShadingNormal; return true;
    default: return false;
    }
}

// The program's run at one hit as the CPU shading call makes it, without
// the shading normal adaption (hits that use it run the program).
gm::ClosureParams runConstantSurface(const Array<uint4>& program, uint32_t root, ShaderInputs& in, int rayDepth,
                                     float roughnessClamp, float4& throughputMul)
{
    const uint64_t words = program.getSize();
    return SharedImplementation::ClosureEval(0, int(root), words ? &program[0] : nullptr, uint32_t(words), &in, nullptr,
                                             nullptr, 0, nullptr, rayDepth != 0 ? roughnessClamp : 0.f, false,
                                             &throughputMul, false, nullptr, rayDepth);
}

bool sameConstantSurfaceRecord(const gm::ClosureParams& a, const gm::ClosureParams& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}
} // namespace

bool GraphMaterialSystem::getConstantSurface(const Array<uint4>& program, const gm::GraphMaterialDescCmp& record,
                                             float roughnessClamp, ConstantSurfaceClosure& out)
{
    out = ConstantSurfaceClosure();
    const uint64_t n = program.getSize();
    const uint32_t root = record.m_surface;
    if (root == 0xFFFFFFFFu || root >= n || n > 0x7FFFFFFFu) return false;
    // Straight through pure value nodes to a leaf of the kinds above.
    ConstantSurfaceClosure made;
    uint64_t i = root;
    for (;; i += SharedImplementation::closureEvalUsesWord1(program[i].x & 0xFFFFu) ? 2u : 1u)
    {
        if (i >= n) return false;
        const uint32_t t = program[i].x & 0xFFFFu;
        ConstantSurfaceClosure::NormalSource unconnected;
        if (constantSurfaceLeaf(t, unconnected, made.m_blackFromBehind))
        {
            made.m_normal = program[i].z == 0xFFFFFFFFu ? unconnected : ConstantSurfaceClosure::kNormalOfProgram;
            break;
        }
        if (!isPureValueNode(t)) return false;
    }

    // The records at a front-side hit; a program the interpreter faults on
    // (no closure) or that scales the throughput is not taken.
    ShaderInputs front{};
    front.m_n = {0.f, 0.f, 1.f, 1.f};
    front.m_ng = {0.f, 0.f, 1.f, 0.f};
    front.m_inVec = {0.f, 0.f, -1.f, 0.f};
    front.m_rng = nullptr;
    front.m_shape = nullptr;
    for (int k = 0; k < 2; ++k)
    {
        float4 mul;
        made.m_record[k] = runConstantSurface(program, root, front, k, roughnessClamp, mul);
        if (made.m_record[k].m_pdf != 1.f || mul.x != 1.f || mul.y != 1.f || mul.z != 1.f) return false;
    }
    made.m_roughnessClamp = roughnessClamp;
    made.m_valid = true;

    // What the records give must be what the program gives, on both sides
    // and seen from either side of the geometry, at both depths.
    struct Probe
    {
        float4 n, ng, inVec;
    };
    static const Probe probes[] = {
        {{0.6f, 0.f, 0.8f, 1.f}, {0.f, 0.f, 1.f, 0.f}, {0.3f, 0.1f, -0.9f, 0.f}},
        {{0.f, -0.28f, -0.96f, -1.f}, {0.f, 0.f, -1.f, 0.f}, {0.f, 0.6f, 0.8f, 0.f}},
        {{0.f, 1.f, 0.f, 1.f}, {0.f, 1.f, 0.f, 0.f}, {0.f, 0.8f, 0.6f, 0.f}},
    };
    for (const Probe& p : probes)
        for (int k = 0; k < 2; ++k)
        {
            ShaderInputs in = front;
            in.m_n = p.n;
            in.m_ng = p.ng;
            in.m_inVec = p.inVec;
            float4 mul;
            const gm::ClosureParams expected = runConstantSurface(program, root, in, k, roughnessClamp, mul);
            gm::ClosureParams filled;
            if (!made.at(in, k, roughnessClamp, filled) || !sameConstantSurfaceRecord(filled, expected)) return false;
        }
    out = made;
    return true;
}

namespace
{
// True when every word from root up to the first leaf closure is a constant.
bool onlyConstantsBeforeLeaf(const Array<uint4>& program, uint32_t root)
{
    const uint64_t n = program.getSize();
    for (uint64_t i = root; i < n;)
    {
        const uint32_t t = program[i].x & 0xFFFFu;
        if (t < NODE_CLOSURE_END) return true;
        if (t != NODE_CONSTANT_TEXTURE) return false;
        i += SharedImplementation::closureEvalUsesWord1(t) ? 2u : 1u;
    }
    return false;
}
} // namespace

void GraphMaterialSystem::getConstantClosureTable(const Array<uint4>& program,
                                                  const Array<gm::GraphMaterialDescCmp>& descs,
                                                  Array<gm::ConstantClosureEntry>& table)
{
    table.clear();
    bool any = false;
    Array<gm::ConstantClosureEntry> made;
    if (!made.setSize(descs.getSize(), false)) throw std::bad_alloc();
    for (uint64_t k = 0; k < descs.getSize(); ++k)
    {
        gm::ConstantClosureEntry& e = made[k];
        std::memset(static_cast<void*>(&e), 0, sizeof e);
        ConstantSurfaceClosure c;
        if (!getConstantSurface(program, descs[k], 0.f, c) || !onlyConstantsBeforeLeaf(program, descs[k].m_surface) ||
            gm::closureEntersOrLeavesMedium(c.m_record[0].m_type) || gm::closureEntersOrLeavesMedium(c.m_record[1].m_type))
            continue;
        std::memcpy(static_cast<void*>(e.m_record), c.m_record, sizeof e.m_record);
        e.m_roughnessClamp = c.m_roughnessClamp;
        e.m_flags = CONSTANT_CLOSURE_VALID;
        if (c.m_normal != ConstantSurfaceClosure::kNormalOfProgram) e.m_flags |= CONSTANT_CLOSURE_NORMAL_OF_HIT;
        if (c.m_blackFromBehind) e.m_flags |= CONSTANT_CLOSURE_BLACK_FROM_BEHIND;
        any = true;
    }
    if (any) table = std::move(made);
}

uint32_t GraphMaterialSystem::getMaterialInputs(const Array<uint4>& program, const gm::GraphMaterialDescCmp& record)
{
    return getProgramInputs(program, record.m_surface) | getProgramInputs(program, record.m_diffuse) |
           getProgramInputs(program, record.m_emissive) | getProgramInputs(program, record.m_volumeNode);
}
} // namespace Tarnel
