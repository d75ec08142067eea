#pragma once

// Displacement of a render mesh by its source's displacement shader: the
// shader runs on the CPU through the graph material system, once per vertex,
// and moves the vertex along its normal; the normals are then rebuilt from
// the moved faces.
namespace Tarnel
{
class DataBufferManager;
class MaterialSystemBase;
class PolygonMesh;
class TextureSystemBase;

namespace MeshDisplacement
{
// Displaces mesh with the shader and the value range {min, max} of source
// (the mesh it was derived from) and recomputes its normals. Nothing happens
// without a shader, when the shader is no graph node, or when materials is
// not the graph material system. The shader's first result component r
// moves a vertex by r * (max - min) + min. A corner without a uv reads uv
// (0, 0), one without a normal moves along its face's normal. Errors of
// the material system pass to the caller.
void apply(PolygonMesh& mesh, const PolygonMesh& source, const MaterialSystemBase* materials,
           const TextureSystemBase* textures, const DataBufferManager* buffers);

// Every normal entry becomes the normalised sum, over the face corners that
// use it, of the face's normal weighted by the corner's triangle area and
// turned to the side of the entry's current direction. An entry no corner
// uses, or whose sum is 0, becomes 0.
void recomputeNormals(PolygonMesh& mesh);
} // namespace MeshDisplacement
} // namespace Tarnel
