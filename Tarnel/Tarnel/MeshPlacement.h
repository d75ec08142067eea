#pragma once

// Placing the shapes of a loaded mesh file: each shape is scaled uniformly so
// that the shapes together span `size` along their largest extent, centred
// on the origin, and joins the interface's current scene.
namespace Tarnel
{
class Api;
class Scene;

// size <= 0 keeps the shapes as loaded; so does a box without extent (all
// points in one place), which has no scale to fit. The first shape without
// elements ends the placement.
void addShapesFitted(Api& api, const Scene& loaded, float size);
} // namespace Tarnel
