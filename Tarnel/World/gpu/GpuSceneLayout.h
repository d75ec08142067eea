#pragma once

// The device records of the GPU world's scene data that the host writes and
// the kernels read as they are: the heterogeneous-volume record of scene
// buffer 8, the blocks of a full geometry upload and the indices of the nine
// scene buffers (gScene0 .. gScene8).
#include "Math/VectorTypes.h"

#include <cstddef>
#include <cstdint>

namespace Tarnel
{
// Index of each scene buffer, as the kernels name them.
enum SceneOffsetIdx : int32_t
{
    SCENE_OFFSET_IDX_VTX = 0,
    SCENE_OFFSET_IDX_N = 1,
    SCENE_OFFSET_IDX_TEXCRD = 2,
    SCENE_OFFSET_IDX_TEXCRD1 = 3,
    SCENE_OFFSET_IDX_FACE = 4,
    SCENE_OFFSET_IDX_SUBSHAPE_DATA = 5,
    SCENE_OFFSET_IDX_MATERIAL = 6,
    SCENE_OFFSET_IDX_MATERIAL_DESC = 7,
    SCENE_OFFSET_IDX_GRID3D = 8,
};

// One block of a scene upload: host bytes and their count.
struct PtrSizePair
{
    const void* m_ptr;
    uint64_t m_size;
    uint64_t m_reserved; // always 0
};
static_assert(sizeof(PtrSizePair) == 24);

// One heterogeneous volume (scene buffer 8, indexed by its volume number).
// Per channel (albedo, density, emission): the byte offset of its grid and
// of its remap curve in the grid pool, kNone when it has none.
struct HeteroVolumeNodeData
{
    static constexpr uint32_t kNone = 0xFFFFFFFFu;
    static constexpr int kChannels = 3;

    float4 m_translation;
    float4 m_quat;
    float4 m_scale;
    float m_scaling[kChannels];
    uint32_t m_padd;
    uint32_t m_grids[kChannels];
    uint32_t m_padd1;
    uint32_t m_remapFuncs[kChannels];
    uint32_t m_padd2;
};
static_assert(sizeof(HeteroVolumeNodeData) == 96);
static_assert(offsetof(HeteroVolumeNodeData, m_quat) == 16);
static_assert(offsetof(HeteroVolumeNodeData, m_scale) == 32);
static_assert(offsetof(HeteroVolumeNodeData, m_scaling) == 48);
static_assert(offsetof(HeteroVolumeNodeData, m_grids) == 64);
static_assert(offsetof(HeteroVolumeNodeData, m_remapFuncs) == 80);
} // namespace Tarnel
