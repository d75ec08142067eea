#include "Scene/SceneSerialization.h"

#include <cstring>
#include <utility>
#include <vector>

#include <Base/Error.h>
#include <Base/LogWriter.h>

#include "Camera/Camera.h"
#include "Light/Ibl.h"
#include "Light/LightBase.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"
#include "EngineBase/Option.h"
#include "Scene/Scene.h"
#include "Scene/SceneImpl.h"
#include "Shape/InstancedShape.h"
#include "Shape/ShapeBase.h"
#include <Base/NodeType.h>
#include "Texture/TextureBase.h"
#include "Texture/TextureSystem/DefaultTextureSystem.h"
#include "Volume/HeteroVolumeNode.h"
#include "Volume/TransformCheck.h"

namespace Tarnel
{
namespace
{
// A closure kind that selects the scene's base environment slot.
constexpr uint32_t kBaseEnvKind = 0;

struct Header
{
    uint16_t m_kind = 0;
    uint16_t m_subtype = 0;
    uint32_t m_reserved = 0;
    uint64_t m_identity = 0;
    uint32_t m_hash = SceneSerialization::HASH_KEY;
    uint32_t m_version = SceneSerialization::VERSION;
};
static_assert(sizeof(Header) == SceneSerialization::kHeaderBytes);

void writeHeader(StreamBase& stream, uint16_t kind, uint16_t subtype = 0, const void* object = nullptr)
{
    Header h;
    h.m_kind = kind;
    h.m_subtype = subtype;
    h.m_identity = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(object));
    stream.write(&h, sizeof(h));
}

uint64_t identityOf(const void* node)
{
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(node));
}

// The option block: the fields the stream keeps, at fixed offsets, then
// reserved zero bytes. One list of (offset, field) serves both directions.
template <typename OptionT, typename Visit>
void optionBlockFields(OptionT& o, Visit&& visit)
{
    visit(0, o.m_rayCastEpsilon);
    visit(4, o.m_maxRecursion);
    visit(8, o.m_maxDiffuseDepth);
    visit(12, o.m_maxGlossyDepth);
    visit(16, o.m_maxRefractionDepth);
    visit(20, o.m_maxGlossyRefractionDepth);
    visit(24, o.m_pdfThreshold);
    visit(28, o.m_worldExtent);
    visit(32, o.m_xFlip);
    visit(33, o.m_yFlip);
    visit(36, o.m_radianceClamp);
    visit(40, o.m_multiHitCap);
}

void writeOptions(StreamBase& stream, const Option& o)
{
    uint8_t block[SceneSerialization::kOptionBlockBytes] = {};
    optionBlockFields(o, [&block](size_t offset, const auto& field) {
        std::memcpy(block + offset, &field, sizeof(field));
    });
    stream.write(block, sizeof(block));
}

void readOptions(StreamBase& stream, Option* o)
{
    uint8_t block[SceneSerialization::kOptionBlockBytes];
    stream.read(block, sizeof(block));
    if (!o)
        return;
    optionBlockFields(*o, [&block](size_t offset, auto& field) {
        std::memcpy(&field, block + offset, sizeof(field));
    });
}

// The work of one read: the translator, the nodes added so far with their
// stored identities, and the environment record's stored addresses.
class SceneReader
{
public:
    SceneReader(Scene& scene, Option* options, StreamBase& stream)
        : m_scene(scene), m_options(options), m_stream(stream)
    {
    }

    void run()
    {
        try
        {
            readRecords();
            registerEnvironmentTextures();
            linkAdded();
            m_linked = true;
            checkInstanceParents();
        }
        catch (...)
        {
            discard();
            throw;
        }
        if (m_environmentRead)
        {
            m_scene.setBackground(lookUpLight(m_background));
            m_scene.setEnvLight(lookUpLight(m_baseEnvironment), kBaseEnvKind);
        }
    }

private:
    void readRecords()
    {
        uint32_t version = 0;
        for (;;)
        {
            Header h;
            m_stream.read(&h, sizeof(h));
            TN_ASSERT(h.m_hash == SceneSerialization::HASH_KEY, "hash key wrong", 4);
            if (h.m_kind == SceneSerialization::RECORD_END)
                return;
            if (h.m_kind == SceneSerialization::RECORD_START)
            {
                version = h.m_version;
                continue;
            }
            if (h.m_version != version)
            {
                LogWriter::getInstance().print(LOG_IO, "SceneSerialization::Version Mismatch\n");
                TN_ASSERT(h.m_version == version, "record version differs from the stream's", 4);
            }
            readRecord(h, version);
        }
    }

