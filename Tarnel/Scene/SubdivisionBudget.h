#pragma once

// The memory bound on subdivision: what the uniform subdivision of a scene's
// meshes would take, checked against the render context's budget before any
// mesh is subdivided.
#include <cstdint>

namespace Tarnel
{
class PolygonMesh;
class Scene;

// Faces the uniform subdivision of `mesh` makes in its last level; 0 when
// the mesh is not subdivided uniformly.
uint64_t uniformSubdivisionFaces(const PolygonMesh& mesh);

// Refuses (engine error 4) a scene whose meshes' uniform subdivision would
// together take more than `budgetBytes`, or would give one mesh more faces
// than a subdivided mesh may hold.
void checkSubdivisionBudget(const Scene& scene, uint64_t budgetBytes);
} // namespace Tarnel
