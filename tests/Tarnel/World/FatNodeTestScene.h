#pragma once

// The scene of the fat-node tests: two meshes of random triangles and quads
// and two placed instances of the first (one turned, one scaled), in list
// order a, b, ia, ib. bind() fills the bound records from the shapes as they
// are then.
#include "Shape/InstancedShape.h"
#include "Shape/MeshTestSupport.h"
#include "World/gpu/RayCastBinder.h"

#include <cmath>
#include <random>

namespace TarnelTest
{
struct FatNodeTestScene
{
    std::mt19937 rng;
    Tarnel::PolygonMesh a, b;
    Tarnel::InstancedShape ia{&a}, ib{&a};
    Tarnel::Array<Tarnel::ShapeBase*> shapes;
    Tarnel::BindedShapes bound;
    Tarnel::SceneProcessingInputs in;

    explicit FatNodeTestScene(unsigned seed) : rng(seed)
    {
        randomFaceSoup(a, 300, rng);
        randomFaceSoup(b, 200, rng);
        b.m_translation = {1.5f, 0.f, 0.f, 0.f};
        ia.m_translation = {0.f, 1.5f, 0.f, 0.f};
        const float h = std::sqrt(0.5f);
        ia.m_quaternion = {h, 0.f, 0.f, h};
        ib.m_translation = {1.5f, 1.5f, 0.5f, 0.f};
        ib.m_scale = {0.5f, 2.f, 1.f, 1.f};
        for (Tarnel::ShapeBase* s : {static_cast<Tarnel::ShapeBase*>(&a), static_cast<Tarnel::ShapeBase*>(&b),
                                     static_cast<Tarnel::ShapeBase*>(&ia), static_cast<Tarnel::ShapeBase*>(&ib)})
        {
            s->m_sortedIdx = static_cast<uint32_t>(shapes.getSize());
            shapes.pushBack(s);
        }
        ia.setSortedParentIdx(0);
        ib.setSortedParentIdx(0);
        in.m_shapes = &shapes;
    }
    FatNodeTestScene(const FatNodeTestScene&) = delete;
    FatNodeTestScene& operator=(const FatNodeTestScene&) = delete;

    int bind()
    {
        bound = Tarnel::BindedShapes{};
        return Tarnel::bindGeometry(&in, nullptr, &bound);
    }
};
} // namespace TarnelTest
