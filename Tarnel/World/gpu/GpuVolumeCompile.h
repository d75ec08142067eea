#pragma once

// The heterogeneous volumes of a GPU world: their numbering, and their device
// records (HeteroVolumeNodeData, GpuSceneLayout.h) with the grids and remap
// curves they point at, placed in the world's grid pool. A placed grid or
// curve stays where it is until it changes or dies (it then tells the
// world's segment map, which frees its segment), so compiling again without
// changes copies nothing and gives the same offsets.
#include <cstdint>

namespace Tarnel
{
class GlobalOption;
class Scene;
class WorldBase;

// Change bit that asks for the volume compile.
constexpr unsigned SCENE_CHANGE_VOLUMES = 0x20000;

// Numbers the heterogeneous volumes of the scene's volume list 0, 1, ... in
// list order (other entries are skipped) and adds SCENE_CHANGE_VOLUMES to
// changeMask. The numbering is the record order of compileVolume.
void resetVolumeIdx(const Scene* scene, unsigned& changeMask);

// Rebuilds the volume records into scene buffer bufferIndex (8) of world, a
// WorldRTGpu, placing grids and curves that are not yet in its grid pool.
// The mask and the options are not read. Returns 0; 2 when the grid pool
// cannot grow, an offset leaves 32 bits or the records cannot be stored
// (what was placed before stays placed); 5 when world is no GPU world.
int compileVolume(unsigned changeMask, const Scene* scene, WorldBase* world, GlobalOption& option,
                  unsigned bufferIndex);
} // namespace Tarnel
