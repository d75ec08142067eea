/*
 * Brings the device copy of the node headers, the per-face material blocks and the textures up to
 * date with the compiled node list. update() reads the headers held on the device into a host
 * array indexed by transform id, rewrites the entries of the kinds the change bits ask for, lets
 * the integrator compile geometry, materials and lights, and uploads the array whole at the end.
 * The uid lists, approximation flags and world box are refilled on the way. Per-face blocks live
 * in the memory manager's buffer and are found again through m_segments, keyed by shape.
 */
#include "Core/WorldGpu.h"

#include "Common/DeviceExt.h"
#include "Common/EnvVariable.h"
#include "Common/FileCacheCLUtil.h"
#include "Common/FileCacheMem.h"
#include "Common/LogWriter.h"
#include "Common/NodeFactory.h"
#include "Core/EnvLight.h"
#include "Core/IntegratorBase.h"
#include "Core/LightBase.h"
#include "Core/MemoryTagNames.h"
#include "Core/Scene.h"
#include "Core/ShapeBase.h"
#include "Material/MaterialSystem.h"
#include "Material/Texture/TextureBase.h"

#include <Base/LogWriter.h>
#include <kvn/DeviceMemManager.h>
#include <Profiling/ProfLogger.h>

#include <kvn/Device.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <set>
#include <vector>

