#pragma once

// Placement of one scene buffer of a full geometry compile: device memory
// when it fits the device's single-allocation limit and can be had, else
// host-accessible memory; the engine error "GPU memory allocation for scene
// failed" (code 2, thrown) when neither can be had.
#include "kvn/Buffer.h"

#include <cstdint>
#include <memory>

namespace Tarnel
{
namespace SceneBufferAllocation
{
// Memory tag of the scene buffers.
constexpr int32_t kSceneTag = 4;

// A new byte buffer on device holding the n bytes at data (n = 0 gives an
// empty buffer that remembers device and tag).
std::unique_ptr<kvn::Buffer<char>> makeSceneBuffer(kvn::Device* device, const void* data, uint64_t n);
} // namespace SceneBufferAllocation
} // namespace Tarnel
