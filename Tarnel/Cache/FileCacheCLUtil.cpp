/*
 * Serves texel misses of device kernels from a host cache and keeps the device's header table and
 * line storage in step with the host's headers. prepare resets the request counter before a
 * launch; load then reads the requests back, reduces them with keepUnique, lets requestBatch
 * choose slots and stage the bytes, and has fill copy them to the same slots on the device.
 * Buffers that grow lose their contents, so setRequestCap and prepare belong before
 * setArgsRequests, not between a launch and its load.
 */
#include "Cache/FileCacheCLUtil.h"

#include <Base/LogWriter.h>

#include "ClKernels/KernelSources.h"
#include "EngineBase/KernelSettings.h"
#include "kvn/Device.h"
#include "kvn/Launcher.h"

#include <algorithm>
#include <array>
#include <vector>

namespace Tarnel
{
namespace
{
// Staged lines start on a 512-byte boundary so that the disk back end can
// read them with direct I/O.
constexpr uint64_t kStagingAlign = 512;

// The sort key of a request: file, then line, for files below 4096 and lines
// below 2^20; beyond that the order is only approximate.
uint32_t fccRequestKey(const int2& r)
{
    return (static_cast<uint32_t>(r.x) << 20) | (static_cast<uint32_t>(r.y) & 0xFFFFFu);
}
} // namespace

FileCacheCLUtil::FileCacheCLUtil() : m_sortScratch(std::make_unique<SortScratch>()) {}

FileCacheCLUtil::~FileCacheCLUtil() = default;

void FileCacheCLUtil::initialize(const kvn::Device* device, FileCache* cache)
{
    for (kvn::BufferBase* b : buffers())
        b->release();
    m_device = const_cast<kvn::Device*>(device);
    m_fileCache = cache;
    if (!m_device || !cache) return;

    // The sizes are taken once, here: a cache that is configured again or registers more files
    // needs another initialize.
    const uint64_t lines = cache->getLineCount();
    const uint64_t files = cache->getFileOffsets().getSize();
    m_nPageReq.allocate(m_device, 1);
    m_pageReqs.allocate(m_device, 1);
    if (lines) m_header.allocate(m_device, static_cast<int64_t>(lines * sizeof(uint64_t)));
    if (cache->getCacheSize()) m_cache.allocate(m_device, static_cast<int64_t>(cache->getCacheSize()));
    if (files) m_fileToCacheLine.allocate(m_device, static_cast<int64_t>(files));
    m_pageFault.allocate(m_device, kInitialBytes);
    m_srcIdx.allocate(m_device, kInitialBytes);
    m_src.allocate(m_device, kInitialBytes);

    // A load before the first prepare finds no requests.
    const uint32_t zero = 0;
    m_device->fill(&m_nPageReq, &zero, sizeof zero);
    // Slots whose header is 0 are never read, so the line storage needs no
    // clearing.
    if (m_header.getSize())
        m_device->copyH2D(&m_header, &cache->getHeader(0), m_header.getByteSize(), 0, nullptr);
    if (m_fileToCacheLine.getSize())
        m_device->copyH2D(&m_fileToCacheLine, &cache->getFileOffsets()[0], m_fileToCacheLine.getByteSize(), 0,
                          nullptr);
    // The uploads read the cache's own tables, so they have to finish before the caller may change
    // them.
    m_device->waitForCompletion();
}

void FileCacheCLUtil::setRequestCap(int n)
{
    if (!m_device || n <= 0 || m_pageReqs.getSize() >= n) return;
    m_pageReqs.release();
    m_device->waitForCompletion();
    m_pageReqs.allocate(m_device, n);
}

bool FileCacheCLUtil::growBytes(kvn::Buffer<uint8_t>& buffer, int64_t bytes)
{
    if (buffer.getSize() >= bytes) return true;
    buffer.release();
    m_device->waitForCompletion();
    buffer.allocate(m_device, bytes);
    return buffer.getSize() >= bytes;
}

void FileCacheCLUtil::prepare(int n)
{
    if (!m_device) return;
    // Fills take their pattern when enqueued: nothing to wait for.
    const uint32_t zero = 0;
    m_device->fill(&m_nPageReq, &zero, sizeof zero);
    // With n of 0 the flags stay as the last launch left them, so a repeated launch can still see
    // which work items missed.
    if (n <= 0 || !growBytes(m_pageFault, n)) return;
    const uint8_t one = 1;
    m_device->fill(&m_pageFault, &one, 1);
}

FileCacheCLUtil::Config FileCacheCLUtil::getConfig() const
{
    Config c{0, FileCache::kWays, 0, static_cast<uint32_t>(m_pageReqs.getSize())};
    if (m_fileCache)
    {
        c.m_lineSize = m_fileCache->getCacheLineSize();
        c.m_sets = static_cast<uint32_t>(m_fileCache->getSetCount());
    }
    return c;
}

void FileCacheCLUtil::setArgsRequests(kvn::Launcher* launcher)
{
    if (!launcher) return;
    const kvn::BufferInfo buffers[] = {{&m_header, 0},   {&m_cache, 0},    {&m_fileToCacheLine, 0},
                                       {&m_nPageReq, 0}, {&m_pageReqs, 0}, {&m_pageFault, 0}};
    launcher->setBuffers(buffers, 6);
    launcher->setConst(getConfig());
}

// Sorts indices, not the requests, which lie in mapped device memory. Needs n above 0. With
// 64-byte lines, {1, 2}, {0, 5}, {1, 2} become {0, 320}, {1, 128} and the result is 2. A duplicate
// that is not next to its twin stays in the list; requestBatch passes over it if the line is
// present by then.
int FileCacheCLUtil::keepUnique(const int2* requests, int n)
{
    Array<SortData>& keys = m_sortScratch->m_keys;
    Array<Request>& kept = m_sortScratch->m_requests;
    kept.clear();
    if (!keys.setSize(static_cast<uint64_t>(n), false)) return 0;
    for (int i = 0; i < n; ++i) keys[i] = {fccRequestKey(requests[i]), static_cast<unsigned>(i)};
    RadixSort::sort(&keys[0], n);

    const uint32_t lineSize = m_fileCache->getCacheLineSize();
    if (!kept.setSize(static_cast<uint64_t>(n), false)) return 0;
    int u = 0;
    for (int i = 0; i < n; ++i)
    {
        const int2& r = requests[keys[i].m_value];
        const Request request{static_cast<uint32_t>(r.x), static_cast<uint32_t>(r.y) * lineSize};
        // Compares file and offset rather than keys, so two requests whose keys merely collide are
        // both kept.
        if (u > 0 && kept[u - 1].m_fileIndex == request.m_fileIndex && kept[u - 1].m_offset == request.m_offset)
            continue;
        kept[u++] = request;
    }
    kept.setSize(static_cast<uint64_t>(u));
    return u;
}

// One list for release and for the memory count; a buffer left out would be missed by both.
std::array<kvn::BufferBase*, 8> FileCacheCLUtil::buffers() const
{
    auto* self = const_cast<FileCacheCLUtil*>(this);
    return {&self->m_nPageReq, &self->m_pageReqs,  &self->m_header, &self->m_cache,
            &self->m_fileToCacheLine, &self->m_pageFault, &self->m_srcIdx, &self->m_src};
}

bool FileCacheCLUtil::fill(const uint32_t* slots, const uint8_t* staged, const uint64_t* headers, uint32_t k)
{
    const uint32_t lineSize = m_fileCache->getCacheLineSize();
    // The copy works in units of 16 bytes, which configure's rounding makes exact: a 112-byte line
    // is 7 units, and 3 lines launch 21 work items.
    const int perLine = static_cast<int>(lineSize / 16);
    const int kk = static_cast<int>(k);
    // A line has at least 16 bytes, so m_src also has room for the 8-byte headers that follow.
    if (!growBytes(m_srcIdx, int64_t(k) * 4) || !growBytes(m_src, int64_t(k) * lineSize))
    {
        LogWriter::getInstance().print(LOG_ERROR, "OOC: %u cache lines not uploaded\n", k);
        return false;
    }
    m_device->copyH2D(&m_srcIdx, slots, int64_t(k) * 4, 0, nullptr);
    m_device->copyH2D(&m_src, staged, int64_t(k) * lineSize, 0, nullptr);

    const char* options = KernelSettings::s_clCompileOption;
    const kvn::Kernel* lineKernel =
        ClKernels::getProgramKernel(m_device, ClKernels::KernelProgram::InteropKernels, "fillCacheLineKernel", options);
    const kvn::Kernel* headerKernel =
        ClKernels::getProgramKernel(m_device, ClKernels::KernelProgram::InteropKernels, "fillHeaderKernel", options);
    if (!lineKernel || !headerKernel)
    {
        LogWriter::getInstance().print(LOG_ERROR, "OOC: cache fill kernels not available\n");
        return false;
    }
    float ms = 0;
    int32_t lineStatus = 0;
    {
        kvn::Launcher launcher(m_device, lineKernel);
        const kvn::BufferInfo buffers[] = {{&m_srcIdx, 0}, {&m_src, 0}, {&m_cache, 0}};
        launcher.setBuffers(buffers, 3);
        launcher.setConst(kk);
        launcher.setConst(perLine);
        lineStatus = launcher.launch2D(perLine * kk, 1, kFillGroup, 1, nullptr, ms);
    }
    if (lineStatus != 0)
    {
        // The headers are not sent, so the device table does not announce lines that were not
        // copied.
        LogWriter::getInstance().print(LOG_ERROR, "OOC: %u cache lines not uploaded\n", k);
        m_device->waitForCompletion();
        return false;
    }
    // Behind the line copy on the in-order queue: the staged bytes are read
    // before the headers overwrite them.
    m_device->copyH2D(&m_src, headers, int64_t(k) * 8, 0, nullptr);
    int32_t headerStatus = 0;
    {
        // A header that the back end set to 0 after a failed read goes up as well and empties the
        // slot on the device, so the useless bytes copied there are not looked at.
        kvn::Launcher launcher(m_device, headerKernel);
        const kvn::BufferInfo buffers[] = {{&m_srcIdx, 0}, {&m_src, 0}, {&m_header, 0}};
        launcher.setBuffers(buffers, 3);
        launcher.setConst(kk);
        headerStatus = launcher.launch2D(kk, 1, kFillGroup, 1, nullptr, ms);
    }
    m_device->waitForCompletion();
    if (headerStatus != 0) LogWriter::getInstance().print(LOG_ERROR, "OOC: %u cache headers not uploaded\n", k);
    return headerStatus == 0;
}

uint32_t FileCacheCLUtil::load()
{
    if (!m_device || !m_fileCache || !m_nPageReq.getSize()) return 0;
    uint32_t count = 0;
    m_device->copyD2H(&count, &m_nPageReq, sizeof count, 0, nullptr);
    m_device->waitForCompletion();
    if (count == 0) return 0;

    // Requests beyond the capacity were counted but not stored.
    const int n = static_cast<int>(std::min<uint64_t>(count, static_cast<uint64_t>(m_pageReqs.getSize())));
    // A counter of 500 with room for 100 gives 100; the rest have to be requested again by the
    // next launch.
    if (n <= 0) return 0;
    auto* mapped =
        static_cast<int2*>(m_device->getHostPtr(&m_pageReqs, int64_t(n) * int64_t(sizeof(int2)), 1));
    m_device->waitForCompletion();
    if (!mapped) return 0;

    uint32_t k = 0;
    {
        const int u = keepUnique(mapped, n);
        const uint32_t lineSize = m_fileCache->getCacheLineSize();
        std::vector<uint32_t> slots(static_cast<size_t>(u));
        std::vector<uint64_t> headers(static_cast<size_t>(u));
        std::vector<uint8_t> staging(static_cast<size_t>(u) * lineSize + kStagingAlign);
        // An address 500 bytes past a boundary moves up by 12; one on a boundary moves by (512 -
        // 0) % 512 = 0. The 512 extra bytes in staging leave room for the shift.
        uint8_t* aligned = staging.data() + (kStagingAlign - reinterpret_cast<uintptr_t>(staging.data()) % kStagingAlign) %
                                                kStagingAlign;
        if (u > 0)
            k = m_fileCache->requestBatch(&m_sortScratch->m_requests[0], u, slots.data(), aligned, headers.data());
        // Lines the device did not receive must not stay present on the
        // host, or their requests would never be served again.
        if (k > 0 && !fill(slots.data(), aligned, headers.data(), k))
            for (uint32_t i = 0; i < k; ++i) m_fileCache->getHeader(slots[i]) = 0;
        // Also covers the early returns of fill, whose uploads may still be reading the vectors
        // about to be destroyed.
        m_device->waitForCompletion();
    }
    m_device->returnHostPtr(&m_pageReqs, mapped);
    m_device->waitForCompletion();
    // Lines of one load share a stamp and cannot evict each other. If six missing lines fall into
    // one empty set, four are loaded; after this step the other two can evict older ones when
    // asked for again.
    m_fileCache->stepTimeStamp();
    return k;
}

uint64_t FileCacheCLUtil::getMemUsage() const
{
    uint64_t bytes = 0;
    for (const kvn::BufferBase* b : buffers())
        bytes += static_cast<uint64_t>(b->getByteSize());
    return bytes;
}
} // namespace Tarnel
