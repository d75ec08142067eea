/*
 * Runs one render pass over a frame buffer. dispatch lists the tiles, calls renderPre on the
 * integrators, starts a job for each one and waits; the jobs claim tile batches from one atomic
 * counter until it runs out, the render is stopped or a batch fails. A claimed batch is rendered,
 * read back into the job's own tile area and merged into the target and the AOV buffers. The frame
 * buffer keeps the tile at which a stopped pass resumes, and renderPost follows only after all
 * jobs have ended.
 */
#include "Core/Dispatcher.h"

#include <Base/Error.h>

#include "Common/FrameBufferHost.h"
#include "Common/LogWriter.h"
#include "Core/IntegratorBase.h"
#include "Core/MergeImpl.h"
#include "Core/Options.h"
#include "Core/Scene.h"

#include <Base/Thread/Job.h>
#include <Base/Thread/ThreadPool.h>
#include <Profiling/ProfLogger.h>

#include <kvn/Device.h>
#include <kvn/DeviceUtils.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

namespace TarnelNext
{
namespace
{
using HostFrameBuffer = FrameBufferHostBase<float4, f4_f4>;

// The handle must be null or point to a Node. The type tag is tested before the cast, and any
// other kind of node gives null.
HostFrameBuffer* asHostFrameBuffer(const void* handle)
{
    auto* node = static_cast<Tarnel::Node*>(const_cast<void*>(handle));
    return node && node->getType() == Tarnel::NODE_FRAME_BUFFER ? dynamic_cast<HostFrameBuffer*>(node) : nullptr;
}

// What the render jobs of one pass share.
struct PassState
{
    const Dispatcher::Args* m_args = nullptr;
    HostFrameBuffer* m_frameBuffer = nullptr;
    std::vector<int2>* m_tiles = nullptr;
    int32_t m_tileCount = 0;
    // Index of the next unclaimed tile. It can end beyond m_tileCount, since a job adds its batch
    // size before it looks at the result.
    std::atomic<int32_t> m_nextTile{0};
    std::atomic<int32_t> m_doneTiles{0};
    int32_t m_integratorCount = 0;
    // The samples per pixel every integrator traces in this pass (the least
    // of their renderPre answers): what the merges count.
    int32_t m_samples = 0;
    // The status of the first batch an integrator could not render; 0 when
    // every batch rendered.
    std::atomic<int32_t> m_failure{0};
};

// The job of integrator i over the shared tile counter.
struct RenderJobArgs
{
    PassState* m_pass = nullptr;
    int m_index = 0;
    IntegratorBase* m_integrator = nullptr;
    WorldBase* m_world = nullptr;
    half4* m_tileArea = nullptr;
    int32_t m_batchSize = Dispatcher::kTilesPerArea;
    // Counter value beyond which a host integrator claims no more tiles; integrators on other
    // devices ignore it.
    int64_t m_tailLimit = 0;
    uint32_t m_firstFreeQueue = 0;
};

bool isHost(const kvn::Device* device)
{
    return device && device->m_type == kvn::DEVICE_TYPE_HOST;
}

// Copies the integrator's last batch into the tile area.
void readBatch(IntegratorBase* integrator, half4* tileArea, int count)
{
    integrator->copyToBackBuffer();
    kvn::Buffer<half4>* back = integrator->getBackBuffer();
    kvn::Device* drained = nullptr;
    if (back && back->m_device && back->isAllocated())
    {
        // A pixel takes 8 bytes, so a full batch of 256 tiles is 256 * 256 * 8 = 524288 bytes; the
        // buffer's own size caps the read.
        const int64_t bytes = std::min<int64_t>(int64_t(Dispatcher::kTilePixels) * count * 8, back->getByteSize());
        back->m_device->copyD2H(tileArea, back, bytes, 0, nullptr);
        kvn::DeviceUtils::waitForCompletion(back->m_device);
        drained = back->m_device;
    }
    else
    {
        integrator->readback(tileArea);
    }
    // The queue is in order: once the read has completed, so has all the
    // integrator's earlier work on the same device.
    kvn::Device* device = integrator->getDevice();
    // The back buffer may belong to another device than the integrator; a device already waited
    // for is not waited for twice.
    if (device && device != drained)
        kvn::DeviceUtils::waitForCompletion(device);
    sched_yield();
}

struct RenderJob
{
    void run(RenderJobArgs* job)
    {
        PassState& pass = *job->m_pass;
        const Dispatcher::Args& args = *pass.m_args;
        const Options& options = *args.m_options;
        IntegratorBase* integrator = job->m_integrator;
        Camera* camera = args.m_scene->getCamera();
        integrator->prepare(camera, job->m_world);
        integrator->set("profiler", args.m_profData);
        IntegratorBase::OptionOverride override;
        // Points into the job record, which dispatch keeps alive until the jobs are done.
        override.m_firstFreeQueue = &job->m_firstFreeQueue;

        int lpeCount = 0;
        for (const auto& entry : options.m_aovs)
            if (entry.second && entry.second->getId() == AOV_LPE)
                ++lpeCount;
        bool handleLpe = lpeCount > 0;
        if (lpeCount > 16)
        {
            Tarnel::LogWriter::getInstance().print(
                Tarnel::LOG_ERROR, "Total number of registered lpe exceeds the limit MAX_LPE_PER_SAMPLE!\n");
            // Too many path expressions turn off their merges for this pass; the colour and the
            // other AOVs are still rendered.
            handleLpe = false;
        }

        const bool host = isHost(integrator->getDevice());
        const int2 targetSize = {int32_t(args.m_target.width), int32_t(args.m_target.height)};
        const int2 fbSize = {pass.m_frameBuffer->getWidth(), pass.m_frameBuffer->getHeight()};
        for (;;)
        {
            if (host && pass.m_nextTile.load() > job->m_tailLimit)
                break;
            // An abort seen before taking a batch leaves the counter where
            // the next pass must resume.
            if (options.m_stop)
                break;
            // The atomic add gives each job a range of its own. With 600 tiles and batches of 256,
            // the claims start at 0, 256 and 512, the last is cut to 88 tiles, and the next one
            // starts at 768 and ends its job.
            const int32_t old = pass.m_nextTile.fetch_add(job->m_batchSize);
            if (old >= pass.m_tileCount)
                break;
            const int count = std::min(job->m_batchSize, pass.m_tileCount - old);
            int2* batch = pass.m_tiles->data() + old;
            integrator->clearLpeBuffer(handleLpe ? 16 : 0);
            if (options.m_stop)
                break;
            integrator->copySampleCount(unsigned(pass.m_frameBuffer->getSpp()), fbSize);
            integrator->renderTiles(camera, job->m_world, targetSize, fbSize, batch, count, options, &override);
            if (options.m_stop)
                break;
            // A batch that could not be rendered is not merged, and the
            // integrator takes no further batches.
            if (const int32_t status = integrator->getRenderStatus())
            {
                Tarnel::LogWriter::getInstance().print(Tarnel::LOG_ERROR, "Rendering of %d tiles failed (%d)\n", count,
                                                       int(status));
                int32_t none = 0;
                // Only a zero is replaced, so the first failure is kept when several jobs fail.
                // The other jobs go on with their own batches.
                pass.m_failure.compare_exchange_strong(none, status);
                break;
            }
            readBatch(integrator, job->m_tileArea, count);
            // This is the last stop test for the batch. It comes before the first merge, so a stop
            // can't leave the colour merged and the AOVs not.
            if (options.m_stop)
                break;
            // Integrators of type 5 skip the colour merge, but their AOVs are still merged below.
            if (integrator->getIntegratorType() != 5)
                mergeImpl(pass.m_frameBuffer, fbSize, batch, job->m_tileArea, AOV_FRAMEBUFFER, options, count,
                          Dispatcher::kTileEdge, pass.m_samples);
            mergeAovs(integrator, options, batch, count, handleLpe, pass.m_samples);
            const int32_t done = pass.m_doneTiles.fetch_add(count) + count;
            if (options.m_renderUpdateCallback && pass.m_tileCount > 0)
            {
                // Maps this pass into its share of the whole render: 300 of 600 tiles with a
                // fraction of 0.25 and a start of 0.5 report 0.625. Jobs on a pool may make this
                // call at the same time.
                const float progress = float(done) / float(pass.m_tileCount) * options.m_passFraction +
                                       options.m_passStart;
                options.m_renderUpdateCallback(progress, options.m_renderUpdateCallbackData);
            }
        }
    }

