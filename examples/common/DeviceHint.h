#pragma once

// What a sample host adds to a failure on an OpenCL device when the machine
// may have no GPU: the kit asks for GPU devices, and PoCL's CPU device stands
// in for one only when KVN_CPU_AS_GPU=1 is set.
#include <cstdlib>
#include <cstring>
#include <string>

namespace samplecommon
{
// The hint, starting with a newline, or an empty text when KVN_CPU_AS_GPU is
// already 1 (the one value the kit takes).
inline std::string gpuStandInHint()
{
    const char* value = std::getenv("KVN_CPU_AS_GPU");
    if (value && std::strcmp(value, "1") == 0)
        return {};
    return "\nThe kit runs OpenCL work on GPU devices. On a machine without one, PoCL's CPU device can stand in:"
           "\ninstall pocl-opencl-icd (scripts/install-deps.sh does) and set KVN_CPU_AS_GPU=1, for example"
           "\n  KVN_CPU_AS_GPU=1 <program> ..."
           "\n(scripts/run-sample.sh sets it).";
}
} // namespace samplecommon
