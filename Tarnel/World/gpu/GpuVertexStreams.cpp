/*
 * Turns the vertex data of a shape list into four device buffers, one per stream. A sizing pass
 * sums meshBytes over the meshes, then build allocates each stream and appends the meshes one
 * after another at a running byte offset. Both passes use the same mesh test and the same
 * meshBytes, so the list and the shapes must not change between them. Copies are only enqueued,
 * and build waits for them once at its end.
 */
#include "World/gpu/GpuVertexStreams.h"

#include <Base/LogWriter.h>

#include "Shape/ShapeBase.h"
#include "World/gpu/GpuSceneLayout.h"
#include "World/gpu/RayCastBinder.h"
#include "World/gpu/WorldRTGpu.h"

#include <memory>

namespace Tarnel
{
namespace
{
constexpr int32_t kStreamTag = 4;
constexpr int kStreamNoMemory = 2;

// Enqueues one host block at offset; empty blocks and missing data are skipped.
void streamCopy(kvn::Device* device, kvn::Buffer<char>* dst, const void* src, uint64_t bytes, uint64_t offset)
{
    // Skipping leaves a gap rather than shifting later meshes, because build advances by meshBytes
    // and not by the bytes copied.
    if (bytes == 0 || !src) return;
    device->copyH2D(dst, src, static_cast<int64_t>(bytes), static_cast<int64_t>(offset), nullptr);
}

// The mesh's data of stream k at offset.
void streamCopyMesh(kvn::Device* device, kvn::Buffer<char>* dst, const ShapeBase& s, int k, uint64_t offset)
{
    switch (k)
    {
    case SCENE_OFFSET_IDX_VTX:
    {
        const uint64_t positions = 16ull * static_cast<uint64_t>(s.getNVtx());
        streamCopy(device, dst, s.getVtxPtr(), positions, offset);
        // The half values follow the positions directly: 5 vertices put them at offset + 80. Both
        // parts must fit in the 16 * vertexSlots bytes that meshBytes reserves, or they would run
        // into the next mesh.
        streamCopy(device, dst, s.getVertexValuePtr(), 2ull * s.getNVertexValue(), offset + positions);
        break;
    }
    case SCENE_OFFSET_IDX_N:
    {
        const uint64_t normals = 8ull * static_cast<uint64_t>(s.getNNormal());
        streamCopy(device, dst, s.getNormalPtr(), normals, offset);
        if (s.getNTangent() > 0)
            streamCopy(device, dst, s.getTangentPtr(), 8ull * static_cast<uint64_t>(s.getNTangent()),
                       offset + normals);
        break;
    }
    default:
    {
        // Every k that is not the position or normal stream lands here, so k must be a valid
        // stream number; streams 2 and 3 give sets 0 and 1.
        const int set = k - SCENE_OFFSET_IDX_TEXCRD;
        streamCopy(device, dst, s.getUvPtr(set), 8ull * static_cast<uint64_t>(s.getNUv(set)), offset);
        break;
    }
    }
}
} // namespace

bool GpuVertexStreams::isMesh(const ShapeBase& shape)
{
    return shape.getShapeType() != SHAPE_INSTANCE && shape.getShapeType() != SHAPE_CURVE;
}

uint64_t GpuVertexStreams::meshBytes(const ShapeBase& s, int k)
{
    switch (k)
    {
    case SCENE_OFFSET_IDX_VTX:
        return 16ull * BinderImpl::vertexSlots(s);
    case SCENE_OFFSET_IDX_N:
        return 8ull * (static_cast<uint64_t>(s.getNNormal()) + static_cast<uint64_t>(s.getNTangent()));
    default:
        return 8ull * static_cast<uint64_t>(s.getNUv(k - SCENE_OFFSET_IDX_TEXCRD));
    }
}

bool GpuVertexStreams::streamSizes(const Array<ShapeBase*>& shapes, uint32_t (&sizes)[kStreamCount])
{
    bool fits = true;
    for (int k = 0; k < kStreamCount; ++k)
    {
        // Summed in 64 bits so that an oversized stream is detected instead of wrapping to a small
        // size.
        uint64_t total = 0;
        for (const ShapeBase* s : shapes)
            if (s && isMesh(*s)) total += meshBytes(*s, k);
        if (total > UINT32_MAX)
        {
            // Only this stream is emptied; the others keep their sizes. For example, 268435456
            // slots of 16 bytes make 4294967296, one more than UINT32_MAX, and give 0.
            fits = false;
            total = 0;
        }
        sizes[k] = static_cast<uint32_t>(total);
    }
    return fits;
}

int GpuVertexStreams::build(WorldRTGpu* world, const Array<ShapeBase*>& shapes)
{
    kvn::Device* device = world->getDevice();
    uint32_t sizes[kStreamCount] = {};
    int status = 0;
    if (!streamSizes(shapes, sizes))
    {
        LogWriter::getInstance().print(LOG_ERROR, "Vertex stream exceeds 4GB\n");
        status = kStreamNoMemory;
    }
    for (int k = 0; k < kStreamCount; ++k)
    {
        auto buffer = std::make_unique<kvn::Buffer<char>>();
        // A refused allocation is logged by the buffer, which stays empty.
        buffer->allocate(device, sizes[k], kvn::BufferBase::BUFFER_DEFAULT, kStreamTag);
        // Size 0 is no failure here: meshes without texture coordinates leave an empty stream and
        // status 0, while an oversized stream has already set the status above.
        if (sizes[k] != 0 && buffer->isAllocated())
        {
            uint64_t offset = 0;
            for (const ShapeBase* s : shapes)
            {
                if (!s || !isMesh(*s)) continue;
                streamCopyMesh(device, buffer.get(), *s, k, offset);
                offset += meshBytes(*s, k);
            }
        }
        else if (sizes[k] != 0)
            status = kStreamNoMemory;
        // Empty buffers are installed too, so no stream of an earlier build stays in its slot.
        world->setSceneBuffer(k, std::move(buffer));
    }
    // Pending copies may still read the shapes' host arrays, which the caller is free to change
    // after the return.
    world->waitForCompletion();
    return status;
}
} // namespace Tarnel
