/*
 * Builds, edits, queries and compiles material graphs made of shader nodes that hang off a
 * material root by its surface, volume and displacement links. Callers pass untyped handles; small
 * cast helpers turn them into a concrete type or null, and the editing calls select an input by
 * the hash of its name. Most queries walk the graph from the surface root with an explicit stack
 * and a record of visited nodes. Compilation picks a root node and hands it to a new
 * CompiledMaterial, with a default diffuse surface standing in when there is none. Texture
 * compilation goes to one memory object per device, which init must have created before
 * compileTexture or the buffer getters can find it.
 */
#include "Material/MaterialSystem.h"
#include "Material/MaterialUtils.h"

#include "Common/KeyHash.h"
#include "Common/LogWriter.h"
#include "Common/NodeFactory.h"
#include "Material/MaterialSystem/CompiledMaterial.h"
#include "Material/MaterialSystem/GraphMaterialDesc.h"
#include "Material/MaterialSystem/GraphMaterialPrinterImpl.h"
#include "Material/MaterialSystem/MaterialSystemImpl.h"
#include "Material/MaterialSystem/MaterialSystemMem.h"
#include "Material/MaterialSystem/MaterialXSupport.h"
#include "Material/MaterialSystem/PrincipledMaterial.h"
#include "Material/MaterialSystem/ShaderNodeKinds.h"
#include "Material/Texture/TextureBase.h"
#include "Material/Texture/UdimTexture.h"
#include "Common/DeviceExt.h"

#include <Base/NodeType.h>

#include <algorithm>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

