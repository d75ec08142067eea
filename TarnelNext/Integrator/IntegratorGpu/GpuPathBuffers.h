#pragma once

// The keyed path buffers of the wavefront integrators (DeviceExt keys): one
// table of every buffer's key and its bytes per path, shared by every
// integrator on a device wrapper, so one key names one piece of device
// memory for all of them. The element type of a key is fixed (DeviceExt
// keeps the first type asked for): the indices, flags and counts are
// unsigned int, the rays and transmissions float4, the light path
// expression records their kernel records, everything else bytes.
#include <cstdint>

namespace TarnelNext::GpuPathBuffers
{
enum Key : uint32_t
{
    KEY_PATH_INDEX_A = 128,
    KEY_PATH_INDEX_B = 129,
    KEY_PREFIX_SUM = 130,
    KEY_ACTIVE_FLAGS = 131,
    KEY_SHADING_DATA = 132,
    KEY_SHADOW_SHADING_DATA = 133,
    KEY_RAYS = 134,
    KEY_TRANSMISSION = 135,
    KEY_RAY_FLAGS = 136,
    KEY_PATH_DATA = 137,
    KEY_CLOSURES = 138,
    KEY_SHADOW_RAY_DATA = 139,
    KEY_MATERIAL_INDEX = 140,
    KEY_SORTED_INDEX = 141,
    KEY_VISIBILITY_OFFSETS = 142,
    KEY_LPE_PATH_SETS = 143,
    KEY_LPE_RECORDS = 144,
    KEY_LPE_FILTERS = 145,
};

struct Row
{
    Key m_key;
    // Bytes per path; the shading data adds its 32-byte header once.
    uint32_t m_bytesPerPath;
    uint32_t m_fixedBytes;
};

// The per-path buffers, in request order.
constexpr Row kPathRows[] = {
    {KEY_PATH_INDEX_A, 4, 0},        {KEY_PATH_INDEX_B, 4, 0},     {KEY_PREFIX_SUM, 4, 0},
    {KEY_ACTIVE_FLAGS, 4, 0},        {KEY_SHADING_DATA, 112, 32},  {KEY_SHADOW_SHADING_DATA, 112, 32},
    {KEY_RAYS, 32, 0},               {KEY_TRANSMISSION, 16, 0},    {KEY_RAY_FLAGS, 4, 0},
    {KEY_PATH_DATA, 80, 0},          {KEY_CLOSURES, 144, 0},       {KEY_SHADOW_RAY_DATA, 192, 0},
    {KEY_MATERIAL_INDEX, 4, 0},      {KEY_SORTED_INDEX, 4, 0},     {KEY_VISIBILITY_OFFSETS, 4, 0},
};
// The light path expression buffers: two path sets per path, at least two
// records per path, and one filter record per expression AOV (the first).
constexpr Row kLpeRows[] = {
    {KEY_LPE_FILTERS, 0, 1032},
    {KEY_LPE_PATH_SETS, 1544, 0},
    {KEY_LPE_RECORDS, 104, 0},
};

constexpr uint32_t bytesPerPath(const Row* rows, int n)
{
    uint32_t sum = 0;
    for (int i = 0; i < n; ++i) sum += rows[i].m_bytesPerPath;
    return sum;
}
// What one path takes of device memory: 720 bytes, 2,368 with light path
// expressions.
constexpr uint32_t kBytesPerPath = bytesPerPath(kPathRows, int(sizeof(kPathRows) / sizeof(Row)));
constexpr uint32_t kLpeBytesPerPath = kBytesPerPath + bytesPerPath(kLpeRows, int(sizeof(kLpeRows) / sizeof(Row)));
static_assert(kBytesPerPath == 720 && kLpeBytesPerPath == 2368);
// The largest single per-path buffer, which bounds the path count one
// allocation can serve.
constexpr uint32_t kLargestBytesPerPath = 192;
constexpr uint32_t kLpeLargestBytesPerPath = 1544;

// Paths per sample of a whole batch: 256 tiles of 16 x 16 pixels.
constexpr uint32_t kPathsPerSplit = 65536;
} // namespace TarnelNext::GpuPathBuffers
