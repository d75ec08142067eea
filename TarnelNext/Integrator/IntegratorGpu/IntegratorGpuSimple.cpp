/*
 * Keeps the state a wavefront pass runs on: per-path device buffers, the split count, compile
 * definitions and material bins. updateSplit is the per-pass entry: it reads the device's memory
 * figures, lets chooseSplit turn them into samples per pixel, and has resizeBuffers serve that
 * many paths. resizeBuffers works from m_servedPaths, the size the buffers already reached, and
 * ends by rewriting the shading headers, which carry the current path count. Allocation failures
 * on this route become an engine error instead of a null buffer. makePassOptions reads the light
 * path expression switch and the material definitions, so both must be set before it is called.
 */
#include "Integrator/IntegratorGpu/IntegratorGpuSimple.h"

#include "Common/DeviceExt.h"
#include "Common/EnvVariable.h"
#include "Common/LogWriter.h"
#include "Common/ParallelPrimitives/PrefixScan.h"
#include "Common/TransformNode.h"
#include "Core/AovInfo.h"
#include "Core/Camera.h"
#include "Core/Options.h"
#include "Integrator/IntegratorCpu/IntegratorCpuShared.h"

#include <Base/Error.h>

#include <kvn/Device.h>
#include <kvn/DeviceUtils.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <limits>

