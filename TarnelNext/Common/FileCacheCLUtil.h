#pragma once

// TarnelNext::FileCacheCLUtil: the device side of the out-of-core texture
// cache. It binds a FileCache to a device wrapper, keeps the cache's device
// buffers (owned by the wrapper, keys 64 to 70, memory tag 3), hands them to
// kernels and runs the service pass.
//
// Per kernel that samples out-of-core textures: prepare(work items); set the
// kernel's own arguments; setArgsRequests(launcher); launch; load(). The
// kernel finds lines in the device line table; on a miss it counts a request
// in buffer 64, stores {texture, line} in buffer 65 while below the capacity
// and raises its fault flag in buffer 68. load() reads the requests back,
// sorts and de-duplicates them, has the cache choose slots and stage the
// lines, and uploads lines and headers with fillCacheLineKernel and
// fillHeaderKernel; the next launch finds the lines.
//
// After FileCache::flush the device line table is cleared at the next
// prepare, setArgsRequests or load, so that no lookup finds a line of the
// previous texture set.
#include "Common/FileCache.h"

#include <Base/Array.h>
#include <Math/VectorTypes.h>
#include <Sort/RadixSort.h>

#include "kvn/Buffer.h"

#include <cstdint>
#include <memory>

namespace kvn
{
class Launcher;
}

namespace TarnelNext
{
class DeviceExt;

class FileCacheCLUtil
{
public:
    // Buffer keys in the device wrapper and their memory tag.
    enum BufferKey : uint32_t
    {
        KEY_REQUEST_COUNT = 64,
        KEY_REQUESTS = 65,
        KEY_LINE_TABLE = 66,
        KEY_LINES = 67,
        KEY_FAULT_FLAGS = 68,
        KEY_STAGED_SLOTS = 69,
        KEY_STAGED_BYTES = 70,
    };
    static constexpr int32_t kMemoryTag = 3;
    static constexpr uint32_t kInitialBytes = 128;
    // The request capacity the engine core gives a cache.
    static constexpr int kRequestCap = 1048576;

    // The 16-byte configuration the kernels receive.
    struct Config
    {
        uint32_t m_lineSize;
        uint32_t m_ways;
        uint32_t m_sets;
        uint32_t m_requestCap;
    };
    static_assert(sizeof(Config) == 16);

    FileCacheCLUtil();
    ~FileCacheCLUtil();
    FileCacheCLUtil(const FileCacheCLUtil&) = delete;
    FileCacheCLUtil& operator=(const FileCacheCLUtil&) = delete;

    // Once, after FileCache::configure: binds the two and creates the seven
    // buffers, then writes the host line table into buffer 66 (zeros when the
    // table could not be allocated) and clears the request counter.
    void initialize(DeviceExt* device, FileCache* cache);
    // Room for n device requests (contents not kept).
    void setRequestCap(int n);
    // Clears the request counter; for n > 0 makes n fault flags, all 0.
    // False when the device could not give the flags of n work items: the
    // kernel must then not be launched over n.
    bool prepare(int n);
    // Appends buffers 66, 67, 64, 65, 68 and the Config constant.
    void setArgsRequests(kvn::Launcher* launcher);
    // The service pass; the number of lines loaded, 0 without requests (the
    // stamp then stays).
    uint32_t load();
    // Device bytes of the seven buffers.
    uint64_t getMemUsage() const;

    Config getConfig() const;
    kvn::Buffer<uint32_t>* getRequestCounter() const { return m_requestCount; }
    kvn::Buffer<Tarnel::int2>* getRequests() const { return m_requests; }
    kvn::Buffer<uint8_t>* getLineTable() const { return m_lineTable; }
    kvn::Buffer<uint8_t>* getLines() const { return m_lines; }
    kvn::Buffer<uint8_t>* getFaultFlags() const { return m_faultFlags; }

private:
    struct Scratch
    {
        Tarnel::Array<Tarnel::SortData> m_keys;
        Tarnel::Array<Request> m_unique;
    };

    // Clears the device line table once after each FileCache::flush.
    void syncFlush();
    // Sorts and de-duplicates n device requests into the unique list,
    // dropping records that name no line of a registered texture range.
    void keepUnique(const Tarnel::int2* requests, int n);
    // Uploads served lines and headers; false when the device did not take
    // them (the host slots are then emptied again).
    bool upload(const unsigned* slots, const unsigned char* lineBytes, const unsigned long long* headers,
                uint32_t served);

    DeviceExt* m_deviceExt = nullptr;
    FileCache* m_cache = nullptr;
    kvn::Buffer<uint32_t>* m_requestCount = nullptr;
    kvn::Buffer<Tarnel::int2>* m_requests = nullptr;
    kvn::Buffer<uint8_t>* m_lineTable = nullptr;
    kvn::Buffer<uint8_t>* m_lines = nullptr;
    kvn::Buffer<uint8_t>* m_faultFlags = nullptr;
    kvn::Buffer<uint32_t>* m_stagedSlots = nullptr;
    kvn::Buffer<uint8_t>* m_stagedBytes = nullptr;
    std::unique_ptr<Scratch> m_scratch;
    uint64_t m_flushSeen = 0;
};
} // namespace TarnelNext
