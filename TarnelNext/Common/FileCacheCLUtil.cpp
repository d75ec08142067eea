/*
 * Carries a cache's line table and line bytes onto a device and answers the misses kernels report
 * there. A round is prepare, setArgsRequests, the launch, then load, which reads the request
 * records, reduces them with keepUnique, lets the bound FileCache stage lines and passes these to
 * upload. The host table leads: syncFlush compares flush counts in each of those calls and clears
 * the device table after a host flush. Buffer pointers held here are replaced whenever a buffer is
 * requested again.
 */
#include "Common/FileCacheCLUtil.h"

#include "Common/DeviceExt.h"
#include "Common/LogWriter.h"
#include "Core/ClKernels/ProgramBuilder.h"

#include "kvn/Launcher.h"

#include <algorithm>
#include <new>
#include <vector>

namespace TarnelNext
{
namespace
{
// The staged lines start on a 512-byte boundary.
constexpr uint64_t kStagingAlign = 512;
constexpr int kFillGroup = 64;

// Tells two failures apart: after NothingSent the device table still matches its lines, while
// Partial calls for emptying the cache on both sides.
enum class Upload
{
    Done,
    NothingSent,
    // Line bytes reached the device, their headers did not.
    Partial,
};
} // namespace

FileCacheCLUtil::FileCacheCLUtil() : m_scratch(std::make_unique<Scratch>()) {}

FileCacheCLUtil::~FileCacheCLUtil() = default;

void FileCacheCLUtil::initialize(DeviceExt* device, FileCache* cache)
{
    m_deviceExt = device;
    m_cache = cache;
    if (!device || !device->getDevice() || !cache) return;
    kvn::Device* d = device->getDevice();
    const uint64_t lines = cache->getLineCount();
    m_requestCount = device->requestBuffer<uint32_t>(KEY_REQUEST_COUNT, 4, kMemoryTag, false);
    m_requests = device->requestBuffer<Tarnel::int2>(KEY_REQUESTS, 8, kMemoryTag, false);
    m_lineTable = device->requestBuffer<uint8_t>(KEY_LINE_TABLE, 8 * lines, kMemoryTag, false);
    m_lines = device->requestBuffer<uint8_t>(KEY_LINES, cache->getCacheBytes(), kMemoryTag, false);
    // The last three start at 128 bytes; prepare asks for the flags and upload for the staging
    // pair again, at the size each pass needs.
    m_faultFlags = device->requestBuffer<uint8_t>(KEY_FAULT_FLAGS, kInitialBytes, kMemoryTag, false);
    m_stagedSlots = device->requestBuffer<uint32_t>(KEY_STAGED_SLOTS, kInitialBytes, kMemoryTag, false);
    m_stagedBytes = device->requestBuffer<uint8_t>(KEY_STAGED_BYTES, kInitialBytes, kMemoryTag, false);

    // A load before the first prepare finds no requests.
    if (m_requestCount && m_requestCount->isAllocated()) d->clear(m_requestCount);
    // New device memory holds anything: the table is written whole.
    if (m_lineTable && m_lineTable->isAllocated())
    {
        if (lines && cache->getHeaders().getSize() >= lines)
            d->copyH2D(m_lineTable, cache->getHeader(0), static_cast<int64_t>(8 * lines), 0, nullptr);
        else
            d->clear(m_lineTable);
    }
    // The table just written already reflects earlier flushes, configure's among them, so the next
    // syncFlush must not clear it.
    m_flushSeen = cache->getFlushCount();
    d->waitForCompletion();
}

void FileCacheCLUtil::setRequestCap(int n)
{
    if (!m_deviceExt || n <= 0) return;
    // Each request is an int2 of 8 bytes, so n = 1000 asks for 8000. The pointer can change, so
    // kernels need setArgsRequests again afterwards.
    m_requests = m_deviceExt->requestBuffer<Tarnel::int2>(KEY_REQUESTS, 8 * static_cast<uint64_t>(n), kMemoryTag, false);
}

void FileCacheCLUtil::syncFlush()
{
    // Because counts are compared, several flushes since the last call cost one clear. Line bytes
    // stay on the device, where no lookup reaches them without a header.
    if (!m_cache || m_cache->getFlushCount() == m_flushSeen) return;
    m_flushSeen = m_cache->getFlushCount();
    if (m_lineTable && m_lineTable->isAllocated()) m_deviceExt->getDevice()->clear(m_lineTable);
}

bool FileCacheCLUtil::prepare(int n)
{
    if (!m_deviceExt || !m_deviceExt->getDevice()) return false;
    syncFlush();
    kvn::Device* d = m_deviceExt->getDevice();
    // Cleared before n is looked at, so a load after prepare(0) finds no leftover requests.
    if (m_requestCount && m_requestCount->isAllocated()) d->clear(m_requestCount);
    if (n <= 0) return true;
    m_faultFlags = m_deviceExt->requestBuffer<uint8_t>(KEY_FAULT_FLAGS, static_cast<uint64_t>(n), kMemoryTag, false);
    // The buffer can come back null or too small, and a kernel over n items would then raise flags
    // past its end.
    if (!m_faultFlags || m_faultFlags->getByteSize() < n) return false;
    const uint8_t zero = 0;
    d->fill(m_faultFlags, &zero, 1);
    return true;
}

FileCacheCLUtil::Config FileCacheCLUtil::getConfig() const
{
    Config c{0, FileCache::kWays, 0, m_requests ? static_cast<uint32_t>(m_requests->getSize()) : 0};
    if (!m_cache) return c;
    c.m_lineSize = m_cache->getCacheLineSize();
    // Sets 0 (every device lookup misses) unless host and device hold the
    // whole cache.
    const bool deviceHolds = m_lineTable && m_lines &&
                             static_cast<uint64_t>(m_lineTable->getByteSize()) >= 8 * m_cache->getLineCount() &&
                             static_cast<uint64_t>(m_lines->getByteSize()) >= m_cache->getCacheBytes();
    if (m_cache->isUsable() && deviceHolds) c.m_sets = static_cast<uint32_t>(m_cache->getSetCount());
    return c;
}

void FileCacheCLUtil::setArgsRequests(kvn::Launcher* launcher)
{
    if (!launcher || !m_deviceExt) return;
    syncFlush();
    // The order must match the kernel's parameters. If one buffer is missing, neither the buffers
    // nor the Config are appended.
    kvn::BufferBase* order[] = {m_lineTable, m_lines, m_requestCount, m_requests, m_faultFlags};
    for (kvn::BufferBase* b : order)
        if (!b) return;
    const kvn::BufferInfo buffers[] = {{order[0], 0}, {order[1], 0}, {order[2], 0}, {order[3], 0}, {order[4], 0}};
    launcher->setBuffers(buffers, 5);
    launcher->setConst(getConfig());
}

// Sorts keys that carry the index of their record, then keeps a record when it differs from the
// one before. n must be above 0. Throws std::bad_alloc, which load catches.
void FileCacheCLUtil::keepUnique(const Tarnel::int2* requests, int n)
{
    Tarnel::Array<Tarnel::SortData>& keys = m_scratch->m_keys;
    Tarnel::Array<Request>& unique = m_scratch->m_unique;
    keys.clear();
    unique.clear();
    const uint64_t lineSize = m_cache->getCacheLineSize();
    if (!keys.setSize(static_cast<uint64_t>(n), false)) throw std::bad_alloc();
    int kept = 0;
    for (int i = 0; i < n; ++i)
    {
        const Tarnel::int2& r = requests[i];
        // What a device sends is checked: no negative index, and a line
        // start that fits the 32-bit offset of a request.
        if (r.x < 0 || r.y < 0 || static_cast<uint64_t>(r.y) * lineSize > 0xFFFFFFFFull) continue;
        keys[kept++] = {(static_cast<uint32_t>(r.x) << 20) | (static_cast<uint32_t>(r.y) & 0xFFFFFu),
                        static_cast<unsigned>(i)};
    }
    if (!Tarnel::RadixSort::sort(&keys[0], kept, 32)) throw std::bad_alloc();
    if (!unique.setSize(static_cast<uint64_t>(kept), false)) throw std::bad_alloc();
    int u = 0;
    int32_t lastTexture = -1, lastLine = -1;
    for (int i = 0; i < kept; ++i)
    {
        const Tarnel::int2& r = requests[keys[i].m_value];
        if (r.x == lastTexture && r.y == lastLine) continue;
        lastTexture = r.x;
        lastLine = r.y;
        unique[u++] = {static_cast<uint32_t>(r.x), static_cast<uint32_t>(r.y) * static_cast<uint32_t>(lineSize)};
    }
    unique.setSize(static_cast<uint64_t>(u));
}

// Works in two launches, lines first and headers second, so that no new header on the device names
// a line whose bytes have not arrived.
bool FileCacheCLUtil::upload(const unsigned* slots, const unsigned char* lineBytes, const unsigned long long* headers,
                             uint32_t served)
{
    kvn::Device* d = m_deviceExt->getDevice();
    const uint32_t lineSize = m_cache->getCacheLineSize();
    // The line launch is counted in 16-byte units, exact because configure rounds the line size:
    // 4096 bytes give 256 units, and 10 lines a launch over 2560 work items.
    const int perLine = static_cast<int>(lineSize / 16);
    const int count = static_cast<int>(served);
    m_stagedSlots = m_deviceExt->requestBuffer<uint32_t>(KEY_STAGED_SLOTS, 4ull * served, kMemoryTag, false);
    m_stagedBytes =
        m_deviceExt->requestBuffer<uint8_t>(KEY_STAGED_BYTES, uint64_t(lineSize) * served, kMemoryTag, false);

    Upload result = Upload::NothingSent;
    const kvn::Kernel* lineKernel = nullptr;
    const kvn::Kernel* headerKernel = nullptr;
    ClKernels::getProgramKernel(d, ClKernels::Program::OocCache, "fillCacheLineKernel", "-I ../", lineKernel);
    ClKernels::getProgramKernel(d, ClKernels::Program::OocCache, "fillHeaderKernel", "-I ../", headerKernel);
    // A set count of 0 from getConfig also covers a line table or line block too small for the
    // whole cache, which the kernels must not write to.
    if (!m_stagedSlots || static_cast<uint64_t>(m_stagedSlots->getByteSize()) < 4ull * served || !m_stagedBytes ||
        static_cast<uint64_t>(m_stagedBytes->getByteSize()) < uint64_t(lineSize) * served || getConfig().m_sets == 0)
        LogWriter::getInstance().print(LOG_ERROR, "FileCache: no device memory for %u lines\n", served);
    else if (!lineKernel || !headerKernel)
        LogWriter::getInstance().print(LOG_ERROR, "FileCache: the line upload kernels are not available\n");
    else
    {
        d->copyH2D(m_stagedSlots, slots, 4ll * served, 0, nullptr);
        d->copyH2D(m_stagedBytes, lineBytes, int64_t(lineSize) * served, 0, nullptr);
        float ms = 0;
        kvn::Launcher lines(d, lineKernel);
        const kvn::BufferInfo lineArgs[] = {{m_stagedSlots, 0}, {m_stagedBytes, 0}, {m_lines, 0}};
        lines.setBuffers(lineArgs, 3);
        lines.setConst(count);
        lines.setConst(perLine);
        if (lines.launch2D(perLine * count, 1, kFillGroup, 1, nullptr, ms) == 0)
        {
            // The headers reuse the staging buffer of the lines and fit, at 8 bytes each against
            // at least 16 for a line.
            result = Upload::Partial;
            // Behind the line copy on the in-order queue.
            d->copyH2D(m_stagedBytes, headers, 8ll * served, 0, nullptr);
            kvn::Launcher heads(d, headerKernel);
            const kvn::BufferInfo headerArgs[] = {{m_stagedSlots, 0}, {m_stagedBytes, 0}, {m_lineTable, 0}};
            heads.setBuffers(headerArgs, 3);
            heads.setConst(count);
            if (heads.launch2D(count, 1, kFillGroup, 1, nullptr, ms) == 0) result = Upload::Done;
        }
        if (result != Upload::Done)
            LogWriter::getInstance().print(LOG_ERROR, "FileCache: the line upload kernels did not launch\n");
    }
    // Runs on the failure paths too: the caller's arrays must outlive the copies queued above.
    d->waitForCompletion();
    if (result == Upload::Partial)
    {
        // Device slots may hold new bytes under old headers: start afresh.
        m_cache->flush();
        // The flush raised the count, so this clears the device table now instead of at the next
        // call.
        syncFlush();
        d->waitForCompletion();
    }
    return result == Upload::Done;
}

uint32_t FileCacheCLUtil::load()
{
    if (!m_deviceExt || !m_deviceExt->getDevice() || !m_cache || !m_requestCount || !m_requestCount->isAllocated() ||
        !m_requests)
        return 0;
    kvn::Device* d = m_deviceExt->getDevice();
    syncFlush();
    uint32_t counter = 0;
    d->copyD2H(&counter, m_requestCount, 4, 0, nullptr);
    d->waitForCompletion();
    if (counter == 0) return 0;

    // Requests beyond the capacity were counted but not stored.
    const int n = static_cast<int>(std::min<uint64_t>(counter, static_cast<uint64_t>(m_requests->getSize())));
    uint32_t served = 0;
    auto* mapped = n > 0 ? static_cast<Tarnel::int2*>(d->getHostPtr(m_requests, 8ll * n, 1)) : nullptr;
    d->waitForCompletion();
    if (mapped)
    {
        try
        {
            keepUnique(mapped, n);
            const uint64_t u = m_scratch->m_unique.getSize();
            // A pass fills each slot at most once.
            const uint64_t staged = std::min<uint64_t>(u, m_cache->getLineCount());
            const uint32_t lineSize = m_cache->getCacheLineSize();
            std::vector<unsigned> slots(staged);
            // The extra 512 bytes make room for the shift: storage 16 bytes past a boundary moves
            // up 496, and the outer remainder turns a shift of 512 into 0.
            std::vector<unsigned char> bytes(staged * lineSize + kStagingAlign);
            std::vector<unsigned long long> headers(staged);
            unsigned char* aligned =
                bytes.data() + (kStagingAlign - reinterpret_cast<uintptr_t>(bytes.data()) % kStagingAlign) % kStagingAlign;
            if (staged > 0)
                served = m_cache->requestBatch(&m_scratch->m_unique[0], static_cast<int>(u), slots.data(), aligned,
                                               headers.data());
            if (served > 0 && !upload(slots.data(), aligned, headers.data(), served))
            {
                // The device did not take the lines: their slots are empty
                // again, so the requests come back.
                for (uint32_t i = 0; i < served; ++i)
                    *m_cache->getHeader(slots[i]) = 0;
                served = 0;
            }
        }
        catch (const std::bad_alloc&)
        {
            LogWriter::getInstance().print(LOG_ERROR, "FileCache: no host memory for %d requests\n", n);
        }
        // Also reached after std::bad_alloc, since the mapping has to be given back on that path
        // too.
        d->waitForCompletion();
        d->returnHostPtr(m_requests, mapped);
        d->waitForCompletion();
    }
    // Closes the pass, since slots stamped in the current one are kept from eviction. The early
    // returns skip it, so launches without misses do not age the lines.
    m_cache->stepTimeStamp();
    return served;
}

uint64_t FileCacheCLUtil::getMemUsage() const
{
    uint64_t bytes = 0;
    // The two typed buffers count whole elements only: a counter buffer of 130 bytes would add
    // 128. Buffers not yet requested add nothing.
    if (m_requestCount) bytes += static_cast<uint64_t>(m_requestCount->getByteSize()) / 4 * 4;
    if (m_requests) bytes += static_cast<uint64_t>(m_requests->getByteSize()) / 8 * 8;
    const kvn::BufferBase* rest[] = {m_lineTable, m_lines, m_faultFlags, m_stagedSlots, m_stagedBytes};
    for (const kvn::BufferBase* b : rest)
        if (b) bytes += static_cast<uint64_t>(b->getByteSize());
    return bytes;
}
} // namespace TarnelNext
