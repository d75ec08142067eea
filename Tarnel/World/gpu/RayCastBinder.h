#pragma once

// The scene binder of the GPU casters: lays out where each shape's vertices,
// normals, texture coordinates and faces go in the scene buffers, and fills
// the per-shape ShapeData and per-face 80-byte records the kernels read.
#include "Base/Array.h"
#include "Shape/RayCastRecords.h"

#include <cstdint>

namespace Tarnel
{
class Camera;
class LightBase;
class MaterialSystemBase;
class ShapeBase;
class TextureSystemBase;
class WorldBase;

// What one scene compile hands to the binder and the casters.
struct SceneProcessingInputs
{
    Array<ShapeBase*>* m_shapes = nullptr; // in the scene's consistent order
    MaterialSystemBase* m_materialSystem = nullptr;
    TextureSystemBase* m_textureSystem = nullptr;
    Array<LightBase*>* m_lights = nullptr;
    Camera* m_camera = nullptr;
};

// Host images of the face and shape-data buffers of the split scene.
struct BindedShapes
{
    Array<FullFace, 0> m_faces;
    Array<ShapeData, 0> m_shapeData;
};

namespace BinderImpl
{
// Where one shape's data starts in each scene buffer.
struct Offsets
{
    uint32_t m_vertex;
    uint32_t m_normal;
    uint32_t m_uv0;
    uint32_t m_uv1;
    uint32_t m_tangent;
    uint32_t m_face;
};

// Prefix sums over the shape list; returns the total face count, or -1 when
// the table cannot be allocated.
int64_t computeOffsets(const Array<ShapeBase*>& shapes, Array<Offsets, 0>& out);

// float4 slots a shape takes in the vertex buffer: its vertices followed by
// its per-vertex half values packed eight to a slot.
uint32_t vertexSlots(const ShapeBase& shape);
} // namespace BinderImpl

// Fills out from the shape list. An empty list leaves out unchanged. Returns
// 0, or 2 when the bound arrays cannot be allocated.
int bindGeometry(const SceneProcessingInputs* in, const WorldBase* world, BindedShapes* out);

// Writes the fields of a shape record that follow the shape's placement:
// transform and motion (not the scale motion), object group, render layers,
// user id and the two texture-coordinate ranges.
void refreshShapeTransform(const ShapeBase& shape, ShapeData& record);

// Rewrites only the material indices of a previous bindGeometry on the same
// shape list. Returns 0, or 2 when the offset table cannot be allocated.
int updateObjectMaterials(const SceneProcessingInputs* in, ShapeData* shapeData, FullFace* faces);
} // namespace Tarnel
