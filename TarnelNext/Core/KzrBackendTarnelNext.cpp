/*
 * Runs the back end's life cycle and its per-frame work. The constructor sets up logging, the
 * device layer and the shared services; init then creates the thread pool and the devices selected
 * by the mask, and must come before update and render, which wait on that pool. An update passes
 * camera, environment light and changed nodes to the context, and render draws in passes and turns
 * an abort into an exception. Both find their settings and the failure flag in the context's own
 * options. The destructor takes the services down in an order that follows their dependencies.
 */
#include "Core/KzrBackendTarnelNext.h"

#include "Common/BuildInfo.h"
#include "Common/CacheIo.h"
#include "Common/FrameBufferBase.h"
#include "Common/DeviceExt.h"
#include "Common/EnvVariable.h"
#include "Common/LogWriter.h"
#include "Common/NodeFactory.h"
#include "Core/Camera.h"
#include "Core/EnvLight.h"
#include "Core/KzrBackendException.h"
#include "Core/KzrBackendTarnelNextImpl.h"
#include "Core/RenderContext.h"
#include "Core/Scene.h"
#include "Material/MaterialSystem.h"
#include "Material/TextureCache.h"
#include "kvn/DeviceCL.h"
#include "kvn/DeviceUtils.h"

#include <Base/Error.h>
#include <Base/Thread/ThreadPool.h>

