/*
 * Turns a set of named parameter values into a graph of shader nodes made through the back end.
 * The constructor builds a fixed skeleton that lasts as long as the object: the material root, the
 * closures, two root blends and a few constants. Each compile first detaches and deletes the nodes
 * of the previous one, then stacks the wanted layers by blending and hangs the result below the
 * fixed root blends. Two lists track ownership, one for the skeleton and one for the nodes of the
 * last compile, and release empties both before it deletes the root.
 */
#include "Material/MaterialSystem/PrincipledMaterialImpl.h"

#include "Core/KernelTypes.h"
#include "Core/KzrBackend.h"

#include <Base/NodeType.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace TarnelNext
{
namespace
{
using Value = PrincipledMaterialImpl::Value;

constexpr int kShaderNode = KzrBackend::MaterialNode;

Value defaultF(float x, float y, float z, float w)
{
    return Value::makeF4(x, y, z, w);
}

// The parameter list writes its defaults as F(...), U(...) or N, so these short macros exist only
// around the table below and are undefined straight after it.
#define F(x, y, z, w) defaultF(x, y, z, w)
#define U(u) Value::makeU(u)
#define N Value()
#define TNN_PARAM_DEFAULT(Id, Name, Default) Default,
// The table is built on the first call and shared by all materials. The index is not checked, so
// callers pass a number below MATERIAL_PARAM_COUNT.
const Value& defaultOf(uint32_t param)
{
    static const Value kDefaults[MATERIAL_PARAM_COUNT] = {TNN_PRINCIPLED_PARAMS(TNN_PARAM_DEFAULT)};
    return kDefaults[param];
}
#undef TNN_PARAM_DEFAULT
#undef F
#undef U
#undef N

// The inputs of the fixed nodes that a compile may connect, cleared before
// the next one builds its layers.
struct FixedInput
{
    // A pointer to a member, so that one constant table serves every material; clearLastCompile
    // applies it to its own object.
    void* PrincipledMaterialImpl::*m_node;
    const char* m_name;
};
// Keep this in step with compile: an input that compile connects on a fixed node but that is
// absent here would still point at a deleted node. The inputs that build connects once, such as
// "closure0" and "weight" of the root blends, must stay out, because nothing connects them again.
constexpr FixedInput kFixedInputs[] = {
    {&PrincipledMaterialImpl::m_diffuse, "color"},
    {&PrincipledMaterialImpl::m_diffuse, "roughness"},
    {&PrincipledMaterialImpl::m_diffuse, "n"},
    {&PrincipledMaterialImpl::m_backscatter, "color"},
    {&PrincipledMaterialImpl::m_backscatter, "n"},
    {&PrincipledMaterialImpl::m_refraction, "color"},
    {&PrincipledMaterialImpl::m_refraction, "ior"},
    {&PrincipledMaterialImpl::m_refraction, "roughness"},
    {&PrincipledMaterialImpl::m_refraction, "n"},
    {&PrincipledMaterialImpl::m_transparent, "color"},
    {&PrincipledMaterialImpl::m_reflection, "color"},
    {&PrincipledMaterialImpl::m_reflection, "rotation"},
    {&PrincipledMaterialImpl::m_reflection, "roughness"},
    {&PrincipledMaterialImpl::m_reflection, "anisotropic"},
    {&PrincipledMaterialImpl::m_reflection, "n"},
    {&PrincipledMaterialImpl::m_coating, "color"},
    {&PrincipledMaterialImpl::m_coating, "roughness"},
    {&PrincipledMaterialImpl::m_coating, "anisotropic"},
    {&PrincipledMaterialImpl::m_coating, "n"},
    {&PrincipledMaterialImpl::m_emissionClosure, "color"},
    {&PrincipledMaterialImpl::m_emissionSides, "closure0"},
    {&PrincipledMaterialImpl::m_emissionSides, "closure1"},
    {&PrincipledMaterialImpl::m_sssVolume, "sigmas"},
    {&PrincipledMaterialImpl::m_sssVolume, "sigmaa"},
    {&PrincipledMaterialImpl::m_sssVolume, "g"},
    {&PrincipledMaterialImpl::m_sssVolume, "multiscatter"},
    {&PrincipledMaterialImpl::m_absorptionVolume, "sigmaa"},
    {&PrincipledMaterialImpl::m_surfaceRoot, "closure1"},
    {&PrincipledMaterialImpl::m_volumeRoot, "closure1"},
    {&PrincipledMaterialImpl::m_materialRoot, "volume"},
};
} // namespace

#define TNN_PARAM_NAME(Id, Name, Default) Name,
// Names and defaults expand from the same list, so a parameter number picks matching entries in
// both.
const char* const PrincipledMaterialImpl::m_paramNames[MATERIAL_PARAM_COUNT] = {
    TNN_PRINCIPLED_PARAMS(TNN_PARAM_NAME)};
#undef TNN_PARAM_NAME

Value Value::makeF4(float x, float y, float z, float w)
{
    Value v;
    v.m_f[0] = x;
    v.m_f[1] = y;
    v.m_f[2] = z;
    v.m_f[3] = w;
    v.m_kind = KIND_FLOAT4;
    return v;
}

Value Value::makeU(uint32_t u)
{
    Value v;
    v.m_u = u;
    v.m_kind = KIND_UNSIGNED;
    return v;
}

Value Value::makeN(void* node)
{
    Value v;
    v.m_node = node;
    v.m_kind = KIND_NODE;
    return v;
}

// An unset value, like any kind not handled here, does not count as zero.
bool Value::isZero() const
{
    switch (m_kind)
    {
    case KIND_FLOAT4:
    {
        // The sum of squares is compared, not the components: (0.003, 0, 0, 0) gives 0.000009 and
        // counts as zero, while (0.004, 0, 0, 0) gives 0.000016 and does not.
        const float sum = ((m_f[0] * m_f[0] + m_f[1] * m_f[1]) + m_f[2] * m_f[2]) + m_f[3] * m_f[3];
        return std::fabs(sum) < 1e-5f;
    }
    case KIND_UNSIGNED: return m_u == 0;
    case KIND_NODE: return m_node == nullptr;
    default: return false;
    }
}

// The product node goes into the list of the left operand, before its inputs are connected, so it
// already has an owner if connecting raises.
PrincipledMaterialImpl::MaterialNode PrincipledMaterialImpl::MaterialNode::operator*(const MaterialNode& other) const
{
    void* node = m_backend->onCreate(KzrBackend::MaterialNode, NODE_ARITHMETIC);
    if (!node) throw std::runtime_error("Arithmetic node not created");
    m_ownedNodes->push_back(node);
    m_backend->onSetI(node, "", OP_MUL);
    m_backend->onSetN(node, "value0", m_node);
    m_backend->onSetN(node, "value1", other.m_node);
    return {m_backend, node, m_ownedNodes};
}

PrincipledMaterialImpl::PrincipledMaterialImpl(KzrBackend* backend) : m_backend(backend)
{
    if (!m_backend) throw std::invalid_argument("principled material without back end");
    try
    {
        build();
    }
    catch (...)
    {
        // A destructor does not run for an object whose constructor throws, so the nodes made so
        // far are released here.
        release();
        throw;
    }
}

PrincipledMaterialImpl::~PrincipledMaterialImpl()
{
    release();
}

void* PrincipledMaterialImpl::create(int kind, uint32_t type, std::vector<void*>& list)
{
    // Room is made before the node exists, so push_back cannot fail and leave a node that no list
    // holds.
    list.reserve(list.size() + 1);
    void* node = m_backend->onCreate(static_cast<KzrBackend::NodeType>(kind), static_cast<int>(type));
    if (!node) throw std::runtime_error("material node not created");
    list.push_back(node);
    return node;
}

void* PrincipledMaterialImpl::constant(float x, float y, float z, float w, std::vector<void*>& list)
{
    void* node = create(kShaderNode, NODE_CONSTANT_TEXTURE, list);
    m_backend->onSetF4(node, "", x, y, z, w);
    return node;
}

// Makes the skeleton in an order that also fixes the order of deletion, since release walks the
// list from the front. Whatever is not yet in m_ownedNodes when a step fails is deleted here; the
// constructor's handler releases the rest.
void PrincipledMaterialImpl::build()
{
    // The root first; it is deleted last, after every node.
    m_materialRoot = m_backend->onCreate(KzrBackend::MaterialRoot, 0);
    if (!m_materialRoot) throw std::runtime_error("material root not created");
    // The constants join the list after the volume blend; until then a
    // failure frees them from here.
    std::vector<void*> constants;
    try
    {
        m_constZero = constant(0.f, 0.f, 0.f, 0.f, constants);
        m_constOne = constant(1.f, 1.f, 1.f, 0.f, constants);
        m_constF0 = constant(0.08f, 0.08f, 0.08f, 0.f, constants);
        m_diffuse = create(kShaderNode, NODE_CLOSURE_DIFFUSE_OREN_NAYAR, m_ownedNodes);
        m_backscatter = create(kShaderNode, NODE_CLOSURE_DIFFUSE_REFRACTION, m_ownedNodes);
        m_refraction = create(kShaderNode, NODE_CLOSURE_MICROFACET_REFRACTION, m_ownedNodes);
        m_reflection = create(kShaderNode, NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFLECTION, m_ownedNodes);
        m_coating = create(kShaderNode, NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFLECTION, m_ownedNodes);
        m_transparent = create(kShaderNode, NODE_CLOSURE_TRANSPARENT, m_ownedNodes);
        m_emissionClosure = create(kShaderNode, NODE_CLOSURE_PASSTHROUGH, m_ownedNodes);
        m_emissionSides = create(kShaderNode, NODE_SELECT_SIDE_CLOSURE, m_ownedNodes);
        m_sssVolume = create(kShaderNode, NODE_CLOSURE_VOLUME, m_ownedNodes);
        m_absorptionVolume = create(kShaderNode, NODE_CLOSURE_VOLUME, m_ownedNodes);

        // The blends join the list after their first input; until then a
        // failure frees them from here.
        std::vector<void*> pending;
        m_surfaceRoot = create(kShaderNode, NODE_BLEND_CLOSURE, pending);
        // Seven entries follow: the base, the surface blend, the volume, the volume blend and
        // three constants. Reserving eight now means that none of these additions can fail for
        // lack of memory.
        m_ownedNodes.reserve(m_ownedNodes.size() + 8);
        void* base = create(kShaderNode, NODE_CLOSURE_DIFFUSE, m_ownedNodes);
        m_ownedNodes.push_back(m_surfaceRoot);
        // The base closure sits at "closure0" for good; compile supplies "closure1", and the
        // constant weight is 1.
        connect(m_surfaceRoot, "closure0", base);
        connect(m_surfaceRoot, "weight", m_constOne);
        connect(m_materialRoot, "surface", m_surfaceRoot);

        pending.clear();
        m_volumeRoot = create(kShaderNode, NODE_BLEND_CLOSURE, pending);
        void* volume = create(kShaderNode, NODE_CLOSURE_VOLUME, m_ownedNodes);
        m_ownedNodes.push_back(m_volumeRoot);
        pending.clear();
        connect(m_volumeRoot, "closure0", volume);
        connect(m_volumeRoot, "weight", m_constOne);
        // Clearing the local list after the transfer leaves each constant with one owner, so the
        // handler below cannot delete it a second time.
        m_ownedNodes.insert(m_ownedNodes.end(), constants.begin(), constants.end());
        constants.clear();
    }
    catch (...)
    {
        // The surface or volume blend may still stand outside the list.
        for (void* n : constants) m_backend->onDelete(n);
        if (m_surfaceRoot && std::find(m_ownedNodes.begin(), m_ownedNodes.end(), m_surfaceRoot) == m_ownedNodes.end())
            m_backend->onDelete(m_surfaceRoot);
        if (m_volumeRoot && std::find(m_ownedNodes.begin(), m_ownedNodes.end(), m_volumeRoot) == m_ownedNodes.end())
            m_backend->onDelete(m_volumeRoot);
        // The constructor catches this again and releases the listed nodes and the root.
        throw;
    }
    // Every name gets an entry now, because set only overwrites existing entries and getInput
    // raises for a missing one.
    for (uint32_t p = 0; p < MATERIAL_PARAM_COUNT; ++p) m_params.emplace(m_paramNames[p], Value());
}

void PrincipledMaterialImpl::release() noexcept
{
    // Deleting through the back end may in principle fail; the remaining
    // nodes are still released.
    auto drop = [this](void* node) {
        try
        {
            m_backend->onDelete(node);
        }
        catch (...)
        {
        }
    };
    for (void* n : m_ownedNodes) drop(n);
    for (void* n : m_compileNodes) drop(n);
    m_ownedNodes.clear();
    m_compileNodes.clear();
    // The root goes after the nodes it refers to. Emptying the lists and nulling the root makes a
    // second call do nothing.
    if (m_materialRoot) drop(m_materialRoot);
    m_materialRoot = nullptr;
}

void PrincipledMaterialImpl::setDefaults()
{
    for (uint32_t p = 0; p < MATERIAL_PARAM_COUNT; ++p) set(p, defaultOf(p));
}

void PrincipledMaterialImpl::set(uint32_t param, const Value& value)
{
    if (param >= MATERIAL_PARAM_COUNT) return;
    const auto it = m_params.find(m_paramNames[param]);
    if (it != m_params.end()) it->second = value;
}

// Gives a reference into the map. compile holds such references while it builds, which works
// because it never changes a parameter.
const Value& PrincipledMaterialImpl::getInput(uint32_t param) const
{
    if (param >= MATERIAL_PARAM_COUNT) throw std::runtime_error("Input not found");
    const auto it = m_params.find(m_paramNames[param]);
    if (it == m_params.end()) throw std::runtime_error("Input not found");
    return it->second;
}

void PrincipledMaterialImpl::connect(void* node, const char* name, void* value)
{
    m_backend->onSetN(node, name, value);
}

void PrincipledMaterialImpl::setFlag(void* node, const char* name, int value)
{
    m_backend->onSetI(node, name, value);
}

// Turns a parameter into something that can be connected. Four floats become a new constant node
// at each call, and a node value is handed on without entering a list, so this class never deletes
// it. Unsigned and unset values give null, which leaves the input unconnected.
void* PrincipledMaterialImpl::nodeOf(uint32_t param)
{
    const Value& v = getInput(param);
    switch (v.m_kind)
    {
    case Value::KIND_FLOAT4: return constant(v.m_f[0], v.m_f[1], v.m_f[2], v.m_f[3]);
    case Value::KIND_NODE:
        // A plain texture is not a shader node, so an image node is put in front of it to read it.
        if (v.m_node && m_backend->onGetType(v.m_node) == Tarnel::NODE_TEXTURE)
        {
            void* image = make(NODE_IMAGE_TEXTURE);
            connect(image, "node", v.m_node);
            return image;
        }
        return v.m_node;
    default: return nullptr;
    }
}

void* PrincipledMaterialImpl::arithmetic(uint32_t op, void* a, void* b)
{
    void* node = make(NODE_ARITHMETIC);
    setFlag(node, "", static_cast<int>(op));
    connect(node, "value0", a);
    // One-operand operations such as OP_LOG pass null for b, and "value1" is then left alone.
    if (b) connect(node, "value1", b);
    return node;
}

// The product is owned by the current compile and goes away with the next one.
void* PrincipledMaterialImpl::mul(void* a, void* b)
{
    return (MaterialNode{m_backend, a, &m_compileNodes} * MaterialNode{m_backend, b, &m_compileNodes}).m_node;
}

void* PrincipledMaterialImpl::lerp(void* a, void* b, void* w)
{
    void* node = make(NODE_LERP_VALUE);
    connect(node, "value0", a);
    connect(node, "value1", b);
    connect(node, "weight", w);
    return node;
}

void* PrincipledMaterialImpl::blend(void* c0, void* c1, void* w)
{
    void* node = make(NODE_BLEND_CLOSURE);
    connect(node, "closure0", c0);
    connect(node, "closure1", c1);
    connect(node, "weight", w);
    return node;
}

void* PrincipledMaterialImpl::schlick(void* f)
{
    void* node = make(NODE_FRESNEL_SCHLICK_REFLECTANCE);
    connect(node, "fresnelreflectance", f);
    return node;
}

void* PrincipledMaterialImpl::fresnel(void* ior)
{
    void* node = make(NODE_FRESNEL);
    connect(node, "ior", ior);
    return node;
}

// Returns the skeleton to its state after build, so that layers switched off since the last
// compile leave nothing behind.
void PrincipledMaterialImpl::clearLastCompile()
{
    // Disconnect first: the fixed nodes then point at nothing being deleted.
    for (const FixedInput& input : kFixedInputs) connect(this->*input.m_node, input.m_name, nullptr);
    // These flags are set only in the refraction branch of compile, so they would otherwise
    // outlast a refraction layer that is gone.
    setFlag(m_surfaceRoot, "caustics", 0);
    setFlag(m_surfaceRoot, "thin_surface", 0);
    std::vector<void*> last;
    // The member list is emptied before the deletions start, so a node whose deletion raises is
    // not deleted again later.
    last.swap(m_compileNodes);
    for (void* n : last) m_backend->onDelete(n);
}

// Builds the surface from the bottom up: diffuse, backscatter, refraction, reflection, coating,
// emission, transparency. Each step passes the stack so far as the first closure of a new blend
// and its own layer as the second, so moving a block changes which layer covers which. The volume
// is built separately at the end.
void PrincipledMaterialImpl::compile()
{
    clearLastCompile();

    // Base: diffuse with sheen.
    void* dc = nodeOf(MATERIAL_DIFFUSE_COLOR);
    void* dw = nodeOf(MATERIAL_DIFFUSE_WEIGHT);
    void* dr = nodeOf(MATERIAL_DIFFUSE_ROUGHNESS);
    void* dn = nodeOf(MATERIAL_DIFFUSE_NORMAL);
    void* sh = nodeOf(MATERIAL_SHEEN);
    void* sw = nodeOf(MATERIAL_SHEEN_WEIGHT);
    void* st = nodeOf(MATERIAL_SHEEN_TINT);
    // Sheen is lerp(1, sheen, tint) * weight * schlick(0). It is added to the diffuse colour below
    // and is not a layer of its own.
    void* sheen = mul(mul(lerp(m_constOne, sh, st), sw), schlick(m_constZero));
    connect(m_diffuse, "color", arithmetic(OP_ADD, mul(dc, dw), sheen));
    connect(m_diffuse, "roughness", dr);
    connect(m_diffuse, "n", dn);
    void* surface = m_diffuse;

    // The metalness gate: closed by a non-IOR mode with an IOR of exactly 1.
    const Value& mode = getInput(MATERIAL_REFLECTION_MODE);
    const Value& reflectionIor = getInput(MATERIAL_REFLECTION_IOR);
    // All four components must be exactly 1. An IOR given as a node never matches, since its value
    // is not known here.
    const bool iorIsOne = reflectionIor.m_kind == Value::KIND_FLOAT4 && reflectionIor.m_f[0] == 1.f &&
                          reflectionIor.m_f[1] == 1.f && reflectionIor.m_f[2] == 1.f && reflectionIor.m_f[3] == 1.f;
    // Mode 1 always leaves the gate open. In another mode an IOR of (1, 1, 1, 1) closes it, and
    // the reflection layer is then not blended in unless backscatter opens it again.
    bool gate = !(mode.getU32() != 1 && iorIsOne);

    if (nonZero(MATERIAL_BACKSCATTER_WEIGHT))
    {
        connect(m_backscatter, "color", nodeOf(MATERIAL_BACKSCATTER_COLOR));
        connect(m_backscatter, "n", nodeOf(MATERIAL_DIFFUSE_NORMAL));
        surface = blend(surface, m_backscatter, nodeOf(MATERIAL_BACKSCATTER_WEIGHT));
        gate = true;
    }

    if (nonZero(MATERIAL_REFRACTION_WEIGHT))
    {
        void* rc = nodeOf(MATERIAL_REFRACTION_COLOR);
        void* ri = nodeOf(MATERIAL_REFRACTION_IOR);
        void* rr = nodeOf(MATERIAL_REFRACTION_ROUGHNESS);
        void* rn = nodeOf(MATERIAL_REFRACTION_NORMAL);
        setFlag(m_surfaceRoot, "caustics", nonZero(MATERIAL_REFRACTION_CAUSTICS) ? 1 : 0);
        connect(m_refraction, "color", rc);
        connect(m_refraction, "ior", ri);
        connect(m_refraction, "roughness", rr);
        connect(m_refraction, "n", rn);
        void* layer = nullptr;
        // A thin surface uses the transparent closure, tinted with the refraction colour, in place
        // of the refracting one. The refraction inputs stay connected but that node is not part of
        // the stack.
        if (nonZero(MATERIAL_REFRACTION_THIN_SURFACE))
        {
            connect(m_transparent, "color", rc);
            layer = m_transparent;
            setFlag(m_surfaceRoot, "thin_surface", 1);
        }
        else
        {
            // The transparency layer further down shares this node, so here it gets white and not
            // the refraction colour.
            connect(m_transparent, "color", constant(1.f, 1.f, 1.f, 0.f));
            layer = m_refraction;
            setFlag(m_surfaceRoot, "thin_surface", 0);
        }
        surface = blend(surface, layer, nodeOf(MATERIAL_REFRACTION_WEIGHT));
    }

    // A mode other than 1 enters even with zero weight, because there metalness or the IOR sets
    // the blend weight and the reflection weight only scales the colour.
    if (nonZero(MATERIAL_REFLECTION_WEIGHT) || mode.getU32() != 1)
    {
        void* w = nodeOf(MATERIAL_REFLECTION_WEIGHT);
        void* ior = nodeOf(MATERIAL_REFLECTION_IOR);
        void* c = nodeOf(MATERIAL_REFLECTION_COLOR);
        connect(m_reflection, "rotation", nodeOf(MATERIAL_REFLECTION_ANISOTROPY_ROTATION));
        connect(m_reflection, "roughness", nodeOf(MATERIAL_REFLECTION_ROUGHNESS));
        connect(m_reflection, "anisotropic", nodeOf(MATERIAL_REFLECTION_ANISOTROPY));
        connect(m_reflection, "n", nodeOf(MATERIAL_REFLECTION_NORMAL));
        const bool metalnessGiven = getInput(MATERIAL_REFLECTION_METALNESS).m_kind != Value::KIND_UNSET;
        void* m = metalnessGiven ? nodeOf(MATERIAL_REFLECTION_METALNESS) : nullptr;
        if (mode.getU32() == 1)
        {
            // In mode 1 the blend weight follows the Fresnel term of the IOR; metalness has no
            // part in it.
            void* f = fresnel(ior);
            if (nonZero(MATERIAL_FRESNEL_SCHLICK_APPROXIMATION))
                connect(f, "schlickapprox", constant(1.f, 1.f, 1.f, 0.f));
            surface = blend(surface, m_reflection, mul(w, f));
            connect(m_reflection, "color", mul(w, c));
        }
        else
        {
            const bool iorGiven = reflectionIor.m_kind != Value::KIND_UNSET;
            if (gate)
            {
                // Metalness takes precedence over the IOR, here and for the colour below. The
                // floor of 0.08 keeps some reflection at metalness 0.
                void* k = nullptr;
                if (metalnessGiven)
                    k = arithmetic(OP_MAX, m, m_constF0);
                else if (iorGiven)
                    k = arithmetic(OP_MAX, ior, m_constF0);
                surface = blend(surface, m_reflection, k);
            }
            // The division undoes the blend weight. With weight 1 and metalness 0 the lerp gives
            // 0.08, the divisor is max(0, 0.08) = 0.08 and schlick receives 1, while the blend
            // weight is 0.08. The same floor keeps the divisor above zero.
            if (metalnessGiven)
                connect(m_reflection, "color",
                        schlick(arithmetic(OP_DIV, mul(w, lerp(m_constF0, c, m)), arithmetic(OP_MAX, m, m_constF0))));
            else if (iorGiven)
                connect(m_reflection, "color", schlick(mul(w, lerp(m_constOne, c, ior))));
        }
    }

    if (nonZero(MATERIAL_COATING_WEIGHT))
    {
        connect(m_coating, "roughness", nodeOf(MATERIAL_COATING_ROUGHNESS));
        // The coating has the same node type as the reflection, but its anisotropy is tied to the
        // constant zero.
        connect(m_coating, "anisotropic", m_constZero);
        connect(m_coating, "color", nodeOf(MATERIAL_COATING_COLOR));
        connect(m_coating, "n", nodeOf(MATERIAL_COATING_NORMAL));
        // The coating covers the whole stack so far, by its weight times the Fresnel term of its
        // own IOR.
        void* weight = mul(nodeOf(MATERIAL_COATING_WEIGHT), fresnel(nodeOf(MATERIAL_COATING_IOR)));
        void* coated = blend(surface, m_coating, weight);
        // Transmission colour and thickness belong to the blend node and not to the coating
        // closure, since they concern what lies beneath.
        connect(coated, "transmissioncolor", nodeOf(MATERIAL_COATING_TRANSMISSION_COLOR));
        connect(coated, "thickness", nodeOf(MATERIAL_COATING_THICKNESS));
        surface = coated;
    }

    if (nonZero(MATERIAL_EMISSION_WEIGHT))
    {
        connect(m_emissionClosure, "color", nodeOf(MATERIAL_EMISSION_COLOR));
        void* layer = m_emissionClosure;
        // Mode 2 puts the same emission closure on both inputs of the side selector, so both sides
        // emit alike; any other mode uses the closure directly.
        if (getInput(MATERIAL_EMISSION_MODE).getU32() == 2)
        {
            connect(m_emissionSides, "closure0", m_emissionClosure);
            connect(m_emissionSides, "closure1", m_emissionClosure);
            layer = m_emissionSides;
        }
        surface = blend(surface, layer, nodeOf(MATERIAL_EMISSION_WEIGHT));
    }

    // Uses the node already set up in the refraction branch, so with a thin surface this layer
    // carries the refraction colour too.
    if (nonZero(MATERIAL_TRANSPARENCY)) surface = blend(surface, m_transparent, nodeOf(MATERIAL_TRANSPARENCY));

    connect(m_surfaceRoot, "closure1", surface);

    void* volume = nullptr;
    if (nonZero(MATERIAL_SSS_WEIGHT))
    {
        void* w = nodeOf(MATERIAL_SSS_WEIGHT);
        void* c = nodeOf(MATERIAL_SSS_SCATTER_COLOR);
        void* d = nodeOf(MATERIAL_SSS_SCATTER_DISTANCE);
        void* g = nodeOf(MATERIAL_SSS_SCATTER_DIRECTION);
        void* multi = getInput(MATERIAL_SSS_MULTISCATTER).getU32() == 1 ? constant(1.f, 1.f, 1.f, 1.f)
                                                                          : constant(0.f, 0.f, 0.f, 1.f);
        // Scattering is w * c / d and absorption (1 - w * c) / d, so the two add up to 1 / d. With
        // w = 1, c = 0.8 and d = 2 they are 0.4 and 0.1.
        connect(m_sssVolume, "sigmas", arithmetic(OP_DIV, mul(w, c), d));
        connect(m_sssVolume, "sigmaa", arithmetic(OP_DIV, arithmetic(OP_SUB, m_constOne, mul(w, c)), d));
        connect(m_sssVolume, "g", g);
        connect(m_sssVolume, "multiscatter", multi);
        volume = m_sssVolume;
    }

    if (nonZero(MATERIAL_REFRACTION_ABSORPTION_DISTANCE))
    {
        void* w2 = nodeOf(MATERIAL_SSS_WEIGHT);
        void* ac = nodeOf(MATERIAL_REFRACTION_ABSORPTION_COLOR);
        void* ad = nodeOf(MATERIAL_REFRACTION_ABSORPTION_DISTANCE);
        // With subsurface scattering also present, the two volumes are blended with the scattering
        // weight, absorption being the first closure; otherwise absorption stands alone.
        volume = volume ? blend(m_absorptionVolume, volume, w2) : m_absorptionVolume;
        void* zero = constant(0.f, 0.f, 0.f, 0.f);
        // Absorption is -log(colour) / distance, so that light which has travelled the given
        // distance keeps the given colour. Colour 0.5 at distance 2 gives about 0.347, and
        // exp(-0.347 * 2) is about 0.5; a colour of 1 absorbs nothing.
        connect(m_absorptionVolume, "sigmaa",
                arithmetic(OP_DIV, arithmetic(OP_SUB, zero, arithmetic(OP_LOG, ac, nullptr)), ad));
    }

    // Without a volume layer the root's "volume" input stays disconnected, as clearLastCompile
    // left it, and the volume blend is not reached from the material.
    if (volume)
    {
        connect(m_volumeRoot, "closure1", volume);
        connect(m_materialRoot, "volume", m_volumeRoot);
    }
}
} // namespace TarnelNext
