// The device side of the out-of-core texture cache: line addressing on the
// device against the host cache, the request protocol of `load` (sorting,
// deduplication, the capacity), the fill kernels keeping device and host
// tables equal, texel fetches of three textures through a small cache, and
// the memory count.
#include "Cache/FileCacheCLUtil.h"
#include "Cache/FileCacheMem.h"
#include "ClKernels/EmbeddedSources.h"
#include "ClKernels/KernelSources.h"
#include "Closures/ClosureTestSupport.h"
#include "TarnelTestSupport.h"
#include "Texture/GpuTextureHeader.h"
#include "Texture/Texture.h"
#include "Texture/TextureBc.h"
#include "World/KernelTextsGuard.h"
#include "World/gpu/RtGpuOocLoop.h"
#include "World/gpu/WorldRTGpu.h"
#include "kvn/Launcher.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace Tarnel;

namespace
{
// Kernels of one test program over the out-of-core sources.
constexpr const char* kFcdKernels = R"CL(
__kernel void oocAddressKernel(__global const uint2* gReqs, int n, ulong sets, uint lineSize, __global ulong2* gOut)
{
    const int g = get_global_id(0);
    if (g >= n) return;
    const ulong line = gReqs[g].y / lineSize;
    gOut[g] = (ulong2)(oocSetOf(gReqs[g].x, line, sets), oocLineHeader(gReqs[g].x, line));
}

// One shading pass: work item g fetches at uvl[g] = (u, v, lod, texture) and
// commits only when no fetch faulted.
__kernel void oocFetchKernel(__global const TextureOocHeader* gHeaders, __global const float4* gUvl, int n,
                             __global float4* gOut, TEXTURE_OOC_ARGS)
{
    const int g = get_global_id(0);
    if (g >= n || gOocPageFault[g] == 0) return;
    gOocPageFault[g] = 0;
    const float4 q = gUvl[g];
    const float4 c = TextureOoc_fetchLod(g, (int)q.w, q.x, q.y, q.z, 0, gHeaders, 0, 0);
    if (TEXTURE_OOC_PAGE_FAULTED(g)) return;
    gOut[g] = c;
}
)CL";

// Records what the back end is asked to load.
class FcdRecordingCache : public FileCacheMem
{
public:
    std::vector<Request> asked;

    uint32_t requestBatch(const Request* requests, int count, uint32_t* lineSlots, const uint8_t* staging,
                          uint64_t* headers) override
    {
        asked.assign(requests, requests + count);
        return FileCacheMem::requestBatch(requests, count, lineSlots, staging, headers);
    }
};

class FileCacheDevice : public kvntest::ClFixture
{
protected:
    // A memory-backed cache of `bytes` with 512-byte lines over `files`.
    void makeCache(uint64_t bytes, const std::vector<std::vector<uint8_t>>& files)
    {
        m_cache.configure(bytes, "", 512);
        m_storage.assign(m_cache.getCacheSize(), 0);
        m_cache.setCacheStorage(m_storage.data());
        for (size_t i = 0; i < files.size(); ++i)
            m_cache.createDiskCache(i, "", files[i].data(), files[i].size());
    }

    const kvn::Kernel* kernel(const char* name)
    {
        m_program = ClKernels::program({"ClCompat.h", "TextureTexel.h", "OocLineRules.h", "OocCacheLookup.h", "TextureOoc.h"}) + kFcdKernels;
        const char* sources[] = {m_program.c_str()};
        return m_device->getKernel("TarnelTest/FileCacheDevice", name, nullptr, sources, 1, nullptr, 0, true);
    }

    // Writes a request counter and requests as a kernel would.
    void writeRequests(FileCacheCLUtil& util, uint32_t count, const std::vector<int2>& requests)
    {
        m_device->copyH2D(&util.getRequestCounter(), &count, 4, 0, nullptr);
        if (!requests.empty())
            m_device->copyH2D(&util.getRequests(), requests.data(), int64_t(requests.size() * 8), 0, nullptr);
        m_device->waitForCompletion();
    }

    template <class T>
    std::vector<T> read(kvn::BufferBase& buffer)
    {
        std::vector<T> out(static_cast<size_t>(buffer.getByteSize()) / sizeof(T));
        m_device->copyD2H(out.data(), &buffer, int64_t(out.size() * sizeof(T)), 0, nullptr);
        m_device->waitForCompletion();
        return out;
    }

