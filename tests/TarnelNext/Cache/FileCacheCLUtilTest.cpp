// The device side of the second engine's out-of-core cache on PoCL: a probe
// kernel that looks lines up and requests misses as texture fetches do,
// served by load within two passes with the host's bytes; the flushed table
// reaching the device; the request capacity; the checks of what a device
// sends; the buffers and the configuration.
#include "KvnTestSupport.h"

#include "Common/DeviceExt.h"
#include "Common/FileCacheCLUtil.h"
#include "Common/FileCacheMem.h"
#include "Core/ClKernels/EmbeddedSources.h"
#include "Core/ClKernels/KernelSourceLists.h"

#include "kvn/Launcher.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
using TarnelNext::DeviceExt;
using TarnelNext::FileCacheCLUtil;
using TarnelNext::FileCacheMem;
using TarnelNext::Request;
using Tarnel::int2;

// Work item g looks byte gReq[g] = (texture, offset) up; a hit writes the
// byte, a miss writes -1, requests the line and raises the fault flag.
constexpr const char* kProbeKernel = R"CL(
__kernel void oocProbeKernel(__global const uint2* gReq, int n, __global int* gOut, __global const ulong* gOocHeader,
                             __global const uchar* gOocCache, __global int* gNPageReq, __global int2* gPageReqs,
                             __global uchar* gOocPageFault, uint4 cfg)
{
    const int g = get_global_id(0);
    if (g >= n) return;
    const uint texture = gReq[g].x, offset = gReq[g].y;
    const ulong line = offset / cfg.x;
    int found = -1;
    if (cfg.z > 0)
    {
        const ulong set = oocPrimeSet(texture, line, cfg.z);
        const ulong want = oocLineHeader(texture, line);
        for (uint way = 0; way < cfg.y; ++way)
        {
            const ulong slot = set * cfg.y + way;
            if (oocSameLine(gOocHeader[slot], want))
            {
                found = gOocCache[slot * cfg.x + offset % cfg.x];
                break;
            }
        }
    }
    if (found < 0)
    {
        const int at = atomic_inc(gNPageReq);
        if (at < (int)cfg.w) gPageReqs[at] = (int2)((int)texture, (int)line);
        gOocPageFault[g] = 1;
    }
    gOut[g] = found;
}
)CL";

class NextFileCacheDevice : public kvntest::ClFixture
{
protected:
    void SetUp() override
    {
        kvntest::ClFixture::SetUp();
        if (!m_device) return;
        m_ext = std::make_unique<DeviceExt>(m_device.release());
        m_program = std::string(TarnelNext::ClKernels::source("OocLineRules.h")) + kProbeKernel;
    }
    kvn::Device* device() { return m_ext->getDevice(); }

    // A memory cache of `bytes` with 512-byte lines over three textures.
    void makeCache(uint64_t bytes, int requestCap)
    {
        ASSERT_TRUE(m_cache.configure(bytes, "", 512));
        m_block.assign(m_cache.getCacheBytes(), 0);
        m_cache.setCacheStorage(m_block.data());
        std::mt19937 rng(7);
        for (size_t size : {5000u, 20000u, 777u})
        {
            std::vector<unsigned char> t(size);
            for (unsigned char& b : t) b = static_cast<unsigned char>(rng());
            m_textures.push_back(std::move(t));
        }
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(m_cache.createDiskCache(i, m_textures[i].data(), static_cast<unsigned>(m_textures[i].size())), i);
        m_util.initialize(m_ext.get(), &m_cache);
        m_util.setRequestCap(requestCap);
    }

    // One launch of the probe over the requests: the bytes it found.
    std::vector<int> probe(const std::vector<Tarnel::uint2>& requests)
    {
        const int n = static_cast<int>(requests.size());
        kvn::Buffer<Tarnel::uint2> req;
        kvn::Buffer<int> out;
        req.allocate(device(), n);
        out.allocate(device(), n);
        device()->copyH2D(&req, requests.data(), int64_t(n) * 8, 0, nullptr);
        device()->waitForCompletion();
        const char* sources[] = {m_program.c_str()};
        const kvn::Kernel* k = device()->getKernel("TarnelNextTest/OocProbe", "oocProbeKernel", nullptr, sources, 1,
                                                   nullptr, 0, true);
        EXPECT_NE(k, nullptr);
        EXPECT_TRUE(m_util.prepare(n));
        kvn::Launcher launcher(device(), k);
        const kvn::BufferInfo args[] = {{&req, 0}, {&out, 0}};
        launcher.setBuffers(args, 1);
        launcher.setConst(n);
        launcher.setBuffers(args + 1, 1);
        m_util.setArgsRequests(&launcher);
        float ms = 0;
        EXPECT_EQ(launcher.launch2D(n, 1, 64, 1, nullptr, ms), 0);
        std::vector<int> found(static_cast<size_t>(n));
        device()->copyD2H(found.data(), &out, int64_t(n) * 4, 0, nullptr);
        device()->waitForCompletion();
        return found;
    }

