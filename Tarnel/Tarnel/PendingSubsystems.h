#pragma once

// The one seam for interface calls whose engine subsystem is not part of
// this build: volumes and sparse grids, and mesh files. Such a call fails with
// code 5 ("not implemented") and names itself in the error record. Each
// subsystem replaces its call sites when it lands.
namespace Tarnel
{
class Api;
class Scene;

namespace PendingSubsystems
{
[[noreturn]] void unavailable(const char* what);

// Reads a mesh file into the scene, meshes scaled to `size` (0: as stored),
// materials made through the interface; returns 0, 1 (no reader for the
// path) or 3 (the file does not open).
int loadMeshFile(const char* path, Api& api, Scene& scene, float size);
} // namespace PendingSubsystems
} // namespace Tarnel