    // Device headers equal host headers, stamps included, and every filled
    // device line holds the bytes of its file line.
    void expectMirrors(FileCacheCLUtil& util, const std::vector<std::vector<uint8_t>>& files)
    {
        const std::vector<uint64_t> headers = read<uint64_t>(util.getHeaderTable());
        const std::vector<uint8_t> lines = read<uint8_t>(util.getLineStorage());
        ASSERT_EQ(headers.size(), m_cache.getLineCount());
        for (uint64_t slot = 0; slot < headers.size(); ++slot)
        {
            ASSERT_EQ(headers[slot], m_cache.getHeader(slot)) << "slot " << slot;
            if (headers[slot] == 0) continue;
            const uint64_t file = (headers[slot] >> 8) & 0xFFFFFFF, line = (headers[slot] >> 36) & 0x7FFFFFF;
            const std::vector<uint8_t>& data = files[file];
            const uint64_t start = line * 512, n = std::min<uint64_t>(512, data.size() - start);
            ASSERT_TRUE(std::equal(data.begin() + int64_t(start), data.begin() + int64_t(start + n),
                                   lines.begin() + int64_t(slot * 512)))
                << "slot " << slot;
        }
    }

    tarneltest::KernelTextsGuard m_texts{true};
    FcdRecordingCache m_cache;
    std::vector<uint8_t> m_storage;
    std::string m_program;
};

std::vector<uint8_t> fcdBytes(size_t n, int seed)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 7 + seed * 13 + i / 509);
    return v;
}

TEST_F(FileCacheDevice, DeviceSetsAndHeadersEqualTheHostCache)
{
    makeCache(1 << 20, {});
    std::mt19937 rng(73);
    std::vector<uint32_t> reqs;
    for (int i = 0; i < 256; ++i)
    {
        // Files beyond 28 bits and offsets with line numbers beyond 27 bits
        // included.
        reqs.push_back(i < 8 ? 0xF0000000u | uint32_t(i) : rng() % 5000);
        reqs.push_back(i % 16 == 0 ? 0xFFFFFE00u - uint32_t(i) : rng());
    }
    kvn::Buffer<uint32_t> in, out;
    in.allocate(m_device.get(), int64_t(reqs.size()));
    out.allocate(m_device.get(), int64_t(reqs.size() * 2));
    m_device->copyH2D(&in, reqs.data(), int64_t(reqs.size() * 4), 0, nullptr);
    const kvn::Kernel* k = kernel("oocAddressKernel");
    ASSERT_NE(k, nullptr);
    kvn::Launcher launcher(m_device.get(), k);
    const kvn::BufferInfo buffers[] = {{&in, 0}, {&out, 0}};
    launcher.setBuffers(buffers, 1);
    launcher.setConst(int(reqs.size() / 2));
    launcher.setConst(uint64_t(m_cache.getSetCount()));
    launcher.setConst(uint32_t(512));
    launcher.setBuffers(buffers + 1, 1);
    float ms;
    ASSERT_EQ(launcher.launch2D(int(reqs.size() / 2), 1, 64, 1, nullptr, ms), 0);
    const std::vector<uint64_t> got = read<uint64_t>(out);
    m_cache.setTimeStamp(200); // the device compares without the stamp
    for (size_t i = 0; i < reqs.size() / 2; ++i)
    {
        uint64_t set, inLine;
        m_cache.getCacheLine(reqs[2 * i], reqs[2 * i + 1], &set, &inLine);
        EXPECT_EQ(got[2 * i], set) << i;
        EXPECT_EQ(got[2 * i + 1], m_cache.getHeader(reqs[2 * i], reqs[2 * i + 1]) & ~0xFFull) << i;
    }
}

