#pragma once

// Primary-ray setup of the GPU path tracer: at the start of every pass it
// fills the tile's ray buffers with camera rays, one per pixel, in 8 x 8
// blocks, and resets each pixel's path record. The camera models live in
// ClKernels/Camera.h (shared with the engine); DefaultCameraSetupFunc builds
// the ray-generation program for the world camera's kind and launches it.
#include <Base/Allocator.h>
#include <Base/ReferencedObject.h>
#include <Math/VectorTypes.h>

#include "Camera/CameraBlock.h"
#include "kvn/Buffer.h"
#include "kvn/MultiData.h"

#include <cstdint>
#include <memory>

namespace Tarnel
{
class WorldRTGpu;
struct ImageFilter;

class PrimaryRaySetupFuncBase : public ReferencedObject
{
public:
    // What the kernel reads.
    struct Input
    {
        kvn::Buffer<uint2>* m_randSeeds;        // per-pixel random states (and the Sobol' matrix)
        kvn::Buffer<CameraBlock>* m_camera;     // one camera record
        kvn::Buffer<uint32_t>* m_sampleCounter; // one counter per frame-buffer pixel
        kvn::Buffer<uint32_t>* m_flagBuffer;    // one flag word per tile pixel
        uint4 m_randParam;
        int2 m_rtRes;     // size of the render target holding the tile
        int2 m_rtOffsets; // the tile's place in it
    };
    // What the kernel writes: structure-of-arrays buffers (rays: ray,
    // differentials; shading data: throughput, seed, tile pixel, image pixel;
    // path data per tile pixel) and the ray count.
    struct Output
    {
        kvn::Buffer<char>* m_rays;
        kvn::Buffer<char>* m_shadingData;
        kvn::Buffer<char>* m_pathData;
        kvn::Buffer<int>* m_nRays;
    };
    struct Option
    {
        int m_xFlip;      // 1 mirrors horizontally
        int m_yFlip;      // 1 mirrors vertically
        int m_aaCellSize; // handed on, not used by the kernel
        int m_nBlades;    // not read: the kernel takes the camera record's
        int m_aa;         // non-zero: random sub-pixel jitter
        int m_frameCount; // the pass number (progressive start below 16)
        const ImageFilter* m_imageFilter;
    };

    // Generates the primary rays of the tile [x0, x1) x [y0, y1) of a frame of
    // `resolution` pixels; the int is not read. Enqueued, not waited for.
    // Returns kOk, kAllocationFailed when a buffer the rays need is missing
    // or too small, or kKernelMissing when the generation program cannot be
    // had or its launch fails.
    static constexpr int kOk = 0;
    static constexpr int kKernelMissing = 1;
    static constexpr int kAllocationFailed = 2;
    virtual int setup(WorldRTGpu* world, int2 xRange, int2 yRange, int2 resolution, int, int2 seedRes,
                       const Input& input, const Output& output, const Option& option) = 0;
    // The ray count of the last setup on the world's device (0 for a device
    // never seen).
    virtual int getPrimaryRayCount(const WorldRTGpu* world) const = 0;
    // Whether setup starts every tile pixel's path record afresh (all fields
    // cleared, the previous normal at its start value), so that the path
    // tracer need not clear the records before it.
    virtual bool startsPathRecords() const { return false; }
};

class DefaultCameraSetupFunc : public PrimaryRaySetupFuncBase
{
public:
    TN_DECLARE_ALLOCATOR(DefaultCameraSetupFunc)

    static constexpr int64_t kInitialFilterBufferBytes = 128;
    static constexpr int kOptionSize = 2048;

    DefaultCameraSetupFunc();
    ~DefaultCameraSetupFunc() override;

    int setup(WorldRTGpu* world, int2 xRange, int2 yRange, int2 resolution, int, int2 seedRes, const Input& input,
              const Output& output, const Option& option) override;
    int getPrimaryRayCount(const WorldRTGpu* world) const override;
    // The kernel writes every tile pixel's whole path record.
    bool startsPathRecords() const override { return true; }

    // The compile define of a camera kind ("%s -D TN_CAM_P=1", ...; unknown
    // kinds take the perspective one), with %s standing for the global options.
    static const char* cameraDefine(uint32_t kind);
    // tan(fov / 2) for the kernel: 1 for the cube maps.
    static float tanHalfFov(uint32_t kind, float fovDegrees);

    const kvn::Buffer<char>* getImageFilterBuffer() const { return m_imageFilterBuffer.get(); }
    // How often the filter table was built and uploaded.
    int getFilterTableBuilds() const { return m_filterTableBuilds; }

private:
    // Rebuilds and uploads the filter table when the filter changed.
    void updateFilterTable(WorldRTGpu* world, const ImageFilter& filter, bool bufferIsNew);

    mutable kvn::MultiData<int> m_primaryRayCount;
    std::unique_ptr<kvn::Buffer<char>> m_imageFilterBuffer;
    std::unique_ptr<ImageFilter> m_imageFilter;
    int m_filterTableBuilds = 0;
};
} // namespace Tarnel
