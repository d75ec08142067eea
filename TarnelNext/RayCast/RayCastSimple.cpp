/*
 * Puts a scene's meshes and a top-level BVH over all gathered nodes into device memory pools, then
 * launches the OpenCL kernels that trace rays through them and fill the shading inputs. compile
 * uploads the meshes the segment maps do not already hold, writes their offsets into the node
 * headers, rebuilds the top level and publishes its root word last. Both cast entry points go
 * through cast, which reads that root word and the pool buffers, so compile has to run first and
 * again after the scene changes. Bytes queued for upload live in a staging list until compile has
 * waited for the device.
 */
#include "RayCast/RayCastSimple.h"

#include "Common/LogWriter.h"
#include "Common/TransformNode.h"
#include "Core/ClKernels/KernelSourceLists.h"
#include "Core/KernelLibrary.h"
#include "Core/PolygonMesh.h"
#include "Core/ShapeBase.h"
#include "RayCast/FatBVH.h"
#include "RayCast/MeshBlocks.h"
#include "RayCast/PlaneNodes.h"
#include "RayCast/RayCastImpl.h"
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
#include <cfloat>
#include <cstring>
#include <string>
#include <vector>

namespace TarnelNext
{
namespace
{
constexpr int kRcsOutOfDeviceMemory = RayCastUpload::kOutOfDeviceMemory;
// Status of a program that cannot be built or launched.
constexpr int kRcsInternalError = -18;

uint64_t rcsRound16(uint64_t n) { return RayCastUpload::round16(n); }

constexpr const char* kRcsWhere = "RayCastSimple::compile";

// Null means the node is no shape; compile still gives such a node a top-level leaf but uploads
// nothing for it.
const ShapeBase* rcsShape(const TransformNode* n)
{
    return n->getType() == Tarnel::NODE_SHAPE ? static_cast<const ShapeBase*>(n) : nullptr;
}

[[noreturn]] void rcsFail(RayCastImpl& m, const char* message) { RayCastUpload::fail(m, kRcsWhere, message); }

Tarnel::MemSegment rcsAllocate(RayCastImpl& m, Tarnel::DeviceMemManager* pool, uint64_t bytes)
{
    return RayCastUpload::allocate(m, pool, bytes, CACHE_ALIGNMENT, kRcsWhere);
}

void rcsUpload(const kvn::Device* device, const Tarnel::MemSegment& s, uint64_t at, const void* bytes, uint64_t n)
{
    RayCastUpload::upload(device, s, at, bytes, n);
}

// Headers and the root word count in units of CACHE_ALIGNMENT, not bytes: a segment starting at 5
// * CACHE_ALIGNMENT gives 5. The division loses nothing for segments from rcsAllocate, which asks
// for that same alignment.
u32 rcsUnits(const Tarnel::MemSegment& s, uint64_t at = 0) { return u32((s.offset + at) / CACHE_ALIGNMENT); }

using RcsStaging = RayCastUpload::Staging;

// The OpenCL walk reads the trees in its own form (PlaneNodes); the host walk
// reads the pools as FatBVH lays them out.
bool rcsDeviceForm(const kvn::Device* device) { return device->m_type == kvn::DEVICE_TYPE_CL; }

// The top-level tree's device form; its leaves tell which shapes the walk
// takes in the world's frame (placed by the identity, bit for bit).
void rcsDeviceTop(RayCastImpl& m, const kvn::Device* device, const XformNodeHeader* headers,
                  const Tarnel::Array<const TransformNode*>& nodes, std::vector<uint8_t>& tree, uint32_t rootWord)
{
    if (!rcsDeviceForm(device)) return;
    std::vector<uint8_t> unplaced;
    for (const TransformNode* n : nodes)
    {
        const u32 uid = n->getXformId();
        // The table is indexed by transform id, not by position in the list, and grows as larger
        // ids turn up. Ids 2 and 5 give six entries, of which 0, 1, 3 and 4 stay 0 and so count as
        // placed.
        if (uid >= unplaced.size()) unplaced.resize(size_t(uid) + 1, 0);
        unplaced[uid] = Scene_isUnplaced(headers + uid) ? 1 : 0;
    }
    // The rewrite works inside the given bytes and cannot change the vector's length, which is why
    // compile can still upload getNodeBytes() bytes afterwards.
    if (!PlaneNodes::rewrite(tree.data(), tree.size(), rootWord, unplaced))
        rcsFail(m, "the top-level BVH's node links are malformed");
}

// A kernel of the cast program compiled with the option text.
const kvn::Kernel* rcsKernel(RayCastImpl& m, const char* name, const std::string& options)
{
    kvn::Device* device = const_cast<kvn::Device*>(m.m_device);
    // The source path and source list are looked up only when the builder runs. It captures locals
    // by reference, so it must not be called after this function has returned.
    return m.m_kernels.get(device, name, options, [&] {
        const std::string file = m.m_kernelPaths.getSourcePath("RayCastSimpleKernels", device->m_type);
        const ClKernels::SourceList sources = ClKernels::programSources(ClKernels::Program::RayCastSimple);
        return device->getKernel(file.c_str(), name, options.c_str(), sources.m_texts, sources.m_count, nullptr, 0,
                                 true);
    });
}

// Builds the tree's bytes in staging, converts them for an OpenCL device, and records the segment
// under the shape so that the next compile finds it and skips the upload. The bytes stay in
// staging because the upload may still be reading them when this returns.
void rcsUploadBvh(RayCastImpl& m, const kvn::Device* device, const ShapeBase& shape, const FatBVH& bvh,
               XformNodeHeader& h, RcsStaging& staging)
{
    staging.push_back(MeshBlocks::meshTree(bvh));
    if (rcsDeviceForm(device) && !staging.back().empty())
    {
        std::vector<uint8_t> form;
        const std::vector<uint8_t>& tree = staging.back();
        if (!PlaneNodes::meshTree(tree.data(), tree.size(), reinterpret_cast<const uint8_t*>(shape.getVtxPtr()),
                                  shape.getVtxBufferSize(), form))
            rcsFail(m, "a mesh's BVH has malformed links or names a vertex the mesh lacks");
        // The converted tree replaces its source only now, since the conversion was reading from
        // that same staging entry. Size, allocation and upload below all refer to the replaced
        // bytes.
        staging.back() = std::move(form);
    }
    const std::vector<uint8_t>& bytes = staging.back();
    m.m_bvhBytes += bytes.size();
    if (bytes.empty())
    {
        // A mesh with an empty tree gets the invalid index and no segment, so each later compile
        // comes through here again for it.
        h.u.m_shapeData.m_bvhOffset = TN_INVALID_IDX;
        return;
    }
    // The segment is rounded up but only the real bytes are copied: a tree of 100 bytes takes 112,
    // and the last 12 are not written.
    const Tarnel::MemSegment s = rcsAllocate(m, m.m_bvhMem, rcsRound16(bytes.size()));
    const_cast<ShapeBase&>(shape).addCallback(&m.m_bvhSegments);
    m.m_bvhSegments.add(&shape, s);
    rcsUpload(device, s, 0, bytes.data(), bytes.size());
    h.u.m_shapeData.m_bvhOffset = rcsUnits(s);
}
// On the host device, the host walk's tree copies from the pools as they now
// stand, and of the top-level tree of topBytes at the root word. Without them
// (another device, or a copy that cannot be made) the host walk reads the
// pools, with the same hits.
void rcsCopyHostTrees(RayCastImpl& m, const XformNodeHeader* headers, const Tarnel::Array<const TransformNode*>& nodes,
                      uint64_t topBytes)
{
    const kvn::Buffer<char>* bvh = m.m_bvhMem->getMemPtr();
    const kvn::Buffer<char>* vtx = m.m_vtxMem->getMemPtr();
    const kvn::Buffer<char>* faces = m.m_faceMem->getMemPtr();
    if (!bvh || !vtx || !faces || !bvh->m_device || bvh->m_device->m_type != kvn::DEVICE_TYPE_HOST ||
        !bvh->isAllocated() || !vtx->isAllocated() || !faces->isAllocated())
        return;
    std::vector<u32> uids;
    uids.reserve(nodes.getSize());
    for (const TransformNode* n : nodes) uids.push_back(n->getXformId());
    // The ids restrict the copies to the nodes of this compile. The top-level tree is copied only
    // once the mesh trees have succeeded; on failure the cast results do not depend on it, so a
    // debug message is enough.
    if (!m.m_hostTrees.build(headers, uids, static_cast<const u8*>(bvh->getHandle()), uint64_t(bvh->getByteSize()),
                             static_cast<const u8*>(vtx->getHandle()), uint64_t(vtx->getByteSize()),
                             static_cast<const u8*>(faces->getHandle()), uint64_t(faces->getByteSize())))
        LogWriter::getInstance().print(Tarnel::LOG_DEBUG, "RayCastSimple::compile: the host walk reads the pools\n");
    else
        m.m_hostTrees.copyTop(headers, static_cast<const u8*>(bvh->getHandle()), uint64_t(bvh->getByteSize()), m.m_bvhRoot,
                              topBytes);
}
} // namespace

RayCastSimple::RayCastSimple(const kvn::Device* device) : m_impl(std::make_unique<RayCastImpl>(device)) {}

RayCastSimple::~RayCastSimple() = default;

u32 RayCastSimple::getBvhRootOffset() const { return m_impl->m_bvhRoot; }

const kvn::Buffer<char>* RayCastSimple::getBuffer(BufferType type) const { return m_impl->poolBuffer(type); }

void RayCastSimple::compile(const kvn::Device* device, NodeFactory*, XformNodeHeader* headers,
                            const Tarnel::Array<const TransformNode*, 128>& nodes)
{
    LogWriter& log = LogWriter::getInstance();
    log.print(Tarnel::LOG_BASE, "> RayCastSimple::compile\n");
    RayCastImpl& m = *m_impl;

    Tarnel::Array<const TransformNode*> gathered;
    for (const TransformNode* n : nodes)
    {
        const ShapeBase* shape = rcsShape(n);
        // Curves are left out of the list altogether, so they get neither a leaf nor an upload
        // here. Nodes that are no shapes pass this test and are kept.
        if (shape && shape->getShapeType() == Tarnel::SHAPE_CURVE) continue;
        TN_ASSERT(gathered.pushBack(n), "no memory for the ray-cast node list", -2);
    }
    // These are copies of pool contents that are about to change. Clearing them before the
    // empty-scene return also keeps an empty scene from holding the trees of the last one.
    m.m_hostTrees.clear();
    const uint64_t j = gathered.getSize();
    if (j == 0)
    {
        // With nothing to trace only the root becomes invalid. The mesh segments stay in the
        // pools, so a later compile can use them again.
        m.m_bvhRoot = TN_INVALID_IDX;
        return;
    }
    // The root stays invalid until the new tree is in place, so a failure on the way does not
    // leave a root word pointing at the segment released next.
    m.m_bvhRoot = TN_INVALID_IDX;
    // Null is the key under which the top-level tree is recorded below. The old one goes before
    // the pools are sized and the new one is allocated.
    m.m_bvhSegments.onDelete(nullptr);
    // The totals restart with each compile; m_bvhBytes then counts just the mesh trees uploaded
    // this time, so a mesh that is kept adds nothing.
    m.m_faceBytes = m.m_vtxBytes = m.m_bvhBytes = 0;

    // Shapes whose geometry changed since their upload go again.
    for (const TransformNode* n : gathered)
    {
        const ShapeBase* shape = rcsShape(n);
        if (!shape) continue;
        const auto it = m.m_changeCounters.find(shape);
        // A shape without a recorded counter has nothing to compare and is passed over. On a
        // mismatch all three segments go together, because the upload loop decides for each pool
        // separately by whether a segment is found; one left behind would mix old and new
        // geometry.
        if (it == m.m_changeCounters.end() || it->second == shape->getShapeChangeCounter()) continue;
        m.m_faceSegments.onDelete(shape);
        m.m_vtxSegments.onDelete(shape);
        m.m_bvhSegments.onDelete(shape);
        m.m_changeCounters.erase(it);
    }

    // Pools sized for the whole scene, so that growing (a copy) is rare.
    uint64_t faceTotal = 0, vtxTotal = 0, bvhTotal = (2 * j - 1) * 128;
    // bvhTotal already holds the top level's share: 5 gathered nodes give (2 * 5 - 1) * 128 = 1152
    // bytes. Only meshes add to the totals, since instances use their parent's data.
    for (const TransformNode* n : gathered)
    {
        const ShapeBase* shape = rcsShape(n);
        if (!shape || shape->getShapeType() != Tarnel::SHAPE_POLYGON_MESH) continue;
        // A face buffer of 100 bytes counts as 112 + 16 = 128.
        faceTotal += rcsRound16(shape->getFaceBufferSize()) + 16;
        vtxTotal += rcsRound16(shape->getVtxBufferSize()) + rcsRound16(shape->getNormalBufferSize()) +
                    rcsRound16(shape->getUvBufferSize());
        const FatBVH* bvh = shape->getAccStructure();
        const uint64_t deviceTree = rcsDeviceForm(device) && bvh ? PlaneNodes::meshTreeBytes(*bvh) : 0;
        // deviceTree is 0 on a device that reads the FatBVH layout, for a shape without a BVH, or
        // when the converted tree is empty; the shape's own structure size is used then.
        bvhTotal += deviceTree ? rcsRound16(deviceTree) : rcsRound16(shape->getAccStructureSize()) + sizeof(BoxNodeF32);
    }
    if (!m.m_faceMem->resize(faceTotal, true) || !m.m_vtxMem->resize(vtxTotal, true) ||
        !m.m_bvhMem->resize(bvhTotal, true))
        rcsFail(m, "the ray-cast pools cannot be sized for the scene");

    // Declared outside the loop so that each staged tree outlives the iteration that queued its
    // upload; the list is released when compile ends, after the wait for the device.
    RcsStaging staging;
    Tarnel::Array<FatBVH::LeafNode> leaves;
    Tarnel::Array<Aabb> boxes;
    for (const TransformNode* n : gathered)
    {
        const u32 uid = n->getXformId();
        // leaves and boxes run in parallel: entry i of both belongs to the same node, and the leaf
        // carries the transform id that leads from a hit to its header. The counts must stay
        // equal, as the build takes j entries from each.
        TN_ASSERT(leaves.pushBack({uid, 0, 0, 0}) && boxes.pushBack(n->getWorldAabb()),
                  "no memory for the top-level leaves", -2);
        const ShapeBase* shape = rcsShape(n);
        if (!shape) continue;
        XformNodeHeader& h = headers[uid];
        h.u.m_shapeData.m_nUvSets = u16(shape->getNUvSets());
        h.u.m_shapeData.m_uvBufferStride = u16(shape->getUVBufferStride());
        if (shape->getShapeType() != Tarnel::SHAPE_POLYGON_MESH) continue;
        const PolygonMesh* mesh = dynamic_cast<const PolygonMesh*>(shape);
        // Each upload is skipped when the pool still holds the shape's segment, and the header's
        // offsets are then not written again. The caller therefore has to pass headers that still
        // carry the offsets of the earlier compile.
        if (mesh && !m.m_faceSegments.find(shape)) RayCastUpload::uploadFaces(m, device, *mesh, h, staging, kRcsWhere);
        if (!m.m_vtxSegments.find(shape)) RayCastUpload::uploadVertices(m, device, *shape, h, kRcsWhere);
        const FatBVH* bvh = shape->getAccStructure();
        if (!bvh || bvh->getNodeBytes() == 0)
            h.u.m_shapeData.m_bvhOffset = TN_INVALID_IDX;
        else if (!m.m_bvhSegments.find(shape))
            rcsUploadBvh(m, device, *shape, *bvh, h, staging);
    }

    // Instances take their parent's geometry offsets.
    for (const TransformNode* n : gathered)
    {
        // This needs a loop of its own: a parent may stand after its instance in the list, and its
        // offsets are final only once the loop above has finished.
        const ShapeBase* shape = rcsShape(n);
        if (!shape || shape->getShapeType() != Tarnel::SHAPE_INSTANCE || !shape->getParent()) continue;
        const u32 parent = shape->getParent()->getXformId();
        XformNodeHeader& h = headers[n->getXformId()];
        const u32 material = h.u.m_shapeData.m_materialIdx, aux = h.u.m_shapeData.m_auxOffset;
        // The copy overwrites the instance's whole shape data, so its own material and aux offset
        // are saved before and put back after. An instance with material 7 under a parent with
        // material 3 holds 3 for a moment and ends with 7.
        std::memcpy(&h.u, &headers[parent].u, sizeof(XformShapeData));
        h.u.m_shapeData.m_materialIdx = material;
        h.u.m_shapeData.m_auxOffset = aux;
        h.u.m_shapeData.m_parent = parent;
    }

    // The top level, rebuilt every time.
    FatBVH* top = new FatBVH();
    // The tree is reference counted and held by a plain pointer, so every way out from here on has
    // to call removeReference once, including the exceptions caught below.
    const bool built = top->build(leaves.getPtr(), boxes.getPtr(), int(j), true);
    if (!built)
    {
        top->removeReference();
        rcsFail(m, "the top-level BVH cannot be built");
    }
    Tarnel::MemSegment s;
    try
    {
        // The upload's bytes, in the device's form, kept until it is read.
        staging.emplace_back(top->getNodePtr(), top->getNodePtr() + top->getNodeBytes());
        // The conversion touches the staged copy only; top keeps its own nodes and root offset,
        // which are read again below. It also comes before the allocation, so a malformed tree
        // leaves no segment to give back.
        rcsDeviceTop(m, device, headers, gathered, staging.back(), top->getRootOffset());
        s = rcsAllocate(m, m.m_bvhMem, top->getNodeBytes());
    }
    catch (...)
    {
        top->removeReference();
        throw;
    }
    // The root word holds the offset and the leaf flag together, so an offset wider than the mask
    // would run into the other bits. The segment is not yet in m_bvhSegments and has to be freed
    // by hand.
    if (s.offset / CACHE_ALIGNMENT > BVH_OFFSET_MASK)
    {
        m.m_bvhMem->free(s);
        top->removeReference();
        rcsFail(m, "the top-level BVH lies beyond the root word's offsets");
    }
    m.m_bvhSegments.add(nullptr, s);
    rcsUpload(device, s, 0, staging.back().data(), top->getNodeBytes());
    // Only the leaf flag is taken from the tree's own root; the offset is that of the segment. A
    // root that is itself a leaf, in a segment at unit 40, gives 40 | BVH_LEAF_FLAG.
    m.m_bvhRoot = rcsUnits(s) | (top->getRootOffset() & BVH_LEAF_FLAG);
    // The wait must come before the staging list is released and before the host copies are made,
    // since those read the pools directly.
    kvn::DeviceUtils::waitForCompletion(device);
    // Read before the reference is dropped, which may destroy the tree.
    const uint64_t topBytes = top->getNodeBytes();
    top->removeReference();
    rcsCopyHostTrees(m, headers, gathered, topBytes);
    log.print(Tarnel::LOG_DEBUG, "< RayCastSimple::compile\n");
}

void RayCastSimple::castRays(const kvn::Buffer<u32>* rayIndices, int maxRays, const kvn::Buffer<u32>* rayCount,
                             const kvn::Buffer<u32>* rayFlags, const kvn::Buffer<char>* xformHeaders,
                             const kvn::Buffer<char>* auxData, const kvn::Buffer<char>* rays,
                             const kvn::Buffer<ShaderInputs>* shadingData, kvn::Buffer<float4>* transmission,
                             float motionBlur, u32 renderMode)
{
    // The first name is the fill kernel run as a separate pass, the second the kernel that casts
    // and fills in one launch; cast picks between them by motion blur.
    cast("FillHitsKernel", "RayCastFillHitsKernel", rayIndices, maxRays, rayCount, rayFlags, xformHeaders, auxData, rays, shadingData,
         transmission, motionBlur, renderMode);
}

void RayCastSimple::castOcclusionRays(const kvn::Buffer<u32>* rayIndices, int maxRays, const kvn::Buffer<u32>* rayCount,
                                      const kvn::Buffer<u32>* rayFlags, const kvn::Buffer<char>* xformHeaders,
                                      const kvn::Buffer<char>* auxData, const kvn::Buffer<char>* rays,
                                      const kvn::Buffer<ShaderInputs>* shadingData, kvn::Buffer<float4>* transmission,
                                      float motionBlur, u32 renderMode)
{
    // Occlusion rays take the same path as castRays and differ only in the two kernels named.
    cast("FillOcclusionHitsKernel", "RayCastFillOcclusionHitsKernel", rayIndices, maxRays, rayCount, rayFlags, xformHeaders, auxData, rays, shadingData,
         transmission, motionBlur, renderMode);
}

void RayCastSimple::setLightingOnlyMaterials(const kvn::BufferBase* table, uint32_t count)
{
    // Table and count are set or cleared as a pair: a null table forces the count to 0, and a
    // count of 0 drops the table, so the kernels never get one without the other.
    m_lightingOnly = count ? table : nullptr;
    m_lightingOnlyCount = table ? count : 0u;
}

void RayCastSimple::cast(const char* fillKernel, const char* castAndFillKernel, const kvn::Buffer<u32>* rayIndices,
                         int maxRays, const kvn::Buffer<u32>* rayCount, const kvn::Buffer<u32>* rayFlags,
                         const kvn::Buffer<char>* xformHeaders, const kvn::Buffer<char>* auxData,
                         const kvn::Buffer<char>* rays, const kvn::Buffer<ShaderInputs>* shadingData,
                         kvn::Buffer<float4>* transmission, float motionBlur, u32 renderMode)
{
    RayCastImpl& m = *m_impl;
    kvn::Device* device = const_cast<kvn::Device*>(m.m_device);
    TN_ASSERT(device && device->m_type == kvn::DEVICE_TYPE_CL, "castRays needs an OpenCL device", kRcsInternalError);
    // No rays means no work: the hit buffer is not grown and no kernel is built.
    if (maxRays <= 0) return;
    // One record per ray index: the ray list may name any ray of the rays
    // buffer, so the buffer holds as many records as there are rays.
    const int64_t nRays = rays ? rays->getByteSize() / 32 : 0;
    // A ray takes 32 bytes. With maxRays 200 and a rays buffer of 32000 bytes, nRays is 1000 and
    // 1000 records are needed, as the list could name ray 999. Without a rays buffer maxRays alone
    // decides.
    const int64_t records = std::max<int64_t>(maxRays, nRays);
    // The buffer only grows, so a small cast after a large one keeps the larger size.
    if (m.m_hits->getSize() < records)
        TN_ASSERT(m.m_hits->setSize(records, false), "the first-pass hit buffer cannot grow", kRcsOutOfDeviceMemory);

    // Works on a copy, so the render mode's definitions do not pile up in the caster's options
    // from one cast to the next.
    kvn::CompileOptions options = m.m_compileOptions;
    RayCastLaunch::addRenderModeDefinitions(options, renderMode);
    // The fill is compiled without motion blur: with it the cast's program
    // differs, and the two run as separate kernels.
    const bool merged = !(motionBlur > 0.f);
    kvn::CompileOptions castOptions = options;
    if (!merged) castOptions.addDefinition("ENABLE_MOTION_BLUR=1");

    const std::string castText = kvn::CompileOptions::getCompileOptions(castOptions, device->m_type);
    // The kernels take the capacity as a 32-bit int, so it is capped: 3000000000 records are
    // passed as 2147483647.
    const int32_t capacity = int32_t(std::min<int64_t>(m.m_hits->getSize(), INT32_MAX));
    // The pool buffers are asked for at each cast instead of being remembered, so the kernels get
    // the ones that belong to the latest compile.
    const RayCastLaunch::CastArguments args{getBuffer(BUFFER_BVH), getBuffer(BUFFER_FACE), getBuffer(BUFFER_VTX),
                                            auxData,  xformHeaders, rayIndices, rays, rayCount, rayFlags,
                                            shadingData, m.m_hits.get(), transmission, m_lightingOnly,
                                            m_lightingOnlyCount};
    if (merged)
    {
        const kvn::Kernel* both = rcsKernel(m, castAndFillKernel, castText);
        TN_ASSERT(both, "the cast and hit fill kernel does not build", kRcsInternalError);
        RayCastLaunch::castFilled(device, both, args, m.m_bvhRoot, maxRays, capacity, kRcsInternalError);
        return;
    }
    const kvn::Kernel* cast = rcsKernel(m, "RayCastKernel", castText);
    TN_ASSERT(cast, "RayCastKernel does not build", kRcsInternalError);
    // Uses the options without the motion blur definition. The two kernels share the hit buffer in
    // args: the cast leaves its hits there and the fill turns them into shading inputs, so both
    // must see the same capacity.
    const kvn::Kernel* fill = rcsKernel(m, fillKernel, kvn::CompileOptions::getCompileOptions(options, device->m_type));
    TN_ASSERT(fill, "the hit fill kernel does not build", kRcsInternalError);
    RayCastLaunch::castAndFill(device, cast, fill, args, m.m_bvhRoot, maxRays, capacity, kRcsInternalError);
}
} // namespace TarnelNext
