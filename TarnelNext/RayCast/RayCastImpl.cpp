/*
 * Sets up and tears down the device state that a triangle ray caster keeps between compiles. The
 * constructor creates the pools before it ties each segment map to its own, and it prepares the
 * kernel build settings and a small hit buffer. The destructor waits for the device, logs the
 * uploaded sizes, detaches the maps and only then drops the pools they point into.
 */
#include "RayCast/RayCastImpl.h"

#include "Common/LogWriter.h"
#include "Core/ClKernels/KernelSourceLists.h"

#include <Base/LogWriter.h>

#include <kvn/DeviceUtils.h>

namespace TarnelNext
{
RayCastImpl::RayCastImpl(const kvn::Device* device)
    : m_device(device)
    , m_kernelPaths(ClKernels::kernelPrefixPath())
{
    kvn::Device* d = const_cast<kvn::Device*>(device);
    m_faceMem = new Tarnel::DeviceMemManager(d, kFaceTag);
    m_vtxMem = new Tarnel::DeviceMemManager(d, kVtxTag);
    m_bvhMem = new Tarnel::DeviceMemManager(d, kBvhTag);
    m_faceSegments.setManager(m_faceMem);
    m_vtxSegments.setManager(m_vtxMem);
    m_bvhSegments.setManager(m_bvhMem);
    m_compileOptions.addIncludePath("./");
    m_compileOptions.addIncludePath("../");
    ClKernels::addDeviceBuildFlags(m_compileOptions, d);
    m_hits = std::make_unique<kvn::Buffer<HitMin>>();
    // allocate takes a record count here, so the byte constant is divided by the record size.
    m_hits->allocate(d, kInitialHitBytes / int64_t(sizeof(HitMin)));
}

RayCastImpl::~RayCastImpl()
{
    // Casts still running read the pools and write the hit buffer.
    if (m_device) kvn::DeviceUtils::waitForCompletion(m_device);
    LogWriter& log = LogWriter::getInstance();
    // Applied twice, this factor turns bytes into MiB: 3145728 bytes print as 3.00MB.
    const float mb = 1.f / 1024.f;
    log.print(Tarnel::LOG_DEBUG, "%3.2fMB (face)\n", double(float(m_faceBytes) * mb * mb));
    log.print(Tarnel::LOG_DEBUG, "%3.2fMB (vtx)\n", double(float(m_vtxBytes) * mb * mb));
    log.print(Tarnel::LOG_DEBUG, "%3.2fMB (bvh)\n", double(float(m_bvhBytes) * mb * mb));
    // The maps leave the nodes first: a node deleted later must not call
    // back into a map that is gone.
    m_faceSegments.detachAll();
    m_vtxSegments.detachAll();
    m_bvhSegments.detachAll();
    m_faceMem->removeReference();
    m_vtxMem->removeReference();
    m_bvhMem->removeReference();
    m_hits.reset();
}
const kvn::Buffer<char>* RayCastImpl::poolBuffer(RayCastBase::BufferType type) const
{
    switch (type)
    {
    case RayCastBase::BUFFER_FACE: return m_faceMem->getMemPtr();
    case RayCastBase::BUFFER_VTX: return m_vtxMem->getMemPtr();
    case RayCastBase::BUFFER_BVH: return m_bvhMem->getMemPtr();
    }
    // A type outside the three cases yields null instead of a pool.
    return nullptr;
}
} // namespace TarnelNext