TEST_F(FileCacheDevice, LoadSortsDeduplicatesAndFillsTheDeviceSlots)
{
    const std::vector<std::vector<uint8_t>> files = {fcdBytes(6000, 0), fcdBytes(5000, 1), fcdBytes(4100, 2)};
    makeCache(64 << 10, files);
    FileCacheCLUtil util;
    util.initialize(m_device.get(), &m_cache);
    util.setRequestCap(16);
    EXPECT_EQ(util.load(), 0u); // nothing requested yet

    util.prepare(0);
    writeRequests(util, 3, {{2, 7}, {1, 9}, {2, 7}});
    const uint32_t stampBefore = m_cache.getTimeStamp();
    EXPECT_EQ(util.load(), 2u);
    ASSERT_EQ(m_cache.asked.size(), 2u);
    EXPECT_EQ(m_cache.asked[0].m_fileIndex, 1u);
    EXPECT_EQ(m_cache.asked[0].m_offset, 4608u);
    EXPECT_EQ(m_cache.asked[1].m_fileIndex, 2u);
    EXPECT_EQ(m_cache.asked[1].m_offset, 3584u);
    EXPECT_EQ(m_cache.getTimeStamp(), (stampBefore + 1) & 0xFF);
    expectMirrors(util, files);

    // Present lines load nothing; the short last line of file 2 is staged
    // whole and fills its slot.
    util.prepare(0);
    writeRequests(util, 2, {{1, 9}, {2, 8}});
    EXPECT_EQ(util.load(), 1u);
    expectMirrors(util, files);

    // File 4097 sorts like file 1, so two requests for one of its lines
    // stay apart; the second finds the first one's line present and the
    // line is counted once.
    m_cache.createDiskCache(4097, "", files[0].data(), files[0].size());
    util.prepare(0);
    writeRequests(util, 3, {{4097, 3}, {1, 3}, {4097, 3}});
    EXPECT_EQ(util.load(), 2u);
    ASSERT_EQ(m_cache.asked.size(), 3u);
    EXPECT_EQ(m_cache.asked[0].m_fileIndex, 4097u);
    EXPECT_EQ(m_cache.asked[2].m_fileIndex, 4097u);

    // prepare(0) clears only the counter: the fault flags of the last
    // launch stay.
    util.prepare(4);
    const uint8_t cleared = 0;
    m_device->copyH2D(&util.getFaultFlags(), &cleared, 1, 2, nullptr);
    util.prepare(0);
    const std::vector<uint8_t> flags = read<uint8_t>(util.getFaultFlags());
    EXPECT_EQ(read<uint32_t>(util.getRequestCounter())[0], 0u);
    EXPECT_EQ(flags[0], 1);
    EXPECT_EQ(flags[2], 0);
}

TEST_F(FileCacheDevice, ACounterAboveTheCapacityServesTheCapacity)
{
    const std::vector<std::vector<uint8_t>> files = {fcdBytes(40 * 512, 3)};
    makeCache(64 << 10, files);
    FileCacheCLUtil util;
    util.initialize(m_device.get(), &m_cache);
    util.setRequestCap(16);
    util.setRequestCap(4); // never shrinks
    EXPECT_EQ(util.getRequestCap(), 16);
    std::vector<int2> requests;
    for (int i = 0; i < 16; ++i) requests.push_back({0, 30 - i});
    writeRequests(util, 20000000, requests);
    EXPECT_EQ(util.load(), 16u);
    EXPECT_EQ(m_cache.asked.size(), 16u);
    expectMirrors(util, files);
}

