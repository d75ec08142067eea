/*
 * Maps the scene, BVH, data, texture, light, camera and colour buffers of a WorldRTGpu into host
 * memory for the lifetime of one object. The constructor requests the maps and waits once for all
 * of them; the destructor gives back those that succeeded and waits again. The buffers are looked
 * up anew on release, so the source must live on and keep the same buffers until then.
 */
#include "World/gpu/MappedPtrSet.h"

#include "World/gpu/WorldRTGpu.h"
#include "kvn/Buffer.h"

namespace Tarnel
{
namespace
{
template <typename T>
MappedPtrSet::Entry mpsMap(kvn::Device* device, kvn::Buffer<T>* buffer)
{
    MappedPtrSet::Entry e;
    if (!buffer || !buffer->isAllocated() || buffer->getSize() == 0) return e;
    // The last argument 0 asks for a map that doesn't block, so the pointer may be used only after
    // the constructor's wait.
    e.m_ptr = device->getHostPtr(buffer, buffer->getByteSize(), 0);
    if (e.m_ptr) e.m_count = buffer->getSize();
    return e;
}

void mpsUnmap(kvn::Device* device, kvn::BufferBase* buffer, MappedPtrSet::Entry& e)
{
    // mpsMap() sets a count only along with a pointer, so a buffer that was never mapped isn't
    // given back.
    if (e.m_count != 0 && e.m_ptr && buffer) device->returnHostPtr(buffer, e.m_ptr);
    e = {};
}
} // namespace

MappedPtrSet::MappedPtrSet(WorldRTGpu* source) : m_source(source)
{
    kvn::Device* device = source->getDevice();
    for (int i = 0; i < kSceneBufferCount; ++i) m_sceneBuffers[i] = mpsMap(device, source->getSceneBuffer(i));
    m_bvh = mpsMap(device, source->getBvhBuffer());
    m_dataBuffers = mpsMap(device, source->getDataBuffers());
    m_dataBufferHeaders = mpsMap(device, source->getDataBufferHeaders());
    m_textures = mpsMap(device, source->getTextureBuffer());
    m_textureHeaders = mpsMap(device, source->getTextureHeaders());
    m_sceneLights = mpsMap(device, source->getSceneLights());
    m_lightHeader = mpsMap(device, source->getLightHeader());
    m_lightData = mpsMap(device, source->getLightData());
    m_camera = mpsMap(device, source->getCameraBuffer());
    m_colorTable = mpsMap(device, source->getColorTable());
    device->waitForCompletion();
}

MappedPtrSet::~MappedPtrSet()
{
    kvn::Device* device = m_source->getDevice();
    for (int i = 0; i < kSceneBufferCount; ++i) mpsUnmap(device, m_source->getSceneBuffer(i), m_sceneBuffers[i]);
    mpsUnmap(device, m_source->getBvhBuffer(), m_bvh);
    mpsUnmap(device, m_source->getDataBuffers(), m_dataBuffers);
    mpsUnmap(device, m_source->getDataBufferHeaders(), m_dataBufferHeaders);
    mpsUnmap(device, m_source->getTextureBuffer(), m_textures);
    mpsUnmap(device, m_source->getTextureHeaders(), m_textureHeaders);
    mpsUnmap(device, m_source->getSceneLights(), m_sceneLights);
    mpsUnmap(device, m_source->getLightHeader(), m_lightHeader);
    mpsUnmap(device, m_source->getLightData(), m_lightData);
    mpsUnmap(device, m_source->getCameraBuffer(), m_camera);
    mpsUnmap(device, m_source->getColorTable(), m_colorTable);
    m_source->waitForCompletion();
}
} // namespace Tarnel
