#pragma once

// A world is the render-ready form of one scene for one compute target: the
// CPU world, the single-device GPU world and the multi-device world derive
// from WorldBase. The render context drives every world of its current scene
// through setCamera, prepare and render and ORs their statuses.
#include <cstdint>

#include <Base/ReferencedObject.h>
#include <Math/VectorTypes.h>

#include "EngineBase/Option.h"
#include "EngineBase/KernelSettings.h"

namespace kvn
{
class Device;
}

namespace Tarnel
{
class Camera;
class FrameBufferBase;
class ProfData;

class WorldBase : public ReferencedObject
{
public:
    enum WorldType : int32_t
    {
        WORLD_TYPE_GPU = 0,
        WORLD_TYPE_MULTI_GPU = 1,
        WORLD_TYPE_CPU = 2,
    };

    explicit WorldBase(WorldType type) : m_worldType(type) {}
    // Releases the profiling record.
    ~WorldBase() override;
    WorldBase(const WorldBase&) = delete;
    WorldBase& operator=(const WorldBase&) = delete;

    // The root folder of the kernel sources, shared by every world: at most
    // 255 characters and a terminating zero, "../" until set.
    static constexpr auto& s_clroot = KernelSettings::s_clroot;

    // Stores the kernel root. A path of 256 characters or more (or null) is
    // refused with an error in the log and the current root is kept; the
    // result says whether the root was stored. A stored root also becomes
    // the include directory of the kernel compile options.
    static bool setKernelRoot(const char* path);

    WorldType getWorldType() const { return m_worldType; }
    // Drops the current profiling record and takes a reference on the new
    // one (null clears).
    void setProfile(ProfData* record);
    ProfData* getProfile() const { return m_profData; }

    // Takes a counted reference on the camera and drops the previous one.
    virtual void setCamera(const Camera* camera) = 0;
    // Called before every render of the region [x0, x1) x [y0, y1) of a
    // frame buffer of the given size; the status is ORed into the render's.
    virtual int prepare(int2 xRange, int2 yRange, int2 frameBufferSize, Option options);
    // Renders the region and adds the result into the frame buffer.
    virtual int render(int2 xRange, int2 yRange, FrameBufferBase* frameBuffer, Option options) = 0;
    // Renders the region into the world's own render buffer only.
    virtual int render(int2 xRange, int2 yRange, int2 frameBufferSize, Option options, bool ownBuffer) = 0;
    virtual void setRandomNumberType(const char* name);
    virtual void setRandomNumberOffset(unsigned offset);
    virtual void toggleProfiling(int enabled) { m_profilingEnabled = enabled; }
    virtual int isProfilingEnabled() const { return m_profilingEnabled; }
    virtual void hasLightChanged() {}
    virtual void clearRenderBuffer(int2 size) = 0;
    virtual void readRenderBuffer(float4* destination, int count) = 0;
    virtual void readRenderBuffer(half4* destination, int count, AOVChannel channel) = 0;
    virtual void waitForCompletion() const {}
    virtual void reset() {}
    virtual kvn::Device* getDevice() const { return nullptr; }
    // Share of the work done by a device: all of it by device 0.
    virtual float getWorkLoad(int deviceIndex) const { return deviceIndex == 0 ? 1.0f : 0.0f; }
    virtual void printStatistics() const {}
    virtual uint64_t getTexCacheUsage() const { return 0; }
    virtual void setFrameCountOverride(unsigned frameIndex);
    // Pixels still rendered in the last region (adaptive sampling).
    virtual int getActiveCounts() const { return 0; }

private:
    const WorldType m_worldType;
    int32_t m_profilingEnabled = 0;
    ProfData* m_profData = nullptr;
};
} // namespace Tarnel
