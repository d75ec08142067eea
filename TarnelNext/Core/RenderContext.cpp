/*
 * Keeps a scene current, renders its passes and turns accumulated frame buffers into displayable
 * ones. A failed update() is remembered in Options::m_updateFailed, and render() does nothing
 * while that is set. resolve() picks its path by the source's type: host buffers are cut into
 * tiles shared by pool jobs, device buffers go through one kernel launch. Both paths wait for
 * their work, so the destination is complete on return. The profile store in RcImpl may be null
 * and is passed on as it is.
 */
#include "Core/RenderContext.h"

#include "Common/EnvVariable.h"
#include "Common/FrameBufferGpu.h"
#include "Common/FrameBufferHost.h"
#include "Common/KeyHash.h"
#include "Common/LogWriter.h"
#include "Core/ClKernels/ProgramBuilder.h"
#include "Core/LpeConstants.h"
#include "Core/ResolveHostJob.h"
#include "Core/Scene.h"
#include "Core/SceneCompiler.h"

#include <Base/Error.h>
#include <Base/Thread/ThreadPool.h>
#include <Profiling/ProfData.h>
#include <Profiling/ProfLogger.h>

#include "kvn/Device.h"
#include "kvn/Launcher.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>

namespace TarnelNext
{
namespace
{
// Callers depend on this never returning: they dereference the checked pointers right after the
// test, with no return of their own.
[[noreturn]] void refuseResolveTarget(const char* message)
{
    Tarnel::ErrorStruct::processError(__FILE__, __LINE__, "resolve", message, -12);
}

[[noreturn]] void failResolveInternally(const char* message)
{
    Tarnel::ErrorStruct::processError(__FILE__, __LINE__, "resolve", message, -18);
}

// Host frame buffers are the kind the engine's objects create; device frame
// buffers the other.
HostFrameBuffer* asHostFrameBuffer(Tarnel::Node* node)
{
    // The type test covers null as well, so a null result means either no node or the wrong kind
    // of node, and callers need one test for both.
    return node && node->getType() == Tarnel::NODE_FRAME_BUFFER ? dynamic_cast<HostFrameBuffer*>(node) : nullptr;
}

FrameBufferGpuBase* asDeviceFrameBuffer(Tarnel::Node* node)
{
    return node && node->getType() == Tarnel::NODE_FRAME_BUFFER ? dynamic_cast<FrameBufferGpuBase*>(node) : nullptr;
}

// A larger destination is accepted: a 1920 x 1080 source fits a 2048 x 1080 destination, but not
// one of 2048 x 1000. The resolve paths therefore have to step through destination rows by the
// destination's own width.
void checkDestinationSize(const FrameBufferBase& source, const FrameBufferBase& destination)
{
    if (destination.getWidth() < source.getWidth() || destination.getHeight() < source.getHeight())
        refuseResolveTarget("the destination frame buffer is smaller than the source");
}
} // namespace

RcImpl::RcImpl()
{
    if (EnvVariable::isDefined("TN_PROFILE"))
    {
        // A new object has its one owner; the record drops it at the end.
        m_profData = new Tarnel::ProfData();
        m_profData->reset();
    }
}

RcImpl::~RcImpl()
{
    if (!m_profData)
        return;
    std::printf("writing json file\n");
    m_profData->printJson("tarnelnext.json");
    m_profData->removeReference();
}

RenderContext::RenderContext(const Config& config)
    : Node(Tarnel::NODE_RENDER_CONTEXT)
    , m_materialSystem(config.m_materialSystem)
    , m_impl(std::make_unique<RcImpl>())
{
}

RenderContext::~RenderContext()
{
    // Gives back the scene reference while m_impl still exists; members are destroyed after this
    // body, so the profile is written once the scene has been let go.
    setScene(nullptr);
}

// Setting the current scene again changes no reference count. Otherwise the new scene is
// referenced before the old one is released, so it stays alive even if the old scene held the last
// other reference to it.
void RenderContext::setScene(Scene* scene)
{
    if (scene == m_scene)
        return;
    if (scene)
        scene->addReference();
    if (m_scene)
        m_scene->removeReference();
    m_scene = scene;
}

int RenderContext::update(const std::unordered_set<void*>* nodes, Options& options, uint32_t changes)
{
    if (!m_scene)
        return 1;

    // Light path expressions whose text changed since they were compiled.
    int32_t expressions = 0;
    for (auto& [node, info] : options.m_aovs)
    {
        if (info->getId() != AOV_LPE)
            continue;
        const auto* frameBuffer = static_cast<const FrameBufferBase*>(node);
        const char* text = frameBuffer->getLpe();
        // Comparing the hash with the key held in info limits compilation to texts that differ
        // from the compiled one.
        if (keyHash(text) != info->getLpeKey())
            info->set(AOV_LPE, text);
        // Counted after a possible recompile, so the size belongs to the current text. Expressions
        // with a compiled size of 0 take no place: of 18 entries with 2 such, 16 count and the
        // limit is kept.
        if (info->getCompiledSize() != 0)
            ++expressions;
    }
    if (expressions > MAX_LPE_PER_SAMPLE)
    {
        // A sample is filtered against at most 16 expressions; dropping some
        // would leave their frame buffers black without a word.
        LogWriter::getInstance().print(LOG_ERROR, "%d light path expressions, at most %d can be rendered\n",
                                       expressions, MAX_LPE_PER_SAMPLE);
        options.m_updateFailed = 1;
        return 1;
    }

    // Leaves m_updateFailed as it was: after a failed compile, an update without changes returns 0
    // but render() still draws nothing.
    if (changes == 0)
        return 0;

    options.m_updateFailed = 0;
    uint32_t result = 0;
    {
        Tarnel::ProfLogger scope(m_impl->m_profData, "ctxt::compile");
        SceneCompiler::CompileArgs args;
        args.m_threadPool = m_threadPool;
        args.m_profData = m_impl->m_profData;
        args.m_changes = changes;
        args.m_materialSystem = m_materialSystem;
        args.m_options = &options;
        result = SceneCompiler::compile(nodes, m_scene, args);
    }
    // An abort that arrived after the compile's last look at the flag still
    // ends this render as aborted instead of being lost with the flag.
    if (result == 0 && options.m_stop)
        result = 2;
    // Covers failure (1) and abort (2) alike, since in both cases the scene may be only partly
    // compiled and must not be rendered.
    if (result != 0)
        options.m_updateFailed = 1;
    // The stop request is used up here. Left set, it would turn the next successful compile into
    // an abort as well.
    if (options.m_stop)
        options.m_stop = 0;
    return static_cast<int>(result);
}

void RenderContext::render(Options& options, const RenderTarget& target)
{
    if (!m_scene || options.m_updateFailed)
        return;
    Tarnel::ProfLogger scope(m_impl->m_profData, "ctxt::render");
    // The pool stays in the options after the pass, where resolveOnHost() prefers it to the
    // context's own.
    options.m_threadPool = m_threadPool;
    Scene::RenderArgs args;
    args.m_threadPool = m_threadPool;
    args.m_profData = m_impl->m_profData;
    m_scene->render(target, options, args);
}

uint64_t RenderContext::getStatistics(const char* name) const
{
    return m_scene ? m_scene->getStatistics(name) : 0;
}

void RenderContext::resolve(Tarnel::Node* source, Tarnel::Node* destination, uint32_t aov, Options& options,
                            bool noDisplayGamma)
{
    Tarnel::ProfLogger scope(m_impl->m_profData, "ctxt::resolve");
    if (!source)
        return;
    if (source == destination)
        refuseResolveTarget("a frame buffer cannot be resolved into itself");
    // A source that is not a host frame buffer goes to the device path, which refuses it if it is
    // no device frame buffer either. A null destination is refused by whichever path is taken.
    if (asHostFrameBuffer(source))
        resolveOnHost(source, destination, aov, options, noDisplayGamma);
    else
        resolveOnDevice(source, destination, options);
}

void RenderContext::resolveOnHost(Tarnel::Node* sourceNode, Tarnel::Node* destinationNode, uint32_t aov,
                                  Options& options, bool noDisplayGamma)
{
    HostFrameBuffer* source = asHostFrameBuffer(sourceNode);
    HostFrameBuffer* destination = asHostFrameBuffer(destinationNode);
    if (!destination)
        refuseResolveTarget("the destination is not a host frame buffer");
    checkDestinationSize(*source, *destination);
    // Before the first render the options hold no pass pool yet: the
    // context's own pool does the work then, so that a resolve reported as
    // done has written the destination.
    Tarnel::ThreadPool* pool = options.m_threadPool ? options.m_threadPool : m_threadPool;

    // No tile merge may write the source meanwhile.
    SpinFlag& lock = source->getMergeLock();
    // Taken only after the checks above, because a refusal does not return and would leave the
    // source locked.
    lock.lock();
    if (!pool)
    {
        // Without a pool the calling thread resolves all tiles itself, with one rule for the whole
        // frame.
        const ResolveHostJob::PixelRule rule = ResolveHostJob::makeRule(aov, options, noDisplayGamma);
        const int64_t tiles = ResolveHostJob::tileCount(source->getWidth(), source->getHeight());
        for (int64_t tile = 0; tile < tiles; ++tile)
            ResolveHostJob::resolveTile(tile, *source, *destination, rule);
        lock.unlock();
        return;
    }
    const int32_t jobs = std::max(pool->getNumThreads(), 1);
    std::atomic<int64_t> nextTile{0};
    // Starts at the full number of jobs rather than counting up, so a job that finishes early
    // cannot bring it to 0 while others are still being pushed.
    std::atomic<int32_t> running{jobs};
    for (int32_t i = 0; i < jobs; ++i)
    {
        Tarnel::JobBase* job = nullptr;
        try
        {
            job = Tarnel::makeJob<ResolveHostJob>(&running, &nextTile, destination, noDisplayGamma, aov,
                                                  static_cast<const Options*>(&options),
                                                  static_cast<const HostFrameBuffer*>(source));
        }
        catch (...)
        {
            // The jobs that exist do all the tiles; this one only counts out.
            running.fetch_sub(1);
            continue;
        }
        pool->pushBack(job, Tarnel::ThreadPool::kAnyQueue);
    }
    pool->start(Tarnel::ThreadPool::kAnyQueue);
    // The jobs hold pointers to nextTile and running on this stack frame, so the function must not
    // leave before the last job has counted out.
    while (running.load() != 0)
        Tarnel::ThreadPool::yield();
    lock.unlock();
    // Each job takes indices until one is past the end, so a single job is enough to pass this
    // test. If none of 8 could be made, nextTile is still 0 and the resolve fails; an empty frame
    // has 0 tiles and does not.
    if (nextTile.load() < ResolveHostJob::tileCount(source->getWidth(), source->getHeight()))
        failResolveInternally("no resolve job could be made");
}

void RenderContext::resolveOnDevice(Tarnel::Node* sourceNode, Tarnel::Node* destinationNode, const Options& options)
{
    FrameBufferGpuBase* source = asDeviceFrameBuffer(sourceNode);
    if (!source)
        refuseResolveTarget("the source is not a frame buffer");
    FrameBufferGpuBase* destination = asDeviceFrameBuffer(destinationNode);
    // Two buffers without a device compare equal here; the null test on device below catches them.
    if (!destination || destination->getDevice() != source->getDevice())
        refuseResolveTarget("the destination is not a frame buffer on the source's device");
    checkDestinationSize(*source, *destination);
    kvn::Device* device = source->getDevice();
    const int32_t width = source->getWidth();
    const int32_t height = source->getHeight();
    // An empty source counts as resolved, before the memory test could fail it for having no
    // buffer.
    if (width == 0 || height == 0)
        return;
    // Sizes are compared in 64 bits, since a product such as 65536 x 65536 does not fit in 32. The
    // destination is measured by its own, possibly larger, dimensions.
    if (!device || source->getBuffer().getSize() < int64_t(width) * height ||
        destination->getBuffer().getSize() < int64_t(destination->getWidth()) * destination->getHeight())
        failResolveInternally("the frame buffers have no device memory");

    const kvn::Kernel* kernel = nullptr;
    if (ClKernels::getProgramKernel(device, ClKernels::Program::Normalization, "NormalizationKernel", "-I ../",
                                    kernel) != ClKernels::BuildStatus::Ok)
        failResolveInternally("NormalizationKernel could not be built");
    kvn::Launcher launcher(device, kernel);
    const kvn::BufferInfo buffers[] = {{&source->getBuffer(), 0}, {&destination->getBuffer(), 0}};
    launcher.setBuffers(buffers, 2);
    const int32_t dstWidth = destination->getWidth();
    const float exponent = 1.0f / options.m_displayGamma;
    // The constants carry no names, so their order is what ties them to the kernel's parameters.
    launcher.setConst(width);
    launcher.setConst(height);
    launcher.setConst(dstWidth);
    launcher.setConst(exponent);
    float milliseconds = 0.0f;
    const int32_t status = launcher.launch2D(width, height, 8, 8, nullptr, milliseconds);
    if (status != 0)
    {
        LogWriter::getInstance().print(LOG_ERROR, "NormalizationKernel launch failed (%d)\n", status);
        failResolveInternally("NormalizationKernel could not be launched");
    }
    // Without this wait the caller could read the destination before the kernel has written it.
    device->waitForCompletion();
}
} // namespace TarnelNext
