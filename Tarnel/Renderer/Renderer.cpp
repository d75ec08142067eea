/*
 * Brings one core context node and the engine interface together and takes them apart again.
 * Initialize hooks three callbacks into the node's scene graph, reads the context properties,
 * allocates the interface, and builds on it the render context, the default material and the
 * compositing context before the device names are published on the node. The destructor unhooks
 * the callbacks first and drops the interface last. The remaining methods need that state:
 * clearing and aborting go through the interface, and the enum conversions add the context node
 * for error reports.
 */
#include "Renderer/Renderer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <Kaltor.h>
#include <ObException.h>
#include <ObrinSG.h>

#include "Renderer/ContextParameters.h"
#include <Plugin/CreationFlags.h>
#include "Renderer/ThrowIfFailed.h"
#include "Tarnel/Api.h"
#include "Tarnel/BuildInfo.h"
#include "Tarnel/CompositeHelpers.h"
#include "Enums/EnumConversions.h"

namespace Tarnel
{
namespace
{
constexpr const char* kCannotCreate = "TarnelContext: can't create Tarnel object";
constexpr const char* kCannotApply = "TarnelContext: can't apply the setting";

// The renderer's callbacks, as distinct callable types so that the renderer
// can find exactly its own entries in the graph's lists again.
struct NodeListener
{
    Renderer* renderer;
    // A member pointer lets this one type serve both the creation and the deletion list; the list
    // an entry sits in does not matter when it is looked up again.
    void (Renderer::*handler)(SGNode*);
    void operator()(SGNode* node) const { (renderer->*handler)(node); }
};

// Carries the key and data of a property change as well, so it sits in a callback's onProperty
// slot, where NodeListener sits in onNode.
struct ChangeListener
{
    Renderer* renderer;
    void operator()(SGNode* node, const unsigned& key, void* data) const
    {
        renderer->OnPropertyChanged(node, key, data);
    }
};

// Tells whether a callback was registered by this renderer. target() gives null unless the stored
// callable has exactly the type Listener, so entries of other code yield false and stay in the
// list; the renderer comparison then spares those of a second renderer on the same graph.
template <class Listener, class Callback>
bool ownedBy(const Callback& callback, const Renderer* renderer)
{
    if (const auto* listener = callback.onNode.template target<Listener>())
        return listener->renderer == renderer;
    if (const auto* listener = callback.onProperty.template target<Listener>())
        return listener->renderer == renderer;
    return false;
}

// Releases an interface object through its deallocation.
void deallocateApi(Api* api)
{
    Api::deallocate(api);
}
} // namespace

Renderer::Renderer() = default;

Renderer::~Renderer()
{
    // The graph's entries hold a raw pointer to this object, so they must be gone before any
    // member is torn down.
    unregisterCallbacks();
    // The compositing context is the renderer's own; it goes before the
    // interface whose device it runs on.
    if (m_compositingContext)
        Api::removeReference(m_compositingContext);
    m_compositingContext = nullptr;
    // The maps' storage goes with the members; the engine objects they point
    // at were released as the core deleted its nodes. The last share of the
    // interface deallocates it.
}

void Renderer::registerCallbacks(const SGraphPtr& graph)
{
    if (!graph)
        KZR_THROW(KZR_ERROR_INTERNAL_ERROR, "TarnelContext: the context has no scene graph", m_contextNode);
    SGraph::Callback created;
    created.onNode = NodeListener{this, &Renderer::OnNodeCreated};
    SGraph::Callback deleted;
    deleted.onNode = NodeListener{this, &Renderer::OnNodeDeleted};
    SGraph::Callback changed;
    changed.onProperty = ChangeListener{this};
    graph->nodeCreatedCallbacks.push_back(std::move(created));
    graph->nodeDeletedCallbacks.push_back(std::move(deleted));
    graph->propertyChangedCallbacks.push_back(std::move(changed));
    m_graph = graph;
}

void Renderer::unregisterCallbacks()
{
    // The lock keeps the graph alive during the removal. If the graph has already gone, its lists
    // went with it and nothing is left to remove.
    const SGraphPtr graph = m_graph.lock();
    if (!graph)
        return;
    // The tag argument is used only for its type; its null renderer is never compared.
    auto removeOwn = [this](std::vector<SGraph::Callback>& list, auto listenerTag) {
        using Listener = decltype(listenerTag);
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [this](const SGraph::Callback& c) { return ownedBy<Listener>(c, this); }),
                   list.end());
    };
    removeOwn(graph->nodeCreatedCallbacks, NodeListener{});
    removeOwn(graph->nodeDeletedCallbacks, NodeListener{});
    removeOwn(graph->propertyChangedCallbacks, ChangeListener{});
    // Makes a repeated call return early.
    m_graph.reset();
}

