// The principled material's compile: the current parameter values become a
// chain of blended lobes under the surface root and, when a volume lobe is
// on, a volume chain under the volume root. Every compile makes new
// arithmetic, constant and blend nodes; the lobe nodes stay the same.
#include "Material/GraphMaterialSystem/GraphMaterialDesc.h"
#include "Material/GraphMaterialSystem/PrincipledMaterialImpl.h"
#include "Material/GraphMaterialSystem/ShaderNodeBase.h"

namespace Tarnel
{
namespace
{
using Node_ = gm::ShaderNodeBase;
using Value = PrincipledMaterialImpl::Value;

// The node-building vocabulary of the compile, over one material.
class Builder
{
public:
    // A Builder lives for one compile() call and holds only a reference. The nodes it makes are
    // recorded in the material's m_ownedNodes, so they outlive it and need no cleanup here.
    explicit Builder(PrincipledMaterialImpl& m) : m_m(m) {}

    Value value(MaterialParams p) const { return m_m.getInput(p); }
    // Each call on a float parameter makes another constant node, so steps that use one value
    // several times keep the returned pointer. An unset or unsigned value gives null.
    Node_* in(MaterialParams p) { return m_m.applyInput(PrincipledMaterialImpl::m_paramNames[p], value(p)); }
    bool zero(MaterialParams p) const { return value(p).isZero(); }
    // An unset value is not zero, so on() is true for it. The weights tested below are switched
    // off by the zeros from setDefaults(), not by being unset.
    bool on(MaterialParams p) const { return !zero(p); }
    // Reads the raw first word, so a mode has to be stored with setParamU. A float 1.0 would read
    // as 0x3F800000, or 1065353216, and match no mode.
    uint32_t mode(MaterialParams p) const { return value(p).firstWord(); }

    // A null v leaves the slot as it was and records error code 1.
    static void set(Node_* node, const char* input, const Node_* v) { PrincipledMaterialImpl::connect(node, input, v); }

