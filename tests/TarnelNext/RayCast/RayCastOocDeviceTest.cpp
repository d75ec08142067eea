// The out-of-core geometry caster on PoCL with caches far smaller than a
// device's memory: hits and shading data against the two-level caster over
// the same scene, the paging series (requests per pass, flushes, placements),
// mesh lights, instances and meshes that never fit.
#include "Common/LogWriter.h"
#include "Core/KernelLibrary.h"
#include "Core/ShapeBase.h"
#include "KvnTestSupport.h"
#include "NextTestSupport.h"
#include "RayCast/MeshBlocks.h"
#include "RayCast/RayCastImpl.h"
#include "RayCast/RayCastOoc.h"
#include "RayCast/RayCastOocImpl.h"
#include "RayCast/RayCastSimple.h"
#include "RayCastSceneFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

namespace ooctest
{
using namespace raycasttest;
namespace
{
// Size in bytes of the block's leading header. It must equal the eight 32-bit words that upload()
// writes there, and it also goes into the top byte of the first of them.
constexpr uint32_t kSoaHeader = 32;
// Bytes per element of the five arrays that follow the header. They add up to 112, the literal
// upload() uses to size the buffer, so a change here has to be made there as well.
constexpr uint32_t kSoaSizes[5] = {40, 8, 32, 16, 16};

// Byte offset of element e of one array when each array holds n elements: the arrays before it
// take the sum of their element sizes times n. With n = 64, array 4, element 2 lies at 32 + 96 *
// 64 + 16 * 2 = 6208. The products are computed in 64 bits so that a large n does not wrap.
uint64_t oocSoaAt(uint32_t n, int array, uint32_t e)
{
    uint32_t sum = 0;
    for (int a = 0; a < array; ++a) sum += kSoaSizes[a];
    return kSoaHeader + uint64_t(sum) * n + uint64_t(kSoaSizes[array]) * e;
}

template <typename T>
T oocRead(const std::vector<uint8_t>& b, uint64_t at)
{
    // Copying bytes instead of casting the pointer keeps the read valid at an unaligned offset.
    // There is no bounds check: at + sizeof(T) must lie within b.
    T v;
    std::memcpy(&v, b.data() + at, sizeof(T));
    return v;
}

std::vector<float> shifted(std::vector<float> v, float dx, float dy, float dz)
{
    // Reads whole xyz triples, so the length has to be a multiple of three. The vector came in by
    // value, which leaves the caller's vertices as they were.
    for (size_t i = 0; i < v.size(); i += 3) v[i] += dx, v[i + 1] += dy, v[i + 2] += dz;
    return v;
}

// The device buffers of one batch of rays and the results of one caster.
struct Batch
{
    // Fill byte of the shading buffer before a cast. Four of them read back as 0xCDCDCDCD, which
    // is how compareWithSimple recognises a ray the caster did not write.
    static constexpr uint8_t kUntouched = 0xCD;
    int slots = 0;
    uint32_t count = 0;
    // Eight floats per ray: the origin in 0 to 2, the direction in 4 to 6 and the length in 7. The
    // ray ends at origin + direction * length, and a hit fraction is measured along that length.
    std::vector<float> rays;
    // The indices are per launch slot and name a ray; the flags are per ray. Slot and ray numbers
    // therefore differ in general and must not be mixed.
    std::vector<u32> indices, flags;
    kvn::Buffer<u32> rayIndices, rayCount, rayFlags;
    kvn::Buffer<char> rayBuf, headerBuf, aux;
    kvn::Buffer<float4> transmission;
    kvn::Buffer<ShaderInputs> shading;
    std::vector<uint8_t> block;
    std::vector<float4> tr;

    // Random segments through the box [lo, hi]; every 41st slot a hole,
    // every 29th ray done, the last 16 slots beyond the count.
    void random(int n, unsigned seed, float4 lo, float4 hi)
    {
        slots = n;
        // Rays listed in the last 16 slots are not launched. n must be at least 16, or the
        // subtraction goes negative and the count becomes huge.
        count = uint32_t(n - 16);
        // A fixed seed gives the same batch on each run, so a failing slot can be reproduced.
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> u(0.f, 1.f);
        rays.assign(8 * size_t(n), 0.f);
        flags.assign(size_t(n), XF_VISIBLE_ALL);
        indices.resize(size_t(n));
        for (int i = 0; i < n; ++i)
        {
            float* r = &rays[8 * size_t(i)];
            float a[3], b[3];
            for (int k = 0; k < 3; ++k)
            {
                // Indexes the vector as an array, which relies on x, y and z lying next to each
                // other in float4.
                const float l = (&lo.x)[k], h = (&hi.x)[k];
                a[k] = l + (h - l) * u(rng);
                b[k] = l + (h - l) * u(rng);
            }
            // The start is lifted 3 above point a and the direction aims 3 below point b, so rays
            // run downwards through the box. The length varies from 0.5 to 1.5: at 0.5 the ray
            // ends midway between a and b, inside the box, and at 1 or more it leaves below it.
            r[0] = a[0], r[1] = a[1], r[2] = a[2] + 3.f;
            r[4] = b[0] - a[0], r[5] = b[1] - a[1], r[6] = b[2] - a[2] - 6.f;
            r[7] = 0.5f + u(rng);
            if (i % 29 == 7) flags[size_t(i)] |= XF_TRAVERSAL_DONE;
            // Stepping by five scatters neighbouring slots over the rays. While n has no factor of
            // five each ray index comes up at most once, as for the sizes 256, 512 and 1024 used
            // here; otherwise several slots would name the same ray.
            indices[size_t(i)] = i % 41 == 3 ? TN_INVALID_IDX : u32((i * 5) % n);
        }
    }