TEST_F(FileCacheDevice, TexturesOfFourKindsConvergeThroughASmallCacheWithExactTexels)
{
    // Four textures of four storage kinds, 88 KiB in all, through 64 KiB.
    constexpr int kW = 64, kH = 64;
    std::vector<float4> f(kW * kH);
    std::vector<u8x4> c(kW * kH);
    std::vector<unsigned char> b(kW * kH);
    for (int i = 0; i < kW * kH; ++i)
    {
        f[i] = {float(i), float(i % 7) * 0.25f, -float(i / 64), 1.f};
        c[i] = {uint8_t(i), uint8_t(i >> 4), uint8_t(255 - i), uint8_t(i * 3)};
        b[i] = uint8_t(i * 5);
    }
    Texture2D<float4, f4_f4> t0;
    Texture2D<u8x4, u8x4_f4> t1;
    Texture2D<unsigned char, u8_f4> t2;
    ASSERT_EQ(t0.load(f.data(), {kW, kH}), 0);
    ASSERT_EQ(t1.load(c.data(), {kW, kH}), 0);
    ASSERT_EQ(t2.load(b.data(), {kW, kH}), 0);
    TextureBc t3;
    ASSERT_EQ(t3.load(c.data(), {kW, kH}), 0);
    t3.compile(); // 4 x 4 blocks of 16 bytes
    const TextureBase* textures[] = {&t0, &t1, &t2, &t3};
    std::vector<GpuTextureHeader> headers;
    for (const TextureBase* t : textures)
    {
        const_cast<TextureBase*>(t)->m_options = 0x01 | 0x04; // nearest, repeat
        headers.push_back(GpuTextureHeader::make(*t, 0, {}));
    }
    m_cache.configure(64 << 10, "", 512);
    m_storage.assign(m_cache.getCacheSize(), 0);
    m_cache.setCacheStorage(m_storage.data());
    m_cache.createDiskCache(textures, 4);

    // Every texel of every texture once, at its centre; v counts from the
    // first stored row, as in core.
    std::vector<float4> uvl;
    for (int t = 0; t < 4; ++t)
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                uvl.push_back({(x + 0.5f) / kW, (y + 0.5f) / kH, 0.f, float(t)});
    const int n = int(uvl.size());
    kvn::Buffer<GpuTextureHeader> headerBuffer;
    kvn::Buffer<float4> uvlBuffer, out;
    headerBuffer.allocate(m_device.get(), 4);
    uvlBuffer.allocate(m_device.get(), n);
    out.allocate(m_device.get(), n);
    m_device->copyH2D(&headerBuffer, headers.data(), 4 * sizeof(GpuTextureHeader), 0, nullptr);
    m_device->copyH2D(&uvlBuffer, uvl.data(), int64_t(n * sizeof(float4)), 0, nullptr);
    m_device->clear(&out);

    FileCacheCLUtil util;
    util.initialize(m_device.get(), &m_cache);
    util.setRequestCap(1 << 16);
    const kvn::Kernel* k = kernel("oocFetchKernel");
    ASSERT_NE(k, nullptr);
    int passes = 0;
    uint32_t loaded = 1;
    uint32_t totalLoaded = 0;
    for (; passes < 20 && loaded > 0; ++passes)
    {
        util.prepare(passes == 0 ? n : 0);
        kvn::Launcher launcher(m_device.get(), k);
        const kvn::BufferInfo in[] = {{&headerBuffer, 0}, {&uvlBuffer, 0}};
        launcher.setBuffers(in, 2);
        launcher.setConst(n);
        const kvn::BufferInfo result{&out, 0};
        launcher.setBuffers(&result, 1);
        util.setArgsRequests(&launcher);
        float ms;
        ASSERT_EQ(launcher.launch2D(n, 1, 64, 1, nullptr, ms), 0);
        loaded = util.load();
        totalLoaded += loaded;
    }
    EXPECT_EQ(loaded, 0u) << "not converged in 20 passes";
    EXPECT_GT(passes, 2); // the data does not fit at once
    EXPECT_GE(totalLoaded, uint32_t(kW * kH * (16 + 4 + 1 + 1) / 512)); // every line at least once

    const std::vector<uint8_t> flags = read<uint8_t>(util.getFaultFlags());
    const std::vector<float4> got = read<float4>(out);
    for (int i = 0; i < n; ++i)
    {
        ASSERT_EQ(flags[i], 0) << i;
        const int t = i / (kW * kH), x = i % kW, y = (i / kW) % kH;
        const float4 want = textures[t]->get(x, y, 0);
        ASSERT_EQ(got[i].x, want.x) << t << " " << x << "," << y;
        ASSERT_EQ(got[i].y, want.y) << t << " " << x << "," << y;
        ASSERT_EQ(got[i].z, want.z) << t << " " << x << "," << y;
        // One channel reads as (v, v, v, v), as the host texture gives it.
        ASSERT_EQ(got[i].w, want.w) << t << " " << x << "," << y;
    }
}

