/*
 * Turns the shape list into host arrays of shape records and faces. Offsets are computed serially
 * first, because each start depends on the shapes before it; the records are filled from them, and
 * only then are faces and material indices written in parallel. A later material update recomputes
 * the offsets to find the same face blocks, so it depends on the list and its layout being
 * unchanged since the bind.
 */
#include "World/gpu/RayCastBinder.h"

#include "Base/LogWriter.h"
#include "Material/MaterialSystemBase.h"
#include "Profiling/ProfLogger.h"
#include "Shape/InstancedShape.h"
#include "Shape/ShapeBase.h"
#include "World/WorldBase.h"

namespace Tarnel
{
namespace
{
constexpr int kBindOk = 0;
constexpr int kBindNoMemory = 2;

// An instance carrying its own materials gets its own copy of the parent's
// face block only when those materials vary per face.
bool binderHasOwnMaterial(const ShapeBase& s)
{
    return s.getShapeType() == SHAPE_INSTANCE &&
           static_cast<const InstancedShape&>(s).hasMaterialOverride();
}

// Material index lookup that reuses the previous face's answer when the
// material pointer repeats. -1 marks a material the system does not know.
class BinderMaterialIndex
{
public:
    explicit BinderMaterialIndex(const MaterialSystemBase* system) : m_system(system) {}