    // Allocates the device side and resets it completely, so it must run before each cast whose
    // results are to be compared with the untouched patterns. The headers have to be compiled
    // already, since they are uploaded as they stand.
    void upload(kvn::Device* cl, const std::vector<XformNodeHeader>& headers)
    {
        rayIndices.allocate(cl, slots);
        rayCount.allocate(cl, 1);
        rayFlags.allocate(cl, slots);
        rayBuf.allocate(cl, int64_t(rays.size() * 4));
        transmission.allocate(cl, slots);
        aux.allocate(cl, 256);
        cl->clear(&aux);
        uploadHeaders(cl, headerBuf, headers);
        const uint64_t bytes = kSoaHeader + 112ull * uint64_t(slots);
        // The buffer is counted in ShaderInputs elements, so the byte size is rounded up to a
        // whole number of them. Later code uses getByteSize() and not the 112 bytes per slot.
        shading.allocate(cl, int64_t((bytes + sizeof(ShaderInputs) - 1) / sizeof(ShaderInputs)));
        cl->copyH2D(&rayIndices, indices.data(), slots * 4, 0, nullptr);
        cl->copyH2D(&rayCount, &count, 4, 0, nullptr);
        cl->copyH2D(&rayFlags, flags.data(), slots * 4, 0, nullptr);
        cl->copyH2D(&rayBuf, rays.data(), int64_t(rays.size() * 4), 0, nullptr);
        // Starting at one makes the value after a cast the product of what the ray passed through,
        // and leaves exactly 1 for a ray that was not cast.
        const float4 one{1.f, 1.f, 1.f, 1.f};
        cl->fill(&transmission, &one, 16);
        std::vector<uint8_t> b(shading.getByteSize(), kUntouched);
        // The first word packs the header size into the top byte and the slot count into the low
        // 24 bits, so the slot count must stay below 2^24. Words not set here or in the loop below
        // stay zero.
        uint32_t words[8] = {(kSoaHeader << 24) | uint32_t(slots)};
        uint32_t sum = 0;
        // Each array's word has its element size in the top byte and the bytes per slot of the
        // arrays before it below: 40 and 0, 8 and 40, 32 and 48, 16 and 80, 16 and 96. The sum
        // must grow only after the word is built. These offsets match oocSoaAt once multiplied by
        // the slot count.
        for (int a = 0; a < 5; ++a) words[1 + a] = (kSoaSizes[a] << 24) | sum, sum += kSoaSizes[a];
        std::memcpy(b.data(), words, sizeof(words));
        cl->copyH2D(&shading, b.data(), int64_t(b.size()), 0, nullptr);
        // Waits because the copies read from local storage that is gone once this method returns.
        cl->waitForCompletion();
    }

    // Runs one cast and brings shading data and transmission back to the host. upload() must have
    // come first. The hit records stay on the device, since the two casters lay them out
    // differently.
    void cast(kvn::Device* cl, RayCastBase& caster)
    {
        caster.castRays(&rayIndices, slots, &rayCount, &rayFlags, &headerBuf, &aux, &rayBuf, &shading, &transmission,
                        0.f, 0);
        cl->waitForCompletion();
        block.resize(shading.getByteSize());
        tr.resize(size_t(slots));
        cl->copyD2H(block.data(), &shading, int64_t(block.size()), 0, nullptr);
        cl->copyD2H(tr.data(), &transmission, slots * 16, 0, nullptr);
        cl->waitForCompletion();
    }

    // Whether ray i is cast by some listed slot.
    std::vector<bool> castRays() const
    {
        // Indexed by ray, not by slot. A ray drops out if its slot is a hole, if its slot lies
        // beyond the count or if it was marked done, and those are the rays whose outputs must
        // keep their fill patterns.
        std::vector<bool> c(size_t(slots), false);
        for (uint32_t k = 0; k < count; ++k)
            if (indices[k] != TN_INVALID_IDX && !(flags[indices[k]] & XF_TRAVERSAL_DONE)) c[indices[k]] = true;
        return c;
    }

    // The paged caster writes geometry offsets into the device copy of the headers during a cast,
    // so tests on those offsets need this copy and not the host vector. n must not exceed the
    // number of headers uploaded.
    std::vector<XformNodeHeader> deviceHeaders(kvn::Device* cl, size_t n)
    {
        std::vector<XformNodeHeader> h(n);
        cl->copyD2H(h.data(), &headerBuf, int64_t(n * sizeof(XformNodeHeader)), 0, nullptr);
        cl->waitForCompletion();
        return h;
    }
};

// Slot i's hit: RayCastSimple keeps it per ray index, the paged caster per
// launch slot.

std::vector<Hit> oocHits(kvn::Device* cl, RayCastOoc& c, int slots)
{
    // Call after a cast has finished. The count may be smaller than the batch; the one-ray tests
    // fetch a single record.
    std::vector<Hit> h(static_cast<size_t>(slots));
    cl->copyD2H(h.data(), &c.impl().m_hits, slots * int64_t(sizeof(Hit)), 0, nullptr);
    cl->waitForCompletion();
    return h;
}

class OocCaster : public kvntest::ClFixture
{
protected:
    void SetUp() override
    {
        kvntest::ClFixture::SetUp();
        // A skip in the base class only ends the base SetUp, so it has to be checked here before
        // going on.
        if (IsSkipped()) return;
        LogWriter& log = LogWriter::getInstance();
        // The writer is a singleton shared by all tests in the process. Resetting it before
        // setting the path keeps the settings of an earlier test out of this one.
        log.reset();
        ASSERT_TRUE(log.setLogPath(m_logDir.path().c_str()));
        log.addFilter(Tarnel::LOG_ALL);
    }
    void TearDown() override
    {
        // Done here because TearDown runs before the fixture's members are destroyed, so the log
        // lets go while m_logDir still exists.
        LogWriter::getInstance().reset();
        kvntest::ClFixture::TearDown();
    }
    std::string logText() const { return nexttest::readFile(m_logDir.file("tarnelnext.log")); }

