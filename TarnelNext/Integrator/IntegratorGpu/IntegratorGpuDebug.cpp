/*
 * Sets up and feeds the state that GPU integrators share on one compute device, and picks the two
 * ray casters of a scene. The constructor fixes the compile options and allocates the buffers;
 * compileGeometry then chooses and compiles the casters, and prepare uploads id lists and camera
 * data. The preview's renderTiles reads the id counts, buffers and geometry caster left by those
 * calls, so both must run before it. A missing device or a refused buffer is handled by skipping
 * work or returning false, not by throwing. After a pass, copyToBackBuffer moves the tile output
 * into the buffer handed to callers.
 */
#include "Integrator/IntegratorGpu/IntegratorGpuDebug.h"

#include "Common/EnvVariable.h"
#include "Common/LogWriter.h"
#include "Common/NodeFactory.h"
#include "Common/TransformNode.h"
#include "Common/Utils.h"
#include "Core/Camera.h"
#include "Core/ClKernels/KernelSourceLists.h"
#include "Core/Options.h"
#include "Core/ShapeBase.h"
#include "Core/WorldGpu.h"
#include "RayCast/RayCastBase.h"
#include "RayCast/RayCastCurve.h"
#include "RayCast/RayCastCurveHWI.h"
#include "RayCast/RayCastHWI.h"
#include "RayCast/RayCastOoc.h"
#include "RayCast/RayCastSimple.h"

#include <kvn/Device.h>
#include <kvn/DeviceUtils.h>
#include <kvn/KernelPrefixPath.h>

#include <Base/NodeType.h>
#include <Base/ShapeType.h>

#include <algorithm>
#include <limits>

