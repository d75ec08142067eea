#pragma once

// Finding the GPU devices of all OpenCL platforms and making a context on
// one chosen by index. Machines without a GPU: when the environment
// variable KVN_CPU_AS_GPU is 1, CPU devices count as GPU devices.

#include <cstddef>
#include <vector>

#include "brannox/cl/Context.h"

namespace QND::Brannox::CL {

// Every platform, in the loader's order; none when the loader finds none.
std::vector<cl_platform_id> GetPlatforms();
// The platform's GPU devices (CPU devices too under KVN_CPU_AS_GPU=1), in
// reported order; none when the platform has none.
std::vector<cl_device_id> GetDevices(cl_platform_id platform);

// A context on the device chosen by `device_idx` (0 and 1: the first; n:
// the n-th over all platforms), named in an INFO log line.
Context CreateContext(unsigned int device_idx);
// A context with the one device; the wrapper holds its only reference.
Context CreateContext(cl_platform_id platform, cl_device_id device);

// KVN_CPU_AS_GPU is 1.
bool CpuAsGpu();

// One device of a platform and its CL_DEVICE_TYPE bits.
struct DeviceRecord
{
    cl_platform_id platform = nullptr;
    cl_device_id device = nullptr;
    cl_device_type type = 0;
};

// The position in `records` of the device `device_idx` chooses among the
// GPU devices (and CPU devices when `cpu_as_gpu`), in record order. No such
// device: QND::Exception -170 "Unable to find any OpenCL devices"; an index
// past them: -140 "Bad device_idx: <index>, devices found: <n>".
size_t ChooseDevice(const std::vector<DeviceRecord>& records, unsigned int device_idx, bool cpu_as_gpu);

} // namespace QND::Brannox::CL
