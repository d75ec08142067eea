#pragma once

// The context's creation flags as both engine plug-ins read them: the Metal
// adjustment, the engine device mask and the device-name keys.
#include <cstdint>

namespace Tarnel
{
// Creation-flag bits of the GPU devices (bits 0-3, 6-9 and 11-18).
constexpr uint32_t kGpuCreationFlags = 0x7FBCFu;
constexpr uint32_t kMetalCreationFlag = 0x400u;
constexpr uint32_t kDebugCreationFlag = 0x80000000u;
constexpr uint32_t kGlInteropCreationFlag = 0x20u;

// Engine device-mask bits of the CPU and of Metal.
constexpr uint32_t kCpuDeviceBit = 0x40000000u;
constexpr uint32_t kMetalDeviceBit = 0x80000000u;

// Adds the Metal flag when `replaceWithMetal` and any GPU flag is set.
uint32_t applyMetalFlag(uint32_t creationFlags, bool replaceWithMetal);

// Whether the environment variable REPLACE_CL_WITH_METAL exists (any value);
// read once per process.
bool replaceClWithMetal();

// GPU0-3 keep bits 0-3, GPU4-7 (0x40-0x200) go to 0x10-0x80, GPU8-15
// (0x800-0x40000) to 0x100-0x8000; the CPU flag (0x10) gives 0x40000000 and
// the Metal flag 0x80000000. GL interop and the debug flag do not enter.
uint32_t deviceMaskFromCreationFlags(uint32_t creationFlags);

// The engine device bit of a device-name context key (GPU0-GPU15, CPU), with
// the Metal bit added when the creation flags hold it; 0 for other keys.
uint32_t deviceBitOfNameKey(uint32_t key, uint32_t creationFlags);

// The creation flag and context key of each device name, in publishing order.
struct DeviceNameKey
{
    uint32_t creationFlag;
    uint32_t key;
};
constexpr DeviceNameKey kDeviceNameKeys[17] = {
    {0x1, 0x127},     {0x2, 0x128},     {0x4, 0x129},     {0x8, 0x12A},    {0x40, 0x12C},  {0x80, 0x12D},
    {0x100, 0x12E},   {0x200, 0x12F},   {0x800, 0x142},   {0x1000, 0x143}, {0x2000, 0x144}, {0x4000, 0x145},
    {0x8000, 0x146},  {0x10000, 0x147}, {0x20000, 0x148}, {0x40000, 0x149}, {0x10, 0x12B},
};
} // namespace Tarnel
