/*
 * Walks a shader node graph recursively on the host, in two ways. processNode computes node values
 * at a given hit and appends a record for each closure it reaches, weighted by the path that led
 * there. evaluateTransmission reads nothing from the hit: it sums the colours of transmissive
 * closures into an accumulator and reports through flags how far the sum can be relied on. In
 * both, a short overload creates the WalkGuard that the recursion then shares, so depth and visits
 * are counted over one whole walk. A null node or a stopped walk yields ones, and so does a
 * closure, whose real result goes through the output arguments.
 */
#include "Material/MaterialUtilsImpl.h"

#include "Core/KernelLibrary.h"
#include "Material/MaterialSystem/ShaderNodeKinds.h"
#include "Material/Texture/TextureBase.h"

namespace TarnelNext::MaterialUtilsImpl
{
namespace
{
// Print-once keys: the closure collection and the transmission walk each
// have their own, so the same text can appear once from each.
enum MessageKey : int32_t
{
    kKeyCollectInputLookup = int32_t(0xbbbb0210u),
    kKeyCollectTodo,
    kKeyCollectClosureMissing,
    kKeyCollectNotSupported,
    kKeyCollectTooDeep,
    kKeyTransmissionTodo,
    kKeyTransmissionNotSupported,
    kKeyTransmissionTooDeep,
};

constexpr unsigned kDebug = 4u;

float4 ones() { return make_float4(1.f, 1.f, 1.f, 1.f); }
float4 halves() { return make_float4(0.5f, 0.5f, 0.5f, 0.5f); }
float4 zeros() { return make_float4(0.f, 0.f, 0.f, 0.f); }

// A plain range test, so closure types must stay within 5 to 47 and operators such as add and
// blend outside it. Both walks test this before their switch, which would otherwise never see
// those operators.
bool isClosure(uint32_t type) { return type >= 5u && type <= 47u; }

bool isTextureKind(uint32_t type)
{
    // The middle test relies on the enum order: the types from NODE_NOISE2D_TEXTURE to
    // NODE_VORONOI_TEXTURE must all be textures.
    return type == NODE_IMAGE_TEXTURE || (type >= NODE_NOISE2D_TEXTURE && type <= NODE_VORONOI_TEXTURE) ||
           type == NODE_3D_NOISE_TEXTURE || type == NODE_3D_CHECKER_TEXTURE;
}

// Closure kinds the host collection knows.
bool isKnownClosure(uint32_t type)
{
    switch (type)
    {
    case NODE_CLOSURE_DIFFUSE:
    case NODE_CLOSURE_DIFFUSE_REFRACTION:
    case NODE_CLOSURE_DIFFUSE_OREN_NAYAR:
    case NODE_CLOSURE_MICROFACET:
    case NODE_CLOSURE_MICROFACET_REFRACTION:
    case NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFLECTION:
    case NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFRACTION:
    case NODE_CLOSURE_REFLECTION:
    case NODE_CLOSURE_TRANSPARENT:
    case NODE_CLOSURE_PASSTHROUGH:
    case NODE_CLOSURE_EMISSIVE:
    case NODE_CLOSURE_VOLUME: return true;
    default: return false;
    }
}

// Diffuse refraction is left out; estimateTransmission recognises it by its mask bit instead.
bool isTransmissiveClosure(uint32_t type)
{
    return type == NODE_CLOSURE_MICROFACET_REFRACTION || type == NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFRACTION ||
           type == NODE_CLOSURE_TRANSPARENT;
}

// Depth and visit accounting of one node of a walk; false (after one log
// line per walker) when the walk must stop here.
class Step
{
public:
    Step(WalkGuard& guard, int32_t key) : m_guard(guard)
    {
        // Depth is raised before the test so that the destructor's decrement balances even when
        // the step fails. Visits are never lowered, which bounds graphs with shared nodes: a chain
        // of 20 nodes whose two inputs both lead to the next one takes about a million visits at
        // small depth.
        ++m_guard.m_depth;
        m_ok = m_guard.m_depth <= kMaxDepth && ++m_guard.m_visits <= kMaxVisits;
        if (!m_ok)
            LogWriter::getInstance().printOnce(key, kDebug,
                                               "material graph walk stopped: deeper than %d or over %llu nodes\n",
                                               kMaxDepth, (unsigned long long)kMaxVisits);
    }
    ~Step() { --m_guard.m_depth; }
    Step(const Step&) = delete;
    Step& operator=(const Step&) = delete;
    bool ok() const { return m_ok; }

private:
    WalkGuard& m_guard;
    bool m_ok;
};

float4 dielectricFresnel(float4 v, float4 n, float eta)
{
    float cosi = -dot3F4(v, n);
    float etai = 1.f, etat = eta;
    // The ray meets the back of n, so it leaves the medium and the two indices swap.
    if (!(cosi > 0.f))
    {
        etai = eta;
        etat = 1.f;
        cosi = -cosi;
    }
    if (etat == 0.f) etat = 1.f;
    const float sint = etai / etat * std::sqrt(std::fmax(0.f, 1.f - cosi * cosi));
    float f = 1.f;
    // Above 1 there is no refracted ray and f stays 1. Leaving eta = 1.5 at a cosine of 0.5 gives
    // sint of about 1.3, total internal reflection.
    if (!(sint > 1.f))
    {
        const float cost = std::sqrt(std::fmax(0.f, 1.f - sint * sint));
        const float rpar = (etat * cosi - etai * cost) / (etat * cosi + etai * cost);
        const float rperp = (etai * cosi - etat * cost) / (etai * cosi + etat * cost);
        f = 0.5f * (rpar * rpar + rperp * rperp);
    }
    return make_float4(f, f, f, 0.f);
}

float4 schlickFresnel(float4 v, float4 n, float4 r0)
{
    const float c = -dot3F4(v, n);
    // From behind, only the grazing term m5 remains. From the front, r0 = 0.04 at a cosine of 0.5
    // gives 0.04 + 0.96 * 0.031, about 0.07.
    if (c < 0.f) r0 = zeros();
    const float m = 1.f - std::fabs(c);
    const float m5 = m * m * m * m * m;
    return make_float4(r0.x + (1.f - r0.x) * m5, r0.y + (1.f - r0.y) * m5, r0.z + (1.f - r0.z) * m5, 1.f);
}

// The texel an image-texture node reads at uv, clamped, at the level of the
// hit's ray cone; UDIM sets go through their tile list.
float4 fetchImage(const TextureBase* texture, float4 uv, const ShaderInputs& inputs,
                  const MaterialUtils::Buffers* buffers)
{
    // Magenta marks an image that can't be read. The aux buffer is needed for UDIM sets alone, so
    // it is tested only there.
    if (!texture || !buffers || !buffers->m_textureNodeHeaders || !buffers->m_textureBuffer)
        return make_float4(1.f, 0.f, 1.f, 0.f);
    const u32 texIdx = texture->getTextureId();
    const uint4 opts = make_uint4(WRAP_CLAMP, WRAP_CLAMP, 0u, 0u);
    float3 uv3;
    uv3.x = uv.x;
    uv3.y = uv.y;
    uv3.z = uv.z;
    if (texture->getTextureType() == TEX_UDIM)
    {
        if (!buffers->m_auxBuffer) return make_float4(1.f, 0.f, 1.f, 0.f);
        return texUdimFetch(texIdx, uv3, inputs, 0.f, opts, buffers->m_textureNodeHeaders, buffers->m_textureBuffer,
                            buffers->m_auxBuffer);
    }
    // The texture id indexes the header table without a bounds check, so the table must cover the
    // id of every texture in the graph.
    const TextureNodeHeader header = buffers->m_textureNodeHeaders[texIdx];
    return texFetchLod(texIdx, uv3, texComputeLod(inputs, &header), opts, buffers->m_textureNodeHeaders,
                       buffers->m_textureBuffer);
}

void appendClosure(float weight, uint32_t type, ClosureOutput& out)
{
    // A full array drops further closures silently, so m_count never passes m_capacity.
    if (!out.m_closures || out.m_count >= out.m_capacity) return;
    ClosureParams& c = out.m_closures[out.m_count++];
    c.m_coeffxyz = 0u;
    c.m_type = u8(type & 0xffu);
    // The path weight is stored in m_pdf. Fields not set here keep whatever the caller's array
    // held.
    c.m_pdf = floatToHalfBits(weight);
}
} // namespace

float4 processNode(float weight, const ShaderNodeBase* node, const ShaderInputs& inputs, ClosureOutput& out,
                   MaterialUtils::Buffers* buffers)
{
    WalkGuard guard;
    return processNode(weight, node, inputs, out, buffers, guard);
}

float4 processNode(float weight, const ShaderNodeBase* node, const ShaderInputs& inputs, ClosureOutput& out,
                   MaterialUtils::Buffers* buffers, WalkGuard& guard)
{
    // An unconnected input therefore reads as 1; nodes that need another default test getInputNode
    // first.
    if (!node) return ones();
    const Step step(guard, kKeyCollectTooDeep);
    if (!step.ok()) return ones();
    LogWriter& log = LogWriter::getInstance();
    const auto input = [&](int i, float w) { return processNode(w, node->getInputNode(i), inputs, out, buffers, guard); };
    const uint32_t type = node->getShaderNodeType();

    if (isClosure(type))
    {
        // Recorded at half precision; the closure's own inputs are not read.
        const float w = halfBitsToFloat(floatToHalfBits(weight));
        // An unknown closure is logged once but still recorded.
        if (!isKnownClosure(type)) log.printOnce(kKeyCollectClosureMissing, kDebug, "closure missing %d\n", int(type));
        appendClosure(w, type, out);
        return ones();
    }
    // Every procedural kind, noise and Voronoi included, takes the checker value at the hit's uv;
    // its own inputs are not walked.
    if (isTextureKind(type) && type != NODE_IMAGE_TEXTURE)
    {
        const float c = checkerImpl(makeFloat4From4Halfs(inputs.m_uv)).x;
        return make_float4(c, c, c, c);
    }
    switch (type)
    {
    case NODE_ADD_CLOSURE:
        input(0, weight);
        input(1, weight);
        return ones();
    case NODE_BLEND_CLOSURE:
    {
        // Only x of the weight input counts. With weight 0.8 and w = 0.25, input 1 gets 0.6 and
        // input 2 gets 0.2. A side with no share is skipped, so it leaves no zero-weight records,
        // and an unconnected weight input selects input 2 alone.
        const float w = input(0, weight).x;
        if (1.f - w != 0.f) input(1, weight * (1.f - w));
        if (w != 0.f) input(2, weight * w);
        return ones();
    }
    case NODE_SELECT_SIDE_CLOSURE:
        // Input 0 serves hits where the ray runs against the geometric normal, input 1 all others.
        input(dot3F4(inputs.m_ng, inputs.m_inVec) < 0.f ? 0 : 1, weight);
        return ones();
    case NODE_ROOT:
    case NODE_CLOSURE_OPS_END:
        log.printOnce(kKeyCollectNotSupported, kDebug, "not supported (%d)\n", int(type));
        return ones();
    case NODE_LERP_VALUE:
    {
        const float t = node->getInputNode(0) ? input(0, weight).x : 1.f;
        const float4 c0 = input(1, weight);
        const float4 c1 = input(2, weight);
        return c0 * (1.f - t) + c1 * t;
    }
    case NODE_ARITHMETIC:
    {
        const float4 a = input(0, weight), b = input(1, weight), c = input(2, weight), d = input(3, weight);
        return execArithmetic(node->getInputCode(Arithmetic::kOpSlot), a, b, c, d);
    }
    case NODE_FRESNEL:
    {
        const float4 v = node->getInputNode(0) ? input(0, weight) : inputs.m_inVec;
        const float4 n = node->getInputNode(1) ? input(1, weight) : inputs.m_ns;
        const float eta = node->getInputNode(2) ? input(2, weight).x : 1.f;
        return dielectricFresnel(v, n, eta);
    }
    case NODE_FRESNEL_SCHLICK_REFLECTANCE:
    {
        const float4 v = node->getInputNode(0) ? input(0, weight) : inputs.m_inVec;
        const float4 n = node->getInputNode(1) ? input(1, weight) : inputs.m_ns;
        // With no reflectance connected, r0 is 1 and a front hit reflects fully.
        const float4 r0 = input(2, weight);
        return schlickFresnel(v, n, r0);
    }
    case NODE_NORMAL_MAP:
    {
        // (0.5, 0.5, 1) is the usual encoding of an unperturbed normal; the ones of a null node
        // would tilt it.
        const float4 texel = node->getInputNode(0) ? input(0, weight) : make_float4(0.5f, 0.5f, 1.f, 0.f);
        return normalmapImpl(texel, 1.f, zeros(), &inputs);
    }
    case NODE_BUMP_MAP: return inputs.m_ns;
    case NODE_IMAGE_TEXTURE:
    {
        // Slot 0 holds a texture pointer, not a node, so it must not be walked; the uv node sits
        // in slot 1.
        const auto* texture = static_cast<const TextureBase*>(node->getInputPointer(0));
        if (!texture) return make_float4(1.f, 0.f, 1.f, 0.f);
        const float4 uv = node->getInputNode(1) ? input(1, weight) : makeFloat4From4Halfs(inputs.m_uv);
        return fetchImage(texture, uv, inputs, buffers);
    }
    case NODE_CONSTANT_TEXTURE:
        return make_float4(node->getInputFloat(0), node->getInputFloat(1), node->getInputFloat(2),
                           node->getInputFloat(3));
    case NODE_INPUT_LOOKUP:
    {
        const uint32_t kind = node->getInputCode(0);
        if (kind == INPUT_UV) return makeFloat4From4Halfs(inputs.m_uv);
        log.printOnce(kKeyCollectInputLookup, kDebug, "NODE_INPUT_LOOKUP : %d not supported yet\n", int(kind));
        return zeros();
    }
    default:
        log.printOnce(kKeyCollectTodo, kDebug, "todo. node isn't implemented (%d)\n", int(type));
        return ones();
    }
}

float4 evaluateTransmission(float weight, const ShaderNodeBase* node, const ShaderInputs& inputs, float4* accumulator,
                            bool* approximated, bool* needsEvaluation, bool* exact, unsigned* closureMask)
{
    WalkGuard guard;
    return evaluateTransmission(weight, node, inputs, accumulator, approximated, needsEvaluation, exact, closureMask,
                                guard);
}

float4 evaluateTransmission(float weight, const ShaderNodeBase* node, const ShaderInputs& inputs, float4* accumulator,
                            bool* approximated, bool* needsEvaluation, bool* exact, unsigned* closureMask,
                            WalkGuard& guard)
{
    // weight passes unchanged through every level; blends scale separate accumulators instead.
    if (!node) return ones();
    const Step step(guard, kKeyTransmissionTooDeep);
    if (!step.ok()) return ones();
    LogWriter& log = LogWriter::getInstance();
    // An input walked with the caller's weight, flags and mask.
    const auto walk = [&](int i, float4* acc, bool* approx, bool* needs) {
        return evaluateTransmission(weight, node->getInputNode(i), inputs, acc, approx, needs, exact, closureMask,
                                    guard);
    };
    const uint32_t type = node->getShaderNodeType();

    // Each closure marks its mask bit, transmissive or not: type 31 sets bit 0, and type 5 wraps
    // round to bit 6.
    if (isClosure(type))
    {
        *closureMask |= 1u << ((type - 31u) & 31u);
        if (isTransmissiveClosure(type))
        {
            // Local flags confine the colour's outcome to this closure. A textured colour drops
            // only its own term and raises needsEvaluation, while a merely approximated colour is
            // added without telling the caller.
            bool localApprox = false, localNeeds = false;
            const ShaderNodeBase* colourNode = node->getInputNode(0);
            const float4 colour = walk(0, accumulator, &localApprox, &localNeeds);
            if (localNeeds)
                *needsEvaluation = true;
            else
            {
                *accumulator += (colourNode ? colour : ones()) * weight;
                if (type != NODE_CLOSURE_TRANSPARENT) *exact = false;
            }
        }
        return ones();
    }
    // A texture has no value without a hit, so it gives the midpoint 0.5 and asks for evaluation.
    // Fresnel, normal and lookup nodes below also give 0.5 but only raise approximated, so the
    // estimate goes on.
    if (isTextureKind(type))
    {
        *approximated = true;
        *needsEvaluation = true;
        return halves();
    }
    switch (type)
    {
    case NODE_ADD_CLOSURE:
        walk(0, accumulator, approximated, needsEvaluation);
        walk(1, accumulator, approximated, needsEvaluation);
        return ones();
    case NODE_BLEND_CLOSURE:
    {
        bool weightApprox = false;
        const float w = walk(0, accumulator, &weightApprox, needsEvaluation).x;
        // Each side is summed into its own accumulator at full weight, so that its share can be
        // chosen after both are known.
        float4 left = zeros(), right = zeros();
        if (1.f - w != 0.f) walk(1, &left, approximated, needsEvaluation);
        if (w != 0.f) walk(2, &right, approximated, needsEvaluation);
        // needsEvaluation is shared with the whole walk, so a flag raised before this blend also
        // discards both sides.
        if (*needsEvaluation) return ones();
        const float4 sum = left + right;
        // An approximated w is only a guess, so the sides are added whole if no channel passes 1.
        // A Fresnel blend of an opaque side and a glass side of 0.9 gives 0.9 instead of 0.45;
        // sides of 0.8 and 0.6 sum to 1.4 and are mixed to 0.7.
        if (weightApprox && sum.x <= 1.f && sum.y <= 1.f && sum.z <= 1.f)
            *accumulator += sum;
        else
            *accumulator += left * (1.f - w) + right * w;
        return ones();
    }
    case NODE_ROOT:
    // Neither side of this node is walked, so closures below it add nothing and set no mask bit.
    case NODE_SELECT_SIDE_CLOSURE:
    case NODE_CLOSURE_OPS_END:
        log.printOnce(kKeyTransmissionNotSupported, kDebug, "not supported (%d)\n", int(type));
        return ones();
    case NODE_CONSTANT_TEXTURE:
        return make_float4(node->getInputFloat(0), node->getInputFloat(1), node->getInputFloat(2),
                           node->getInputFloat(3));
    case NODE_LERP_VALUE:
    {
        const bool hasT = node->getInputNode(0) != nullptr;
        const float4 tv = walk(0, accumulator, approximated, needsEvaluation);
        const float t = hasT ? tv.x : 1.f;
        const float4 c0 = walk(1, accumulator, approximated, needsEvaluation);
        const float4 c1 = walk(2, accumulator, approximated, needsEvaluation);
        return c0 * (1.f - t) + c1 * t;
    }
    case NODE_ARITHMETIC:
    {
        float4 v[4];
        for (int i = 0; i < 4; ++i)
        {
            const float4 r = walk(i, accumulator, approximated, needsEvaluation);
            // Unconnected operands count as 0 here, whereas processNode reads them as 1.
            v[i] = node->getInputNode(i) ? r : zeros();
        }
        return execArithmetic(node->getInputCode(Arithmetic::kOpSlot), v[0], v[1], v[2], v[3]);
    }
    case NODE_FRESNEL:
    case NODE_FRESNEL_SCHLICK_REFLECTANCE:
    case NODE_NORMAL_MAP:
    case NODE_BUMP_MAP:
    case NODE_INPUT_LOOKUP: *approximated = true; return halves();
    default:
        log.printOnce(kKeyTransmissionTodo, kDebug, "todo. node isn't implemented (%d)\n", int(type));
        return ones();
    }
}
} // namespace TarnelNext::MaterialUtilsImpl
