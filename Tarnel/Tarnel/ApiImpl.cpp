/*
 * Builds, keeps and tears down what stands behind one interface object: its devices, material and
 * texture systems, data buffer manager, thread pool and render contexts. The constructor fills
 * these and releaseAll undoes them, both from the destructor and after a failed construction.
 * Named render context values go through lookup tables first and then to a fallback by name. Nodes
 * given to pushBack join either the context list or the current context, and setDirty then
 * notifies the observers concerned.
 */
#include "Tarnel/ApiImpl.h"

#include <algorithm>
#include <charconv>

#include <Base/Error.h>
#include <Base/Lock.h>
#include <Base/Thread/ThreadPool.h>
#include <Notify/Observable.h>
#include <Notify/Observer.h>

#include "Scene/Scene.h"
#include <Profiling/ProfData.h>

#include "Renderer/RenderContextNode.h"
#include "Tarnel/Api.h"
#include <Base/NodeType.h>

namespace Tarnel
{
// Atomic because setGlobalOption may replace the factory while another thread constructs an
// interface object.
std::atomic<MaterialSystemCreationFunc> ApiImpl::s_msCreationFunc{&GraphMaterialSystem::create};
void (*ApiImpl::s_initCallback)() = nullptr;
bool ApiImpl::s_oclAvailable = false;

ApiImpl::ApiImpl(uint32_t /*creationFlags*/, const DeviceList& devices, uint32_t maxThreads)
{
    try
    {
        bool hasCpuEntry = false;
        for (kvn::Device* device : devices)
        {
            // A null device is stored as well: it marks a CPU entry, which later influences the
            // worker count.
            if (!m_devices.pushBack(device))
                throw std::bad_alloc();
            if (device)
                ++m_gpuCount;
            else
                hasCpuEntry = true;
        }
        // This must come before the factory is loaded below. The option is process-wide, so
        // objects constructed later also use the graph system until it is set again.
        if (devices.isEmpty())
            Api::setGlobalOption("materialsystem", "graph");

        m_materialSystem = s_msCreationFunc.load()(m_devices);
        m_textureSystem = EngineServices::createTextureSystem();
        m_dataBufferManager = EngineServices::createDataBufferManager();
        initFuncTables();

        const int workers = workerCount(ThreadPool::getMaxNumThreads(), m_gpuCount, maxThreads, hasCpuEntry);
        m_threadPool = new ThreadPool(workers, m_gpuCount > 0 ? 2 : 0);
        // Profiling data is made when the environment switches profiling on.
        m_profData = nullptr;
        m_currentRenderContext = nullptr;
    }
    catch (...)
    {
        // The devices stay with the caller until construction succeeds.
        m_devices.clear();
        // The destructor does not run for an object whose constructor throws, so whatever was made
        // so far is released here.
        releaseAll();
        throw;
    }
}

ApiImpl::~ApiImpl()
{
    releaseAll();
}

// Stops using the thread pool first and releases the devices last, after the systems and contexts.
// Pointers are nulled and lists cleared, so a repeated call finds nothing to release twice.
void ApiImpl::releaseAll()
{
    if (m_threadPool)
        m_threadPool->removeReference();
    m_threadPool = nullptr;
    if (m_profData)
    {
        m_profData->printJson();
        m_profData->removeReference();
        m_profData = nullptr;
    }
    EngineServices::release(m_materialSystem);
    EngineServices::release(m_textureSystem);
    EngineServices::release(m_dataBufferManager);
    m_materialSystem = nullptr;
    m_textureSystem = nullptr;
    m_dataBufferManager = nullptr;
    // Each entry holds one reference taken by pushBack or forceAdd, so a node listed twice is
    // released twice.
    for (Node* context : m_renderContexts)
        context->removeReference();
    m_renderContexts.clear();
    m_currentRenderContext = nullptr;
    for (kvn::Device* device : m_devices)
        if (device)
            DeviceLayer::release(device);
    m_devices.clear();
}

// With 16 hardware threads, one GPU and no request, 16 - 2 gives 14 workers; a request for 8 gives
// 8. The request is no hard limit, since there is at least one worker per GPU: 4 GPUs with a
// request for 2 give 4. On 2 threads with one GPU the result is 1, or 2 if there is also a CPU
// entry.
int ApiImpl::workerCount(int hardwareThreads, int gpuCount, uint32_t requested, bool hasCpuEntry)
{
    int64_t t = hardwareThreads;
    if (gpuCount > 0)
        t -= 2;
    if (requested != 0)
        t = std::min<int64_t>(t, requested);
    t = std::max<int64_t>(t, gpuCount);
    if (hasCpuEntry && t <= 1)
        return 2;
    return static_cast<int>(std::clamp<int64_t>(t, 1, kMaxWorkers));
}

void ApiImpl::set(RenderContextNode* node, const char* name, const float4& v)
{
    const std::string key(name);
    if (auto it = m_rcF2.find(key); it != m_rcF2.end())
    {
        // A name found in a table without a setter ends the call quietly; it does not reach the
        // fallback by name.
        if (it->second.set)
            it->second.set(node, float2{v.x, v.y});
        return;
    }
    if (auto it = m_rcF4.find(key); it != m_rcF4.end())
    {
        if (it->second.set)
            it->second.set(node, v);
        return;
    }
    if (auto it = m_rcF.find(key); it != m_rcF.end())
    {
        if (it->second.set)
            it->second.set(node, v.x);
        return;
    }
    setRenderContextName(node, name, v);
}

// Returns how many components were written, and leaves the rest of out as they were: a float2
// entry fills x and y and gives 2. Unlike in set, an entry without a getter is passed over and the
// search goes on.
int ApiImpl::get(RenderContextNode* node, const char* name, float4& out)
{
    const std::string key(name);
    if (auto it = m_rcF2.find(key); it != m_rcF2.end() && it->second.get)
    {
        const float2 v = it->second.get(node);
        out.x = v.x;
        out.y = v.y;
        return 2;
    }
    if (auto it = m_rcF4.find(key); it != m_rcF4.end() && it->second.get)
    {
        out = it->second.get(node);
        return 4;
    }
    if (auto it = m_rcF.find(key); it != m_rcF.end() && it->second.get)
    {
        out.x = it->second.get(node);
        return 1;
    }
    return getRenderContextName(node, name, out);
}

void ApiImpl::pushBack(Node* node)
{
    if (!node)
        return;
    // A context already in the list is not added again, so it gains no second reference.
    if (std::find(m_renderContexts.begin(), m_renderContexts.end(), node) != m_renderContexts.end())
        return;
    if (node->getType() != NODE_RENDER_CONTEXT)
    {
        // Frame buffers and other members join the current render context; a
        // render context must have been made current first.
        if (!m_currentRenderContext)
        {
            s_error.m_code = 1;
            return;
        }
        m_currentRenderContext->addToCtxt(node);
    }
    else
    {
        // The reference is taken after the append succeeded; a failed append throws and leaves the
        // count unchanged.
        if (!m_renderContexts.pushBack(node))
            throw std::bad_alloc();
        node->addReference();
    }
    if (m_currentRenderContext)
        setDirty(node, m_currentRenderContext->getCurrentScene());
}

// Unlike pushBack, this checks neither for duplicates nor for the node's type, and it marks
// nothing dirty.
void ApiImpl::forceAdd(Node* node)
{
    if (!node)
        return;
    if (!m_renderContexts.pushBack(node))
        throw std::bad_alloc();
    // The list releases every entry when the implementation goes.
    node->addReference();
}

void ApiImpl::setDirty(Node* node, Observer* scene)
{
    if (!node)
        return;
    switch (node->getType())
    {
    // These nodes notify their own observers and need no scene, whereas material and grid changes
    // are dropped when no scene is given.
    case NODE_SHAPE:
    case NODE_LIGHT:
    case NODE_CAMERA:
    case NODE_TEXTURE:
        if (auto* observable = dynamic_cast<Observable*>(node))
            observable->notify(0xFFFFFFFFu);
        break;
    case NODE_MATERIAL:
    case NODE_MATERIAL_DESC:
        if (scene)
        {
            // Emissive materials change the scene's shapes and materials (0x14),
            // which the scene container records with its change flags.
            if (EngineServices::hasEmissive(m_materialSystem, node))
                scene->notify(0x14);
            EngineServices::notify(m_materialSystem, 0xFFFFFFFFu);
        }
        break;
    case NODE_GRID:
        if (scene)
            scene->notify(0x30000);
        break;
    default:
        break;
    }
}

// For "OpenCL 1.2 Text" the word runs from index 7 up to 10 and gives 1.2. Text after the number
// within the word is ignored, and a missing second word or one that does not start with a number
// gives 0.
float ApiImpl::parseDeviceVersion(const std::string& text)
{
    // The second space-separated word: "OpenCL 1.2 <platform text>".
    size_t begin = text.find(' ');
    if (begin == std::string::npos)
        return 0.0f;
    begin = text.find_first_not_of(' ', begin);
    if (begin == std::string::npos)
        return 0.0f;
    size_t end = text.find(' ', begin);
    if (end == std::string::npos)
        end = text.size();
    float value = 0.0f;
    const auto [ptr, ec] = std::from_chars(text.data() + begin, text.data() + end, value);
    if (ec != std::errc() || ptr == text.data() + begin)
        return 0.0f;
    return value;
}

float ApiImpl::getDeviceVersion(kvn::Device* device)
{
    // A null or non-OpenCL device raises an engine exception with code 13, so the version text is
    // requested from OpenCL devices only.
    if (!device || !DeviceLayer::isOpenCL(device))
        ErrorStruct::processError(__FILE__, __LINE__, "device->getType() == kvn::TYPE_CL", "devicetype is wrong", 13);
    return parseDeviceVersion(DeviceLayer::versionText(device));
}
} // namespace Tarnel
