#pragma once

// Clearing of structure-of-arrays device buffers: everything behind the
// 32-byte header becomes zero, with one launch of the "_soaclear4" kernel.
#include <cstdint>

namespace kvn
{
class BufferBase;
class Device;
} // namespace kvn

namespace Tarnel
{
constexpr int64_t kSoaHeaderBytes = 32;

// The element layout of one clear: 16-byte elements when the payload is a
// multiple of 16 bytes, else 4-byte ones. A payload that is no multiple of 4
// fails the engine assertion (code 5, "unimplemented"); so does one too large
// for the kernel's 32-bit element index.
struct SoaClearPlan
{
    int32_t m_count;       // elements to clear
    int32_t m_offset;      // element index of the first one (the header's length)
    const char* m_options; // build options of the kernel for that element type
};
// The plan for a buffer of `bytes` bytes; m_count 0 for a buffer of 32 bytes
// or less (only a header, nothing to clear).
SoaClearPlan soaClearPlan(int64_t bytes);

// Enqueues the clear on the buffer's device and returns without waiting.
// False when nothing was enqueued although there was a payload: no buffer,
// or the kernel could not be had (the caller may clear another way).
bool soaClear(kvn::Device* device, kvn::BufferBase* buffer);
} // namespace Tarnel