    template <class T>
    std::vector<T> read(const kvn::BufferBase* b)
    {
        std::vector<T> out(static_cast<size_t>(b->getByteSize()) / sizeof(T));
        device()->copyD2H(out.data(), b, int64_t(out.size() * sizeof(T)), 0, nullptr);
        device()->waitForCompletion();
        return out;
    }

    void writeRequests(uint32_t counter, const std::vector<int2>& requests)
    {
        device()->copyH2D(m_util.getRequestCounter(), &counter, 4, 0, nullptr);
        if (!requests.empty())
            device()->copyH2D(m_util.getRequests(), requests.data(), int64_t(requests.size() * 8), 0, nullptr);
        device()->waitForCompletion();
    }

    std::unique_ptr<DeviceExt> m_ext;
    std::string m_program;
    FileCacheMem m_cache;
    std::vector<unsigned char> m_block;
    std::vector<std::vector<unsigned char>> m_textures;
    FileCacheCLUtil m_util;
};

TEST_F(NextFileCacheDevice, RandomLinesOfThreeTexturesAreServedWithinTwoPassesAndFlushReachesTheDevice)
{
    makeCache(256 * 1024, FileCacheCLUtil::kRequestCap);
    std::mt19937 rng(91);
    std::vector<Tarnel::uint2> requests;
    for (int i = 0; i < 700; ++i)
    {
        const uint32_t t = rng() % 3;
        requests.push_back({t, static_cast<uint32_t>(rng() % m_textures[t].size())});
    }
    for (int i = 0; i < 100; ++i) requests.push_back(requests[rng() % 700]);

    const std::vector<int> first = probe(requests);
    EXPECT_EQ(first, std::vector<int>(requests.size(), -1));
    const uint32_t stamp = m_cache.getTimeStamp();
    const uint32_t served = m_util.load();
    EXPECT_GT(served, 0u);
    EXPECT_LT(served, 700u); // duplicates loaded once
    EXPECT_EQ(m_cache.getTimeStamp(), (stamp + 1) & 0xFF);
    // The device table mirrors the host's, stamps included.
    const std::vector<unsigned long long> table = read<unsigned long long>(m_util.getLineTable());
    ASSERT_EQ(table.size(), m_cache.getLineCount());
    for (uint64_t slot = 0; slot < table.size(); ++slot) ASSERT_EQ(table[slot], *m_cache.getHeader(slot)) << slot;

    const std::vector<int> second = probe(requests);
    for (size_t i = 0; i < requests.size(); ++i)
        ASSERT_EQ(second[i], m_textures[requests[i].x][requests[i].y]) << i;
    EXPECT_EQ(read<uint8_t>(m_util.getFaultFlags()), std::vector<uint8_t>(m_util.getFaultFlags()->getByteSize(), 0));
    EXPECT_EQ(m_util.load(), 0u);
    EXPECT_EQ(m_cache.getTimeStamp(), (stamp + 1) & 0xFF) << "a pass without requests steps no stamp";

    // After a flush no lookup finds a line of the old texture set.
    m_cache.flush();
    EXPECT_EQ(probe(requests), std::vector<int>(requests.size(), -1));
    EXPECT_EQ(m_util.load(), served);
}

TEST_F(NextFileCacheDevice, BuffersConfigurationAndMemoryCount)
{
    makeCache(64 * 1024, 512);
    const FileCacheCLUtil::Config c = m_util.getConfig();
    EXPECT_EQ(c.m_lineSize, 512u);
    EXPECT_EQ(c.m_ways, 8u);
    EXPECT_EQ(c.m_sets, 16u);
    EXPECT_EQ(c.m_requestCap, 512u);
    EXPECT_EQ(m_util.getRequestCounter()->getByteSize(), 4);
    EXPECT_EQ(m_util.getRequests()->getByteSize(), 8 * 512);
    EXPECT_EQ(m_util.getLineTable()->getByteSize(), 8 * 128);
    EXPECT_EQ(m_util.getLines()->getByteSize(), 64 * 1024);
    EXPECT_EQ(m_util.getFaultFlags()->getByteSize(), 128);
    EXPECT_EQ(m_util.getMemUsage(), 4u + 8 * 512 + 8 * 128 + 64 * 1024 + 3 * 128);
    EXPECT_EQ(device()->getMemoryPerTag(3), static_cast<int64_t>(m_util.getMemUsage()));
    EXPECT_TRUE(m_util.prepare(1000));
    EXPECT_EQ(m_util.getFaultFlags()->getByteSize(), 1000);
    EXPECT_EQ(read<uint8_t>(m_util.getFaultFlags()), std::vector<uint8_t>(1000, 0));
    // A load before any request finds none and steps no stamp.
    EXPECT_EQ(m_util.load(), 0u);
    EXPECT_EQ(m_cache.getTimeStamp(), 0u);

    // The wrapper owns the buffers: its end gives their memory back.
    kvn::Device* d = m_ext->getDevice();
    d->m_external = true;
    m_ext.reset();
    EXPECT_EQ(d->getUsedMemory(), 0);
    d->m_external = false;
    kvn::DeviceUtils::deallocate(d);
}

