#pragma once

// Building and running a test's own OpenCL kernels: a program from a list of
// source texts, and a one-dimensional launch that binds the buffers, then the
// values, and waits for the work-items.
#include "kvn/Device.h"
#include "kvn/Launcher.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace kvntest
{
// The kernel name of the program built from the sources with the options
// (cached under file); null when a source is missing or the build fails.
inline const kvn::Kernel* buildKernel(kvn::Device* device, const char* file, const char* name, const char* options,
                                      const std::vector<const char*>& sources)
{
    for (const char* s : sources)
        if (!s) return nullptr;
    return device->getKernel(file, name, options, sources.data(), int32_t(sources.size()), nullptr, 0, true);
}

// Runs global work-items in groups of group.
template <typename... Values>
void launchKernel(kvn::Device* device, const kvn::Kernel* kernel, std::initializer_list<kvn::BufferInfo> buffers,
                  int32_t global, int32_t group, Values... values)
{
    kvn::Launcher launcher(device, kernel);
    launcher.setBuffers(buffers.begin(), int32_t(buffers.size()));
    (launcher.setConst(values), ...);
    float ms = 0.f;
    ASSERT_EQ(launcher.launch2D(global, 1, group, 1, nullptr, ms), CL_SUCCESS);
    device->waitForCompletion();
}
} // namespace kvntest
