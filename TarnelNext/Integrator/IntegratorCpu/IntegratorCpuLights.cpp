// The light compilation shared by the CPU and GPU integrators: the light
// tree over every emitting shape and sphere or disk light, and the
// summed-area table of every environment light, each in a segment of the
// world's device memory pool, with their byte offsets in transform headers.
#include "Integrator/IntegratorCpu/IntegratorCpuShared.h"

#include "Common/LogWriter.h"
#include "Core/EnvLight.h"
#include "Core/LightBase.h"
#include "Core/WorldGpu.h"
#include "Integrator/IntegratorCpu/EnvLightSamplerSAT.h"
#include "Integrator/IntegratorCpu/LightExitanceEstimatorShader.h"
#include "Integrator/IntegratorCpu/LightSamplerTree.h"

#include "kvn/DeviceUtils.h"

#include <kvn/DeviceMemManager.h>

#include <cstring>

namespace TarnelNext
{
namespace
{
// A host view of a device buffer for the time of the tree build.
class HostView
{
public:
    // Maps the whole buffer. A null device, or a null, unallocated or empty buffer, leaves the
    // pointer null, and get then returns null.
    HostView(kvn::Device* device, kvn::BufferBase* buffer) : m_device(device), m_buffer(buffer)
    {
        if (m_device && m_buffer && m_buffer->isAllocated() && m_buffer->getByteSize() > 0)
            m_ptr = m_device->getHostPtr(m_buffer, m_buffer->getByteSize(), 1);
    }
    ~HostView() { release(); }
    // A copy would hand the same mapping back twice.
    HostView(const HostView&) = delete;
    HostView& operator=(const HostView&) = delete;
    void release()
    {
        // Clearing the pointer afterwards makes a second release harmless, so the destructor may
        // follow an explicit call.
        if (m_ptr) m_device->returnHostPtr(m_buffer, m_ptr);
        m_ptr = nullptr;
    }
    template <typename T>
    const T* get() const
    {
        // The element type is the caller's choice and is not checked; the pointer may be used only
        // until release.
        return static_cast<const T*>(m_ptr);
    }

private:
    // Neither pointer is owned: device and buffer have to outlive the view.
    kvn::Device* m_device;
    kvn::BufferBase* m_buffer;
    void* m_ptr = nullptr;
};

// A segment of bytes for node, registered in the map; the pool grows once
// by whole steps when it is full. False when no segment can be had.
bool lightsAllocate(MemManager* memory, const Node* node, uint64_t bytes, uint64_t value, Tarnel::MemSegment& out)
{
    Tarnel::DeviceMemManager* pool = memory->m_memManager;
    Tarnel::MemSegment seg = pool->allocate(bytes, value);
    if (!seg.buffer)
    {
        // A pool that reports a grow size of 0 grows by the default step.
        const uint64_t step = pool->getGrowSize() ? pool->getGrowSize() : Tarnel::DeviceMemManager::kGrowSize;
        const uint64_t need = pool->getMemSize() + bytes;
        // The first test rejects a sum that wrapped round in 64 bits. The new size is rounded up
        // to whole steps: with a pool of 100, a request of 40 and a step of 64, 140 becomes 192.
        if (need >= pool->getMemSize() && pool->resize((need + step - 1) / step * step, true))
            seg = pool->allocate(bytes, value);
    }
    if (!seg.buffer) return false;
    // Tests the end of the segment, not just its start, because callers also store offsets to
    // parts inside it.
    if (seg.offset + seg.size > uint64_t(UINT32_MAX))
    {
        // Header words hold 32-bit offsets.
        pool->free(seg);
        return false;
    }
    // Filing the segment under the node lets the next compile find it again and reuse or replace
    // it. The cast is needed because the node lists hold const pointers.
    const_cast<Node*>(node)->addCallback(memory->m_segments);
    memory->m_segments->add(node, seg);
    out = seg;
    return true;
}

void lightsUpload(kvn::Device* device, const Tarnel::MemSegment& seg, uint64_t at, const void* data, uint64_t bytes)
{
    // An empty array is skipped, so callers can pass every part of a layout without testing it
    // first.
    if (bytes == 0 || !data) return;
    device->copyH2D(seg.buffer, data, int64_t(bytes), int64_t(seg.offset + at), nullptr);
}

bool compileLightTree(kvn::Device* device, const WorldBase* world, TransformNode* samplerNode,
                      XformNodeHeader* headers, const Tarnel::Array<const TransformNode*>& treeList,
                      MemManager* memory, kvn::Buffer<unsigned char>* programs, kvn::Buffer<unsigned char>* materials)
{
    // A world that is not a WorldGpu gives null here, and the three texture and auxiliary views
    // stay empty.
    const auto* gpu = dynamic_cast<const WorldGpu*>(world);
    HostView textureHeaders(device, gpu ? gpu->getBuffer(WorldGpu::BUFFER_TEXTURE_HEADER) : nullptr);
    HostView textureData(device, gpu ? gpu->getBuffer(WorldGpu::BUFFER_TEXTURE_DATA) : nullptr);
    HostView aux(device, gpu ? gpu->getBuffer(WorldGpu::BUFFER_AUX) : nullptr);
    HostView bits(device, programs);
    HostView mats(device, materials);
    // Waits for the device before the estimator is given the mapped pointers.
    kvn::DeviceUtils::waitForCompletion(device);

    LightExitanceEstimatorShader estimator(textureHeaders.get<TextureNodeHeader>(), textureData.get<char>(),
                                           aux.get<char>(), bits.get<unsigned char>(), mats.get<MaterialHeader>());
    LightSamplerTree tree(&estimator);
    // The build has to run while the views are mapped, since the estimator was given their
    // pointers; they are released right after it.
    tree.set(treeList.getPtr(), int(treeList.getSize()));
    mats.release();
    bits.release();
    aux.release();
    textureData.release();
    textureHeaders.release();

    const LightBvh* bvh = tree.getBvh();
    if (!bvh) return true; // no emitter: nothing to upload
    // Checked only now, so a scene without emitters succeeds even with no sampler node or pool.
    if (!samplerNode || !memory || !memory->m_memManager || !memory->m_segments) return false;

    // The segment holds three arrays back to back: tree nodes, light offsets, bit trails. v is the
    // end of the data and w is v rounded up to 16 bytes, so 88 becomes 96.
    const uint64_t nodeBytes = bvh->getNodes().getSize() * sizeof(LightBvh::Node);
    const uint64_t offsetBytes = tree.getLightOffsets().getSize() * sizeof(int);
    const uint64_t trailBytes = tree.getBittrails().getSize() * sizeof(uint32_t);
    const uint64_t v = nodeBytes + offsetBytes + trailBytes;
    const uint64_t w = (v + 15) & ~uint64_t(15);

    const Tarnel::MemSegment* held = memory->m_segments->find(samplerNode);
    // A segment that is large enough is reused, even if larger than needed; a smaller one is
    // dropped. The lookup is then repeated, because the old pointer must not be used after the
    // removal.
    if (held && held->size < v) memory->m_segments->onDelete(samplerNode);
    held = memory->m_segments->find(samplerNode);
    Tarnel::MemSegment seg{};
    if (held)
        seg = *held;
    else if (!lightsAllocate(memory, samplerNode, w, 0, seg))
    {
        LogWriter::getInstance().print(LOG_ERROR, "Light BVH building: the light tree does not fit the pool\n");
        return false;
    }
    // The upload runs for a reused segment too, as the tree is built anew on each call; that is
    // why no hash is stored with it.
    lightsUpload(device, seg, 0, bvh->getNodes().getPtr(), nodeBytes);
    lightsUpload(device, seg, nodeBytes, tree.getLightOffsets().getPtr(), offsetBytes);
    lightsUpload(device, seg, nodeBytes + offsetBytes, tree.getBittrails().getPtr(), trailBytes);
    // The words are absolute pool offsets. With the segment at 256 and arrays of 64, 12 and 12
    // bytes they are 256, 320, 332 and 344, the last being the end of the data, not of the padded
    // segment.
    u32* words = headers[samplerNode->getXformId()].u.m_userData.m_data;
    words[0] = u32(seg.offset);
    words[1] = u32(seg.offset + nodeBytes);
    words[2] = u32(seg.offset + nodeBytes + offsetBytes);
    words[3] = u32(seg.offset + v);
    // Waits while the tree, which owns the uploaded arrays, is still in scope.
    kvn::DeviceUtils::waitForCompletion(device);
    return true;
}

bool compileEnvTable(kvn::Device* device, const EnvLight* light, XformNodeHeader* headers, MemManager* memory)
{
    EnvLightSamplerSAT sampler(light);
    if (!sampler.isValid()) return false;
    if (!memory || !memory->m_memManager || !memory->m_segments) return false;
    const uint64_t bytes = sampler.getTable().getSize() * sizeof(uint32_t);
    // lightsAllocate stores this hash as the segment's value, which the next call compares to tell
    // whether the table still fits the light.
    const uint64_t hash = sampler.getBuildHash();
    // A table of another texture, size or contents is rebuilt; the one in
    // place is kept otherwise.
    const Tarnel::MemSegment* held = memory->m_segments->find(light);
    // The size must match exactly here, unlike for the light tree. A light whose table became
    // empty loses its old segment too, as 0 differs from the held size.
    if (held && (held->value != hash || held->size != bytes)) memory->m_segments->onDelete(light);
    held = memory->m_segments->find(light);
    Tarnel::MemSegment seg{};
    if (held)
        seg = *held;
    else
    {
        if (bytes == 0) return true; // no texture: no table (the kernels sample without one)
        if (!lightsAllocate(memory, light, bytes, hash, seg))
        {
            LogWriter::getInstance().print(LOG_ERROR, "Environment light table does not fit the pool\n");
            return false;
        }
        // Only a newly allocated segment is filled; a kept one already holds the table with this
        // hash.
        lightsUpload(device, seg, 0, sampler.getTable().getPtr(), bytes);
    }
    // The headers are rebuilt on every world update: the offset is written
    // also for a table kept in place.
    headers[light->getXformId()].u.m_userData.m_data[0] = u32(seg.offset);
    kvn::DeviceUtils::waitForCompletion(device);
    return true;
}
} // namespace

bool IntegratorCpuShared::compileLights(const kvn::Device* constDevice, const WorldBase* world,
                                        TransformNode* lightSamplerNode, XformNodeHeader* headers,
                                        const Tarnel::Array<const TransformNode*>& nodes, MemManager* memory,
                                        kvn::Buffer<unsigned char>* materialPrograms,
                                        kvn::Buffer<unsigned char>* materialHeaders)
{
    auto* device = const_cast<kvn::Device*>(constDevice);
    // Without headers there is nowhere to write the offsets, so nothing is compiled.
    if (!device || !headers) return false;
    Tarnel::Array<const TransformNode*> treeList, envList;
    for (const TransformNode* node : nodes)
    {
        if (!node) continue;
        // Shapes are listed whether they emit or not; the tree build sorts that out and gives no
        // tree when nothing emits.
        if (node->getType() == Tarnel::NODE_SHAPE)
            treeList.pushBack(node);
        else if (node->getType() == Tarnel::NODE_LIGHT)
        {
            // Lights of other kinds go into neither list and get no data here.
            const uint32_t kind = node->getKind();
            if (kind == Tarnel::LIGHT_SPHERE || kind == Tarnel::LIGHT_DISK)
                treeList.pushBack(node);
            else if (kind == Tarnel::LIGHT_IBL)
                envList.pushBack(node);
        }
    }
    bool ok = true;
    if (!treeList.isEmpty())
        ok = compileLightTree(device, world, lightSamplerNode, headers, treeList, memory, materialPrograms,
                              materialHeaders);
    // The compile call stands left of the && so that it runs even after an earlier failure: one
    // bad light makes the result false but does not keep the others from being compiled.
    for (const TransformNode* node : envList)
        if (const auto* light = dynamic_cast<const EnvLight*>(node))
            ok = compileEnvTable(device, light, headers, memory) && ok;
    return ok;
}

void IntegratorCpuShared::compileLights(XformNodeHeader* headers, const Tarnel::Array<const TransformNode*>& nodes,
                                        MemManager* memory, const WorldBase* world)
{
    // Passes the integrator's own device, sampler node and material buffers. The caller gets no
    // result, so a failure shows only in the log.
    if (!compileLights(m_device, world, m_lightSamplerNode.get(), headers, nodes, memory, &m_materialPrograms,
                       &m_materialHeaders))
        LogWriter::getInstance().print(LOG_ERROR, "cpu::compileLights: the lights could not be compiled\n");
}
} // namespace TarnelNext