TEST_F(FileCacheDevice, MemoryUsageIsTheSumOfTheBuffers)
{
    makeCache(64 << 10, {});
    // Two textures registered as a list: two file offsets on the device.
    const std::vector<unsigned char> px(16, 9);
    Texture2D<unsigned char, u8_f4> a, b;
    ASSERT_EQ(a.load(px.data(), {4, 4}), 0);
    ASSERT_EQ(b.load(px.data(), {4, 4}), 0);
    const TextureBase* textures[] = {&a, &b};
    m_cache.createDiskCache(textures, 2);
    FileCacheCLUtil util;
    EXPECT_EQ(util.getMemUsage(), 0u);
    util.initialize(m_device.get(), &m_cache);
    // Counter, one request, 128 lines of headers and data, two file
    // offsets, 128 bytes of flags, slots and staging.
    EXPECT_EQ(util.getMemUsage(), 4u + 8u + 128u * 8u + (64u << 10) + 2u * 8u + 3u * 128u);
    util.setRequestCap(1000);
    util.prepare(5000);
    util.prepare(10); // flags only grow
    EXPECT_EQ(util.getMemUsage(), 4u + 8000u + 128u * 8u + (64u << 10) + 2u * 8u + 5000u + 2u * 128u);
    EXPECT_EQ(util.getFaultFlags().getSize(), 5000);

    // Initialising again replaces every buffer.
    util.initialize(m_device.get(), &m_cache);
    EXPECT_EQ(util.getMemUsage(), 4u + 8u + 128u * 8u + (64u << 10) + 2u * 8u + 3u * 128u);
}

// The closure interpreter with USE_OOC reads image textures through the
// cache: scene and texture modules are stand-ins with the argument order of
// the real ones (texture data, texture headers, data buffers, data-buffer
// headers); the cached fetch and its arguments are the real ones.
constexpr const char* kFcdClosurePrelude = R"CL(
#define TN_DATA_BUFFER_HEADER_DEFINED
typedef struct { uint m_offset; uint m_channels; uint m_size; uint m_type; } DataBufferHeader;
#define SCENE_ARGS __global const uint* gSceneUserIds
#define SCENE_ARG_LIST gSceneUserIds
#define TEXTURE_ARGS __global const uchar* gTextures, __global const uchar* gTextureHeaders, \
                     __global const float* gDataBuffers, __global const DataBufferHeader* gDataBufferHeaders
#define TEXTURE_ARG_LIST gTextures, gTextureHeaders, gDataBuffers, gDataBufferHeaders
static inline uint Scene_getUserIdx(uint s, SCENE_ARGS) { return gSceneUserIds[0]; }
static inline float4 Scene_rotate(uint s, float4 v, SCENE_ARGS) { return v; }
static inline float4 Scene_transform(uint s, float4 v, SCENE_ARGS) { return v; }
static inline float Texture_computeLod(int index, float2 dx, float2 dy, TEXTURE_ARGS) { return 0.f; }
static inline float4 Texture_fetchLod(int index, float u, float v, float lod, TEXTURE_ARGS) { return (float4)(-1.f); }
static inline uint2 drawTEA_uint2(uint2 s) { return s; }
)CL";

constexpr const char* kFcdClosureKernel = R"CL(
__kernel void fcdClosureOoc(__global const uint4* program, uint n, __global const float2* gUv, SCENE_ARGS,
                            TEXTURE_ARGS, TEXTURE_OOC_ARGS, __global ClosureParams* out)
{
    const int id = get_global_id(0);
    if (gOocPageFault[id] == 0) return;
    gOocPageFault[id] = 0;
    ShaderInputs in;
    initShaderInputs(&in);
    in.m_n = (float4)(0.f, 0.f, 1.f, 1.f);
    in.m_ng = (float4)(0.f, 0.f, 1.f, 0.f);
    in.m_inVec = (float4)(0.f, 0.f, -1.f, 0.f);
    in.m_dpdu = (float4)(1.f, 0.f, 0.f, 0.f);
    in.m_dpdv = (float4)(0.f, 1.f, 0.f, 0.f);
    in.m_uv = (float3)(gUv[id].x, gUv[id].y, 0.f);
    for (int k = 0; k < 2; ++k) in.m_rayDiffX[k] = in.m_rayDiffY[k] = 0;
    RandomState rs;
    rs.u = 0;
    rs.i = 0;
    float4 mul;
    const ClosureParams p = ClosureEval((size_t)id, 0, program, n, &in, CLOSURE_EVAL_RESOURCE_ARGS, &rs, 0.f, false,
                                        &mul, false, 0, 1);
    if (TEXTURE_OOC_PAGE_FAULTED(id)) return;
    out[id] = p;
}
)CL";

