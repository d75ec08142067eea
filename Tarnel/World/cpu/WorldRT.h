#pragma once

// The CPU world: one scene with its shapes in consistent order, a camera, a
// render algorithm (the tile renderer), the colour of the region being
// rendered, the world's own output buffers and the colour table of index
// outputs. Each render sizes the buffers for the region, runs the algorithm
// and adds the region's running sums (colour in xyz, samples in w) into the
// caller's frame buffer.
#include <memory>

#include <Base/Allocator.h>
#include <Base/Array.h>

#include "FrameBuffer/FrameBufferHost.h"
#include "World/CountedRef.h"
#include "World/RtAlgorithmBase.h"
#include "World/WorldBase.h"

namespace Tarnel
{
class Camera;
class Scene;
class ShapeBase;

class WorldRT : public WorldBase
{
public:
    TN_DECLARE_ALLOCATOR(WorldRT)

    using AovBuffer = FrameBufferHostBase<float4, pixel_f4>;
    // The channel readRenderBuffer takes for the colour result.
    static constexpr AOVChannel kRenderBufferChannel = AOV_MAX;
    // Status of a render that could not run: no algorithm, or no memory for
    // the region.
    static constexpr int kRenderFailed = 1;

    WorldRT();
    ~WorldRT() override;

    void setCamera(const Camera* camera) override;
    int prepare(int2 xRange, int2 yRange, int2 frameBufferSize, Option options) override;
    int render(int2 xRange, int2 yRange, FrameBufferBase* frameBuffer, Option options) override;
    int render(int2 xRange, int2 yRange, int2 bufferSize, Option options, bool ownBuffer) override;
    void setRandomNumberType(const char* name) override;
    void setRandomNumberOffset(unsigned offset) override;
    void clearRenderBuffer(int2 size) override;
    void readRenderBuffer(float4* destination, int count) override;
    void readRenderBuffer(half4* destination, int count, AOVChannel channel) override;
    void reset() override;
    void setFrameCountOverride(unsigned frameIndex) override;
    int getActiveCounts() const override;

    // Fills the shape list with all scene shapes in consistent order.
    void copyShapes(const Scene* scene);
    // Sizes the world's buffers of the output channels the option binds to
    // non-host frame buffers and puts them into the option's slots, so that
    // the algorithm writes into them. Host frame buffers stay in place.
    void initAovBuffers(int2 xRange, int2 yRange, Option* options);
    // Colour of an index output: the colour table's entry (index taken as an
    // unsigned 64-bit value) modulo its size, or (i/255, i/255, i/255, 1)
    // when the table is empty.
    float4 lookupColorTable(int index) const;

    // Takes a reference to the scene.
    void setScene(const Scene* scene);
    const Scene* getScene() const { return m_scene.get(); }
    const Camera* getCamera() const { return m_camera.get(); }
    // Keeps the algorithm handed over by its creator (no new reference).
    void setAlgorithm(RtAlgorithmBase* algorithm) { m_algorithm.adopt(algorithm); }
    RtAlgorithmBase* getAlgorithm() const { return m_algorithm.get(); }
    // The world's own buffer of a channel; null until a render needed it.
    AovBuffer* getAovBuffer(int channel) const;
    const Array<float4>& getRenderBuffer() const { return m_renderBuffer; }

    // The shapes the path tracer walks, maintained by the world factory.
    Array<ShapeBase*> m_shapes;
    // Copy of the global colour table.
    Array<half4> m_colorTable;
    // What the last material compile reported.
    bool m_materialCompileFlag = false;

private:
    // The render buffer sized for a region of count pixels; false without
    // memory.
    bool sizeRenderBuffer(int64_t count);

    CountedRef<Scene> m_scene;
    CountedRef<Camera> m_camera;
    CountedRef<RtAlgorithmBase> m_algorithm;
    Array<float4> m_renderBuffer;
    std::unique_ptr<AovBuffer> m_aovBuffers[AOV_MAX];
};
} // namespace Tarnel
