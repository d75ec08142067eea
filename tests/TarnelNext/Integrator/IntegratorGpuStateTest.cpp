// The GPU integrators' shared state on a recording host device: the base's
// buffers, options and caster choice, the wavefront tracer's keyed path
// buffers, shading headers, split count and pass definitions.
#include "../Gpu/FakeDevices.h"
#include "KvnTestSupport.h"

#include "Common/DeviceExt.h"
#include "Common/NodeFactory.h"
#include "Core/Camera.h"
#include "Core/IntegratorRegistry.h"
#include "Core/Options.h"
#include "Core/ShapeBase.h"
#include "Integrator/IntegratorGpu/IntegratorGpuDebug.h"
#include "Integrator/IntegratorGpu/IntegratorGpuSimple.h"
#include "RayCast/RayCastBase.h"

#include <Base/Error.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace gpustatetest
{
namespace
{
using namespace TarnelNext;
using nexttest::RecordingDevice;
using Op = RecordingDevice::Op;
// The 64-bit type lets products such as 8 * kGiB be formed without overflowing an int.
// RecordingDevice takes the total memory first and the largest single allocation second.
constexpr int64_t kGiB = int64_t(1) << 30;

// A shape of a chosen kind and sizes, for the caster estimate.
class SizedShape : public ShapeBase
{
public:
    // The sizes are handed back unrounded, so any rounding or padding seen in an estimate comes
    // from estimateGeometry itself.
    SizedShape(Tarnel::ShapeType kind, uint32_t id, uint32_t faces, uint32_t vertices, uint64_t bvh)
        : ShapeBase(kind, id), m_faces(faces), m_vertices(vertices), m_bvh(bvh)
    {
    }
    // This fixed 3 is what the caster test finds again as m_polygons for a mesh, and as nothing
    // for curves and instances.
    int getNElements() const override { return 3; }
    uint32_t getElemType(int) const override { return 0; }
    void fixPointer(const Tarnel::PointerTranslator*) override {}
    uint32_t getFaceBufferSize() const override { return m_faces; }
    uint32_t getVtxBufferSize() const override { return m_vertices; }
    uint64_t getAccStructureSize() const override { return m_bvh; }

private:
    uint32_t m_faces, m_vertices;
    uint64_t m_bvh;
};

// A caster that traces nothing. It counts its compiles, which lets a test tell a caster that is
// kept and recompiled from one that is made anew.
class CountingCaster : public RayCastBase
{
public:
    explicit CountingCaster(bool ooc) : m_ooc(ooc) {}
    void compile(const kvn::Device*, NodeFactory*, XformNodeHeader*, const Tarnel::Array<const TransformNode*, 128>&) override
    {
        ++m_compiles;
    }
    const kvn::Buffer<char>* getBuffer(BufferType) const override { return nullptr; }
    void castRays(const kvn::Buffer<u32>*, int, const kvn::Buffer<u32>*, const kvn::Buffer<u32>*,
                  const kvn::Buffer<char>*, const kvn::Buffer<char>*, const kvn::Buffer<char>*,
                  const kvn::Buffer<ShaderInputs>*, kvn::Buffer<float4>*, float, u32) override
    {
    }
    bool hasOoc() const override { return m_ooc; }
    bool m_ooc;
    int m_compiles = 0;
};

// The base with the ray-hardware answer chosen and the casters observed.
class ObservedDebug : public IntegratorGpuDebug
{
public:
    // The base constructor runs before m_rt and m_made exist, and virtual calls made there would
    // not reach the overrides below. The observation therefore relies on the caster being chosen
    // later, in compileGeometry.
    ObservedDebug(NodeFactory* f, kvn::Device* d, bool rtHardware) : IntegratorGpuDebug(f, d), m_rt(rtHardware) {}
    // One entry for each call of createGeometryCaster, in order, so its size tells how often a
    // choice was made.
    std::vector<CasterKind> m_made;

protected:
    // Records the chosen kind and puts a CountingCaster in its place whatever the kind.
    // CasterChoice casts the result back to that type without a check and depends on this.
    std::unique_ptr<RayCastBase> createGeometryCaster(CasterKind kind) override
    {
        m_made.push_back(kind);
        return std::make_unique<CountingCaster>(kind == CasterKind::Ooc);
    }
    bool hasRayHardware() const override { return m_rt; }

private:
    bool m_rt;
};

// The definitions are compared as one string, so their order and the trailing space are part of
// what the tests fix.
std::string flat(const kvn::CompileOptions& o)
{
    return kvn::CompileOptions::getCompileOptions(o, 10);
}

TEST(IntegratorGpuDebug, OptionsFromEnvironmentAndFeatureOnce)
{
    RecordingDevice device(kGiB, kGiB);
    {
        ObservedDebug plain(nullptr, &device, false);
        EXPECT_EQ(flat(plain.getCompileOptions()), "-I ./ -I ../ -D TN_CMJ=1 -D TN_USE_R_2=1 ");
    }
    // Set after the first object is gone, which was therefore built from the bare device. The
    // features are a mask with one bit for each enum value, hence the shift.
    device.m_features = 1u << kvn::Device::FEATURE_MEDIA_OPS2;
    kvntest::ScopedEnv mip("TNN_DEBUG_MIP", "1");
    kvntest::ScopedEnv uv("TNN_DEBUG_UV", "1");
    ObservedDebug debug(nullptr, &device, false);
    // Read at construction only.
    kvntest::ScopedEnv mipOff("TNN_DEBUG_MIP", nullptr);
    // SHOW_LOD_ONLY is still present although its variable was changed after construction. The
    // environment's definitions come first, then the one for the device feature.
    EXPECT_EQ(flat(debug.getCompileOptions()), "-I ./ -I ../ -D TN_CMJ=1 -D TN_USE_R_2=1 -D SHOW_LOD_ONLY=1 "
                                               "-D TNN_DEBUG_UV=1 -D FEATURE_ORVAND_MEDIA_OPS2=1 ");
}

TEST(IntegratorGpuDebug, SharedBuffersCountersAndBackBuffer)
{
    RecordingDevice device(kGiB, kGiB);
    // Taken before the integrator exists, so that later checks compare differences and do not
    // depend on what the device reports when idle.
    const int64_t baseline = device.getUsedMemory();
    {
        ObservedDebug debug(nullptr, &device, false);
        EXPECT_EQ(debug.getCameraBuffer().getByteSize(), 128);
        EXPECT_EQ(debug.getTileOutput().getByteSize(), 524288);
        EXPECT_EQ(debug.getTileOrigins().getByteSize(), 2048);
        // At 4 bytes a counter this is 2,073,600 counters. The 2000 x 1100 frame below needs
        // 2,200,000 and so forces a growth.
        EXPECT_EQ(debug.getSampleCounters().getByteSize(), 8294400);
        EXPECT_EQ(debug.getBackBuffer()->getByteSize(), 524288);
        EXPECT_FALSE(debug.getIdBuffer(IntegratorGpuDebug::ID_SHAPES).isAllocated());
        ASSERT_EQ(device.events(Op::Clear).size(), 1u);
        EXPECT_EQ(device.events(Op::Clear)[0].m_buffer, &debug.getSampleCounters());
        // All memory the constructor took is booked under tag 1. An allocation made without the
        // tag would make the two sides differ.
        EXPECT_EQ(device.getMemoryPerTag(1), device.getUsedMemory() - baseline);

        // Larger frames grow the counters; a smaller one fills all of them.
        auto counters = [&] {
            // The pointer is fetched anew on each call because growing the buffer may replace its
            // memory. Reading it directly works because the recording device keeps its buffers in
            // host memory.
            const auto* p = static_cast<const uint32_t*>(debug.getSampleCounters().m_ptr);
            return std::vector<uint32_t>(p, p + debug.getSampleCounters().getSize());
        };
        debug.copySampleCount(7, {2000, 1100});
        EXPECT_EQ(debug.getSampleCounters().getSize(), 2200000);
        // Sixteen pixels leave the buffer at 2,200,000 counters, and all of them take the value 3.
        // Filling just the first 16 would leave the old 7 in the rest.
        debug.copySampleCount(3, {4, 4});
        EXPECT_EQ(debug.getSampleCounters().getSize(), 2200000);
        EXPECT_EQ(counters(), std::vector<uint32_t>(2200000, 3u));

        // Whole pixels of the tile output go to the back buffer.
        device.m_events.clear();
        // The event list was emptied just before, so the single copy counted here is this call's
        // own.
        debug.copyToBackBuffer();
        ASSERT_EQ(device.events(Op::CopyD2D).size(), 1u);
        EXPECT_EQ(device.events(Op::CopyD2D)[0].m_bytes, 524288);

        // No world ids, or no tiles: the preview asks for no kernel.
        Options options;
        int2 tile{0, 0};
        // The first call has a tile but no shape ids, the second has no tile. Camera and world are
        // null in both, so the early return must come before either is used.
        debug.renderTiles(nullptr, nullptr, {16, 16}, {16, 16}, &tile, 1, options, nullptr);
        debug.renderTiles(nullptr, nullptr, {16, 16}, {16, 16}, &tile, 0, options, nullptr);
        EXPECT_TRUE(device.events(Op::GetKernel).empty());

        // A profiling record makes launches measure themselves.
        int record = 0;
        debug.set("profiler", &record);
        EXPECT_EQ(device.m_profileFlags & kvn::Device::kProfileMeasure, kvn::Device::kProfileMeasure);

        // A material change drops the built preview kernel of these options.
        debug.compileMaterial(nullptr, nullptr, 0, nullptr);
        // A kernel is identified by source path, name and option string together. The options must
        // match the current ones exactly, or the removal would miss the kernel it is meant for.
        ASSERT_EQ(device.events(Op::RemoveKernel).size(), 1u);
        const RecordingDevice::Event drop = device.events(Op::RemoveKernel)[0];
        EXPECT_EQ(drop.m_path, debug.getSourcePath("PrimaryRayGenKernelDebug"));
        EXPECT_EQ(drop.m_kernel, "PrimaryRayGenKernel");
        EXPECT_EQ(drop.m_options, flat(debug.getCompileOptions()));
    }
    // The integrator has just been destroyed, so total and tagged memory must both be back where
    // they began.
    EXPECT_EQ(device.getUsedMemory(), baseline);
    EXPECT_EQ(device.getMemoryPerTag(1), 0);
}

TEST(IntegratorGpuDebug, TheRegistryMakesThePreviewOnTheWrappersDevice)
{
    RecordingDevice device(kGiB, kGiB);
    DeviceExt entry(&device);
    NodeFactory factory;
    // Declared last and therefore destroyed first, while the factory, the wrapper and the device
    // it was made from are still alive.
    std::unique_ptr<IntegratorBase> made(IntegratorRegistry::create(IntegratorRegistry::Debug, &factory, &entry));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getIntegratorType(), 0);
    EXPECT_EQ(made->getDevice(), &device);
    ASSERT_NE(dynamic_cast<IntegratorGpuDebug*>(made.get()), nullptr);
}

TEST(IntegratorGpuDebug, FindAndReplaceAll)
{
    struct Case
    {
        const char *text, *from, *to, *out;
    };
    // The search has to resume behind the inserted text. In the "aaa" case each "aa" put in holds
    // another "a", so resuming at its start would never finish.
    const Case cases[] = {
        {"Tarnel::float4 a; Tarnel::float4 b;", "Tarnel::", "", "float4 a; float4 b;"},
        {"aaa", "a", "aa", "aaaaaa"}, // the inserted text is not searched again
        {"abab", "ab", "b", "bb"},
        {"none here", "x", "y", "none here"},
        {"keep", "", "z", "keep"},
    };
    for (const Case& c : cases)
    {
        std::string t = c.text;
        IntegratorGpuDebug::findAndReplaceAll(t, c.from, c.to);
        EXPECT_EQ(t, c.out) << c.text;
    }
}

TEST(IntegratorGpuDebug, CasterChoice)
{
    using Kind = IntegratorGpuDebug::CasterKind;
    // The first part checks the estimate, the second the choice made from it. The three shapes in
    // curves serve both, as their estimate gives the limits used in the cases.
    NodeFactory factory;
    // Curves and instances only: nothing counted but the top-level tree.
    std::vector<std::unique_ptr<SizedShape>> shapes;
    Tarnel::Array<const TransformNode*> curves;
    for (uint32_t i = 0; i < 3; ++i)
    {
        // The sizes of 1000 are there to be ignored: had a curve or an instance been counted, they
        // would show in the sums below.
        shapes.push_back(std::make_unique<SizedShape>(i == 2 ? Tarnel::SHAPE_INSTANCE : Tarnel::SHAPE_CURVE, i, 1000,
                                                      1000, 1000));
        // The array holds plain pointers and shapes owns the objects. Adding the mesh later may
        // move the unique_ptrs but not the shapes, so these pointers stay valid.
        curves.pushBack(shapes.back().get());
    }
    const IntegratorGpuDebug::GeometryEstimate e = IntegratorGpuDebug::estimateGeometry(curves);
    EXPECT_EQ(e.m_faces, 0u);
    EXPECT_EQ(e.m_vertices, 0u);
    EXPECT_EQ(e.m_polygons, 0u);
    // A binary tree over 3 leaves has 5 nodes, at 128 bytes each 640 bytes. The cases below set
    // their limits at 639, 640 and 641 around this number.
    EXPECT_EQ(e.m_bvh, (2u * 3u - 1u) * 128u);
    // A mesh: sizes raised to 16, faces with 16 more.
    shapes.push_back(std::make_unique<SizedShape>(Tarnel::SHAPE_POLYGON_MESH, 9, 100, 17, 33));
    Tarnel::Array<const TransformNode*> one;
    one.pushBack(shapes.back().get());
    const IntegratorGpuDebug::GeometryEstimate m = IntegratorGpuDebug::estimateGeometry(one);
    // 100 rounds up to 112, and 16 more give 128. The vertices go from 17 to 32, and the tree from
    // 33 to 48 plus one top-level node of 128.
    EXPECT_EQ(m.m_faces, 128u);
    EXPECT_EQ(m.m_vertices, 32u);
    EXPECT_EQ(m.m_bvh, 48u + 128u);
    EXPECT_EQ(m.m_polygons, 3u);

    struct Case
    {
        bool rt;
        const char* ooc;
        int64_t maxAlloc, memSize;
        Kind kind;
    };
    // The two limits differ at equality: a tree of 640 bytes is too large for an allocation limit
    // of 640, but a scene of 640 bytes still fits a memory of 640.
    const Case cases[] = {
        {false, nullptr, 1 << 20, 1 << 20, Kind::Simple},
        {true, nullptr, 1 << 20, 1 << 20, Kind::Hwi},
        {true, "1", 1 << 20, 1 << 20, Kind::Ooc},     // forced even with hardware
        {false, nullptr, 640, 1 << 20, Kind::Ooc},     // the tree term reaches one allocation
        {false, nullptr, 1 << 20, 639, Kind::Ooc},     // the scene exceeds the memory
        {false, nullptr, 641, 640, Kind::Simple},      // both just fit
    };
    for (const Case& c : cases)
    {
        kvntest::ScopedEnv env("TNN_GEOM_OOC", c.ooc);
        // Each case needs a new device and integrator, because an integrator keeps the caster it
        // chose first.
        RecordingDevice device(c.memSize, c.maxAlloc);
        ObservedDebug debug(&factory, &device, c.rt);
        debug.compileGeometry(nullptr, curves);
        // The second compile must reuse the caster: one entry in m_made, but two compiles counted
        // on it.
        debug.compileGeometry(nullptr, curves);
        ASSERT_EQ(debug.m_made.size(), 1u) << "chosen once";
        EXPECT_EQ(debug.m_made[0], c.kind) << c.rt << " " << c.maxAlloc << " " << c.memSize;
        EXPECT_EQ(static_cast<CountingCaster*>(debug.getGeometryCaster())->m_compiles, 2);
        EXPECT_EQ(debug.hasOocGeometry(), c.kind == Kind::Ooc);
    }
    // The integrator's own flag, set before the first compile.
    RecordingDevice device(kGiB, kGiB);
    // Ray hardware is reported as present here, so without the flag the choice would be Hwi.
    ObservedDebug debug(&factory, &device, true);
    debug.setOocGeometry(true);
    debug.compileGeometry(nullptr, curves);
    EXPECT_EQ(debug.m_made.at(0), Kind::Ooc);
    // Sums that would wrap choose out of core.
    IntegratorGpuDebug::GeometryEstimate huge;
    // The three add up to 2^64 + 2^63 - 3, which wraps to 2^63 - 3 and would seem to fit both
    // limits. No single field exceeds a limit, so the sum itself must be guarded.
    huge.m_faces = huge.m_vertices = huge.m_bvh = UINT64_MAX / 2;
    EXPECT_EQ(IntegratorGpuDebug::chooseGeometryCaster(huge, false, false, UINT64_MAX, UINT64_MAX - 1), Kind::Ooc);
}

TEST(IntegratorGpuSimple, SplitCount)
{
    struct Case
    {
        // Splits count iterations of 65,536 paths. The fields bytes and largest are per path: for
        // all buffers together, and for the one buffer that must fit a single allocation.
        uint32_t previous;
        uint64_t bytes, largest, mem, used, maxAlloc;
        uint32_t iterations, split;
    };
    const uint64_t GiB = uint64_t(1) << 30;
    // Examples: 8 GiB / 250 MB gives 34. One iteration of path sets takes 1544 * 65536 =
    // 101,187,584 bytes, so 2 GiB hold 21. 255 * 65536 stays below 2^24, while 256 would reach it.
    // The floor of 8 yields to a smaller iteration count, as the second case shows.
    const Case cases[] = {
        {8, 720, 192, 8 * GiB, 0, 8 * GiB, 1000, 34},             // capped by memory / 250 MB
        {8, 720, 192, 8 * GiB, 0, 8 * GiB, 1, 1},                 // one iteration
        {8, 720, 192, 48000000000ull, 0, 48000000000ull, 1000, 192}, // no wrap in 64 bits
        {8, 720, 192, 1 * GiB, 1 * GiB, 1 * GiB, 1000, 8},        // never below 8
        {8, 2368, 1544, 8 * GiB, 0, 2 * GiB, 1000, 21},           // one allocation of the path sets
        {8, 720, 192, uint64_t(1) << 44, 0, uint64_t(1) << 44, 100000, 255}, // the 24-bit count
        {30, 720, 192, 8 * GiB, 8 * GiB, 8 * GiB, 1000, 30},      // a previous split stays
    };
    for (const Case& c : cases)
        EXPECT_EQ(IntegratorGpuSimple::chooseSplit(c.previous, c.bytes, c.largest, c.mem, c.used, c.maxAlloc,
                                                   c.iterations),
                  c.split)
            << c.mem << " " << c.iterations;
}

// The wavefront tracer on an 8 GiB device that gives memory up to 4 GiB at
// a time.
class SimpleState : public ::testing::Test
{
protected:
    // m_ext keeps to the device given here, so m_device must stay declared before it: members are
    // built in order of declaration and destroyed in reverse.
    SimpleState() : m_device(8 * kGiB, 4 * kGiB), m_ext(&m_device) {}

    // Looks a keyed buffer up through the wrapper and returns its size. Call it once an integrator
    // has sized the buffers, since the tests rely on the request leaving an existing buffer as it
    // is.
    int64_t bytesOf(uint32_t key)
    {
        using namespace GpuPathBuffers;
        switch (key)
        {
        case KEY_RAYS:
        case KEY_TRANSMISSION:
            return m_ext.requestBuffer<float4>(key, 0, 1, false)->getByteSize();
        case KEY_SHADING_DATA:
        case KEY_SHADOW_SHADING_DATA:
        case KEY_PATH_DATA:
        case KEY_CLOSURES:
        case KEY_SHADOW_RAY_DATA:
        case KEY_VISIBILITY_OFFSETS:
            return m_ext.requestBuffer<unsigned char>(key, 0, 1, false)->getByteSize();
        case KEY_LPE_PATH_SETS:
            return m_ext.requestBuffer<LpePathSet>(key, 0, 1, false)->getByteSize();
        case KEY_LPE_RECORDS:
            return m_ext.requestBuffer<LpePathData>(key, 0, 1, false)->getByteSize();
        case KEY_LPE_FILTERS:
            return m_ext.requestBuffer<FiltersAovs>(key, 0, 1, false)->getByteSize();
        default:
            return m_ext.requestBuffer<unsigned int>(key, 0, 1, false)->getByteSize();
        }
    }
    // Reads the first 32 bytes, eight words, from the device's side of the record. The host's copy
    // comes from getHeader, and the two must agree.
    std::vector<uint32_t> deviceHeader(const SoaBuffer* record)
    {
        std::vector<uint32_t> w(8);
        std::memcpy(w.data(), record->getBuffer()->m_ptr, 32);
        return w;
    }

    RecordingDevice m_device;
    DeviceExt m_ext;
    NodeFactory m_factory;
};

TEST_F(SimpleState, PathBuffersHeadersAndLpe)
{
    IntegratorGpuSimple simple(&m_factory, &m_ext);
    // Eight iterations of 65,536 paths, the capacity a new integrator starts with.
    constexpr uint64_t P = 524288;
    EXPECT_EQ(simple.getPathStateSize(), 720u);
    EXPECT_EQ(simple.getPathCapacity(), P);
    for (const GpuPathBuffers::Row& row : GpuPathBuffers::kPathRows)
        EXPECT_EQ(uint64_t(bytesOf(row.m_key)), row.m_bytesPerPath * P + row.m_fixedBytes) << row.m_key;
    EXPECT_EQ(m_ext.getBufferCount(), 15u);
    // The first word holds the path count in its low 24 bits. The next five hold a size above a
    // running offset: 40 at 0, 8 at 40, 32 at 48, 16 at 80 and 16 at 96, together 112 bytes a
    // path.
    const std::vector<uint32_t> full = {0x20080000u, 40u << 24, (8u << 24) | 40u, (32u << 24) | 48u,
                                        (16u << 24) | 80u, (16u << 24) | 96u, 0u, 0u};
    EXPECT_EQ(deviceHeader(simple.getShadingData()), full);
    EXPECT_EQ(deviceHeader(simple.getShadowShadingData()), full);
    EXPECT_EQ(std::vector<uint32_t>(simple.getShadingData()->getHeader(), simple.getShadingData()->getHeader() + 8),
              full);
    // The light sampler node takes the next transform id.
    ASSERT_NE(simple.getLightSamplerNode(), nullptr);
    EXPECT_EQ(simple.getLightSamplerNode()->getType(), Tarnel::NODE_LIGHT);

    // One iteration's paths: headers only.
    m_device.m_events.clear();
    // A return of 0 means that no path buffer had to grow. The capacity drops to 65,536 while the
    // memory for 524,288 paths is kept, so growing back within it needs no allocation.
    EXPECT_EQ(simple.resizeBuffers(65536), 0u);
    EXPECT_TRUE(m_device.events(Op::Allocate).empty());
    EXPECT_EQ(deviceHeader(simple.getShadingData())[0], 0x20010000u);
    EXPECT_EQ(deviceHeader(simple.getShadowShadingData())[0], 0x20010000u);
    EXPECT_EQ(simple.getPathCapacity(), 65536u);

    // Light path expressions switched on later: their three keys, even
    // when nothing else grows.
    simple.setLpeEnabled(true);
    // Still 0, although three buffers are new: switching the expressions on does not count as
    // growth. They are sized for the present 65,536 paths, not for the larger memory the other
    // keys hold.
    EXPECT_EQ(simple.resizeBuffers(65536), 0u);
    EXPECT_EQ(bytesOf(GpuPathBuffers::KEY_LPE_PATH_SETS), 1544 * 65536);
    EXPECT_EQ(bytesOf(GpuPathBuffers::KEY_LPE_RECORDS), 104 * 65536);
    EXPECT_EQ(bytesOf(GpuPathBuffers::KEY_LPE_FILTERS), 1032);
    EXPECT_EQ(m_ext.getBufferCount(), 18u);
    // A growing call reports the bytes per path with them.
    EXPECT_EQ(simple.resizeBuffers(P + 1), 2368u);
    // The layout's 112 bytes for each path and the 32-byte header in front.
    EXPECT_EQ(bytesOf(GpuPathBuffers::KEY_SHADING_DATA), int64_t(112 * (P + 1) + 32));
    // More paths than the 24-bit count: refused before anything changes.
    EXPECT_THROW(simple.resizeBuffers(1u << 24), Tarnel::Exception);
    EXPECT_EQ(simple.getPathCapacity(), P + 1);
}

TEST(IntegratorGpuSimpleSplit, ResizesAndMemoryComesBack)
{
    // 2.5 GB: the split is capped at 10.
    RecordingDevice device(2500000000, 2500000000);
    const int64_t baseline = device.getUsedMemory();
    // Declared outside the scope because it is read after the integrator is gone but while the
    // wrapper still holds the keyed buffers.
    int64_t keyed = 0;
    {
        DeviceExt ext(&device);
        NodeFactory factory;
        {
            IntegratorGpuSimple simple(&factory, &ext);
            EXPECT_EQ(simple.updateSplit(1), 1u);
            EXPECT_EQ(simple.getPathCapacity(), 65536u);
            // From 1 the free memory lifts it to the cap.
            EXPECT_EQ(simple.updateSplit(1000), 10u);
            EXPECT_EQ(simple.getPathCapacity(), 10u * 65536u);
            // No iterations give a split of 0, yet the capacity stays at one iteration's paths and
            // does not become 0.
            EXPECT_EQ(simple.updateSplit(0), 0u);
            EXPECT_EQ(simple.getPathCapacity(), 65536u);
        }
        // The keyed buffers stay with the wrapper; the integrator's own are
        // back.
        EXPECT_EQ(ext.getBufferCount(), 15u);
        keyed = uint64_t(device.getUsedMemory() - baseline);
        // The buffers keep the size of the largest split, 10, although the last call asked for
        // less. The sum also shows that growing replaced the smaller buffers. The 64 bytes match
        // the two 32-byte shading headers.
        EXPECT_EQ(keyed, int64_t(720) * 10 * 65536 + 64);
    }
    EXPECT_EQ(device.getUsedMemory(), baseline);
}

TEST(IntegratorGpuSimpleFailure, RefusedPathBuffersEndWithTheVideoMemoryCode)
{
    RecordingDevice device(8 * kGiB, 4 * kGiB);
    DeviceExt ext(&device);
    NodeFactory factory;
    IntegratorGpuSimple simple(&factory, &ext);
    // Set after construction, so that the first 524,288 paths are served. For 600,000 paths the
    // shading data alone needs 112 * 600000 + 32 = 67,200,032 bytes, just above this limit of
    // 67,108,864.
    device.m_refuseAbove = 64 << 20;
    try
    {
        simple.resizeBuffers(600000);
        ADD_FAILURE() << "no error";
    }
    catch (const Tarnel::Exception& e)
    {
        EXPECT_EQ(e.getCode(), -3);
    }
    // The capacity stays what was fully served; the next growth asks again.
    EXPECT_EQ(simple.getPathCapacity(), 524288u);
    device.m_refuseAbove = INT64_MAX;
    // The full 720 bytes a path are reported again, so the failed attempt was not remembered as a
    // completed growth.
    EXPECT_EQ(simple.resizeBuffers(600000), 720u);
    EXPECT_EQ(simple.getPathCapacity(), 600000u);
}

TEST_F(SimpleState, PassAndCameraDefinitions)
{
    IntegratorGpuSimple simple(&m_factory, &m_ext);
    Options options;
    Camera camera(0);
    // Taken from the integrator itself, so this test checks what makePassOptions appends and does
    // not depend on the base definitions.
    const std::string base = flat(simple.getCompileOptions());
    const std::string material = "-D MAX_CLOSURES=6 -D MAX_MAT_BIN_COUNT=64 -D CUSTOM_TEXTURE_DECLARATION= "
                                 "-D CUSTOM_TEXTURE_CALL= ";
    IntegratorGpuSimple::PassOptions p = simple.makePassOptions(options, &camera);
    EXPECT_EQ(p.m_passOptions, base + material);
    EXPECT_EQ(p.m_cameraOptions, base + material);

    struct Case
    {
        float type;
        const char* definition;
    };
    // Types 4 and 5 share one definition. The type is a float because it travels in the first
    // component of setF4.
    const Case cases[] = {{1, "TN_CAM_ORTHO=1"},      {2, "TN_CAM_LATLONG=1"}, {3, "TN_CAM_LATLONG_STEREO=1"},
                          {4, "TN_CAM_NONE=1"},       {5, "TN_CAM_NONE=1"},    {6, "TN_CAM_FISHEYE=1"}};
    for (const Case& c : cases)
    {
        // The same camera is changed in place, so it keeps type 6 for the checks after the loop.
        camera.setF4("type", {c.type, 0.f, 0.f, 0.f});
        p = simple.makePassOptions(options, &camera);
        EXPECT_EQ(p.m_cameraOptions, base + material + "-D " + c.definition + " ") << c.type;
        EXPECT_EQ(p.m_passOptions, base + material);
    }
    // Motion blur reaches the pass string only.
    camera.setF4("shutterinterval", {0.5f, 0.f, 0.f, 0.f});
    p = simple.makePassOptions(options, &camera);
    // The added text brings its own leading space, which leaves two in a row. The strings are
    // compared exactly, so that spacing has to be kept.
    EXPECT_EQ(p.m_passOptions, base + material + " -D ENABLE_MOTION_BLUR ");
    EXPECT_EQ(p.m_cameraOptions.find("MOTION"), std::string::npos);
    // Light path expressions with their AOV count.
    simple.setLpeEnabled(true);
    p = simple.makePassOptions(options, &camera);
    // A search for a part, since motion blur is still on and adds its own text. Including the
    // material string fixes that the new definitions follow it directly.
    EXPECT_NE(p.m_passOptions.find(material + "-D TNN_ENABLE_LPE -D AOV_BUFFER_SIZE=0 "), std::string::npos);
}
} // namespace
} // namespace gpustatetest