namespace TarnelNext
{
namespace
{
constexpr int32_t kGpuSimpleLogOnceSplit = int32_t(0x9c4a0003u);
constexpr int kSimpleVideoMemoryCode = -3;

// Must not return: request and requestShadingData go on to use the buffer right after their
// checks, with no fallback. The constructor catches the error as a Tarnel::Exception.
[[noreturn]] void simpleOutOfMemory(const char* what, uint32_t key)
{
    char message[128];
    std::snprintf(message, sizeof(message), "path buffer %u (%s) cannot be had on the device", key, what);
    Tarnel::ErrorStruct::processError(__FILE__, __LINE__, "requestBuffer", message, kSimpleVideoMemoryCode);
}
} // namespace

// The base is initialized first, so m_device is already valid when m_materials takes it. A null
// wrapper gives a null device; the buffers and the prefix scan are then skipped, but the
// light-sampler node is still made.
IntegratorGpuSimple::IntegratorGpuSimple(NodeFactory* factory, DeviceExt* device)
    : IntegratorGpuDebug(factory, device ? device->getDevice() : nullptr), m_materials(m_device), m_deviceExt(device)
{
    // The per-path buffers for 8 samples of a whole batch.
    if (m_device)
    {
        try
        {
            // Light path expressions are still off here, so this asks for 8 x 65,536 = 524,288
            // paths and returns the plain 720 bytes per path.
            m_pathStateSize = resizeBuffers(kInitialPaths);
            // The line reports the bytes the path records were once counted
            // at; the split uses the real ones.
            const uint32_t logged = m_pathStateSize == GpuPathBuffers::kLpeBytesPerPath ? kLoggedLpeBytesPerPath
                                                                                         : kLoggedBytesPerPath;
            LogWriter::getInstance().print(LOG_DEBUG, "PathStateSize %4.1fKB\n", double(logged) / 1024.0);
        }
        catch (const Tarnel::Exception&)
        {
            // A device too small for the first capacity: each pass asks
            // again and ends with the error.
            m_pathStateSize = GpuPathBuffers::kBytesPerPath;
        }
        // allocate counts elements, not bytes: 16 / 4 gives four unsigned counters.
        m_pathCountA.allocate(m_device, kPathCountBytes / 4, kvn::BufferBase::BUFFER_DEFAULT, kBufferTag);
        m_pathCountB.allocate(m_device, kPathCountBytes / 4, kvn::BufferBase::BUFFER_DEFAULT, kBufferTag);
        m_binCounters.allocate(m_device, GpuMaterialData::kDefaultBinLimit, kvn::BufferBase::BUFFER_DEFAULT, kBufferTag);
        m_binOffsets.allocate(m_device, GpuMaterialData::kDefaultBinLimit, kvn::BufferBase::BUFFER_DEFAULT, kBufferTag);
        m_lpeRecordCounter.allocate(m_device, 1, kvn::BufferBase::BUFFER_DEFAULT, kBufferTag);
    }
    createLightSamplerNode();
    m_oocTextures = !EnvVariable::isDefined("TNN_TEXTURE_INCORE");
    if (m_device) m_prefixScan = std::make_unique<PrefixScan>(m_device);
}

// Defined here because the header only forward-declares PrefixScan, and unique_ptr needs the
// complete type to delete it.
IntegratorGpuSimple::~IntegratorGpuSimple() = default;

// Needs a non-null m_deviceExt. A null answer is reported as a key held under another element
// type, a short or unallocated buffer as too large. The wrapper keeps ownership, so callers store
// the pointer and must not delete it.
template <typename T>
kvn::Buffer<T>* IntegratorGpuSimple::request(uint32_t key, uint64_t bytes)
{
    kvn::Buffer<T>* buffer = m_deviceExt->requestBuffer<T>(key, bytes, kBufferTag, false);
    if (!buffer) simpleOutOfMemory("another element type", key);
    // A request for zero bytes passes without any memory behind it.
    if (uint64_t(buffer->getByteSize()) < bytes || (bytes > 0 && !buffer->isAllocated()))
        simpleOutOfMemory("too large", key);
    return buffer;
}

// Points record at a shading buffer of at least the given path count, but writes no header. A new
// record is therefore unusable until writeShadingHeaders has run, which resizeBuffers does after
// both requests.
void IntegratorGpuSimple::requestShadingData(std::unique_ptr<SoaBuffer>& record, uint32_t key, uint32_t paths)
{
    const uint64_t bytes = SoaBuffer::shadingBytes(paths);
    kvn::Buffer<unsigned char>* buffer = nullptr;
    bool owned = false;
    if (m_deviceExt)
    {
        buffer = request<unsigned char>(key, bytes);
    }
    else
    {
        // Without a wrapper the integrator keeps its own.
        if (record && record->isOwned() && uint64_t(record->getBuffer()->getByteSize()) >= bytes) return;
        // The unique_ptr frees the buffer if the error is raised below; release then hands it to
        // the SoaBuffer, which is told that it owns it. The old record lives until the assignment
        // at the end, so both buffers exist for a moment.
        auto own = std::make_unique<kvn::Buffer<unsigned char>>();
        own->allocate(m_device, int64_t(bytes), kvn::BufferBase::BUFFER_DEFAULT, kBufferTag);
        if (!own->isAllocated()) simpleOutOfMemory("shading data", key);
        buffer = own.release();
        owned = true;
    }
    // The record is kept when the same buffer object comes back, and replaced only when the
    // pointer changed.
    if (!record || record->getBuffer() != buffer) record = std::make_unique<SoaBuffer>(buffer, owned);
}

// The filter table has a fixed size; the other two add 1544 + 104 bytes to the 720 of a plain
// path, which makes 2,368. The products need 64 bits: 1544 x paths passes 4 GiB from 43 splits on.
void IntegratorGpuSimple::requestLpeBuffers(uint32_t paths)
{
    if (!m_deviceExt) return;
    using namespace GpuPathBuffers;
    m_lpeFilters = request<FiltersAovs>(KEY_LPE_FILTERS, kLpeFilterBytes);
    m_lpePathSets = request<LpePathSet>(KEY_LPE_PATH_SETS, uint64_t(1544) * paths);
    m_lpeRecords = request<LpePathData>(KEY_LPE_RECORDS, uint64_t(104) * paths);
}

// m_pathCapacity changes only after both headers are written, so a failure leaves the former
// count. It may fall below m_servedPaths when a pass uses fewer paths than the buffers hold.
void IntegratorGpuSimple::writeShadingHeaders(uint32_t paths)
{
    for (SoaBuffer* record : {m_shadingData.get(), m_shadowShadingData.get()})
        if (!record || !record->writeShadingHeader(paths)) simpleOutOfMemory("shading header", 0);
    m_pathCapacity = paths;
}

uint32_t IntegratorGpuSimple::resizeBuffers(uint32_t paths)
{
    using namespace GpuPathBuffers;
    // Checked before any request, so a count that is too high leaves buffers and headers as they
    // were.
    if (paths > SoaBuffer::kMaxElements) simpleOutOfMemory("more paths than the shading header counts", 0);
    // The paths every per-path buffer was served for (a growth that failed
    // part way counts nothing).
    const uint64_t capacity = m_servedPaths;
    uint32_t result = 0;
    if (paths <= capacity)
    {
        // Enough memory is there already. After 8 splits were served, a call for 4 only sets the
        // headers to 262,144 paths and returns 0.
        writeShadingHeaders(paths);
    }
    else
    {
        const uint64_t p = paths;
        if (m_deviceExt)
        {
            m_pathIndexA = request<unsigned int>(KEY_PATH_INDEX_A, 4 * p);
            m_pathIndexB = request<unsigned int>(KEY_PATH_INDEX_B, 4 * p);
            m_prefixSum = request<unsigned int>(KEY_PREFIX_SUM, 4 * p);
            m_activeFlags = request<unsigned int>(KEY_ACTIVE_FLAGS, 4 * p);
        }
        requestShadingData(m_shadingData, KEY_SHADING_DATA, paths);
        requestShadingData(m_shadowShadingData, KEY_SHADOW_SHADING_DATA, paths);
        if (m_deviceExt)
        {
            m_rays = request<float4>(KEY_RAYS, 32 * p);
            m_transmission = request<float4>(KEY_TRANSMISSION, 16 * p);
            m_rayFlags = request<unsigned int>(KEY_RAY_FLAGS, 4 * p);
            m_pathData = request<unsigned char>(KEY_PATH_DATA, 80 * p);
            m_closures = request<unsigned char>(KEY_CLOSURES, 144 * p);
            m_shadowRayData = request<unsigned char>(KEY_SHADOW_RAY_DATA, 192 * p);
            m_materialIndex = request<unsigned int>(KEY_MATERIAL_INDEX, 4 * p);
            m_sortedIndex = request<unsigned int>(KEY_SORTED_INDEX, 4 * p);
            m_visibilityOffsets = request<unsigned char>(KEY_VISIBILITY_OFFSETS, 4 * p);
        }
        writeShadingHeaders(paths);
        // Set last: if any request above raises the error, the old value stands and the next call
        // asks for the whole set again.
        m_servedPaths = paths;
        result = kBytesPerPath;
    }
    // Outside the growth branch because expressions can be switched on after the other buffers
    // reached their size. The result then stays 0 even though expression buffers were requested.
    if (m_lpeEnabled)
    {
        requestLpeBuffers(paths);
        if (result) result = kLpeBytesPerPath;
    }
    return result;
}

// Example: 8,000,000,000 bytes of memory, 2,000,000,000 used, one allocation up to 2,000,000,000,
// 720 bytes per path, previous split 8. A split takes 47,185,920 bytes, so 42 more fit and 50 are
// wanted; the memory cap 8,000,000,000 / 250,000,000 lowers that to 32, and a pass of 20
// iterations to 20.
uint32_t IntegratorGpuSimple::chooseSplit(uint32_t previous, uint64_t bytesPerPath, uint64_t largestBytesPerPath,
                                          uint64_t memorySize, uint64_t usedMemory, uint64_t maxAllocation,
                                          uint32_t iterations)
{
    constexpr uint64_t perSplit = GpuPathBuffers::kPathsPerSplit;
    // The comparison keeps the unsigned difference from wrapping when more is used than the device
    // reports; free memory is then 0.
    const uint64_t freeMemory = std::min(memorySize > usedMemory ? memorySize - usedMemory : 0u, maxAllocation);
    const uint64_t splitBytes = std::max<uint64_t>(bytesPerPath, 1u) * perSplit;
    const uint64_t grow = freeMemory / splitBytes;
    const uint64_t cap = memorySize / kBytesPerSplitCap;
    // Free memory is what remains beside the buffers already held, so it counts additional splits.
    // The sum stops at the largest value instead of wrapping.
    const uint64_t wanted = grow > std::numeric_limits<uint64_t>::max() - previous ? std::numeric_limits<uint64_t>::max()
                                                                                   : previous + grow;
    // The floor of 8 comes before the limits below, which may therefore go under it; 0 iterations
    // give 0.
    uint64_t split = std::max<uint64_t>(kMinSplit, std::min(wanted, cap));
    // One allocation must hold the largest per-path buffer, and the sweep's
    // paths must fit the 24-bit shading count.
    const uint64_t allocationCap = maxAllocation / (std::max<uint64_t>(largestBytesPerPath, 1u) * perSplit);
    split = std::min<uint64_t>(split, std::max<uint64_t>(allocationCap, 1u));
    split = std::min<uint64_t>(split, kMaxSplit);
    split = std::min<uint64_t>(split, iterations);
    return uint32_t(split);
}

uint32_t IntegratorGpuSimple::updateSplit(uint32_t iterations)
{
    const int64_t memSize = m_device ? m_device->getMemSize() : 0;
    const int64_t used = m_device ? m_device->getUsedMemory() : 0;
    const int64_t maxAlloc = m_device ? m_device->getMaxAllocationSize() : 0;
    // A negative limit means unknown and bounds nothing, whereas 0 is taken literally and leaves a
    // split of at most 1.
    const uint64_t m = maxAlloc < 0 ? std::numeric_limits<uint64_t>::max() : uint64_t(maxAlloc);
    const bool lpe = m_lpeEnabled != 0;
    const uint32_t bytes = lpe ? GpuPathBuffers::kLpeBytesPerPath : GpuPathBuffers::kBytesPerPath;
    const uint32_t largest = lpe ? GpuPathBuffers::kLpeLargestBytesPerPath : GpuPathBuffers::kLargestBytesPerPath;
    // The larger of the two path sizes is used, so the estimate errs towards fewer splits. The
    // stored result is the previous split of the next call.
    m_splitCount = chooseSplit(m_splitCount, std::max(bytes, m_pathStateSize), largest, uint64_t(std::max<int64_t>(memSize, 0)),
                               uint64_t(std::max<int64_t>(used, 0)), m, iterations);
    LogWriter::getInstance().printOnce(kGpuSimpleLogOnceSplit, LOG_DEBUG, "N_SPLIT: %d\n", int(m_splitCount));
    // A pass of no iterations still describes one split's paths.
    resizeBuffers(std::max<uint32_t>(m_splitCount, 1u) * GpuPathBuffers::kPathsPerSplit);
    // May be 0 for a pass without iterations, although the buffers then describe one split.
    return m_splitCount;
}

// Returns a string literal and not null, so makePassOptions can test the first character to see
// whether there is anything to define.
const char* IntegratorGpuSimple::cameraDefinition(uint32_t cameraType)
{
    switch (cameraType)
    {
    case CAM_PERSP:
        return "";
    case CAM_ORTHO:
        return "TN_CAM_ORTHO=1";
    case CAM_LATLONG:
        return "TN_CAM_LATLONG=1";
    case CAM_LATLONG_STEREO:
        return "TN_CAM_LATLONG_STEREO=1";
    case CAM_FISHEYE:
        return "TN_CAM_FISHEYE=1";
    default:
        // Cube maps and unknown types.
        return "TN_CAM_NONE=1";
    }
}

// Entries with a null AOV are skipped, and the AOV's id decides, not its key in the map.
uint64_t IntegratorGpuSimple::countLpeAovs(const Options& options)
{
    uint64_t n = 0;
    for (const auto& entry : options.m_aovs)
        if (entry.second && entry.second->getId() == AOV_LPE) ++n;
    return n;
}

IntegratorGpuSimple::PassOptions IntegratorGpuSimple::makePassOptions(const Options& options,
                                                                      const Camera* camera) const
{
    PassOptions out;
    out.m_compileOptions = m_compileOptions;
    m_materials.addDefinitions(out.m_compileOptions);
    if (m_lpeEnabled)
    {
        out.m_compileOptions.addDefinition("TNN_ENABLE_LPE");
        char value[48];
        // 48 characters hold the 16 of the name, up to 20 digits and the terminator. Two such AOVs
        // give "AOV_BUFFER_SIZE=2".
        std::snprintf(value, sizeof(value), "AOV_BUFFER_SIZE=%" PRIu64, countLpeAovs(options));
        out.m_compileOptions.addDefinition(value);
    }
    const int32_t type = m_device ? int32_t(m_device->m_type) : 0;
    out.m_passOptions = kvn::CompileOptions::getCompileOptions(out.m_compileOptions, type);
    const CameraDataType* data = camera ? &camera->getData() : nullptr;
    // Appended to the flattened text only, so the camera options built below from m_compileOptions
    // do not contain it. The spaces separate it from its neighbours. Without a camera there is no
    // motion blur and the type counts as perspective.
    if (data && data->m_shutterInterval > 0.f) out.m_passOptions += " -D ENABLE_MOTION_BLUR ";
    kvn::CompileOptions cameraCompile = out.m_compileOptions;
    const char* definition = cameraDefinition(data ? uint32_t(data->m_type) : uint32_t(CAM_PERSP));
    if (*definition) cameraCompile.addDefinition(definition);
    out.m_cameraOptions = kvn::CompileOptions::getCompileOptions(cameraCompile, type);
    return out;
}

// Depends on the bin limit of m_materials, so it has to follow a change of that limit. Buffers
// that are already large enough stay as they are; a refused growth raises the engine error with
// code -3.
void IntegratorGpuSimple::sizeBinBuffers()
{
    if (!m_device) return;
    const int64_t bins = m_materials.getBinLimit();
    for (kvn::Buffer<unsigned int>* b : {&m_binCounters, &m_binOffsets})
        if (b->getSize() < bins && !b->grow(bins, false))
            Tarnel::ErrorStruct::processError(__FILE__, __LINE__, "material bins",
                                              "the material bin counters cannot be had on the device",
                                              kSimpleVideoMemoryCode);
}

void IntegratorGpuSimple::compileLights(XformNodeHeader* headers, const Tarnel::Array<const TransformNode*>& nodes,
                                        MemManager* memory, const WorldBase* world)
{
    // The node and the two material buffers are lent by pointer; this integrator keeps owning
    // them.
    IntegratorCpuShared::compileLights(m_device, world, m_lightSamplerNode.get(), headers, nodes, memory,
                                       &m_materials.getMaterialBits(), &m_materials.getMaterialHeaders());
}
} // namespace TarnelNext
