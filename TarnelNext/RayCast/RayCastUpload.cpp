#include "RayCast/RayCastUpload.h"

#include "Core/KernelLibrary.h"
#include "Core/PolygonMesh.h"
#include "Core/ShapeBase.h"
#include "RayCast/MeshBlocks.h"
#include "RayCast/RayCastImpl.h"

#include <Base/Error.h>

#include <kvn/Device.h>
#include <kvn/DeviceUtils.h>

namespace TarnelNext::RayCastUpload
{
void fail(RayCastImpl& m, const char* where, const char* message)
{
    m.m_bvhRoot = TN_INVALID_IDX;
    // Uploads read their host bytes when the device gets to them.
    kvn::DeviceUtils::waitForCompletion(m.m_device);
    Tarnel::ErrorStruct::processError(__FILE__, __LINE__, where, message, kOutOfDeviceMemory);
}

Tarnel::MemSegment allocate(RayCastImpl& m, Tarnel::DeviceMemManager* pool, uint64_t bytes, uint64_t unit,
                            const char* where)
{
    Tarnel::MemSegment s = pool->allocate(bytes, 0);
    if (!s.buffer)
    {
        const uint64_t need = pool->getMemSize() + bytes;
        const uint64_t grown = (need + kGrowStep - 1) / kGrowStep * kGrowStep;
        if (!pool->resize(grown, true)) fail(m, where, "a ray-cast pool cannot grow");
        s = pool->allocate(bytes, 0);
        if (!s.buffer) fail(m, where, "the scene does not fit the ray-cast pool");
    }
    if ((s.offset + s.size) / unit >= uint64_t(TN_INVALID_IDX))
    {
        pool->free(s);
        fail(m, where, "a ray-cast pool passed the 32-bit offsets of the node headers");
    }
    return s;
}

void upload(const kvn::Device* device, const Tarnel::MemSegment& s, uint64_t at, const void* bytes, uint64_t n)
{
    if (n == 0 || !bytes) return;
    const_cast<kvn::Device*>(device)->copyH2D(s.buffer, bytes, int64_t(n), int64_t(s.offset + at), nullptr);
}

void uploadFaces(RayCastImpl& m, const kvn::Device* device, const PolygonMesh& mesh, XformNodeHeader& h,
                 Staging& staging, const char* where)
{
    staging.push_back(MeshBlocks::faceBlock(mesh));
    const std::vector<uint8_t>& block = staging.back();
    m.m_faceBytes += block.size();
    const Tarnel::MemSegment s = allocate(m, m.m_faceMem, round16(block.size()), CACHE_ALIGNMENT, where);
    const_cast<PolygonMesh&>(mesh).addCallback(&m.m_faceSegments);
    m.m_faceSegments.add(&mesh, s);
    upload(device, s, 0, block.data(), block.size());
    h.u.m_shapeData.m_faceOffset = u32(s.offset / CACHE_ALIGNMENT);
    m.m_changeCounters[&mesh] = mesh.getShapeChangeCounter();
}

void uploadVertices(RayCastImpl& m, const kvn::Device* device, const ShapeBase& shape, XformNodeHeader& h,
                    const char* where)
{
    const uint64_t rv = round16(shape.getVtxBufferSize()), rn = round16(shape.getNormalBufferSize()),
                   ru = round16(shape.getUvBufferSize());
    m.m_vtxBytes += rv + rn + ru;
    u32* offsets = h.u.m_shapeData.m_vtxOffsets;
    if (rv + rn + ru == 0)
    {
        offsets[0] = offsets[1] = offsets[2] = TN_INVALID_IDX;
        return;
    }
    const Tarnel::MemSegment s = allocate(m, m.m_vtxMem, rv + rn + ru, CACHE_ALIGNMENT, where);
    const_cast<ShapeBase&>(shape).addCallback(&m.m_vtxSegments);
    m.m_vtxSegments.add(&shape, s);
    upload(device, s, 0, shape.getVtxPtr(), shape.getVtxBufferSize());
    upload(device, s, rv, shape.getNormalPtr(), shape.getNormalBufferSize());
    upload(device, s, rv + rn, shape.getUvPtr(0), shape.getUvBufferSize());
    offsets[0] = u32(s.offset / CACHE_ALIGNMENT);
    offsets[1] = rn ? u32((s.offset + rv) / CACHE_ALIGNMENT) : TN_INVALID_IDX;
    offsets[2] = ru ? u32((s.offset + rv + rn) / CACHE_ALIGNMENT) : TN_INVALID_IDX;
}
} // namespace TarnelNext::RayCastUpload
