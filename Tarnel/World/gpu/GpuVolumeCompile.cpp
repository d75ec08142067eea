/*
 * Numbers a scene's heterogeneous volumes and writes one device record for each. compileVolume
 * walks the volume list, volumeRecord fills a record, and volumePlace puts each grid or curve into
 * the world's pool and hands back its offset. The pool and its segment map belong to the world and
 * outlast a compile, which is how later compiles find objects already placed. Numbering and
 * compiling filter the same list with the same cast, so index and record position agree while the
 * list is unchanged.
 */
#include "World/gpu/GpuVolumeCompile.h"

#include <Base/LogWriter.h>

#include "Scene/Scene.h"
#include "Volume/GridBase.h"
#include "Volume/HeteroVolumeNode.h"
#include "Volume/RemapFunction.h"
#include "World/gpu/DataStreamWriter.h"
#include "World/gpu/GpuSceneLayout.h"
#include "World/gpu/WorldRTGpu.h"

namespace Tarnel
{
namespace
{
constexpr int kVolumeOk = 0;
constexpr int kVolumeNoMemory = 2;
constexpr int kVolumeNotGpuWorld = 5;
// Initial extent of the serialization stream (128 MiB).
constexpr unsigned long long kVolumeStreamExtent = 134217728ull;
// The grid pool grows in steps of 10 MiB.
constexpr unsigned long long kVolumePoolStep = 10485760ull;

// Logs and returns the failure status, so a caller can leave in one statement. Offsets beyond 32
// bits are reported with this status as well.
int volumeFailure(const char* what)
{
    LogWriter::getInstance().print(LOG_ERROR, "Volume compile: %s\n", what);
    return kVolumeNoMemory;
}

// Places one grid or curve in the world's grid pool (or finds it placed) and
// writes its byte offset to *offset. Serialize writes the device bytes.
template <typename Serialize>
int volumePlace(WorldRTGpu* world, DataStreamWriter& stream, const GridCallback* object, uint64_t dataSize,
                bool keepOnResize, Serialize serialize, uint32_t* offset)
{
    // The map is keyed by object address, so a grid shared by several volumes or channels is
    // uploaded once and their records get the same offset.
    ObjToMemSegment<GridCallback>& segments = world->getGridSegments();
    const auto placed = segments.getSegments().find(object);
    if (placed != segments.getSegments().end())
    {
        *offset = static_cast<uint32_t>(placed->second.offset);
        return kVolumeOk;
    }
    DeviceMemManager* pool = world->getGridMemory();
    // A segment of 0 bytes could not be told from a failed allocation.
    const uint64_t size = dataSize == 0 ? 16 : (dataSize + 15) / 16 * 16;
    // The size is a multiple of 16 by now: 1 becomes 16, 16 stays 16 and 17 becomes 32.
    MemSegment segment = pool->allocate(size, 0);
    if (!segment.buffer)
    {
        const uint64_t memSize = pool->getMemSize();
        // The full request is added to the old extent before rounding up, so the added space alone
        // could hold it however the free space is split. A pool of 10485760 bytes asked for 16
        // more grows to 20971520.
        const uint64_t grown = (size + memSize + kVolumePoolStep - 1) / kVolumePoolStep * kVolumePoolStep;
        pool->resize(grown, keepOnResize);
        segment = pool->allocate(size, 0);
        if (!segment.buffer) return volumeFailure("the grid pool cannot grow");
    }
    if (segment.offset > UINT32_MAX)
    {
        // The segment is not in the map yet, so nothing else would release it.
        pool->free(segment);
        return volumeFailure("grid offset exceeds 32 bits");
    }
    // Registering changes the object, hence the cast from the const pointer. The callback is what
    // lets the map drop this segment when the object changes or dies.
    const_cast<GridCallback*>(object)->addCallback(&segments);
    segments.add(object, segment);
    // One stream serves all objects; without the reset, getSize and the copied bytes would include
    // those of the previous object.
    stream.reset();
    serialize(stream);
    // The segment was sized from the object's own account of its bytes.
    const uint64_t bytes = stream.getSize() < segment.size ? stream.getSize() : segment.size;
    kvn::Device* device = world->getDevice();
    if (bytes > 0)
        device->copyH2D(segment.buffer, stream.getData(), static_cast<int64_t>(bytes),
                        static_cast<int64_t>(segment.offset), nullptr);
    // The copy reads from the stream's memory, which the next placement overwrites, so it must
    // finish first.
    world->waitForCompletion();
    *offset = static_cast<uint32_t>(segment.offset);
    return kVolumeOk;
}

int volumeRecord(WorldRTGpu* world, DataStreamWriter& stream, const HeteroVolumeNode& node,
                 HeteroVolumeNodeData& r)
{
    r = HeteroVolumeNodeData{};
    r.m_translation = node.m_translation;
    r.m_quat = node.m_quaternion;
    r.m_scale = node.m_scale;
    for (int c = 0; c < HeteroVolumeNodeData::kChannels; ++c)
    {
        const auto channel = static_cast<HeteroVolumeNode::GridType>(c);
        r.m_scaling[c] = node.m_scaling[c];
        // A channel without a grid or curve keeps kNone, since 0 would read as an offset into the
        // pool.
        r.m_grids[c] = HeteroVolumeNodeData::kNone;
        r.m_remapFuncs[c] = HeteroVolumeNodeData::kNone;
        if (const GridBase* grid = node.get(channel))
        {
            // The contents are dropped only when the pool is exactly one byte.
            const bool keep = world->getGridMemory()->getMemSize() != 1;
            // A pool of one byte cannot hold a segment placed here, as their sizes are multiples
            // of 16, so there is nothing to keep in that case.
            const int status = volumePlace(
                world, stream, grid, grid->getSerializedDataSize(), keep,
                [grid](StreamBase& s) { grid->serialize(s); }, &r.m_grids[c]);
            if (status != kVolumeOk) return status;
        }
        if (const RemapFunction* curve = node.getMap(channel))
        {
            // Growing for a curve must keep the contents, which may include the grid placed just
            // above for the same channel.
            const int status = volumePlace(
                world, stream, curve, curve->getSerializedDataSize(), true,
                [curve](StreamBase& s) { curve->serializeForGpu(s); }, &r.m_remapFuncs[c]);
            if (status != kVolumeOk) return status;
        }
    }
    return kVolumeOk;
}
} // namespace

void resetVolumeIdx(const Scene* scene, unsigned& changeMask)
{
    // Counts only the heterogeneous volumes: a list of one, some other node and another one gives
    // them 0 and 1.
    uint32_t next = 0;
    if (scene)
        for (Node* node : scene->getVolumes())
            if (auto* volume = dynamic_cast<HeteroVolumeNode*>(node)) volume->m_volumeIndex = next++;
    changeMask |= SCENE_CHANGE_VOLUMES;
}

int compileVolume(unsigned, const Scene* scene, WorldBase* worldBase, GlobalOption&, unsigned bufferIndex)
{
    auto* world = dynamic_cast<WorldRTGpu*>(worldBase);
    // A null world fails the cast too and ends here; the index is checked before it selects a
    // scene buffer.
    if (!world || bufferIndex >= WorldRTGpu::kSceneBufferCount) return kVolumeNotGpuWorld;
    DataStreamWriter stream(kVolumeStreamExtent);
    Array<HeteroVolumeNodeData> records;
    if (scene)
        for (Node* node : scene->getVolumes())
        {
            const auto* volume = dynamic_cast<const HeteroVolumeNode*>(node);
            if (!volume) continue;
            HeteroVolumeNodeData r;
            const int status = volumeRecord(world, stream, *volume, r);
            // Leaving here keeps the scene buffer's previous records, because it is written only
            // after the whole list has succeeded.
            if (status != kVolumeOk) return status;
            if (!records.pushBack(r)) return volumeFailure("volume records cannot grow");
        }
    kvn::Buffer<char>* buffer = world->getSceneBuffer(static_cast<int>(bufferIndex));
    const int64_t bytes = static_cast<int64_t>(records.getSize() * sizeof(HeteroVolumeNodeData));
    if (bytes > 0)
    {
        if (!buffer->setSize(bytes, false)) return volumeFailure("volume records cannot be stored");
        world->getDevice()->copyH2D(buffer, records.getPtr(), bytes, 0, nullptr);
    }
    // The records are a local array that the pending copy still reads, so the wait must come
    // before the return.
    world->waitForCompletion();
    return kVolumeOk;
}
} // namespace Tarnel
