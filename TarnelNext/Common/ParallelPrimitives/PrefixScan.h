#pragma once

// TarnelNext::PrefixScan: the exclusive prefix sum of unsigned 32-bit values
// on an OpenCL device in one kernel pass (SinglePassPrefixSum of the
// PrefixScanKernels program): dst[0] = 0, dst[i] = src[0] + ... + src[i - 1],
// modulo 2^32, and *total = the sum of all n values. The GPU integrators use
// it to turn per-item counts into offsets. The scratch buffers are kept
// between scans and only grow.
#include "Common/KernelMemo.h"
#include "kvn/Buffer.h"

#include <cstdint>

namespace TarnelNext
{
class PrefixScan
{
public:
    // Elements per work-item and work-items per group: one group scans 4096
    // consecutive values.
    static constexpr int kItemsPerWorkItem = 32;
    static constexpr int kGroupSize = 128;
    static constexpr int kElementsPerGroup = kItemsPerWorkItem * kGroupSize;

    explicit PrefixScan(kvn::Device* device);

    // Enqueues the scan of the first n values of src into dst and returns
    // true; it does not wait: synchronise with the device before reading dst
    // or total. n = 0 launches nothing and clears total (dst is untouched).
    // A null device, or a device that is not OpenCL, raises the engine error
    // "not implemented" (code 5). False, with nothing launched, when n is
    // negative, src or dst holds fewer than n values, total is null, scratch
    // memory cannot be had, or the kernel does not build or launch.
    bool scan(kvn::Buffer<uint32_t>& src, kvn::Buffer<uint32_t>& dst, int n, kvn::Buffer<uint32_t>* total);

    // Work-groups a scan of n values runs.
    static int64_t groupCount(int64_t n) { return (n + kElementsPerGroup - 1) / kElementsPerGroup; }

private:
    // The scan kernel (a pass scans at every bounce).
    const kvn::Kernel* kernel();

    kvn::Device* m_device;
    KernelMemo m_kernels;
    uint32_t m_notReady = 0xFFFFFFFFu;
    // Per group its total, its running sum and a state word (-1 until
    // published), in four words.
    kvn::Buffer<int32_t> m_groupSums;
    kvn::Buffer<int32_t> m_groupCounter;
};
} // namespace TarnelNext
