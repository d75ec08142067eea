/*
 * Copies mesh arrays and texture texels out into caller memory. getPtrSet looks at the kind of the
 * handle: a polygon mesh goes to readMesh, which picks the array by key hash, and a texture is
 * converted texel by texel through toByte. Mesh reads work in two steps, a first call with null
 * items to learn the count and a second with a buffer of that size.
 */
#include "Core/KzrBackendShapeReads.h"

#include "Common/KeyHash.h"
#include "Core/KzrBackend.h"
#include "Core/KzrBackendException.h"
#include "Core/PolygonMesh.h"
#include "Material/Texture/TextureBase.h"

#include <Base/ShapeType.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace TarnelNext
{
namespace BackendShapeReads
{
namespace
{
constexpr uint32_t h(const char* key)
{
    return keyHash(key);
}

int32_t kindOf(const void* handle)
{
    return handle ? static_cast<const Tarnel::Node*>(handle)->getType() : -1;
}

// A caller that already knows the size may pass a null count.
void writeCount(int* count, uint64_t value)
{
    if (count)
        *count = static_cast<int>(value);
}

// A polygon mesh's array by key: the element count, and the elements when
// items is not null.
void readMesh(const PolygonMesh& mesh, uint32_t hash, void* items, int* count)
{
    auto* f = static_cast<float*>(items);
    auto* i = static_cast<int32_t*>(items);
    // The count is in vectors, not floats: 4 vertices report 4 and need room for 12 floats. A
    // width of 2 copies only x and y and packs the pairs without a gap.
    const auto floats3 = [&](int n, auto&& get, int width) {
        writeCount(count, static_cast<uint64_t>(n));
        if (f)
            for (int k = 0; k < n; ++k)
            {
                const Tarnel::float3 v = get(k);
                const float c[3] = {v.x, v.y, v.z};
                std::memcpy(f + uint64_t(width) * k, c, sizeof(float) * width);
            }
    };
    const int faces = mesh.getNElements();
    // Element type 0 is a triangle and everything else counts as a quad, so two triangles and a
    // quad report 10 indices. The copy must use the same rule as the count, or it would overrun a
    // buffer sized by it.
    const auto indices = [&](PolygonMesh::IndexType type) {
        uint64_t total = 0;
        for (int face = 0; face < faces; ++face)
            total += mesh.getElemType(face) == 0 ? 3 : 4;
        writeCount(count, total);
        if (!i)
            return;
        for (int face = 0; face < faces; ++face)
        {
            const int4 v = mesh.getIndices(type, face);
            const int32_t c[4] = {v.x, v.y, v.z, v.w};
            const int corners = mesh.getElemType(face) == 0 ? 3 : 4;
            std::memcpy(i, c, sizeof(int32_t) * corners);
            // Moves on by the real corner count, so a triangle leaves no unused fourth index.
            i += corners;
        }
    };
    switch (hash)
    {
    case h("POLYGONMESH_VTX_F3"): floats3(mesh.getNVtx(), [&](int k) { return mesh.getVtx(k); }, 3); return;
    case h("POLYGONMESH_N_F3"): floats3(mesh.getNNormal(), [&](int k) { return mesh.getNormal(k); }, 3); return;
    case h("POLYGONMESH_UV_F2"): floats3(mesh.getNUv(0), [&](int k) { return mesh.getUv(k); }, 2); return;
    case h("POLYGONMESH_UV_F3"): floats3(mesh.getNUv(0), [&](int k) { return mesh.getUv(k); }, 3); return;
    case h("POLYGONMESH_NVTX_PER_FACE_I"):
        writeCount(count, static_cast<uint64_t>(faces));
        if (i)
            for (int face = 0; face < faces; ++face)
                i[face] = mesh.getElemType(face) == 0 ? 3 : 4;
        return;
    case h("POLYGONMESH_VTX_IDX_I4"): indices(PolygonMesh::INDEX_VTX); return;
    case h("POLYGONMESH_N_IDX_I4"): indices(PolygonMesh::INDEX_NORMAL); return;
    case h("POLYGONMESH_UV_IDX_I4"): indices(PolygonMesh::INDEX_UV); return;
    default: TNN_BACKEND_THROW();
    }
}

// One channel as a byte: times 255, truncated, within [0, 255] (NaN 0).
uint8_t toByte(float value)
{
    // 0.5 gives 127.5 and is stored as 127; 1.0 gives exactly 255.
    const float scaled = value * 255.0f;
    if (!(scaled > 0.0f))
        return 0;
    // The upper bound is tested before the cast, because converting a float outside the byte's
    // range is undefined.
    return scaled >= 255.0f ? 255 : static_cast<uint8_t>(scaled);
}
} // namespace

// For a shape that is not a polygon mesh the call returns true and writes neither items nor count.
bool getPtrSet(const void* handle, const char* key, void* items, int* count)
{
    const int32_t kind = kindOf(handle);
    if (kind == KzrBackend::Shape)
    {
        const auto* shape = static_cast<const ShapeBase*>(static_cast<const Tarnel::Node*>(handle));
        if (shape->getShapeType() == Tarnel::SHAPE_POLYGON_MESH)
            readMesh(*static_cast<const PolygonMesh*>(shape), keyHash(key), items, count);
        return true;
    }
    if (kind != KzrBackend::Texture)
        return false;
    // A texture read has no counting step: items is required and count is not written. The caller
    // sizes the buffer from the resolution, at 4 bytes per texel.
    if (keyHash(key) != h("data16x4") || !items)
        TNN_BACKEND_THROW();
    const auto* texture = static_cast<const TextureBase*>(static_cast<const Tarnel::Node*>(handle));
    const int2 res = texture->getRes();
    auto* out = static_cast<uint8_t*>(items);
    for (int y = 0; y < res.y; ++y)
        for (int x = 0; x < res.x; ++x)
        {
            const float4 t = texture->get(x, y, 0);
            const uint8_t texel[4] = {toByte(t.x), toByte(t.y), toByte(t.z), toByte(t.w)};
            // Rows are packed from y = 0. In a texture 4 texels wide, x = 1 and y = 2 lands at
            // byte 4 * (2 * 4 + 1) = 36.
            std::memcpy(out + 4 * (uint64_t(y) * uint64_t(res.x) + uint64_t(x)), texel, 4);
        }
    return true;
}
} // namespace BackendShapeReads
} // namespace TarnelNext
