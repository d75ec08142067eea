#include "Material/Texture/UdimTexture.h"

#include "Core/Options.h"

#include <Base/Thread/ThreadPool.h>
#include <Profiling/ProfLogger.h>

#include <cmath>
#include <exception>

namespace TarnelNext
{
UdimTextureImpl::UdimTextureImpl()
{
    tiles.setSize(kUdimTiles);
    ids.setSize(kUdimTiles);
    for (int i = 0; i < kUdimTiles; ++i)
    {
        tiles[uint64_t(i)] = nullptr;
        ids[uint64_t(i)] = kUdimEmptyTile;
    }
}

void UdimTextureImpl::CompileJob::run(std::atomic<uint32_t>* counter, const TextureBase* tile, const Options* options)
{
    // Counts down when the tile's compile returns or throws; the pool records
    // the failure.
    struct CountDown
    {
        std::atomic<uint32_t>* counter;
        ~CountDown() { counter->fetch_sub(1, std::memory_order_acq_rel); }
    } countDown{counter};
    Tarnel::ProfLogger scope(options ? options->m_profData : nullptr, "Udim CompileJob");
    // Compiling writes the tile's compiled store; the set only reads it.
    const_cast<TextureBase*>(tile)->compile(options);
}

UdimTexture::UdimTexture(uint32_t id) : TextureBase(TEX_UDIM, id), m_impl(std::make_unique<UdimTextureImpl>()) {}

UdimTexture::~UdimTexture() = default;

int UdimTexture::compile(const Options* options)
{
    Tarnel::ProfLogger scope(options ? options->m_profData : nullptr, "UDIM compile");
    std::atomic<uint32_t> counter{0};
    Tarnel::ThreadPool* pool = options ? options->m_threadPool : nullptr;
    // Workers take jobs only from a started pool; otherwise the caller
    // compiles each tile itself.
    if (pool && (pool->isSingleThreadMode() || !pool->isRunning())) pool = nullptr;
    std::exception_ptr queueFailure;
    for (int i = 0; i < kUdimTiles; ++i)
    {
        m_impl->ids[uint64_t(i)] = kUdimEmptyTile;
        const TextureBase* tile = m_impl->tiles[uint64_t(i)];
        if (!tile) continue;
        counter.fetch_add(1, std::memory_order_acq_rel);
        std::unique_ptr<Tarnel::JobBase> job(Tarnel::makeJob<UdimTextureImpl::CompileJob>(&counter, tile, options));
        if (pool && !queueFailure)
        {
            try
            {
                pool->pushBack(job.release(), Tarnel::ThreadPool::kAnyQueue);
                pool->notifyOne();
                continue;
            }
            catch (...)
            {
                // The pool dropped the job unrun; stop queueing, but wait for
                // the jobs already queued, which point at the counter.
                counter.fetch_sub(1, std::memory_order_acq_rel);
                queueFailure = std::current_exception();
                continue;
            }
        }
        if (queueFailure)
        {
            counter.fetch_sub(1, std::memory_order_acq_rel);
            continue;
        }
        // A throwing tile does not stop the others.
        try
        {
            job->run();
        }
        catch (...)
        {
        }
    }
    while (counter.load(std::memory_order_acquire) != 0)
    {
        if (!pool || pool->processJob() == 0) Tarnel::ThreadPool::yield();
    }
    if (queueFailure) std::rethrow_exception(queueFailure);
    for (int i = 0; i < kUdimTiles; ++i)
        if (const TextureBase* tile = m_impl->tiles[uint64_t(i)]) m_impl->ids[uint64_t(i)] = tile->getTextureId();
    return 0;
}

float4 UdimTexture::fetch(float u, float v, uint32_t, uint32_t, int) const
{
    const float fu = std::floor(u), fv = std::floor(v);
    if (!(fu >= 0.f && fu <= 9.f && fv >= 0.f && fv <= 9.f)) return {0.f, 0.f, 0.f, 0.f};
    const int tu = int(fu), tv = int(fv);
    const TextureBase* tile = m_impl->tiles[uint64_t(tu + 10 * tv)];
    if (!tile) return {0.f, 0.f, 0.f, 0.f};
    return tile->fetch(u - fu, v - fv, WRAP_CLAMP, WRAP_CLAMP, 0);
}
} // namespace TarnelNext