TEST_F(FileCacheDevice, ClosureImageTexturesReadThroughTheCache)
{
    using namespace Tarnel::gm;
    std::string text = "#define STACK_SIZE 8\n#define USE_OOC\n" + std::string(closuretest::kListRandomStateCl) +
                       kFcdClosurePrelude + ClKernels::program({"ClCompat.h", "TextureTexel.h", "OocLineRules.h", "OocCacheLookup.h", "TextureOoc.h"});
    text += closuretest::closureInterpreterText();
    text += kFcdClosureKernel;
    const char* sources[] = {text.c_str()};
    const kvn::Kernel* kernel =
        m_device->getKernel("TarnelTest/FileCacheClosure", "fcdClosureOoc", nullptr, sources, 1, nullptr, 0, true);
    ASSERT_NE(kernel, nullptr);

    // A 16 x 16 float texture of distinct texels: file 0 of the cache.
    std::vector<float4> px(256);
    for (int i = 0; i < 256; ++i) px[i] = {float(i % 16) / 16.f, float(i / 16) / 16.f, 0.5f, 1.f};
    Texture2D<float4, f4_f4> tex;
    ASSERT_EQ(tex.load(px.data(), {16, 16}), 0);
    tex.m_options = 0x01 | 0x04;
    const TextureBase* textures[] = {&tex};
    const GpuTextureHeader header = GpuTextureHeader::make(tex, 0, {});
    m_cache.configure(64 << 10, "", 512);
    m_storage.assign(m_cache.getCacheSize(), 0);
    m_cache.setCacheStorage(m_storage.data());
    m_cache.createDiskCache(textures, 1);

    const int2 texels[4] = {{0, 0}, {5, 3}, {15, 15}, {7, 12}};
    std::vector<float2> uv;
    for (const int2& t : texels) uv.push_back({(t.x + 0.5f) / 16.f, 1.f - (t.y + 0.5f) / 16.f});
    const uint4 program[2] = {make_uint4(NODE_IMAGE_TEXTURE, 0, NODE_NULL, NODE_NULL),
                              make_uint4(NODE_CLOSURE_DIFFUSE, 0, NODE_NULL, NODE_NULL)};
    const uint32_t zero4[4] = {0, 0, 0, 0};
    kvn::Buffer<uint4> progBuf;
    kvn::Buffer<float2> uvBuf;
    kvn::Buffer<uint32_t> idBuf, zeroBuf;
    kvn::Buffer<GpuTextureHeader> headerBuf;
    kvn::Buffer<gm::ClosureParams> outBuf;
    progBuf.allocate(m_device.get(), 2);
    uvBuf.allocate(m_device.get(), 4);
    idBuf.allocate(m_device.get(), 1);
    zeroBuf.allocate(m_device.get(), 4);
    headerBuf.allocate(m_device.get(), 1);
    outBuf.allocate(m_device.get(), 4);
    m_device->copyH2D(&progBuf, program, int64_t(sizeof program), 0, nullptr);
    m_device->copyH2D(&uvBuf, uv.data(), int64_t(uv.size() * sizeof(float2)), 0, nullptr);
    m_device->copyH2D(&zeroBuf, zero4, int64_t(sizeof zero4), 0, nullptr);
    m_device->copyH2D(&headerBuf, &header, int64_t(sizeof header), 0, nullptr);
    m_device->clear(&outBuf);

    FileCacheCLUtil util;
    util.initialize(m_device.get(), &m_cache);
    util.setRequestCap(64);
    std::vector<uint32_t> loads;
    for (int pass = 0; pass < 4; ++pass)
    {
        util.prepare(pass == 0 ? 4 : 0);
        kvn::Launcher launcher(m_device.get(), kernel);
        const kvn::BufferInfo first[] = {{&progBuf, 0}};
        launcher.setBuffers(first, 1);
        launcher.setConst(uint32_t(2));
        const kvn::BufferInfo rest[] = {{&uvBuf, 0}, {&idBuf, 0}, {&zeroBuf, 0}, {&headerBuf, 0}, {&zeroBuf, 0},
                                        {&zeroBuf, 0}};
        launcher.setBuffers(rest, 6);
        util.setArgsRequests(&launcher);
        const kvn::BufferInfo out{&outBuf, 0};
        launcher.setBuffers(&out, 1);
        float ms = 0;
        ASSERT_EQ(launcher.launch2D(4, 1, 4, 1, nullptr, ms), 0);
        loads.push_back(util.load());
        if (loads.back() == 0) break;
    }
    // The first pass faults on every line it needs, the second finds them.
    ASSERT_EQ(loads.size(), 2u);
    EXPECT_GT(loads[0], 0u);
    std::vector<gm::ClosureParams> got(4);
    m_device->copyD2H(got.data(), &outBuf, int64_t(got.size() * sizeof(gm::ClosureParams)), 0, nullptr);
    m_device->waitForCompletion();
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[size_t(i)].m_type, int(BRDF_LAMBERT));
        const float4 want = tex.get(texels[i].x, texels[i].y, 0);
        const float4 c = getCoeff(&got[size_t(i)]);
        EXPECT_EQ(c.x, want.x);
        EXPECT_EQ(c.y, want.y);
        EXPECT_EQ(c.z, want.z);
    }
}
} // namespace

