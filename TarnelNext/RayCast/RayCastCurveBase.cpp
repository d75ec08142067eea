/*
 * Places the scene's curve shapes in three device pools (trees, curve records, strand floats) and
 * casts rays against them. compile gathers the shapes, builds a top-level tree over them, lays out
 * and allocates the three regions, fills the shapes' headers and uploads the data. The root offset
 * and start node it stores are what launch later hands to the kernel, so compile has to run before
 * a cast. A scene without curves leaves the shape list empty, and castRays then returns at once.
 */
#include "RayCast/RayCastCurveBase.h"

#include "Common/LogWriter.h"
#include "Common/TransformNode.h"
#include "Core/ClKernels/KernelSourceLists.h"
#include "Core/CurveShape.h"
#include "Core/Utils/CurveUtils/CurveBVH.h"
#include "Core/Utils/CurveUtils/CurveBVH4.h"
#include "RayCast/FatBVH.h"
#include "RayCast/FatBVHBuffer.h"
#include "RayCast/RayCastCurveImpl.h"

#include <Base/Error.h>
#include <Base/LogWriter.h>
#include <Base/NodeType.h>
#include <Base/ShapeType.h>

#include <kvn/Device.h>
#include <kvn/DeviceUtils.h>
#include <kvn/Launcher.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace TarnelNext
{
namespace
{
// The engine assertions of the curve compile name this source.
constexpr const char* kCurveSource = "TarnelNext/RayCast/RayCast/RayCastCurve";
constexpr int kCurveError = 5;
// Status of a program that cannot be built or launched.
constexpr int kCurveInternalError = -18;
constexpr uint64_t kCurveGrowStep = 10485760;
constexpr uint64_t kCurveBlockAlignment = 256;
constexpr uint64_t kCurveRecordBytes = sizeof(Curve);

// Rounds n up to a multiple of unit: 300 with a unit of 256 gives 555 / 256 * 256 = 512, and 0
// stays 0. It divides instead of masking, so unit need not be a power of two, as the pool's growth
// step is not.
uint64_t curveRound(uint64_t n, uint64_t unit) { return (n + unit - 1) / unit * unit; }

// One gathered shape's place in the three regions, in bytes from each
// region's start, and the tree the BVH region holds for it.
struct CurveLayout
{
    const CurveShape* m_shape;
    // Borrowed from the shape or from a tree compile made itself, so a layout entry must not
    // outlive that call.
    const CurveBVHBuffer* m_bvh;
    uint64_t m_bvhAt;
    uint64_t m_curvesAt;
    uint64_t m_strandsAt;
};

// A segment of `bytes` from the pool; when no free range fits, the pool
// grows (contents kept) to whole 10 MiB steps past its size plus the
// request and is asked once more.
Tarnel::MemSegment curveAllocate(Tarnel::DeviceMemManager* pool, uint64_t bytes)
{
    // The result may still have a null buffer when the pool cannot grow, which the caller has to
    // test. As an example of the growth, a pool of 10485760 bytes asked for 1000 more is resized
    // to 20971520.
    Tarnel::MemSegment s = pool->allocate(bytes, 0);
    if (s.buffer) return s;
    const uint64_t grown = curveRound(pool->getMemSize() + bytes, kCurveGrowStep);
    if (pool->resize(grown, true)) s = pool->allocate(bytes, 0);
    return s;
}

// Returns the node as a curve shape that can be placed, or null for compile to skip it. The node
// type is tested first because the static_cast below is only valid for shape nodes.
const CurveShape* curveShapeOf(const TransformNode* n)
{
    if (!n || n->getType() != Tarnel::NODE_SHAPE) return nullptr;
    const auto* shape = static_cast<const ShapeBase*>(n);
    if (shape->getShapeType() != Tarnel::SHAPE_CURVE || shape->getNElements() < 1) return nullptr;
    const auto* curves = dynamic_cast<const CurveShape*>(shape);
    // A shape that was never compiled has no tree to place.
    if (!curves || !curves->getCurveBVH() || !curves->getCurveBVH()->getTree()) return nullptr;
    return curves;
}
} // namespace

RayCastCurveImpl::RayCastCurveImpl(const kvn::Device* device)
    : m_device(device)
    , m_kernelPrefix(ClKernels::kernelPrefixPath())
{
    kvn::Device* d = const_cast<kvn::Device*>(device);
    // The index of a pool is its role throughout: 0 holds the trees, 1 the curve records, 2 the
    // strand floats. m_segments uses the same order.
    for (int i = 0; i < 3; ++i) m_pools[i] = new Tarnel::DeviceMemManager(d, kPoolTags[i]);
    m_compileOptions.addIncludePath("./");
    m_compileOptions.addIncludePath("../");
    ClKernels::addDeviceBuildFlags(m_compileOptions, d);
}

RayCastCurveImpl::~RayCastCurveImpl()
{
    // Casts still running read the pools.
    if (m_device) kvn::DeviceUtils::waitForCompletion(m_device);
    // Segments go back while the pools still exist; the references to the pools are dropped last.
    releaseSegments();
    for (Tarnel::DeviceMemManager* pool : m_pools) pool->removeReference();
}

void RayCastCurveImpl::releaseSegments()
{
    // A segment without a buffer is skipped, which is the state a failed allocation leaves behind.
    for (int i = 0; i < 3; ++i)
        if (m_segments[i].buffer) m_pools[i]->free(m_segments[i]);
}

RayCastCurveBase::RayCastCurveBase(const kvn::Device* device) : m_impl(std::make_unique<RayCastCurveImpl>(device)) {}

RayCastCurveBase::~RayCastCurveBase() = default;

const kvn::Buffer<char>* RayCastCurveBase::getBuffer(BufferType) const { return nullptr; }

const kvn::CompileOptions& RayCastCurveBase::compileOptions() const { return m_impl->m_compileOptions; }

const kvn::KernelPrefixPath& RayCastCurveBase::kernelPrefix() const { return m_impl->m_kernelPrefix; }

const kvn::Buffer<char>* RayCastCurveBase::getCurveBuffer(CurveBufferType type) const
{
    // The buffer type doubles as the pool index, so the bound check also keeps the array access in
    // range.
    return type <= CURVE_BUFFER_STRANDS ? m_impl->m_pools[type]->getMemPtr() : nullptr;
}

u32 RayCastCurveBase::getCpuBVHAlignmentOffset() const { return m_impl->m_cpuBvhAlignmentOffset; }

u32 RayCastCurveBase::getBvhRootOffset() const { return m_impl->m_bvhRootOffset; }

u32 RayCastCurveBase::getStartNode() const { return m_impl->m_startNode; }

bool RayCastCurveBase::hasShape() const { return !m_impl->m_shapes.isEmpty(); }

// Rebuilds everything from the node list on each call; nothing of the previous scene is reused.
// Where it gives up on building the top level, allocating or placing the data, it clears the shape
// list before raising the error, so that hasShape is false and later casts do nothing instead of
// reading a half-made scene.
void RayCastCurveBase::compile(const kvn::Device* device, NodeFactory*, XformNodeHeader* headers,
                               const Tarnel::Array<const TransformNode*, 128>& nodes)
{
    RayCastCurveImpl& m = *m_impl;
    // The old segments are returned before new ones are requested, so that their space can serve
    // this scene and the pools grow less.
    m.releaseSegments();
    m.m_shapes.clear();
    m.m_startNode = 0;
    m.m_bvhRootOffset = 0;
    m.m_cpuBvhAlignmentOffset = 0;

    std::vector<FatBVH::LeafNode> leaves;
    std::vector<Aabb> boxes;
    for (const TransformNode* n : nodes)
    {
        const CurveShape* shape = curveShapeOf(n);
        if (!shape) continue;
        TN_ASSERT(m.m_shapes.pushBack(const_cast<CurveShape*>(shape)), "no memory for the curve shape list", -2);
        // leaves and boxes run in parallel, one entry per shape. The leaf's first word is the
        // shape's transform id, the same id that picks its header below.
        leaves.push_back({n->getXformId(), 0, 0, 0});
        boxes.push_back(n->getWorldAabb());
    }
    if (m.m_shapes.isEmpty()) return;

    // The top level: a binary tree over the shapes, in the layout of the
    // caster's mode.
    FatBVH* top = new FatBVH();
    std::unique_ptr<CurveBVHBuffer> topView;
    // Four-wide shape trees made here for shapes compiled without them.
    std::vector<std::unique_ptr<CurveBVH4>> madeHere;
    try
    {
        if (!top->build(leaves.data(), boxes.data(), int(leaves.size()), false))
        {
            m.m_shapes.clear();
            TN_ASSERT(false, "the curve top-level BVH cannot be built", kCurveError);
        }
        if (bvhMode() == 0)
            topView = std::make_unique<FatBVHBuffer>(top);
        else
        {
            auto wide = std::make_unique<CurveBVH4>();
            wide->build(top);
            topView = std::move(wide);
        }

        // Layout: every BVH block on a 256-byte boundary after the top level,
        // the Curve records back to back, each shape's strand floats in whole
        // 16 bytes (16 zero-led bytes without strand coordinates).
        std::vector<CurveLayout> layout;
        layout.reserve(m.m_shapes.getSize());
        // Shape trees follow the rounded top level: with a top level of 300 bytes, the first
        // shape's tree starts at 512. The running totals serve as each shape's start before its
        // own size is added.
        uint64_t bvhTotal = curveRound(topView->bytes(), kCurveBlockAlignment), curveTotal = 0, strandTotal = 0;
        for (const CurveShape* shape : m.m_shapes)
        {
            const CurveBVHBuffer* view = shape->getCurveBVHBuffer();
            if (bvhMode() != 0)
            {
                view = shape->getCurveBVH4Buffer();
                if (!view)
                {
                    // madeHere owns these trees until the uploads are done. It stores pointers, so
                    // the views already put into layout stay valid when the vector grows.
                    madeHere.push_back(std::make_unique<CurveBVH4>());
                    madeHere.back()->build(shape->getCurveBVH()->getTree());
                    view = madeHere.back().get();
                }
            }
            layout.push_back({shape, view, bvhTotal, curveTotal, strandTotal});
            bvhTotal += curveRound(view->bytes(), kCurveBlockAlignment);
            curveTotal += kCurveRecordBytes * shape->curves().getSize();
            const uint64_t strands = shape->strandAttributes().getSize();
            // Five strand floats are 20 bytes and take 32. A shape without any still reserves 16
            // bytes, so its header offset points at space of its own.
            strandTotal += strands ? curveRound(4 * strands, CACHE_ALIGNMENT) : uint64_t(CACHE_ALIGNMENT);
        }

        // Segments: the BVH one has room for the host alignment offset (256)
        // and for starting its data on a 256-byte boundary of the pool,
        // whatever offset the pool hands out (240).
        const uint64_t request[3] = {bvhTotal + kCurveBlockAlignment + kCurveBlockAlignment - CACHE_ALIGNMENT,
                                     curveTotal, strandTotal};
        for (int i = 0; i < 3; ++i)
        {
            m.m_segments[i] = curveAllocate(m.m_pools[i], request[i]);
            if (!m.m_segments[i].buffer)
            {
                m.releaseSegments();
                m.m_shapes.clear();
                Tarnel::ErrorStruct::processError(kCurveSource, 268, "0",
                                                  "a curve ray-cast pool cannot hold the scene", kCurveError);
            }
        }
        // A segment handed out at offset 16 has its trees start at 256, which uses up the full 240
        // spare bytes.
        const uint64_t bvhStart = curveRound(m.m_segments[0].offset, kCurveBlockAlignment);

        const kvn::Buffer<char>* bvhPool = m.m_pools[0]->getMemPtr();
        // On a host device the address itself has to be aligned, not just the offset within the
        // pool, and the pool's base may lie anywhere. A base 64 bytes past a 256-byte boundary
        // gives an offset of 192.
        if (bvhPool && bvhPool->m_device && bvhPool->m_device->m_type == kvn::DEVICE_TYPE_HOST)
        {
            const uintptr_t base = reinterpret_cast<uintptr_t>(bvhPool->getHandle());
            const uintptr_t aligned = curveRound(base, kCurveBlockAlignment);
            const uint64_t offset = aligned - base;
            // Both shifts together, the one within the pool and the one for the host address, must
            // leave the whole tree region inside the segment.
            if (aligned == 0 || bvhStart - m.m_segments[0].offset + offset + bvhTotal > m.m_segments[0].size)
            {
                m.releaseSegments();
                m.m_shapes.clear();
                Tarnel::ErrorStruct::processError(kCurveSource, 268, "0", "failed to get memory alignment",
                                                  kCurveError);
            }
            m.m_cpuBvhAlignmentOffset = u32(offset);
        }
        // Header offsets are 32-bit counts of 16-byte units.
        const uint64_t ends[3] = {bvhStart + bvhTotal, m.m_segments[1].offset + curveTotal,
                                  m.m_segments[2].offset + strandTotal};
        // The ends are tested rather than the starts: every offset stored in a header lies at or
        // below its region's end, so it stays under TN_INVALID_IDX as well.
        for (const uint64_t end : ends)
            if (end / CACHE_ALIGNMENT >= uint64_t(TN_INVALID_IDX))
            {
                m.releaseSegments();
                m.m_shapes.clear();
                TN_ASSERT(false, "a curve ray-cast pool passed the 32-bit offsets of the node headers", kCurveError);
            }
        if (bvhStart % CACHE_ALIGNMENT != 0)
            Tarnel::ErrorStruct::processError(kCurveSource, 291, "mem_curve_bvh.m_offset % CACHE_ALIGNMENT == 0",
                                              "invalid memory alignment", kCurveError);

        // Stored only once the layout has been accepted; after an earlier failure both values
        // remain at the 0 set on entry.
        m.m_startNode = topView->startNode();
        m.m_bvhRootOffset = u32(bvhStart / CACHE_ALIGNMENT);
        for (const CurveLayout& l : layout)
        {
            XformCurveData& c = headers[l.m_shape->getXformId()].u.m_curveData;
            c.m_startNode = l.m_bvh->startNode();
            c.m_strandAttributeExistence = l.m_shape->strandAttributes().isEmpty() ? 0u : 1u;
            // The three offsets count 16-byte units from the start of their pool. The tree offset
            // leaves out the host alignment shift, although the upload below applies it, so a
            // reader of a host pool has to add getCpuBVHAlignmentOffset itself.
            c.m_bvhByteOffset = u32((bvhStart + l.m_bvhAt) / CACHE_ALIGNMENT);
            c.m_curveByteOffset = u32((m.m_segments[1].offset + l.m_curvesAt) / CACHE_ALIGNMENT);
            c.m_strandUVByteOffset = u32((m.m_segments[2].offset + l.m_strandsAt) / CACHE_ALIGNMENT);
        }

        // A null device falls back to the one given at construction.
        kvn::Device* d = const_cast<kvn::Device*>(device ? device : m.m_device);
        // Into each pool's buffer, where its segment lies.
        const auto put = [d, &m](int pool, uint64_t at, const void* bytes, uint64_t n) {
            if (n && bytes) d->copyH2D(m.m_pools[pool]->getMemPtr(), bytes, int64_t(n), int64_t(at), nullptr);
        };
        static const float kNoStrands[2] = {0.f, 0.f};
        const uint64_t align = m.m_cpuBvhAlignmentOffset;
        // The host alignment shift applies to the tree pool alone; curve records and strand floats
        // go exactly where the headers say.
        put(0, bvhStart + align, topView->data(), topView->bytes());
        for (const CurveLayout& l : layout)
        {
            put(0, bvhStart + l.m_bvhAt + align, l.m_bvh->data(), l.m_bvh->bytes());
            put(1, m.m_segments[1].offset + l.m_curvesAt, l.m_shape->curves().getPtr(),
                kCurveRecordBytes * l.m_shape->curves().getSize());
            const Tarnel::Array<float>& strands = l.m_shape->strandAttributes();
            if (strands.isEmpty())
                put(2, m.m_segments[2].offset + l.m_strandsAt, kNoStrands, sizeof(kNoStrands));
            else
                put(2, m.m_segments[2].offset + l.m_strandsAt, strands.getPtr(), 4 * strands.getSize());
        }
        // The uploads read the host trees until the device is done.
        kvn::DeviceUtils::waitForCompletion(d);
    }
    catch (...)
    {
        // The view goes before the tree it was made from, as on the normal path, and the error is
        // passed on to the caller.
        topView.reset();
        top->removeReference();
        throw;
    }
    LogWriter::getInstance().print(Tarnel::LOG_BASE, "< RayCastCurve::compile\n");
    topView.reset();
    top->removeReference();
}

void RayCastCurveBase::castRays(const kvn::Buffer<u32>* rayIndices, int slots, const kvn::Buffer<u32>* rayCount,
                                const kvn::Buffer<u32>* rayFlags, const kvn::Buffer<char>* xformHeaders,
                                const kvn::Buffer<char>*, const kvn::Buffer<char>* rays,
                                const kvn::Buffer<ShaderInputs>* shadingData, kvn::Buffer<float4>* transmission,
                                float motionBlur, u32)
{
    if (!hasShape()) return;
    kvn::CompileOptions options = compileOptions();
    // Motion blur reaches the kernel only as this definition; the value of motionBlur itself is
    // not passed on. The definition goes into a copy, so a later cast without blur is not
    // affected.
    if (motionBlur > 0.f) options.addDefinition("ENABLE_MOTION_BLUR");
    addProgramDefinitions(options);
    launch(options, rayIndices, slots, rayCount, rayFlags, xformHeaders, rays, shadingData, transmission);
}

ShaderInputs RayCastCurveBase::castRay(const float4& from, const float4& dir, float tmax, float time, u32 rayFlag,
                                       float4* transmission, const kvn::BufferBase* xformHeaders,
                                       const kvn::BufferBase*, const ShaderInputs& input, u32 shapeToIgnore) const
{
    return castRayHost(bvhMode() == 1, from, dir, tmax, time, rayFlag, transmission, xformHeaders, input,
                       shapeToIgnore);
}

// Builds the curve kernel with the given options and runs it over the slots. It reads the pools
// and offsets that compile left, so it has to be called after a compile that found curves;
// castRays checks this with hasShape.
void RayCastCurveBase::launch(const kvn::CompileOptions& options, const kvn::Buffer<u32>* rayIndices, int slots,
                              const kvn::Buffer<u32>* rayCount, const kvn::Buffer<u32>* rayFlags,
                              const kvn::Buffer<char>* xformHeaders, const kvn::Buffer<char>* rays,
                              const kvn::Buffer<ShaderInputs>* shadingData, kvn::Buffer<float4>* transmission) const
{
    const RayCastCurveImpl& m = *m_impl;
    // The device of the ray index buffer takes precedence over the caster's own, which is used
    // when there is no such buffer or it names no device.
    kvn::Device* device =
        const_cast<kvn::Device*>(rayIndices && rayIndices->m_device ? rayIndices->m_device : m.m_device);
    TN_ASSERT(device && device->m_type == kvn::DEVICE_TYPE_CL, "castRays needs an OpenCL device", kCurveInternalError);
    // Zero slots is a valid request that does nothing, but the device is checked first, so a wrong
    // device raises an error even then.
    if (slots <= 0) return;
    const std::string text = kvn::CompileOptions::getCompileOptions(options, device->m_type);
    const std::string file = m.m_kernelPrefix.getSourcePath("RayCastCurveKernels", device->m_type);
    const ClKernels::SourceList sources = ClKernels::programSources(ClKernels::Program::RayCastCurve);
    const kvn::Kernel* kernel = device->getKernel(file.c_str(), "RayCastCurveKernel", text.c_str(), sources.m_texts,
                                                  sources.m_count, nullptr, 0, true);
    TN_ASSERT(kernel, "RayCastCurveKernel does not build", kCurveInternalError);

    // Wraps a buffer at offset 0; the const_cast is there because BufferInfo takes a non-const
    // pointer.
    auto buffer = [](const kvn::BufferBase* b) { return kvn::BufferInfo{const_cast<kvn::BufferBase*>(b), 0}; };
    kvn::Launcher launcher(device, kernel);
    // Arguments are bound by position: these ten buffers, then the three constants below. A change
    // of order or count here has to be matched in the kernel's parameter list.
    const kvn::BufferInfo args[] = {buffer(m.m_pools[0]->getMemPtr()), buffer(m.m_pools[1]->getMemPtr()),
                                    buffer(m.m_pools[2]->getMemPtr()), buffer(xformHeaders),
                                    buffer(rayIndices),                buffer(rays),
                                    buffer(rayCount),                  buffer(rayFlags),
                                    buffer(transmission),              buffer(shadingData)};
    launcher.setBuffers(args, 10);
    // The root offset is passed without the host alignment shift, which compile sets only for
    // pools on a host device, while this launch accepts only an OpenCL one.
    launcher.setConst(int32_t(m.m_bvhRootOffset));
    launcher.setConst(int32_t(m.m_startNode));
    launcher.setConst(int32_t(slots));
    float ms = 0.f;
    // Runs slots by 1 work items; a status other than 0 raises an error, and the time returned in
    // ms is not used.
    TN_ASSERT(launcher.launch2D(slots, 1, 64, 1, nullptr, ms) == 0, "RayCastCurveKernel cannot be launched",
              kCurveInternalError);
}
} // namespace TarnelNext