    void readRecord(const Header& h, uint32_t version)
    {
        switch (h.m_kind)
        {
        case SceneSerialization::RECORD_ENVIRONMENT:
            m_stream.read(&m_background, sizeof(m_background));
            m_stream.read(&m_baseEnvironment, sizeof(m_baseEnvironment));
            m_environmentRead = true;
            return;
        case SceneSerialization::RECORD_OPTIONS:
            readOptions(m_stream, m_options);
            return;
        case SceneSerialization::RECORD_MATERIAL_SYSTEM:
            readMaterialSystem(version);
            return;
        case SceneSerialization::RECORD_TEXTURE_SYSTEM:
            readTextureSystem(version);
            return;
        default:
            readNode(h, version);
        }
    }

    void readMaterialSystem(uint32_t version)
    {
        if (MaterialSystemBase* attached = m_scene.getMaterialSystem())
        {
            auto* graph = dynamic_cast<GraphMaterialSystem*>(attached);
            TN_ASSERT(graph, "material record for a scene whose material system is not a graph", 4);
            graph->deserialize(m_stream, &m_translator, version);
            return;
        }
        attachNewSystem<GraphMaterialSystem>(version);
    }

    void readTextureSystem(uint32_t version)
    {
        if (TextureSystemBase* attached = m_scene.getTextureSystem())
            attached->deserialize(m_stream, &m_translator, version);
        else
            attachNewSystem<DefaultTextureSystem>(version);
    }

    // A system the scene lacked: read into a new one, which the scene then
    // owns alone; a failed read frees it.
    template <typename System>
    void attachNewSystem(uint32_t version)
    {
        auto* system = new System();
        try
        {
            system->deserialize(m_stream, &m_translator, version);
        }
        catch (...)
        {
            system->removeReference();
            throw;
        }
        m_scene.set(system);
        system->removeReference();
    }

    void readNode(const Header& h, uint32_t version)
    {
        SerializableNode* node = SceneImpl::create(h.m_kind, h.m_subtype);
        TN_ASSERT(node, "unknown record in the scene stream", 4);
        try
        {
            node->deserialize(m_stream, version);
            // A shape that cannot be placed cannot be traced either.
            if (const auto* shape = dynamic_cast<const ShapeBase*>(node))
                TN_ASSERT(hasInverse(*shape), "Singular transform matrix passed", 4);
            m_scene.pushBack(node);
        }
        catch (...)
        {
            node->removeReference();
            throw;
        }
        const int32_t nr = node->getRefCount();
        if (nr != 1)
        {
            // Not taken by the scene: the creator's reference is the last.
            if (nr == 0)
                node->removeReference();
            TN_ASSERT(nr == 1, "wrong", 4);
        }
        node->removeReference();
        if (h.m_kind == SceneSerialization::RECORD_CAMERA)
        {
            // A later camera record replaces (and so destroys) this one; the
            // camera holds no stored pointers and is nobody's link target.
            m_camera = node;
            return;
        }
        m_added.emplace_back(h.m_identity, node);
        m_translator.pushBack(h.m_identity, translationOf(node));
    }

    // The address the node's readers expect back: the shape or light base,
    // else the node itself.
    static void* translationOf(SerializableNode* node)
    {
        if (auto* shape = dynamic_cast<ShapeBase*>(node))
            return shape;
        if (auto* light = dynamic_cast<LightBase*>(node))
            return light;
        return node;
    }

    // The light re-created for a stored identity of the environment record;
    // null for 0, for an identity the stream did not define and for a node
    // that is not a light.
    Node* lookUpLight(uint64_t identity) const
    {
        if (identity == 0)
            return nullptr;
        for (auto it = m_added.rbegin(); it != m_added.rend(); ++it)
            if (it->first == identity)
                return dynamic_cast<LightBase*>(it->second) ? it->second : nullptr;
        return nullptr;
    }

    // Re-links the stored pointers of the nodes this read created and of the
    // material system's new nodes. Members the scene had before hold live
    // pointers, which a translation would turn into null, so they are left.
    void linkAdded()
    {
        for (const auto& entry : m_added)
            if (auto* node = dynamic_cast<SerializableNode*>(entry.second))
                node->fixPointer(&m_translator);
        if (auto* graph = dynamic_cast<GraphMaterialSystem*>(m_scene.getMaterialSystem()))
            graph->fixPointer(&m_translator);
    }

    // The translator does not know kinds: a stream could name a light or a
    // material as an instance's parent. Every parent must be a shape of the
    // scene other than the instance itself.
    void checkInstanceParents() const
    {
        const auto& shapes = m_scene.getShapes();
        for (const auto& entry : m_added)
            if (const auto* instance = dynamic_cast<const InstancedShape*>(entry.second))
            {
                const ShapeBase* parent = instance->getParent();
                const bool valid = !parent || (parent != instance && shapes.count(const_cast<ShapeBase*>(parent)));
                TN_ASSERT(valid, "instance parent is not a shape of the stream", 4);
            }
    }