// The page-in loop that the path tracer's stages run with out-of-core
// textures: a kernel that reads texture bytes through the cache is launched
// until a pass asks for no line, its items commit only once every line they
// read was resident, and a kernel that keeps asking stops at the pass limit
// with the message in the engine log.
namespace
{
using Tarnel::WorldRTGpu;

// Item i reads byte i * stride of file 0 through the cache and commits it
// only when nothing it read was missing. The second kernel asks for a line
// it has not asked for before on every pass (the pass count lives in
// gPass), so its loop never settles.
constexpr const char* kOlKernels = R"CL(
__kernel void olReadBytes(__global uint* gOut, uint stride, TEXTURE_OOC_ARGS)
{
    const size_t i = get_global_id(0);
    if (gOocPageFault[i] == 0) return;
    gOocPageFault[i] = 0;
    __global const uchar* p = TextureOoc_locate(i, 0u, (uint)i * stride, TEXTURE_OOC_ARG_LIST);
    if (!p) return;
    gOut[i] = (uint)p[0] + 1u;
}

__kernel void olAlwaysAsks(__global uint* gPass, TEXTURE_OOC_ARGS)
{
    const size_t i = get_global_id(0);
    if (i != 0) return;
    const uint pass = gPass[0]++;
    (void)TextureOoc_locate(i, 0u, pass * gOocCacheCfg.x, TEXTURE_OOC_ARG_LIST);
}
)CL";

struct OlWorldRelease
{
    void operator()(WorldRTGpu* w) const { w->removeReference(); }
};

class GpuOocLoop : public kvntest::ClFixture
{
protected:
    void SetUp() override
    {
        ClFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        m_world.reset(new WorldRTGpu(m_device.get(), nullptr));
        // A 1 MiB cache over a 4 MiB file: the file cannot be resident.
        m_world->setupOoc(1, 0, "");
        ASSERT_TRUE(m_world->isOocEnabled());
        m_file.resize(4u << 20);
        for (size_t k = 0; k < m_file.size(); ++k) m_file[k] = uint8_t((k / 512) * 7 + k);
        Tarnel::FileCache* cache = m_world->getFileCache();
        ASSERT_LT(cache->getCacheSize(), m_file.size());
        cache->createDiskCache(0, "", m_file.data(), m_file.size());
        m_world->getFileCacheUtil()->initialize(m_device.get(), cache);
        m_world->getFileCacheUtil()->setRequestCap(1 << 16);
        m_program = Tarnel::ClKernels::program({"ClCompat.h", "TextureTexel.h", "OocLineRules.h", "OocCacheLookup.h", "TextureOoc.h"}) + kOlKernels;
    }
    void TearDown() override { m_world.reset(); }

    const kvn::Kernel* kernel(const char* name)
    {
        const char* sources[] = {m_program.c_str()};
        return m_device->getKernel("TarnelTest/GpuOocLoop", name, nullptr, sources, 1, nullptr, 0, true);
    }

    std::vector<uint32_t> read(kvn::Buffer<uint32_t>& b)
    {
        std::vector<uint32_t> out(size_t(b.getSize()));
        m_device->copyD2H(out.data(), &b, int64_t(out.size() * 4), 0, nullptr);
        m_device->waitForCompletion();
        return out;
    }

    std::unique_ptr<WorldRTGpu, OlWorldRelease> m_world;
    std::vector<uint8_t> m_file;
    std::string m_program;
};