namespace TarnelNext
{
namespace
{
// These index the counts array, and update() relies on their order: shapes come first in the node
// list, then lights, then cameras.
constexpr int32_t kKindShape = 0, kKindLight = 1, kKindCamera = 2;
constexpr uint64_t kBytesPerMb = 1048576;

// Where kind k's nodes begin in the node list.
uint64_t kindBegin(const uint32_t* counts, int32_t kind)
{
    // With counts of 5, 2 and 1, the lights begin at 5 and the cameras at 7.
    uint64_t begin = 0;
    for (int32_t k = 0; k < kind; ++k) begin += counts[k];
    return begin;
}

// The light kinds that update() adds to the geometry list and to the world box; directional and
// environment lights belong to neither.
bool isLightObject(uint32_t lightType)
{
    return lightType == Tarnel::LIGHT_POINT || lightType == Tarnel::LIGHT_SPOT || lightType == Tarnel::LIGHT_SPHERE ||
           lightType == Tarnel::LIGHT_DISK;
}

// Packs a transmission into 16 bits. The cast truncates, so 0.5 gives 32767; values above 1
// saturate, and zero, negative values and NaN give 0, which keeps the cast within range.
uint16_t transmissionWord(float t)
{
    if (t > 1.f) return 0xFFFF;
    if (t > 0.f) return static_cast<uint16_t>(t * 65535.f);
    return 0;
}

void setTransmission(XformNodeHeader& h, uint16_t x, uint16_t y, uint16_t z)
{
    h.m_transmissionx = x;
    h.m_transmissiony = y;
    h.m_transmissionz = z;
}

// Size of a shape's auxiliary block: a fixed table of 4-byte material ids, then, if the shape has
// local material indices, one byte per face rounded up to 16. With 20 faces the second part takes
// 32 bytes; a negative element count is taken as 0.
uint64_t perFaceBlockBytes(const ShapeBase& shape)
{
    uint64_t bytes = MAX_PER_FACE_MATERIALS * 4;
    if (shape.getLocalMaterialIdx())
        bytes += (static_cast<uint64_t>(std::max(shape.getNElements(), 0)) + 15) & ~uint64_t(15);
    return bytes;
}

uint32_t uidOf(const TransformNode* node)
{
    return node ? node->getXformId() : TN_INVALID_IDX;
}
} // namespace

// Writes the fields that the node kinds share and resets subtype, light type, face count,
// visibility and transmission. It leaves h.u alone, so shape or light data read back from the
// device stays until the kind's own function writes it. It must run before updateShapeNode and
// updateLightNode, which set the light type and, for shapes, add to the flags.
void setBaseInfo(XformNodeHeader& h, const TransformNode& node)
{
    h.m_type = static_cast<u32>(node.getType());
    h.m_subtype = 0;
    h.m_lighttype = TN_INVALID_IDX;
    h.m_nFaces = 0;
    h.m_translation = node.getTranslation(0);
    h.m_quaternion = node.getQuaternion(0);
    h.m_scale = node.getScale(0);
    h.m_translation1 = node.getTranslation(1);
    h.m_quaternion1 = node.getQuaternion(1);
    h.m_scale1 = node.getScale(1);
    h.m_visibility = 0;
    h.m_flags = node.getFlags();
    setTransmission(h, 0, 0, 0);
    h.m_uid = node.getUid();
}

// Picks the cache size in megabytes. A size that was set is only clamped; otherwise it is an
// eighth of the device memory, so 8192 MB gives 1024 before the limits apply. The upper limit is
// applied last and therefore wins in both cases.
uint32_t WorldGpu::textureCacheMegabytes(bool sizeSet, int32_t sizeMb, int64_t deviceBytes)
{
    int64_t mb;
    if (sizeSet)
        mb = std::max<int64_t>(sizeMb, kMinCacheMb);
    else
        mb = std::max<int64_t>(static_cast<int64_t>(static_cast<float>(deviceBytes) / float(kBytesPerMb) / 8.f),
                               kMinDeviceCacheMb);
    return static_cast<uint32_t>(std::min<int64_t>(mb, kMaxCacheMb));
}

WorldGpu::WorldGpu(MaterialSystem* materialSystem, NodeFactory* nodeFactory, DeviceExt* deviceEntry)
    : WorldBase(nodeFactory)
    , m_device(deviceEntry ? deviceEntry->getDevice() : nullptr)
    , m_deviceEntry(deviceEntry)
    , m_materialSystem(materialSystem)
{
    // Without a device there is neither a header buffer nor a memory manager, and update() returns
    // false.
    if (m_device)
    {
        m_headerBuffer.allocate(m_device, kInitialHeaders, kvn::BufferBase::BUFFER_DEFAULT, 0);
        if (!m_headerBuffer.isAllocated())
            Tarnel::LogWriter::getInstance().print(LOG_ERROR, "Buffer allocation failure\n");
        clearHeadersFrom(0);
    }
    if (m_device) m_memManager = new Tarnel::DeviceMemManager(m_device, 4);
    m_segments.setManager(m_memManager);
    m_fileCache = std::make_unique<FileCacheMem>();

    LogWriter& log = LogWriter::getInstance();
    uint64_t bytes = 512;
    int requestCap = 512;
    // With this variable defined, compileMaterialsAndTextures makes the textures resident in full,
    // so the cache gets a token 512 bytes. Otherwise its size comes from the second variable or
    // from the device memory.
    if (EnvVariable::isDefined("TNN_TEXTURE_INCORE"))
    {
        if (m_cacheStorage.setSize(bytes, false)) m_fileCache->configure(bytes, "", kCacheLineSize);
    }
    else
    {
        int32_t sizeMb = 0;
        const bool sizeSet = EnvVariable::isDefined("TNN_TEXTURE_CACHE_SIZE", &sizeMb);
        const uint32_t mb = textureCacheMegabytes(sizeSet, sizeMb, m_device ? m_device->getMemSize() : 0);
        if (sizeSet) log.print(LOG_BASE, "TNN_TEXTURE_CACHE_SIZE %dMB\n", int(mb));
        log.print(LOG_IO, "WorldGpu::TextureCacheSize: %dMB\n", int(mb));
        bytes = uint64_t(mb) * kBytesPerMb;
        requestCap = FileCacheCLUtil::kRequestCap;
        // A failed host allocation is logged and leaves the file cache unconfigured; construction
        // goes on.
        if (m_cacheStorage.setSize(bytes, false))
            m_fileCache->configure(bytes, "", kCacheLineSize);
        else
            log.print(LOG_ERROR, "WorldGpu: no host memory for a %dMB texture cache\n", int(mb));
    }
    // The pointer is taken after the storage has its final size, since sizing an array can move
    // its memory.
    m_fileCache->setCacheStorage(m_cacheStorage.getPtr());
    m_cacheUtil = std::make_unique<FileCacheCLUtil>();
    if (m_deviceEntry && m_device)
    {
        // The utility is handed a raw pointer to the file cache, which this world owns, so the
        // cache has to outlive it.
        m_cacheUtil->initialize(m_deviceEntry, m_fileCache.get());
        m_cacheUtil->setRequestCap(requestCap);
    }
}

WorldGpu::~WorldGpu()
{
    // Teardown goes from users to what they use: the segments are detached while the memory
    // manager still exists, the cache utility goes before the file cache it points to, and the
    // manager's reference is dropped last.
    m_segments.detachAll();
    m_cacheUtil.reset();
    m_fileCache.reset();
    m_headerBuffer.release();
    if (m_memManager) m_memManager->removeReference();
}

// The texture buffers come from the material system and the auxiliary one from the memory manager,
// and are null when that owner is missing. A value outside the listed cases also gives null.
kvn::BufferBase* WorldGpu::getBuffer(BufferType type) const
{
    switch (type)
    {
    case BUFFER_HEADER: return const_cast<kvn::Buffer<XformNodeHeader>*>(&m_headerBuffer);
    case BUFFER_TEXTURE_HEADER: return m_materialSystem ? m_materialSystem->getTextureNodeHeader(m_device) : nullptr;
    case BUFFER_TEXTURE_DATA: return m_materialSystem ? m_materialSystem->getTextureData(m_device) : nullptr;
    case BUFFER_AUX: return m_memManager ? m_memManager->getMemPtr() : nullptr;
    }
    return nullptr;
}

// Gives each override slot the uid of a light: the slot's own override if the environment light
// has one, else the environment light itself. Without an environment light the slots hold -1, so
// readers can index the array without checking its size.
void WorldGpu::fillEnvLightUids(const Scene* scene)
{
    m_envLightUids.setSize(IBL_OVERRIDE_COUNT);
    const EnvLight* env = scene ? scene->getEnvLight() : nullptr;
    for (uint32_t i = 0; i < IBL_OVERRIDE_COUNT; ++i)
    {
        const EnvLight* light = env ? env->getOverride(i) : nullptr;
        // The slot for the light itself ignores an override and names the environment light.
        if (!light || i == IBL_ITSELF) light = env;
        m_envLightUids[i] = light ? static_cast<int32_t>(light->getXformId()) : -1;
    }
}

// Makes room for the given number of headers and zeroes those past m_uploadedHeaders. False means
// the buffer could not grow and nothing was cleared.
bool WorldGpu::ensureHeaderCapacity(uint64_t headers)
{
    if (headers == 0) return true;
    const uint64_t held = m_headerBuffer.isAllocated() ? static_cast<uint64_t>(m_headerBuffer.getSize()) : 0;
    if (held < headers)
    {
        if (!m_headerBuffer.grow(static_cast<int64_t>(headers), true))
        {
            Tarnel::LogWriter::getInstance().print(LOG_ERROR, "Buffer allocation failure\n");
            return false;
        }
        // Work that growing may have queued on the device is finished before the new tail is
        // written.
        m_device->waitForCompletion();
    }
    // Called even when nothing grew; it returns at once if m_uploadedHeaders already reaches the
    // end of the buffer.
    clearHeadersFrom(m_uploadedHeaders);
    return true;
}

void WorldGpu::clearHeadersFrom(uint64_t first)
{
    // Headers no update has written read back as zeros, never as whatever
    // the new device memory held.
    const uint64_t total = static_cast<uint64_t>(m_headerBuffer.getSize());
    // Returning here for first at or past the end also keeps the unsigned total - first from
    // wrapping.
    if (!m_headerBuffer.isAllocated() || first >= total) return;
    const std::vector<uint8_t> zeros((total - first) * kHeaderBytes, 0);
    m_device->copyH2D(&m_headerBuffer, zeros.data(), static_cast<int64_t>(zeros.size()),
                      static_cast<int64_t>(first * kHeaderBytes), nullptr);
    m_device->waitForCompletion();
    // The mark covers the whole buffer, cleared headers included, so update() can read any of them
    // back.
    m_uploadedHeaders = total;
}

// The short path for a change of the camera alone. It writes one header per camera straight to the
// device, without reading the others back, and leaves the world box, the uid lists and the
// approximation flags as the last full update set them.
bool WorldGpu::updateCameraOnly(const NodeList& nodes, const uint32_t* counts)
{
    const uint64_t begin = kindBegin(counts, kKindCamera);
    // The end is clamped to the list, so counts that promise more nodes than it holds cannot run
    // past it.
    const uint64_t end = std::min<uint64_t>(begin + counts[kKindCamera], nodes.size());
    for (uint64_t i = begin; i < end; ++i)
    {
        const auto* camera = dynamic_cast<const TransformNode*>(nodes[i]);
        if (!camera) continue;
        const uint64_t uid = camera->getXformId();
        // A header at index uid needs uid + 1 headers; the camera may be new and lie past the
        // present end.
        if (!ensureHeaderCapacity(uid + 1)) return false;
        XformNodeHeader header{};
        setBaseInfo(header, *camera);
        m_device->copyH2D(&m_headerBuffer, &header, kHeaderBytes, static_cast<int64_t>(uid * kHeaderBytes), nullptr);
    }
    m_device->waitForCompletion();
    return true;
}

// Tells whether a geometry change has to rebuild the lights too. It is true as soon as one shape
// in the range has an emissive material 0; shapes with per-face materials are not looked at.
bool WorldGpu::needUpdateLight(const NodeList& nodes, uint64_t begin, uint64_t end) const
{
    if (!m_materialSystem) return false;
    for (uint64_t i = begin; i < end; ++i)
    {
        const auto* shape = dynamic_cast<const ShapeBase*>(nodes[i]);
        if (!shape || shape->hasPerFaceMaterial()) continue;
        const void* m = shape->getMaterial(0);
        if (m && m_materialSystem->hasEmissive(m)) return true;
    }
    return false;
}

// Fills the light part of a header and files the uid by kind: directional lights go to
// m_dirLightUids, other kinds to m_lightUids. An environment light goes to neither, because
// fillEnvLightUids keeps those.
void WorldGpu::updateLightNode(const LightBase& light, XformNodeHeader& h)
{
    const uint32_t type = light.getKind();
    h.m_subtype = type;
    h.m_lighttype = type;
    h.u.m_lightData.m_radius = light.getRadius();
    h.u.m_lightData.m_angle = light.getAngle();
    h.u.m_lightData.m_intensity = light.getIntensity();
    const TextureBase* texture = light.getIesTexture();
    // An environment light's own texture replaces the IES one. The static cast relies on this kind
    // being used by EnvLight objects only.
    if (type == Tarnel::LIGHT_IBL) texture = static_cast<const EnvLight&>(light).getTexture();
    h.u.m_lightData.m_textureIdx = texture ? texture->getTextureId() : TN_INVALID_IDX;
    const int32_t uid = static_cast<int32_t>(light.getXformId());
    if (type == Tarnel::LIGHT_DIRECTIONAL)
        m_dirLightUids.pushBack(uid);
    else if (type != Tarnel::LIGHT_IBL)
        m_lightUids.pushBack(uid);
}

// Fills the shape part of a header that setBaseInfo has just written: material word, shadow flags,
// transmission and parent. An emissive shape is also added to lights and m_lightUids. A shape with
// per-face materials of its own adds a record to perFace, which updatePerFaceMaterials uploads
// later.
void WorldGpu::updateShapeNode(const ShapeBase& s, XformNodeHeader& h, NodeArray& lights,
                               Tarnel::Array<PerFaceMat>& perFace)
{
    LogWriter& log = LogWriter::getInstance();
    const MaterialSystem* ms = m_materialSystem;
    const void* defaultMaterial = ms ? ms->getDefaultMaterial() : nullptr;
    // A missing material or material system gives id 0.
    auto matId = [ms](const void* m) { return ms && m ? ms->getMatId(m) : 0u; };
    m_shapeUids.pushBack(static_cast<int32_t>(s.getXformId()));
    // Curves use another member of h.u and stop here, so they keep a face count of 0 and are not
    // entered as mesh lights.
    if (s.getShapeType() == Tarnel::SHAPE_CURVE)
    {
        const void* m = s.getMaterial(0);
        h.u.m_curveData.m_materialIdx = matId(m ? m : defaultMaterial);
        return;
    }
    XformShapeData& d = h.u.m_shapeData;
    // No auxiliary block yet; updatePerFaceMaterials or updateInstanceShapes puts the offset in
    // later.
    d.m_auxOffset = TN_INVALID_IDX;
    d.m_materialIdx = 0;
    const void* m = s.getMaterial(0);
    bool emissive = false;
    if (!m)
        d.m_materialIdx |= matId(defaultMaterial);
    else
    {
        if (!s.hasPerFaceMaterial())
        {
            emissive = ms && ms->hasEmissive(m);
            const bool shadowVisible = (s.getFlags() & XF_VISIBLE_SHADOW) != 0;
            if (ms && ms->hasCaustics(m))
            {
                h.m_flags |= XF_ALLOW_CAUSTICS;
                // A shape hidden from shadows is entered as visible to them with full transmission
                // instead, and the kind is marked as approximate. The flag tested is the shape's
                // own, not the one being set in the header.
                if (!shadowVisible)
                {
                    setTransmission(h, 0xFFFF, 0xFFFF, 0xFFFF);
                    h.m_flags |= XF_VISIBLE_SHADOW;
                    m_kindApprox[kKindShape] = true;
                }
            }
            else
            {
                // Three outcomes for a single material: a hidden shape gets full transmission, a
                // constant estimate is stored in the header, and a material that needs evaluation
                // only sets a flag, with the transmission words left at 0.
                bool needsEvaluation = false, exact = true;
                const float4 t = ms ? ms->estimateTransmission(m, &needsEvaluation, &exact) : float4{0, 0, 0, 0};
                if (!shadowVisible)
                {
                    setTransmission(h, 0xFFFF, 0xFFFF, 0xFFFF);
                    h.m_flags |= XF_VISIBLE_SHADOW;
                    m_kindApprox[kKindShape] = true;
                }
                else if (!needsEvaluation)
                {
                    setTransmission(h, transmissionWord(t.x), transmissionWord(t.y), transmissionWord(t.z));
                    // The flag tells an exact estimate from one that may only be used as an
                    // approximation.
                    h.m_flags |= exact ? XF_HAS_EXACT_TRANSMISSION : XF_ALLOW_IMPLICIT_APPROX;
                    m_kindApprox[kKindShape] = true;
                }
                else
                {
                    h.m_flags |= XF_NEED_TRANSMISSION_EVAL;
                    m_shapeNeedsEval = true;
                }
            }
        }
        else
        {
            // The top bit marks per-face materials; the id of material 0 is ORed into the lower
            // bits further down, so ids must stay below 0x80000000.
            d.m_materialIdx = 0x80000000u;
            bool transmissive = false;
            if (s.hasOwnPerFaceMaterial())
            {
                const Tarnel::Array<const void*>& materials = s.getMaterials();
                const uint64_t count = materials.getSize();
                // The record has a fixed number of ids, so materials past the limit are reported
                // and left out.
                if (count > MAX_PER_FACE_MATERIALS)
                    log.print(LOG_ERROR, "mat size larger than MAX_PER_FACE_MATERIALS: %d\n", int(count));
                // The empty braces zero the ids, so entries past the shape's own materials read as
                // 0.
                PerFaceMat record{&s, {}};
                const uint64_t used = std::min<uint64_t>(count, MAX_PER_FACE_MATERIALS);
                for (uint64_t i = 0; i < used; ++i)
                {
                    const void* mi = materials[i];
                    record.m_ids[i] = matId(mi);
                    // A null material keeps id 0 and counts neither as emissive nor as
                    // transmissive.
                    if (!mi || !ms) continue;
                    if (ms->hasEmissive(mi)) emissive = true;
                    bool needsEvaluation = false, exact = true;
                    const float4 t = ms->estimateTransmission(mi, &needsEvaluation, &exact);
                    // One material that transmits in a single channel, or that needs evaluation,
                    // is enough to mark the whole shape.
                    if (t.x > 0.f || t.y > 0.f || t.z > 0.f || (!transmissive && needsEvaluation)) transmissive = true;
                }
                perFace.pushBack(record);
            }
            if (transmissive)
            {
                h.m_flags |= XF_NEED_TRANSMISSION_EVAL;
                m_shapeNeedsEval = true;
            }
            else
                setTransmission(h, 0, 0, 0);
        }
        d.m_materialIdx |= matId(m);
        // The light type written here is also a lasting mark: an update that skips the shapes
        // finds the emitting ones again by it.
        if (emissive)
        {
            m_lightUids.pushBack(static_cast<int32_t>(s.getXformId()));
            h.m_lighttype = Tarnel::LIGHT_MESH;
            lights.pushBack(&s);
        }
    }
    h.m_nFaces = static_cast<u32>(std::max(s.getNElements(), 0));
    d.m_parent = uidOf(s.getParent());
}

// Starts from a fresh box rather than growing m_aabb, so the world box can shrink when nodes move
// or leave.
void WorldGpu::updateWorldAabb(const NodeArray& geometry)
{
    Tarnel::Aabb box;
    for (const TransformNode* node : geometry) box.grow(node->getWorldAabb());
    m_aabb = box;
}

// Works in two passes. The first adds up the blocks that lack a fitting segment and grows the
// memory once for them; the second allocates, uploads each block and writes its offset into the
// shape's header. Each record's shape must have a header in the array, which update() ensures by
// making records only for shapes whose header it found.
bool WorldGpu::updatePerFaceMaterials(const Tarnel::Array<PerFaceMat>& records, XformNodeHeader* headers)
{
    // Shapes whose block has no segment yet, or outgrew the one it has.
    auto fits = [this](const ShapeBase* shape, uint64_t bytes) {
        const Tarnel::MemSegment* seg = m_segments.find(shape);
        return seg && seg->size >= bytes;
    };
    uint64_t growth = 0;
    for (const PerFaceMat& r : records)
    {
        const uint64_t bytes = perFaceBlockBytes(*r.m_shape);
        if (!fits(r.m_shape, bytes)) growth += bytes;
    }
    // With nothing to add, the manager is left as it is; this also lets an empty record list pass
    // without touching it.
    if (growth > 0 && !m_memManager->resize(m_memManager->getMemSize() + growth, true))
    {
        Tarnel::LogWriter::getInstance().print(LOG_ERROR, "Buffer allocation failure\n");
        return false;
    }
    LogWriter::getInstance().print(LOG_DEBUG, "upload perfacemats %d\n", int(records.getSize()));
    std::vector<uint8_t> block;
    for (const PerFaceMat& r : records)
    {
        const ShapeBase* shape = r.m_shape;
        const uint64_t bytes = perFaceBlockBytes(*shape);
        if (!fits(shape, bytes))
        {
            // A block that outgrew its segment moves to a new one.
            if (const Tarnel::MemSegment* old = m_segments.find(shape))
            {
                // find() gives a const segment, so free() is handed a copy. Freeing comes before
                // allocating, so the old space can be used again.
                Tarnel::MemSegment freed = *old;
                m_memManager->free(freed);
            }
            Tarnel::MemSegment seg = m_memManager->allocate(bytes, 0);
            // Enough free bytes in total need not form one piece. The memory then grows by the
            // block size, rounded up to 16 (1000 + 100 becomes 1104), and the allocation is tried
            // once more.
            if (!seg.buffer)
            {
                m_device->waitForCompletion();
                const uint64_t size = (m_memManager->getMemSize() + bytes + 15) & ~uint64_t(15);
                if (m_memManager->resize(size, true)) seg = m_memManager->allocate(bytes, 0);
                if (!seg.buffer)
                {
                    Tarnel::LogWriter::getInstance().print(LOG_ERROR, "Buffer allocation failure\n");
                    return false;
                }
            }
            const_cast<ShapeBase*>(shape)->addCallback(&m_segments);
            m_segments.add(shape, seg);
        }
        // By now the shape has a segment, old or new, so the result can be dereferenced without a
        // check.
        const Tarnel::MemSegment& seg = *m_segments.find(shape);
        block.assign(bytes, 0);
        std::memcpy(block.data(), r.m_ids, sizeof r.m_ids);
        // The bytes after the ids hold one local index per face. They are first filled with 0xFF,
        // so faces without a known index and the padding read as 0xFF: with 20 faces and 18 known
        // indices, 14 of the 32 bytes stay 0xFF.
        if (const uint8_t* local = shape->getLocalMaterialIdx())
        {
            const uint64_t faces = bytes - sizeof r.m_ids;
            const uint64_t known = std::min<uint64_t>(shape->getNLocalMaterialIdx(), faces);
            std::memset(block.data() + sizeof r.m_ids, 0xFF, faces);
            std::memcpy(block.data() + sizeof r.m_ids, local, known);
        }
        m_device->copyH2D(m_memManager->getMemPtr(), block.data(), static_cast<int64_t>(bytes),
                          static_cast<int64_t>(seg.offset), nullptr);
        headers[shape->getXformId()].u.m_shapeData.m_auxOffset = static_cast<u32>(seg.offset);
    }
    // One wait covers the uploads of all blocks.
    m_device->waitForCompletion();
    return true;
}

// Lets an instance that has no per-face materials of its own share its parent's block by copying
// the offset. It must run after updatePerFaceMaterials, which writes the parent's offset in this
// update.
void WorldGpu::updateInstanceShapes(const NodeArray& geometry, XformNodeHeader* headers)
{
    for (const TransformNode* node : geometry)
    {
        const auto* shape = dynamic_cast<const ShapeBase*>(node);
        if (!shape || shape->getShapeType() != Tarnel::SHAPE_INSTANCE) continue;
        if (!shape->hasPerFaceMaterial() || shape->hasOwnPerFaceMaterial() || !shape->getParent()) continue;
        headers[shape->getXformId()].u.m_shapeData.m_auxOffset =
            headers[shape->getParent()->getXformId()].u.m_shapeData.m_auxOffset;
    }
}

// Collects the materials and textures used by the nodes before shapeLightEnd, hands the materials
// to the integrator, then sets texture residence and compiles the textures. False means that
// textures could not be compiled.
bool WorldGpu::compileMaterialsAndTextures(IntegratorBase* integrator, Scene* scene, const NodeList& nodes,
                                           uint64_t shapeLightEnd)
{
    // Sets, because many nodes can share a material or texture. They are ordered by address, hence
    // the sorting by id below, which makes the order independent of where objects lie in memory.
    std::set<const void*> materials;
    std::set<const void*> textures;
    m_backgroundTextureIdx = -1;
    if (auto* background = dynamic_cast<TextureBase*>(scene ? scene->getBackgroundImage() : nullptr))
    {
        textures.insert(background);
        m_backgroundTextureIdx = static_cast<int32_t>(background->getTextureId());
    }
    // Added even if no node names it, since updateShapeNode gives its id to shapes without a
    // material.
    if (m_materialSystem && m_materialSystem->getDefaultMaterial())
        materials.insert(m_materialSystem->getDefaultMaterial());
    for (uint64_t i = 0; i < shapeLightEnd; ++i)
        if (const auto* node = dynamic_cast<const TransformNode*>(nodes[i])) node->getUsedMaterials(materials, textures);

    std::vector<const void*> sorted(materials.begin(), materials.end());
    if (m_materialSystem) m_materialSystem->sortMaterialById(sorted.data(), static_cast<int>(sorted.size()));
    // The texture set is passed by address, so the integrator can change it; the texture array is
    // therefore built only after this call.
    if (integrator)
        integrator->compileMaterial(m_materialSystem, sorted.data(), static_cast<int>(sorted.size()), &textures);
    // An integrator that uses no textures is done once its materials are compiled.
    if (integrator && !integrator->useTexture()) return true;

    Tarnel::Array<TextureBase*> array;
    for (const void* t : textures)
        if (auto* texture = dynamic_cast<TextureBase*>(const_cast<Node*>(static_cast<const Node*>(t))))
            array.pushBack(texture);
    MaterialSystem::sortTextureById(array.getPtr(), static_cast<int>(array.getSize()));
    // On a host device the residence of textures is left alone and the cache is not warmed up.
    const bool host = m_device->m_type == kvn::DEVICE_TYPE_HOST;
    if (!host)
    {
        // Textures stay out of core only if the integrator supports it and the in-core variable is
        // not defined. Textures of type TEX_RGBA16F are made resident in either case, and one that
        // is already resident is not taken out.
        const bool resident = EnvVariable::isDefined("TNN_TEXTURE_INCORE") || !integrator || !integrator->hasOocTexture();
        for (TextureBase* texture : array)
        {
            if (texture->getTextureType() == TEX_RGBA16F)
                texture->setResidence(true);
            else if (!texture->isResident())
                texture->setResidence(resident);
        }
    }
    // Without a material system nothing can compile a texture, so this succeeds only when there is
    // none.
    if (!m_materialSystem) return array.isEmpty();
    if (!m_materialSystem->compileTexture(m_device, m_nodeFactory, m_memManager, m_segments, array, m_fileCache.get(),
                                          host))
        return false;
    if (!host) warmUpTextureCache(array);
    return true;
}

bool WorldGpu::hasOutOfCoreTextures() const
{
    return m_fileCache && m_fileCache->getTextureCount() > 0;
}

// Fills the texture cache ahead of its first use. It writes requests for the first lines of each
// compressed, non-resident texture into the device's request buffer and has load() serve them, one
// texture at a time.
void WorldGpu::warmUpTextureCache(const Tarnel::Array<TextureBase*>& textures)
{
    m_warmUpRequests = 0;
    const uint64_t count = textures.getSize();
    if (count == 0 || !m_fileCache->isUsable() || !m_cacheUtil->getRequests()) return;
    const auto start = std::chrono::steady_clock::now();
    LogWriter& log = LogWriter::getInstance();
    // The lines are shared evenly, and textures skipped below count too. With more textures than
    // lines the division gives 0 and nothing is requested.
    const uint64_t budget = kWarmUpLines / count;
    const uint64_t lineSize = m_fileCache->getCacheLineSize();
    const uint64_t capacity = static_cast<uint64_t>(m_cacheUtil->getRequests()->getSize());
    uint32_t loaded = 0;
    int warmed = 0;
    std::vector<Tarnel::int2> requests;
    for (TextureBase* texture : textures)
    {
        if (!texture->isCompressed() || texture->isResident()) continue;
        const uint64_t dataSize = 4ull * texture->getFirstMipOffset() + texture->getRawSize();
        requests.clear();
        for (uint64_t line = 0; requests.size() < budget && requests.size() < capacity && (line + 1) * lineSize <= dataSize;
             ++line)
            requests.push_back({static_cast<int32_t>(texture->getTextureId()), static_cast<int32_t>(line)});
        const int2 res = texture->getRes();
        const double share = dataSize ? std::min(100.0, double(requests.size() * lineSize) * 100.0 / double(dataSize)) : 0.0;
        log.print(LOG_IO, "tex_%03d: %5.1f%% (%dx%d)\n", int(texture->getTextureId()), share, res.x, res.y);
        if (requests.empty()) continue;
        const auto n = static_cast<uint32_t>(requests.size());
        m_device->copyH2D(m_cacheUtil->getRequestCounter(), &n, sizeof n, 0, nullptr);
        m_device->copyH2D(m_cacheUtil->getRequests(), requests.data(), static_cast<int64_t>(n * sizeof(Tarnel::int2)), 0,
                          nullptr);
        // The counter and the requests must both have arrived on the device before load() is
        // called.
        m_device->waitForCompletion();
        m_warmUpRequests += n;
        loaded += m_cacheUtil->load();
        ++warmed;
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    log.print(LOG_IO, "[Cache warm up] # of cache lines loaded %d (%d textures) %3.2fms\n", int(loaded), warmed, ms);
}

void WorldGpu::logUpdate(double ms, uint32_t shapes) const
{
    LogWriter& log = LogWriter::getInstance();
    log.print(LOG_BASE, "<<<Compile>>>\n");
    log.print(LOG_BASE, "  %3.2fms\n", ms);
    log.print(LOG_BASE, "  updated mem: %d\n", 0);
    log.print(LOG_BASE, "  %8d shapes\n", int(shapes));
    log.print(LOG_BASE, "  %8d lights\n", int(m_lightUids.getSize()));
    log.print(LOG_BASE, "  %8d lights (Dir)\n", int(m_dirLightUids.getSize()));
    log.print(LOG_BASE, "  %8d lights (Env)\n", int(m_envLightUids.getSize()));
    // The device pointer is cut to its low 32 bits to fit the format.
    log.print(LOG_BASE, "  %8.0fMB (GPU mem) at 0x%08x\n", double(m_device->getUsedMemory()) / 1e6,
              static_cast<unsigned>(reinterpret_cast<uintptr_t>(m_device)));
    log.print(LOG_BASE, "-mem statistics device--\n");
    // The tag number doubles as the index into the names, so the table must keep the order of the
    // device's memory tags.
    for (int tag = 0; tag < int(std::size(kMemoryTagNames)); ++tag)
        log.print(LOG_BASE, "%7.2fMB (%s)\n", double(m_device->getMemoryPerTag(tag)) / double(kBytesPerMb),
                  kMemoryTagNames[tag]);
}

// Applies the changes named by the bits of w. The steps depend on each other: headers are filled
// before the per-face offsets go into them, the integrator compiles against the finished headers,
// and the upload comes last.
bool WorldGpu::update(IntegratorBase* integrator, Scene* scene, const NodeList& nodes, const uint32_t* counts,
                      uint32_t w, Tarnel::ProfData* profData, Options*)
{
    // Done before the early returns, so the environment uids follow the scene even when w is 0.
    fillEnvLightUids(scene);
    if (!m_device || !m_headerBuffer.isAllocated() || !counts) return false;
    if (w == 0) return true;
    // Taken only when the camera bit stands alone; combined with another bit, cameras go through
    // the full path below.
    if (w == kCamera) return updateCameraOnly(nodes, counts);

    LogWriter::getInstance().print(LOG_DEBUG, ">> WorldGpu::update()\n");
    const auto start = std::chrono::steady_clock::now();
    const uint64_t shapeBegin = kindBegin(counts, kKindShape);
    const uint64_t lightBegin = kindBegin(counts, kKindLight);
    const uint64_t cameraBegin = kindBegin(counts, kKindCamera);
    const uint64_t cameraEnd = std::min<uint64_t>(cameraBegin + counts[kKindCamera], nodes.size());
    const uint64_t shapeEnd = std::min<uint64_t>(lightBegin, nodes.size());
    const uint64_t lightEnd = std::min<uint64_t>(cameraBegin, nodes.size());

    // Shape headers carry material ids, transmission and shadow flags, so a material change has to
    // rebuild them.
    if (w & kMaterials) w |= kGeometry;
    // A geometry change that touches an emitting shape must also reach compileLights, which runs
    // only with the light bit set.
    if ((w & kGeometry) && !(w & kLights) && needUpdateLight(nodes, shapeBegin, shapeEnd)) w |= kLights;
    const bool shapes = (w & kGeometry) != 0;
    // m_lightUids holds emitting shapes and lights together, so rebuilding the shapes means
    // walking the lights as well.
    const bool lights = (w & (kGeometry | kLights)) != 0;
    const bool cameras = (w & kCamera) != 0;

    // The array has one entry per transform node, not per listed node, because it is indexed by
    // transform id.
    const uint64_t n = m_nodeFactory ? m_nodeFactory->getXformNodeCount() : 0;
    Tarnel::Array<XformNodeHeader, 0> headers;
    if (!headers.setSize(n, false) && n > 0)
    {
        Tarnel::LogWriter::getInstance().print(LOG_ERROR, "Buffer allocation failure\n");
        return false;
    }
    if (n > 0) std::memset(static_cast<void*>(headers.getPtr()), 0, n * kHeaderBytes);
    NodeArray lightList;
    NodeArray geometry;
    Tarnel::Array<PerFaceMat> perFace;

    // Lists and flags are cleared only for the kinds walked again below; the others keep what an
    // earlier update stored.
    if (shapes) m_shapeUids.clear();
    if (lights)
    {
        m_lightUids.clear();
        m_dirLightUids.clear();
    }
    if (shapes)
    {
        m_kindApprox[kKindShape] = false;
        m_shapeNeedsEval = false;
    }
    if (lights) m_kindApprox[kKindLight] = false;
    if (cameras) m_kindApprox[kKindCamera] = false;

    // Must come before the readback: it makes the buffer large enough and zeroes headers that were
    // not written yet.
    if (!ensureHeaderCapacity(n)) return false;
    const uint64_t kept = std::min(n, m_uploadedHeaders);
    if (kept > 0)
    {
        // The array is uploaded whole at the end, so headers of nodes that are not processed now
        // have to come from the device, or the upload would wipe them.
        m_device->copyD2H(headers.getPtr(), &m_headerBuffer, static_cast<int64_t>(kept * kHeaderBytes), 0, nullptr);
        m_device->waitForCompletion();
    }

    auto header = [&](const TransformNode& node) -> XformNodeHeader* {
        const uint64_t uid = node.getXformId();
        // A node whose id lies outside the array gets no header and is passed over by the callers.
        return uid < n ? &headers[uid] : nullptr;
    };
    auto processBase = [&](const TransformNode& node, int32_t kind) -> XformNodeHeader* {
        XformNodeHeader* h = header(node);
        if (!h) return nullptr;
        setBaseInfo(*h, node);
        // A node hidden from shadows makes its kind approximate, whatever its material.
        if (!(h->m_flags & XF_VISIBLE_SHADOW)) m_kindApprox[kind] = true;
        return h;
    };
    if (shapes)
        for (uint64_t i = shapeBegin; i < shapeEnd; ++i)
            if (const auto* shape = dynamic_cast<const ShapeBase*>(nodes[i]))
                if (XformNodeHeader* h = processBase(*shape, kKindShape))
                {
                    updateShapeNode(*shape, *h, lightList, perFace);
                    geometry.pushBack(shape);
                }
    if (lights)
    {
        if (!shapes)
        {
            // The shapes keep the headers of their last update: those that
            // emit stay lights.
            for (uint64_t i = shapeBegin; i < shapeEnd; ++i)
            {
                const auto* shape = dynamic_cast<const ShapeBase*>(nodes[i]);
                const XformNodeHeader* h = shape ? header(*shape) : nullptr;
                if (!h || h->m_lighttype != Tarnel::LIGHT_MESH || h->m_type != kKindShape) continue;
                m_lightUids.pushBack(static_cast<int32_t>(shape->getXformId()));
                lightList.pushBack(shape);
            }
        }
        for (uint64_t i = lightBegin; i < lightEnd; ++i)
            if (const auto* light = dynamic_cast<const LightBase*>(nodes[i]))
                if (XformNodeHeader* h = processBase(*light, kKindLight))
                {
                    updateLightNode(*light, *h);
                    lightList.pushBack(light);
                    if (isLightObject(light->getKind())) geometry.pushBack(light);
                }
    }
    if (cameras)
        for (uint64_t i = cameraBegin; i < cameraEnd; ++i)
            if (const auto* camera = dynamic_cast<const TransformNode*>(nodes[i])) processBase(*camera, kKindCamera);
    // Combines the kinds, so flags kept from an earlier update still count for those not walked
    // now.
    m_hasApproxTransmission = m_kindApprox[0] || m_kindApprox[1] || m_kindApprox[2];
    m_needTransmissionEval = m_shapeNeedsEval;

    if (lights)
    {
        // Every shape of the list and every light object, processed now or not.
        NodeArray boxed;
        for (uint64_t i = shapeBegin; i < lightEnd; ++i)
        {
            const auto* node = dynamic_cast<const TransformNode*>(nodes[i]);
            if (!node) continue;
            if (i >= lightBegin && !isLightObject(node->getKind())) continue;
            boxed.pushBack(node);
        }
        updateWorldAabb(boxed);
    }
    // Both calls write block offsets into the headers, so they come before compileGeometry reads
    // them; parents get theirs first, then the instances that share them.
    if (!updatePerFaceMaterials(perFace, headers.getPtr())) return false;
    updateInstanceShapes(geometry, headers.getPtr());

    if (shapes && integrator)
    {
        Tarnel::ProfLogger scope(profData, "compileGeom");
        integrator->compileGeometry(headers.getPtr(), geometry);
    }
    std::sort(m_shapeUids.begin(), m_shapeUids.end());

    if (w & (kLights | kMaterials | kPerFaceMaterials | kImages))
    {
        Tarnel::ProfLogger scope(profData, "compileMat");
        // Shapes and lights lie at the front of the list, so one end index covers both.
        if (!compileMaterialsAndTextures(integrator, scene, nodes, lightEnd)) return false;
    }
    if ((w & kLights) && integrator)
    {
        Tarnel::ProfLogger scope(profData, "compileLights");
        // Puts emitting shapes and lights in one order by transform id, whether the shapes were
        // processed in this update or found by their kept light type.
        std::stable_sort(lightList.begin(), lightList.end(),
                         [](const TransformNode* a, const TransformNode* b) { return a->getXformId() < b->getXformId(); });
        MemManager memory{m_memManager, &m_segments};
        // The integrator is given this world too, so the box and the uid lists are finished before
        // the call.
        integrator->compileLights(headers.getPtr(), lightList, &memory, this);
    }
    m_hasTransmittingHeader = false;
    // Looks at kept headers as well as new ones and stops at the first with a transmission word
    // that is not 0.
    for (uint64_t i = 0; i < n && !m_hasTransmittingHeader; ++i)
        m_hasTransmittingHeader = (headers[i].m_transmissionx | headers[i].m_transmissiony | headers[i].m_transmissionz) != 0;
    if (n > 0)
    {
        // A single upload after the integrator's calls, which receive the array by pointer and may
        // have written to it.
        m_device->copyH2D(&m_headerBuffer, headers.getPtr(), static_cast<int64_t>(n * kHeaderBytes), 0, nullptr);
        m_device->waitForCompletion();
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    logUpdate(ms, counts[kKindShape]);
    return true;
}
} // namespace TarnelNext