    // Bytes one mesh takes in the cache: its tree and its geometry.
    static uint64_t pageBytes(const PolygonMesh& m)
    {
        // Each part is rounded up on its own because offsets into the cache are stored in units of
        // 16 bytes. Tests derive cache sizes from this sum, so it has to follow the way the caster
        // lays out a page.
        return MeshBlocks::round16(MeshBlocks::meshTree(*m.getAccStructure()).size()) +
               MeshBlocks::round16(MeshBlocks::faceBlockSize(m)) + MeshBlocks::round16(m.getVtxBufferSize()) +
               MeshBlocks::round16(m.getNormalBufferSize()) + MeshBlocks::round16(m.getUvBufferSize());
    }

    // Both casters over the scene and the batch; hit records and shading
    // data of every cast ray compared.
    void compareWithSimple(CastScene& s, Batch& b, RayCastOoc& ooc, const std::vector<XformNodeHeader>& headers)
    {
        kvn::Device* cl = m_device.get();
        // compile() takes its headers as writable, so each caster gets its own copy and neither
        // sees the offsets of the other.
        std::vector<XformNodeHeader> simpleHeaders = headers, oocHeaders = headers;
        RayCastSimple simple(cl);
        simple.compile(cl, &s.m_factory, simpleHeaders.data(), s.list());
        ooc.compile(cl, &s.m_factory, oocHeaders.data(), s.list());
        Batch sb;
        sb.slots = b.slots, sb.count = b.count, sb.rays = b.rays, sb.indices = b.indices, sb.flags = b.flags;
        sb.upload(cl, simpleHeaders);
        sb.cast(cl, simple);
        std::vector<HitMin> ref(static_cast<size_t>(b.slots));
        // The reference records are 12 bytes each and are stored per ray, so they are read with
        // ref[i] below while the paged hits are read with hits[k].
        cl->copyD2H(ref.data(), simple.impl().m_hits.get(), b.slots * 12, 0, nullptr);
        cl->waitForCompletion();

        b.upload(cl, oocHeaders);
        const uint32_t pattern = 0xABABABAB;
        // The hit buffer is sized and filled before the cast so that slots the kernels skip can be
        // told from slots they wrote. This holds only while the cast keeps a buffer that already
        // has the right size.
        ASSERT_TRUE(ooc.impl().m_hits.setSize(b.slots, false));
        cl->fill(&ooc.impl().m_hits, &pattern, 4);
        b.cast(cl, ooc);
        const std::vector<Hit> hits = oocHits(cl, ooc, b.slots);

        const std::vector<bool> cast = b.castRays();
        int hitCount = 0, second = 0;
        for (int k = 0; k < b.slots; ++k)
        {
            const u32 i = b.indices[size_t(k)];
            // Has to agree with castRays(), which answers the same question per ray.
            const bool active = uint32_t(k) < b.count && i != TN_INVALID_IDX && !(b.flags[i] & XF_TRAVERSAL_DONE);
            SCOPED_TRACE(::testing::Message() << "slot " << k << " ray " << i);
            if (!active)
            {
                EXPECT_EQ(pattern, hits[size_t(k)].m_idx) << "hit slot untouched";
                continue;
            }
            EXPECT_EQ(ref[i].m_idx, hits[size_t(k)].m_idx);
            EXPECT_EQ(ref[i].m_shapeIdx, hits[size_t(k)].m_shapeIdx);
            EXPECT_FLOAT_EQ(ref[i].m_fraction, hits[size_t(k)].m_fraction);
            if (ref[i].m_idx != TN_INVALID_IDX) ++hitCount;
            // The top bit of the shape index marks a hit on the second triangle of a quad. The
            // invalid index is ruled out first so that a miss is not counted.
            if (ref[i].m_shapeIdx != TN_INVALID_IDX && (ref[i].m_shapeIdx & 0x80000000u)) ++second;
        }
        for (int i = 0; i < b.slots; ++i)
        {
            SCOPED_TRACE(::testing::Message() << "ray " << i);
            const uint32_t n = uint32_t(b.slots);
            // Starts of this ray's elements in arrays 0 and 2. Shading data is stored per ray for
            // both casters, so the same offsets serve both blocks.
            const uint64_t hot = oocSoaAt(n, 0, uint32_t(i)), cold = oocSoaAt(n, 2, uint32_t(i));
            if (!cast[size_t(i)])
            {
                EXPECT_EQ(0xCDCDCDCDu, oocRead<uint32_t>(b.block, hot + 28)) << "shading data untouched";
                EXPECT_EQ(1.f, b.tr[size_t(i)].x) << "transmission untouched";
                continue;
            }
            // The word at byte 28 is the shape index. It is asserted, because comparing positions
            // and normals on two different shapes would only bury the real difference.
            ASSERT_EQ(oocRead<uint32_t>(sb.block, hot + 28), oocRead<uint32_t>(b.block, hot + 28));
            EXPECT_EQ(oocRead<uint32_t>(sb.block, hot + 32), oocRead<uint32_t>(b.block, hot + 32));
            EXPECT_EQ(oocRead<uint32_t>(sb.block, hot + 36), oocRead<uint32_t>(b.block, hot + 36));
            EXPECT_NEAR(oocRead<float>(sb.block, oocSoaAt(n, 4, uint32_t(i))), oocRead<float>(b.block, oocSoaAt(n, 4, uint32_t(i))),
                        1e-5);
            // After a miss only the words above are compared; the remaining fields describe a
            // surface point.
            if (oocRead<uint32_t>(sb.block, hot + 28) == TN_INVALID_IDX) continue;
            for (int f = 0; f < 3; ++f) EXPECT_NEAR(oocRead<float>(sb.block, hot + 4 * f), oocRead<float>(b.block, hot + 4 * f), 1e-5);
            for (int f = 0; f < 2; ++f)
            {
                // Directions are stored as two floats each, at bytes 12 and 20. They are compared
                // after decoding, since a tiny change of direction need not be a tiny change of
                // the encoded pair. For unit vectors a dot product of 0.9995 allows about 1.8
                // degrees.
                const float4 x = decodeDir(make_float2(oocRead<float>(sb.block, hot + 12 + 8 * f), oocRead<float>(sb.block, hot + 16 + 8 * f)));
                const float4 y = decodeDir(make_float2(oocRead<float>(b.block, hot + 12 + 8 * f), oocRead<float>(b.block, hot + 16 + 8 * f)));
                EXPECT_GT(dot3F4(x, y), 0.9995f) << (f ? "geometric" : "shading") << " normal";
            }
            for (int f = 0; f < 3; ++f) EXPECT_EQ(oocRead<float>(sb.block, cold + 4 * f), oocRead<float>(b.block, cold + 4 * f));
            for (int f = 0; f < 4; ++f)
            {
                // The four 16-bit floats start at byte 12. The tolerance has a relative and an
                // absolute part: at 1.0 it is 0.0022, a little over two steps of a half in that
                // range, and near zero the absolute part keeps it from vanishing.
                Tarnel::half x, y;
                x.setBits(oocRead<uint16_t>(sb.block, cold + 12 + 2 * f));
                y.setBits(oocRead<uint16_t>(b.block, cold + 12 + 2 * f));
                EXPECT_NEAR(float(x), float(y), 2e-3f * std::fabs(float(x)) + 2e-4f) << "uv word " << f;
            }
            EXPECT_NEAR(oocRead<float>(sb.block, oocSoaAt(n, 4, uint32_t(i)) + 4), oocRead<float>(b.block, oocSoaAt(n, 4, uint32_t(i)) + 4),
                        1e-3);
        }
        // Guards against a batch that agrees only because almost everything misses: 1024 slots
        // need more than 128 hits.
        EXPECT_GT(hitCount, b.slots / 8);
        EXPECT_GT(second, 0) << "some hits on a quad's second triangle";
    }

