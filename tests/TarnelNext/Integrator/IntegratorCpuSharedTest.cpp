// The CPU integrator's frame: tile-line jobs, the host tile area, sample
// counters and the material compilation, with a line body that writes a
// value made from each pixel's position.
#include "Gpu/FakeDevices.h"

#include "Common/DeviceExt.h"
#include "Common/NodeFactory.h"
#include "Core/KernelTypes.h"
#include "Core/Options.h"
#include "Integrator/IntegratorCpu/IntegratorCpuShared.h"
#include "Material/MaterialSystem.h"
#include "Material/MaterialSystem/CompiledMaterial.h"
#include "Material/MaterialSystem/GraphMaterialDesc.h"
#include "Material/ShaderGraphFixture.h"

#include <Base/Thread/Job.h>
#include <Base/Thread/ThreadPool.h>

#include "kvn/DeviceHost.h"
#include "kvn/DeviceUtils.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace
{
using namespace TarnelNext;

// Writes (x, y, tile, 1) into each pixel of the line inside the frame.
class PositionIntegrator : public IntegratorCpuShared
{
public:
    using IntegratorCpuShared::IntegratorCpuShared;
    // Holds tileIndex * 16 + line for each line in the order it ran. The push takes no lock, so
    // m_record may only be set when a single thread renders.
    std::vector<int> m_order;
    bool m_record = false;
    // Compared with the same tileIndex * 16 + line number. That number is never negative, so -1
    // lets each line through.
    int m_throwAt = -1;
    // The threads that rendered lines; with m_awaitThreads > 1 the lines
    // wait until that many threads have taken one, or until a few seconds
    // after the first line began.
    std::set<std::thread::id> m_threads;
    // At 0 or 1 the lines do not wait at all.
    size_t m_awaitThreads = 0;
    // The first line of a batch sets this and later lines reuse it. A test that waits again must
    // reset it, or the old deadline has passed and the wait ends at once.
    std::optional<std::chrono::steady_clock::time_point> m_awaitUntil;
    std::mutex m_threadsMutex;

protected:
    void renderTileLine(const Camera*, const WorldBase*, int2 resolution, int tileIndex, int line, int2 origin,
                        const Options&, const OptionOverride*, int, const void*) override
    {
        std::chrono::steady_clock::time_point until;
        {
            // One lock covers both the thread set and the shared deadline. The deadline is copied
            // to a local so that the loop below can check the time without the lock.
            std::lock_guard<std::mutex> lock(m_threadsMutex);
            m_threads.insert(std::this_thread::get_id());
            if (!m_awaitUntil) m_awaitUntil = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            until = *m_awaitUntil;
        }
        // A waiting line keeps its thread busy, so another line can only start on a different
        // thread. The deadline turns a missing thread into a failed count in the test instead of a
        // hang.
        while (m_awaitThreads > 1 && std::chrono::steady_clock::now() < until)
        {
            {
                std::lock_guard<std::mutex> lock(m_threadsMutex);
                if (m_threads.size() >= m_awaitThreads) break;
            }
            std::this_thread::yield();
        }
        if (m_record) m_order.push_back(tileIndex * 16 + line);
        // Thrown before any pixel is written, so a failing line leaves its 16 entries as the batch
        // found them.
        if (tileIndex * 16 + line == m_throwAt) throw std::runtime_error("line failed");
        for (int i = 0; i < 16; ++i)
        {
            const int x = origin.x + i, y = origin.y + line;
            if (x >= resolution.x || y >= resolution.y) continue;
            half4& p = getHostTiles()[uint64_t(tileEntry(tileIndex, line, i))];
            // Half floats hold integers exactly up to 2048, far above the coordinates used here,
            // so the tests can compare with EXPECT_EQ. The 1 in w tells a written pixel from an
            // untouched one, even at position (0, 0) of tile 0.
            p = half4{half(float(x)), half(float(y)), half(float(tileIndex)), half(1.f)};
        }
    }
};

class CpuFrame : public ::testing::Test
{
protected:
    // This body runs before the members are destroyed, so m_ext gets its null pointer while the
    // integrator and the device still exist.
    ~CpuFrame() override { m_ext.set(nullptr); }
    // With workers at 0 no pool is made and options carry a null one; a negative count is passed
    // on to the pool. The result is a copy of the whole host area, not just of the listed tiles,
    // so comparing two results also catches writes to the wrong place.
    std::vector<uint8_t> render(int workers, std::vector<int2> tiles, int2 res)
    {
        Options options;
        std::unique_ptr<Tarnel::ThreadPool> pool(workers ? new Tarnel::ThreadPool(workers) : nullptr);
        options.m_threadPool = pool.get();
        // Camera and world can be null because the line body above ignores both.
        m_integrator.renderTiles(nullptr, nullptr, res, res, tiles.data(), int(tiles.size()), options, nullptr);
        const auto& host = m_integrator.getHostTiles();
        std::vector<uint8_t> bytes(host.getSize() * sizeof(half4));
        std::memcpy(bytes.data(), host.getPtr(), bytes.size());
        return bytes;
    }
    // Checks the half-open byte range [from, to). The end is clamped to the size, so the default
    // means up to the last byte, and an empty range counts as zero.
    static bool allZero(const std::vector<uint8_t>& b, size_t from = 0, size_t to = SIZE_MAX)
    {
        for (size_t i = from; i < std::min(to, b.size()); ++i)
            if (b[i]) return false;
        return true;
    }

    // Declaration order matters: the extension takes the device's address and the integrator takes
    // those of the factory and the extension, so each must be built before its user and destroyed
    // after it.
    kvn::DeviceHost m_device;
    DeviceExt m_ext{&m_device};
    NodeFactory m_factory;
    PositionIntegrator m_integrator{&m_factory, &m_ext};
};

TEST_F(CpuFrame, ConstructionSizesTheBuffers)
{
    // 8294400 bytes are 2073600 four-byte counters, as many as a 1920 x 1080 frame has pixels.
    EXPECT_EQ(m_integrator.getSampleCounters().getByteSize(), 8294400);
    EXPECT_EQ(m_integrator.getBackBuffer()->getByteSize(), 524288);
    // 256 tiles of 16 x 16 pixels make 65536 entries; at 8 bytes per half4 that is the 524288
    // bytes of the back buffer.
    EXPECT_EQ(m_integrator.getHostTiles().getSize(), 65536u);
    // Each 16-pixel line fills two cache lines of its own.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(m_integrator.getHostTiles().getPtr()) % 64, 0u);
    EXPECT_EQ(m_integrator.getIntegratorType(), 1);
    EXPECT_FALSE(m_integrator.hasOocTexture());
}

TEST_F(CpuFrame, NoTilesLeaveAZeroAreaAndPixelsOutsideTheFrameStayZero)
{
    // Leaves nonzero pixels behind, so the empty batches that follow must really clear the area to
    // pass, both with a pool and without one.
    render(4, {{0, 0}}, {64, 64});
    EXPECT_TRUE(allZero(render(4, {}, {64, 64})));
    EXPECT_TRUE(allZero(render(0, {}, {64, 64})));
    // A 20 x 18 frame: tile 1 at (16, 0) has 4 columns inside, tile 2 at
    // (0, 16) has 2 rows inside.
    const auto b = render(3, {{0, 0}, {16, 0}, {0, 16}}, {20, 18});
    const auto& host = m_integrator.getHostTiles();
    // Column 3 of tile 1 is x = 16 + 3 = 19, the last column inside the frame; columns 4 to 15
    // would be x = 20 to 31.
    EXPECT_EQ(float(host[uint64_t(IntegratorCpuShared::tileEntry(1, 5, 3))].x), 19.f);
    EXPECT_EQ(float(host[uint64_t(IntegratorCpuShared::tileEntry(1, 5, 3))].w), 1.f);
    for (int i = 4; i < 16; ++i) EXPECT_EQ(float(host[uint64_t(IntegratorCpuShared::tileEntry(1, 5, i))].w), 0.f);
    EXPECT_EQ(float(host[uint64_t(IntegratorCpuShared::tileEntry(2, 1, 0))].y), 17.f);
    for (int j = 2; j < 16; ++j) EXPECT_EQ(float(host[uint64_t(IntegratorCpuShared::tileEntry(2, j, 0))].w), 0.f);
    EXPECT_TRUE(allZero(b, size_t(IntegratorCpuShared::tileEntry(3, 0, 0)) * sizeof(half4)));
    EXPECT_TRUE(m_integrator.lastBatchSucceeded());
}

TEST_F(CpuFrame, WorkerCountDoesNotChangeTheResult)
{
    std::vector<int2> tiles;
    // A 16 x 16 grid of tiles spans 256 x 256 pixels. In the 250 x 250 frame the last row and
    // column of tiles start at 240 and keep only 10 pixels inside, so partial tiles are compared
    // too.
    for (int t = 0; t < 256; ++t) tiles.push_back({(t % 16) * 16, (t / 16) * 16});
    const auto one = render(1, tiles, {250, 250});
    EXPECT_EQ(render(8, tiles, {250, 250}), one);
    EXPECT_EQ(render(-1, tiles, {250, 250}), one) << "a single-thread pool still runs one job";
    EXPECT_EQ(render(0, tiles, {250, 250}), one);
    // Without this, the comparisons above would also pass if no run wrote anything.
    EXPECT_FALSE(allZero(one));
    // More tiles than a batch holds: the first 256 are rendered.
    tiles.insert(tiles.end(), tiles.begin(), tiles.begin() + 40);
    // The host area has room for tile indices 0 to 255 only, so the 40 extra tiles must be
    // dropped, not written behind it.
    EXPECT_EQ(render(4, tiles, {250, 250}), one);
}

TEST_F(CpuFrame, AFailingLineFailsTheBatchAndTheOtherLinesFinish)
{
    std::vector<int2> tiles;
    for (int t = 0; t < 16; ++t) tiles.push_back({t * 16, 0});
    m_integrator.m_throwAt = 37;
    const auto b = render(4, tiles, {256, 16});
    EXPECT_FALSE(m_integrator.lastBatchSucceeded());
    // The dispatcher must not merge the batch: the failed job's code.
    EXPECT_EQ(m_integrator.getRenderStatus(), Tarnel::ThreadPool::kJobFailedCode);
    EXPECT_FALSE(allZero(b));
    m_integrator.m_throwAt = -1;
    // The outcome belongs to one batch: a good batch after a failed one must reset both the flag
    // and the status.
    render(4, tiles, {256, 16});
    EXPECT_TRUE(m_integrator.lastBatchSucceeded());
    EXPECT_EQ(m_integrator.getRenderStatus(), 0);
}

TEST_F(CpuFrame, SingleThreadPoolRendersLinesInListOrder)
{
    m_integrator.m_record = true;
    render(-1, {{0, 0}, {16, 0}}, {32, 16});
    std::vector<int> expected(32);
    // Tile 0 gives 0 to 15 and tile 1 gives 16 to 31, so list order is simply counting up.
    for (int i = 0; i < 32; ++i) expected[size_t(i)] = i;
    EXPECT_EQ(m_integrator.m_order, expected);
}

// The dispatcher calls renderTiles from a job of the pool and keeps the first
// queues for its own jobs: with one worker no queue is left for the lines,
// and the only worker that could take a queued line job is the caller.
struct CpuFrameBatch
{
    // The batch owns nothing. What it points to must stay alive until the pool has finished the
    // job.
    PositionIntegrator* integrator;
    const Options* options;
    const IntegratorBase::OptionOverride* override;
    std::vector<int2>* tiles;
    int2 res;
};
struct CpuFrameBatchJob
{
    void run(CpuFrameBatch* b)
    {
        b->integrator->renderTiles(nullptr, nullptr, b->res, b->res, b->tiles->data(), int(b->tiles->size()),
                                   *b->options, b->override);
    }
};

// With two workers the one that runs no render job takes lines as well.
TEST_F(CpuFrame, BatchFromInsideAPoolWithNoFreeQueueUsesEveryWorker)
{
    std::vector<int2> tiles;
    for (int t = 0; t < 4; ++t) tiles.push_back({t * 16, 0});
    // The reference is rendered without a pool on the test's own thread, which leaves that
    // thread's id and a deadline in the integrator. Both are cleared at the start of each round
    // below.
    const auto expected = render(0, tiles, {64, 16});
    for (const int workers : {1, 2})
    {
        SCOPED_TRACE(workers);
        m_integrator.m_threads.clear();
        m_integrator.m_awaitUntil.reset();
        m_integrator.m_awaitThreads = size_t(workers);
        Tarnel::ThreadPool pool(workers);
        Options options;
        options.m_threadPool = &pool;
        const uint32_t firstFree = 2; // one integrator: queues 0 and 1 are the dispatcher's
        IntegratorBase::OptionOverride override;
        override.m_firstFreeQueue = &firstFree;
        CpuFrameBatch batch{&m_integrator, &options, &override, &tiles, {64, 16}};
        pool.pushBack(Tarnel::makeJob<CpuFrameBatchJob>(&batch), 1);
        pool.start();
        // Must come before the host area is read and before the batch, options and override leave
        // scope, since the job uses them through pointers.
        pool.waitForCompletion();
        EXPECT_TRUE(m_integrator.lastBatchSucceeded());
        const auto& host = m_integrator.getHostTiles();
        std::vector<uint8_t> bytes(host.getSize() * sizeof(half4));
        std::memcpy(bytes.data(), host.getPtr(), bytes.size());
        EXPECT_EQ(bytes, expected);
        // One worker means the calling job rendered all lines itself; two means the idle worker
        // joined in. A worker that never takes a line shows up here once the wait has timed out.
        EXPECT_EQ(m_integrator.m_threads.size(), size_t(workers));
    }
    m_integrator.m_awaitThreads = 0;
}

TEST_F(CpuFrame, SampleCountersOnlyGrowAndAreAllFilled)
{
    m_integrator.copySampleCount(7, {3840, 2160});
    EXPECT_EQ(m_integrator.getSampleCounters().getSize(), 3840 * 2160);
    // 100 pixels need far fewer counters than are there. The buffer keeps its size, yet the new
    // count must reach the very last counter, not just the first 100.
    m_integrator.copySampleCount(9, {10, 10});
    const auto& counters = m_integrator.getSampleCounters();
    ASSERT_EQ(counters.getSize(), 3840 * 2160);
    const auto* p = static_cast<const unsigned*>(counters.getHandle());
    EXPECT_EQ(p[0], 9u);
    EXPECT_EQ(p[3840 * 2160 - 1], 9u);
}

TEST_F(CpuFrame, BackBufferReceivesTheHostArea)
{
    render(2, {{0, 0}}, {16, 16});
    m_integrator.copyToBackBuffer();
    // Compares the full 524288 bytes, so the zero entries of the unused tiles must be copied as
    // well.
    EXPECT_EQ(std::memcmp(m_integrator.getBackBuffer()->getHandle(), m_integrator.getHostTiles().getPtr(), 524288), 0);
}

TEST_F(CpuFrame, MaterialHeadersPerIdAndProgramsInListOrder)
{
    MaterialSystem system(&m_factory, nullptr);
    std::vector<std::unique_ptr<GraphMaterialDesc>> roots;
    // The default material has id 0, so roots[i] gets id i + 1.
    for (int i = 1; i <= 5; ++i) roots.emplace_back(system.createMaterialRoot());
    ASSERT_EQ(system.getMatId(roots[4].get()), 5u);
    shadergraphtest::ShaderGraph graph;
    roots[4]->m_surface = graph.closure<ClosureTransparent>(graph.constant(0.5f, 0.5f, 0.5f));
    // Wider than 16 bits on purpose: the header is expected to keep only the low 16, 0x2345.
    system.setUserId(roots[4].get(), 0x12345);
    const void* list[] = {system.getDefaultMaterial(), roots[4].get()};
    std::set<const void*> textures;
    m_integrator.compileMaterial(&system, list, 2, &textures);
    const auto& headers = m_integrator.getMaterialHeaders();
    // Headers are 20 bytes each: ids 0 to 5 plus one further entry. That extra entry is also what
    // remains when an empty list is compiled at the end.
    ASSERT_EQ(headers.getByteSize(), 7 * 20);
    // Mark every header, compile again: only ids 0 and 5 are written.
    const uint8_t mark = 0xAB;
    m_device.fill(const_cast<kvn::Buffer<unsigned char>*>(&headers), &mark, 1);
    m_integrator.compileMaterial(&system, list, 2, &textures);
    const auto* h = static_cast<const MaterialHeader*>(headers.getHandle());
    const auto* raw = static_cast<const uint8_t*>(headers.getHandle());
    for (int id : {1, 2, 3, 4, 6})
        for (int b = 0; b < 20; ++b) EXPECT_EQ(raw[id * 20 + b], mark) << id;
    // Compiles the material separately to learn the size of its program, which gives the offsets
    // expected in the headers.
    auto programBytes = [&](const void* m) {
        Tarnel::Array<char> bytes;
        std::unique_ptr<CompiledMaterial>(system.compile(m))->getExecutionData(bytes);
        return bytes.getSize();
    };
    EXPECT_EQ(h[0].m_surface, 0u);
    // m_surface is a byte offset into the joined programs. The default material comes first in the
    // list and starts at 0, so material 5 starts where that program ends, whatever its id.
    EXPECT_EQ(h[5].m_surface, programBytes(list[0]));
    EXPECT_EQ(h[5].m_userId, 0x2345u);
    EXPECT_EQ(uint64_t(m_integrator.getMaterialPrograms().getByteSize()),
              programBytes(list[0]) + programBytes(list[1]));
    // The list is indexed by id, so the highest id, 5, gives six entries although only two
    // materials were compiled.
    EXPECT_EQ(m_integrator.getCompiledMaterials().size(), 6u);

    m_integrator.compileMaterial(&system, nullptr, 0, &textures);
    EXPECT_EQ(headers.getByteSize(), 20);
    EXPECT_EQ(m_integrator.getMaterialPrograms().getByteSize(), 0);
}

TEST_F(CpuFrame, LightingOnlyMaterialsFollowTheCompiledPrograms)
{
    MaterialSystem system(&m_factory, nullptr);
    std::vector<std::unique_ptr<GraphMaterialDesc>> roots;
    for (int i = 1; i <= 4; ++i) roots.emplace_back(system.createMaterialRoot());
    shadergraphtest::ShaderGraph graph;
    roots[0]->m_surface = graph.closure<ClosureTransparent>(graph.constant(0.5f, 0.5f, 0.5f));
    // An anisotropic lobe reads the hit's tangent.
    roots[1]->m_surface = graph.closure<ClosureMicrofacetAnisotropicReflection>(graph.constant(0.9f, 0.8f, 0.7f));
    roots[3]->m_surface = graph.closure<ClosureDiffuse>(graph.constant(0.2f, 0.3f, 0.4f));
    // These are ids 1, 2 and 4; id 3 is left out to make a gap.
    const void* list[] = {roots[0].get(), roots[1].get(), roots[3].get()};
    std::set<const void*> textures;
    m_integrator.compileMaterial(&system, list, 3, &textures);
    const HitFill fill = m_integrator.lightingOnlyMaterials();
    // Highest id 4 gives five entries, and one more follows, as with the headers.
    ASSERT_EQ(fill.m_count, 6u);
    // Ids 0, 3 and 5 have no material here: whatever their headers hold is
    // not asked.
    EXPECT_EQ(fill.m_lightingOnly[1], 1u);
    EXPECT_EQ(fill.m_lightingOnly[2], 0u);
    EXPECT_EQ(fill.m_lightingOnly[4], 1u);

    m_integrator.compileMaterial(&system, nullptr, 0, &textures);
    EXPECT_EQ(m_integrator.lightingOnlyMaterials().m_count, 0u);
}

TEST(CpuFrameMemory, RefusedDeviceBuffersFailTheBatchWithoutACrash)
{
    // Nothing above 1 KiB: counters, back buffer and the first copy of the
    // sample counts are refused.
    nexttest::LimitedHostDevice device(1024, nullptr);
    DeviceExt ext(&device);
    NodeFactory factory;
    {
        // The inner scope destroys the integrator before the extension is given a null device.
        PositionIntegrator integrator(&factory, &ext);
        EXPECT_FALSE(integrator.getSampleCounters().isAllocated());
        EXPECT_FALSE(integrator.getBackBuffer()->isAllocated());
        integrator.copySampleCount(3, {1920, 1080});
        EXPECT_FALSE(integrator.getSampleCounters().isAllocated());
        // 64 counters of 4 bytes take 256 bytes, which fits under the limit, so an earlier refusal
        // must not stop a later, smaller request.
        integrator.copySampleCount(3, {8, 8});
        EXPECT_EQ(integrator.getSampleCounters().getSize(), 64);
        Options options;
        int2 tile{0, 0};
        integrator.renderTiles(nullptr, nullptr, {16, 16}, {16, 16}, &tile, 1, options, nullptr);
        EXPECT_FALSE(integrator.lastBatchSucceeded());
        EXPECT_EQ(integrator.getRenderStatus(), IntegratorCpuShared::kStatusOutOfMemory);
        // Nothing is checked afterwards; the call only has to return although the back buffer was
        // never allocated.
        integrator.copyToBackBuffer();
    }
    ext.set(nullptr);
}

TEST_F(CpuFrame, CustomTexturesAreTheIntegratorsOwn)
{
    MaterialSystem system(&m_factory, nullptr);
    // The unary plus turns the lambda into a plain function pointer, which can be stored in m_func
    // and compared later.
    auto fn = +[](float*, float*, float*, float*, float*, float*, float* out) { out[0] = 1.f; };
    system.getCustomTextures()[0xF0000003u].m_func = fn;
    // This map is shared beyond the integrator, so it is emptied first; finding it still empty at
    // the end shows that the compilation filled only the integrator's own map.
    s_customTextureFuncMap.clear();
    m_integrator.compileMaterial(&system, nullptr, 0, nullptr);
    ASSERT_EQ(m_integrator.getCustomTextureFuncs().count(0xF0000003u), 1u);
    EXPECT_EQ(m_integrator.getCustomTextureFuncs().at(0xF0000003u), fn);
    EXPECT_TRUE(s_customTextureFuncMap.empty());
}
} // namespace
