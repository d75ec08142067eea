/*
 * Keeps a scene's geometry in device pools for four-wide hardware-style traversal and casts ray
 * lists over it. Compiling drops the blocks of changed shapes, sizes the pools, uploads what is
 * not yet there, fills the node headers and then builds one top-level tree over all non-curve
 * nodes, whose root goes into the shared impl. Casting reads that root and the pools, so it
 * follows a compile; it runs a first kernel that stores hits in a buffer of the impl and a second
 * that turns them into shading records. Segments stay keyed by shape pointer between compiles, the
 * top level under the null key.
 */
#include "RayCast/RayCastHWI.h"

#include "Common/LogWriter.h"
#include "Common/TransformNode.h"
#include "Core/ClKernels/KernelSourceLists.h"
#include "Core/PolygonMesh.h"
#include "Core/ShapeBase.h"
#include "RayCast/Bvh4.h"
#include "RayCast/RayCastHWIImpl.h"
#include "RayCast/RayCastLaunch.h"
#include "RayCast/RayCastUpload.h"

#include <Base/Error.h>
#include <Base/LogWriter.h>
#include <Base/NodeType.h>
#include <Base/ShapeType.h>

#include <kvn/Device.h>
#include <kvn/DeviceUtils.h>
#include <kvn/Launcher.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace TarnelNext
{
namespace
{
constexpr const char* kHwiWhere = "RayCastHWI::compile";
// Status of a program that cannot be built or launched.
constexpr int kHwiInternalError = -18;
constexpr uint64_t kHwiAlignment = HWI_CACHE_ALIGNMENT;
// The kernel addresses the BVH pool with 32-bit byte offsets.
constexpr uint64_t kHwiMaxBvhPool = uint64_t(1) << 32;

// Rounds up to a multiple of 256: 0 stays 0, 256 stays 256 and 257 becomes 512.
uint64_t hwiRound256(uint64_t n) { return (n + kHwiAlignment - 1) / kHwiAlignment * kHwiAlignment; }

const ShapeBase* hwiShape(const TransformNode* n)
{
    // The node type is checked before the static_cast, so a node that is not a shape gives null;
    // callers use that as their test for a shape.
    return n->getType() == Tarnel::NODE_SHAPE ? static_cast<const ShapeBase*>(n) : nullptr;
}

const Bvh4<FatBVH>* hwiBvh4(const ShapeBase& shape)
{
    const void* p = shape.getHWIAccStructure();
    // dynamic_cast cannot start from void*, so the pointer is first taken back to the
    // ReferencedObject base. A structure of another kind yields null, the same answer as no
    // structure.
    return p ? dynamic_cast<const Bvh4<FatBVH>*>(static_cast<const Tarnel::ReferencedObject*>(p)) : nullptr;
}

// A BVH-pool segment: 256-byte aligned (every size in the pool is a
// multiple of 256) and wholly below 4 GiB.
Tarnel::MemSegment hwiAllocateBvh(RayCastImpl& m, uint64_t bytes)
{
    // The size is rounded as well as the alignment requested, which keeps the next segment in the
    // pool on a 256-byte boundary. A segment ending exactly at 4 GiB passes the check below, since
    // its last byte still has a 32-bit offset.
    const Tarnel::MemSegment s = RayCastUpload::allocate(m, m.m_bvhMem, hwiRound256(bytes), kHwiAlignment, kHwiWhere);
    if (s.offset + s.size > kHwiMaxBvhPool || s.offset % kHwiAlignment != 0)
    {
        Tarnel::MemSegment copy = s;
        // The segment goes back to the pool before the error is raised, as no segment map knows it
        // yet and nobody else could free it.
        m.m_bvhMem->free(copy);
        RayCastUpload::fail(m, kHwiWhere,
                            s.offset % kHwiAlignment ? "a hardware BVH segment is not 256-byte aligned"
                                                     : "the hardware BVH pool passed 4 GiB");
    }
    return s;
}

// Surface area of a world box: the re-braiding order.
float hwiArea(const Aabb& b)
{
    const float dx = b.m_max.x - b.m_min.x, dy = b.m_max.y - b.m_min.y, dz = b.m_max.z - b.m_min.z;
    return 2.f * (dx * dy + dy * dz + dz * dx);
}

// True when there is no inner node to open: no tree, a root reference carrying the leaf flag, or
// no node bytes. appendNodes relies on callers having ruled these cases out.
bool hwiRootIsLeaf(const FatBVH* bvh) { return !bvh || (bvh->getRootOffset() & BVH_LEAF_FLAG) || bvh->getNodeBytes() == 0; }
} // namespace

// The debug flag depends only on the variable being defined; a value of 0 sets it too.
RayCastHWIImpl::RayCastHWIImpl(const kvn::Device* device)
    : RayCastImpl(device)
    , m_debug(std::getenv("TNN_HWI_DEBUG") != nullptr)
{
    // castRays grows the buffer again and raises the error if it still fails.
    if (!m_hits->isAllocated()) LogWriter::getInstance().print(Tarnel::LOG_ERROR, "Buffer allocation failure\n");
}

// Bounds a local box after scale, rotation and translation without visiting its eight corners.
// Each output axis is a sum of one term per input axis, so the smallest and largest term can be
// picked separately. The quaternion has to be of unit length for r to be a rotation.
Aabb RayCastHWIImpl::worldBox(const TransformNode* xform, const Aabb& box)
{
    const float4 s = xform->getScale(0), q = xform->getQuaternion(0), t = xform->getTranslation(0);
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    const float r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                           {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                           {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
    const float sc[3] = {s.x, s.y, s.z};
    const float mn[3] = {box.m_min.x, box.m_min.y, box.m_min.z}, mx[3] = {box.m_max.x, box.m_max.y, box.m_max.z};
    const float tr[3] = {t.x, t.y, t.z};
    float outMin[3], outMax[3];
    for (int i = 0; i < 3; ++i)
    {
        outMin[i] = outMax[i] = tr[i];
        for (int j = 0; j < 3; ++j)
        {
            // A negative factor swaps the ends: m = -2 over the range 1 to 3 gives a = -2 and b =
            // -6, so the minimum takes -6 and the maximum -2. Mirroring scales are covered the
            // same way.
            const float m = r[i][j] * sc[j];
            const float a = m * mn[j], b = m * mx[j];
            outMin[i] += std::min(a, b);
            outMax[i] += std::max(a, b);
        }
    }
    // Aabb takes the maximum first, then the minimum.
    return Aabb(float4{outMax[0], outMax[1], outMax[2], 0.f}, float4{outMin[0], outMin[1], outMin[2], 0.f});
}

// Opens the upper levels of one shape's tree and adds a top-level leaf for each subtree found,
// with its box in world space. Descent stops at depth 2, so four-way nodes give at most 16 leaves
// per shape; tree leaves met earlier are added where they stand.
void RayCastHWIImpl::appendNodes(const FatBVH* bvh, u32 shapeId, const TransformNode* xform,
                                 Tarnel::Array<Aabb>& boxes, Tarnel::Array<FatBVH::LeafNode>& leaves)
{
    std::vector<TempData> stack;
    stack.reserve(128);
    // The root enters with a default box, which is harmless only because an inner root is opened
    // and its box never read.
    stack.push_back({bvh->getRootOffset(), 0, Aabb()});
    const uint64_t bytes = bvh->getNodeBytes();
    while (!stack.empty())
    {
        const TempData e = stack.back();
        stack.pop_back();
        if (e.m_node & BVH_LEAF_FLAG)
        {
            // Boxes and leaves are pushed as a pair; their indices must stay equal for the
            // top-level build.
            TN_ASSERT(boxes.pushBack(worldBox(xform, e.m_box)) && leaves.pushBack({shapeId, e.m_node, 0, 0}),
                      "no memory for the top-level leaves", -2);
            continue;
        }
        // Node references count in BVH_UNIT steps with flag bits mixed in, so the mask comes first
        // and the product is formed in 64 bits.
        const uint64_t at = uint64_t(e.m_node & BVH_OFFSET_MASK) * BVH_UNIT;
        // Testing at > bytes first keeps the unsigned subtraction from wrapping. A reference that
        // does not leave room for a whole node is skipped.
        if (at > bytes || bytes - at < sizeof(BoxNodeF32)) continue;
        BoxNodeF32 n;
        std::memcpy(&n, bvh->getNodePtr() + at, sizeof(n));
        const auto childBox = [&n](int k) {
            const float* b = n.m_box[k];
            // The node stores each child's minimum in the first three floats and its maximum in
            // the last three, the reverse of the constructor's order.
            return Aabb(float4{b[3], b[4], b[5], 0.f}, float4{b[0], b[1], b[2], 0.f});
        };
        if (e.m_depth < 2)
        {
            for (int k = 0; k < 4; ++k)
                if (n.m_child[k] != BVH_INVALID_IDX) stack.push_back({n.m_child[k], e.m_depth + 1, childBox(k)});
            continue;
        }
        // At the depth limit the node becomes one leaf, bounded by the union of its valid
        // children.
        Aabb box;
        for (int k = 0; k < 4; ++k)
            if (n.m_child[k] != BVH_INVALID_IDX) box.grow(childBox(k));
        TN_ASSERT(boxes.pushBack(worldBox(xform, box)) && leaves.pushBack({shapeId, e.m_node, 0, 0}),
                  "no memory for the top-level leaves", -2);
    }
}

RayCastHWI::RayCastHWI(const kvn::Device* device) : m_impl(std::make_unique<RayCastHWIImpl>(device)) {}

RayCastHWI::~RayCastHWI() = default;

// In units of 256 bytes, so a top level at byte 1024 of the pool reads as 4. TN_INVALID_IDX means
// there is no top level.
u32 RayCastHWI::getBvhRootOffset() const { return m_impl->m_bvhRoot; }

// Is 0 as well when no top level exists; getBvhRootOffset is what tells the two cases apart.
u32 RayCastHWI::getBvh4RootNode() const { return m_impl->m_topRoot; }

u32 RayCastHWI::getBvh4TotalNodes() const { return m_impl->m_topSlots; }

const kvn::Buffer<char>* RayCastHWI::getBuffer(BufferType type) const { return m_impl->poolBuffer(type); }

void RayCastHWI::compile(const kvn::Device* device, NodeFactory*, XformNodeHeader* headers,
                         const Tarnel::Array<const TransformNode*, 128>& nodes)
{
    LogWriter& log = LogWriter::getInstance();
    log.print(Tarnel::LOG_BASE, "> RayCastHWI::compile\n");
    RayCastHWIImpl& m = *m_impl;

    std::vector<const TransformNode*> items;
    for (const TransformNode* n : nodes)
    {
        const ShapeBase* shape = hwiShape(n);
        // Curve shapes are left out here, while nodes that are not shapes stay in and later get a
        // whole leaf.
        if (shape && shape->getShapeType() == Tarnel::SHAPE_CURVE) continue;
        items.push_back(n);
    }
    // The old top level goes in any case: an emptied scene must not keep
    // answering with the shapes it had.
    m.m_bvhRoot = TN_INVALID_IDX;
    m.m_topRoot = 0;
    m.m_topSlots = 0;
    // The top level is filed under the null key, so this returns its segment and leaves the
    // shapes' blocks in place.
    m.m_bvhSegments.onDelete(nullptr);
    if (items.empty()) return;
    m.m_faceBytes = m.m_vtxBytes = m.m_bvhBytes = 0;

    for (const TransformNode* n : items)
    {
        const ShapeBase* shape = hwiShape(n);
        if (!shape) continue;
        // A shape whose change counter moved loses its face, vertex and BVH segments together, so
        // the find tests further down miss and upload it afresh. Shapes without a recorded counter
        // are passed over.
        const auto it = m.m_changeCounters.find(shape);
        if (it == m.m_changeCounters.end() || it->second == shape->getShapeChangeCounter()) continue;
        m.m_faceSegments.onDelete(shape);
        m.m_vtxSegments.onDelete(shape);
        m.m_bvhSegments.onDelete(shape);
        m.m_changeCounters.erase(it);
    }

    // Pools sized for the whole scene, so that growing (a copy) is rare.
    uint64_t faceTotal = 0, vtxTotal = 0, bvhTotal = 0;
    for (const TransformNode* n : items)
    {
        const ShapeBase* shape = hwiShape(n);
        if (!shape || shape->getShapeType() != Tarnel::SHAPE_POLYGON_MESH) continue;
        faceTotal += RayCastUpload::round16(shape->getFaceBufferSize()) + 16;
        vtxTotal += RayCastUpload::round16(shape->getVtxBufferSize()) +
                    RayCastUpload::round16(shape->getNormalBufferSize()) +
                    RayCastUpload::round16(shape->getUvBufferSize());
        // Four slots fill 256 bytes and a started group counts whole: 5 slots take 512.
        if (const Bvh4<FatBVH>* b = hwiBvh4(*shape)) bvhTotal += (uint64_t(b->getTotalNodes()) + 3) / 4 * 256;
    }
    // Beyond the mesh blocks, the BVH pool gets 512 bytes per item for the top level: 10 items add
    // 5120.
    if (!m.m_faceMem->resize(faceTotal, true) || !m.m_vtxMem->resize(vtxTotal, true) ||
        !m.m_bvhMem->resize(bvhTotal + 2 * items.size() * 256, true))
        RayCastUpload::fail(m, kHwiWhere, "the ray-cast pools cannot be sized for the scene");

    RayCastUpload::Staging staging;
    Bvh4ShapeMaps shapeMaps;
    std::vector<Aabb> worldBoxes;
    worldBoxes.reserve(items.size());
    for (const TransformNode* n : items)
    {
        // Pushed before the test for a shape, so worldBoxes[i] matches items[i] even for nodes
        // that are skipped below.
        worldBoxes.push_back(n->getWorldAabb());
        const ShapeBase* shape = hwiShape(n);
        if (!shape) continue;
        XformNodeHeader& h = headers[n->getXformId()];
        h.u.m_shapeData.m_nUvSets = u16(shape->getNUvSets());
        h.u.m_shapeData.m_uvBufferStride = u16(shape->getUVBufferStride());
        if (shape->getShapeType() != Tarnel::SHAPE_POLYGON_MESH) continue;
        const auto* mesh = dynamic_cast<const PolygonMesh*>(shape);
        if (mesh && !m.m_faceSegments.find(shape))
            RayCastUpload::uploadFaces(m, device, *mesh, h, staging, kHwiWhere);
        if (!m.m_vtxSegments.find(shape)) RayCastUpload::uploadVertices(m, device, *shape, h, kHwiWhere);
        // The map is collected even when the geometry is already in the pools, because the top
        // level is rebuilt on every compile that has items and needs it.
        if (mesh) shapeMaps[n->getXformId()] = const_cast<Bvh4NodeMap*>(&mesh->getBvh2Bvh4NodesIdxMap());
        const Bvh4<FatBVH>* bvh4 = hwiBvh4(*shape);
        if (!bvh4 || bvh4->getTotalNodes() == 0)
        {
            h.u.m_shapeData.m_bvhOffset = TN_INVALID_IDX;
            continue;
        }
        // A block kept from an earlier compile is not copied again and its header offset is not
        // rewritten; the header is relied on to still hold it.
        if (m.m_bvhSegments.find(shape)) continue;
        const uint64_t b = uint64_t(bvh4->getTotalNodes()) * BVH4_SLOT_BYTES;
        m.m_bvhBytes += b;
        const Tarnel::MemSegment s = hwiAllocateBvh(m, b);
        const_cast<ShapeBase*>(shape)->addCallback(&m.m_bvhSegments);
        m.m_bvhSegments.add(shape, s);
        RayCastUpload::upload(device, s, 0, bvh4->getBvh4Data(), b);
        // Stored in 256-byte units: a block at byte 768 is written as 3.
        h.u.m_shapeData.m_bvhOffset = u32(s.offset / kHwiAlignment);
    }

    // Instances take their parent's geometry offsets and node map.
    for (const TransformNode* n : items)
    {
        // This needs a second pass: an instance may come before its parent in the list, and the
        // parent's offsets are filled in only during the first.
        const ShapeBase* shape = hwiShape(n);
        if (!shape || shape->getShapeType() != Tarnel::SHAPE_INSTANCE || !shape->getParent()) continue;
        const auto* base = dynamic_cast<const PolygonMesh*>(shape->getParent());
        if (!base) continue;
        shapeMaps[n->getXformId()] = const_cast<Bvh4NodeMap*>(&base->getBvh2Bvh4NodesIdxMap());
        const u32 parent = base->getXformId();
        XformNodeHeader& h = headers[n->getXformId()];
        // Material and auxiliary offset belong to the instance. They are saved before the copy
        // overwrites the whole union and put back after it.
        const u32 material = h.u.m_shapeData.m_materialIdx, aux = h.u.m_shapeData.m_auxOffset;
        std::memcpy(&h.u, &headers[parent].u, sizeof(XformShapeData));
        h.u.m_shapeData.m_materialIdx = material;
        h.u.m_shapeData.m_auxOffset = aux;
        h.u.m_shapeData.m_parent = parent;
    }

    // Top-level input: the quarter of the shapes with the largest world
    // surface area contribute their upper BVH nodes; the rest are whole.
    Tarnel::Array<FatBVH::LeafNode> leaves;
    Tarnel::Array<Aabb> boxes;
    const bool rebraid = std::getenv("TNN_REBRAIDING_DEBUG") == nullptr;
    std::vector<std::pair<float, uint64_t>> order;
    order.reserve(items.size());
    for (uint64_t i = 0; i < items.size(); ++i)
    {
        const ShapeBase* shape = hwiShape(items[i]);
        const FatBVH* bvh = shape ? shape->getAccStructure() : nullptr;
        // Nodes that are not shapes keep -1 and sort behind the shapes, whose keys are surface
        // areas.
        float key = -1.f;
        if (shape && bvh && !hwiRootIsLeaf(bvh))
            key = hwiArea(RayCastHWIImpl::worldBox(items[i], bvh->getVolume(bvh->getRootOffset())));
        else if (shape)
            key = hwiArea(worldBoxes[i]);
        order.push_back({key, i});
    }
    // Equal areas keep their scene order, so an unchanged scene yields the same leaf order each
    // time.
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    // Integer division: 10 items open 2 shapes, and fewer than 4 open none. Defining
    // TNN_REBRAIDING_DEBUG turns the splitting off.
    const uint64_t braided = rebraid ? items.size() / 4 : 0;
    for (uint64_t k = 0; k < order.size(); ++k)
    {
        const uint64_t i = order[k].second;
        const TransformNode* n = items[i];
        const ShapeBase* shape = hwiShape(n);
        const FatBVH* bvh = shape ? shape->getAccStructure() : nullptr;
        // A shape whose BVH is one leaf stays whole: it is entered at its
        // bottom root.
        if (k < braided && shape && bvh && !hwiRootIsLeaf(bvh) && shapeMaps.count(n->getXformId()))
        {
            // These leaves name nodes of the shape's FatBVH while the pool holds its Bvh4 data,
            // which is why a shape without an entry in shapeMaps is not split.
            RayCastHWIImpl::appendNodes(bvh, n->getXformId(), n, boxes, leaves);
            continue;
        }
        TN_ASSERT(leaves.pushBack({n->getXformId(), 0, 0, 0}) && boxes.pushBack(worldBoxes[i]),
                  "no memory for the top-level leaves", -2);
    }

    FatBVH* top = new FatBVH();
    // The leaf count is tested first, so it is narrowed to int only once it is known to be within
    // the limit.
    if (leaves.getSize() > uint64_t(FatBVH::kMaxLeaves) ||
        !top->build(leaves.getPtr(), boxes.getPtr(), int(leaves.getSize()), true))
    {
        top->removeReference();
        RayCastUpload::fail(m, kHwiWhere, "the top-level BVH cannot be built");
    }
    Bvh4NodeMap topMap;
    Bvh4<FatBVH>* topBvh4 = nullptr;
    try
    {
        topBvh4 = new Bvh4<FatBVH>(top, 0, true, boxes.getPtr(), topMap, shapeMaps, nullptr, true);
        const uint64_t b = uint64_t(topBvh4->getTotalNodes()) * BVH4_SLOT_BYTES;
        const Tarnel::MemSegment s = hwiAllocateBvh(m, b);
        // Filed without a shape callback; the next compile releases it through the null key.
        m.m_bvhSegments.add(nullptr, s);
        RayCastUpload::upload(device, s, 0, topBvh4->getBvh4Data(), b);
        // The uploads have to finish before the host trees they read are released below, and
        // before the root is published.
        kvn::DeviceUtils::waitForCompletion(device);
        // Set only after the upload has completed. If anything above throws, the root keeps the
        // invalid value given at the start.
        m.m_bvhRoot = u32(s.offset / kHwiAlignment);
        m.m_topRoot = topBvh4->getRootBvh4Node();
        m.m_topSlots = topBvh4->getTotalNodes();
    }
    catch (...)
    {
        // Still null when the Bvh4 constructor itself threw. The references are dropped here and
        // the error goes on to the caller.
        if (topBvh4) topBvh4->removeReference();
        top->removeReference();
        throw;
    }
    topBvh4->removeReference();
    top->removeReference();
    log.print(Tarnel::LOG_BASE, "< RayCastHWI::compile\n");
}

void RayCastHWI::castRays(const kvn::Buffer<u32>* rayIndices, int n, const kvn::Buffer<u32>* rayCount,
                          const kvn::Buffer<u32>* rayFlags, const kvn::Buffer<char>* xformHeaders,
                          const kvn::Buffer<char>* auxData, const kvn::Buffer<char>* rays,
                          const kvn::Buffer<ShaderInputs>* shadingData, kvn::Buffer<float4>* transmission,
                          float motionBlur, u32 renderMode)
{
    RayCastHWIImpl& m = *m_impl;
    kvn::Device* device = const_cast<kvn::Device*>(m.m_device);
    TN_ASSERT(device && device->m_type == kvn::DEVICE_TYPE_CL, "castRays needs an OpenCL device", kHwiInternalError);
    if (n <= 0) return;
    // One record per ray index: the ray list may name any ray of the rays
    // buffer.
    const int64_t nRays = rays ? rays->getByteSize() / 32 : 0;
    // A list of 100 indices over a 32000-byte ray buffer needs 1000 records, as an index can be as
    // high as 999. The buffer only grows here; shorter lists reuse the larger one.
    const int64_t records = std::max<int64_t>(n, nRays);
    if (m.m_hits->getSize() < records)
    {
        if (!m.m_hits->setSize(records, false))
        {
            LogWriter::getInstance().print(Tarnel::LOG_ERROR, "Buffer allocation failure\n");
            Tarnel::ErrorStruct::processError(__FILE__, __LINE__, "RayCastHWI::castRays",
                                              "the first-pass hit buffer cannot grow",
                                              RayCastUpload::kOutOfDeviceMemory);
        }
    }

    // A copy, so that the definitions of this launch do not pile up in the caster's own options.
    kvn::CompileOptions options = m.m_compileOptions;
    if (motionBlur > 0.f) options.addDefinition("ENABLE_MOTION_BLUR=1");
    RayCastLaunch::addRenderModeDefinitions(options, renderMode);
    // No device here has the node-intersection instruction: the kernels
    // always carry the reference model.
    options.addDefinition("USE_REFERENCE_IMPL=1");
    options.addDefinition("WG_SIZE=64");
    const std::string text = kvn::CompileOptions::getCompileOptions(options, device->m_type);

    const std::string castFile = m.m_kernelPaths.getSourcePath("RayCastHWIKernels", device->m_type);
    const ClKernels::SourceList castSources = ClKernels::programSources(ClKernels::Program::RayCastHWI);
    // Both kernels are fetched with the same option text before anything is launched, so a program
    // that fails to build leaves no half-finished cast.
    const kvn::Kernel* cast = device->getKernel(castFile.c_str(), "RayCastKernel", text.c_str(), castSources.m_texts,
                                                castSources.m_count, nullptr, 0, true);
    TN_ASSERT(cast, "RayCastKernel does not build", kHwiInternalError);
    const std::string fillFile = m.m_kernelPaths.getSourcePath("RayCastSimpleKernels", device->m_type);
    const ClKernels::SourceList fillSources = ClKernels::programSources(ClKernels::Program::RayCastSimple);
    const kvn::Kernel* fill = device->getKernel(fillFile.c_str(), "FillHitsKernel", text.c_str(), fillSources.m_texts,
                                                fillSources.m_count, nullptr, 0, true);
    TN_ASSERT(fill, "FillHitsKernel does not build", kHwiInternalError);

    // The record count is handed on as a 32-bit integer, hence the clamp for larger buffers.
    const int32_t capacity = int32_t(std::min<int64_t>(m.m_hits->getSize(), INT32_MAX));
    const RayCastLaunch::CastArguments args{getBuffer(BUFFER_BVH), getBuffer(BUFFER_FACE), getBuffer(BUFFER_VTX),
                                            auxData,  xformHeaders, rayIndices, rays, rayCount, rayFlags,
                                            shadingData, m.m_hits.get(), transmission};
    // The first kernel writes its hits into m_hits and the second reads them from there, so both
    // must share this one argument set. n is the length of the ray list, capacity the room in the
    // hit buffer.
    RayCastLaunch::castAndFill(device, cast, fill, args, m.m_bvhRoot, n, capacity, kHwiInternalError);
}
} // namespace TarnelNext
