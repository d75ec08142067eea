/*
 * Brings a renderer up for one core context, ties it to the scene graph and takes both apart
 * again. Initialize reads the context's properties, registers three graph callbacks, builds and
 * checks the back end, and only then stores it in m_backend, which the other methods take as the
 * sign of an initialized renderer. Engine settings follow, and last the device names and default
 * user textures are written back to the context as text properties. The destructor undoes this in
 * a fixed order, callbacks first and back end last. The short overrides at the end do nothing or
 * return zero.
 */
#include "Core/KzrPlugin/RendererNext.h"

#include "Common/BuildInfo.h"
#include "Core/KzrBackendTarnelNext.h"
#include "Core/KzrPlugin/RendererErrors.h"

#include <Plugin/CreationFlags.h>

#include <ObrinSG.h>

#include <algorithm>
#include <cstring>
#include <sys/stat.h>
#include <vector>

namespace RendererTarnelNext
{
namespace
{
// The renderer's callbacks, as distinct callable types so that the renderer
// finds exactly its own entries in the graph's lists again.
struct CreatedListener
{
    RendererNext* renderer;
    void operator()(SGNode* node) const { renderer->OnNodeCreated(node); }
};

// Has the same shape as CreatedListener but must stay a separate type, because target<T>() in
// unregisterCallbacks matches on the exact type stored.
struct DeletedListener
{
    RendererNext* renderer;
    void operator()(SGNode* node) const { renderer->OnNodeDeleted(node); }
};

struct ChangedListener
{
    RendererNext* renderer;
    void operator()(SGNode* node, const unsigned& key, void* data) const { renderer->OnPropertyChanged(node, key, data); }
};

// Stores text under key of the context node: a new key is added as a text
// property; an existing one is set and the change is announced.
void storeContextText(SGNode* context, SGKey key, const std::string& text)
{
    SGPropertySet& properties = context->properties;
    if (!properties.HasProperty(key))
    {
        // A newly added key returns here without a notification; only the path for an existing key
        // announces the change.
        properties.AddProperty(key, SGString(text));
        return;
    }
    ObrinSG::IProperty& stored = properties.GetIProperty(key);
    // A stored property of another type is marked replaceable before the set below, which puts a
    // string in its place.
    if (stored.GetTypeId() != ObrinSG::TypeIdOf<SGString>())
        stored.replaceable = true;
    properties.SetProperty(key, SGString(text));
    context->NotifyPropertyChanged(key, nullptr);
}

// The cache folder: "cache" for an empty path; made (without its parents)
// when missing; one trailing separator removed.
std::string prepareCacheFolder(std::string path)
{
    if (path.empty())
        path = "cache";
    struct stat info;
    if (::stat(path.c_str(), &info) != 0)
        ::mkdir(path.c_str(), 0777);
    // Either kind of separator counts, and one at most goes: "out/" becomes "out", while "out//"
    // becomes "out/".
    if (!path.empty() && (path.back() == '/' || path.back() == '\\'))
        path.pop_back();
    return path;
}
} // namespace

RendererNext::RendererNext() = default;

RendererNext::~RendererNext()
{
    // The graph's lists hold raw pointers to this renderer, so they are cleared before any member
    // is released; otherwise a node event could call into a half-destroyed object.
    unregisterCallbacks();
    m_renderTarget.reset();
    // Mirrors may outlive the renderer in the core's nodes: each releases its
    // engine object now, while the back end exists, and makes no call later.
    m_mirrors->detachAll();
    m_sceneMirrors.clear();
    m_uberMaterials.clear();
    m_backend.reset();
}

void RendererNext::registerCallbacks(const SGraphPtr& graph)
{
    if (!graph)
        fail(KZR_ERROR_INTERNAL_ERROR, "the context has no scene graph");
    SGraph::Callback created;
    created.onNode = CreatedListener{this};
    SGraph::Callback deleted;
    deleted.onNode = DeletedListener{this};
    SGraph::Callback changed;
    changed.onProperty = ChangedListener{this};
    graph->nodeCreatedCallbacks.push_back(std::move(created));
    graph->nodeDeletedCallbacks.push_back(std::move(deleted));
    graph->propertyChangedCallbacks.push_back(std::move(changed));
    // Kept as a weak reference, so the renderer does not prolong the graph's life and can tell
    // later whether it still exists.
    m_graph = graph;
}

void RendererNext::unregisterCallbacks()
{
    // The lock yields null when nothing was registered or the graph is already gone; in both cases
    // there are no entries left to remove.
    const SGraphPtr graph = m_graph.lock();
    if (!graph)
        return;
    auto& created = graph->nodeCreatedCallbacks;
    created.erase(std::remove_if(created.begin(), created.end(),
                                 [this](const SGraph::Callback& c) {
                                     // target returns null for a callable of any other type, and
                                     // the pointer comparison keeps the entries of other renderers
                                     // on the same graph.
                                     const auto* l = c.onNode.target<CreatedListener>();
                                     return l && l->renderer == this;
                                 }),
                  created.end());
    auto& deleted = graph->nodeDeletedCallbacks;
    deleted.erase(std::remove_if(deleted.begin(), deleted.end(),
                                 [this](const SGraph::Callback& c) {
                                     const auto* l = c.onNode.target<DeletedListener>();
                                     return l && l->renderer == this;
                                 }),
                  deleted.end());
    auto& changed = graph->propertyChangedCallbacks;
    changed.erase(std::remove_if(changed.begin(), changed.end(),
                                 [this](const SGraph::Callback& c) {
                                     const auto* l = c.onProperty.target<ChangedListener>();
                                     return l && l->renderer == this;
                                 }),
                  changed.end());
    // Makes a second call return at the lock above.
    m_graph.reset();
}

void RendererNext::Initialize(Node* context)
{
    if (!context)
        fail(KZR_ERROR_INVALID_PARAMETER, "no context node");
    // m_backend is set only after the device check has passed, so this refuses a second call after
    // a successful one.
    if (m_backend)
        fail(KZR_ERROR_INVALID_PARAMETER, "the renderer is initialized already", context);
    translateEngineErrors([&] {
        SGPropertySet& properties = context->properties;
        m_contextNode = context;
        m_creationFlags = Tarnel::applyMetalFlag(properties.GetProperty<SGUInt>(KZR_CONTEXT_CREATION_FLAGS),
                                                 Tarnel::replaceClWithMetal());
        const SGString cachePath = properties.GetProperty<SGString>(KZR_CONTEXT_CACHE_PATH);

        // If a later step throws, these entries stay in the graph until the destructor removes
        // them.
        registerCallbacks(properties.GetProperty<SGraphPtr>(KZR_NODE_SCENE_GRAPH));

        const SGUInt threadLimit = properties.GetProperty<SGUInt>(KZR_CONTEXT_CPU_THREAD_LIMIT);
        const auto type = (m_creationFlags & Tarnel::kMetalCreationFlag) ? KzrBackend::DeviceBackendType::Metal
                                                                         : KzrBackend::DeviceBackendType::OpenCL;
        // Held in a local until it has proved usable: a throw from init or from the device check
        // frees it and leaves m_backend null.
        auto backend = std::make_unique<TarnelNext::KzrBackendTarnelNext>(type, static_cast<int>(threadLimit));
        const uint32_t deviceMask = Tarnel::deviceMaskFromCreationFlags(m_creationFlags);
        backend->init(deviceMask);
        // Devices were asked for and none is present (a GPU on a machine
        // without one): every render would then draw nothing and succeed.
        if ((deviceMask & ~Tarnel::kMetalDeviceBit) != 0 && backend->getState().m_devices.empty())
            fail(KZR_ERROR_UNSUPPORTED, "none of the devices the creation flags select is present", context);
        m_backend = std::move(backend);
        // The cast is valid because the object was created as this very type a few lines above.
        auto& facade = static_cast<TarnelNext::KzrBackendTarnelNext&>(*m_backend);

        properties.AddProperty(kMirrorKey, MirrorPtr(std::make_shared<KZRNodeEx_Context>(context, m_backend.get(),
                                                                                         m_mirrors)));
        m_renderTarget = std::make_unique<RenderTarget>();

        SGString integrator = properties.GetProperty<SGString>(KZR_CONTEXT_GPUINTEGRATOR);
        if (integrator.empty())
            integrator = "gpusimple";
        // The integrator and the cache folder are set with a null object, unlike the settings
        // further down, which go to the render context's handle.
        facade.onSetN(nullptr, "integratorgpu", integrator.data());

        std::string folder = prepareCacheFolder(cachePath);
        facade.onSetN(nullptr, "cachefolder", folder.data());

        void* renderContext = contextHandle();
        facade.onSetF4(renderContext, "xflip", 0.0f, 0.0f, 0.0f, 0.0f);
        facade.onSetF4(renderContext, "yflip", 1.0f, 0.0f, 0.0f, 0.0f);
        facade.onSetUI64(renderContext, "version", TarnelNext::kBuildIdentifier);
        facade.onSetI(renderContext, "rr.depth", 4);
        facade.onSetI(renderContext, "bakeshadow", 1);
    });
    // Runs after the block above because the names depend on m_creationFlags and on the back end
    // being in place.
    publishDeviceNames();
    publishUserTextures();
}

void RendererNext::publishDeviceNames()
{
    for (const Tarnel::DeviceNameKey& entry : Tarnel::kDeviceNameKeys)
    {
        std::string name;
        // A device that the flags do not select still gets its key, with empty text, so a name
        // stored there earlier does not linger.
        if (m_creationFlags & entry.creationFlag)
        {
            const size_t size = GetInfoSize(static_cast<kzr_context_info>(entry.key));
            if (size > 0)
            {
                std::vector<char> buffer(size, '\0');
                GetInfo(static_cast<kzr_context_info>(entry.key), buffer.data(), size);
                // strnlen stops at the first zero byte or at size, so the terminator stays out of
                // the string and an unterminated answer is not read past the buffer. Four bytes
                // holding "GPU" and a zero give a name of length 3.
                name.assign(buffer.data(), strnlen(buffer.data(), size));
            }
        }
        storeContextText(m_contextNode, entry.key, name);
    }
}

void RendererNext::publishUserTextures()
{
    static constexpr const char* kBodies[4] = {
        "{   valueOut[0]=1.0;  valueOut[1]=0.0;  valueOut[2]=0.0;       }",
        "{   valueOut[0]=0.0;  valueOut[1]=1.0;  valueOut[2]=0.0;       }",
        "{   valueOut[0]=0.0;  valueOut[1]=0.0;  valueOut[2]=1.0;       }",
        "{   valueOut[0]=1.0;  valueOut[1]=1.0;  valueOut[2]=0.0;       }",
    };
    for (uint32_t n = 0; n < 4; ++n)
    {
        // Relies on the four texture keys being consecutive. For n = 2 the key is
        // KZR_CONTEXT_USER_TEXTURE_0 + 2, the function name ends in 2 and its body writes (0, 0,
        // 1), which is blue.
        const SGKey key = KZR_CONTEXT_USER_TEXTURE_0 + n;
        std::string function = "static void Default_____KzrCustomMaterial______" + std::to_string(n) +
                               "(float* a, float* b, float* c, float* d, float* e, float* f, float* valueOut)" +
                               kBodies[n];
        SGPropertySet& properties = m_contextNode->properties;
        // Text already stored under the key is overwritten by the default.
        if (!properties.HasProperty(key))
            properties.AddProperty(key, SGString(function));
        else
            properties.SetProperty(key, SGString(std::move(function)));
        // Announced for added and overwritten keys alike, unlike storeContextText.
        m_contextNode->NotifyPropertyChanged(key, nullptr);
    }
}

void* RendererNext::contextHandle() const
{
    return handleOf(m_contextNode);
}

KzrBackend& RendererNext::backend() const
{
    // Throwing here replaces a null dereference. The internal parameter setters depend on it:
    // ipForward swallows the ObException, so setting a parameter before Initialize changes nothing
    // and still reports success.
    if (!m_backend)
        fail(KZR_ERROR_INTERNAL_ERROR, "the renderer is not initialized");
    return *m_backend;
}

void RendererNext::InitializeProperties(SGraphPtr /*graph*/) {}

void RendererNext::ClearMemory() {}

void RendererNext::ResolveComposite(Node* /*composite*/, Node* /*destination*/) {}

// Answers 0 for every node and key without looking at either, so the result cannot tell a real
// zero from an unsupported key.
uint32_t RendererNext::GetUint(Node* /*node*/, uint32_t /*key*/) const
{
    return 0;
}

ObRenderer::float3 RendererNext::GetFloat4(Node* /*node*/, uint32_t /*key*/) const
{
    return float3(0.0f, 0.0f, 0.0f, 0.0f);
}

// Leaves the destination unwritten, so a caller that reads it afterwards sees whatever it held
// before.
void RendererNext::GetSceneAABB(float* /*destination*/) const {}

uint32_t RendererNext::GetMaterialSystemSize() const
{
    return 0;
}

void RendererNext::AdaptSubdiv(Node* /*shape*/, Node* /*camera*/, Node* /*frameBuffer*/, int32_t /*factor*/) {}
} // namespace RendererTarnelNext