void Renderer::Initialize(Node* context)
{
    // A renderer serves one context: once the render context exists, another Initialize throws
    // before touching anything.
    if (m_nodeRenderContext)
        throw ObException(__FILE__, __LINE__, KZR_ERROR_INVALID_PARAMETER, "m_nodeRenderContext already exists",
                          m_contextNode);
    if (!context)
        KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "TarnelContext: no context node", nullptr);

    SGPropertySet& properties = context->properties;
    // The destructor removes these entries even when a later step here throws.
    registerCallbacks(properties.GetProperty<SGraphPtr>(KZR_NODE_SCENE_GRAPH));

    // The adjusted flags are kept, because both the device mask below and publishDeviceNames must
    // work from the same set.
    m_creationFlags = applyMetalFlag(properties.GetProperty<SGUInt>(KZR_CONTEXT_CREATION_FLAGS), replaceClWithMetal());

    const SGString cachePath = properties.GetProperty<SGString>(KZR_CONTEXT_CACHE_PATH);
    const SGUInt threadLimit = properties.GetProperty<SGUInt>(KZR_CONTEXT_CPU_THREAD_LIMIT);
    const SGUInt samplerType = properties.GetProperty<SGUInt>(KZR_CONTEXT_SAMPLER_TYPE);
    const auto compileCallback =
        reinterpret_cast<DeviceLayer::CompileCallback>(properties.GetProperty<SGPtr>(KZR_CONTEXT_COMPILE_CALLBACK_FUNC));
    void* compileCallbackData = properties.GetProperty<SGPtr>(KZR_CONTEXT_COMPILE_CALLBACK_DATA);

    Api::setGlobalOption("materialsystem", "graph");
    Api::setGlobalOption("textureformatLDR", "float");
    Api::setGlobalOption("textureformatHDR", "rgba16f");
    Api::setLogFilter(0);
    Api::setLogFilter(2);
    // With the debug flag an empty cache path falls back to ./cache/; without the flag an empty
    // path leaves logDir unset here.
    if (m_creationFlags & kDebugCreationFlag)
    {
        Api::setLogFilter(0x7FFFFFFF);
        Api::setGlobalOption("logDir", cachePath.empty() ? "./cache/" : cachePath.c_str());
    }
    else if (!cachePath.empty())
    {
        Api::setGlobalOption("logDir", cachePath.c_str());
    }

    const uint32_t deviceMask = deviceMaskFromCreationFlags(m_creationFlags);
    // The thread limit read above reaches only the second path; the GL path is not given it.
    Api* api = (m_creationFlags & kGlInteropCreationFlag)
                   ? DevApi::allocateFromGL(deviceMask, 0, 0, compileCallback, compileCallbackData)
                   : Api::allocate(deviceMask, 1980, 1080, threadLimit, compileCallback, compileCallbackData);
    if (api)
    {
        try
        {
            m_api = std::shared_ptr<Api>(api, &deallocateApi);
        }
        catch (...)
        {
            Api::deallocate(api);
            throw;
        }
    }
    // The engine's own error is checked first, so its message wins; the null test then catches an
    // allocation that returned nothing without reporting an error.
    TARNEL_APPLY_CHECK(kCannotCreate, nullptr);
    if (!m_api)
        KZR_THROW(KZR_ERROR_INTERNAL_ERROR, kCannotCreate, nullptr);

    m_nodeRenderContext = m_api->createRenderContext("context");
    TARNEL_APPLY_CHECK(kCannotCreate, nullptr);
    m_api->set(m_nodeRenderContext);
    m_api->set1u64(m_nodeRenderContext, "version", kBuildStamp);
    m_api->deleteNodes(m_nodeRenderContext, NODE_POST_EFFECT);
    TARNEL_APPLY_CHECK(kCannotCreate, nullptr);

    // Room for seven characters and the terminator.
    char samplerName[8];
    ObToTarnelSamplerType(samplerType, context, samplerName);
    m_api->setString(m_nodeRenderContext, "samplertype", samplerName);
    m_api->set(m_nodeRenderContext, "pdfthreshold", 0.005f);
    // 65535 is 0xFFFF, the low sixteen bits set; a float holds it exactly, being below 2^24.
    m_api->set(m_nodeRenderContext, "stage", 65535.0f, 0.0f, 0.0f, 0.0f);
    m_api->set(m_nodeRenderContext, "maxRecursion", 2.0f, 0.0f, 0.0f, 0.0f);
    m_api->set(m_nodeRenderContext, "raycastepsilon", 0.0001f, 0.0f, 0.0f, 0.0f);
    m_api->set(m_nodeRenderContext, "aoraylength", 5.0f, 0.0f, 0.0f, 0.0f);
    m_api->set(m_nodeRenderContext, "roughnessCap", 0.0f, 0.0f, 0.0f, 0.0f);
    m_api->set(m_nodeRenderContext, "rr.depth", 3.0f, 0.0f, 0.0f, 0.0f);
    m_api->set(m_nodeRenderContext, "rr.minthreshold", 0.2f, 0.0f, 0.0f, 0.0f);
    TARNEL_APPLY_CHECK(kCannotApply, nullptr);

    m_defaultMaterial = m_api->createMaterial("defaultshader", 1);
    m_api->set(m_defaultMaterial, "kd", 0.7f, 0.7f, 0.7f, 1.0f);
    TARNEL_APPLY_CHECK(kCannotCreate, nullptr);

    // Until here m_contextNode is null, which is why the checks above pass nullptr. It must be set
    // before publishDeviceNames, which dereferences it.
    m_contextNode = context;
    m_compositingContext = createCompCtxt(m_api.get());
    TARNEL_APPLY_CHECK("TarnelContext: can't create CompositeContext object", nullptr);

    publishDeviceNames();
}