TEST_F(NextFileCacheDevice, TheRequestCapacityBoundsWhatLoadReads)
{
    class Recording : public FileCacheMem
    {
    public:
        int asked = 0;
        uint32_t requestBatch(const Request* r, int n, unsigned* slots, unsigned char* bytes,
                              unsigned long long* headers) override
        {
            asked = n;
            return FileCacheMem::requestBatch(r, n, slots, bytes, headers);
        }
    } cache;
    // 2^21 lines of 16 bytes; the requests name 2^20 distinct lines, at most
    // eight of one set, so that one pass can serve every one it reads.
    ASSERT_TRUE(cache.configure(16ull << 21, "", 16));
    std::vector<unsigned char> block(cache.getCacheBytes());
    cache.setCacheStorage(block.data());
    const int cap = FileCacheCLUtil::kRequestCap;
    std::vector<int2> requests;
    std::vector<uint8_t> perSet(cache.getSetCount(), 0);
    for (int line = 0; static_cast<int>(requests.size()) < cap; ++line)
    {
        unsigned long long set, inLine;
        cache.getCacheLine(0, uint64_t(line) * 16, &set, &inLine);
        if (perSet[set] == 8) continue;
        ++perSet[set];
        requests.push_back({0, line});
    }
    std::vector<unsigned char> data(uint64_t(requests.back().y + 1) * 16, 3);
    ASSERT_TRUE(cache.createDiskCache(0ull, "", data.data(), data.size()));
    m_util.initialize(m_ext.get(), &cache);
    m_util.setRequestCap(cap);
    writeRequests(cap + 1, requests);
    EXPECT_EQ(m_util.load(), static_cast<uint32_t>(cap));
    EXPECT_EQ(cache.asked, cap);
}

TEST_F(NextFileCacheDevice, LoadDropsRequestsThatNameNoRegisteredLine)
{
    makeCache(64 * 1024, 512);
    // Unregistered texture, a line past the end, negative values, a line
    // whose byte offset does not fit 32 bits; then one good request twice.
    writeRequests(7, {{7, 0}, {2, 2}, {-1, 3}, {1, -4}, {0, 0x7FFFFFFF}, {1, 39}, {1, 39}});
    EXPECT_EQ(m_util.load(), 1u);
    EXPECT_NE(m_cache.isAvailable({1, 39 * 512}), FileCacheMem::kNoLine);
    EXPECT_EQ(m_cache.getUsedPercent(), 100.f / 128);
}

TEST(NextKernelSources, ListsNameEmbeddedTextsThatOpenWithTheirFileName)
{
    for (const TarnelNext::ClKernels::SourceList list :
         {TarnelNext::ClKernels::prefixScanSources(), TarnelNext::ClKernels::cacheLineSources()})
        for (int i = 0; i < list.m_count; ++i)
        {
            ASSERT_NE(list.m_texts[i], nullptr) << i;
            // OocCacheKernel is one of the texts without a file directive.
            const bool directive = std::string(list.m_texts[i]).find("fillHeaderKernel") == std::string::npos;
            EXPECT_EQ(std::string(list.m_texts[i]).rfind("#line 2 \"", 0) == 0u, directive) << i;
        }
    EXPECT_EQ(TarnelNext::ClKernels::prefixScanSources().m_count, 3);
    EXPECT_NE(std::string(TarnelNext::ClKernels::prefixScanSources().m_texts[2]).find("SinglePassPrefixSum"),
              std::string::npos);
    EXPECT_NE(std::string(TarnelNext::ClKernels::cacheLineSources().m_texts[1]).find("fillHeaderKernel"),
              std::string::npos);
    EXPECT_EQ(TarnelNext::ClKernels::source("NoSuch.cl"), nullptr);
}
} // namespace
