#pragma once

// TarnelNext::IntegratorCpuCurve: a host integrator that draws curves. Every
// pixel of a tile batch casts one primary ray against the integrator's own
// curve set (CurveRayCast, built once at construction) and shows the normal
// of the nearest curve as a colour, ((n/|n| + 1)/2)^2.2 with alpha 0.5, or
// zero where no curve is met. The tiles of a batch are spread over an OpenMP
// parallel region; the result lies in the host tile area in the tile-batch
// layout and goes to the back buffer that the dispatcher reads. The scene's
// triangles are compiled into the triangle caster but never cast against;
// materials, lights and AOVs are not used.
#include "Core/IntegratorBase.h"
#include "Integrator/IntegratorCpu/CurveRayCast.h"

#include <Base/Array.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace TarnelNext
{
class NodeFactory;
class RayCastSimple;

class IntegratorCpuCurve : public IntegratorBase
{
public:
    static constexpr int kTileSize = 16;
    static constexpr int kMaxTiles = 256;

    // The load step adds no curves: every pixel renders 0.
    IntegratorCpuCurve(NodeFactory* factory, kvn::Device* device);
    // The curve caster's load step runs load to fill the curve list.
    IntegratorCpuCurve(NodeFactory* factory, kvn::Device* device, const CurveRayCast::Loader& load);
    ~IntegratorCpuCurve() override;

    // Compiles the triangle caster for the device, the node factory, the
    // headers and the shapes.
    void compileGeometry(XformNodeHeader* headers, const Tarnel::Array<const TransformNode*>& nodes) override;
    void compileMaterial(MaterialSystem*, const void**, int, std::set<const void*>*) override {}
    // Renders tiles[0 .. count - 1] (at most 256) of a frame of
    // frameBufferSize pixels into the host tile area, which is zeroed first.
    // The target size, the world, the options and the override are not read.
    void renderTiles(const Camera* camera, const WorldBase* world, int2 targetSize, int2 frameBufferSize,
                     int2* tiles, int count, const Options& options, const OptionOverride* override) override;
    kvn::Device* getDevice() const override { return m_device; }
    // -3 (out of memory) after a batch that had no tile storage, else 0.
    int32_t getRenderStatus() const override { return m_renderStatus; }
    kvn::Buffer<half4>* getBackBuffer() override { return &m_backBuffer; }
    // The host tile area to the back buffer, over the back buffer's size
    // rounded down to 8 bytes; nothing without back-buffer storage.
    void copyToBackBuffer() override;
    bool hasOocTexture() const override { return false; }

    // The colour of a ray's nearest hit, as it is added into its pixel.
    static float4 shade(const CurveRayCast::Hit& hit);
    // The entry of pixel (i, line) of tile t in the tile-batch layout.
    static int tileEntry(int tile, int line, int i) { return (tile * kTileSize + line) * kTileSize + i; }

    const Tarnel::Array<half4>& getHostTiles() const { return m_hostTiles; }
    const CurveRayCast& getCurveCaster() const { return *m_curveCaster; }
    const RayCastSimple& getTriangleCaster() const { return *m_triangleCaster; }

private:
    void renderTile(const Camera& camera, int2 resolution, int tile, int2 origin, CurveRayCast::TraversalEntry* stack);

    kvn::Device* m_device;
    int32_t m_renderStatus = 0;
    NodeFactory* m_nodeFactory;
    Tarnel::Array<half4> m_hostTiles;
    kvn::Buffer<half4> m_backBuffer;
    std::unique_ptr<RayCastSimple> m_triangleCaster;
    std::unique_ptr<CurveRayCast> m_curveCaster;
    // One traversal stack per OpenMP thread, made before the first batch
    // and grown only when there are more threads.
    std::vector<CurveRayCast::TraversalEntry> m_stacks;
};
} // namespace TarnelNext
