#pragma once

// A CPU world with its tile-renderer state whose embree scenes are built by
// the tests themselves through the adapter: one prototype per mesh or curve,
// one instance per shape placed by the shape's transform, the
// instance-to-shape table filled. The world does not own the shapes.
#include "Math/Quaternion.h"
#include "Shape/CurveShape.h"
#include "Shape/PolygonMesh.h"
#include "World/cpu/EmbreeAdapter.h"
#include "World/cpu/RtEmbree.h"
#include "World/cpu/RtEmbreeImpl.h"
#include "World/cpu/WorldRT.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace TarnelTest
{
// The renderer state without a render loop.
class StateOnlyRtEmbree : public Tarnel::RtEmbree
{
public:
    explicit StateOnlyRtEmbree(bool emulateMasks)
        : RtEmbree(true, std::make_unique<Tarnel::EmbreeAdapter>("threads=1", emulateMasks))
    {
    }
    int render(const Tarnel::WorldRT*, Tarnel::int2, Tarnel::int2, Tarnel::int2, Tarnel::Array<Tarnel::float4>&,
               Tarnel::Option) override
    {
        return 0;
    }
};

// Row-major 3 x 4 matrix of translation * rotation * scale.
inline void shapeMatrix(const Tarnel::ShapeBase& s, float m[12])
{
    const Tarnel::float4 axes[3] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    const float scale[3] = {s.m_scale.x, s.m_scale.y, s.m_scale.z};
    const float t[3] = {s.m_translation.x, s.m_translation.y, s.m_translation.z};
    for (int c = 0; c < 3; ++c)
    {
        const Tarnel::float4 column = Tarnel::qtRotate(s.m_quaternion, axes[c]);
        const float col[3] = {column.x, column.y, column.z};
        for (int r = 0; r < 3; ++r) m[r * 4 + c] = col[r] * scale[c];
    }
    for (int r = 0; r < 3; ++r) m[r * 4 + 3] = t[r];
}

// A test-only curve intersector: the segment's box is hit at its entry
// distance with v 0.25 and normal (0, 0, -1).
inline void boxCurveBounds(void* data, size_t item, RTCBounds& b)
{
    const Tarnel::Aabb& a = static_cast<const Tarnel::CurveShape*>(data)->getAabbsForElements()[item];
    b.lower_x = a.m_min.x, b.lower_y = a.m_min.y, b.lower_z = a.m_min.z;
    b.upper_x = a.m_max.x, b.upper_y = a.m_max.y, b.upper_z = a.m_max.z;
}

inline void boxCurveIntersect(void* data, Tarnel::RtEmbreeImpl::ERay& ray, size_t item)
{
    const Tarnel::Aabb& a = static_cast<const Tarnel::CurveShape*>(data)->getAabbsForElements()[item];
    const float lo[3] = {a.m_min.x, a.m_min.y, a.m_min.z}, hi[3] = {a.m_max.x, a.m_max.y, a.m_max.z};
    float t0 = ray.tnear, t1 = ray.tfar;
    for (int k = 0; k < 3; ++k)
    {
        const float inv = 1.f / ray.dir[k];
        float a0 = (lo[k] - ray.org[k]) * inv, a1 = (hi[k] - ray.org[k]) * inv;
        if (a0 > a1) std::swap(a0, a1);
        t0 = std::max(t0, a0);
        t1 = std::min(t1, a1);
    }
    if (t0 > t1) return;
    ray.tfar = t0;
    ray.u = 0.f;
    ray.v = 0.25f;
    ray.Ng[0] = 0.f, ray.Ng[1] = 0.f, ray.Ng[2] = -1.f;
    ray.geomID = 0;
    ray.primID = unsigned(item);
}

struct EmbreeWorld
{
    explicit EmbreeWorld(bool emulateMasks = false) : rt(emulateMasks) {}
    ~EmbreeWorld()
    {
        for (RTCScene s : prototypes) rt.m_device->deleteScene(s);
    }

    // Adds the shape to the world's list and an instance of it (of its
    // parent's prototype for an instanced shape) to the top-level scene;
    // returns the instance id.
    unsigned add(Tarnel::ShapeBase* shape, unsigned mask = 0xFFFFFFFFu)
    {
        Tarnel::EmbreeAdapter& e = *rt.m_device;
        RTCScene prototype = nullptr;
        if (shape->getShapeType() == Tarnel::SHAPE_INSTANCE)
        {
            for (uint64_t i = 0; i < world.m_shapes.getSize(); ++i)
                if (world.m_shapes[i] == shape->getParent()) prototype = prototypes[i];
        }
        else
        {
            prototype = e.newScene();
            if (shape->getShapeType() == Tarnel::SHAPE_CURVE)
            {
                const unsigned g = e.newUserGeometry(prototype, shape->getNElements());
                e.setUserData(prototype, g, shape);
                e.setBoundsFunction(prototype, g, boxCurveBounds);
                e.setIntersectFunction(prototype, g, boxCurveIntersect);
            }
            else
                addQuadMesh(e, prototype, *shape);
            e.commit(prototype);
        }
        prototypes.push_back(shape->getShapeType() == Tarnel::SHAPE_INSTANCE ? nullptr : prototype);
        world.m_shapes.pushBack(shape);
        const unsigned id = e.newInstance(rt.m_rtcScene, prototype, 1);
        float m[12];
        shapeMatrix(*shape, m);
        e.setTransform(rt.m_rtcScene, id, m, 0);
        if (mask != 0xFFFFFFFFu) e.setMask(rt.m_rtcScene, id, mask);
        if (rt.m_shapeIndices.getSize() <= id) rt.m_shapeIndices.setSize(id + 1);
        rt.m_shapeIndices[id] = unsigned(world.m_shapes.getSize() - 1);
        return id;
    }

    static void addQuadMesh(Tarnel::EmbreeAdapter& e, RTCScene scene, const Tarnel::ShapeBase& shape)
    {
        const unsigned g = e.newQuadMesh(scene, shape.getNElements(), shape.getNVtx());
        auto* v = static_cast<Tarnel::float4*>(e.mapBuffer(scene, g, Tarnel::EmbreeAdapter::VERTEX_BUFFER));
        std::copy(shape.getVtxPtr(), shape.getVtxPtr() + shape.getNVtx(), v);
        e.unmapBuffer(scene, g, Tarnel::EmbreeAdapter::VERTEX_BUFFER);
        auto* q = static_cast<Tarnel::uint4*>(e.mapBuffer(scene, g, Tarnel::EmbreeAdapter::INDEX_BUFFER));
        for (int f = 0; f < shape.getNElements(); ++f)
        {
            const auto* face = static_cast<const Tarnel::Face*>(shape.getElement(f));
            const bool quad = face->m_type == Tarnel::FACE_QUAD;
            q[f] = Tarnel::make_uint4(face->m_v[0], face->m_v[1], face->m_v[2], quad ? face->m_v[3] : face->m_v[2]);
        }
        e.unmapBuffer(scene, g, Tarnel::EmbreeAdapter::INDEX_BUFFER);
    }

    void commit() { rt.m_device->commit(rt.m_rtcScene); }

    // The nearest hit of a ray from origin along direction.
    Tarnel::RtEmbreeImpl::ERay trace(const Tarnel::float4& origin, const Tarnel::float4& direction,
                                     uint32_t mask = 0xFFFFFFFFu, float time = 0.f) const
    {
        Tarnel::RtEmbreeImpl::ERay ray = Tarnel::RtEmbreeImpl::setRay(origin, direction, 0.f, 1e30f, time);
        Tarnel::RtEmbreeImpl::setRayMask(ray, mask);
        Tarnel::RtEmbreeImpl::intersect(&rt, &world, ray);
        return ray;
    }

    StateOnlyRtEmbree rt;
    Tarnel::WorldRT world;
    std::vector<RTCScene> prototypes;
};
} // namespace TarnelTest