namespace TarnelNext
{
namespace
{
// Printed-once keys of the caster choice.
constexpr int32_t kGpuDebugLogOnceOoc = int32_t(0x9c4a0001u);
constexpr int32_t kGpuDebugLogOnceHwi = int32_t(0x9c4a0002u);

// Rounds up to a multiple of 16: 0 stays 0, 1 gives 16, 16 stays 16 and 17 gives 32.
uint64_t gpuDebugUp16(uint64_t x)
{
    return (x + 15u) & ~uint64_t(15);
}

// Compares against max - b because that subtraction cannot wrap, while a + b could. A sum that
// would overflow sticks at the maximum, so a huge scene never looks small to chooseGeometryCaster.
uint64_t gpuDebugSaturatingAdd(uint64_t a, uint64_t b)
{
    return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

// Makes buffer hold at least n elements, dropping its contents, as the
// id lists and counters grow: release, wait for the device, allocate.
template <typename T>
bool gpuDebugGrowDiscarding(kvn::Device* device, kvn::Buffer<T>& buffer, int64_t n, int32_t tag)
{
    // Buffers only grow: a smaller request keeps the larger allocation and its old contents, so
    // callers must overwrite the part they use and keep their own element count.
    if (buffer.getSize() >= n && buffer.isAllocated()) return true;
    // The old memory is given up before the new is requested, so the two need not fit side by
    // side. If the allocation then fails, the old contents are gone too.
    buffer.release();
    kvn::DeviceUtils::waitForCompletion(device);
    buffer.allocate(device, n, kvn::BufferBase::BUFFER_DEFAULT, tag);
    // Success is read from the buffer itself; callers must not copy or fill after a false result.
    return buffer.isAllocated() && buffer.getSize() >= n;
}
} // namespace

// Lets unique_ptr hold a reference-counted node: the end of ownership drops one reference instead
// of calling delete, so a node that others still reference survives.
void IntegratorGpuDebug::NodeDeleter::operator()(TransformNode* node) const
{
    // Deleting the node returns its pool segment through its callbacks.
    if (node) node->removeReference();
}

// Works without a device: options and prefix path are still set, and the buffers stay empty. Later
// changes to the environment variables read here do not reach the options.
IntegratorGpuDebug::IntegratorGpuDebug(NodeFactory* factory, kvn::Device* device)
    : m_device(device), m_nodeFactory(factory)
{
    // 1. Compile options, read from the environment once.
    m_compileOptions.addDefinition("TN_CMJ=1");
    m_compileOptions.addDefinition("TN_USE_R_2=1");
    m_compileOptions.addIncludePath("./");
    m_compileOptions.addIncludePath("../");
    if (EnvVariable::isDefined("TNN_DEBUG_MIP")) m_compileOptions.addDefinition("SHOW_LOD_ONLY=1");
    m_diffuseShowsUv = EnvVariable::isDefined("TNN_DEBUG_UV");
    if (m_diffuseShowsUv) m_compileOptions.addDefinition("TNN_DEBUG_UV=1");
    if (m_device && m_device->checkFeatureAvailability(kvn::Device::FEATURE_MEDIA_OPS2))
        m_compileOptions.addDefinition("FEATURE_ORVAND_MEDIA_OPS2=1");
    // The OpenCL flag -w suppresses build warnings; it is added for device type 2 alone.
    if (m_device && m_device->m_type == 2) m_compileOptions.addCompilationFlag("-w");
    ClKernels::addDeviceBuildFlags(m_compileOptions, m_device);

    // 2. Source prefixes of device types 0, 2 and 3.
    m_prefixPath = &ClKernels::kernelPrefixPath();

    // 3. Buffers in member order; a refused one stays empty.
    if (!m_device) return;
    m_cameraBuffer.allocate(m_device, kCameraBytes, kvn::BufferBase::BUFFER_DEFAULT, kBufferTag);
    // The id lists start with no elements because their lengths depend on the world; prepare grows
    // them.
    for (kvn::Buffer<int>& ids : m_idBuffers) ids.allocate(m_device, 0, kvn::BufferBase::BUFFER_DEFAULT, kBufferTag);
    m_tileOutput.allocate(m_device, kTileOutputPixels, kvn::BufferBase::BUFFER_DEFAULT, kBufferTag);
    m_tileOrigins.allocate(m_device, kMaxTiles, kvn::BufferBase::BUFFER_DEFAULT, kBufferTag);
    m_sampleCounters.allocate(m_device, kInitialSampleCounters, kvn::BufferBase::BUFFER_DEFAULT, kBufferTag);
    // Counters start at zero samples; copySampleCount later overwrites them.
    if (m_sampleCounters.isAllocated()) m_device->clear(&m_sampleCounters);
    m_backBuffer.allocate(m_device, kTileOutputPixels, kvn::BufferBase::BUFFER_DEFAULT, kBufferTag);
    m_previewShaderInputs.allocate(m_device, 0, kvn::BufferBase::BUFFER_DEFAULT, kBufferTag);
}

// The explicit resets matter because m_previewShaderInputs is declared after the casters: members
// are destroyed in reverse order, so it would otherwise go before them.
IntegratorGpuDebug::~IntegratorGpuDebug()
{
    // Casters first: their launches may still use the shared buffers.
    m_curveCaster.reset();
    m_geometryCaster.reset();
}

// The key is ignored and the cast is unchecked, so value must be null or point to a
// Tarnel::ProfData. The integrator does not own the record, which must outlive its use in
// renderTiles. Passing null clears the record but leaves the device's profile flag as it is.
void IntegratorGpuDebug::set(const char*, void* value)
{
    m_profData = static_cast<Tarnel::ProfData*>(value);
    if (value && m_device) m_device->m_profileFlags |= kvn::Device::kProfileMeasure;
}

// Without a device the path is that of type 0; a null name is treated as empty.
std::string IntegratorGpuDebug::getSourcePath(const char* programName) const
{
    const int32_t type = m_device ? int32_t(m_device->m_type) : 0;
    return m_prefixPath->getSourcePath(programName ? programName : "", type);
}

IntegratorGpuDebug::GeometryEstimate IntegratorGpuDebug::estimateGeometry(
    const Tarnel::Array<const TransformNode*>& nodes)
{
    GeometryEstimate e;
    // Counts every entry, null and non-mesh ones included, since this number sizes the top-level
    // tree: 3 nodes give (2 x 3 - 1) x 128 = 640 bytes. With no nodes that term is skipped,
    // because the unsigned 2n - 1 would wrap.
    e.m_nodes = nodes.getSize();
    for (uint64_t i = 0; i < nodes.getSize(); ++i)
    {
        const TransformNode* node = nodes[i];
        if (!node || node->getType() != Tarnel::NODE_SHAPE) continue;
        const auto* shape = static_cast<const ShapeBase*>(node);
        if (shape->getShapeType() != Tarnel::SHAPE_POLYGON_MESH) continue;
        // The 16 bytes are added before rounding, so even an empty face buffer counts 16, and 100
        // bytes become 116, then 128.
        e.m_faces = gpuDebugSaturatingAdd(e.m_faces, gpuDebugUp16(uint64_t(shape->getFaceBufferSize()) + 16u));
        e.m_vertices = gpuDebugSaturatingAdd(e.m_vertices, gpuDebugUp16(shape->getVtxBufferSize()));
        e.m_vertices = gpuDebugSaturatingAdd(e.m_vertices, gpuDebugUp16(shape->getNormalBufferSize()));
        e.m_vertices = gpuDebugSaturatingAdd(e.m_vertices, gpuDebugUp16(shape->getUvBufferSize()));
        e.m_bvh = gpuDebugSaturatingAdd(e.m_bvh, gpuDebugUp16(shape->getAccStructureSize()));
        // The element count is signed; a negative one is clamped to 0 so that it cannot turn into
        // a huge unsigned number.
        e.m_polygons += uint64_t(std::max(shape->getNElements(), 0));
    }
    // The top-level tree over all nodes.
    if (e.m_nodes > 0) e.m_bvh = gpuDebugSaturatingAdd(e.m_bvh, (2u * e.m_nodes - 1u) * 128u);
    return e;
}

// The tests run in order of priority: an out-of-core request beats ray hardware, and the sizes are
// looked at only when neither applies.
IntegratorGpuDebug::CasterKind IntegratorGpuDebug::chooseGeometryCaster(const GeometryEstimate& e, bool oocRequested,
                                                                        bool rtHardware, uint64_t maxAllocation,
                                                                        uint64_t memorySize)
{
    if (oocRequested) return CasterKind::Ooc;
    if (rtHardware) return CasterKind::Hwi;
    const uint64_t total = gpuDebugSaturatingAdd(gpuDebugSaturatingAdd(e.m_faces, e.m_vertices), e.m_bvh);
    // Each pool must be strictly below the allocation limit, while the total may equal the memory.
    // Pools of 100, 200 and 300 bytes need a limit of at least 301 and 600 bytes of memory. The
    // strict test also rejects a saturated pool when the limit itself is the maximum value.
    if (e.m_bvh < maxAllocation && e.m_faces < maxAllocation && e.m_vertices < maxAllocation && memorySize >= total)
        return CasterKind::Simple;
    return CasterKind::Ooc;
}

std::unique_ptr<RayCastBase> IntegratorGpuDebug::createGeometryCaster(CasterKind kind)
{
    switch (kind)
    {
    case CasterKind::Ooc:
        return std::make_unique<RayCastOoc>(m_device);
    case CasterKind::Hwi:
        return std::make_unique<RayCastHWI>(m_device);
    case CasterKind::Simple:
    default:
        return std::make_unique<RayCastSimple>(m_device);
    }
}

// Depends on the hardware alone, so curves can use ray hardware even when the meshes go out of
// core.
std::unique_ptr<RayCastBase> IntegratorGpuDebug::createCurveCaster()
{
    if (hasRayHardware())
        return std::make_unique<RayCastCurveHWI>(m_device);
    return std::make_unique<RayCastCurve>(m_device);
}

bool IntegratorGpuDebug::hasRayHardware() const
{
    return Utils::hasRtHw(m_device);
}

// The first call's nodes decide the geometry caster for the integrator's lifetime; later calls
// recompile with the same caster, however much the scene has changed. Both casters receive the
// same headers and the full node list.
void IntegratorGpuDebug::compileGeometry(XformNodeHeader* headers, const Tarnel::Array<const TransformNode*>& nodes)
{
    if (!m_geometryCaster)
    {
        const GeometryEstimate e = estimateGeometry(nodes);
        LogWriter& log = LogWriter::getInstance();
        // Also divides the polygon count, so one "M" of polygons is 1,048,576.
        constexpr double kMb = 1024.0 * 1024.0;
        log.print(LOG_GEOM, "%3.2fM polys\n", double(e.m_polygons) / kMb);
        log.print(LOG_GEOM, "%d shapes\n", int(nodes.getSize()));
        log.print(LOG_GEOM, "%5.2fMB (vtx)\n", double(e.m_vertices) / kMb);
        log.print(LOG_GEOM, "%5.2fMB (face)\n", double(e.m_faces) / kMb);
        log.print(LOG_GEOM, "%5.2fMB (BVH)\n", double(e.m_bvh) / kMb);

        // A device that reports no limit (negative) sets none.
        const int64_t maxAlloc = m_device ? m_device->getMaxAllocationSize() : 0;
        const int64_t memSize = m_device ? m_device->getMemSize() : 0;
        const uint64_t m = maxAlloc < 0 ? std::numeric_limits<uint64_t>::max() : uint64_t(maxAlloc);
        const uint64_t d = memSize < 0 ? 0 : uint64_t(memSize);
        const bool ooc = m_oocGeometry || EnvVariable::isDefined("TNN_GEOM_OOC");
        // An out-of-core request short-circuits the hardware query.
        const CasterKind kind = chooseGeometryCaster(e, ooc, !ooc && hasRayHardware(), m, d);
        if (kind == CasterKind::Ooc) log.printOnce(kGpuDebugLogOnceOoc, LOG_DEBUG, "RayCastOoc\n");
        if (kind == CasterKind::Hwi) log.printOnce(kGpuDebugLogOnceHwi, LOG_DEBUG, "RayCastHWI\n");
        m_geometryCaster = createGeometryCaster(kind);
    }
    if (m_geometryCaster) m_geometryCaster->compile(m_device, m_nodeFactory, headers, nodes);
    // A factory may return null; creation is then tried again on the next call.
    if (!m_curveCaster) m_curveCaster = createCurveCaster();
    if (m_curveCaster) m_curveCaster->compile(m_device, m_nodeFactory, headers, nodes);
}

void IntegratorGpuDebug::compileLights(XformNodeHeader*, const Tarnel::Array<const TransformNode*>&, MemManager*,
                                       const WorldBase*)
{
}

// Path, kernel name and option text must match those renderTiles passes to getKernel, or the
// removal misses the built kernel. The arguments play no part.
void IntegratorGpuDebug::compileMaterial(MaterialSystem*, const void**, int, std::set<const void*>*)
{
    if (!m_device) return;
    const std::string options = kvn::CompileOptions::getCompileOptions(m_compileOptions, int32_t(m_device->m_type));
    const std::string path = getSourcePath(ClKernels::programName(ClKernels::Program::PrimaryRayGenDebug));
    m_device->removeKernel(path.c_str(), "PrimaryRayGenKernel", options.c_str());
}

void IntegratorGpuDebug::prepare(const Camera* camera, const WorldBase* world)
{
    if (!m_device) return;
    // A null world or one of another type gives null here; all counts then become 0 and
    // renderTiles draws nothing.
    const auto* gpuWorld = dynamic_cast<const WorldGpu*>(world);
    if (gpuWorld)
    {
        // The order must follow IdList, because k indexes this array, the buffers and the counts
        // alike.
        const Tarnel::Array<int32_t>* lists[ID_LIST_COUNT] = {&gpuWorld->getShapeUids(), &gpuWorld->getLightUids(),
                                                             &gpuWorld->getDirLightUids(),
                                                             &gpuWorld->getEnvLightUids()};
        const Tarnel::Array<int32_t>& env = gpuWorld->getEnvLightUids();
        m_firstEnvironmentLight = env.getSize() > 0 ? env[0] : -1;
        for (int k = 0; k < ID_LIST_COUNT; ++k)
        {
            const int64_t n = int64_t(lists[k]->getSize());
            // Zeroed before anything can fail, so a list that is too long or refused by the device
            // reads as empty instead of keeping a stale count over dropped contents.
            m_idCounts[k] = 0;
            if (n > std::numeric_limits<int>::max()) continue;
            if (n > 0 && gpuDebugGrowDiscarding(m_device, m_idBuffers[k], n, kBufferTag))
            {
                m_device->copyH2D(&m_idBuffers[k], lists[k]->getPtr(), n * int64_t(sizeof(int32_t)), 0, nullptr);
                m_idCounts[k] = int(n);
            }
        }
    }
    else
    {
        for (int& n : m_idCounts) n = 0;
        m_firstEnvironmentLight = -1;
    }
    if (camera && m_cameraBuffer.isAllocated())
    {
        static_assert(sizeof(CameraDataType) == kCameraBytes);
        m_device->copyH2D(&m_cameraBuffer, &camera->getData(), kCameraBytes, 0, nullptr);
    }
}

// The targets point into the buffer sets, so they hold only while those sets stay in place. The
// preview calls prepareBufferSets first, so that the sets exist when they are looked up here.
std::vector<IntegratorGpuDebug::AovFill> IntegratorGpuDebug::getAovFills(const Options& options) const
{
    std::vector<AovFill> fills;
    for (const auto& [node, aov] : options.m_aovs)
    {
        BufferSet* set = aov ? getAovBufferSet(node) : nullptr;
        if (set && set->m_front.isAllocated()) fills.push_back({node, aov->getId(), &set->m_front});
    }
    return fills;
}

int IntegratorGpuDebug::renderPre(const RenderTarget& target, const Options& options)
{
    if (getIntegratorType() >= kFirstPathTracerType)
        return IntegratorBase::renderPre(target, options);
    // A preview asked for 8 iterations reports 1; asked for 0 it reports 0.
    return options.m_iterations > 0 ? 1 : 0;
}

void IntegratorGpuDebug::copySampleCount(unsigned samples, int2 frameBufferSize)
{
    if (!m_device) return;
    // Widened before multiplying so large frames do not overflow int; negative sides count as 0. A
    // 2560 x 1440 frame needs 3,686,400 counters and outgrows the initial 2,073,600.
    const int64_t n = int64_t(std::max(frameBufferSize.x, 0)) * int64_t(std::max(frameBufferSize.y, 0));
    if (!gpuDebugGrowDiscarding(m_device, m_sampleCounters, std::max<int64_t>(n, 1), kBufferTag)) return;
    // Fills the whole buffer, not just the frame's part, which also initializes counters that were
    // just reallocated.
    m_device->fill(&m_sampleCounters, &samples, int32_t(sizeof(samples)));
}

void IntegratorGpuDebug::readback(void*) {}

void IntegratorGpuDebug::copyToBackBuffer()
{
    if (!m_device || !m_backBuffer.isAllocated() || !m_tileOutput.isAllocated()) return;
    // Takes the smaller buffer and clears the low three bits to keep whole 8-byte half4 pixels: 20
    // bytes become 16.
    const int64_t bytes = std::min(m_backBuffer.getByteSize(), m_tileOutput.getByteSize()) & ~int64_t(7);
    if (bytes < 8) return;
    m_device->copyD2D(&m_backBuffer, &m_tileOutput, bytes, 0, 0, nullptr);
}

void IntegratorGpuDebug::waitForCompletion()
{
    kvn::DeviceUtils::waitForCompletion(m_device);
}

bool IntegratorGpuDebug::hasOocGeometry() const
{
    return m_geometryCaster && m_geometryCaster->hasOoc();
}

void IntegratorGpuDebug::setOocGeometry(bool on)
{
    m_oocGeometry = on;
}

void IntegratorGpuDebug::findAndReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
    // An empty pattern matches at every position, so the loop below would not end.
    if (from.empty()) return;
    size_t at = text.find(from);
    while (at != std::string::npos)
    {
        text.replace(at, from.size(), to);
        // Resuming behind the inserted text keeps it from being matched again: replacing "a" by
        // "aa" in "ab" gives "aab" and stops.
        at = text.find(from, at + to.size());
    }
}

bool IntegratorGpuDebug::clearTileOutput()
{
    if (!m_device || !m_tileOutput.isAllocated()) return false;
    m_device->clear(&m_tileOutput);
    return true;
}

// All or nothing: a count above the buffer's size is rejected, not shortened, so renderTiles
// clamps to kMaxTiles first. Zero tiles succeed even without a device.
bool IntegratorGpuDebug::uploadTileOrigins(const int2* tiles, int count)
{
    if (count <= 0) return true;
    if (!m_device || !tiles || !m_tileOrigins.isAllocated() || count > m_tileOrigins.getSize()) return false;
    m_device->copyH2D(&m_tileOrigins, tiles, int64_t(count) * int64_t(sizeof(int2)), 0, nullptr);
    return true;
}

// Safe to repeat: an existing node is kept and no further transform id is used up. The node's
// presence changes the preview, which passes a light count of 0 while there is none. Without a
// factory the id is 0.
void IntegratorGpuDebug::createLightSamplerNode()
{
    if (m_lightSamplerNode) return;
    const unsigned id = m_nodeFactory ? m_nodeFactory->assignXformNodeCount() : 0u;
    m_lightSamplerNode.reset(new TransformNode(Tarnel::NODE_LIGHT, id));
    m_lightSamplerNode->setFlags(0xFFFFFFFFu);
}
} // namespace TarnelNext
