/*
 * Casts rays against curve shapes using one device buffer that holds a header per shape, the
 * segments of all curves, a bottom tree per curve and finally a top tree over the placed curves.
 * compile builds and uploads all of it, updateTransform rewrites only the top tree after shapes
 * have moved, and castRays binds the buffer and launches the kernel. The header count, segment
 * count, top root and top item count describe the buffer's layout and must change together with
 * it. An empty caster has no buffer and zero counts, and casting with it succeeds without doing
 * anything.
 */
#include "World/gpu/CurveRayCastFunc.h"

#include "Base/Error.h"
#include "Base/LogWriter.h"
#include "ClKernels/KernelSources.h"
#include "Shape/CurveShape.h"
#include "World/gpu/RayCastBinder.h"
#include "World/gpu/RayCastFunc.h"
#include "World/gpu/RayCastMotion.h"
#include "World/gpu/WorldRTGpu.h"
#include "kvn/Buffer.h"
#include "kvn/Launcher.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Tarnel
{
namespace
{
// Status of the segment-index overflow assertion.
constexpr int kOverflowCode = 5;
constexpr const char* kKernelName = "RayCastCurveKernel";
constexpr const char* kHitNormalDefine = " -D TN_HITNORMAL=1";
constexpr const char* kIndexedDefine = " -D TN_INDEXED=1";

const CurveShape* asCurve(const ShapeBase* shape)
{
    return shape && shape->getShapeType() == SHAPE_CURVE ? static_cast<const CurveShape*>(shape)
                                                                     : nullptr;
}

// The device of an accel's node buffer, or fallback.
kvn::Device* deviceOf(RayCastAccelBase* accel, const kvn::Device* fallback)
{
    // The data goes to the device that holds the accel's nodes when there is one. A null accel or
    // one of another type fails the cast and uses the fallback.
    if (auto* own = dynamic_cast<DefaultRayCastAccel*>(accel))
        if (own->getBuffer().m_device) return own->getBuffer().m_device;
    // The device layer's allocation calls take a mutable device.
    return const_cast<kvn::Device*>(fallback);
}

int allocationFailed()
{
    LogWriter::getInstance().print(LOG_ERROR, "Buffer allocation failure\n");
    return CurveRayCastFunc::kAllocationFailed;
}

// Appends text when it fits; the option buffer is never overrun.
void appendOption(char (&options)[KernelSettings::kCompileOptionSize], const char* text)
{
    // Stopping one short of the size leaves at least one byte, so snprintf can always write its
    // terminator.
    const size_t used = strnlen(options, sizeof options - 1);
    std::snprintf(options + used, sizeof options - used, "%s", text);
}
} // namespace

CurveRayCastFunc::CurveRayCastFunc() = default;

// Copies through host memory, since source and target may be different devices. Any failure leaves
// an empty caster, not an exception or a half-filled one, so callers see it only as a caster that
// hits nothing.
CurveRayCastFunc::CurveRayCastFunc(const CurveRayCastFunc& other, const kvn::Device* device)
    : m_nHeaders(other.m_nHeaders), m_nSegs(other.m_nSegs), m_root(other.m_root), m_topItems(other.m_topItems)
{
    const kvn::Buffer<char>* src = other.m_data.get();
    if (m_nHeaders == 0 && m_nSegs == 0) return;
    if (!src || !src->m_device || !device)
    {
        // Nothing to copy from or to: an empty caster.
        release();
        return;
    }
    const int64_t bytes = src->getByteSize();
    Array<char, 0> host;
    if (!host.setSize(static_cast<uint64_t>(bytes), false))
    {
        allocationFailed();
        // The initialiser list has already copied the counts, so they must be zeroed again: counts
        // without a buffer would describe data that does not exist.
        release();
        return;
    }
    src->m_device->copyD2H(host.getPtr(), src, bytes, 0, nullptr);
    // The read must have finished before the host array is used as the source of the upload.
    src->m_device->waitForCompletion();
    auto data = std::make_unique<kvn::Buffer<char>>();
    kvn::Device* dst = const_cast<kvn::Device*>(device);
    data->allocate(dst, bytes, kvn::BufferBase::BUFFER_DEFAULT, kMemoryTag);
    // allocate's outcome is judged by the resulting size, as it is in compile.
    if (data->getByteSize() < bytes)
    {
        // allocate has logged the refusal.
        release();
        return;
    }
    dst->copyH2D(data.get(), host.getPtr(), bytes, 0, nullptr);
    // The host array dies when the constructor returns, so the upload has to be complete by then.
    dst->waitForCompletion();
    m_data = std::move(data);
}

CurveRayCastFunc::~CurveRayCastFunc() = default;

CurveRayCastFunc* CurveRayCastFunc::copy(const kvn::Device* device) const
{
    return new CurveRayCastFunc(*this, device);
}

// Drops buffer and counts together, which keeps the empty state consistent for castRays,
// updateTransform and the copy constructor.
void CurveRayCastFunc::release()
{
    m_data.reset();
    m_nHeaders = m_nSegs = m_root = m_topItems = 0;
}

// Scales in the curve's own axes first, then rotates and translates. An empty box is returned as
// empty before its bounds reach the transform.
Aabb CurveRayCastFunc::placeBox(const Aabb& local, const ShapeBase& shape)
{
    if (local.isEmpty()) return Aabb();
    return RayCastMotion::transformBox(RayCastMotion::rotationMatrix(shape.m_quaternion), local.m_min * shape.m_scale,
                                       local.m_max * shape.m_scale, shape.m_translation);
}

// Gathers the top tree's input by the same rule as compile: only curves with segments, in list
// order, keyed by position in the shape list. A list of mesh, curve, empty curve, curve gives the
// keys 1 and 3. On false the arrays are incomplete and must not be used.
bool CurveRayCastFunc::topItems(const Array<ShapeBase*>& shapes, Array<unsigned, 0>& keys, Array<Aabb, 0>& boxes)
{
    keys.clear();
    boxes.clear();
    for (uint64_t i = 0; i < shapes.getSize(); ++i)
    {
        const CurveShape* curve = asCurve(shapes[i]);
        if (!curve || curve->getNElements() == 0) continue;
        // The union of the segment boxes, taken from the segments themselves:
        // a cached box array may be older than the segments it would cover.
        Aabb local;
        for (int k = 0; k < curve->getNElements(); ++k) local.grow(curve->getSegmentAabb(k));
        if (!keys.pushBack(static_cast<unsigned>(i)) || !boxes.pushBack(placeBox(local, *curve))) return false;
    }
    return true;
}

int CurveRayCastFunc::compile(const SceneProcessingInputs* inputs, const WorldBase*, BindedShapes* bound, ThreadPool*,
                              const kvn::Device* device, RayCastAccelBase* accel)
{
    // Releasing first means every early return below leaves an empty caster instead of data from
    // an earlier scene.
    release();
    if (!inputs || !inputs->m_shapes) return kOk;
    const Array<ShapeBase*>& shapes = *inputs->m_shapes;
    const uint64_t nShapes = shapes.getSize();
    // Root indices are written only if the shape data has an entry for every shape, since it is
    // indexed by list position.
    ShapeData* shapeData =
        bound && bound->m_shapeData.getSize() >= nShapes ? bound->m_shapeData.getPtr() : nullptr;

    Array<float4, 0> headers;
    Array<CurveShape::Curve, 0> segments;
    // The bottom trees one after another, then the top tree.
    Array<InplaceBVH::Node, 0> nodes;
    Array<unsigned, 0> topKeys;
    Array<Aabb, 0> topBoxes;
    Array<unsigned, 0> keys;
    Array<Aabb, 0> boxes;
    if (!headers.setSize(nShapes, false)) return allocationFailed();
    uint64_t bottomNodes = 0;
    uint64_t segIdx = 0;
    for (uint64_t i = 0; i < nShapes; ++i)
    {
        // Shapes that are not curves get a zero header too, so a header's position equals the
        // shape's position in the list.
        headers[i] = {0.f, 0.f, 0.f, 0.f};
        const CurveShape* curve = asCurve(shapes[i]);
        if (!curve) continue;
        const float4& offset = curve->getCurveOffset();
        headers[i] = {offset.x, offset.y, offset.z, static_cast<float>(i)};
        const int n = curve->getNElements();
        if (n == 0) continue;
        if (!keys.setSize(static_cast<uint64_t>(n), false) || !boxes.setSize(static_cast<uint64_t>(n), false))
            return allocationFailed();
        // segIdx runs on across curves while k restarts: curves of 3 and 2 segments get the keys 0
        // to 2 and 3 to 4. Keys therefore index the shared segment array directly.
        for (int k = 0; k < n; ++k, ++segIdx)
        {
            if (segIdx > 0xfffffffeull)
                ErrorStruct::processError("World/WorldRTGpu/Funcs/RayCast/CurveRayCastFunc", 184,
                                          "segIdx < 0xffffffff", "overflow", kOverflowCode);
            if (!segments.pushBack(curve->getCurveVtxPtr()[k])) return allocationFailed();
            keys[k] = static_cast<unsigned>(segIdx);
            boxes[k] = curve->getSegmentAabb(k);
        }
        InplaceBVH bvh;
        bvh.build(keys.getPtr(), boxes.getPtr(), n);
        bvh.completeBuild();
        const uint64_t count = bvh.getNodeCount();
        // The array grows with its contents kept, because the trees of earlier curves already lie
        // in front.
        if (count == 0 || !nodes.setSize(bottomNodes + count, true)) return allocationFailed();
        std::memcpy(&nodes[bottomNodes], bvh.getNodes().getPtr(), count * kNodeBytes);
        if (!topKeys.pushBack(static_cast<unsigned>(i)) || !topBoxes.pushBack(placeBox(bvh.getVolume(0), *curve)))
            return allocationFailed();
        // The root is the tree's first node in the joint array: bottom trees of 5 and 3 nodes have
        // their roots at 0 and 5, and the top tree then starts at 8.
        if (shapeData) shapeData[i].m_rootIdx = static_cast<uint32_t>(bottomNodes);
        bottomNodes += count;
    }
    // A scene without curve segments is a success with an empty caster.
    if (segIdx == 0) return kOk;

    InplaceBVH top;
    top.build(topKeys.getPtr(), topBoxes.getPtr(), static_cast<int>(topKeys.getSize()));
    top.completeBuild();
    const uint64_t topCount = top.getNodeCount();
    // Node positions are stored in 32 bits, m_root among them, so the total node count must fit as
    // well.
    if (topCount == 0 || bottomNodes + topCount > 0xffffffffull || !nodes.setSize(bottomNodes + topCount, true))
        return allocationFailed();
    std::memcpy(&nodes[bottomNodes], top.getNodes().getPtr(), topCount * kNodeBytes);

    // The trees start behind the headers and segments. updateTransform computes the same offset
    // from the stored counts, so both must use treeOffset.
    const uint64_t base = treeOffset(nShapes, segIdx);
    const uint64_t bytes = base + kNodeBytes * nodes.getSize();
    kvn::Device* target = deviceOf(accel, device);
    if (!target) return kAllocationFailed;
    auto data = std::make_unique<kvn::Buffer<char>>();
    data->allocate(target, static_cast<int64_t>(bytes), kvn::BufferBase::BUFFER_DEFAULT, kMemoryTag);
    // A refused allocation has been logged by the buffer.
    if (static_cast<uint64_t>(data->getByteSize()) < bytes) return kAllocationFailed;

    target->copyH2D(data.get(), headers.getPtr(), static_cast<int64_t>(nShapes * kHeaderBytes), 0, nullptr);
    target->copyH2D(data.get(), segments.getPtr(), static_cast<int64_t>(segIdx * kSegmentBytes),
                    static_cast<int64_t>(nShapes * kHeaderBytes), nullptr);
    target->copyH2D(data.get(), nodes.getPtr(), static_cast<int64_t>(nodes.getSize() * kNodeBytes),
                    static_cast<int64_t>(base), nullptr);
    // One wait covers all three uploads; it must come before the host arrays go out of scope.
    target->waitForCompletion();

    // Members are set only once the data is complete on the device, so no failure above can leave
    // counts without a buffer.
    m_data = std::move(data);
    m_nHeaders = static_cast<uint32_t>(nShapes);
    m_nSegs = static_cast<uint32_t>(segIdx);
    // bottomNodes was not advanced by the top tree, so it still names that tree's first node.
    m_root = static_cast<uint32_t>(bottomNodes);
    m_topItems = static_cast<uint32_t>(topKeys.getSize());
    return kOk;
}

void CurveRayCastFunc::updateTransform(const Array<ShapeBase*>& shapes, RayCastAccelBase*)
{
    // The shape count must equal the compiled header count, because top tree keys are positions in
    // the shape list.
    if (!m_data || !m_data->m_device || m_topItems == 0 || shapes.getSize() != m_nHeaders) return;
    Array<unsigned, 0> keys;
    Array<Aabb, 0> boxes;
    if (!topItems(shapes, keys, boxes))
    {
        allocationFailed();
        return;
    }
    // The top tree's room was sized for the compiled curves; other curves
    // would not fit it.
    if (keys.getSize() != m_topItems) return;
    InplaceBVH top;
    top.build(keys.getPtr(), boxes.getPtr(), static_cast<int>(keys.getSize()));
    // With 8 bottom nodes, the top tree begins 8 node sizes past the tree offset. Headers,
    // segments and bottom trees stay as compiled, so a change to the segments themselves needs a
    // new compile.
    const uint64_t at = treeOffset(m_nHeaders, m_nSegs) + kNodeBytes * m_root;
    const uint64_t size = top.getNodeCount() * kNodeBytes;
    // A tree that would run past the end of the buffer is not uploaded, and the old one stays in
    // use.
    if (size == 0 || at + size > static_cast<uint64_t>(m_data->getByteSize())) return;
    kvn::Device* device = m_data->m_device;
    device->copyH2D(m_data.get(), top.getNodes().getPtr(), static_cast<int64_t>(size), static_cast<int64_t>(at),
                    nullptr);
    device->waitForCompletion();
}

int CurveRayCastFunc::castRays(const WorldRTGpu* world, kvn::Buffer<Ray>* rays, kvn::Buffer<Hit>* hits,
                               kvn::Buffer<HitNormal>* hitNormals, kvn::Buffer<int>* nRays,
                               kvn::Buffer<int>* rayFlags, kvn::Buffer<unsigned int>*, const kvn::ThreadsToExec& exec,
                               kvn::Buffer<int>* indexMap, char (&options)[KernelSettings::kCompileOptionSize],
                               uint32_t renderLayerMask) const
{
    if (m_nHeaders == 0 || !m_data || !world) return kOk;
    // This define is added to the caller's own option text and is still there after the call,
    // whereas the index define below goes only into the local copy.
    if (hitNormals) appendOption(options, kHitNormalDefine);
    // The index map's define is part of the caller's text when it casts
    // indexed rays; a map passed without it must still be bound and read.
    char text[KernelSettings::kCompileOptionSize];
    std::snprintf(text, sizeof text, "%s", options);
    if (indexMap && !std::strstr(text, kIndexedDefine)) appendOption(text, kIndexedDefine);

    const kvn::Device* device = world->getDevice();
    // The option text is part of the request, so the defines must be final before the kernel is
    // fetched.
    const kvn::Kernel* kernel =
        ClKernels::getProgramKernel(device, ClKernels::KernelProgram::RayCastCurveKernels, kKernelName, text);
    if (!kernel) return kKernelMissing;

    kvn::Launcher launcher(device, kernel);
    // The 7 extra places are rays, hits, ray count, ray flags, curve data and the optional hit
    // normals and index map. Binding another buffer means raising this number.
    kvn::BufferInfo buffers[WorldRTGpu::kSceneBufferCount + 7] = {};
    int n = 0;
    for (int i = 0; i < WorldRTGpu::kSceneBufferCount; ++i) buffers[n++] = {world->getSceneBuffer(i), 0};
    buffers[n++] = {rays, 0};
    buffers[n++] = {hits, 0};
    buffers[n++] = {nRays, 0};
    // A null buffer binds a null pointer: the kernel then lets every
    // visibility bit count.
    buffers[n++] = {rayFlags, 0};
    buffers[n++] = {m_data.get(), 0};
    // Optional buffers are bound only along with their define, and hit normals come before the
    // index map. With neither, the list simply ends at the curve data.
    if (hitNormals) buffers[n++] = {hitNormals, 0};
    if (indexMap) buffers[n++] = {indexMap, 0};
    launcher.setBuffers(buffers, n);
    launcher.setConst(m_nHeaders);
    launcher.setConst(m_nSegs);
    launcher.setConst(m_root);
    launcher.setConst(renderLayerMask);
    float ms = 0.f;
    // A failed launch is reported with the same status as a kernel that could not be obtained.
    return launcher.launch2D(exec, nullptr, ms) == CL_SUCCESS ? kOk : kKernelMissing;
}
} // namespace Tarnel