    // A one-entry cache: faces with materials A, A, B, B cost two system lookups instead of four.
    // m_valid separates "nothing cached yet" from a cached null pointer. Without a system, every
    // material maps to 0.
    int32_t operator()(const void* material)
    {
        if (m_valid && material == m_last) return m_lastIndex;
        m_last = material;
        m_valid = true;
        if (!m_system)
            m_lastIndex = 0;
        else
        {
            const uint32_t i = m_system->indexOf(material);
            m_lastIndex = i == 0xFFFFFFFFu ? -1 : static_cast<int32_t>(i);
        }
        return m_lastIndex;
    }

private:
    const MaterialSystemBase* m_system;
    const void* m_last = nullptr;
    int32_t m_lastIndex = -1;
    bool m_valid = false;
};

void binderClearShapeData(ShapeData& d)
{
    d = ShapeData{};
    d.m_angularMotion = {1.f, 0.f, 0.f, 0.f};
    d.m_rootIdx = 0;
    // Stays in force for an instance without its own materials; binderBindFaces replaces it where
    // one material covers the shape.
    d.m_materialIdx = ShapeData::kPerFaceMaterial;
    d.m_scale = {1.f, 1.f, 1.f, 1.f};
    d.m_userIdx = 0xFFFF;
    d.m_renderLayerMask = 0xFFFF;
}

// A shape without a stored range for the set gets the unit range, 0 to 1.
void binderUvRange(const ShapeBase& s, int set, float4& lo, float4& hi)
{
    const float4* r = s.getUvRangePtr(set);
    lo = r ? r[0] : float4{0.f, 0.f, 0.f, 0.f};
    hi = r ? r[1] : float4{1.f, 1.f, 1.f, 1.f};
}

void binderFillShapeData(const ShapeBase& s, const Array<ShapeBase*>& shapes,
                         const Array<BinderImpl::Offsets, 0>& offsets, size_t i, ShapeData& d)
{
    // Clearing comes first because the steps after it overwrite only part of the record, and
    // refreshShapeTransform replaces several of the defaults.
    binderClearShapeData(d);
    refreshShapeTransform(s, d);
    d.m_scaleMotion = s.m_scaleMotion;
    d.m_shapeAddr = reinterpret_cast<uint64_t>(&s);
    const Aabb box = s.getWorldAabb();
    // The centre of the world box: an extent from 2 to 6 on one axis gives 4.
    d.m_origin = (box.m_max + box.m_min) * 0.5f;
    d.m_flags = s.m_flags;
    const BinderImpl::Offsets& o = offsets[i];
    d.m_vOffset = o.m_vertex;
    d.m_nOffset = o.m_normal;
    d.m_t0Offset = o.m_uv0;
    d.m_t1Offset = o.m_uv1;
    d.m_tangentOffset = o.m_tangent;
    d.m_faceOffset = o.m_face;
    const int nVtx = s.getNVtx();
    d.m_nVtx = static_cast<uint32_t>(nVtx);
    // The guard avoids dividing by zero for a shape without vertices. With 100 vertices and 300
    // values, each vertex has 3 value sets.
    if (nVtx > 0) d.m_nVtxValueSets = s.getNVertexValue() / static_cast<uint32_t>(nVtx);
    // Bit 0 marks the first coordinate set and bit 1 the second, so a shape with both stores 3.
    d.m_hasUv = static_cast<uint8_t>((s.getNUv(0) != 0 ? 1 : 0) | (s.hasUv1() ? 2 : 0));
    if (s.getShapeType() == SHAPE_INSTANCE && !s.hasPerFaceMaterial())
    {
        // Without per-face materials the instance reads its parent's faces.
        const uint32_t p = s.getSortedParentIdx();
        // A parent index outside the list leaves the offset from computeOffsets in place.
        if (p < shapes.getSize()) d.m_faceOffset = offsets[p].m_face;
    }
}

// Copies the host faces of a mesh (or of an instance's parent) into dst.
void binderFillFaces(const ShapeBase& s, FullFace* dst, BinderMaterialIndex& index)
{
    const int n = s.getNElements();
    const bool uv1 = s.getNUv(1) > 0;
    for (int k = 0; k < n; ++k)
    {
        const Face* e = static_cast<const Face*>(s.getElement(k));
        if (!e) continue;
        const FaceUvs& t = *s.getElementUvs(k);
        FullFace& f = dst[k];
        for (int j = 0; j < 4; ++j)
        {
            f.m_v[j] = e->m_v[j];
            f.m_n[j] = e->m_n[j];
            f.m_t[j] = t.m_t[j];
            // -1 marks the second coordinate set as absent.
            f.m_t1[j] = uv1 ? t.m_t1[j] : -1;
        }
        f.m_type = e->m_type;
        // A triangle repeats its third vertex, so indices 5, 6, 7 are stored as 5, 6, 7, 7 and the
        // fourth slot is still a valid vertex.
        if (f.m_type == FACE_TRIANGLE) f.m_v[3] = f.m_v[2];
        f.m_lightIdx = -1;
        f.m_padding = 0;
        const int32_t m = index(s.getMaterial(k));
        if (m < 0)
            LogWriter::getInstance().print(LOG_MAT, "Non existing material is assigned to shape %s\n",
                                           s.getName());
        // An unknown material is logged but falls back to index 0, so the face record never
        // carries a negative index.
        f.m_m = m < 0 ? 0 : m;
    }
}

// Face 0 speaks for the whole shape, so this is used only where materials do not vary per face.
uint32_t binderShapeMaterial(const ShapeBase& s, BinderMaterialIndex& index)
{
    return static_cast<uint32_t>(index(s.getMaterial(0)));
}

void binderBindFaces(ShapeBase& s, ShapeData& d, FullFace* faces, const MaterialSystemBase* system)
{
    // Made per shape because a lookup writes to the cache; one shared by the parallel loop would
    // be a data race.
    BinderMaterialIndex index(system);
    switch (s.getShapeType())
    {
    case SHAPE_POLYGON_MESH:
        if (!s.getAabbsForElements()) s.computeAabbsForElements();
        // The mesh's own faces lose their area lights.
        s.clearElementLights();
        binderFillFaces(s, faces + d.m_faceOffset, index);
        if (!s.hasPerFaceMaterial()) d.m_materialIdx = binderShapeMaterial(s, index);
        break;
    case SHAPE_CURVE:
        if (!s.hasPerFaceMaterial()) d.m_materialIdx = binderShapeMaterial(s, index);
        break;
    case SHAPE_INSTANCE:
        // Without an override the instance keeps the per-face marker and its parent's face block,
        // and so shows the parent's materials.
        if (!binderHasOwnMaterial(s)) break;
        if (s.hasPerFaceMaterial())
        {
            d.m_materialIdx = ShapeData::kPerFaceMaterial;
            binderFillFaces(s, faces + d.m_faceOffset, index);
        }
        else
            d.m_materialIdx = binderShapeMaterial(s, index);
        break;
    }
}
} // namespace

namespace BinderImpl
{
// The rounding makes room for a partly filled last slot: 10 vertices with 30 half values take 10 +
// (60 + 15) / 16 = 14 slots.
uint32_t vertexSlots(const ShapeBase& shape)
{
    return static_cast<uint32_t>(shape.getNVtx()) + (2u * shape.getNVertexValue() + 15u) / 16u;
}

int64_t computeOffsets(const Array<ShapeBase*>& shapes, Array<Offsets, 0>& out)
{
    const uint64_t n = shapes.getSize();
    if (!out.setSize(n, false)) return -1;
    // run is the next free place in each buffer; prev is the record of the shape just handled. A
    // shape that is neither a mesh nor an instance with an earlier parent repeats prev and
    // reserves nothing.
    Offsets run{};
    Offsets prev{};
    for (uint64_t i = 0; i < n; ++i)
    {
        const ShapeBase& s = *shapes[i];
        Offsets rec = prev;
        if (s.getShapeType() == SHAPE_POLYGON_MESH)
        {
            // Tangents share the normal buffer, right behind the mesh's normals. With run.m_normal
            // at 100, 24 normals and 24 tangents, normals start at 100, tangents at 124 and the
            // next mesh at 148.
            rec = {run.m_vertex, run.m_normal, run.m_uv0,
                   run.m_uv1,    run.m_normal + static_cast<uint32_t>(s.getNNormal()), run.m_face};
            run.m_vertex += vertexSlots(s);
            run.m_normal += static_cast<uint32_t>(s.getNNormal() + s.getNTangent());
            run.m_uv0 += static_cast<uint32_t>(s.getNUv(0));
            run.m_uv1 += static_cast<uint32_t>(s.getNUv(1));
            run.m_face += static_cast<uint32_t>(s.getNElements());
        }
        else if (s.getShapeType() == SHAPE_INSTANCE && s.getSortedParentIdx() < i)
        {
            // Parents sort before their instances; an index that does not
            // name an earlier shape keeps the previous record.
            rec = out[s.getSortedParentIdx()];
            // Such an instance shares its parent's vertices but reserves new faces. A 12-face mesh
            // at face 0 followed by one such instance puts the instance's block at 12 and makes
            // the total 24.
            if (binderHasOwnMaterial(s) && s.hasPerFaceMaterial())
            {
                rec.m_face = run.m_face;
                run.m_face += static_cast<uint32_t>(s.getNElements());
            }
        }
        out[i] = rec;
        prev = rec;
    }
    return run.m_face;
}
} // namespace BinderImpl

void refreshShapeTransform(const ShapeBase& s, ShapeData& d)
{
    d.m_translation = s.m_translation;
    d.m_quaternion = s.m_quaternion;
    d.m_linearMotion = s.m_linearMotion;
    d.m_angularMotion = s.m_angularMotion;
    d.m_scale = s.m_scale;
    // Group and layer values keep only their low 16 bits: 0x12345 becomes 0x2345.
    d.m_objectGroupId = static_cast<uint16_t>(s.m_objectGroupId & 0xFFFFu);
    d.m_renderLayerMask = static_cast<uint16_t>(s.m_renderLayerMask & 0xFFFFu);
    d.m_userIdx = s.m_shapeId;
    binderUvRange(s, 0, d.m_uvRangeMin, d.m_uvRangeMax);
    binderUvRange(s, 1, d.m_uv1RangeMin, d.m_uv1RangeMax);
}

int bindGeometry(const SceneProcessingInputs* in, const WorldBase* world, BindedShapes* out)
{
    // Missing inputs count as nothing to bind and return success, not an error.
    if (!in || !in->m_shapes || !out || in->m_shapes->isEmpty()) return kBindOk;
    const Array<ShapeBase*>& shapes = *in->m_shapes;
    const int64_t n = static_cast<int64_t>(shapes.getSize());
    ProfData* prof = world ? world->getProfile() : nullptr;
    Array<BinderImpl::Offsets, 0> offsets;
    {
        ProfLogger scope(prof, "ProcessMeshAlloc");
        if (!out->m_shapeData.setSize(shapes.getSize())) return kBindNoMemory;
        // The whole table must exist before any record is filled, since an instance's record can
        // read its parent's entry.
        const int64_t faces = BinderImpl::computeOffsets(shapes, offsets);
        if (faces < 0 || !out->m_faces.setSize(static_cast<uint64_t>(faces))) return kBindNoMemory;
        for (int64_t i = 0; i < n; ++i)
            binderFillShapeData(*shapes[i], shapes, offsets, static_cast<size_t>(i), out->m_shapeData[i]);
    }
    ProfLogger scope(prof, "ProcessMeshExec");
    ShapeData* data = out->m_shapeData.getPtr();
    FullFace* faces = out->m_faces.getPtr();
    const MaterialSystemBase* system = in->m_materialSystem;
#pragma omp parallel for schedule(static)
    // Every face block already has its place, so the iterations need no shared running counter.
    for (int64_t i = 0; i < n; ++i)
        binderBindFaces(*shapes[i], data[i], faces, system);
    return kBindOk;
}

int updateObjectMaterials(const SceneProcessingInputs* in, ShapeData* shapeData, FullFace* faces)
{
    if (!in || !in->m_shapes || !shapeData) return kBindOk;
    const Array<ShapeBase*>& shapes = *in->m_shapes;
    Array<BinderImpl::Offsets, 0> offsets;
    // The recomputed starts match the earlier bind only if counts and overrides still agree. An
    // instance that has since gained per-face materials would reserve a block and shift those
    // after it.
    if (BinderImpl::computeOffsets(shapes, offsets) < 0) return kBindNoMemory;
    // This loop is serial, so one cache can serve all shapes and carry over from one to the next.
    BinderMaterialIndex index(in->m_materialSystem);
    for (uint64_t i = 0; i < shapes.getSize(); ++i)
    {
        const ShapeBase& s = *shapes[i];
        if (!s.hasPerFaceMaterial())
        {
            shapeData[i].m_materialIdx = binderShapeMaterial(s, index);
            continue;
        }
        if (s.getShapeType() == SHAPE_INSTANCE)
        {
            if (!binderHasOwnMaterial(s)) continue;
            shapeData[i].m_materialIdx = ShapeData::kPerFaceMaterial;
        }
        // Without a face array only the shape-wide indices are refreshed. Curves are skipped
        // because computeOffsets reserves no faces for them.
        if (!faces || s.getShapeType() == SHAPE_CURVE) continue;
        FullFace* block = faces + offsets[i].m_face;
        const int nf = s.getNElements();
        for (int k = 0; k < nf; ++k)
        {
            const int32_t m = index(s.getMaterial(k));
            block[k].m_m = m < 0 ? 0 : m;
        }
    }
    return kBindOk;
}
} // namespace Tarnel
