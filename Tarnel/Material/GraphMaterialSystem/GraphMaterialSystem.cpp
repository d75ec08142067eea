// The graph material system's registry: construction with the default
// material, registration and removal of nodes and descriptions, look-ups and
// the user texture bodies.
#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"

#include "Base/Error.h"
#include "Base/LogWriter.h"
#include "Material/GraphMaterialSystem/GraphMaterialDesc.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystemImpl.h"
#include "Material/GraphMaterialSystem/GraphWalk.h"
#include "Material/GraphMaterialSystem/ShaderNodeCatalogue.h"

#include <atomic>
#include <cstring>
#include <new>

namespace Tarnel
{
namespace
{
// Longest user texture body taken, in bytes: the body is pasted into the
// options of every device compile, so a longer text only costs.
constexpr size_t kMaxUserTextureCodeBytes = 64 * 1024;
// Closure node types and the closure kinds they produce.
constexpr std::pair<uint32_t, BrdfType> kClosureKinds[] = {
    {NODE_CLOSURE_DIFFUSE, BRDF_LAMBERT},
    {NODE_CLOSURE_DIFFUSE_REFRACTION, BRDF_LAMBERT_REFRACTION},
    {NODE_CLOSURE_DIFFUSE_OREN_NAYAR, BRDF_DIFFUSE_ORENNAYAR},
    {NODE_CLOSURE_MICROFACET, BRDF_MICROFACET},
    {NODE_CLOSURE_MICROFACET_BECKMANN, BRDF_MICROFACET_BECKMANN},
    {NODE_CLOSURE_MICROFACET_REFRACTION, BRDF_MICROFACET_REFRACTION},
    {NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFLECTION, BRDF_MICROFACET_ANISOTROPIC_REFLECTION},
    {NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFRACTION, BRDF_MICROFACET_ANISOTROPIC_REFRACTION},
    {NODE_CLOSURE_REFLECTION, BRDF_REFLECT},
    {NODE_CLOSURE_REFRACTION, BRDF_REFRACT},
    {NODE_CLOSURE_TRANSPARENT, BRDF_TRANSPARENT},
    {NODE_CLOSURE_PASSTHROUGH, BRDF_PASSTHROUGH},
    {NODE_CLOSURE_EMISSIVE, BRDF_EMISSIVE},
    {NODE_CLOSURE_WARD, BRDF_WARD},
    {NODE_CLOSURE_VOLUME, BRDF_VOLUME},
    {NODE_CLOSURE_PHONG, BRDF_PHONG},
};
// The constructor copies these bodies directly, without passing them through setUserTextureCode,
// so they have to be stored in the form that method produces: no spaces, quotes, backslashes or
// control characters.
constexpr const char* kDefaultUserTextureCode[GraphMaterialSystem::kUserTextureCount] = {
    "out=make_float4(sin(_uv.x*PI)*sin(_uv.y*PI),0.0f,0.f,0.f);",
    "out=make_float4(1.f,0.f,0.f,0.f);",
    "out=make_float4(0.f,1.f,0.f,0.f);",
    "out=make_float4(0.f,0.f,1.f,0.f);",
};

// Characters that would end, quote or escape a compiler definition.
bool breaksDefinition(unsigned char c)
{
    // The space (0x20) passes here because setUserTextureCode rewrites it afterwards. Tab and
    // newline fall below 0x20 and are refused, and bytes from 0x80 up pass because the parameter
    // is unsigned.
    return c < 0x20 || c == 0x7F || c == '"' || c == '\'' || c == '\\';
}

// Linear search by pointer identity. The item is only compared, never dereferenced, so a pointer
// that is not in the list is harmless.
template <class T>
int64_t positionOf(const Array<T*>& list, const void* item)
{
    for (uint64_t i = 0; i < list.getSize(); ++i)
        if (list[i] == item) return static_cast<int64_t>(i);
    return -1;
}

// Appends item unless it is null or present already (which is logged).
template <class T>
void registerOnce(Array<T*>& list, T* item, const char* kind)
{
    if (!item) return;
    if (positionOf(list, item) >= 0)
    {
        LogWriter::getInstance().print(LOG_MAT, "%s %s already exists\n", kind, item->getName());
        return;
    }
    // A failed append throws without touching the item's reference count, so the list has taken
    // nothing over.
    if (!list.pushBack(item)) throw std::bad_alloc();
}

// Moves the last element into position i and shrinks by one.
template <class T>
void removeAt(Array<T*>& list, uint64_t i)
{
    // Constant cost, but the order is not kept. When i is the last position the element is
    // assigned to itself and then dropped. The caller guarantees that i is below the size.
    list[i] = list.back();
    list.popBack();
}
} // namespace

GraphMaterialSystem::GraphMaterialSystem() : MaterialSystemBase(kSystemType)
{
    // The counter is static, so constructing a system restarts the numbering for the whole
    // process. It is reset before the default description is made, and through atomic_ref because
    // the variable itself is a plain int32_t.
    std::atomic_ref<int32_t>(s_materialDescCounter).store(0);
    try
    {
        gm::ShaderNodeBase* grey = createMaterial("grey", NODE_CLOSURE_DIFFUSE);
        grey->connectInput(0, makeConstant({0.5f, 0.5f, 0.5f, 0.5f}));
        makeDesc("DefaultMaterialDesc", grey, nullptr);
    }
    catch (...)
    {
        // The destructor does not run for an object whose constructor throws, so whatever was
        // registered before the failure has to be released here.
        releaseAll();
        throw;
    }
    for (const auto& [nodeType, kind] : kClosureKinds) m_closureMap[nodeType] = kind;
    for (int i = 0; i < kUserTextureCount; ++i) m_userTextureCode[i] = kDefaultUserTextureCode[i];
}

GraphMaterialSystem::~GraphMaterialSystem() { releaseAll(); }

// Descriptions go before the nodes they link to. The lists are emptied afterwards, so a second
// call would find nothing to release, and the position map is cleared along with the node list it
// indexes.
void GraphMaterialSystem::releaseAll()
{
    for (gm::GraphMaterialDesc* desc : m_descs) desc->removeReference();
    for (gm::ShaderNodeBase* node : m_nodes) node->removeReference();
    m_descs.clear();
    m_nodes.clear();
    m_nodePositions.clear();
}

MaterialSystemBase* GraphMaterialSystem::create(const DeviceList&) { return new GraphMaterialSystem; }

int64_t GraphMaterialSystem::nodePosition(const gm::ShaderNodeBase* node) const
{
    const auto it = m_nodePositions.find(node);
    // A map entry counts only if the array confirms it: the position must lie inside m_nodes and
    // hold this very node. An outdated entry therefore reads as absent.
    if (it == m_nodePositions.end() || it->second >= m_nodes.getSize() || m_nodes[it->second] != node) return -1;
    return static_cast<int64_t>(it->second);
}

// The node must not be registered yet, since its map entry is overwritten. The map is written
// first, with the size before the append as the position. If the array then cannot grow, erasing
// that entry restores the agreement between the two.
bool GraphMaterialSystem::appendNode(gm::ShaderNodeBase* node)
{
    try
    {
        m_nodePositions[node] = m_nodes.getSize();
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    if (m_nodes.pushBack(node)) return true;
    m_nodePositions.erase(node);
    return false;
}

void GraphMaterialSystem::pushBack(gm::ShaderNodeBase* node)
{
    if (!node) return;
    if (nodePosition(node) >= 0)
    {
        LogWriter::getInstance().print(LOG_MAT, "%s %s already exists\n", "gm::ShaderNodeBase", node->getName());
        return;
    }
    if (!appendNode(node)) throw std::bad_alloc();
}

void GraphMaterialSystem::pushBackDesc(gm::GraphMaterialDesc* desc)
{
    registerOnce(m_descs, desc, "gm::GraphMaterialDesc");
}

gm::ShaderNodeBase* GraphMaterialSystem::adopt(gm::ShaderNodeBase* node)
{
    if (!appendNode(node))
    {
        node->removeReference();
        throw std::bad_alloc();
    }
    return node;
}

gm::ShaderNodeBase* GraphMaterialSystem::makeNode(uint32_t type) { return adopt(gm::createShaderNode(type)); }

// Slots 0 to 3 take x, y, z and w. The node is registered before it is filled, so the system
// already owns it if a later step fails.
gm::ShaderNodeBase* GraphMaterialSystem::makeConstant(const float4& value)
{
    gm::ShaderNodeBase* constant = makeNode(NODE_CONSTANT_TEXTURE);
    constant->setInputFloat(0, value.x);
    constant->setInputFloat(1, value.y);
    constant->setInputFloat(2, value.z);
    constant->setInputFloat(3, value.w);
    return constant;
}

gm::GraphMaterialDesc* GraphMaterialSystem::adoptDesc(gm::GraphMaterialDesc* desc)
{
    if (!m_descs.pushBack(desc))
    {
        desc->removeReference();
        throw std::bad_alloc();
    }
    return desc;
}

gm::GraphMaterialDesc* GraphMaterialSystem::makeDesc(const char* name, gm::ShaderNodeBase* surface,
                                                     gm::ShaderNodeBase* emissive)
{
    auto* desc = new gm::GraphMaterialDesc(name);
    desc->m_surface = surface;
    desc->m_emissive = emissive;
    return adoptDesc(desc);
}

void GraphMaterialSystem::removeNode(const gm::ShaderNodeBase* node)
{
    const int64_t i = nodePosition(node);
    if (i < 0) return;
    removeAt(m_nodes, static_cast<uint64_t>(i));
    // With nodes A, B, C, removing A moves C to position 0 and leaves size 2, so C's entry becomes
    // 0. Removing C instead gives i = 2, which is not below 2: nothing moved, and only the entry
    // of C is erased.
    if (static_cast<uint64_t>(i) < m_nodes.getSize()) m_nodePositions[m_nodes[i]] = static_cast<uint64_t>(i);
    m_nodePositions.erase(node);
}

void GraphMaterialSystem::removeDesc(const gm::GraphMaterialDesc* desc)
{
    const int64_t i = positionOf(m_descs, desc);
    if (i < 0) return;
    // The last description takes position i and with it a new material index, so indices obtained
    // earlier may no longer fit.
    removeAt(m_descs, static_cast<uint64_t>(i));
    // The description is still readable here because removal does not release the system's
    // reference. Its own volume link stays; only the links of the others are cleared.
    if (!desc->m_volume) return;
    for (gm::GraphMaterialDesc* other : m_descs)
        if (other->m_volume == desc->m_volume) other->m_volume = nullptr;
}

gm::ShaderNodeBase* GraphMaterialSystem::findClosure(const gm::ShaderNodeBase* root, uint32_t type)
{
    return gm::GraphMaterialSystemImpl::findClosure(root, type);
}

MaterialNode* GraphMaterialSystem::query(const char* name)
{
    if (!name) return nullptr;
    // Names need not be unique: the match at the lowest position wins. Shader nodes are not
    // searched.
    for (gm::GraphMaterialDesc* desc : m_descs)
        if (std::strcmp(desc->getName(), name) == 0) return desc;
    return nullptr;
}

uint32_t GraphMaterialSystem::indexOf(const void* description) const
{
    if (m_descs.isEmpty()) return kNotFound;
    // Null stands for the description at position 0, which is the default material as long as it
    // has not been removed. With no descriptions at all, even null gives kNotFound.
    if (!description) return 0;
    // Every hit asks: the node is compared with each description seen as a
    // node, which finds what a cast to the description type would, without
    // the cast. A node that is no description equals none of them.
    const auto* node = static_cast<const Node*>(description);
    for (uint64_t i = 0; i < m_descs.getSize(); ++i)
        if (static_cast<const Node*>(m_descs[i]) == node) return static_cast<uint32_t>(i);
    return kNotFound;
}

uint32_t GraphMaterialSystem::getSizeOfMaterialDesc() const
{
    ErrorStruct::processError(__FILE__, __LINE__, "0", "not implemented", 5);
}

void GraphMaterialSystem::remove(const MaterialNode*)
{
    LogWriter::getInstance().print(LOG_ERROR, "GraphMaterialSystem::remove is not implemented\n");
}

MaterialSystemBase::IteratorBase* GraphMaterialSystem::begin() const { return new GraphMaterialSystemIterator(this, 0); }

MaterialSystemBase::IteratorBase* GraphMaterialSystem::end() const
{
    // The position is fixed at the time of the call, so registering or removing entries afterwards
    // makes this end outdated. The system keeps no pointer to the iterator it allocates.
    return new GraphMaterialSystemIterator(this, static_cast<int>(m_nodes.getSize() + m_descs.getSize()));
}

void GraphMaterialSystem::setUserTextureCode(int index, const char* code)
{
    if (index < 0 || index >= kUserTextureCount) return;
    // Scanning stops one byte past the limit, so an overlong text is not read to its end. Exactly
    // 65536 bytes are accepted. The limit applies to the text as given; the stored body can be up
    // to four times as long, since each space becomes four characters.
    if (code && strnlen(code, kMaxUserTextureCodeBytes + 1) > kMaxUserTextureCodeBytes)
        ErrorStruct::processError(__FILE__, __LINE__, "0", "user texture code too long", 4);
    std::string text;
    // Null is treated as an empty text, so it clears the body and does not bring back the default.
    for (const char* c = code ? code : ""; *c; ++c)
    {
        if (breaksDefinition(static_cast<unsigned char>(*c)))
            ErrorStruct::processError(__FILE__, __LINE__, "0",
                                      "user texture code holds a character a compiler definition cannot carry", 5);
        if (*c == ' ')
            text += "/**/";
        else
            text += *c;
    }
    // The new body is built aside and moved in only after every character has passed, so a refused
    // text leaves the previous one in place.
    m_userTextureCode[index] = std::move(text);
}
} // namespace Tarnel
