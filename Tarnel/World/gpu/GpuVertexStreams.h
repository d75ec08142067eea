#pragma once

// Scene buffers 0 to 3, the vertex streams of the split scene. A mesh is
// every listed shape but instances and curves, in list order:
//   0  positions (float4), then the per-vertex half values, padded to 16 bytes
//   1  normals, then tangents (four halves each)
//   2  first texture-coordinate set (four halves each)
//   3  second texture-coordinate set (four halves each)
// A mesh's share of each stream starts where the earlier meshes' shares end;
// the binder's offsets (RayCastBinder) are the same sums in element units.
#include <Base/Array.h>

#include <cstdint>

namespace Tarnel
{
class ShapeBase;
class WorldRTGpu;

namespace GpuVertexStreams
{
constexpr int kStreamCount = 4;

// Whether a listed shape owns vertex data.
bool isMesh(const ShapeBase& shape);
// Bytes of stream k that one mesh takes.
uint64_t meshBytes(const ShapeBase& shape, int k);
// Bytes of each stream over the meshes of the list; false when a stream
// would reach 4 GiB (its 32-bit offsets could not address it).
bool streamSizes(const Array<ShapeBase*>& shapes, uint32_t (&sizes)[kStreamCount]);

// Makes scene buffers 0 to 3 of the world anew and copies every mesh's data
// into them, then waits for the device. A stream that cannot be allocated,
// or that would reach 4 GiB, is logged and stays empty with nothing copied.
// Returns 0, or 2 when some stream stayed empty for either reason.
int build(WorldRTGpu* world, const Array<ShapeBase*>& shapes);
} // namespace GpuVertexStreams
} // namespace Tarnel