#include <Util/CpuInfo.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace TarnelNext
{
namespace
{
constexpr const char* kLogDir = "./cache/";
// The status and text of a render ended by an abort.
constexpr int kAbortStatus = -29;
constexpr const char* kRenderAborted = "Render Aborted.";

// getDeviceInfo uses the same numbers 0 and 2 directly, so the two places have to change together.
int32_t deviceLayerType(KzrBackend::DeviceBackendType type)
{
    switch (type)
    {
    case KzrBackend::DeviceBackendType::OpenCL: return 0;
    case KzrBackend::DeviceBackendType::Metal: return 2;
    default: return 3;
    }
}

// The log switches of the environment, read once per back end.
void configureLog()
{
    LogWriter& log = LogWriter::getInstance();
    log.setLogPath(kLogDir);
    // Under TN_LOG only the first of these variables that is defined counts, in the order tested;
    // with none of them, all filter bits are set.
    if (EnvVariable::isDefined("TN_LOG"))
    {
        if (EnvVariable::isDefined("TN_LOG_MATERIAL"))
            log.addFilter(LOG_MAT);
        else if (EnvVariable::isDefined("TN_LOG_BASE"))
            log.addFilter(LOG_BASE);
        else if (EnvVariable::isDefined("TN_LOG_IO"))
            log.addFilter(LOG_IO);
        else if (EnvVariable::isDefined("TN_LOG_DEBUG"))
            log.addFilter(LOG_DEBUG);
        else
            log.addFilter(0x7FFFFFFFu);
    }
    // Levels add up: level 2 enables base, IO and debug messages, and level 3 adds materials. A
    // negative level adds no filter.
    int32_t level = 0;
    if (EnvVariable::isDefined("TNN_LOG_LEVEL", &level))
    {
        log.setLogPath(kLogDir);
        if (level >= 0)
            log.addFilter(LOG_BASE);
        if (level >= 1)
            log.addFilter(LOG_IO);
        if (level >= 2)
            log.addFilter(LOG_DEBUG);
        if (level >= 3)
            log.addFilter(LOG_MAT);
        if (level >= 10)
            log.addFilter(0x7FFFFFFFu);
    }
    if (EnvVariable::isDefined("TNN_LOG_VERBOSE"))
        log.toggleVerbose(true);
}

double millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Guards the calls that need a context: a null handle or another node type throws before the cast.
RenderContext* renderContextOf(void* handle)
{
    auto* node = static_cast<Tarnel::Node*>(handle);
    if (!node || node->getType() != Tarnel::NODE_RENDER_CONTEXT)
        TNN_BACKEND_THROW();
    return static_cast<RenderContext*>(node);
}
} // namespace

// The device layer is started before anything that could use it, and the node factory is made
// before the material system, which takes a pointer to it. Devices and thread pool do not exist
// yet; init creates them.
KzrBackendTarnelNext::KzrBackendTarnelNext(DeviceBackendType type, int cpuThreadLimit)
    : m_impl(std::make_unique<KzrBackendTarnelNextImpl>())
    , m_backendType(type)
{
    m_impl->m_cpuThreadLimit = cpuThreadLimit;
    configureLog();
    LogWriter::getInstance().print(LOG_BASE, "VERSION_KZR_PLUGIN_GIT_HASH: 0x%x\n", kRevisionNumber);
    m_impl->m_deviceLayerType = deviceLayerType(type);
    kvn::init(m_impl->m_deviceLayerType);
    m_impl->m_nodeFactory = std::make_unique<NodeFactory>();
    m_impl->m_materialSystem = std::make_unique<MaterialSystem>(m_impl->m_nodeFactory.get(), this);
    m_impl->m_textureCache = std::make_unique<TextureCache>(this);
}

// The order matters. The material system was given the devices and the node factory, so it goes
// before both, and the devices are deleted before the layer they came from is shut down.
KzrBackendTarnelNext::~KzrBackendTarnelNext()
{
    m_impl->m_textureCache.reset();
    if (m_impl->m_threadPool)
        m_impl->m_threadPool->removeReference();
    m_impl->m_threadPool = nullptr;
    m_impl->m_materialSystem.reset();
    // The list holds plain pointers but owns the entries, which init released into it.
    for (DeviceExt* device : m_impl->m_devices)
        delete device;
    m_impl->m_devices.clear();
    m_impl->m_nodeFactory.reset();
    kvn::quit(m_impl->m_deviceLayerType);
}

// Selects devices by mask: bit i stands for GPU i, and the Cpu bit adds the host. GPUs are entered
// first, so the host, when present, comes last in the list.
void KzrBackendTarnelNext::init(uint32_t mask)
{
    KzrBackendTarnelNextImpl& state = *m_impl;

    int32_t threads = Tarnel::ThreadPool::getMaxNumThreads();
    int32_t limit = state.m_cpuThreadLimit;
    // The environment variable, when defined, replaces the limit given to the constructor. With 16
    // hardware threads, a limit of 8 gives 8 workers, 32 gives 16, and 0 means no limit and gives
    // 16.
    EnvVariable::isDefined("TNN_CPU_THREAD_LIMIT", &limit);
    if (limit != 0)
        threads = std::min(threads, limit);
    // A negative limit wins the minimum above; all such values are passed to the pool as -1.
    if (threads < 0)
        threads = -1;
    // A limit of 0 with no hardware count still gets one worker.
    if (threads == 0)
        threads = 1;
    auto* pool = new Tarnel::ThreadPool(threads);
    // The old pool is released only after the new one exists, so a failed allocation leaves the
    // back end with a working pool.
    if (state.m_threadPool)
        state.m_threadPool->removeReference();
    state.m_threadPool = pool;

    using Config = kvn::DeviceUtils::Config;
    constexpr uint32_t kVendorMask = 13;
    LogWriter& log = LogWriter::getInstance();
    // Only the OpenCL layer has GPUs: the other types count one device that
    // the layer cannot make, and end with no GPU.
    const bool hasGpus = state.m_deviceLayerType == kvn::DEVICE_TYPE_CL;
    // hasGpus is tested first, so the device count is not queried for a layer without GPUs.
    for (int32_t i = 0;
         hasGpus && i < std::min(kvn::DeviceUtils::getNDevices(state.m_deviceLayerType, Config::DEVICE_GPU, kVendorMask),
                                 kvn::DeviceUtils::kMaxDevices);
         ++i)
    {
        if (!(mask & (1u << i)))
            continue;
        Config config;
        config.m_type = Config::DEVICE_GPU;
        config.m_deviceIdx = i;
        config.m_vendor = kVendorMask;
        kvn::Device* device = kvn::DeviceUtils::allocate(state.m_deviceLayerType, config);
        if (device && !device->isValid())
        {
            kvn::DeviceUtils::deallocate(device);
            device = nullptr;
        }
        // A GPU named in the mask is required: failing to get it is an error and not a reason to
        // skip it. The lines below use the device without another test.
        if (!device)
            Tarnel::ErrorStruct::processError(__FILE__, __LINE__, "device", "device couldn't be allocated", -18);
        device->setThreadPriority(true);
        // The unique_ptr covers the push_back, which can throw; once the list has the pointer,
        // ownership passes to it.
        auto entry = std::make_unique<DeviceExt>(device);
        state.m_devices.push_back(entry.get());
        entry.release();
        char name[kvn::Device::kNameSize] = {};
        device->getDeviceName(name);
        log.print(LOG_BASE, "Device allocated %s\n", name);
    }

    if (mask & Cpu)
    {
        Config config;
        config.m_type = Config::DEVICE_CPU;
        config.m_deviceIdx = 0;
        config.m_vendor = 0xFFFFFFFFu;
        kvn::Device* cpu = kvn::DeviceUtils::allocate(kvn::DEVICE_TYPE_HOST, config);
        bool keep = cpu != nullptr;
        // With the variable defined and a GPU already in the list, the host is kept only if its
        // vendor text contains the word tested below. With no GPU it is kept in any case, so the
        // list does not end up empty for that reason.
        if (keep && EnvVariable::isDefined("TNN_INTEL_UNLOCK") && !state.m_devices.empty())
        {
            char vendor[kvn::Device::kNameSize] = {};
            cpu->getDeviceVendor(vendor);
            keep = std::strstr(vendor, "Orvand") != nullptr;
        }
        if (keep)
        {
            auto entry = std::make_unique<DeviceExt>(cpu);
            state.m_devices.push_back(entry.get());
            entry.release();
        }
        else if (cpu)
        {
            kvn::DeviceUtils::deallocate(cpu);
        }
    }

    // Comes last because the material system needs the complete device list.
    state.m_materialSystem->init(state.m_devices);
}

// The returned pointer stays valid, but its text is overwritten by the next call on the same
// thread, so callers that need it longer must copy it. Unsupported requests come back as a message
// in the same buffer and do not throw.
const char* KzrBackendTarnelNext::getDeviceInfo(uint32_t mask, DeviceInfoType type)
{
    // One answer buffer per thread: contexts made on several threads at
    // once must not overwrite each other's device names.
    thread_local char s_text[512];
    s_text[0] = '\0';
    if (mask == AllDevices)
    {
        std::snprintf(s_text, sizeof s_text, "Currently support single device only");
        return s_text;
    }
    if (static_cast<int32_t>(type) > 2)
    {
        std::snprintf(s_text, sizeof s_text, "Unsupported info type: %d", static_cast<int32_t>(type));
        return s_text;
    }
    using Config = kvn::DeviceUtils::Config;
    constexpr uint32_t kVendorMask = 13;
    const int32_t layerType = (mask & Metal) ? 2 : 0;
    const int32_t count =
        std::min(kvn::DeviceUtils::getNDevices(layerType, Config::DEVICE_GPU, kVendorMask), kvn::DeviceUtils::kMaxDevices);
    // Each selected device overwrites the text, so with several bits set the last valid one is
    // reported: a mask of 5 tries devices 0 and 2 and ends with the name of device 2.
    for (int32_t i = 0; i < count; ++i)
    {
        if (!(mask & (1u << i)))
            continue;
        Config config;
        config.m_type = Config::DEVICE_GPU;
        config.m_deviceIdx = i;
        config.m_vendor = kVendorMask;
        kvn::Device* device = kvn::DeviceUtils::allocate(layerType, config);
        if (!device)
            continue;
        if (device->isValid())
        {
            char text[kvn::Device::kNameSize] = {};
            if (type == Vendor)
                device->getDeviceVendor(text);
            else if (type == Name)
                device->getDeviceName(text);
            else
                device->getBoardName(text);
            std::snprintf(s_text, sizeof s_text, "%s", text);
        }
        // Devices are opened only for the query, so invalid ones are given back here as well.
        kvn::DeviceUtils::deallocate(device);
    }
    if (mask == Cpu && (type == Name || type == BoardName))
        Tarnel::CpuInfo::getCpuInfo(s_text);
    return s_text;
}

namespace
{
// The update inputs' camera and environment light, when they are of that kind.
Camera* cameraOf(void* handle)
{
    auto* node = static_cast<Tarnel::Node*>(handle);
    return node && node->getType() == Tarnel::NODE_CAMERA ? static_cast<Camera*>(node) : nullptr;
}

// All lights share one node type, so the dynamic_cast tells an environment light from the others;
// these give null.
EnvLight* envLightOf(void* handle)
{
    auto* node = static_cast<Tarnel::Node*>(handle);
    return node && node->getType() == Tarnel::NODE_LIGHT ? dynamic_cast<EnvLight*>(node) : nullptr;
}
} // namespace

// Returns 0 when nothing changed or the update went through, and 1 or 2 when the context reports
// them. It also returns 1 when the failure flag is set after the update. Before the context reads
// any object, the pool is drained so that no queued job is still writing to it.
int KzrBackendTarnelNext::update(const UpdateInputs& inputs, uint32_t changes)
{
    RenderContext* context = renderContextOf(inputs.context);
    Options& options = context->getOptions();
    KzrBackendTarnelNextImpl& state = *m_impl;
    LogWriter& log = LogWriter::getInstance();
    options.m_cacheIo->setDefaultCacheLocation(log.getLogDir());

    // After a failed update the scene may be only partly processed, so all change bits are set,
    // even if the caller reports no change.
    const bool forced = options.m_updateFailed != 0;
    if (forced)
    {
        state.m_threadPool->waitForCompletion();
        changes = 0xFFFFFFFFu;
    }
    else
    {
        if (changes == 0)
            return 0;
        state.m_threadPool->waitForCompletion();
    }

    constexpr uint32_t kCameraOnly = 128;
    // This shortcut needs an exact match: 128 takes it, while 129 has another change besides the
    // camera and goes the full way. It builds its own one-element node set, so the caller's set is
    // not needed, and it leaves the environment light and render mode as they are.
    if (changes == kCameraOnly)
    {
        if (TarnelNext::Scene* scene = context->getScene())
            scene->setCamera(cameraOf(inputs.camera));
        const std::unordered_set<void*> cameraOnly{inputs.camera};
        const int result = context->update(&cameraOnly, options, kCameraOnly);
        if (result == 1 || result == 2)
            return result;
        return options.m_updateFailed ? 1 : 0;
    }

    // The context is told about changes through the node set, so a camera left out of it is
    // refused.
    if (inputs.camera && (!inputs.nodes || !inputs.nodes->count(inputs.camera)))
        Tarnel::ErrorStruct::processError(__FILE__, __LINE__, "camera", "camera needs to be included in the nodes",
                                          -18);
    const auto start = std::chrono::steady_clock::now();
    if (TarnelNext::Scene* scene = context->getScene())
    {
        scene->setCamera(cameraOf(inputs.camera));
        scene->setEnvLight(envLightOf(inputs.envOverride));
        const int result = context->update(inputs.nodes, options, changes);
        // Runs after the context's update so that the environment variables have the last word
        // over the options.
        envOverwriteRenderMode(context);
        log.print(LOG_BASE, "  %d cpu threads in ThreadPool\n", state.m_threadPool->getNumThreads());
        log.print(LOG_BASE, "  %3.2fms (KzrBackendTarnelNext::update)\n", millisecondsSince(start));
        if (result == 1 || result == 2)
            return result;
    }
    else
    {
        log.print(LOG_BASE, "scene not set to a context\n");
    }
    return options.m_updateFailed ? 1 : 0;
}

// Each value starts from the current option and is written back only if its variable is defined,
// so without the variables nothing changes.
void KzrBackendTarnelNext::envOverwriteRenderMode(RenderContext* context)
{
    Options& options = context->getOptions();
    int32_t value = options.m_renderMode;
    if (EnvVariable::isDefined("TNN_RENDER_MODE", &value))
        options.m_renderMode = value;
    value = static_cast<int32_t>(options.m_bvhMaxCount);
    if (EnvVariable::isDefined("TNN_RENDER_MODE_BVH_MAX_COUNT", &value))
        options.m_bvhMaxCount = static_cast<uint32_t>(value);
}

void KzrBackendTarnelNext::render(void* handle, const RenderTarget& target)
{
    RenderContext* context = renderContextOf(handle);
    m_impl->m_threadPool->waitForCompletion();
    const auto start = std::chrono::steady_clock::now();
    Options& options = context->getOptions();
    // The context's render is passed as a callable so that renderInPasses can decide how often it
    // runs; the result is true when the render was aborted.
    const bool aborted = renderInPasses(options, [&] { context->render(options, target); });
    LogWriter::getInstance().print(LOG_BASE, "  %3.2fms (KzrBackendTarnelNext::render)\n", millisecondsSince(start));
    // An abort reaches the caller as the engine's abort status; the passes
    // finished before it stay in the frame buffer.
    if (aborted)
    {
        // The exception carries only the status, so the text has to be in the shared error record
        // before the throw.
        std::snprintf(Tarnel::s_error.m_message, sizeof Tarnel::s_error.m_message, "%s", kRenderAborted);
        throw Tarnel::Exception(kAbortStatus);
    }
}

// Only the context handle is checked here; source and destination are passed on as nodes without a
// look at their type.
void KzrBackendTarnelNext::resolve(void* handle, void* source, void* destination, uint32_t aov, bool noDisplayGamma)
{
    RenderContext* context = renderContextOf(handle);
    context->resolve(static_cast<Tarnel::Node*>(source), static_cast<Tarnel::Node*>(destination), aov,
                     context->getOptions(), noDisplayGamma);
}

// Function and user data arrive in separate calls and are stored in the options of this one
// context, so other contexts keep their own.
void KzrBackendTarnelNext::onSetRenderUpdateNotificationCallback_func(void* handle, ProgressFunction function)
{
    renderContextOf(handle)->getOptions().m_renderUpdateCallback = function;
}

void KzrBackendTarnelNext::onSetRenderUpdateNotificationCallback_userdata(void* handle, void* data)
{
    renderContextOf(handle)->getOptions().m_renderUpdateCallbackData = data;
}

void KzrBackendTarnelNext::frameBufferClear(void* handle)
{
    auto* node = static_cast<Tarnel::Node*>(handle);
    if (node && node->getType() == Tarnel::NODE_FRAME_BUFFER)
        static_cast<FrameBufferBase*>(node)->clear();
}

// Reads the whole frame, so the destination must have room for width times height pixels. A wrong
// handle or a null destination returns without writing.
void KzrBackendTarnelNext::frameBufferRead(void* handle, float* destination)
{
    auto* node = static_cast<Tarnel::Node*>(handle);
    if (!node || node->getType() != Tarnel::NODE_FRAME_BUFFER || !destination)
        return;
    auto* frameBuffer = static_cast<FrameBufferBase*>(node);
    frameBuffer->read(0, frameBuffer->getWidth(), 0, frameBuffer->getHeight(), destination);
}

// Gives null for an index outside the list and for devices of another layer, such as the host
// entry, so the cast to DeviceCL happens only on a matching type.
kvn::DeviceCL* GetCLDevice(const KzrBackendTarnelNextImpl& state, int index)
{
    if (index < 0 || static_cast<size_t>(index) >= state.m_devices.size() || !state.m_devices[index])
        return nullptr;
    kvn::Device* device = state.m_devices[index]->getDevice();
    if (!device || device->m_type != kvn::DEVICE_TYPE_CL)
        return nullptr;
    return static_cast<kvn::DeviceCL*>(device);
}

// The index counts entries of the device list, not GPUs of the system: after init with a mask of
// 4, GPU 2 is at index 0. Type 0 is the only one answered, and the handle still belongs to the
// device. The two calls below follow the same rules.
void* KzrBackendTarnelNext::getContext(int index, int type) const
{
    const kvn::DeviceCL* device = type == 0 ? GetCLDevice(*m_impl, index) : nullptr;
    return device ? static_cast<void*>(device->m_context) : nullptr;
}

void* KzrBackendTarnelNext::getCommandQueue(int index, int type) const
{
    const kvn::DeviceCL* device = type == 0 ? GetCLDevice(*m_impl, index) : nullptr;
    return device ? static_cast<void*>(device->m_commandQueue) : nullptr;
}

void* KzrBackendTarnelNext::getDevice(int index, int type) const
{
    const kvn::DeviceCL* device = type == 0 ? GetCLDevice(*m_impl, index) : nullptr;
    return device ? static_cast<void*>(device->m_deviceId) : nullptr;
}

MaterialSystem* KzrBackendTarnelNext::GetMaterialSystem() const
{
    return m_impl ? m_impl->m_materialSystem.get() : nullptr;
}

NodeFactory* KzrBackendTarnelNext::getNodeFactory() const
{
    return m_impl->m_nodeFactory.get();
}
} // namespace TarnelNext
