#pragma once

// Tarnel::MappedPtrSet: host-visible copies of the device buffers of a
// compiled GPU world, the input of WorldRTGpuFactory::duplicate. Each buffer
// is mapped on construction and given back on destruction; a buffer without
// bytes has no pointer and count 0.
#include <cstdint>

namespace Tarnel
{
class WorldRTGpu;

class MappedPtrSet
{
public:
    // One mapped buffer: its host pointer and its element count (bytes for
    // byte buffers).
    struct Entry
    {
        void* m_ptr = nullptr;
        int64_t m_count = 0;
    };

    static constexpr int kSceneBufferCount = 9;

    // Maps every buffer of source and waits for its device.
    explicit MappedPtrSet(WorldRTGpu* source);
    // Gives every mapped pointer back, then waits for the source world.
    ~MappedPtrSet();
    MappedPtrSet(const MappedPtrSet&) = delete;
    MappedPtrSet& operator=(const MappedPtrSet&) = delete;

    WorldRTGpu* m_source;
    Entry m_sceneBuffers[kSceneBufferCount];
    Entry m_bvh;               // bytes
    Entry m_dataBuffers;       // 4-byte values
    Entry m_dataBufferHeaders; // 16-byte headers
    Entry m_textures;          // bytes of the texture pool
    Entry m_textureHeaders;    // 96-byte headers
    Entry m_sceneLights;       // ints
    Entry m_lightHeader;       // int2
    Entry m_lightData;         // bytes
    Entry m_camera;            // 208-byte records
    Entry m_colorTable;        // half4
};
} // namespace Tarnel
