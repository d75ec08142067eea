#pragma once

// Tarnel::FileCacheCLUtil: the device side of one out-of-core texture cache
// (FileCache). The device holds a copy of the cache's header table and line
// storage; shading kernels look texels up themselves (ClKernels/TextureOoc.h)
// and, on a miss, append a page request {file, line} and raise their work
// item's fault flag. Between launches `load` reads the requests back, sorts
// and deduplicates them, has the cache's back end stage the missing lines and
// copies lines and headers into the device slots with two small kernels
// (fillCacheLineKernel, fillHeaderKernel of the InteropKernels program).
//
// Use: initialize(device, cache) after the textures are registered with the
// cache, setRequestCap once; per shading stage prepare(work items), launch
// with setArgsRequests, load; while load returns more than 0: prepare(0),
// launch again, load.
#include "Cache/FileCache.h"

#include <Base/Array.h>
#include <Math/VectorTypes.h>
#include <Sort/RadixSort.h>

#include "kvn/Buffer.h"

#include <array>
#include <cstdint>
#include <memory>

namespace kvn
{
class Device;
class Launcher;
} // namespace kvn

namespace Tarnel
{
class FileCacheCLUtil
{
public:
    // The constant block of the kernels' cache arguments: line size, ways
    // per set, number of sets, request capacity.
    struct Config
    {
        uint32_t m_lineSize;
        uint32_t m_ways;
        uint32_t m_sets;
        uint32_t m_requestCap;
    };
    static_assert(sizeof(Config) == 16);

    // Host scratch of one load, reused by every load; both arrays start
    // with room for 128 entries.
    struct SortScratch
    {
        Array<SortData> m_keys;
        Array<Request> m_requests;
    };

    static constexpr int kInitialBytes = 128;
    // The request capacity a GPU world gives its cache.
    static constexpr int kWorldRequestCap = 16777216;
    static constexpr int kFillGroup = 64;

    FileCacheCLUtil();
    ~FileCacheCLUtil();
    FileCacheCLUtil(const FileCacheCLUtil&) = delete;
    FileCacheCLUtil& operator=(const FileCacheCLUtil&) = delete;

    // Binds the cache and (re)creates every device buffer, then uploads the
    // cache's headers and file offsets. A null device or cache leaves every
    // buffer empty.
    void initialize(const kvn::Device* device, FileCache* cache);
    // Makes the request list hold at least n requests; it never shrinks.
    void setRequestCap(int n);
    // Clears the request counter; for n > 0 also makes room for n fault flags
    // and raises all of them.
    void prepare(int n);
    // Appends the seven cache arguments to a launch: header table, line
    // storage, file offsets, request counter, request list, fault flags, then
    // the Config constant.
    void setArgsRequests(kvn::Launcher* launcher);
    // Serves the requests of the last launch; the number of lines loaded.
    uint32_t load();
    // Device bytes held by the eight buffers.
    uint64_t getMemUsage() const;

    Config getConfig() const;
    int64_t getRequestCap() const { return m_pageReqs.getSize(); }
    FileCache* getFileCache() const { return m_fileCache; }
    kvn::Buffer<uint32_t>& getRequestCounter() { return m_nPageReq; }
    kvn::Buffer<int2>& getRequests() { return m_pageReqs; }
    kvn::Buffer<uint8_t>& getHeaderTable() { return m_header; }
    kvn::Buffer<uint8_t>& getLineStorage() { return m_cache; }
    kvn::Buffer<uint8_t>& getFaultFlags() { return m_pageFault; }

private:
    std::array<kvn::BufferBase*, 8> buffers() const;
    // Makes a byte buffer hold at least `bytes`: release, wait, allocate
    // exactly `bytes` when smaller. False when it does not hold them after.
    bool growBytes(kvn::Buffer<uint8_t>& buffer, int64_t bytes);
    // Sorts and deduplicates n mapped requests into the scratch's request
    // list; returns the number kept.
    int keepUnique(const int2* requests, int n);
    // Copies k staged lines and headers into the device slots; false when
    // nothing could be copied.
    bool fill(const uint32_t* slots, const uint8_t* staged, const uint64_t* headers, uint32_t k);

    FileCache* m_fileCache = nullptr;
    kvn::Buffer<uint32_t> m_nPageReq;
    kvn::Buffer<int2> m_pageReqs;
    kvn::Buffer<uint8_t> m_header;
    kvn::Buffer<uint8_t> m_cache;
    kvn::Buffer<uint64_t> m_fileToCacheLine;
    kvn::Buffer<uint8_t> m_pageFault;
    kvn::Buffer<uint8_t> m_srcIdx;
    kvn::Buffer<uint8_t> m_src;
    std::unique_ptr<SortScratch> m_sortScratch;
    // The device layer's buffers and copies take a mutable device.
    kvn::Device* m_device = nullptr;
};
} // namespace Tarnel