// Writes a string for each entry of kDeviceNameKeys, empty when the device's creation flag is not
// set, so readers find the property either way.
void Renderer::publishDeviceNames()
{
    SGPropertySet& properties = m_contextNode->properties;
    for (const DeviceNameKey& entry : kDeviceNameKeys)
    {
        std::string name;
        if (m_creationFlags & entry.creationFlag)
        {
            const size_t size = GetInfoSize(entry.key);
            if (size > 0)
            {
                // The zeroed buffer and the bounded strnlen cope with both padding and a missing
                // terminator: a size of 6 holding "GPU0" and two zeros gives a name of 4
                // characters.
                std::vector<char> buffer(size, '\0');
                GetInfo(entry.key, buffer.data(), size);
                name.assign(buffer.data(), strnlen(buffer.data(), size));
            }
        }
        // A property added here gets no change notice from this method; only an overwritten one
        // does.
        if (!properties.HasProperty(entry.key))
        {
            properties.AddProperty(entry.key, SGString(name));
            continue;
        }
        ObrinSG::IProperty& stored = properties.GetIProperty(entry.key);
        // A value stored under another type is marked replaceable before the string is set over
        // it.
        if (stored.GetTypeId() != ObrinSG::TypeIdOf<SGString>())
            stored.replaceable = true;
        properties.SetProperty(entry.key, SGString(name));
        m_contextNode->NotifyPropertyChanged(entry.key, nullptr);
    }
}

// Nothing to do with the graph here, since Initialize takes it from the context node's properties.
void Renderer::InitializeProperties(SGraphPtr /*graph*/) {}