TEST_F(GpuOocLoop, ItemsCommitOnceTheirLinesAreLoaded)
{
    // 256 items that share two lines, and 256 items whose lines lie 32
    // lines apart across the whole file.
    struct Case
    {
        uint32_t stride;
        const char* what;
    };
    const Case cases[] = {{4u, "two shared lines"}, {16384u, "one line per item, across the file"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        constexpr int n = 256;
        kvn::Buffer<uint32_t> out;
        out.allocate(m_device.get(), n);
        m_device->clear(&out);
        Tarnel::OocLaunchArgs args;
        args.buffer(&out).value(c.stride).cache();
        tarneltest::EngineLog log;
        const Tarnel::OocLoopReport report =
            Tarnel::runOocLoop(m_world.get(), kernel("olReadBytes"), {n, 1, 64, 1}, args, "olReadBytes", "", "");
        EXPECT_EQ(report.m_status, 0);
        EXPECT_TRUE(report.m_converged);
        // One pass asks, the next reads everything and asks for nothing.
        EXPECT_EQ(report.m_passes, 2);
        const std::vector<uint32_t> got = read(out);
        for (int i = 0; i < n; ++i) ASSERT_EQ(got[i], uint32_t(m_file[size_t(i) * c.stride]) + 1u) << i;
        EXPECT_EQ(log.text().find("OOC: max iteration reached"), std::string::npos);
    }
}

TEST_F(GpuOocLoop, StopsAtTwentyPassesAndSaysSo)
{
    kvn::Buffer<uint32_t> pass;
    pass.allocate(m_device.get(), 1);
    m_device->clear(&pass);
    Tarnel::OocLaunchArgs args;
    args.buffer(&pass).cache();
    tarneltest::EngineLog log;
    const Tarnel::OocLoopReport report =
        Tarnel::runOocLoop(m_world.get(), kernel("olAlwaysAsks"), {64, 1, 64, 1}, args, "olAlwaysAsks", "", "");
    EXPECT_EQ(report.m_status, 0);
    EXPECT_FALSE(report.m_converged);
    EXPECT_EQ(report.m_passes, Tarnel::kOocMaxIterations);
    EXPECT_EQ(read(pass)[0], uint32_t(Tarnel::kOocMaxIterations));
    EXPECT_NE(log.text().find("OOC: max iteration reached\n"), std::string::npos);
}

TEST_F(GpuOocLoop, WithoutKernelOrCacheNothingRuns)
{
    Tarnel::OocLaunchArgs args;
    EXPECT_EQ(Tarnel::runOocLoop(m_world.get(), nullptr, {64, 1, 64, 1}, args, "none", "", "").m_status, 1);
    std::unique_ptr<WorldRTGpu, OlWorldRelease> plain(new WorldRTGpu(m_device.get(), nullptr));
    const Tarnel::OocLoopReport report =
        Tarnel::runOocLoop(plain.get(), kernel("olAlwaysAsks"), {64, 1, 64, 1}, args, "olAlwaysAsks", "", "");
    EXPECT_EQ(report.m_status, 1);
    EXPECT_EQ(report.m_passes, 0);
}
// The out-of-core stage programs build on the device with the options the
// stages give them: shader execution, the shadow-ray segment step and the
// background fill.
TEST_F(GpuOocLoop, StageProgramsBuild)
{
    tarneltest::KernelTextsGuard texts(true);
    using Tarnel::ClKernels::KernelProgram;
    const std::string base = std::string(Tarnel::KernelSettings::s_clCompileOption) +
                             " -D MATERIAL_STACK -D MATERIAL_STACK_SIZE=8 -D STACK_SIZE=8 -D GRAPH_MAT=1";
    const struct
    {
        KernelProgram program;
        const char* kernel;
        const char* options;
    } cases[] = {
        {KernelProgram::OocShaderExec, "OocShaderExecKernel", " -D USE_OOC=1"},
        {KernelProgram::OocShadowThroughput, "ExtendShadowRayKernel", " -D USE_OOC=1 -D HAS_VOLUME=1"},
        {KernelProgram::OocBackgroundAOVbyIBL, "FillBackgroundAOVOutOfCoreIBLKernel", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.kernel);
        const std::string options = base + c.options;
        EXPECT_NE(Tarnel::ClKernels::getProgramKernel(m_device.get(), c.program, c.kernel, options.c_str()), nullptr);
    }
}
} // namespace