    Node_* arithmetic(uint32_t op, const Node_* a, const Node_* b)
    {
        Node_* node = m_m.make(NODE_ARITHMETIC);
        node->setInputCode(4, op);
        set(node, "value0", a);
        // The logarithm has a single operand. Linking its null b would only make connect() record
        // an error.
        if (op != OP_LOG) set(node, "value1", b);
        return node;
    }
    Node_* mul(const Node_* a, const Node_* b) { return arithmetic(OP_MUL, a, b); }
    Node_* add(const Node_* a, const Node_* b) { return arithmetic(OP_ADD, a, b); }
    Node_* sub(const Node_* a, const Node_* b) { return arithmetic(OP_SUB, a, b); }
    Node_* div(const Node_* a, const Node_* b) { return arithmetic(OP_DIV, a, b); }
    Node_* max(const Node_* a, const Node_* b) { return arithmetic(OP_MAX, a, b); }
    Node_* log(const Node_* a) { return arithmetic(OP_LOG, a, nullptr); }
    Node_* lerp(const Node_* a, const Node_* b, const Node_* w)
    {
        Node_* node = m_m.make(NODE_LERP_VALUE);
        set(node, "value0", a);
        set(node, "value1", b);
        set(node, "weight", w);
        return node;
    }
    Node_* schlick(const Node_* r)
    {
        Node_* node = m_m.make(NODE_FRESNEL_SCHLICK_REFLECTANCE);
        set(node, "fresnelreflectance", r);
        return node;
    }
    Node_* fresnel(const Node_* ior)
    {
        Node_* node = m_m.make(NODE_FRESNEL);
        set(node, "ior", ior);
        return node;
    }
    Node_* blend(const Node_* c0, const Node_* c1, const Node_* w)
    {
        Node_* node = m_m.make(NODE_BLEND_CLOSURE);
        set(node, "closure0", c0);
        set(node, "closure1", c1);
        set(node, "weight", w);
        return node;
    }
    Node_* constant(float x, float y, float z, float w) { return m_m.makeConstant(x, y, z, w); }
    // The fresh (0, 0, 0, 0), (1, 1, 1, 0) and (0.08, 0.08, 0.08, 0) that
    // some steps make; returns the second.
    Node_* constantSet(Node_** zeroOut = nullptr)
    {
        Node_* z = constant(0.f, 0.f, 0.f, 0.f);
        Node_* one = constant(1.f, 1.f, 1.f, 0.f);
        constant(0.08f, 0.08f, 0.08f, 0.f);
        if (zeroOut) *zeroOut = z;
        return one;
    }

private:
    PrincipledMaterialImpl& m_m;
};
} // namespace

// S is the top of the surface chain: each step that is on makes a blend with the old S as closure0
// and its lobe as closure1, so the order of the steps is the layering order. V does the same for
// the volume. Nodes from earlier compiles stay in m_ownedNodes until release().
void PrincipledMaterialImpl::compile()
{
    Builder b(*this);

    // 1. Diffuse with sheen, always built.
    Node_* sheen = b.mul(b.mul(b.lerp(m_one, b.in(SHEEN), b.in(SHEEN_TINT)), b.in(SHEEN_WEIGHT)), b.schlick(m_zero));
    // The diffuse lobe starts the chain and has no blend of its own, so its weight is multiplied
    // into the colour. With the defaults this is 1 * 1 plus a sheen term multiplied by a sheen
    // weight of 0, which leaves 1.
    b.set(m_diffuse, "color", b.add(b.mul(b.in(DIFFUSE_COLOR), b.in(DIFFUSE_WEIGHT)), sheen));
    b.set(m_diffuse, "roughness", b.in(DIFFUSE_ROUGHNESS));
    b.set(m_diffuse, "n", b.in(DIFFUSE_NORMAL));
    Node_* S = m_diffuse;

    // 2. Whether the diffuse base is on; a full metal hides it.
    const Value metalness = b.value(REFLECTION_METALNESS);
    const Value reflectionIor = b.value(REFLECTION_IOR);
    // An unset metalness lets the index of refraction stand in for it. That is the state after
    // setDefaults(), which gives REFLECTION_IOR 1.5 and leaves REFLECTION_METALNESS unset.
    const Value& metal = metalness.isSet() ? metalness : reflectionIor;
    const bool iorMode = b.mode(REFLECTION_MODE) == 1;
    bool D = !b.zero(DIFFUSE_COLOR) && !b.zero(DIFFUSE_WEIGHT);
    // isAll compares all four components exactly, so (1, 1, 1, 0) does not count as full metal. D
    // does not take the diffuse lobe out of S; it decides in step 5 whether the reflection is
    // blended over S or takes its place.
    if (!iorMode && metal.isAll(1.f)) D = false;

    // 3. Backscatter.
    if (b.on(BACKSCATTER_WEIGHT))
    {
        b.set(m_backscatter, "color", b.in(BACKSCATTER_COLOR));
        b.set(m_backscatter, "n", b.in(DIFFUSE_NORMAL));
        S = b.blend(S, m_backscatter, b.in(BACKSCATTER_WEIGHT));
        // Backscatter gives the reflection something to lie over even when the diffuse colour or
        // weight is zero.
        D = true;
    }

    // 4. Refraction, or a thin surface's transparency.
    if (b.on(REFRACTION_WEIGHT))
    {
        b.set(m_refraction, "color", b.in(REFRACTION_COLOR));
        b.set(m_refraction, "ior", b.in(REFRACTION_IOR));
        b.set(m_refraction, "roughness", b.in(REFRACTION_ROUGHNESS));
        b.set(m_refraction, "n", b.in(REFRACTION_NORMAL));
        b.set(m_refraction, "caustics",
              b.zero(REFRACTION_CAUSTICS) ? b.constant(0.f, 0.f, 0.f, 0.f) : b.constant(1.f, 1.f, 1.f, 1.f));
        if (b.zero(REFRACTION_THIN_SURFACE))
        {
            // Step 8 blends in this same lobe with whatever colour it holds, so it is set back to
            // white here. Otherwise the refraction colour of an earlier thin-surface compile would
            // tint the transparency.
            b.set(m_transparent, "color", b.constant(1.f, 1.f, 1.f, 0.f));
            S = b.blend(S, m_refraction, b.in(REFRACTION_WEIGHT));
        }
        else
        {
            b.set(m_transparent, "color", b.in(REFRACTION_COLOR));
            S = b.blend(S, m_transparent, b.in(REFRACTION_WEIGHT));
        }
    }

    // 5. Reflection: Fresnel-weighted in index-of-refraction mode, metallic
    // otherwise.
    if (b.on(REFLECTION_WEIGHT))
    {
        Node_* w = b.in(REFLECTION_WEIGHT);
        Node_* c = b.in(REFLECTION_COLOR);
        Node_* i = nullptr;
        // i and m stay null when their parameter is unset, and the branches below test them to
        // pick between the metalness and the index-of-refraction formulas.
        if (reflectionIor.isSet())
        {
            i = b.in(REFLECTION_IOR);
            b.set(m_reflection, "ior", i);
        }
        Node_* m = metalness.isSet() ? b.in(REFLECTION_METALNESS) : nullptr;
        b.set(m_reflection, "rotation", b.in(REFLECTION_ANISOTROPY_ROTATION));
        b.set(m_reflection, "roughness", b.in(REFLECTION_ROUGHNESS));
        b.set(m_reflection, "anisotropic", b.in(REFLECTION_ANISOTROPY));
        b.set(m_reflection, "n", b.in(REFLECTION_NORMAL));

        if (iorMode)
        {
            Node_* schlickOn = b.constantSet();
            Node_* F = b.fresnel(i);
            if (!b.zero(FRESNEL_SCHLICK_APPROXIMATION)) b.set(F, "schlickapprox", schlickOn);
            S = b.blend(S, m_reflection, b.mul(w, F));
            D = true;
        }
        else if (D)
        {
            // The floor of 0.08 keeps some reflection on a non-metal: metalness 0 gives a weight
            // of 0.08, metalness 0.5 gives 0.5.
            const Node_* weight = m ? b.max(m, m_oo8) : i ? b.max(i, m_oo8) : nullptr;
            S = b.blend(S, m_reflection, weight);
        }
        else
        {
            S = m_reflection;
            // From here D selects the colour formula. Full metal takes one of the schlick forms
            // below; a partial metal without a base, such as metalness 0.5 over a black diffuse,
            // leaves D false and takes the fixed 0.08 reflectance.
            D = metal.isAll(1.f) || (!metalness.isSet() && !reflectionIor.isSet());
        }

        // The division in the metalness form matches the floor of the blend weight and cannot be
        // by zero. For metalness 0 and weight 1, lerp gives 0.08 and 0.08 / 0.08 passes 1 to
        // schlick, which the blend then scales by 0.08.
        if (iorMode)
            b.set(m_reflection, "color", b.mul(w, c));
        else if (D && m)
            b.set(m_reflection, "color", b.schlick(b.div(b.mul(w, b.lerp(m_oo8, c, m)), b.max(m, m_oo8))));
        else if (D && i)
            b.set(m_reflection, "color", b.schlick(b.mul(w, b.lerp(m_one, c, i))));
        else if (!D)
            b.set(m_reflection, "color", b.mul(w, b.schlick(m_oo8)));
    }

    // 6. Coating.
    if (b.on(COATING_WEIGHT))
    {
        b.constantSet();
        b.set(m_coating, "roughness", b.in(COATING_ROUGHNESS));
        b.set(m_coating, "anisotropic", m_zero);
        b.set(m_coating, "color", b.in(COATING_COLOR));
        b.set(m_coating, "n", b.in(COATING_NORMAL));
        S = b.blend(S, m_coating, b.mul(b.in(COATING_WEIGHT), b.fresnel(b.in(COATING_IOR))));
        // These two inputs belong to the blend node, not to the coating lobe, so they must be set
        // after S has become the coating's blend. Set earlier, they would land on the layer
        // beneath.
        b.set(S, "transmissioncolor", b.in(COATING_TRANSMISSION_COLOR));
        b.set(S, "thickness", b.in(COATING_THICKNESS));
    }

    // 7. Emission, on one side or both.
    if (b.on(EMISSION_WEIGHT))
    {
        b.set(m_emission, "color", b.in(EMISSION_COLOR));
        Node_* emitter = m_emission;
        // Mode 2 feeds the same emission lobe to both closures of the side selector; any other
        // mode, including the default 1, uses the lobe directly.
        if (b.mode(EMISSION_MODE) == 2)
        {
            b.set(m_twoSidedEmission, "closure0", m_emission);
            b.set(m_twoSidedEmission, "closure1", m_emission);
            emitter = m_twoSidedEmission;
        }
        S = b.blend(S, emitter, b.in(EMISSION_WEIGHT));
    }

    // 8. Transparency, with whatever colour the transparent lobe has.
    if (b.on(TRANSPARENCY)) S = b.blend(S, m_transparent, b.in(TRANSPARENCY));

    // 9.
    b.set(m_surfaceRoot, "closure1", S);

    // 10. Subsurface scattering.
    Node_* V = nullptr;
    if (b.on(SSS_WEIGHT))
    {
        Node_* k = b.in(SSS_WEIGHT);
        Node_* s = b.in(SSS_SCATTER_COLOR);
        Node_* d = b.in(SSS_SCATTER_DISTANCE);
        // The two coefficients always add up to 1 / distance. With weight 1, scatter colour 0.8
        // and distance 2, sigmas is 0.8 / 2 = 0.4 and sigmaa is 0.2 / 2 = 0.1, together 0.5.
        b.set(m_sss, "sigmas", b.div(b.mul(k, s), d));
        b.set(m_sss, "sigmaa", b.div(b.sub(m_one, b.mul(k, s)), d));
        b.set(m_sss, "g", b.in(SSS_SCATTER_DIRECTION));
        b.set(m_sss, "multiscatter",
              b.mode(SSS_MULTISCATTER) == 1 ? b.constant(1.f, 1.f, 1.f, 1.f) : b.constant(0.f, 0.f, 0.f, 1.f));
        V = m_sss;
    }

    // 11. Absorption: -log(colour) / distance, on at any distance but an
    // exact zero.
    if (!b.value(REFRACTION_ABSORPTION_DISTANCE).isExactlyZero())
    {
        Node_* zero = nullptr;
        b.constantSet(&zero);
        // With scattering on, absorption goes in as closure0 beneath it, weighted by the
        // scattering weight; alone it needs no blend.
        V = V ? b.blend(m_absorption, V, b.in(SSS_WEIGHT)) : m_absorption;
        // The negation is written as zero minus the logarithm. White gives log 1 = 0 and absorbs
        // nothing; with a natural logarithm, colour 0.5 at distance 2 gives 0.693 / 2, about
        // 0.347.
        b.set(m_absorption, "sigmaa",
              b.div(b.sub(zero, b.log(b.in(REFRACTION_ABSORPTION_COLOR))), b.in(REFRACTION_ABSORPTION_DISTANCE)));
    }

    // 12.
    if (V)
    {
        b.set(m_volumeRoot, "closure1", V);
        // The constructor hands only the surface root to the description; the volume root is added
        // here, once a lobe hangs under it.
        m_desc->m_volume = m_volumeRoot;
    }
}
} // namespace Tarnel