void Renderer::GetContextParametersList(ParameterDescMap& parameters)
{
    insertContextParameters(parameters);
}

void Renderer::ClearMemory()
{
    // Before Initialize this fails with an error, whereas Abort quietly does nothing.
    if (!m_api)
        KZR_THROW(KZR_ERROR_INTERNAL_ERROR, "TarnelContext: compile failed", m_contextNode);
    DevApi::forceClear(m_api.get());
    m_api->compile();
    TARNEL_APPLY_CHECK("TarnelContext: compile failed", m_contextNode);
}

void Renderer::Abort()
{
    if (m_api)
        m_api->abort();
}

void Renderer::GetDeviceName(kzr_context_info key, std::string& out) const
{
    const uint32_t bit = deviceBitOfNameKey(key, m_creationFlags);
    if (!bit)
        return;
    // Selector 2 asks for the board name, selector 1 further down for the device name.
    const char* board = Api::getDeviceInfo(bit, 2);
    if (board && board[0])
    {
        out = board;
        return;
    }
    const char* name = Api::getDeviceInfo(bit, 1);
    // Assigning a null pointer to a std::string is undefined, so null becomes an empty name.
    out = name ? name : "";
}

// The Tarnel:: qualifier is needed here and in the conversions below: an unqualified name would
// find the member itself, which takes one argument, and the call would not compile.
AOVChannel Renderer::ObrinRenderToTarnelAOV(kzr_aov aov) const
{
    return Tarnel::ObrinRenderToTarnelAOV(aov, m_contextNode);
}
uint32_t Renderer::KZRtoTarnel_subdinterop(kzr_subdiv_boundary_interfop_type rule) const
{
    return Tarnel::KZRtoTarnel_subdinterop(rule, m_contextNode);
}
// The lookup arrives as a plain integer, so the compiler cannot keep out values that match no
// enumerator.
InputLookups Renderer::KZRtoTarnel_lookup(uint32_t lookup) const
{
    return Tarnel::KZRtoTarnel_lookup(lookup, m_contextNode);
}
uint32_t Renderer::TarneltoKZR_lookup(InputLookups lookup) const
{
    return Tarnel::TarneltoKZR_lookup(lookup, m_contextNode);
}
TransformTypes Renderer::KZRtoTarnel_MaterialTransform(uint32_t op) const
{
    return Tarnel::KZRtoTarnel_MaterialTransform(op, m_contextNode);
}
uint32_t Renderer::TarneltoKZR_MaterialTransform(TransformTypes op) const
{
    return Tarnel::TarneltoKZR_MaterialTransform(op, m_contextNode);
}
UvProceduralTypes Renderer::KZRtoTarnel_uvtype(uint32_t type) const
{
    return Tarnel::KZRtoTarnel_uvtype(type, m_contextNode);
}
uint32_t Renderer::TarneltoKZR_uvtype(UvProceduralTypes type) const
{
    return Tarnel::TarneltoKZR_uvtype(type, m_contextNode);
}
// Wrap and filter results are both uint32_t, so the compiler will not notice if a caller swaps
// them.
uint32_t Renderer::KZRtoTarnel_textureWrap(kzr_image_wrap_type wrap) const
{
    return Tarnel::KZRtoTarnel_textureWrap(wrap, m_contextNode);
}
uint32_t Renderer::KZRtoTarnel_textureFilter(kzr_image_filter_type filter) const
{
    return Tarnel::KZRtoTarnel_textureFilter(filter, m_contextNode);
}
ArithmeticOps Renderer::KZRtoTarnel_arithmeticOp(kzr_material_node_arithmetic_operation op) const
{
    return Tarnel::KZRtoTarnel_arithmeticOp(op, m_contextNode);
}
// The context node is read at call time; a conversion made before Initialize has stored it passes
// null.
kzr_material_node_arithmetic_operation Renderer::TarneltoKZR_arithmeticOp(ArithmeticOps op) const
{
    return Tarnel::TarneltoKZR_arithmeticOp(op, m_contextNode);
}
} // namespace Tarnel