    static void mergeAovs(IntegratorBase* integrator, const Options& options, const int2* batch,
                          int count, bool handleLpe, int samples)
    {
        const int pixelCount = Dispatcher::kTilePixels * count;
        for (const auto& entry : options.m_aovs)
        {
            if (!entry.second || entry.second->getId() != AOV_LPE || !handleLpe)
                continue;
            IntegratorBase::BufferSet* set = integrator->getAovBufferSet(entry.first);
            HostFrameBuffer* target = asHostFrameBuffer(static_cast<const Tarnel::Node*>(entry.first));
            if (!set || !target)
                continue;
            // Here getMatchedPaths takes the place of the copy and readback used for the other
            // AOVs. The size test keeps the merge from reading past the host buffer.
            if (integrator->getMatchedPaths(entry.first, entry.second.get(), pixelCount,
                                            unsigned(options.m_iterations)) &&
                set->m_host.getSize() >= uint64_t(pixelCount))
                mergeImpl(target, {target->getWidth(), target->getHeight()}, batch, set->m_host.getPtr(), AOV_LPE,
                          options, count, Dispatcher::kTileEdge, samples);
        }
        for (const auto& entry : options.m_aovs)
        {
            if (!entry.second || entry.second->getId() == AOV_LPE)
                continue;
            IntegratorBase::BufferSet* set = integrator->getAovBufferSet(entry.first);
            HostFrameBuffer* target = asHostFrameBuffer(static_cast<const Tarnel::Node*>(entry.first));
            if (!set || !target)
                continue;
            set->copyToBackBuffer();
            set->readback();
            // The host copy is read by the merge just below, so the device has to finish first.
            if (kvn::Device* device = integrator->getDevice())
                kvn::DeviceUtils::waitForCompletion(device);
            if (set->m_host.getSize() >= uint64_t(pixelCount))
                mergeImpl(target, {target->getWidth(), target->getHeight()}, batch, set->m_host.getPtr(),
                          entry.second->getId(), options, count, Dispatcher::kTileEdge, samples);
        }
    }
};
} // namespace

std::vector<int2> Dispatcher::buildTileSpiral(const RenderTarget& target)
{
    std::vector<int2> tiles;
    const int64_t w = target.width, h = target.height, x0 = target.x, y0 = target.y;
    // Rounded up so that a partly covered edge gets a tile: a width of 100 gives 7 columns.
    const int64_t nx = (w + 15) / 16, ny = (h + 15) / 16;
    const int64_t total = nx * ny;
    // Origins are pixel coordinates of 32-bit frame buffers.
    if (total == 0 || x0 + w > INT32_MAX || y0 + h > INT32_MAX)
        return tiles;
    tiles.reserve(size_t(total));
    // The column and row of the centre tile: a width of 100 gives column 3 of 0 to 6.
    const int64_t cx = (w + 15) / 32, cy = (h + 15) / 32;
    int64_t i = 0, j = 0, dx = 0, dy = -1;
    while (int64_t(tiles.size()) < total)
    {
        const int64_t ox = (cx + i) * 16 + x0, oy = (cy + j) * 16 + y0;
        // The walk covers a growing square, so on a target that is not square it steps outside;
        // those cells are passed over and the loop runs until every tile is found.
        if (ox >= x0 && ox < x0 + w && oy >= y0 && oy < y0 + h)
            tiles.push_back({int32_t(ox), int32_t(oy)});
        // Turns at the corners of the square. The offsets run (0,0), (1,0), (1,1), (0,1), (-1,1),
        // (-1,0), (-1,-1), (0,-1), (1,-1), (2,-1); the bottom side goes one step further, which
        // starts the next ring.
        if (i == j || (i < 0 && i == -j) || (i > 0 && i == 1 - j))
        {
            const int64_t t = dx;
            dx = -dy;
            dy = t;
        }
        i += dx;
        j += dy;
    }
    return tiles;
}

void DispatcherSingle::dispatch(const Args& args)
{
    if (!args.m_scene || !args.m_options)
        return;
    HostFrameBuffer* frameBuffer = asHostFrameBuffer(args.m_target.frameBuffer);
    if (!frameBuffer)
        return;
    Tarnel::ProfLogger scope(args.m_profData, "DispatcherSingle::Dispatch");
    const Options& options = *args.m_options;
    Scene& scene = *args.m_scene;
    const int n = scene.getIntegratorCount();

    std::vector<int2> tiles = buildTileSpiral(args.m_target);
    PassState pass;
    pass.m_args = &args;
    pass.m_frameBuffer = frameBuffer;
    pass.m_tiles = &tiles;
    // Held one full batch below the 32-bit limit, so a claim that starts inside the list can't
    // wrap the counter.
    pass.m_tileCount = int32_t(std::min<size_t>(tiles.size(), INT32_MAX - kTilesPerArea));
    pass.m_integratorCount = n;

    // One tile area per integrator.
    std::vector<half4> tileArea(size_t(n) * IntegratorBase::kTileAreaValues);
    int passSamples = options.m_iterations;
    // All integrators are prepared before any job starts, because the merges need one common
    // sample count: 8 iterations with answers of 8 and 4 make it 4.
    for (int i = 0; i < n; ++i)
        if (IntegratorBase* integrator = scene.getIntegrator(i))
            passSamples = std::min(passSamples, integrator->renderPre(args.m_target, options));
    pass.m_samples = passSamples;

    // Zero for a fresh pass, or the first unclaimed tile of a pass that was stopped.
    pass.m_nextTile = frameBuffer->getJobStart();
    pass.m_doneTiles = 0;
    // Sized once and never grown, since the pool's jobs hold pointers to its elements.
    std::vector<RenderJobArgs> jobs(static_cast<size_t>(n));
    const int workers = args.m_threadPool ? std::max(1, args.m_threadPool->getNumThreads()) : 1;
    for (int i = 0; i < n; ++i)
    {
        RenderJobArgs& job = jobs[size_t(i)];
        job.m_pass = &pass;
        job.m_index = i;
        job.m_integrator = scene.getIntegrator(i);
        job.m_world = scene.getWorld(i);
        // Each job has its own slice, so the readbacks need no lock.
        job.m_tileArea = tileArea.data() + size_t(i) * IntegratorBase::kTileAreaValues;
        job.m_batchSize = kTilesPerArea;
        // Beside other integrators, a host one claims only as many tiles as there are workers, at
        // most 256; alone it takes full batches.
        if (job.m_integrator && isHost(job.m_integrator->getDevice()) && n > 1)
            job.m_batchSize = std::min(workers, int(kTilesPerArea));
        // Sets aside one full batch for each other integrator: 1000 tiles and 3 integrators give
        // 1000 - 2 * 256 = 488. With one integrator the limit is the tile count and has no effect.
        job.m_tailLimit = int64_t(pass.m_tileCount) - int64_t(n - 1) * kTilesPerArea;
        job.m_firstFreeQueue = uint32_t(2 * n);
    }
    for (int i = 0; i < n; ++i)
    {
        if (!jobs[size_t(i)].m_integrator)
            continue;
        if (args.m_threadPool)
            args.m_threadPool->pushBack(Tarnel::makeJob<RenderJob>(&jobs[size_t(i)]), n + i);
        else
            RenderJob().run(&jobs[size_t(i)]);
    }
    if (args.m_threadPool)
    {
        args.m_threadPool->start(kAnyQueue);
        // The jobs use the pass state, tile list and tile areas, all locals of this call, so it
        // can't return or read the results before they finish.
        args.m_threadPool->waitForCompletion();
    }

    // A batch that did not render fails the render: its tiles were not
    // merged, and the frame buffer counts no samples for this pass.
    if (const int32_t failure = pass.m_failure.load())
    {
        // Set before the failure is raised, so that the next pass starts at the first tile.
        frameBuffer->setJobStart(0);
        TN_ASSERT(false, "an integrator could not render its tiles", failure);
    }
    const int32_t next = pass.m_nextTile.load();
    // The position is kept only if the stop left tiles unclaimed; a counter at or past the end
    // means that all were taken, and the next pass starts over.
    frameBuffer->setJobStart(options.m_stop && next < pass.m_tileCount ? next : 0);
    frameBuffer->incrementSpp(passSamples);
    for (int i = 0; i < n; ++i)
        if (IntegratorBase* integrator = scene.getIntegrator(i))
            integrator->renderPost(args.m_target, options);
}
} // namespace TarnelNext
