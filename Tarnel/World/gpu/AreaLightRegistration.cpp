/*
 * Turns mesh faces that emit, or that belong to a portal mesh, into MeshLight entries through two
 * parallel passes with one serial growth of the light list between them. The numbering pass draws
 * provisional positions from an atomic counter and leaves them as marks on the host faces. The
 * fill pass reads those marks to find the light each face must write. Because provisional
 * positions depend on thread timing, a last serial step sorts the new lights by shape and element
 * and rewrites the device faces. Lights that were in the list beforehand keep their positions
 * throughout.
 */
#include "World/gpu/AreaLightRegistration.h"

#include "Base/LogWriter.h"
#include "Light/MeshLight.h"
#include "Material/MaterialSystemBase.h"
#include "Profiling/ProfLogger.h"
#include "Shape/ShapeBase.h"
#include "Sort/RadixSort.h"
#include "World/MeshLightFace.h"
#include "World/WorldBase.h"

#include <atomic>
#include <vector>

namespace Tarnel
{
namespace
{
constexpr int kAlrOk = 0;
constexpr int kAlrNoMemory = 2;

ShapeBase& alrMarked(const ShapeBase& shape)
{
    // The mesh itself carries its faces' light marks.
    return const_cast<ShapeBase&>(shape);
}

// Null entries in the shape list count as non-meshes, so callers can use this test as their null
// check too.
bool alrIsMesh(const ShapeBase* shape) { return shape && shape->getShapeType() == SHAPE_POLYGON_MESH; }

int64_t alrIndexIn(const Array<LightBase*>& lights, const LightBase* light)
{
    for (uint64_t i = 0; i < lights.getSize(); ++i)
        if (lights[i] == light) return static_cast<int64_t>(i);
    return -1;
}

// Numbers the light faces of one mesh from the shared counter and marks
// every other face -1, on the host and on the device.
void alrNumberMesh(const ShapeBase& shape, const Array<const void*>& emissive, FullFace* deviceFaces, uint32_t faceBase,
                   std::atomic<int>& counter)
{
    const bool portal = shape.getPortal() != nullptr;
    const bool perFace = shape.hasPerFaceMaterial();
    // Decided once for the whole mesh where possible: a portal mesh lights every face whatever its
    // material, and a mesh with a single material is answered by material 0. Only meshes with
    // per-face materials need the lookup inside the loop.
    const bool allLights = portal || (!perFace && MeshLightFace::emissiveIndex(emissive, shape.getMaterial(0)) >= 0);
    const int n = shape.getNElements();
    ShapeBase& marked = alrMarked(shape);
    // Old marks go first because the loop skips null elements and would not reset theirs.
    marked.clearElementLights();
    for (int k = 0; k < n; ++k)
    {
        if (!shape.getElement(k)) continue;
        bool light = allLights;
        if (!light && perFace && !emissive.isEmpty())
            light = MeshLightFace::emissiveIndex(emissive, shape.getMaterial(k)) >= 0;
        // A face that cannot hold its mark is no light.
        light = light && marked.setElementLight(k, 0);
        // The number is drawn only after the trial mark of 0 was accepted, so no counter value is
        // spent on a face that cannot carry it. With 3 lights already listed, the first light face
        // to arrive gets 3 and the next gets 4.
        const int idx = light ? counter.fetch_add(1, std::memory_order_seq_cst) : -1;
        marked.setElementLight(k, idx);
        // Device faces of all shapes share one array, so face 2 of a mesh whose base is 100 is
        // record 102.
        if (deviceFaces) deviceFaces[faceBase + static_cast<uint32_t>(k)].m_lightIdx = idx;
    }
}

// Marks every mesh face -1 again (the light list could not take the lights).
void alrClearMarks(const Array<ShapeBase*>& shapes, const Array<BinderImpl::Offsets, 0>& offsets, FullFace* deviceFaces)
{
    for (uint64_t i = 0; i < shapes.getSize(); ++i)
    {
        if (!alrIsMesh(shapes[i])) continue;
        alrMarked(*shapes[i]).clearElementLights();
        // Host marks are reset even when there are no device faces to update.
        if (!deviceFaces) continue;
        for (int k = 0; k < shapes[i]->getNElements(); ++k)
            deviceFaces[offsets[i].m_face + static_cast<uint32_t>(k)].m_lightIdx = -1;
    }
}

// Puts the new lights into (shape, element) order and gives the device faces
// their final positions.
void alrSortNewLights(Array<LightBase*>& lights, uint64_t oldCount, const Array<BinderImpl::Offsets, 0>& offsets,
                      FullFace* deviceFaces)
{
    const uint64_t count = lights.getSize() - oldCount;
    std::vector<SortData> keys(count);
    // The pointers are copied out first, since writing the sorted order straight into the list
    // would overwrite entries not yet moved.
    std::vector<LightBase*> unsorted(count);
    bool warned = false;
    for (uint64_t j = 0; j < count; ++j)
    {
        // The cast needs no type check because registerAreaLights fills every entry from oldCount
        // on with a MeshLight.
        const auto* light = static_cast<const MeshLight*>(lights[oldCount + j]);
        unsorted[j] = lights[oldCount + j];
        const uint32_t shapeIndex = static_cast<uint32_t>(light->m_shapeIndex);
        const uint32_t element = static_cast<uint32_t>(light->m_indices[0]);
        // Indices above the limit lose their upper bits in the key: element 65541 (0x10005) gets
        // the same key as element 5 of that shape. The lights are still registered, only their
        // relative order is no longer guaranteed, and one message per call reports it.
        if (!warned && (element > BinderImpl::kAreaLightKeyLimit || shapeIndex > BinderImpl::kAreaLightKeyLimit))
        {
            warned = true;
            if (element > BinderImpl::kAreaLightKeyLimit)
                LogWriter::getInstance().print(LOG_ERROR, "Area light determinism is lost for faces (%d) more than %d\n",
                                               static_cast<int>(element), static_cast<int>(BinderImpl::kAreaLightKeyLimit));
            else
                LogWriter::getInstance().print(LOG_ERROR, "Area light determinism is lost for shapes (%d) more than %d\n",
                                               static_cast<int>(shapeIndex), static_cast<int>(BinderImpl::kAreaLightKeyLimit));
        }
        // Shape 2, element 5 gives the key 0x00020005. The value j leads from the sorted key back
        // to the light in the unsorted copy.
        keys[j] = {BinderImpl::areaLightKey(shapeIndex, element), static_cast<uint32_t>(j)};
    }
    // A sort without scratch memory leaves the numbering order.
    RadixSort::sort(keys.data(), static_cast<int>(count));
    for (uint64_t j = 0; j < count; ++j)
    {
        auto* light = static_cast<MeshLight*>(unsorted[keys[j].m_value]);
        lights[oldCount + j] = light;
        // A negative shape index cannot address the offset table, so such a light takes its place
        // in the list without touching a device face.
        if (!deviceFaces || light->m_shapeIndex < 0) continue;
        const uint64_t face = static_cast<uint64_t>(offsets[static_cast<uint64_t>(light->m_shapeIndex)].m_face) +
                              static_cast<uint64_t>(static_cast<uint32_t>(light->m_indices[0]));
        // Replaces the provisional number from the numbering pass: with oldCount 3, the second
        // light in sorted order ends at 4. Only the device faces are rewritten here, not the host
        // marks.
        deviceFaces[face].m_lightIdx = static_cast<int32_t>(oldCount + j);
    }
}
} // namespace

// Runs in parallel for different shapes without a lock. That relies on the marks being distinct,
// so that no two faces write the same light, and on the list not changing size meanwhile.
void BinderImpl::processMeshRegisterLight(int shapeIndex, const ShapeBase* shape, SceneProcessingInputs* in,
                                          const Array<const void*>& emissive, const MaterialSystemBase* materials)
{
    if (!alrIsMesh(shape) || !in || !in->m_lights) return;
    Array<LightBase*>& lights = *in->m_lights;
    const LightBase* portal = shape->getPortal();
    int portalIdx = -1;
    // A portal missing from the list does not stop the mesh; its lights then get the portal
    // pointer with index -1. An index found among the older lights stays valid, since the later
    // sort moves only the new ones.
    if (portal)
        portalIdx = static_cast<int>(alrIndexIn(lights, portal));
    else if (!shape->hasPerFaceMaterial() && MeshLightFace::emissiveIndex(emissive, shape->getMaterial(0)) < 0)
        return;
    // An odd number of mirrored axes reverses the winding and with it the computed normal. Scale
    // (-1, 1, 1) gives -1, while (-1, -1, 1) gives 1.
    const float scaleSign = shape->m_scale.x * shape->m_scale.y * shape->m_scale.z < 0.f ? -1.f : 1.f;

    const MaterialNode* previous = nullptr;
    bool hasPrevious = false;
    int e = -1;
    for (int i = 0; i < shape->getNElements(); ++i)
    {
        const Face* face = static_cast<const Face*>(shape->getElement(i));
        const int32_t faceLight = shape->getElementLight(i);
        if (!face || faceLight < 0) continue;
        const MaterialNode* material = shape->getMaterial(i);
        // Runs of faces with the same material share one search. hasPrevious forces the search for
        // the first light face even if its material is null and so equals the initial previous.
        if (!hasPrevious || material != previous) e = MeshLightFace::emissiveIndex(emissive, material);
        previous = material;
        hasPrevious = true;
        if (!portal && e < 0) continue;
        if (static_cast<uint64_t>(faceLight) >= lights.getSize()) continue;
        auto* light = dynamic_cast<MeshLight*>(lights[static_cast<uint64_t>(faceLight)]);
        if (!light) continue;

        const MeshLightFace::Corners corners =
            MeshLightFace::readCorners(*shape, *face, i, MeshLightFace::UvRead::Stored);
        const MeshLightFace::AreaAndNormal geometry = MeshLightFace::areaAndNormal(corners);
        float4 emission = {0.f, 0.f, 0.f, 0.f};
        // Portal and degenerate faces keep zero emission. The portal test also protects the index:
        // a portal face may have e == -1, which must not reach emissive[e].
        if (!portal && !geometry.degenerate)
            emission = MeshLightFace::averageEmission(in->m_materialSystem, static_cast<const MaterialNode*>(emissive[e]),
                                                      corners, kAreaLightEmissionSamples);

        light->m_lightGroup = static_cast<int32_t>(shape->m_lightGroupIdx);
        light->setIntensity(emission);
        // All four slots are written, so a three-cornered face gets zeros in the fourth.
        for (int j = 0; j < 4; ++j)
        {
            light->m_p[j] = j < corners.count ? corners.p[j] : float4{0.f, 0.f, 0.f, 0.f};
            light->m_uv[j] = j < corners.count ? corners.uv[j] : float2{0.f, 0.f};
        }
        light->m_normal = geometry.normal * scaleSign;
        light->m_area = geometry.area;
        light->m_faceType = face->m_type;
        light->m_shapeIndex = shapeIndex;
        light->m_indices[0] = i;
        light->m_shapeFlags = shape->m_flags;
        light->removeTexture();
        light->setEnvLight(portal, portal ? portalIdx : -1);
        int32_t materialIndex = -1;
        if (materials)
        {
            const uint32_t m = materials->indexOf(material);
            // indexOf reports an unknown material as 0xFFFFFFFF, stored here as -1, the same value
            // used when there is no material system.
            materialIndex = m == 0xFFFFFFFFu ? -1 : static_cast<int32_t>(m);
        }
        light->setMaterialDesc(material, materialIndex);
        light->m_linearMotion = shape->m_linearMotion;
        light->m_angularMotion = shape->m_angularMotion;
        light->m_scaleMotion = shape->m_scaleMotion;
    }
}

int registerAreaLights(SceneProcessingInputs* in, const WorldBase* world, Array<const void*>& emissive, FullFace* faces)
{
    if (!in || !in->m_shapes || !in->m_lights || in->m_shapes->isEmpty()) return kAlrOk;
    const Array<ShapeBase*>& shapes = *in->m_shapes;
    Array<LightBase*>& lights = *in->m_lights;
    Array<BinderImpl::Offsets, 0> offsets;
    if (BinderImpl::computeOffsets(shapes, offsets) < 0) return kAlrNoMemory;

    const uint64_t oldCount = lights.getSize();
    // Starting at the old size makes each drawn number a list position: 3 old lights and 4 light
    // faces leave the counter at 7, the size the list must grow to.
    std::atomic<int> counter{static_cast<int>(oldCount)};
    const int64_t n = static_cast<int64_t>(shapes.getSize());
    // Each thread works on its own copy, and the reduction joins them with || after the loop.
    bool anyPortal = false;
#pragma omp parallel for schedule(static) reduction(|| : anyPortal)
    for (int64_t i = 0; i < n; ++i)
    {
        const ShapeBase* shape = shapes[static_cast<uint64_t>(i)];
        if (!alrIsMesh(shape)) continue;
        anyPortal = anyPortal || shape->getPortal() != nullptr;
        alrNumberMesh(*shape, emissive, faces, offsets[static_cast<uint64_t>(i)].m_face, counter);
    }

    const uint64_t newCount = static_cast<uint64_t>(counter.load());
    // Returning only after the numbering pass matters: marks of faces that no longer emit have
    // been set to -1 by then.
    if (newCount == oldCount) return kAlrOk;
    // If the list cannot grow, the marks just written would name positions it does not have, so
    // they are all withdrawn.
    if (!lights.setSize(newCount, true))
    {
        alrClearMarks(shapes, offsets, faces);
        return kAlrNoMemory;
    }
    for (uint64_t i = oldCount; i < newCount; ++i) lights[i] = new MeshLight(); // the list holds the only reference

    if (!emissive.isEmpty() || anyPortal)
    {
        ProfLogger scope(world ? world->getProfile() : nullptr, "ProcessMeshLight");
        const MaterialSystemBase* materials = in->m_materialSystem;
#pragma omp parallel for schedule(static)
        for (int64_t i = 0; i < n; ++i)
            BinderImpl::processMeshRegisterLight(static_cast<int>(i), shapes[static_cast<uint64_t>(i)], in, emissive,
                                                 materials);
    }
    // Must follow the fill pass, which writes the shape and element indices the sort keys are made
    // of.
    alrSortNewLights(lights, oldCount, offsets, faces);
    return kAlrOk;
}
} // namespace Tarnel