    nexttest::TempDir m_logDir;
};

// Five meshes side by side (one with no UVs, one a mesh light), instances of
// two of them and a sphere light.
struct Scene5
{
    CastScene s;
    std::vector<PolygonMesh*> meshes;
    std::vector<XformNodeHeader> headers;
    PolygonMesh* light = nullptr;
    InstancedShape* inst = nullptr;

    explicit Scene5(unsigned seed)
    {
        for (int k = 0; k < 5; ++k)
        {
            std::vector<float> v;
            Corners c;
            // The grid size alternates and the seed differs per mesh, so the five meshes do not
            // all have the same tree and geometry.
            grid(4 + k % 2, 4, v, c, seed + unsigned(k));
            // Each mesh moves 6 further along x, which sets them side by side. Mesh 2 is the one
            // without UVs.
            meshes.push_back(s.mesh(shifted(v, 6.f * float(k), 0.f, 0.f), c, true, k != 2));
        }
        light = meshes[4];
        // The rotation is a quaternion with w last, so sin(0.2) and cos(0.2) turn the instance by
        // 0.4 radians about z. The uneven scale also exercises the transform of normals.
        inst = s.instance(meshes[1], float4{0.f, 6.f, 0.5f, 0.f}, float4{0.f, 0.f, std::sin(0.2f), std::cos(0.2f)},
                          float4{1.2f, 0.8f, 1.f, 0.f});
        s.instance(meshes[3], float4{-20.f, 7.f, -0.5f, 0.f}, float4{0.f, 0.f, 0.f, 1.f}, float4{1.f, 1.f, 1.f, 0.f});
        s.sphere(float4{14.f, 2.f, 1.f, 0.f}, 0.8f);
        s.list();
        headers = s.m_headers;
        s.refreshHeaders(headers);
        // Marked in the scene's own headers, from which both casters' copies are made, so both
        // treat the mesh as a light.
        headers[light->getXformId()].m_lighttype = LIGHT_MESH;
    }
};
} // namespace

// Half the memory by default, three quarters above 8 GiB, then capped by the largest allocation;
// -1 stands for no cap. 9 GiB would give 6.75 and is cut to 5, while 2 GiB gives 1 and its cap of
// 4 has no effect.
TEST(OocCacheSize, FollowsTheDeviceMemory)
{
    const int64_t g = int64_t(1) << 30;
    const struct
    {
        int64_t mem, maxAlloc;
        uint64_t expected;
    } cases[] = {
        {16 * g, -1, uint64_t(12 * g)},       // above 8 GiB: three quarters
        {8 * g + g / 2, -1, uint64_t(4 * g + g / 4)}, // 8.5 GiB truncates to 8: half
        {9 * g, 5 * g, uint64_t(5 * g)},      // never above the largest allocation
        {2 * g, 4 * g, uint64_t(g)},
        {0, -1, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, RayCastOoc::cacheSizeFor(c.mem, c.maxAlloc)) << c.mem;
}

TEST_F(OocCaster, SmallCacheMatchesTheTwoLevelCasterAndFlushes)
{
    for (const unsigned seed : {1u, 2u, 3u})
    {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        Scene5 sc(seed);
        uint64_t largest = 0, sum = 0;
        for (const PolygonMesh* m : sc.meshes) largest = std::max(largest, pageBytes(*m)), sum += pageBytes(*m);
        // One and a half times the largest page lets each mesh fit by itself, while the assertion
        // below makes sure that all five together do not. Flushing is then unavoidable.
        RayCastOoc ooc(m_device.get(), largest + largest / 2);
        ASSERT_LT(ooc.getCacheSize(), sum);
        Batch b;
        // The box spans the row of meshes and both instances, so rays ask for many different pages
        // and hits on instances are compared too.
        b.random(1024, seed * 7, float4{-22.f, -1.f, -1.f, 0.f}, float4{30.f, 11.f, 1.f, 0.f});
        compareWithSimple(sc.s, b, ooc, sc.headers);
        EXPECT_NE(std::string::npos, logText().find("overflowed. flushing the cache\n"));
        EXPECT_LE(ooc.getCacheUsage(), ooc.getCacheSize());
    }
}

TEST_F(OocCaster, AllMeshesFitAndASecondCastPlacesNothing)
{
    kvn::Device* cl = m_device.get();
    Scene5 sc(9);
    RayCastOoc ooc(cl, 1 << 20);
    std::vector<XformNodeHeader> headers = sc.headers;
    ooc.compile(cl, &sc.s.m_factory, headers.data(), sc.s.list());
    EXPECT_EQ(0u, ooc.getCacheUsage()) << "nothing placed before the first cast";
    Batch b;
    b.random(512, 5, float4{-22.f, -1.f, -1.f, 0.f}, float4{30.f, 11.f, 1.f, 0.f});
    b.upload(cl, headers);
    b.cast(cl, ooc);
    const RayCastOocImpl& m = ooc.impl();
    EXPECT_GT(m.m_placedNodes, 0u);
    // This many passes bound the series because the rays meet few meshes one after another; a
    // higher count would mean that pages already placed are being requested again.
    EXPECT_LE(m.m_traversalPasses, 4) << "each ray requests one node per pass";
    EXPECT_EQ(1, m.m_fillPasses) << "geometry came with the trees";
    EXPECT_EQ(std::string::npos, logText().find("overflowed"));
    const uint64_t usage = ooc.getCacheUsage();
    EXPECT_GT(usage, 0u);
    // Usage is the end of the last page, not a sum kept separately.
    EXPECT_EQ(m.m_pages.back().m_offset + m.m_pages.back().m_size, usage);

    // The mesh light's geometry stays in the pools: its page is a tree only.
    const u32 light = sc.light->getXformId();
    ASSERT_TRUE(m.m_residency.count(light));
    EXPECT_EQ(u32(RayCastOocImpl::RESIDENT_BVH), m.m_residency.at(light));
    const std::vector<XformNodeHeader> dh = b.deviceHeaders(cl, headers.size());
    // Pool offsets are in bytes and header offsets in units of 16 bytes, hence the division.
    const Tarnel::MemSegment* seg = m.m_core.m_faceSegments.find(sc.light);
    ASSERT_NE(nullptr, seg);
    EXPECT_EQ(u32(seg->offset / 16), dh[light].u.m_shapeData.m_faceOffset);
    // The instance carries its parent's geometry offsets.
    const u32 parent = sc.meshes[1]->getXformId(), inst = sc.inst->getXformId();
    // Checked first, since two invalid offsets would also compare equal and prove nothing about
    // the instance.
    ASSERT_NE(TN_INVALID_IDX, dh[parent].u.m_shapeData.m_faceOffset);
    EXPECT_EQ(parent, dh[inst].u.m_shapeData.m_parent);
    EXPECT_EQ(dh[parent].u.m_shapeData.m_faceOffset, dh[inst].u.m_shapeData.m_faceOffset);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(dh[parent].u.m_shapeData.m_vtxOffsets[k], dh[inst].u.m_shapeData.m_vtxOffsets[k]);
    // The mesh without UVs: no UV offsets in its header nor its face block.
    const u32 bare = sc.meshes[2]->getXformId();
    ASSERT_NE(TN_INVALID_IDX, dh[bare].u.m_shapeData.m_faceOffset);
    EXPECT_EQ(TN_INVALID_IDX, dh[bare].u.m_shapeData.m_vtxOffsets[2]);
    FaceHeader fh;
    // Reads the face block's header straight from the cache. The type offset of 16 expected below
    // means that the types begin directly after these 16 bytes.
    cl->copyD2H(&fh, &ooc.impl().m_cache, 16, int64_t(dh[bare].u.m_shapeData.m_faceOffset) * 16, nullptr);
    cl->waitForCompletion();
    EXPECT_EQ(16u, fh.m_typeOffset);
    EXPECT_EQ(TN_INVALID_IDX, fh.m_uvOffset);

    b.upload(cl, headers);
    // upload() has just put the host headers on the device. They are replaced by those read back
    // after the first cast, which carry the offsets of the resident geometry; without them the
    // second cast would not start from the state the first one left.
    b.headerBuf.allocate(cl, 0);
    uploadHeaders(cl, b.headerBuf, dh);
    b.cast(cl, ooc);
    EXPECT_EQ(0u, m.m_placedNodes) << "a second cast of the same rays places nothing";
    EXPECT_EQ(1, m.m_traversalPasses);
    EXPECT_EQ(1, m.m_fillPasses);
    EXPECT_EQ(usage, ooc.getCacheUsage());
}

TEST_F(OocCaster, OneRayRequestsOneMissingNodePerPass)
{
    kvn::Device* cl = m_device.get();
    CastScene s;
    s.mesh({0.f, 0.f, 0.f, 2.f, 0.f, 0.f, 0.f, 2.f, 0.f}, Corners{{3}, {0, 1, 2}});
    s.mesh({0.f, 0.f, -1.f, 2.f, 0.f, -1.f, 0.f, 2.f, -1.f}, Corners{{3}, {0, 1, 2}});
    std::vector<XformNodeHeader> headers = s.m_headers;
    // The node list is built before the headers are refreshed and then compiled.
    s.list();
    s.refreshHeaders(headers);
    RayCastOoc ooc(cl, 1 << 16);
    ooc.compile(cl, &s.m_factory, headers.data(), s.list());
    Batch b;
    b.slots = 64;
    b.count = 1;
    b.rays.assign(8 * 64, 0.f);
    // Holes everywhere but in slot 0, in addition to a count of one, so a single ray drives all
    // the paging.
    b.indices.assign(64, TN_INVALID_IDX);
    b.flags.assign(64, XF_VISIBLE_ALL);
    b.indices[0] = 0;
    // Down through both triangles: the nearer one at z = 0, fraction 0.25.
    const float r[8] = {0.3f, 0.3f, 1.f, 0.f, 0.f, 0.f, -1.f, 4.f};
    std::memcpy(b.rays.data(), r, sizeof(r));
    b.upload(cl, headers);
    b.cast(cl, ooc);
    EXPECT_EQ(3, ooc.impl().m_traversalPasses) << "one node in each of two passes, then none";
    EXPECT_EQ(2u, ooc.impl().m_placedNodes);
    const std::vector<Hit> h = oocHits(cl, ooc, 1);
    EXPECT_EQ(s.m_list[0]->getXformId(), h[0].m_shapeIdx);
    EXPECT_NEAR(0.25f, h[0].m_fraction, 1e-6);
    EXPECT_EQ(s.m_list[0]->getXformId(), oocRead<uint32_t>(b.block, oocSoaAt(64, 0, 0) + 28));
}

TEST_F(OocCaster, OneShapeSceneHasALeafRoot)
{
    kvn::Device* cl = m_device.get();
    CastScene s;
    s.mesh({0.f, 0.f, 0.f, 2.f, 0.f, 0.f, 0.f, 2.f, 0.f}, Corners{{3}, {0, 1, 2}});
    std::vector<XformNodeHeader> headers = s.m_headers;
    s.list();
    s.refreshHeaders(headers);
    RayCastOoc ooc(cl, 1 << 16);
    ooc.compile(cl, &s.m_factory, headers.data(), s.list());
    EXPECT_NE(0u, ooc.getBvhRootOffset() & BVH_LEAF_FLAG);
    Batch b;
    b.slots = 64;
    b.count = 1;
    b.rays.assign(8 * 64, 0.f);
    // All slots name ray 0 here, but the count of one launches only the first.
    b.indices.assign(64, 0);
    b.flags.assign(64, XF_VISIBLE_ALL);
    const float r[8] = {0.3f, 0.3f, 1.f, 0.f, 0.f, 0.f, -1.f, 2.f};
    std::memcpy(b.rays.data(), r, sizeof(r));
    b.upload(cl, headers);
    b.cast(cl, ooc);
    const std::vector<Hit> h = oocHits(cl, ooc, 1);
    EXPECT_EQ(0u, h[0].m_idx);
    EXPECT_NEAR(0.5f, h[0].m_fraction, 1e-6);
}

TEST_F(OocCaster, AMeshLargerThanTheCacheIsLeftOutAndOtherHitsKept)
{
    kvn::Device* cl = m_device.get();
    CastScene s;
    std::vector<float> v;
    Corners c;
    grid(12, 12, v, c, 4);
    PolygonMesh* big = s.mesh(v, c);
    // A small triangle above part of the big mesh, one beside it.
    PolygonMesh* above = s.mesh({1.f, 1.f, 1.f, 3.f, 1.f, 1.f, 1.f, 3.f, 1.f}, Corners{{3}, {0, 1, 2}});
    s.mesh({20.f, 0.f, 0.f, 22.f, 0.f, 0.f, 20.f, 2.f, 0.f}, Corners{{3}, {0, 1, 2}});
    std::vector<XformNodeHeader> headers = s.m_headers;
    s.list();
    s.refreshHeaders(headers);
    // Room for four small pages, so both triangles can be resident together and the big mesh is
    // the only one left out.
    RayCastOoc ooc(cl, pageBytes(*above) * 4);
    ASSERT_LT(ooc.getCacheSize(), pageBytes(*big));
    ooc.compile(cl, &s.m_factory, headers.data(), s.list());
    Batch b;
    b.random(256, 8, float4{0.f, 0.f, -0.5f, 0.f}, float4{4.f, 4.f, 0.5f, 0.f});
    b.upload(cl, headers);
    b.cast(cl, ooc);
    EXPECT_NE(std::string::npos, logText().find("does not fit the geometry cache"));
    const std::vector<Hit> hits = oocHits(cl, ooc, b.slots);
    int kept = 0;
    for (int k = 0; k < int(b.count); ++k)
    {
        const u32 i = b.indices[size_t(k)];
        if (i == TN_INVALID_IDX || (b.flags[i] & XF_TRAVERSAL_DONE)) continue;
        const float* r = &b.rays[8 * size_t(i)];
        const double from[3] = {r[0], r[1], r[2]};
        const double to[3] = {r[0] + double(r[4]) * r[7], r[1] + double(r[5]) * r[7], r[2] + double(r[6]) * r[7]};
        // The expected hit is the nearest one with the big mesh excluded. A ray that crosses it
        // must still report the triangle above, or a miss, and not lose what it had found.
        const Expected e = s.bruteForce(from, to, big->getXformId());
        SCOPED_TRACE(::testing::Message() << "slot " << k);
        // The top bit only tells which triangle of a face was hit, so it is masked off before
        // comparing. The invalid index is passed through unmasked, because masking could change
        // it.
        ASSERT_EQ(e.shape, hits[size_t(k)].m_shapeIdx == TN_INVALID_IDX ? TN_INVALID_IDX
                                                                          : hits[size_t(k)].m_shapeIdx & 0x7fffffffu);
        if (e.shape == TN_INVALID_IDX) continue;
        ++kept;
        EXPECT_NEAR(e.fraction, hits[size_t(k)].m_fraction, 1e-5);
    }
    // Without at least one kept hit the loop could pass on misses alone.
    EXPECT_GT(kept, 0);
}

// An instance is traversed only in the pass after its parent arrives: its
// transmission is counted once though later passes bring in other meshes.
TEST_F(OocCaster, AnInstanceTransmitsOnceAcrossPasses)
{
    kvn::Device* cl = m_device.get();
    CastScene s;
    const Corners tri{{3}, {0, 1, 2}};
    PolygonMesh* parent = s.mesh({0.f, 0.f, 5.f, 2.f, 0.f, 5.f, 0.f, 2.f, 5.f}, tri);
    // The parent lies at z = 5, above the ray's start at z = 3, so the ray cannot hit it directly.
    // The instance moves the same triangle down to z = 0 and still needs the parent's tree in the
    // cache.
    InstancedShape* inst =
        s.instance(parent, float4{0.f, 0.f, -5.f, 0.f}, float4{0.f, 0.f, 0.f, 1.f}, float4{1.f, 1.f, 1.f, 0.f});
    PolygonMesh* q = s.mesh({0.f, 0.f, -1.f, 2.f, 0.f, -1.f, 0.f, 2.f, -1.f}, tri);
    s.mesh({0.f, 0.f, -2.f, 2.f, 0.f, -2.f, 0.f, 2.f, -2.f}, tri);
    std::vector<XformNodeHeader> headers = s.m_headers;
    s.list();
    s.refreshHeaders(headers);
    XformNodeHeader& ih = headers[inst->getXformId()];
    // 32768 of 65535 lets about half the light through. Counted once the ray ends near 0.5;
    // counted again in a later pass it would end near 0.25.
    ih.m_transmissionx = ih.m_transmissiony = ih.m_transmissionz = 32768;
    RayCastOoc ooc(cl, 1 << 16);
    ooc.compile(cl, &s.m_factory, headers.data(), s.list());
    Batch b;
    b.slots = 64;
    b.count = 1;
    b.rays.assign(8 * 64, 0.f);
    b.indices.assign(64, TN_INVALID_IDX);
    // The transmission flag lets the ray go on through the instance and gather its factor, so the
    // closest hit becomes the triangle at z = -1, after 4 of 6 units.
    b.flags.assign(64, XF_VISIBLE_ALL | XF_VISIBLE_APPROX_TRANSMISSION);
    b.indices[0] = 0;
    const float r[8] = {0.3f, 0.3f, 3.f, 0.f, 0.f, 0.f, -1.f, 6.f};
    std::memcpy(b.rays.data(), r, sizeof(r));
    b.upload(cl, headers);
    b.cast(cl, ooc);
    EXPECT_GE(ooc.impl().m_traversalPasses, 4) << "parent, then the meshes below, one per pass";
    EXPECT_NEAR(32768.f / 65535.f, b.tr[0].x, 1e-5) << "counted once";
    const std::vector<Hit> h = oocHits(cl, ooc, 1);
    EXPECT_EQ(q->getXformId(), h[0].m_shapeIdx);
    EXPECT_NEAR(4.f / 6.f, h[0].m_fraction, 1e-5);
}

// Twenty meshes that fit the cache only one at a time: each traversal pass
// places one, the series stops after 16 passes (what the 16th placed takes
// no part), and the fill passes bring the geometry of every hit mesh back.
TEST_F(OocCaster, SixteenPassesBoundTheTraversalSeries)
{
    kvn::Device* cl = m_device.get();
    CastScene s;
    std::vector<PolygonMesh*> meshes;
    for (int k = 0; k < 20; ++k)
    {
        // One triangle over many vertices: the geometry outweighs the tree.
        std::vector<float> v(3 * 120, 0.f);
        const float x = 3.f * float(k);
        const float corners[9] = {x, 0.f, 0.f, x + 2.f, 0.f, 0.f, x, 2.f, 0.f};
        std::memcpy(v.data(), corners, sizeof(corners));
        // Vertices 3 to 119 belong to no face. They only add bytes to the vertex buffer.
        for (size_t i = 9; i < v.size(); ++i) v[i] = x + 0.001f * float(i % 7);
        meshes.push_back(s.mesh(v, Corners{{3}, {0, 1, 2}}, false, false));
    }
    std::vector<XformNodeHeader> headers = s.m_headers;
    s.list();
    s.refreshHeaders(headers);
    // Exactly one page. The meshes have equal vertex and face counts, so placing any one of them
    // pushes out the one before.
    RayCastOoc ooc(cl, pageBytes(*meshes[0]));
    ooc.compile(cl, &s.m_factory, headers.data(), s.list());
    Batch b;
    b.slots = 64;
    b.count = 20;
    b.rays.assign(8 * 64, 0.f);
    b.indices.assign(64, TN_INVALID_IDX);
    b.flags.assign(64, XF_VISIBLE_ALL);
    for (int k = 0; k < 20; ++k)
    {
        b.indices[size_t(k)] = u32(k);
        const float r[8] = {3.f * float(k) + 0.3f, 0.3f, 1.f, 0.f, 0.f, 0.f, -1.f, 2.f};
        std::memcpy(&b.rays[8 * size_t(k)], r, sizeof(r));
    }
    b.upload(cl, headers);
    b.cast(cl, ooc);
    EXPECT_EQ(RayCastOoc::kMaxPasses, ooc.impl().m_traversalPasses);
    // Fifteen hit meshes take fifteen passes, and the sixteenth finds nothing left to bring in.
    EXPECT_EQ(RayCastOoc::kMaxPasses, ooc.impl().m_fillPasses) << "one geometry per pass, then none";
    EXPECT_NE(std::string::npos, logText().find("traversal stopped after 16 passes"));
    // Fifteen meshes traversed, in order of their index.
    for (int k = 0; k < 20; ++k)
    {
        const uint32_t shape = oocRead<uint32_t>(b.block, oocSoaAt(64, 0, uint32_t(k)) + 28);
        // A pass traverses what the pass before it placed. Pass 1 only places mesh 0, pass 2
        // traverses it and places mesh 1, and so on until pass 16 traverses mesh 14. Mesh 15 is
        // placed too late, and rays 15 to 19 end as misses.
        EXPECT_EQ(k < 15 ? meshes[size_t(k)]->getXformId() : TN_INVALID_IDX, shape) << "slot " << k;
        if (k < 15)
        {
            // The second float of the hit position. Its being right shows that geometry flushed
            // during traversal was brought back before shading.
            EXPECT_NEAR(0.3f, oocRead<float>(b.block, oocSoaAt(64, 0, uint32_t(k)) + 4), 1e-5);
        }
    }
}

// The statistics modes and motion blur build programs of their own; the
// hits stay those of the plain cast.
TEST_F(OocCaster, StatisticsModesAndMotionBlurBuildAndCast)
{
    kvn::Device* cl = m_device.get();
    CastScene s;
    s.mesh({0.f, 0.f, 0.f, 2.f, 0.f, 0.f, 0.f, 2.f, 0.f}, Corners{{3}, {0, 1, 2}});
    s.mesh({0.f, 0.f, -1.f, 2.f, 0.f, -1.f, 0.f, 2.f, -1.f}, Corners{{3}, {0, 1, 2}});
    std::vector<XformNodeHeader> headers = s.m_headers;
    s.list();
    s.refreshHeaders(headers);
    for (const u32 mode : {10u, 11u, 12u})
    {
        SCOPED_TRACE(::testing::Message() << "mode " << mode);
        // A fresh copy for each mode, so no offsets from the previous caster carry over.
        std::vector<XformNodeHeader> h = headers;
        RayCastOoc ooc(cl, 1 << 16);
        ooc.compile(cl, &s.m_factory, h.data(), s.list());
        Batch b;
        b.slots = 64;
        b.count = 1;
        b.rays.assign(8 * 64, 0.f);
        b.indices.assign(64, TN_INVALID_IDX);
        b.flags.assign(64, XF_VISIBLE_ALL);
        b.indices[0] = 0;
        const float r[8] = {0.3f, 0.3f, 1.f, 0.f, 0.f, 0.f, -1.f, 4.f};
        std::memcpy(b.rays.data(), r, sizeof(r));
        b.upload(cl, h);
        // Called directly because Batch::cast passes zero for the last two arguments, which are
        // what this test varies. Only mode 12 gets a nonzero float. The shading block is not read
        // back here.
        ooc.castRays(&b.rayIndices, b.slots, &b.rayCount, &b.rayFlags, &b.headerBuf, &b.aux, &b.rayBuf, &b.shading,
                     &b.transmission, mode == 12u ? 1.f : 0.f, mode);
        cl->waitForCompletion();
        const std::vector<Hit> hit = oocHits(cl, ooc, 1);
        EXPECT_EQ(s.m_list[0]->getXformId(), hit[0].m_shapeIdx);
        EXPECT_NEAR(0.25f, hit[0].m_fraction, 1e-6);
    }
}

namespace
{
// A curve shape as the node list hands it over; the curve caster owns its
// header's union.
class CurveStandIn : public ShapeBase
{
public:
    // Implements just what ShapeBase requires. The id is passed in so that the test knows which
    // header belongs to it.
    explicit CurveStandIn(uint32_t id) : ShapeBase(Tarnel::SHAPE_CURVE, id) {}
    int getNElements() const override { return 1; }
    uint32_t getElemType(int) const override { return 0; }
    void fixPointer(const Tarnel::PointerTranslator*) override {}
};
} // namespace

TEST_F(OocCaster, CompileLeavesCurveHeadersAlone)
{
    kvn::Device* cl = m_device.get();
    CastScene s;
    s.mesh({0.f, 0.f, 0.f, 2.f, 0.f, 0.f, 0.f, 2.f, 0.f}, Corners{{3}, {0, 1, 2}});
    s.list();
    std::vector<XformNodeHeader> headers = s.m_headers;
    s.refreshHeaders(headers);
    auto* curve = new CurveStandIn(40);
    // Asserted because the id is used as an index into the headers below.
    ASSERT_EQ(40u, curve->getXformId());
    // Fills the union with a recognisable pattern, so that even a write of zeros by compile()
    // would show up in the comparison.
    std::memset(&headers[40].u, 0x5A, sizeof(headers[40].u));
    const XformNodeHeader before = headers[40];
    Tarnel::Array<const TransformNode*, 128> nodes = s.list();
    // Added to the list by hand, as the curve is not part of the scene's own meshes.
    nodes.pushBack(curve);
    RayCastOoc ooc(cl, 1 << 16);
    ooc.compile(cl, &s.m_factory, headers.data(), nodes);
    EXPECT_EQ(0, std::memcmp(&before, &headers[40], sizeof(XformNodeHeader)));
    // With the mesh as the only shape in the top level its root is a leaf, as in the one-shape
    // test. A second entry would have needed an inner node.
    EXPECT_NE(0u, ooc.getBvhRootOffset() & BVH_LEAF_FLAG) << "the curve is not in the top level";
    // Gives up the reference held since the curve was created with new.
    curve->removeReference();
}
} // namespace ooctest
