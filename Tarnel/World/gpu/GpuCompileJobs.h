#pragma once

// The work the GPU scene update hands to the scene's thread pool: render
// meshes, graph materials, textures and the vertex streams. Each functor runs
// inside a Tarnel::Job (Base/Thread/Job.h) made with makeJob<Functor>(...).
#include <Base/Array.h>
#include <Math/VectorTypes.h>

#include "ClKernels/GraphMaterialDescCmp.h"

#include <cstdint>

namespace Tarnel
{
class DataBufferManager;
class GraphMaterialSystem;
class MaterialSystemBase;
class Scene;
class ShapeBase;
class TextureBase;
class TextureSystemBase;
class WorldRTGpu;

// Builds (and caches) the render mesh of a polygon mesh; other shapes are
// left alone.
struct ShapeCompileJob
{
    void operator()(WorldRTGpu* world, ShapeBase* shape, MaterialSystemBase* materials, TextureSystemBase* textures,
                    DataBufferManager* dataBuffers) const;
};

// The material compile of a graph material system into program words and
// descriptions; sets (never clears) the volume flag and the AO flag. Other
// material systems leave both arrays empty.
struct MaterialCompileJob
{
    void operator()(MaterialSystemBase* materials, const Scene* scene, WorldRTGpu* world, Array<uint4>* program,
                    Array<gm::GraphMaterialDescCmp>* descriptions, uint8_t* volumeFlag, uint8_t* aoFlag) const;
};

// Compiles textures first, first + step, first + 2 step, ... below count (a
// step of 0 counts as 1). The texture system hands its textures out as const
// pointers; compiling updates their device-side state.
struct TextureCompileJob
{
    void operator()(WorldRTGpu* world, const TextureBase* const* textures, int first, uint32_t step,
                    uint64_t count) const;
};

// What the vertex-stream job works on: the world and a copy of the update's
// shape list. The update makes it and destroys it after the job has run.
class VtxDataCopyJobData
{
public:
    VtxDataCopyJobData(WorldRTGpu* world, const Array<ShapeBase*>& shapes) : m_world(world), m_shapes(shapes) {}
    virtual ~VtxDataCopyJobData() = default;

    WorldRTGpu* m_world;
    Array<ShapeBase*> m_shapes;
    // 0, or 2 when a stream stayed empty (see GpuVertexStreams::build).
    int m_status = 0;
};

// Makes scene buffers 0 to 3 from the data's shape list.
struct VtxDataCopyJob
{
    void operator()(VtxDataCopyJobData* data) const;
};

// The material compile sequence of a graph material system (the job's body,
// also run by the update's material recompile): IBL materials, data buffers,
// volume numbering (mask gets the volume bit), the compile itself, the used
// closure kinds and shader flags, and the two flags. A null aoFlag leaves
// the AO flag alone. Compile failures propagate as engine errors.
void runMaterialCompileSequence(GraphMaterialSystem& materials, const Scene* scene, WorldRTGpu* world,
                                Array<uint4>& program, Array<gm::GraphMaterialDescCmp>& descriptions,
                                uint8_t* volumeFlag, uint8_t* aoFlag, unsigned& mask);
} // namespace Tarnel
