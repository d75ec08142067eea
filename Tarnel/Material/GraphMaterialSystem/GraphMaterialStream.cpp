// The graph material system's record of a scene stream: writing every node
// and description, reading them back (older layouts included) and linking
// them once every record of the stream has been read.
//
// Every link in the stream is the writer's address of its target. A read
// section is checked whole before anything of it is registered, so a failed
// load leaves neither stream addresses nor half-read nodes in the system.
#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"

#include "Base/Error.h"
#include "Base/LogWriter.h"
#include "Material/GraphMaterialSystem/GraphMaterialDesc.h"
#include "Material/GraphMaterialSystem/GraphWalk.h"
#include "Notify/PointerTranslator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <set>
#include <unordered_set>
#include <vector>

namespace Tarnel
{
namespace
{
constexpr unsigned kTypeNameBytes = 64;
constexpr unsigned kIdentityBytes = 8;
// Node type (4) and six slots (48), as gm::ShaderNodeBase writes them.
constexpr unsigned kNodePayloadBytes = 4 + 8 * gm::ShaderNodeBase::kSlots;

// The layout changes, by the last version that still has the older form.
constexpr uint32_t kLastIndexedTypeVersion = 3;
constexpr uint32_t kLastRefractionSlot3Version = 8;
constexpr uint32_t kLastSquaredRoughnessVersion = 8;
constexpr uint32_t kLastNormalMapVersion = 2;

// Node types of the streams that name them by index.
constexpr uint32_t kTypesUpTo2[] = {0,   1,   2,   4,   255, 256, 257, 258, 260, 261, 262, 263, 264,
                                    265, 266, 267, 268, 269, 271, 511, 512, 513, 514, 515, 516, 517,
                                    520, 767, 768, 769, 770, 771, 1023, 1024, 1025, 1279, 1280};
constexpr uint32_t kTypesOf3[] = {0,   1,   2,   3,   4,   255, 256, 257, 258, 260, 261, 262, 263,
                                  264, 265, 266, 267, 268, 269, 271, 511, 512, 513, 514, 515, 516,
                                  517, 520, 767, 768, 769, 770, 771, 1023, 1024, 1025, 1279, 1280};
static_assert(std::size(kTypesUpTo2) == 37 && std::size(kTypesOf3) == 38);

[[noreturn]] void malformed(const char* message)
{
    ErrorStruct::processError(__FILE__, __LINE__, "0", message, 4);
}

template <class T>
T readValue(StreamBase& stream)
{
    T value{};
    stream.read(&value, sizeof(value));
    return value;
}

// Refuses a count the stream's remaining bytes cannot hold at recordBytes
// each (a stream that does not know its length passes).
void checkCount(const StreamBase& stream, int32_t count, uint64_t recordBytes, const char* what)
{
    if (count < 0) malformed(what);
    if (static_cast<uint64_t>(count) > stream.getRemaining() / recordBytes) malformed(what);
}

// Room reserved ahead for a checked count: a stream that does not know its
// length cannot vouch for a large one, so the rest grows as records arrive.
size_t initialCapacity(int32_t count) { return static_cast<size_t>(std::min(count, 4096)); }

// Objects read but not yet handed to the system: released unless taken.
template <class T>
struct Staged
{
    std::vector<std::pair<uint64_t, T*>> m_items;
    Staged() = default;
    Staged(const Staged&) = delete;
    Staged& operator=(const Staged&) = delete;
    ~Staged()
    {
        for (auto& item : m_items)
            if (item.second) item.second->removeReference();
    }
    void add(uint64_t identity, T* object)
    {
        try
        {
            m_items.emplace_back(identity, object);
        }
        catch (...)
        {
            object->removeReference();
            throw;
        }
    }
};

// The node type of the next record, or kNotFound for a type name this build
// does not know (its record then still has to be read past).
uint32_t readNodeType(StreamBase& stream, uint32_t version)
{
    if (version <= kLastIndexedTypeVersion)
    {
        const uint32_t index = readValue<uint32_t>(stream);
        const uint32_t* table = version == kLastIndexedTypeVersion ? kTypesOf3 : kTypesUpTo2;
        const size_t size = version == kLastIndexedTypeVersion ? std::size(kTypesOf3) : std::size(kTypesUpTo2);
        if (index >= size) malformed("material node type index outside its table");
        return table[index];
    }
    char name[kTypeNameBytes];
    stream.read(name, sizeof(name));
    if (!std::memchr(name, 0, sizeof(name))) malformed("material node type name without a terminator");
    const auto it = GraphMaterialSystem::s_nameToNodeType.find(name);
    if (it == GraphMaterialSystem::s_nameToNodeType.end())
    {
        LogWriter::getInstance().print(LOG_ERROR, "Material node not found %s\n", name);
        return GraphMaterialSystem::kNotFound;
    }
    return it->second;
}

gm::ShaderNodeBase* createOfType(uint32_t type)
{
    const auto row = GraphMaterialSystem::s_mpMap.find(static_cast<int>(type));
    if (row == GraphMaterialSystem::s_mpMap.end() || !row->second.m_create)
        malformed("material node type without a node class");
    gm::ShaderNodeBase* node = row->second.m_create();
    if (!node) throw std::bad_alloc();
    return node;
}

void writeTypeName(StreamBase& stream, uint32_t type)
{
    char name[kTypeNameBytes] = {};
    const auto it = GraphMaterialSystem::s_nodeTable.find(type);
    if (it != GraphMaterialSystem::s_nodeTable.end())
        std::strncpy(name, it->second.c_str(), sizeof(name) - 1);
    stream.write(name, sizeof(name));
}

template <class T>
void appendAll(Array<T*>& list, Staged<T>& staged)
{
    if (!list.setSize(list.getSize() + staged.m_items.size())) throw std::bad_alloc();
    uint64_t at = list.getSize() - staged.m_items.size();
    for (auto& item : staged.m_items)
    {
        list[at++] = item.second;
        item.second = nullptr; // the system's reference now
    }
}

bool isRoughnessClosure(uint32_t type)
{
    return type == NODE_CLOSURE_MICROFACET || type == NODE_CLOSURE_MICROFACET_BECKMANN || type == NODE_CLOSURE_PHONG;
}
} // namespace

void GraphMaterialSystem::serialize(StreamBase& stream) const
{
    const int32_t nodeCount = static_cast<int32_t>(m_nodes.getSize());
    stream.write(&nodeCount, sizeof(nodeCount));
    for (const gm::ShaderNodeBase* node : m_nodes)
    {
        writeTypeName(stream, node->m_type);
        const uint64_t identity = reinterpret_cast<uintptr_t>(node);
        stream.write(&identity, sizeof(identity));
        node->serialize(stream);
    }
    const int32_t descCount = static_cast<int32_t>(m_descs.getSize());
    stream.write(&descCount, sizeof(descCount));
    for (const gm::GraphMaterialDesc* desc : m_descs)
    {
        const uint64_t identity = reinterpret_cast<uintptr_t>(desc);
        stream.write(&identity, sizeof(identity));
        desc->serialize(stream);
    }
}

void GraphMaterialSystem::deserialize(StreamBase& stream, PointerTranslator* translator, uint32_t version)
{
    const uint64_t nodeRecordBytes =
        (version <= kLastIndexedTypeVersion ? 4 : kTypeNameBytes) + kIdentityBytes + kNodePayloadBytes;
    const uint64_t descRecordBytes =
        kIdentityBytes + (version <= gm::GraphMaterialDesc::kLastVersionWithoutHeteroVolume ? 24 : 32);

    const int32_t nodeCount = readValue<int32_t>(stream);
    checkCount(stream, nodeCount, nodeRecordBytes, "material node count larger than the stream");
    Staged<gm::ShaderNodeBase> nodes;
    nodes.m_items.reserve(initialCapacity(nodeCount));
    for (int32_t i = 0; i < nodeCount; ++i)
    {
        const uint32_t type = readNodeType(stream, version);
        const uint64_t identity = readValue<uint64_t>(stream);
        if (type == kNotFound)
        {
            unsigned char dropped[kNodePayloadBytes];
            stream.read(dropped, sizeof(dropped));
            continue;
        }
        gm::ShaderNodeBase* node = createOfType(type);
        nodes.add(identity, node);
        node->deserialize(stream);
        if (version > kLastIndexedTypeVersion && version <= kLastRefractionSlot3Version &&
            node->m_type == NODE_CLOSURE_REFRACTION)
            node->m_inputs[3] = 0;
    }

    const int32_t descCount = readValue<int32_t>(stream);
    checkCount(stream, descCount, descRecordBytes, "material description count larger than the stream");
    Staged<gm::GraphMaterialDesc> descs;
    descs.m_items.reserve(initialCapacity(descCount));
    for (int32_t i = 0; i < descCount; ++i)
    {
        const uint64_t identity = readValue<uint64_t>(stream);
        auto* desc = new gm::GraphMaterialDesc();
        descs.add(identity, desc);
        desc->deserialize(stream, version);
    }

    // The whole section is read and checked; only allocation can fail now.
    if (!m_linkPending)
    {
        m_firstUnlinkedNode = m_nodes.getSize();
        m_firstUnlinkedDesc = m_descs.getSize();
        m_linkPending = true;
    }
    m_version = version;
    std::vector<std::pair<uint64_t, void*>> records;
    records.reserve(nodes.m_items.size() + descs.m_items.size());
    for (const auto& [identity, node] : nodes.m_items) records.emplace_back(identity, node);
    for (const auto& [identity, desc] : descs.m_items) records.emplace_back(identity, desc);
    const size_t nodeRecords = nodes.m_items.size();
    const uint64_t firstNew = m_nodes.getSize();
    appendAll(m_nodes, nodes);
    for (uint64_t i = firstNew; i < m_nodes.getSize(); ++i) m_nodePositions[m_nodes[i]] = i;
    appendAll(m_descs, descs);
    for (size_t i = 0; i < nodeRecords; ++i)
        m_streamNodes[records[i].first] = static_cast<gm::ShaderNodeBase*>(records[i].second);
    if (translator)
        for (const auto& [identity, object] : records) translator->pushBack(identity, object);
}

void GraphMaterialSystem::fixPointer(const PointerTranslator* translator)
{
    if (!m_linkPending) return;
    m_linkPending = false;
    const uint64_t firstNode = std::min<uint64_t>(m_firstUnlinkedNode, m_nodes.getSize());
    const uint64_t firstDesc = std::min<uint64_t>(m_firstUnlinkedDesc, m_descs.getSize());
    m_firstUnlinkedNode = m_nodes.getSize();
    m_firstUnlinkedDesc = m_descs.getSize();
    std::map<uint64_t, gm::ShaderNodeBase*> streamNodes;
    streamNodes.swap(m_streamNodes);

    // A node link may only name a node of this section; a texture or buffer
    // link never does. Anything else is no object of the right kind: null.
    const auto nodeOf = [&](uint64_t identity) -> gm::ShaderNodeBase* {
        const auto it = streamNodes.find(identity);
        return it == streamNodes.end() ? nullptr : it->second;
    };
    const auto outsideObject = [&](uint64_t identity) -> void* {
        if (!translator || streamNodes.count(identity)) return nullptr;
        return translator->translate(identity);
    };
    // A texture or buffer input takes an object of its own kind or nothing;
    // a link to a node of another kind (a material node of this section, a
    // texture where a buffer belongs, a shape) makes the section malformed.
    // It is found before anything is linked: the section's links are then
    // cut, so no stream address stays behind, and the section is refused.
    const auto wrongKind = [&](const gm::ShaderNodeBase& node, uint64_t identity) {
        const auto expected = node.m_type == NODE_BUFFER_SAMPLER ? PointerTranslator::Kind::DataBuffer
                                                                   : PointerTranslator::Kind::Texture;
        PointerTranslator::Kind kind{};
        return streamNodes.count(identity) != 0 ||
               (translator && translator->isRecorded(identity, kind) && kind != expected);
    };
    bool refused = false;
    for (uint64_t n = firstNode; n < m_nodes.getSize() && !refused; ++n)
        for (int i = 0; i < std::min(gm::ShaderNodeBase::kSlots, m_nodes[n]->getNConnections()); ++i)
            if (m_nodes[n]->m_inputs[i] != 0 && m_nodes[n]->isTexturePointer(i) &&
                wrongKind(*m_nodes[n], m_nodes[n]->m_inputs[i]))
                refused = true;
    if (refused)
    {
        for (uint64_t n = firstNode; n < m_nodes.getSize(); ++n)
            for (int i = 0; i < gm::ShaderNodeBase::kSlots; ++i)
                if (i >= m_nodes[n]->getNConnections() || m_nodes[n]->isTexturePointer(i) || m_nodes[n]->connectable(i))
                    m_nodes[n]->m_inputs[i] = 0;
        for (uint64_t d = firstDesc; d < m_descs.getSize(); ++d)
        {
            m_descs[d]->m_surface = nullptr;
            m_descs[d]->m_emissive = nullptr;
            m_descs[d]->m_volume = nullptr;
            m_descs[d]->m_heteroVolume = nullptr;
        }
        malformed("material texture or buffer input links a node of another kind");
    }

    for (uint64_t n = firstNode; n < m_nodes.getSize(); ++n)
    {
        gm::ShaderNodeBase* node = m_nodes[n];
        for (int i = 0; i < gm::ShaderNodeBase::kSlots; ++i)
        {
            uint64_t& slot = node->m_inputs[i];
            if (i >= node->getNConnections())
                slot = 0; // nothing reads it; a stream address must not stay
            else if (slot == 0)
                continue;
            else if (node->isTexturePointer(i))
                node->setInputPointer(i, outsideObject(slot));
            else if (node->connectable(i))
                node->setInputPointer(i, nodeOf(slot));
        }
    }
    // The links were written as stored: the section's nodes take places in
    // the order that later links keep.
    if (firstNode < m_nodes.getSize())
        gm::reorderGraph(m_nodes.getPtr() + firstNode, m_nodes.getSize() - firstNode);

    if (m_version <= kLastSquaredRoughnessVersion)
    {
        // A constant shared by several closures is still one stored value:
        // it takes the square root once.
        std::set<gm::ShaderNodeBase*> converted;
        for (uint64_t n = firstNode; n < m_nodes.getSize(); ++n)
        {
            const gm::ShaderNodeBase* node = m_nodes[n];
            if (!isRoughnessClosure(node->m_type)) continue;
            gm::ShaderNodeBase* roughness = node->getInputNode(3);
            if (!roughness || roughness->m_type != NODE_CONSTANT_TEXTURE || !converted.insert(roughness).second) continue;
            for (int c = 0; c < 4; ++c) roughness->setInputFloat(c, std::sqrt(roughness->getInputFloat(c)));
        }
    }

    for (uint64_t d = firstDesc; d < m_descs.getSize(); ++d)
    {
        gm::GraphMaterialDesc* desc = m_descs[d];
        const auto raw = [](const void* link) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(link)); };
        desc->m_surface = nodeOf(raw(desc->m_surface));
        desc->m_emissive = nodeOf(raw(desc->m_emissive));
        desc->m_volume = nodeOf(raw(desc->m_volume));
        desc->m_heteroVolume = desc->m_heteroVolume ? static_cast<Node*>(outsideObject(raw(desc->m_heteroVolume))) : nullptr;
    }

    if (m_version <= kLastNormalMapVersion)
    {
        // Such streams may not carry normal or bump maps: cut them off every
        // surface graph. Each node is visited once, so a cyclic graph ends.
        for (uint64_t d = firstDesc; d < m_descs.getSize(); ++d)
        {
            if (!m_descs[d]->m_surface) continue;
            std::unordered_set<const gm::ShaderNodeBase*> seen{m_descs[d]->m_surface};
            gm::NodeStack stack;
            stack.push(m_descs[d]->m_surface);
            while (!stack.empty())
            {
                auto* node = const_cast<gm::ShaderNodeBase*>(stack.pop());
                for (int i = 0; i < node->getNConnections(); ++i)
                {
                    const gm::ShaderNodeBase* child = gm::followedInput(node, i);
                    if (!child) continue;
                    if (child->m_type == NODE_NORMAL_MAP || child->m_type == NODE_BUMP_MAP)
                        node->m_inputs[i] = 0;
                    else if (seen.insert(child).second)
                        stack.push(child);
                }
            }
        }
    }
}
} // namespace Tarnel
