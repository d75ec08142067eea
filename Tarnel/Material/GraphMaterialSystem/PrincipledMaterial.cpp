// The principled material's parameters, construction and destruction; the
// graph it compiles is built in PrincipledCompile.cpp.
#include "Material/GraphMaterialSystem/PrincipledMaterial.h"

#include "Base/Error.h"
#include "EngineBase/ApiCalls.h"
#include "Material/GraphMaterialSystem/GraphMaterialDesc.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"
#include "Material/GraphMaterialSystem/GraphWalk.h"
#include "Material/GraphMaterialSystem/PrincipledMaterialImpl.h"
#include "Material/GraphMaterialSystem/ShaderNodeCatalogue.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>
#include <unordered_set>

namespace Tarnel
{
namespace
{
using Value = PrincipledMaterialImpl::Value;

// The input slot of a node type by its name, -1 when the type has none.
int inputSlot(uint32_t type, const char* name)
{
    // The catalogue macro expands to one case per node type, each comparing the six slot names of
    // that type. Unused slots have an empty name, which the first-character test skips, so asking
    // for an empty name gives -1 rather than the first unused slot.
    switch (type)
    {
#define GM_INPUT_SLOT_CASE(TYPE, CLASS, N, RULE, POINTER_SLOT, N0, N1, N2, N3, N4, N5)                            \
    case TYPE:                                                                                                    \
    {                                                                                                             \
        const char* const names[] = {N0, N1, N2, N3, N4, N5};                                                    \
        for (int i = 0; i < gm::ShaderNodeBase::kSlots; ++i)                                                      \
            if (names[i][0] && std::strcmp(names[i], name) == 0) return i;                                       \
        return -1;                                                                                                \
    }
        GM_NODE_CATALOGUE(GM_INPUT_SLOT_CASE)
#undef GM_INPUT_SLOT_CASE
    default: return -1;
    }
}

// Every node reachable from the system's registered nodes and descriptions.
std::unordered_set<gm::ShaderNodeBase*> nodesInUse(const GraphMaterialSystem& system)
{
    // An explicit stack replaces recursion, so deep graphs cannot exhaust the call stack. A node
    // is pushed only when it first enters seen, which handles shared inputs once and ends the walk
    // even on a cycle.
    std::unordered_set<gm::ShaderNodeBase*> seen;
    gm::NodeStack stack;
    // The parameter is the wider Node type because a description's volume need not be a shader
    // node. The cast turns null and foreign types into null, so callers can pass empty slots
    // unchecked.
    const auto visit = [&](Node* node) {
        auto* shader = dynamic_cast<gm::ShaderNodeBase*>(node);
        if (shader && seen.insert(shader).second) stack.push(shader);
    };
    for (gm::ShaderNodeBase* node : system.m_nodes) visit(node);
    for (gm::GraphMaterialDesc* desc : system.m_descs)
    {
        visit(desc->m_surface);
        visit(desc->m_emissive);
        visit(desc->m_volume);
    }
    while (!stack.empty())
    {
        const gm::ShaderNodeBase* node = stack.pop();
        for (int i = 0; i < node->getNConnections(); ++i) visit(gm::followedInput(node, i));
    }
    return seen;
}
} // namespace

// Indexed by MaterialParams, and the name found is the key of m_params for both setInput and
// getInput. Names must be distinct: two equal entries would make two parameters share one value.
const char* const PrincipledMaterialImpl::m_paramNames[MATERIAL_PARAM_COUNT] = {
    "diffuse_color",
    "diffuse_weight",
    "diffuse_roughness",
    "diffuse_normal",
    "reflection_color",
    "reflection_weight",
    "reflection_roughness",
    "reflection_anisotropy",
    "reflection_anisotropy_rotation",
    "reflection_mode",
    "reflection_ior",
    "reflection_normal",
    "reflection_metalness",
    "refraction_color",
    "refraction_weight",
    "refraction_roughness",
    "refraction_ior",
    "refraction_normal",
    "refraction_thin_surface",
    "refraction_absorption_color",
    "refraction_absorption_distance",
    "refraction_caustics",
    "coating_color",
    "coating_weight",
    "coating_roughness",
    "coating_mode",
    "coating_ior",
    "coating_metalness",
    "coating_normal",
    "coating_transmission_color",
    "coating_thickness",
    "sheen",
    "sheen_tint",
    "sheen_weight",
    "emission_color",
    "emission_weight",
    "emission_mode",
    "transparency",
    "sss_weight",
    "sss_scatter_color",
    "sss_scatter_distance",
    "sss_scatter_direction",
    "sss_multiscatter",
    "backscatter_weight",
    "backscatter_color",
    "fresnel_schlick_approximation",
};

// --- values ------------------------------------------------------------------

Value Value::ofFloats(float x, float y, float z, float w)
{
    Value v;
    const float f[4] = {x, y, z, w};
    std::memcpy(v.m_payload, f, sizeof(f));
    v.m_kind = KIND_FLOAT4;
    return v;
}

Value Value::ofUnsigned(unsigned value)
{
    // Only the first word of the payload is written, the same word that firstWord() reads back.
    Value v;
    const uint32_t word = value;
    std::memcpy(v.m_payload, &word, sizeof(word));
    v.m_kind = KIND_UINT;
    return v;
}

Value Value::ofNode(Node* node)
{
    // Stores the bare pointer and takes no reference, so the node must stay alive for as long as a
    // compile may read this parameter.
    Value v;
    std::memcpy(v.m_payload, &node, sizeof(node));
    v.m_kind = KIND_NODE;
    return v;
}

float4 Value::floats() const
{
    // Does not look at the kind: for other kinds the result is just their bytes read as floats, so
    // callers check m_kind themselves.
    float f[4];
    std::memcpy(f, m_payload, sizeof(f));
    return {f[0], f[1], f[2], f[3]};
}

Node* Value::node() const
{
    // The kind check keeps float or unsigned bytes from being read as a pointer.
    if (m_kind != KIND_NODE) return nullptr;
    Node* node;
    std::memcpy(&node, m_payload, sizeof(node));
    return node;
}

uint32_t Value::firstWord() const
{
    uint32_t word;
    std::memcpy(&word, m_payload, sizeof(word));
    return word;
}

bool Value::isAll(float v) const
{
    const float4 f = floats();
    return m_kind == KIND_FLOAT4 && f.x == v && f.y == v && f.z == v && f.w == v;
}

bool Value::isZero() const
{
    switch (m_kind)
    {
    case KIND_FLOAT4:
    {
        const float4 f = floats();
        // Compares the squared length, so the limit is a length of about 0.0032. 0.001 in all four
        // components sums to 0.000004 and counts as zero; 0.002 sums to 0.000016 and does not.
        return std::fabs(f.x * f.x + f.y * f.y + f.z * f.z + f.w * f.w) < 1e-5f;
    }
    case KIND_UINT: return firstWord() == 0;
    case KIND_NODE: return node() == nullptr;
    // An unset value is neither zero nor on purpose switched off; code that must tell it apart
    // uses isSet().
    default: return false;
    }
}

bool Value::isExactlyZero() const
{
    // Has no tolerance, unlike isZero(). An absorption distance of 0.001 in all components is zero
    // to isZero() but not here, so a very short distance still counts as a distance.
    switch (m_kind)
    {
    case KIND_FLOAT4: return isAll(0.f);
    case KIND_UINT: return firstWord() == 0;
    case KIND_NODE: return node() == nullptr;
    default: return false;
    }
}

// --- the implementation object ------------------------------------------------

PrincipledMaterialImpl::PrincipledMaterialImpl(Api* api, const char* name) : m_api(api), m_name(name)
{
    // A destructor does not run for an object whose constructor throws, so the catch block below
    // has to call release() itself to give back the description and the nodes made so far.
    try
    {
        auto* system = dynamic_cast<GraphMaterialSystem*>(ApiCalls::materialSystem(api));
        if (!system)
            ErrorStruct::processError(__FILE__, __LINE__, "0", "principled materials need the graph material system",
                                      5);
        m_desc = dynamic_cast<gm::GraphMaterialDesc*>(ApiCalls::createMaterialDesc(*api, name));
        if (!m_desc) ErrorStruct::processError(__FILE__, __LINE__, "0", "no material description", s_error.m_code);
        // Our own reference: the description outlives a system that goes first.
        m_desc->addReference();

        // Construction makes 17 nodes: three constants, ten lobes and the two roots with a fixed
        // closure0 each. The rest of the room serves compiles, and the list still grows past 64.
        m_ownedNodes.reserve(64);
        // These three are shared by every compile and must come first, since m_one is the weight
        // of both roots below.
        m_zero = makeConstant(0.f, 0.f, 0.f, 0.f);
        m_one = makeConstant(1.f, 1.f, 1.f, 0.f);
        m_oo8 = makeConstant(0.08f, 0.08f, 0.08f, 0.f);
        m_diffuse = make(NODE_CLOSURE_DIFFUSE_OREN_NAYAR);
        m_backscatter = make(NODE_CLOSURE_DIFFUSE_REFRACTION);
        m_refraction = make(NODE_CLOSURE_MICROFACET_REFRACTION);
        m_reflection = make(NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFLECTION);
        m_transparent = make(NODE_CLOSURE_TRANSPARENT);
        m_coating = make(NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFLECTION);
        m_emission = make(NODE_CLOSURE_PASSTHROUGH);
        m_twoSidedEmission = make(NODE_SELECT_SIDE_CLOSURE);
        m_sss = make(NODE_CLOSURE_VOLUME);
        m_absorption = make(NODE_CLOSURE_VOLUME);

        // The root is permanent and only its closure1 is replaced by compile(). Other graphs can
        // therefore link to it before the first compile and keep that link through later ones.
        m_surfaceRoot = make(NODE_BLEND_CLOSURE);
        connect(m_surfaceRoot, "closure0", make(NODE_CLOSURE_DIFFUSE));
        connect(m_surfaceRoot, "weight", m_one);
        m_desc->m_surface = m_surfaceRoot;
        m_volumeRoot = make(NODE_BLEND_CLOSURE);
        connect(m_volumeRoot, "closure0", make(NODE_CLOSURE_VOLUME));
        connect(m_volumeRoot, "weight", m_one);

        // Every parameter gets an unset entry now because setInput() only overwrites existing
        // entries and getInput() throws on a missing one.
        for (const char* param : m_paramNames) m_params.emplace(param, Value());
    }
    catch (...)
    {
        release();
        throw;
    }
}

PrincipledMaterialImpl::~PrincipledMaterialImpl() { release(); }

// The order matters: first the links and descriptions that point at our nodes are cleared, then
// the description is given up, and the nodes go last. It also runs on a half-built object from the
// constructor's catch block.
void PrincipledMaterialImpl::release()
{
    // A set, because membership is tested for each slot of each node in use. It never holds null,
    // as make() refuses null nodes, so empty slots and empty description fields do not match.
    const std::unordered_set<gm::ShaderNodeBase*> owned(m_ownedNodes.begin(), m_ownedNodes.end());
    auto* system = dynamic_cast<GraphMaterialSystem*>(ApiCalls::materialSystem(m_api));
    if (system)
    {
        // Other graphs may read our roots (a principled material can feed
        // another material): cut every such link before the nodes go.
        for (gm::ShaderNodeBase* node : nodesInUse(*system))
        {
            // Links among our own nodes can stay, since both ends are given up together below.
            if (owned.count(node)) continue;
            // Goes over all kSlots rather than stopping at getNConnections(), so a pointer in a
            // slot that walks skip is cleared as well. Removing a link cannot break the node
            // order, so the slot is written directly.
            for (int i = 0; i < gm::ShaderNodeBase::kSlots; ++i)
                if (node->connectable(i) && owned.count(node->getInputNode(i))) node->m_inputs[i] = 0;
        }
        for (gm::GraphMaterialDesc* desc : system->m_descs)
        {
            if (owned.count(desc->m_surface)) desc->m_surface = nullptr;
            if (owned.count(desc->m_emissive)) desc->m_emissive = nullptr;
            if (owned.count(dynamic_cast<gm::ShaderNodeBase*>(desc->m_volume))) desc->m_volume = nullptr;
        }
    }
    // Null when construction failed before the description was made.
    if (m_desc)
    {
        // Needed even after the loop above, which does not run when the system is already gone.
        m_desc->m_surface = nullptr;
        m_desc->m_volume = nullptr;
        // A description the system no longer lists has no system reference left to drop; dropping
        // one anyway would take away a reference that belongs to someone else.
        if (system && system->indexOf(m_desc) != GraphMaterialSystem::kNotFound)
        {
            system->removeDesc(m_desc);
            m_desc->removeReference(); // the reference the system held
        }
        // Our own reference, taken in the constructor, has kept the description alive through the
        // removal above, so it must be the last one dropped here.
        m_desc->removeReference();
        m_desc = nullptr;
    }
    // Drops the one reference each node has had since make(). Nodes supplied as parameters are not
    // in this list and are left to their owners.
    for (gm::ShaderNodeBase* node : m_ownedNodes) node->removeReference();
    m_ownedNodes.clear();
}

PrincipledMaterialImpl::Value PrincipledMaterialImpl::getInput(MaterialParams id) const
{
    // The cast to unsigned lets one comparison catch negative ids too: -1 becomes 4294967295.
    // Reading a bad id throws, whereas setInput() returns false for it.
    if (static_cast<uint32_t>(id) >= MATERIAL_PARAM_COUNT) throw std::runtime_error("Input not found");
    const auto it = m_params.find(m_paramNames[id]);
    if (it == m_params.end()) throw std::runtime_error("Input not found");
    return it->second;
}

bool PrincipledMaterialImpl::setInput(MaterialParams id, const Value& value)
{
    if (static_cast<uint32_t>(id) >= MATERIAL_PARAM_COUNT) return false;
    const auto it = m_params.find(m_paramNames[id]);
    if (it == m_params.end()) return false;
    it->second = value;
    return true;
}

gm::ShaderNodeBase* PrincipledMaterialImpl::make(uint32_t type)
{
    gm::ShaderNodeBase* node = gm::createShaderNode(type);
    if (!node) throw std::bad_alloc();
    try
    {
        // push_back can throw when the list grows. The node is not yet owned by anything at that
        // point, so the handler drops it before passing the exception on.
        m_ownedNodes.push_back(node);
    }
    catch (...)
    {
        node->removeReference();
        throw;
    }
    return node;
}

gm::ShaderNodeBase* PrincipledMaterialImpl::makeConstant(float x, float y, float z, float w)
{
    gm::ShaderNodeBase* constant = make(NODE_CONSTANT_TEXTURE);
    constant->setInputFloat(0, x);
    constant->setInputFloat(1, y);
    constant->setInputFloat(2, z);
    constant->setInputFloat(3, w);
    return constant;
}

void PrincipledMaterialImpl::connect(gm::ShaderNodeBase* node, const char* input, const gm::ShaderNodeBase* value)
{
    const int slot = node ? inputSlot(node->m_type, input) : -1;
    if (!value || slot < 0)
    {
        // A missing node, value or slot name is reported only through this code, and the slot
        // keeps its previous link. Callers can therefore pass on a null from applyInput() without
        // a check of their own.
        s_error.m_code = 1;
        return;
    }
    node->connectInput(slot, value);
}

gm::ShaderNodeBase* PrincipledMaterialImpl::applyInput(const char*, const Value& value)
{
    // Only float and node values can become graph inputs. Unsigned and unset values give null, so
    // modes and switches have to be read from the value itself.
    switch (value.m_kind)
    {
    case Value::KIND_FLOAT4:
    {
        const float4 f = value.floats();
        return makeConstant(f.x, f.y, f.z, f.w);
    }
    case Value::KIND_NODE:
    {
        Node* node = value.node();
        if (!node) return nullptr;
        // A texture is not a shader node, so it is wrapped in a new image node that carries it as
        // a plain pointer in slot 0. The wrapper is owned by this material, the texture is not.
        if (node->getType() == NODE_TEXTURE)
        {
            gm::ShaderNodeBase* image = make(NODE_IMAGE_TEXTURE);
            image->setInputPointer(0, node);
            return image;
        }
        // A shader node is used as it is and stays the caller's, which lets one material's root
        // feed another. Any other node type gives null.
        return dynamic_cast<gm::ShaderNodeBase*>(node);
    }
    default: return nullptr;
    }
}

// --- the material node ----------------------------------------------------------

PrincipledMaterial::PrincipledMaterial(Api* api, const char* name)
{
    if (!api) throw std::runtime_error("Api is nullptr");
    m_type = NODE_MATERIAL_DESC;
    m_impl = new PrincipledMaterialImpl(api, name);
    setDefaults();
}

PrincipledMaterial::~PrincipledMaterial() { delete m_impl; }

void PrincipledMaterial::setParamF(MaterialParams id, float x, float y, float z, float w)
{
    // An unknown id changes nothing and shows only as error code 1. A stored value reaches the
    // graph at the next compileMaterial().
    if (!m_impl->setInput(id, PrincipledMaterialImpl::Value::ofFloats(x, y, z, w))) s_error.m_code = 1;
}

void PrincipledMaterial::setParamU(MaterialParams id, unsigned value)
{
    if (!m_impl->setInput(id, PrincipledMaterialImpl::Value::ofUnsigned(value))) s_error.m_code = 1;
}

void PrincipledMaterial::setParamN(MaterialParams id, Node* node)
{
    if (!m_impl->setInput(id, PrincipledMaterialImpl::Value::ofNode(node))) s_error.m_code = 1;
}

void PrincipledMaterial::setDefaults()
{
    struct Default
    {
        MaterialParams m_id;
        bool m_unsigned;
        float m_value;
    };
    // The three normals besides the coating's, both metalness values and the coating normal are
    // handled differently from the rest: they have no row and stay unset. For the reflection
    // metalness this matters, as compile() then reads the index of refraction in its place.
    static constexpr Default kDefaults[] = {
        {DIFFUSE_COLOR, false, 1.f},         {DIFFUSE_WEIGHT, false, 1.f},
        {DIFFUSE_ROUGHNESS, false, 1.f},     {REFLECTION_COLOR, false, 1.f},
        {REFLECTION_WEIGHT, false, 0.f},     {REFLECTION_ROUGHNESS, false, 0.5f},
        {REFLECTION_ANISOTROPY, false, 0.f}, {REFLECTION_ANISOTROPY_ROTATION, false, 0.f},
        {REFLECTION_MODE, true, 1.f},        {REFLECTION_IOR, false, 1.5f},
        {REFRACTION_COLOR, false, 1.f},      {REFRACTION_WEIGHT, false, 0.f},
        {REFRACTION_ROUGHNESS, false, 0.f},  {REFRACTION_IOR, false, 1.5f},
        {REFRACTION_THIN_SURFACE, true, 0.f}, {REFRACTION_ABSORPTION_COLOR, false, 1.f},
        {REFRACTION_ABSORPTION_DISTANCE, false, 0.f}, {REFRACTION_CAUSTICS, true, 1.f},
        {COATING_COLOR, false, 1.f},         {COATING_WEIGHT, false, 0.f},
        {COATING_ROUGHNESS, false, 0.f},     {COATING_MODE, true, 1.f},
        {COATING_IOR, false, 3.f},           {COATING_TRANSMISSION_COLOR, false, 1.f},
        {COATING_THICKNESS, false, 0.f},     {SHEEN, false, 1.f},
        {SHEEN_TINT, false, 0.f},            {SHEEN_WEIGHT, false, 0.f},
        {EMISSION_COLOR, false, 1.f},        {EMISSION_WEIGHT, false, 0.f},
        {EMISSION_MODE, true, 1.f},          {TRANSPARENCY, false, 0.f},
        {SSS_WEIGHT, false, 0.f},            {SSS_SCATTER_COLOR, false, 0.f},
        {SSS_SCATTER_DISTANCE, false, 0.f},  {SSS_SCATTER_DIRECTION, false, 0.f},
        {SSS_MULTISCATTER, true, 0.f},       {BACKSCATTER_WEIGHT, false, 0.f},
        {BACKSCATTER_COLOR, false, 1.f},     {FRESNEL_SCHLICK_APPROXIMATION, false, 0.f},
    };
    for (const Default& d : kDefaults)
    {
        // The table keeps every default as a float; rows marked unsigned are converted, so 1.f is
        // stored as the integer 1. The others are copied into all four components, which isAll()
        // relies on.
        if (d.m_unsigned)
            setParamU(d.m_id, static_cast<unsigned>(d.m_value));
        else
            setParamF(d.m_id, d.m_value, d.m_value, d.m_value, d.m_value);
    }
}

void PrincipledMaterial::compileMaterial() { m_impl->compile(); }

// The three getters return borrowed pointers without adding a reference. They stay the same across
// compiles and are valid only while this material lives.
MaterialNode* PrincipledMaterial::getRootNode() const { return m_impl->m_desc; }
gm::ShaderNodeBase* PrincipledMaterial::getSurfaceRoot() const { return m_impl->m_surfaceRoot; }
gm::ShaderNodeBase* PrincipledMaterial::getVolumeRoot() const { return m_impl->m_volumeRoot; }
} // namespace Tarnel
