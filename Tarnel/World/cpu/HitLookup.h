#pragma once

// The hit lookup (lookUpHit in RtEmbreeImpl.h) in line, for the path loop,
// which makes one at every vertex: the instance's shape, the shape whose
// geometry it shows, the hit face with its triangle and the normal entries
// the face indexes.
#include <algorithm>
#include <cstdint>

#include "Shape/Face.h"
#include "Shape/PolygonMesh.h"
#include "Shape/ShapeBase.h"
#include "World/cpu/ERay.h"
#include "World/cpu/RtEmbree.h"
#include "World/cpu/RtEmbreeImpl.h"
#include "World/cpu/WorldRT.h"

namespace Tarnel::RtEmbreeImpl
{
namespace hitlookup
{
inline HitTriangle hitTriangle(const Face& face, float u, float v)
{
    if (face.m_type == FACE_TRIANGLE) return {{0, 1, 2}, u, v};
    if (u + v > 1.f) return {{2, 3, 1}, 1.f - u, 1.f - v};
    return {{0, 1, 3}, u, v};
}

// The shape whose geometry an instance shows; the shape itself otherwise.
inline const ShapeBase* geometryOf(const ShapeBase* shape)
{
    const ShapeBase* parent = shape->getShapeType() == SHAPE_INSTANCE ? shape->getParent() : nullptr;
    return parent ? parent : shape;
}
} // namespace hitlookup

// getHitShape: the shape of the hit instance, null without one.
[[gnu::always_inline]] inline const ShapeBase* hitShapeOf(const WorldRT* world, const ERay& ray, const RtEmbree* rt)
{
    if (!hasHit(ray) || ray.instID >= rt->m_shapeIndices.getSize()) return nullptr;
    const uint32_t index = rt->m_shapeIndices[ray.instID];
    return index < world->m_shapes.getSize() ? world->m_shapes[index] : nullptr;
}

[[gnu::always_inline]] inline HitLookup lookUpHitInline(const WorldRT* world, const ERay& ray, const RtEmbree* rt)
{
    // The ray's fields are read once, before the record (which may lie
    // beside the ray) is written, and the record is written once, field by
    // field, where the lookup ends.
    const uint32_t primID = ray.primID;
    const float u = ray.u, v = ray.v;
    const ShapeBase* shape = hitShapeOf(world, ray, rt);
    const bool primitive = primID != ERay::kInvalidId;
    HitLookup h;
    h.primitive = primitive;
    if (!shape) return h;
    h.shape = shape;
    const ShapeBase* mesh = hitlookup::geometryOf(shape);
    h.mesh = mesh;
    const ShapeType type = mesh->getShapeType();
    h.curve = type == SHAPE_CURVE;
    if (!primitive || h.curve) return h;
    const Face* face;
    const FaceUvs* uvs;
    int32_t light;
    const half4* normals;
    uint64_t nNormals;
    if (type == SHAPE_POLYGON_MESH)
    {
        // An instance answers these from its mesh; the mesh's arrays are
        // read directly.
        const auto* polygons = static_cast<const PolygonMesh*>(mesh);
        if (primID >= polygons->m_faces.getSize()) return h;
        face = polygons->m_faces.getPtr() + primID;
        uvs = &polygons->getFaceUvs(int(primID));
        light = polygons->getFaceLight(int(primID));
        normals = polygons->m_n.getPtr();
        nNormals = polygons->m_n.getSize();
    }
    else
    {
        if (primID >= uint32_t(shape->getNElements())) return h;
        face = static_cast<const Face*>(shape->getElement(int(primID)));
        if (!face) return h;
        uvs = shape->getElementUvs(int(primID));
        light = shape->getElementLight(int(primID));
        normals = shape->getNormalPtr();
        nNormals = uint64_t(std::max(shape->getNNormal(), 0));
    }
    h.face = face;
    h.uvs = uvs;
    h.light = light;
    h.normals = normals;
    h.nNormals = nNormals;
    h.tri = hitlookup::hitTriangle(*face, u, v);
    return h;
}
} // namespace Tarnel::RtEmbreeImpl