    // Environment textures of the image-based lights read here join the
    // scene's texture system (which takes a reference of its own).
    void registerEnvironmentTextures()
    {
        TextureSystemBase* textures = m_scene.getTextureSystem();
        if (!textures)
            return;
        for (const auto& [identity, node] : m_added)
            if (auto* ibl = dynamic_cast<Ibl*>(node); ibl && ibl->getTexture())
                textures->pushBack2(ibl->getTexture());
    }

    // A failed read: material nodes already taken by the material system are
    // linked with what was read (unknown identities become null), and every
    // node this read added leaves the scene.
    void discard()
    {
        try
        {
            if (auto* graph = dynamic_cast<GraphMaterialSystem*>(m_scene.getMaterialSystem()); graph && !m_linked)
                graph->fixPointer(&m_translator);
        }
        catch (...)
        {
        }
        for (auto it = m_added.rbegin(); it != m_added.rend(); ++it)
            m_scene.remove(it->second);
        m_added.clear();
        if (m_camera && m_scene.getCamera() == m_camera)
            m_scene.remove(m_camera);
        m_camera = nullptr;
    }

    Scene& m_scene;
    Option* m_options;
    StreamBase& m_stream;
    SceneImpl m_translator;
    std::vector<std::pair<uint64_t, Node*>> m_added;
    // The camera of the last camera record read.
    Node* m_camera = nullptr;
    uint64_t m_background = 0;
    uint64_t m_baseEnvironment = 0;
    bool m_environmentRead = false;
    // Pointers were re-linked: running the fixing again would misread them.
    bool m_linked = false;
};
} // namespace

void SceneSerialization::serialize(const Scene* scene, const Option* options, StreamBase& stream)
{
    writeHeader(stream, RECORD_START);
    const Node* background = nullptr;
    const Node* baseEnvironment = nullptr;
    if (scene)
    {
        if (const Camera* camera = scene->getCamera())
        {
            writeHeader(stream, RECORD_CAMERA);
            camera->serialize(stream);
        }
        for (const ShapeBase* shape : scene->getShapes())
        {
            writeHeader(stream, RECORD_SHAPE, static_cast<uint16_t>(shape->getShapeType()), shape);
            shape->serialize(stream);
        }
        for (const LightBase* light : scene->getLights())
        {
            writeHeader(stream, RECORD_LIGHT, static_cast<uint16_t>(light->getLightType()), light);
            light->serialize(stream);
        }
        if (const auto* graph = dynamic_cast<const GraphMaterialSystem*>(scene->getMaterialSystem()))
        {
            writeHeader(stream, RECORD_MATERIAL_SYSTEM);
            graph->serialize(stream);
        }
        if (const TextureSystemBase* textures = scene->getTextureSystem())
        {
            writeHeader(stream, RECORD_TEXTURE_SYSTEM);
            textures->serialize(stream);
        }
        for (const Node* node : scene->getVolumes())
            if (const auto* volume = dynamic_cast<const HeteroVolumeNode*>(node))
            {
                writeHeader(stream, RECORD_SHAPE, kHeteroVolumeSubtype, volume);
                volume->serialize(stream);
            }
        background = scene->getBackground();
        baseEnvironment = scene->getEnvLight(kBaseEnvKind);
    }
    writeHeader(stream, RECORD_ENVIRONMENT);
    const uint64_t links[2] = {identityOf(background), identityOf(baseEnvironment)};
    stream.write(links, sizeof(links));
    if (options)
    {
        writeHeader(stream, RECORD_OPTIONS);
        writeOptions(stream, *options);
    }
    writeHeader(stream, RECORD_END);
}

void SceneSerialization::deserialize(Scene& scene, Option* options, StreamBase& stream)
{
    SceneReader(scene, options, stream).run();
}

void SceneSerialization::fixPointer(Scene& scene, const PointerTranslator* translator)
{
    for (ShapeBase* shape : scene.getShapes())
        shape->fixPointer(translator);
    for (LightBase* light : scene.getLights())
        light->fixPointer(translator);
    if (auto* graph = dynamic_cast<GraphMaterialSystem*>(scene.getMaterialSystem()))
        graph->fixPointer(translator);
    for (Node* node : scene.getVolumes())
        if (auto* serializable = dynamic_cast<SerializableNode*>(node))
            serializable->fixPointer(translator);
}
} // namespace Tarnel