namespace TarnelNext
{
namespace
{
// Every handle that crosses the material interface is an engine node; what
// kind of node it is, is told by its kind field or a run-time type test.
const Tarnel::Node* asNode(const void* handle)
{
    // The static cast does no check and no pointer adjustment from a derived class, so the handle
    // must have been made from a Tarnel::Node pointer. The run-time type tests below start from
    // this result.
    return static_cast<const Tarnel::Node*>(handle);
}

// Gives null both for a null handle and for a node of another class, so callers can test one
// result for both cases.
const GraphMaterialDesc* asDesc(const void* handle)
{
    return handle ? dynamic_cast<const GraphMaterialDesc*>(asNode(handle)) : nullptr;
}

const ShaderNodeBase* asShader(const void* handle)
{
    return handle ? dynamic_cast<const ShaderNodeBase*>(asNode(handle)) : nullptr;
}

const PrincipledMaterial* asPrincipled(const void* handle)
{
    return handle ? dynamic_cast<const PrincipledMaterial*>(asNode(handle)) : nullptr;
}

// Graph links are stored as pointers to const while the setters need a mutable node. Casting const
// away is valid only because the nodes themselves are not created as const objects.
ShaderNodeBase* mutableNode(const ShaderNodeBase* node)
{
    return const_cast<ShaderNodeBase*>(node);
}

// The input index that name selects on a node of this type: the first
// registry name with the same key hash; a type without entry has ten empty
// names. -1 when none matches.
int findInputIndex(uint32_t type, const char* name)
{
    static const MaterialParamNames kNoEntry{};
    const auto it = MaterialSystemImpl::s_mpMap.find(type);
    const MaterialParamNames& entry = it != MaterialSystemImpl::s_mpMap.end() ? it->second : kNoEntry;
    const uint32_t key = keyHash(name);
    // An unused slot holds a null name and is skipped before it could be hashed. The returned
    // position is the input index given to connectInput and getInputPointer.
    for (int i = 0; i < ShaderNodeBase::kInputCount; ++i)
        if (entry.m_names[i] && keyHash(entry.m_names[i]) == key) return i;
    return -1;
}

// Compares hashes, not characters, so two names with the same hash count as the same input.
bool isNamed(const char* name, uint32_t key)
{
    return keyHash(name) == key;
}

// Logs a rejected connection and changes nothing; the caller returns afterwards, so the old link
// stays in place. A null target stands for a material root, which has no shader node name to
// print.
void refuse(const char* what, const ShaderNodeBase* target, const char* name)
{
    LogWriter::getInstance().print(LOG_ERROR, "  %s refused for input \"%s\" of %s\n", what, name ? name : "",
                                   target ? target->getNodeName() : "a material");
}

// Depth-first walk guard: graphs are meant to be acyclic, but nothing stops
// a caller from connecting a loop, so each node is entered once per walk.
class Visited
{
public:
    // True only on the first visit, because insert reports whether the node was new. In a loop A
    // to B to A, the second arrival at A gives false and the walk skips it; without this the stack
    // would never run empty. A node shared by several parents is likewise handled once.
    bool enter(const void* node) { return m_seen.insert(node).second; }

private:
    std::unordered_set<const void*> m_seen;
};
} // namespace

std::unordered_map<uint32_t, MaterialSystem::CustomTextureFunction> s_customTextureFuncMap;

// Creates the default diffuse surface and a material root that points to it. compile uses them
// whenever a material yields no root node.
MaterialSystem::MaterialSystem(NodeFactory* nodeFactory, KzrBackend* backend)
    : m_nodeFactory(nodeFactory)
    , m_backend(backend)
    , m_materialXSupport(std::make_unique<MaterialXSupport>())
{
    // The unique_ptr frees the node if creating the material below throws. Once both exist they
    // are released into raw members, and the destructor gives them up through removeReference.
    std::unique_ptr<ShaderNodeBase> surface(ClosureDiffuse::create());
    surface->setName("NODE_CLOSURE_DIFFUSE");
    // The root number comes from the node factory; without a factory it is 0.
    auto material = std::make_unique<GraphMaterialDesc>(m_nodeFactory ? m_nodeFactory->assignMaterialRootCount() : 0u,
                                                        m_backend);
    material->m_surface = surface.get();
    m_defaultSurface = surface.release();
    m_defaultMaterial = material.release();
}

MaterialSystem::~MaterialSystem()
{
    // Cleared by hand so that the per-device memory goes before the default nodes. Left to member
    // destruction, the map would be emptied only after this body had already released them.
    m_mems.clear();
    m_defaultSurface->removeReference();
    m_defaultMaterial->removeReference();
}

// Can be called again: the device list is replaced, but a device that already has a memory object
// keeps it, and objects of devices no longer listed stay in the map.
void MaterialSystem::init(const std::vector<DeviceExt*>& devices)
{
    m_devices = devices;
    for (DeviceExt* entry : devices)
    {
        if (!entry || !entry->getDevice()) continue;
        kvn::Device* device = entry->getDevice();
        // The count check comes first because the argument of emplace is built in any case; for a
        // known device a second MaterialSystemMem would be constructed just to be thrown away.
        if (!m_mems.count(device)) m_mems.emplace(device, std::make_unique<MaterialSystemMem>(device));
    }
}

// Null for a device that init has not seen, so each caller has to test the result.
MaterialSystemMem* MaterialSystem::findMem(const kvn::Device* device) const
{
    const auto it = m_mems.find(device);
    return it == m_mems.end() ? nullptr : it->second.get();
}

// Looks up the creation function in the same registry that holds the input names. Null when the
// type has no entry or its entry has no creation function.
ShaderNodeBase* MaterialSystem::createMaterialNode(uint32_t type)
{
    const auto it = MaterialSystemImpl::s_mpMap.find(type);
    if (it == MaterialSystemImpl::s_mpMap.end() || !it->second.m_create) return nullptr;
    return it->second.m_create();
}

GraphMaterialDesc* MaterialSystem::createMaterialRoot()
{
    return new GraphMaterialDesc(m_nodeFactory ? m_nodeFactory->assignMaterialRootCount() : 0u, m_backend);
}

// Connects value to the input called name. The target's kind decides the path: a material root has
// three fixed links, image and buffer nodes have a special "node" input, and other inputs go
// through the name registry. An unknown name is ignored silently, while a value of the wrong kind
// is logged and leaves the old link unchanged.
void MaterialSystem::setInput(void* target, const char* name, void* value)
{
    if (!target) return;
    // A principled material used as a value is replaced by its surface root, so the checks below
    // see an ordinary shader node.
    if (const PrincipledMaterial* principled = asPrincipled(value)) value = principled->getSurfaceRoot();
    const ShaderNodeBase* valueNode = asShader(value);
    const Tarnel::Node* targetNode = asNode(target);
    if (targetNode->getType() == Tarnel::NODE_MATERIAL_DESC)
    {
        auto* desc = const_cast<GraphMaterialDesc*>(asDesc(target));
        if (!desc) return; // a principled material takes no inputs by name
        // The links are plain pointers, so storing one takes no reference: the material does not
        // keep the connected node alive by this assignment.
        const ShaderNodeBase** link = nullptr;
        if (isNamed(name, keyHash("surface")))
            link = &desc->m_surface;
        else if (isNamed(name, keyHash("volume")))
            link = &desc->m_volume;
        else if (isNamed(name, keyHash("displacement")))
            link = &desc->m_displacement;
        if (!link) return;
        // A null value passes this test and clears the link; only a non-null handle that is no
        // shader node is refused.
        if (value && !valueNode)
        {
            refuse("a value that is no shader node", nullptr, name);
            return;
        }
        *link = valueNode;
        return;
    }
    ShaderNodeBase* node = mutableNode(asShader(target));
    if (!node) return;
    const uint32_t type = node->getShaderNodeType();
    // The "node" input carries a texture or data buffer, not a shader node, so it must be handled
    // before the registry path, whose check would refuse it. It is stored as a raw pointer in slot
    // 0, where getInput reads it back.
    if ((type == NODE_IMAGE_TEXTURE || type == NODE_BUFFER_SAMPLER) && isNamed(name, keyHash("node")))
    {
        // An image's texture must be a texture; a data buffer is not an
        // engine node the kind of which could be read, but it is never a
        // material node.
        if (value && type == NODE_IMAGE_TEXTURE && asNode(value)->getType() != Tarnel::NODE_TEXTURE)
        {
            refuse("a value that is no texture", node, name);
            return;
        }
        if (value && type == NODE_BUFFER_SAMPLER && (valueNode || asDesc(value)))
        {
            refuse("a material node", node, name);
            return;
        }
        node->setInputPointer(0, value);
        return;
    }
    const int index = findInputIndex(type, name);
    if (index < 0) return;
    // A null value is allowed through and reaches connectInput as a null node.
    if (value && !valueNode)
    {
        refuse("a value that is no shader node", node, name);
        return;
    }
    node->connectInput(index, valueNode);
}

// Counterpart of setInput. The output is cleared before anything else is tested, so an unknown
// target or name leaves null rather than the caller's old value.
void MaterialSystem::getInput(void* target, const char* name, void** out)
{
    if (!out) return;
    *out = nullptr;
    if (!target) return;
    if (asNode(target)->getType() == Tarnel::NODE_MATERIAL_DESC)
    {
        const GraphMaterialDesc* desc = asDesc(target);
        if (desc && isNamed(name, keyHash("surface"))) *out = const_cast<ShaderNodeBase*>(desc->m_surface);
        return;
    }
    const ShaderNodeBase* node = asShader(target);
    if (!node) return;
    const uint32_t type = node->getShaderNodeType();
    if ((type == NODE_IMAGE_TEXTURE || type == NODE_BUFFER_SAMPLER) && isNamed(name, keyHash("node")))
    {
        *out = const_cast<void*>(node->getInputPointer(0));
        return;
    }
    const int index = findInputIndex(type, name);
    if (index >= 0) *out = const_cast<void*>(node->getInputPointer(index));
}

// Only constant textures hold a float value; the call does nothing for other nodes. The input name
// is ignored because such a node has a single value. The type test is what makes the static cast
// below valid.
void MaterialSystem::setInputF(void* node, const char*, float x, float y, float z, float w)
{
    const ShaderNodeBase* n = asShader(node);
    if (!n || n->getShaderNodeType() != NODE_CONSTANT_TEXTURE) return;
    static_cast<ConstantTexture*>(mutableNode(n))->setValue({x, y, z, w});
}

// The four outputs are written only for a constant texture. For another node they keep what the
// caller put there, so they should be initialised before the call.
void MaterialSystem::getInputF(void* node, const char*, float& x, float& y, float& z, float& w)
{
    const ShaderNodeBase* n = asShader(node);
    if (!n || n->getShaderNodeType() != NODE_CONSTANT_TEXTURE) return;
    const float4 v = static_cast<const ConstantTexture*>(n)->getValue();
    x = v.x;
    y = v.y;
    z = v.z;
    w = v.w;
}

// Sets the one integer setting of a lookup, arithmetic, projection or custom node, whatever name
// says. Blend closures have two flags, so for them the name decides.
void MaterialSystem::setInputI(void* node, const char* name, int32_t value)
{
    ShaderNodeBase* n = mutableNode(asShader(node));
    if (!n) return;
    // The conversion wraps: -1 becomes 4294967295 for the lookup, operation and projection codes.
    // The custom id is stored from the signed value.
    const uint32_t code = static_cast<uint32_t>(value);
    if (auto* lookup = dynamic_cast<InputLookup*>(n))
        lookup->setLookup(code);
    else if (auto* arithmetic = dynamic_cast<Arithmetic*>(n))
        arithmetic->setOp(code);
    else if (auto* projection = dynamic_cast<UvMapProcedural*>(n))
        projection->setProjection(code);
    else if (auto* custom = dynamic_cast<CustomTexture*>(n))
        custom->m_customId = value;
    if (auto* blend = dynamic_cast<BlendClosure*>(n))
    {
        if (isNamed(name, keyHash("caustics"))) blend->m_caustics = value != 0;
        if (isNamed(name, keyHash("thin_surface"))) blend->m_thinSurface = value != 0;
    }
}

// When neither the node's class nor the name matches, out is left as it was, so a caller cannot
// tell a missing setting from a value it had stored there itself.
void MaterialSystem::getInputI(void* node, const char* name, int* out) const
{
    const ShaderNodeBase* n = asShader(node);
    if (!n || !out) return;
    if (auto* lookup = dynamic_cast<const InputLookup*>(n))
        *out = static_cast<int>(lookup->getLookup());
    else if (auto* arithmetic = dynamic_cast<const Arithmetic*>(n))
        *out = static_cast<int>(arithmetic->getOp());
    else if (auto* projection = dynamic_cast<const UvMapProcedural*>(n))
        *out = static_cast<int>(projection->getProjection());
    if (auto* blend = dynamic_cast<const BlendClosure*>(n))
        if (isNamed(name, keyHash("caustics"))) *out = blend->m_caustics ? 1 : 0;
}

const void* MaterialSystem::getDefaultMaterial() const
{
    return m_defaultMaterial;
}

// Returns 0 for null and for a handle that is not a GraphMaterialDesc. The sorting and duplicate
// checks below use this id as their key.
uint32_t MaterialSystem::getMatId(const void* material) const
{
    const GraphMaterialDesc* desc = asDesc(material);
    return desc ? desc->m_matId : 0u;
}

// Writes the id to the surface root node, not to the material. Materials that share one surface
// node therefore share the id, and a material without a surface keeps none.
void MaterialSystem::setUserId(void* material, uint32_t id)
{
    if (!material) return;
    if (const PrincipledMaterial* principled = asPrincipled(material))
    {
        if (ShaderNodeBase* root = mutableNode(asShader(principled->getSurfaceRoot()))) root->setUserId(id);
        return;
    }
    const GraphMaterialDesc* desc = asDesc(material);
    if (desc && desc->m_surface) mutableNode(desc->m_surface)->setUserId(id);
}

void MaterialSystem::setMaterialUserId(void* node, uint32_t id)
{
    if (ShaderNodeBase* n = mutableNode(asShader(node))) n->setUserId(id);
}

// Reads the id field of the material itself, which setUserId does not write. An id set through
// setUserId is read back with getMaterialSurfaceUserId.
uint32_t MaterialSystem::getUserId(const void* material) const
{
    const GraphMaterialDesc* desc = asDesc(material);
    return desc ? desc->m_userId : 0u;
}

uint32_t MaterialSystem::getMaterialSurfaceUserId(const void* material) const
{
    const GraphMaterialDesc* desc = asDesc(material);
    return desc && desc->m_surface ? desc->m_surface->getUserId() : 0u;
}

// Accepts a graph material, a principled material or a bare shader node, tried in that order. The
// caller owns the returned object.
CompiledMaterial* MaterialSystem::compile(const void* material)
{
    const ShaderNodeBase* root = nullptr;
    if (const GraphMaterialDesc* desc = asDesc(material))
        root = desc->m_surface;
    else if (const PrincipledMaterial* principled = asPrincipled(material))
        root = asShader(principled->getSurfaceRoot());
    else
        root = asShader(material);
    // Reached for a null or unknown handle and also for a material whose surface is not connected,
    // so the compiler is always given a root.
    if (!root)
    {
        const GraphMaterialDesc* fallback = asDesc(getDefaultMaterial());
        root = fallback && fallback->m_surface ? fallback->m_surface : m_defaultSurface;
    }
    auto compiled = std::make_unique<CompiledMaterial>();
    compiled->getCompiler().set(root);
    return compiled.release();
}

// Unlike compile there is no default: null means that the material has no displacement. A non-null
// result belongs to the caller.
CompiledMaterial* MaterialSystem::compileDisplacement(const void* material)
{
    const GraphMaterialDesc* desc = asDesc(material);
    if (!desc || !desc->m_displacement) return nullptr;
    auto compiled = std::make_unique<CompiledMaterial>();
    compiled->getCompiler().set(desc->m_displacement);
    return compiled.release();
}

// Derives the material flags from the closures reachable from the surface. Flags are reset first,
// so a material without surface reports 0.
void MaterialSystem::getMaterialInfo(const void* material, MaterialInfo& info) const
{
    info.m_flags = 0;
    const GraphMaterialDesc* desc = asDesc(material);
    if (!desc || !desc->m_surface) return;
    bool refraction = false, transparent = false;
    std::vector<const ShaderNodeBase*> stack{desc->m_surface};
    Visited visited;
    while (!stack.empty())
    {
        const ShaderNodeBase* node = stack.back();
        stack.pop_back();
        if (!visited.enter(node)) continue;
        const uint32_t type = node->getShaderNodeType();
        // This comparison relies on the order of the type enumeration: types up to
        // NODE_SELECT_SIDE_CLOSURE are walked through to their inputs, and later types end the
        // branch. Inserting a new type on the wrong side of this value changes which subgraphs are
        // examined.
        if (type <= NODE_SELECT_SIDE_CLOSURE)
        {
            for (int i = 0; i < node->getNConnections(); ++i)
                if (const ShaderNodeBase* child = node->getInputNode(i)) stack.push_back(child);
            if (auto* blend = dynamic_cast<const BlendClosure*>(node); blend && blend->m_thinSurface)
                info.m_flags |= MAT_FLAG_IS_THIN_SURFACE;
        }
        else if (type == NODE_CLOSURE_MICROFACET_REFRACTION || type == NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFRACTION ||
                 type == NODE_CLOSURE_REFRACTION)
            refraction = true;
        else if (type == NODE_CLOSURE_TRANSPARENT)
            transparent = true;
    }
    // Refraction takes precedence and sets both flags. With a refractive and a transparent closure
    // in one graph the result is the same as with refraction alone; transparency alone sets just
    // the ray extension flag.
    if (refraction)
        info.m_flags |= MAT_FLAG_HAS_IOR_REFRACTION | MAT_FLAG_NEED_RAY_EXTENSION;
    else if (transparent)
        info.m_flags |= MAT_FLAG_NEED_RAY_EXTENSION;
}

// Returns the first emissive closure below the surface, depth first, or null. Volume and
// displacement graphs are not searched.
const ShaderNodeBase* MaterialSystem::findEmission(const void* material)
{
    const GraphMaterialDesc* desc = asDesc(material);
    if (!desc || !desc->m_surface) return nullptr;
    std::vector<const ShaderNodeBase*> stack{desc->m_surface};
    Visited visited;
    while (!stack.empty())
    {
        const ShaderNodeBase* node = stack.back();
        stack.pop_back();
        if (!visited.enter(node)) continue;
        const uint32_t type = node->getShaderNodeType();
        if (type == NODE_CLOSURE_EMISSIVE) return node;
        // Nodes past the closure range, such as textures, are not expanded; an emissive closure is
        // looked for only along closure nodes.
        if (type > NODE_CLOSURE_END) continue;
        // Inputs are pushed last to first, so the stack gives back input 0 first. With three
        // inputs the pushes are 2, 1, 0 and the visits 0, 1, 2, which makes the lowest input win
        // when several branches emit.
        for (int i = node->getNConnections() - 1; i >= 0; --i)
            if (node->connectable(i))
                if (const ShaderNodeBase* child = node->getInputNode(i)) stack.push_back(child);
    }
    return nullptr;
}

bool MaterialSystem::hasEmissive(const void* material) const
{
    return findEmission(material) != nullptr;
}

// Looks at the root node alone: the flag of a blend closure deeper in the graph has no effect. The
// dynamic cast gives null for an empty surface, which ends as false.
bool MaterialSystem::hasCaustics(const void* material) const
{
    const GraphMaterialDesc* desc = asDesc(material);
    const auto* blend = desc ? dynamic_cast<const BlendClosure*>(desc->m_surface) : nullptr;
    return blend && blend->m_caustics;
}

// True when an emissive closure can be reached through the back input of a side selection. Each
// stack entry carries the side along with the node.
bool MaterialSystem::hasEmissiveBackSide(const void* material)
{
    const GraphMaterialDesc* desc = asDesc(material);
    if (!desc || !desc->m_surface) return false;
    std::vector<std::pair<bool, const ShaderNodeBase*>> stack{{false, desc->m_surface}};
    // One set per side, because a node may be shared by both. With a single set, a visit from the
    // front would block the later visit from the back and its emission would be missed.
    std::unordered_set<const void*> seen[2];
    while (!stack.empty())
    {
        const auto [backSide, node] = stack.back();
        stack.pop_back();
        if (!seen[backSide ? 1 : 0].insert(node).second) continue;
        const uint32_t type = node->getShaderNodeType();
        if (type > NODE_SELECT_SIDE_CLOSURE)
        {
            if (backSide && type == NODE_CLOSURE_EMISSIVE) return true;
            continue;
        }
        for (int i = 0; i < node->getNConnections(); ++i)
        {
            // Input 1 of a side selection is the back, and once on the back every node below stays
            // there. An emissive closure at input 1 is pushed with true and ends the search; the
            // same closure at input 0 is pushed with false and is passed over.
            const bool childSide = backSide || (type == NODE_SELECT_SIDE_CLOSURE && i == 1);
            if (const ShaderNodeBase* child = node->getInputNode(i)) stack.push_back({childSide, child});
        }
    }
    return false;
}

float4 MaterialSystem::estimateEmissive(const void* material, float2, float2, float2, float2)
{
    const ShaderNodeBase* emission = findEmission(material);
    const ShaderNodeBase* colour = emission ? emission->getInputNode(0) : nullptr;
    if (!colour) return {0.f, 0.f, 0.f, 0.f};
    if (colour->getShaderNodeType() == NODE_CONSTANT_TEXTURE)
        return static_cast<const ConstantTexture*>(colour)->getValue();
    return {1.f, 1.f, 1.f, 1.f};
}

float4 MaterialSystem::estimateTransmission(const void* material, bool* needsEvaluation, bool* exact) const
{
    return MaterialUtils::estimateTransmission(material, needsEvaluation, exact);
}

// Sorts in place by material id, with null entries counted as id 0 and so placed first. The order
// among equal ids is not defined, since std::sort is not stable.
void MaterialSystem::sortMaterialById(const void** materials, int count) const
{
    if (!materials || count <= 1) return;
    std::sort(materials, materials + count,
              [this](const void* a, const void* b) { return (a ? getMatId(a) : 0u) < (b ? getMatId(b) : 0u); });
}

void MaterialSystem::sortTextureById(TextureBase** textures, int count)
{
    // Unlike the material version, the comparison reads each entry directly, so the array must
    // hold no null pointers.
    if (!textures || count <= 1) return;
    std::sort(textures, textures + count,
              [](const TextureBase* a, const TextureBase* b) { return a->getTextureId() < b->getTextureId(); });
}

// Compares neighbours only, so the array must already be sorted by id. For the ids 3, 5, 5, 8 the
// unique range ends after three entries, which differs from the count of 4 and logs the message.
// Two null entries count as duplicates as well, since both have id 0.
void MaterialSystem::checkDuplicatedMaterial(const void** materials, int count) const
{
    if (!materials || count <= 1) return;
    auto id = [this](const void* m) { return m ? getMatId(m) : 0u; };
    const void** end = std::unique(materials, materials + count,
                                   [&](const void* a, const void* b) { return id(a) == id(b); });
    if (end != materials + count) LogWriter::getInstance().print(LOG_ERROR, "  Duplicated material found.\n");
}

void MaterialSystem::checkDuplicatedTexture(TextureBase** textures, int count)
{
    if (!textures || count <= 1) return;
    TextureBase** end = std::unique(textures, textures + count, [](const TextureBase* a, const TextureBase* b) {
        return a->getTextureId() == b->getTextureId();
    });
    if (end != textures + count) LogWriter::getInstance().print(LOG_ERROR, "  Duplicated texture found.\n");
}

// Turns each space and newline into a tab instead of deleting it, so the length stays the same and
// words stay apart.
void MaterialSystem::removeSpaces(std::string& text)
{
    std::replace(text.begin(), text.end(), ' ', '\t');
    std::replace(text.begin(), text.end(), '\n', '\t');
}

// Adds the textures used by the given materials to the set, which is not cleared first. The flags
// choose which of the three graphs are entered and whether UDIM textures are expanded into their
// tiles.
void MaterialSystem::collectTextures(const void* const* materials, int count, std::unordered_set<const void*>* textures,
                                     uint32_t flags) const
{
    if (!materials || count < 1 || !textures) return;
    auto addTexture = [&](const TextureBase* texture, bool expand) {
        textures->insert(texture);
        // The UDIM texture itself is inserted in any case; expansion adds the tiles present in its
        // 10 by 10 grid, at most 100 more entries.
        if (!expand || texture->getTextureType() != TEX_UDIM) return;
        const auto* udim = dynamic_cast<const UdimTexture*>(texture);
        if (!udim) return;
        for (int v = 0; v < 10; ++v)
            for (int u = 0; u < 10; ++u)
                if (const TextureBase* tile = udim->getUdim(u, v)) textures->insert(tile);
    };
    std::vector<const ShaderNodeBase*> stack;
    for (int m = 0; m < count; ++m)
    {
        const void* material = materials[m];
        if (!material) continue;
        const ShaderNodeBase* surface = nullptr;
        const ShaderNodeBase* volume = nullptr;
        const ShaderNodeBase* displacement = nullptr;
        if (const PrincipledMaterial* principled = asPrincipled(material))
        {
            surface = asShader(principled->getSurfaceRoot());
            volume = asShader(principled->getVolumeRoot());
        }
        else if (const GraphMaterialDesc* desc = asDesc(material))
        {
            surface = desc->m_surface;
            volume = desc->m_volume;
            displacement = desc->m_displacement;
        }
        else
            continue;
        if ((flags & kCollectSurface) && surface) stack.push_back(surface);
        if ((flags & kCollectVolume) && volume) stack.push_back(volume);
        if ((flags & kCollectDisplacement) && displacement)
        {
            stack.push_back(displacement);
            // The walk below collects textures only from the inputs of a node. An image connected
            // straight to the displacement link is nobody's input there, so it has to be picked up
            // here.
            if (displacement->getShaderNodeType() == NODE_IMAGE_TEXTURE)
                if (const auto* texture = static_cast<const ImageTexture*>(displacement)->getTexture())
                    textures->insert(texture);
        }
        // A new guard for each material, while the stack is shared and already empty again at this
        // point. Nodes used by several materials are walked again, but the set keeps each texture
        // once.
        Visited visited;
        while (!stack.empty())
        {
            const ShaderNodeBase* node = stack.back();
            stack.pop_back();
            if (!visited.enter(node)) continue;
            for (int i = 0; i < node->getNConnections(); ++i)
            {
                if (!node->connectable(i)) continue;
                const ShaderNodeBase* input = node->getInputNode(i);
                if (!input) continue;
                if (input->getShaderNodeType() == NODE_IMAGE_TEXTURE)
                    if (const auto* texture = static_cast<const ImageTexture*>(input)->getTexture())
                        addTexture(texture, (flags & kCollectKeepUdim) == 0);
                // Leaf nodes are not pushed; an image texture has already given up its texture
                // just above.
                if (!input->isLeaf()) stack.push_back(input);
            }
        }
    }
}

// Forwards to the memory object of the device and returns its result. Fails with a log message
// when init has not registered the device.
bool MaterialSystem::compileTexture(const kvn::Device* device, const NodeFactory* factory,
                                    Tarnel::DeviceMemManager* auxManager, Tarnel::ObjToMemSegment<Node>& auxSegments,
                                    const Tarnel::Array<TextureBase*>& textures, FileCache* fileCache,
                                    bool forceInCore)
{
    MaterialSystemMem* mem = findMem(device);
    if (!mem)
    {
        LogWriter::getInstance().print(LOG_ERROR, "Shouldnt happen. Initialization failed?\n");
        return false;
    }
    return mem->compile(factory, auxManager, auxSegments, textures, fileCache, forceInCore);
}

// Null when the device has no memory object.
kvn::BufferBase* MaterialSystem::getTextureNodeHeader(const kvn::Device* device) const
{
    const MaterialSystemMem* mem = findMem(device);
    return mem ? mem->getHeaderBuffer() : nullptr;
}

kvn::BufferBase* MaterialSystem::getTextureData(const kvn::Device* device) const
{
    const MaterialSystemMem* mem = findMem(device);
    return mem ? mem->getTexturePool()->getMemPtr() : nullptr;
}

namespace MaterialSystemUtils
{
// Returns the first node of the given type below the surface, or null. Inputs are pushed in
// ascending order, so the highest input is visited first, the reverse of findEmission.
const ShaderNodeBase* extractSubtree(const void* material, uint32_t type)
{
    const GraphMaterialDesc* desc = asDesc(material);
    if (!desc || !desc->m_surface) return nullptr;
    std::vector<const ShaderNodeBase*> stack{desc->m_surface};
    Visited visited;
    while (!stack.empty())
    {
        const ShaderNodeBase* node = stack.back();
        stack.pop_back();
        if (!visited.enter(node)) continue;
        if (node->getShaderNodeType() == type) return node;
        for (int i = 0; i < node->getNConnections(); ++i)
        {
            if (!node->connectable(i)) continue;
            const ShaderNodeBase* child = node->getInputNode(i);
            // Image textures and leaves are never pushed, so a node of such a type is found only
            // when it is the surface root itself.
            if (child && child->getShaderNodeType() != NODE_IMAGE_TEXTURE && !child->isLeaf()) stack.push_back(child);
        }
    }
    return nullptr;
}
} // namespace MaterialSystemUtils
// Describes the material as Graphviz DOT text, with edges running from an input to the node that
// uses it. A handle that is no graph material gives an empty string.
std::string MaterialSystem::compileGraph(const void* material, const Option&) const
{
    std::string text;
    const GraphMaterialDesc* desc = asDesc(material);
    if (!desc) return text;
    text += "\n";
    text += "digraph G {\n";
    text += "rankdir=\"RL\";\n";
    text += "node[shape = box, style = \"rounded\"];\n";
    GraphMaterialPrinterImpl::PointerToSequencialIndex indexer;
    // The material takes number 0 and further numbering starts at 1. The same indexer serves the
    // surface and the volume, so a node used in both keeps one name in the drawing.
    indexer.m_next = 1;
    indexer.m_indices[desc] = 0;
    const int self = int(indexer(desc));
    text += "P" + std::to_string(self) + "->root\n";
    text += "subgraph cluster0{\n";
    text += "P" + std::to_string(self) + "[label=\"mat0\"]\n";
    text += "P" + std::to_string(indexer(desc->m_surface)) + "->P" + std::to_string(self) + "[label=\"surface\"]\n";
    GraphMaterialPrinterImpl::visualizeMaterial(desc->m_surface, text, indexer);
    if (desc->m_volume)
    {
        text += "P" + std::to_string(indexer(desc->m_volume)) + "->P" + std::to_string(self) + "[label=\"volume\"]\n";
        GraphMaterialPrinterImpl::visualizeMaterial(desc->m_volume, text, indexer);
    }
    // The first brace closes the cluster and the second the whole graph.
    text += "}\n}\n\n";
    return text;
}
} // namespace TarnelNext
