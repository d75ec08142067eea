/*
 * Traces rays through scenes whose meshes need not all be in device memory at once. compile builds
 * a top-level BVH over the nodes, keeps mesh lights in the pools and leaves other meshes without
 * offsets in their headers. castRays then repeats kernel passes: a pass flags the nodes it lacks,
 * the host reads the flags, Pager copies those trees and geometry into one fixed-size cache and
 * patches the headers, and the next pass goes on. Traversal passes run before fill passes and
 * share the cache and hit buffer with them.
 */
#include "RayCast/RayCastOoc.h"

#include "Common/LogWriter.h"
#include "Common/TransformNode.h"
#include "Common/NodeFactory.h"
#include "Core/ClKernels/KernelSourceLists.h"
#include "Core/PolygonMesh.h"
#include "Core/ShapeBase.h"
#include "RayCast/FatBVH.h"
#include "RayCast/MeshBlocks.h"
#include "RayCast/RayCastOocImpl.h"

#include <Base/Error.h>
#include <Base/LogWriter.h>
#include <Base/NodeType.h>
#include <Base/ShapeType.h>
#include <Profiling/ProfLogger.h>

#include <kvn/Device.h>
#include <kvn/DeviceUtils.h>
#include <kvn/Launcher.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace TarnelNext
{
namespace
{
constexpr int kRcoOutOfDeviceMemory = -3;
constexpr int kRcoInternalError = -18;
constexpr uint64_t kMiB = uint64_t(1) << 20;
constexpr double kToMiB = 1.0 / double(kMiB);

using MeshBlocks::round16;
using Staging = std::vector<std::vector<uint8_t>>;

// Gives null for a node that is not a shape, so callers can test the result instead of the node
// type.
const ShapeBase* rcoShape(const TransformNode* n)
{
    return n->getType() == Tarnel::NODE_SHAPE ? static_cast<const ShapeBase*>(n) : nullptr;
}

// Drops the top level before raising the error, so no later cast starts from a half-made root. The
// wait lets uploads already queued finish reading their host blocks, which unwinding would
// otherwise free under them.
[[noreturn]] void rcoFail(RayCastOocImpl& m, const char* where, const char* message, int code)
{
    m.m_core.m_bvhRoot = TN_INVALID_IDX;
    kvn::DeviceUtils::waitForCompletion(m.m_core.m_device);
    Tarnel::ErrorStruct::processError(__FILE__, __LINE__, where, message, code);
}

// A pool segment, growing the pool to the next whole MiB when no free range
// fits; its end must be addressable in 16-byte units by a header word.
Tarnel::MemSegment rcoAllocate(RayCastOocImpl& m, Tarnel::DeviceMemManager* pool, uint64_t bytes)
{
    Tarnel::MemSegment s = pool->allocate(bytes, 0);
    if (!s.buffer)
    {
        // The new size is the old one plus the request, rounded up to a MiB: a 1 MiB pool asked
        // for 100 more bytes grows to 2 MiB. The request is counted in full on top of the old
        // size, whatever free ranges the pool still has.
        const uint64_t grown = (pool->getMemSize() + bytes + kMiB - 1) / kMiB * kMiB;
        if (!pool->resize(grown, true)) rcoFail(m, "RayCastOoc::compile", "a ray-cast pool cannot grow", kRcoOutOfDeviceMemory);
        s = pool->allocate(bytes, 0);
        if (!s.buffer) rcoFail(m, "RayCastOoc::compile", "the scene does not fit the ray-cast pool", kRcoOutOfDeviceMemory);
    }
    // TN_INVALID_IDX in a header means no offset, so a real offset has to stay below it. The
    // segment is handed back before the error is raised.
    if ((s.offset + s.size) / CACHE_ALIGNMENT >= uint64_t(TN_INVALID_IDX))
    {
        pool->free(s);
        rcoFail(m, "RayCastOoc::compile", "a ray-cast pool passed the 32-bit offsets of the node headers",
                kRcoOutOfDeviceMemory);
    }
    return s;
}

void rcoUpload(const kvn::Device* device, kvn::BufferBase* buffer, uint64_t at, const void* bytes, uint64_t n)
{
    // Shapes without normals or texture coordinates come through here with zero bytes or a null
    // pointer, and nothing is copied for them.
    if (n == 0 || !bytes) return;
    const_cast<kvn::Device*>(device)->copyH2D(buffer, bytes, int64_t(n), int64_t(at), nullptr);
}

// Sizes of a mesh's vertex block: positions, normals, texture coordinates,
// each padded to 16 bytes.
struct VtxSizes
{
    // The padding keeps each part on a 16-byte boundary, as the headers store offsets in 16-byte
    // units. With 100 bytes of positions and 100 of normals, the normals start at byte 112 and the
    // texture coordinates at byte 224, which is offset 14.
    uint64_t v, n, u;
    explicit VtxSizes(const ShapeBase& s)
        : v(round16(s.getVtxBufferSize()))
        , n(round16(s.getNormalBufferSize()))
        , u(round16(s.getUvBufferSize()))
    {
    }
    uint64_t total() const { return v + n + u; }
};

uint64_t rcoGeometrySize(const PolygonMesh& mesh)
{
    // This is the space that place reserves before the face block is built, so faceBlockSize has
    // to agree with the size of the block that MeshBlocks::faceBlock returns. The vertex block
    // starts right after the padded face block.
    return round16(MeshBlocks::faceBlockSize(mesh)) + VtxSizes(mesh).total();
}

// Uploads the mesh's vertex block at byte `at` of the buffer and returns the
// three offsets (16-byte units) of the header.
void rcoUploadVertices(const kvn::Device* device, kvn::BufferBase* buffer, uint64_t at, const ShapeBase& shape,
                       bool uvAlways, u32* offsets)
{
    const VtxSizes z(shape);
    rcoUpload(device, buffer, at, shape.getVtxPtr(), shape.getVtxBufferSize());
    rcoUpload(device, buffer, at + z.v, shape.getNormalPtr(), shape.getNormalBufferSize());
    rcoUpload(device, buffer, at + z.v + z.n, shape.getUvPtr(0), shape.getUvBufferSize());
    offsets[0] = u32(at / CACHE_ALIGNMENT);
    offsets[1] = u32((at + z.v) / CACHE_ALIGNMENT);
    // With uvAlways the third offset is written even for a mesh without texture coordinates, as
    // the pool path in compile does. Cached meshes get TN_INVALID_IDX in that case.
    offsets[2] = (uvAlways || z.u) ? u32((at + z.v + z.n) / CACHE_ALIGNMENT) : TN_INVALID_IDX;
}

void rcoSetGeometry(XformNodeHeader& h, u32 face, const u32* vtx)
{
    h.u.m_shapeData.m_faceOffset = face;
    for (int i = 0; i < 3; ++i) h.u.m_shapeData.m_vtxOffsets[i] = vtx[i];
}

void rcoClearGeometry(XformNodeHeader& h)
{
    // The face offset also serves as the test for missing geometry in place, so all four offsets
    // are cleared together.
    const u32 none[3] = {TN_INVALID_IDX, TN_INVALID_IDX, TN_INVALID_IDX};
    rcoSetGeometry(h, TN_INVALID_IDX, none);
}

// One series of passes: what it placed, for its log line.
struct Series
{
    uint64_t bytes = 0;
    u32 nodes = 0;
};

// Fills the cache from front to back and never evicts a single page: when room runs out, the whole
// cache is emptied. It edits the host copy of the headers, so its calls belong between reading the
// headers from the device and writing them back. The header vector is held by reference and must
// outlive the pager.
class Pager
{
public:
    Pager(RayCastOocImpl& m, std::vector<XformNodeHeader>& headers) : m_m(m), m_h(headers) {}

    // Empties the cache: every page's node loses its offsets.
    void flush()
    {
        LogWriter::getInstance().print(Tarnel::LOG_DEBUG, "overflowed. flushing the cache\n");
        for (const RayCastOocImpl::Page& p : m_m.m_pages)
        {
            if (p.m_node == TN_INVALID_IDX) continue;
            auto r = m_m.m_residency.find(p.m_node);
            if (p.m_kind == RayCastOocImpl::PAGE_BVH)
            {
                // Only the node's own header is touched here, because instances hold no BVH offset
                // of their own and reach the tree through their parent.
                if (p.m_node < m_h.size()) m_h[p.m_node].u.m_shapeData.m_bvhOffset = TN_INVALID_IDX;
                if (r != m_m.m_residency.end()) r->second &= ~u32(RayCastOocImpl::RESIDENT_BVH);
            }
            else
            {
                if (p.m_node < m_h.size()) rcoClearGeometry(m_h[p.m_node]);
                if (r != m_m.m_residency.end()) r->second &= ~u32(RayCastOocImpl::RESIDENT_GEOMETRY);
                // Instances carry copies of their parent's geometry offsets. Left in place, these
                // would point at cache bytes that the next placement overwrites.
                const auto range = m_m.m_instances.equal_range(p.m_node);
                for (auto it = range.first; it != range.second; ++it)
                    if (it->second < m_h.size()) rcoClearGeometry(m_h[it->second]);
            }
            // A node with a tree page and a geometry page is visited twice, and its entry goes
            // away once the second visit has cleared the last bit.
            if (r != m_m.m_residency.end() && r->second == 0) m_m.m_residency.erase(r);
        }
        // The cached bytes themselves are not erased. Without offsets in the headers nothing
        // refers to them any more, and new pages are written over them.
        m_m.m_pages.clear();
        m_m.m_outOfCache = false;
    }

    enum Result
    {
        PLACED,
        NO_ROOM,   // does not fit now: flush and try again
        NEVER_FITS // larger than the whole cache, or nothing to place
    };

    // Places node k's BVH (traversal) and its missing geometry.
    Result place(u32 k, bool traversal, Series& series)
    {
        // Node k may be a node without a shape or a shape that is not a polygon mesh. The
        // dynamic_cast of a null shape is null as well, so both cases end in NEVER_FITS.
        const ShapeBase* shape = k < m_m.m_shapes.size() ? m_m.m_shapes[k] : nullptr;
        const PolygonMesh* mesh = dynamic_cast<const PolygonMesh*>(shape);
        if (!mesh || k >= m_h.size()) return NEVER_FITS;
        XformNodeHeader& h = m_h[k];
        // A fill pass asks for geometry only. A traversal pass places the tree and adds the
        // geometry if the header has none, so a mesh light whose faces already lie in the pool
        // gets just a tree page.
        const bool needGeometry = !traversal || h.u.m_shapeData.m_faceOffset == TN_INVALID_IDX;
        const uint64_t g = needGeometry ? rcoGeometrySize(*mesh) : 0;
        std::vector<uint8_t> tree;
        if (traversal)
        {
            const FatBVH* bvh = shape->getAccStructure();
            if (!bvh || bvh->getNodeBytes() == 0) return NEVER_FITS;
            tree = MeshBlocks::meshTree(*bvh);
        }
        const uint64_t s = round16(tree.size());
        const uint32_t pages = (s ? 1u : 0u) + (g ? 1u : 0u);
        // The second test keeps the offsets of the whole cache within the 32-bit header words. For
        // a cache of 0 bytes the unsigned subtraction wraps to a huge value, so that case is
        // refused as well.
        if (s + g > m_m.m_cacheSize || (m_m.m_cacheSize - 1) / CACHE_ALIGNMENT >= uint64_t(TN_INVALID_IDX))
            return NEVER_FITS;
        // New pages start where the used part of the cache ends. Sizes are multiples of 16, which
        // keeps the start of the next page aligned too.
        uint64_t top = m_m.usage();
        // A full page list counts as a full cache: no page escapes a flush.
        if (top + s + g > m_m.m_cacheSize || m_m.m_pages.size() + pages > RayCastOoc::kMaxPages) return NO_ROOM;
        const kvn::Device* device = m_m.m_core.m_device;
        if (s)
        {
            h.u.m_shapeData.m_bvhOffset = u32(top / CACHE_ALIGNMENT);
            // The block must stay alive until the queued copy has read it. Later push_backs may
            // move the vectors inside m_staging, but a moved std::vector keeps its heap memory, so
            // the pointer given to the device stays valid.
            m_staging.push_back(std::move(tree));
            rcoUpload(device, &m_m.m_cache, top, m_staging.back().data(), m_staging.back().size());
            m_m.m_pages.push_back({top, u32(s), k, RayCastOocImpl::PAGE_BVH});
            m_m.m_residency[k] |= RayCastOocImpl::RESIDENT_BVH;
            top += s;
            // The series counts just the kind of data its log line names: tree bytes in traversal,
            // geometry bytes in fill. Geometry placed along with a tree shows up in
            // m_uploadedBytes but not in the series.
            if (traversal) series.bytes += s;
        }
        if (g)
        {
            m_staging.push_back(MeshBlocks::faceBlock(*mesh));
            const std::vector<uint8_t>& block = m_staging.back();
            rcoUpload(device, &m_m.m_cache, top, block.data(), block.size());
            u32 vtx[3];
            // The vertex block follows the padded face block, and both share one geometry page of
            // g bytes.
            rcoUploadVertices(device, &m_m.m_cache, top + round16(block.size()), *mesh, false, vtx);
            rcoSetGeometry(h, u32(top / CACHE_ALIGNMENT), vtx);
            m_m.m_pages.push_back({top, u32(g), k, RayCastOocImpl::PAGE_GEOMETRY});
            m_m.m_residency[k] |= RayCastOocImpl::RESIDENT_GEOMETRY;
            if (!traversal) series.bytes += g;
        }
        // Instances receive the geometry offsets too, since the kernels look a hit up through the
        // instance's own header. This undoes what flush does to them.
        const auto range = m_m.m_instances.equal_range(k);
        for (auto it = range.first; it != range.second; ++it)
            if (it->second < m_h.size()) rcoSetGeometry(m_h[it->second], h.u.m_shapeData.m_faceOffset, h.u.m_shapeData.m_vtxOffsets);
        m_m.m_uploadedBytes += s + g;
        ++series.nodes;
        ++m_m.m_placedNodes;
        return PLACED;
    }

    // Places the requested nodes in order until one does not fit. Nodes that
    // can never fit are skipped and returned in `never`.
    void placeAll(const std::vector<u32>& requested, bool traversal, Series& series, std::vector<u32>& never)
    {
        // Example: with a cache of 100 MiB and three requested nodes of 40 MiB each, two are
        // placed and the third gives NO_ROOM. The loop ends there and sets m_outOfCache, so the
        // next pass flushes before it places anything, and the third node then finds room.
        for (const u32 k : requested)
        {
            const Result r = place(k, traversal, series);
            if (r == NEVER_FITS) never.push_back(k);
            if (r == NO_ROOM)
            {
                m_m.m_outOfCache = true;
                break;
            }
        }
    }

    // Host bytes of the latest uploads, kept until the device has read them.
    void release() { m_staging.clear(); }

private:
    RayCastOocImpl& m_m;
    std::vector<XformNodeHeader>& m_h;
    Staging m_staging;
};

kvn::BufferInfo rcoArg(const kvn::BufferBase* b) { return kvn::BufferInfo{const_cast<kvn::BufferBase*>(b), 0}; }
} // namespace

uint64_t RayCastOoc::cacheSizeFor(int64_t memSize, int64_t maxAlloc)
{
    if (memSize <= 0) return 0;
    const uint64_t m = uint64_t(memSize);
    // Cards of 9 GiB and more give three quarters of their memory to the cache, smaller ones half:
    // 12 GiB gives 9 GiB, 8 GiB gives 4 GiB. Dividing before multiplying avoids overflow, and the
    // remainder term makes the result exactly the rounded-down three quarters.
    const uint64_t size = (m >> 30) > 8 ? m / 4 * 3 + (m % 4) * 3 / 4 : m / 2;
    // The cache is one buffer, so the largest single allocation caps it. A negative limit means no
    // cap.
    return maxAlloc >= 0 ? std::min(size, uint64_t(maxAlloc)) : size;
}

RayCastOoc::RayCastOoc(const kvn::Device* device)
    : RayCastOoc(device, device ? cacheSizeFor(device->getMemSize(), device->getMaxAllocationSize()) : 0)
{
}

RayCastOoc::RayCastOoc(const kvn::Device* device, uint64_t cacheBytes)
    : m_impl(std::make_unique<RayCastOocImpl>(device, cacheBytes))
{
    LogWriter::getInstance().print(Tarnel::LOG_BASE, "Geometry cache size : %3.2fMB\n",
                                   double(m_impl->m_cacheSize) * kToMiB);
}

// Defined here, where RayCastOocImpl is a complete type, as the unique_ptr needs for its deletion.
RayCastOoc::~RayCastOoc() = default;

u32 RayCastOoc::getBvhRootOffset() const { return m_impl->m_core.m_bvhRoot; }
// The cast is unchecked, so the pointer has to be a Tarnel::ProfData or null. It is stored as it
// is and used during later casts.
void RayCastOoc::setProfiler(void* profileData) { m_impl->m_prof = static_cast<Tarnel::ProfData*>(profileData); }
uint64_t RayCastOoc::getCacheSize() const { return m_impl->m_cacheSize; }
uint64_t RayCastOoc::getCacheUsage() const { return m_impl->usage(); }

const kvn::Buffer<char>* RayCastOoc::getBuffer(BufferType type) const
{
    switch (type)
    {
    case BUFFER_FACE: return m_impl->m_core.m_faceMem->getMemPtr();
    case BUFFER_VTX: return m_impl->m_core.m_vtxMem->getMemPtr();
    case BUFFER_BVH: return m_impl->m_core.m_bvhMem->getMemPtr();
    }
    return nullptr;
}

void RayCastOoc::compile(const kvn::Device* device, NodeFactory* factory, XformNodeHeader* headers,
                         const Tarnel::Array<const TransformNode*, 128>& nodes)
{
    RayCastOocImpl& m = *m_impl;
    RayCastImpl& core = m.m_core;
    Tarnel::Array<const TransformNode*> gathered;
    for (const TransformNode* n : nodes)
    {
        // Curves have their own caster; their header union holds curve data.
        const ShapeBase* shape = rcoShape(n);
        if (shape && shape->getShapeType() == Tarnel::SHAPE_CURVE) continue;
        TN_ASSERT(gathered.pushBack(n), "no memory for the ray-cast node list", -2);
    }
    const uint64_t j = gathered.getSize();
    // Cleared before the early return, so that a compile without items leaves no old root behind.
    core.m_bvhRoot = TN_INVALID_IDX;
    if (j == 0) return;
    // The top level is filed in the segment map under the null key. This releases the previous one
    // first, so its room can serve the new one.
    core.m_bvhSegments.onDelete(nullptr);

    u32 count = factory ? factory->getXformNodeCount() : 0;
    // The tables are indexed by transform id, so they must reach the highest id in the list even
    // if the factory reports fewer nodes or is null. Ids 3 and 7 without a factory give 8 entries.
    for (const TransformNode* n : gathered) count = std::max(count, n->getXformId() + 1);
    m.m_nodeCount = count;
    m.m_shapes.assign(count, nullptr);
    m.m_instances.clear();

    Staging staging;
    Tarnel::Array<FatBVH::LeafNode> leaves;
    Tarnel::Array<Aabb> boxes;
    uint64_t meshBvhBytes = 0, sceneBytes = 0;
    for (const TransformNode* n : gathered)
    {
        const u32 uid = n->getXformId();
        // leaves and boxes are parallel arrays: entry i of one describes the same node as entry i
        // of the other. Nodes that are not shapes get a leaf too, so this comes before the shape
        // test.
        TN_ASSERT(leaves.pushBack({uid, 0, 0, 0}) && boxes.pushBack(n->getWorldAabb()),
                  "no memory for the top-level leaves", -2);
        const ShapeBase* shape = rcoShape(n);
        if (!shape) continue;
        XformNodeHeader& h = headers[uid];
        h.u.m_shapeData.m_nUvSets = u16(shape->getNUvSets());
        h.u.m_shapeData.m_uvBufferStride = u16(shape->getUVBufferStride());
        h.u.m_shapeData.m_parent = TN_INVALID_IDX;
        m.m_shapes[uid] = shape;
        // Maps a parent's id to the ids of its instances. The pager uses it to keep the instance
        // headers in step with the parent's geometry pages.
        if (shape->getShapeType() == Tarnel::SHAPE_INSTANCE && shape->getParent())
            m.m_instances.insert({shape->getParent()->getXformId(), uid});
        const PolygonMesh* mesh = dynamic_cast<const PolygonMesh*>(shape);
        if (mesh)
        {
            meshBvhBytes += shape->getAccStructureSize();
            sceneBytes += 16 + shape->getFaceBufferSize() + shape->getVtxBufferSize() +
                          shape->getNormalBufferSize() + shape->getUvBufferSize() + shape->getAccStructureSize();
        }
        // Ordinary shapes start without geometry, and the kernels' requests bring it in later.
        if (h.m_lighttype != LIGHT_MESH)
            rcoClearGeometry(h);
        else if (mesh)
        {
            // Mesh lights stay resident in the pools.
            if (const Tarnel::MemSegment* s = core.m_faceSegments.find(shape))
                h.u.m_shapeData.m_faceOffset = u32(s->offset / CACHE_ALIGNMENT);
            else
            {
                staging.push_back(MeshBlocks::faceBlock(*mesh));
                const Tarnel::MemSegment seg = rcoAllocate(m, core.m_faceMem, round16(staging.back().size()));
                // Registers the segment map with the mesh, so the segment is released when the
                // mesh is deleted. The node list is const, hence the cast.
                const_cast<PolygonMesh*>(mesh)->addCallback(&core.m_faceSegments);
                core.m_faceSegments.add(shape, seg);
                rcoUpload(device, seg.buffer, seg.offset, staging.back().data(), staging.back().size());
                h.u.m_shapeData.m_faceOffset = u32(seg.offset / CACHE_ALIGNMENT);
            }
            const VtxSizes z(*shape);
            if (const Tarnel::MemSegment* s = core.m_vtxSegments.find(shape))
            {
                const uint64_t at = s->offset;
                h.u.m_shapeData.m_vtxOffsets[0] = u32(at / CACHE_ALIGNMENT);
                h.u.m_shapeData.m_vtxOffsets[1] = u32((at + z.v) / CACHE_ALIGNMENT);
                h.u.m_shapeData.m_vtxOffsets[2] = u32((at + z.v + z.n) / CACHE_ALIGNMENT);
            }
            else
            {
                // A mesh with no vertex data at all still gets 16 bytes, so no empty segment is
                // ever asked for.
                const Tarnel::MemSegment seg = rcoAllocate(m, core.m_vtxMem, std::max<uint64_t>(z.total(), 16));
                const_cast<PolygonMesh*>(mesh)->addCallback(&core.m_vtxSegments);
                core.m_vtxSegments.add(shape, seg);
                rcoUploadVertices(device, seg.buffer, seg.offset, *shape, true, h.u.m_shapeData.m_vtxOffsets);
            }
        }
        // Pages placed before this compile are placed again when needed: a
        // header never carries a BVH offset without its geometry.
        h.u.m_shapeData.m_bvhOffset = TN_INVALID_IDX;
    }

    // Instances take their parent's shape data.
    for (const TransformNode* n : gathered)
    {
        // This needs a loop of its own after the first one, because an instance may stand before
        // its parent in the list and would then copy a header that is not filled yet.
        const ShapeBase* shape = rcoShape(n);
        if (!shape || shape->getShapeType() != Tarnel::SHAPE_INSTANCE || !shape->getParent()) continue;
        const u32 parent = shape->getParent()->getXformId();
        XformNodeHeader& h = headers[n->getXformId()];
        const u32 material = h.u.m_shapeData.m_materialIdx, aux = h.u.m_shapeData.m_auxOffset;
        // The copy overwrites the whole shape block, so the instance's own material and auxiliary
        // offset are saved before it and put back after it. The parent index is set last, since
        // the copied block holds the parent's own value. The BVH offset arrives as TN_INVALID_IDX
        // and stays so: the tree is found through m_parent.
        std::memcpy(&h.u, &headers[parent].u, sizeof(XformShapeData));
        h.u.m_shapeData.m_materialIdx = material;
        h.u.m_shapeData.m_auxOffset = aux;
        h.u.m_shapeData.m_parent = parent;
    }

    FatBVH* top = new FatBVH();
    if (!top->build(leaves.getPtr(), boxes.getPtr(), int(j), true))
    {
        top->removeReference();
        rcoFail(m, "RayCastOoc::compile", "the top-level BVH cannot be built", kRcoOutOfDeviceMemory);
    }
    const uint64_t topBytes = top->getNodeBytes();
    Tarnel::MemSegment s;
    try
    {
        s = rcoAllocate(m, core.m_bvhMem, round16(topBytes));
    }
    catch (...)
    {
        // rcoAllocate reports failure by raising an error, so the tree's reference is dropped here
        // before the error travels on.
        top->removeReference();
        throw;
    }
    core.m_bvhSegments.add(nullptr, s);
    rcoUpload(device, s.buffer, s.offset, top->getNodePtr(), topBytes);
    // The root is an offset in 16-byte units with the tree's leaf flag merged in: a segment at
    // byte 4096 gives 256, plus BVH_LEAF_FLAG if the root is itself a leaf. Traversal needs the
    // flag to know what kind of root it starts from.
    core.m_bvhRoot = u32(s.offset / CACHE_ALIGNMENT) | (top->getRootOffset() & BVH_LEAF_FLAG);
    // The queued copies read from the tree and from the staging blocks. Both are released soon
    // after this, so the device has to be done with them first.
    kvn::DeviceUtils::waitForCompletion(device);
    top->removeReference();

    LogWriter& log = LogWriter::getInstance();
    log.print(Tarnel::LOG_DEBUG, "%5.2fMB(TopBVH) %5.2fMB (BVH)\n", double(topBytes) * kToMiB,
              double(meshBvhBytes) * kToMiB);
    log.print(Tarnel::LOG_DEBUG, "%5.2fGB(Scene %3.2fK shapes)\n",
              double(sceneBytes + topBytes) * kToMiB / 1024.0, double(j) / 1024.0);
    log.print(Tarnel::LOG_DEBUG, "BVH storage usage: %3.2f %% (%3.2fMB)\n",
              m.m_cacheSize ? 100.0 * double(m.usage()) / double(m.m_cacheSize) : 0.0, double(m.usage()) * kToMiB);
}

void RayCastOoc::castRays(const kvn::Buffer<u32>* rayIndices, int maxRays, const kvn::Buffer<u32>* rayCount,
                          const kvn::Buffer<u32>* rayFlags, const kvn::Buffer<char>* xformHeaders,
                          const kvn::Buffer<char>* auxData, const kvn::Buffer<char>* rays,
                          const kvn::Buffer<ShaderInputs>* shadingData, kvn::Buffer<float4>* transmission,
                          float motionBlur, u32 renderMode)
{
    RayCastOocImpl& m = *m_impl;
    kvn::Device* device = const_cast<kvn::Device*>(m.m_core.m_device);
    TN_ASSERT(device && device->m_type == kvn::DEVICE_TYPE_CL, "castRays needs an OpenCL device", kRcoInternalError);
    // With no rays or no headers the cast ends here, and the counters still describe the previous
    // cast.
    if (maxRays <= 0 || !xformHeaders) return;
    LogWriter& log = LogWriter::getInstance();
    m.m_uploadedBytes = 0;
    m.m_placedNodes = 0;
    m.m_traversalPasses = m.m_fillPasses = 0;

    // Work items run in whole groups of 64, and a ray count above maxRays
    // must not take them past the per-slot buffers.
    const int64_t slots = (int64_t(maxRays) + 63) / 64 * 64;
    if (m.m_hits.getSize() < slots)
    {
        // The old buffer is given up before the larger one is requested, so the two need not fit
        // in device memory side by side.
        m.m_hits.allocate(device, 0);
        kvn::DeviceUtils::waitForCompletion(device);
        m.m_hits.allocate(device, slots);
        TN_ASSERT(m.m_hits.getSize() >= slots, "the out-of-core hit buffer cannot grow", kRcoOutOfDeviceMemory);
    }
    // Nodes the headers of the call hold; the flags cover every node index
    // of the compile, which the kernels may write.
    const uint64_t headerCount =
        std::min<uint64_t>(m.m_nodeCount, uint64_t(xformHeaders->getByteSize()) / sizeof(XformNodeHeader));
    // One byte per node, and at least one, so that a cast before any compile does not ask for an
    // empty buffer.
    const int64_t flagBytes = std::max<int64_t>(int64_t(m.m_nodeCount), 1);
    TN_ASSERT(m.m_requests.setSize(flagBytes, false) && m.m_processed.setSize(flagBytes, false) &&
                  m.m_completed.setSize(slots, false),
              "the out-of-core flag buffers cannot grow", kRcoOutOfDeviceMemory);
    {
        Tarnel::ProfLogger scope(m.m_prof, "I");
        // Cleared once per cast and not per pass, because the marks add up over the traversal
        // passes: a node marked once stays done until the cast ends.
        device->clear(&m.m_processed);
    }

    kvn::CompileOptions options = m.m_core.m_compileOptions;
    if (renderMode == 10) options.addDefinition("RENDER_MODE_FIRST_HIT_BVH_TRAVERSE_LOOP_COUNT=1");
    if (renderMode == 11) options.addDefinition("RENDER_MODE_FIRST_HIT_BVH_MAX_STACK_SIZE=1");
    if (renderMode == 12) options.addDefinition("RENDER_MODE_FIRST_HIT_BVH_INTERSECTION_TRIAL_COUNT=1");
    if (renderMode >= 10 && renderMode <= 12) options.addDefinition("RENDER_MODE_FIRST_HIT_BVH_COUNT=1");
    kvn::CompileOptions castOptions = options;
    if (motionBlur > 0.f) castOptions.addDefinition("ENABLE_MOTION_BLUR=1");
    // TN_CLEAR_HITS is for pass 0 alone. Later passes go on from the closest hits found so far,
    // and clearing the buffer again would lose the hits on nodes that have since been flushed.
    kvn::CompileOptions firstOptions = castOptions;
    firstOptions.addDefinition("TN_CLEAR_HITS=1");
    // Resolves the program's path, sources and option text and raises an error if the kernel does
    // not build. The traversal loop calls it on every pass, since pass 0 uses other options than
    // the rest.
    auto kernel = [&](const char* program, ClKernels::Program list, const char* name, const kvn::CompileOptions& o) {
        const std::string file = m.m_core.m_kernelPaths.getSourcePath(program, device->m_type);
        const ClKernels::SourceList sources = ClKernels::programSources(list);
        const std::string text = kvn::CompileOptions::getCompileOptions(o, device->m_type);
        const kvn::Kernel* k = device->getKernel(file.c_str(), name, text.c_str(), sources.m_texts, sources.m_count,
                                                 nullptr, 0, true);
        TN_ASSERT(k, "an out-of-core ray-cast kernel does not build", kRcoInternalError);
        return k;
    };

    std::vector<XformNodeHeader> headers(headerCount);
    std::vector<u8> flags(static_cast<size_t>(flagBytes));
    const int64_t headerBytes = int64_t(headerCount * sizeof(XformNodeHeader));
    auto readRequests = [&](std::vector<u32>& requested) {
        requested.clear();
        device->copyD2H(flags.data(), &m.m_requests, flagBytes, 0, nullptr);
        kvn::DeviceUtils::waitForCompletion(device);
        // Collects node indices in ascending order, at most kMaxRequests per pass. Requests beyond
        // that are not lost: the request buffer is cleared before each pass, and a node still
        // missing is flagged again.
        for (uint64_t k = 0; k < headerCount && requested.size() < size_t(kMaxRequests); ++k)
            if (flags[k]) requested.push_back(u32(k));
    };
    auto readHeaders = [&] {
        if (headerBytes) device->copyD2H(headers.data(), xformHeaders, headerBytes, 0, nullptr);
        kvn::DeviceUtils::waitForCompletion(device);
    };
    auto writeHeaders = [&] {
        // Only queues the copy. Callers wait for the device before they touch the header vector or
        // release the staging blocks.
        if (headerBytes) device->copyH2D(const_cast<kvn::Buffer<char>*>(xformHeaders), headers.data(), headerBytes, 0, nullptr);
    };
    const u32 root = m.m_core.m_bvhRoot;
    float ms = 0.f;
    Pager pager(m, headers);
    std::vector<u32> requested, never;

    // Traversal passes.
    Series bvhSeries;
    bool open = false;
    // Example with room for just one of nodes 5 and 9: pass 0 requests both, 5 is placed and 9
    // finds no room. Pass 1 traces 5, marks it processed, flushes and places 9. Pass 2 traces 9,
    // nothing is requested and the loop ends.
    for (int pass = 0; pass < kMaxPasses; ++pass)
    {
        // Flags left from the previous pass would look like new requests and keep the loop going.
        device->clear(&m.m_requests);
        {
            Tarnel::ProfLogger scope(m.m_prof, "RayCast");
            const kvn::Kernel* cast = kernel("RayCastOoc1Kernels", ClKernels::Program::RayCastOoc1, "RayCastKernel",
                                             pass == 0 ? firstOptions : castOptions);
            kvn::Launcher launcher(device, cast);
            const kvn::BufferInfo args[] = {rcoArg(&m.m_cache),     rcoArg(getBuffer(BUFFER_BVH)),
                                            rcoArg(getBuffer(BUFFER_FACE)), rcoArg(getBuffer(BUFFER_VTX)),
                                            rcoArg(&m.m_requests),  rcoArg(&m.m_processed),
                                            rcoArg(xformHeaders),   rcoArg(rayIndices),
                                            rcoArg(rays),           rcoArg(rayCount),
                                            rcoArg(rayFlags),       rcoArg(shadingData),
                                            rcoArg(&m.m_hits),      rcoArg(transmission)};
            launcher.setBuffers(args, 14);
            launcher.setConst(root);
            TN_ASSERT(launcher.launch2D(maxRays, 1, 64, 1, nullptr, ms) == 0, "RayCastKernel cannot be launched",
                      kRcoInternalError);
        }
        ++m.m_traversalPasses;
        readRequests(requested);
        open = !requested.empty();
        // No request means that every ray found all it needed, so the hits are final and nothing
        // has to be uploaded.
        if (!open) break;
        readHeaders();
        // flags held the request bytes until here. They are already copied into requested, so the
        // vector can now take the processed marks.
        device->copyD2H(flags.data(), &m.m_processed, flagBytes, 0, nullptr);
        kvn::DeviceUtils::waitForCompletion(device);
        // Every node resident during the pass has been met by all its rays.
        // An instance reaches its tree through its parent.
        for (uint64_t k = 0; k < headerCount; ++k)
        {
            const XformShapeData& d = headers[k].u.m_shapeData;
            if (headers[k].m_type != NODE_SHAPE) continue;
            const u32 parent = d.m_parent;
            const bool resident = d.m_bvhOffset != TN_INVALID_IDX ||
                                  (parent != TN_INVALID_IDX && parent < headerCount &&
                                   headers[parent].u.m_shapeData.m_bvhOffset != TN_INVALID_IDX);
            if (resident) flags[k] = 1;
        }
        // Has to come after the marking above, which tells resident nodes by their offsets.
        // Flushing first would erase those offsets, and the nodes just traced would be requested
        // again.
        if (m.m_outOfCache) pager.flush();
        never.clear();
        pager.placeAll(requested, true, bvhSeries, never);
        // A node larger than the whole cache is left out of this cast: its
        // rays go on to the other shapes.
        for (const u32 k : never)
        {
            log.print(Tarnel::LOG_DEBUG, "RayCastOoc: node %u does not fit the geometry cache\n", k);
            // Without this mark the node would be requested in every pass up to kMaxPasses. Its
            // instances are marked as well, as they use the same tree.
            flags[k] = 1;
            for (uint64_t i = 0; i < headerCount; ++i)
                if (headers[i].u.m_shapeData.m_parent == k) flags[i] = 1;
        }
        // Headers and marks must both be on the device before the next launch. The wait also
        // covers the page uploads, so the staging blocks can be released after it.
        writeHeaders();
        device->copyH2D(&m.m_processed, flags.data(), flagBytes, 0, nullptr);
        kvn::DeviceUtils::waitForCompletion(device);
        pager.release();
    }
    // open is still set only if the loop ran out of passes. The hits found up to then are used as
    // they are.
    if (open)
        log.print(Tarnel::LOG_DEBUG, "RayCastOoc: traversal stopped after %d passes with requests open\n", kMaxPasses);
    if (bvhSeries.bytes)
        log.print(Tarnel::LOG_DEBUG, "RayCastOoc::dataTransfered: %6.1fMB, usage: %3.2f %% (%3.2fMB), %3d transfer (BVH)\n",
                  double(bvhSeries.bytes) * kToMiB,
                  m.m_cacheSize ? 100.0 * double(m.usage()) / double(m.m_cacheSize) : 0.0,
                  double(m.usage()) * kToMiB, int(bvhSeries.nodes));

    // Fill passes.
    device->clear(&m.m_completed);
    // Built from the plain options: the motion blur and hit clearing definitions belong to the
    // cast kernel alone.
    const kvn::Kernel* fill =
        kernel("RayCastOocKernels", ClKernels::Program::RayCastOoc, "FillShadingInputsOocKernel", options);
    auto launchFill = [&] {
        Tarnel::ProfLogger scope(m.m_prof, "FillHits");
        kvn::Launcher launcher(device, fill);
        const kvn::BufferInfo args[] = {rcoArg(rayIndices),   rcoArg(rays),          rcoArg(&m.m_hits),
                                        rcoArg(rayCount),     rcoArg(rayFlags),      rcoArg(getBuffer(BUFFER_FACE)),
                                        rcoArg(getBuffer(BUFFER_VTX)), rcoArg(auxData), rcoArg(&m.m_cache),
                                        rcoArg(xformHeaders), rcoArg(shadingData),   rcoArg(&m.m_requests),
                                        rcoArg(&m.m_completed)};
        launcher.setBuffers(args, 13);
        TN_ASSERT(launcher.launch2D(maxRays, 1, 64, 1, nullptr, ms) == 0, "FillShadingInputsOocKernel cannot be launched",
                  kRcoInternalError);
    };
    Series vtxSeries;
    open = false;
    // Same request cycle as traversal, but progress is kept per ray slot in m_completed instead of
    // per node. A slot once filled stays filled, so the geometry it used may be flushed before the
    // next pass.
    for (int pass = 0; pass < kMaxPasses; ++pass)
    {
        device->clear(&m.m_requests);
        launchFill();
        ++m.m_fillPasses;
        readRequests(requested);
        open = !requested.empty();
        if (!open) break;
        readHeaders();
        // The flag may still be set from the last traversal pass. The flush also removes trees,
        // which the fill does not need, and this frees more room for geometry.
        if (m.m_outOfCache) pager.flush();
        never.clear();
        pager.placeAll(requested, false, vtxSeries, never);
        // Queued before the wait below, which covers both the headers and the geometry uploads
        // before their host blocks are released.
        writeHeaders();
        kvn::DeviceUtils::waitForCompletion(device);
        pager.release();
    }
    if (open)
    {
        // Slots still without shading inputs become misses rather than keep
        // the inputs of an earlier cast.
        std::vector<u8> done(static_cast<size_t>(slots));
        std::vector<Hit> hits(static_cast<size_t>(slots));
        device->copyD2H(done.data(), &m.m_completed, slots, 0, nullptr);
        device->copyD2H(hits.data(), &m.m_hits, slots * int64_t(sizeof(Hit)), 0, nullptr);
        kvn::DeviceUtils::waitForCompletion(device);
        int missed = 0;
        for (Hit& h : hits)
        {
            // The slot index comes from the element's position in hits, and done uses the same
            // index. Slots that are already filled or already a miss are left alone.
            if (done[size_t(&h - hits.data())] || h.m_idx == TN_INVALID_IDX) continue;
            h.m_idx = TN_INVALID_IDX;
            h.m_shapeIdx = TN_INVALID_IDX;
            h.m_fraction = 1.f;
            ++missed;
        }
        log.print(Tarnel::LOG_DEBUG, "RayCastOoc: %d ray slots without geometry after %d fill passes become misses\n",
                  missed, kMaxPasses);
        device->copyH2D(&m.m_hits, hits.data(), slots * int64_t(sizeof(Hit)), 0, nullptr);
        // The extra launch lets the fill kernel handle the slots just turned into misses. Its
        // requests are not read any more, since no further pass follows.
        device->clear(&m.m_requests);
        launchFill();
        // The hits vector is local to this block, so its upload must finish before the block ends.
        kvn::DeviceUtils::waitForCompletion(device);
    }
    // Nothing is logged when all the geometry was already in the cache or the pools. The usage
    // shown is that of the whole cache, trees included.
    if (vtxSeries.bytes)
        log.print(Tarnel::LOG_DEBUG, "RayCastOoc::dataTransfered: %6.1fMB, usage: %3.2f %% (%3.2fMB), %3d transfer (VTX)\n",
                  double(vtxSeries.bytes) * kToMiB,
                  m.m_cacheSize ? 100.0 * double(m.usage()) / double(m.m_cacheSize) : 0.0,
                  double(m.usage()) * kToMiB, int(vtxSeries.nodes));
}
} // namespace TarnelNext
