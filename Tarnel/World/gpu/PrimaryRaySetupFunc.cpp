/*
 * Launches the ray-generation kernel over one tile of the frame. Each setup call records the ray
 * count, brings the filter table up to date, checks the buffer sizes, picks the program for the
 * camera kind and then passes buffers and constants before launching. The filter buffer and the
 * filter it was built from outlive the call, so passes with an unchanged filter skip the rebuild
 * and upload.
 */
#include "World/gpu/PrimaryRaySetupFunc.h"

#include <Base/LogWriter.h>

#include "Camera/Camera.h"
#include "ClKernels/KernelSources.h"
#include "ImageFilter/ImageFilters.h"
#include "World/gpu/PixelFilterTable.h"
#include "World/gpu/WorldRTGpu.h"
#include "kvn/Launcher.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace Tarnel
{
namespace
{
constexpr int kGroupEdge = 8;
constexpr const char* kKernel = "RayGeneration3Kernel";
// The source name the kernel's profile records carry.
constexpr const char* kKernelFile = "RayTraceWorldGpuKernels_RayGeneration.cl";

// The position in this array is the camera kind, so the order matters: isCubeMap counts on entries
// 4 and 5 being the cube maps. Each entry is a printf format.
constexpr const char* kCameraDefines[] = {
    "%s -D TN_CAM_P=1",  "%s -D TN_CAM_O=1",   "%s -D TN_CAM_L=1",       "%s -D TN_CAM_LS=1",
    "%s -D TN_CAM_CB=1", "%s -D TN_CAM_CBS=1", "%s -D TN_CAM_FISHEYE=1",
};
constexpr uint32_t kCameraKinds = sizeof(kCameraDefines) / sizeof(kCameraDefines[0]);

bool isCubeMap(uint32_t kind) { return kind == 4 || kind == 5; }

// Bytes per element of the structure-of-arrays buffers the kernel writes,
// after their 32-byte header.
constexpr int64_t kSoaHeaderBytes = 32;
constexpr int64_t kRayBytes = 48;
constexpr int64_t kShadingBytes = 32;
constexpr int64_t kPathBytes = 128;

// Allocated and holding at least `bytes`.
bool holds(const kvn::BufferBase* buffer, int64_t bytes)
{
    return buffer != nullptr && buffer->isAllocated() && buffer->getByteSize() >= bytes;
}
} // namespace

// The filter buffer stays null until the first setup, which also forces the first table build
// whatever filter is cached here.
DefaultCameraSetupFunc::DefaultCameraSetupFunc() : m_imageFilter(std::make_unique<ImageFilter>())
{
    m_imageFilter->m_type = IF_NONE;
}

// Defined here because deleting m_imageFilter needs the complete ImageFilter type, which the
// header only declares.
DefaultCameraSetupFunc::~DefaultCameraSetupFunc() = default;

const char* DefaultCameraSetupFunc::cameraDefine(uint32_t kind)
{
    return kCameraDefines[kind < kCameraKinds ? kind : 0];
}

// A field of view of 90 degrees gives tan(pi / 4) = 1, the same value the cube maps get.
float DefaultCameraSetupFunc::tanHalfFov(uint32_t kind, float fovDegrees)
{
    if (isCubeMap(kind)) return 1.f;
    return static_cast<float>(std::tan(static_cast<double>(fovDegrees) / 180.0 * M_PI * 0.5));
}

int DefaultCameraSetupFunc::getPrimaryRayCount(const WorldRTGpu* world) const
{
    return m_primaryRayCount.get(world->getDevice());
}

void DefaultCameraSetupFunc::updateFilterTable(WorldRTGpu* world, const ImageFilter& filter, bool bufferIsNew)
{
    // The radius is compared separately from operator==, and a new buffer forces a build even for
    // an equal filter, since it holds no table yet.
    if (!bufferIsNew && filter == *m_imageFilter && filter.getRadius() == m_imageFilter->getRadius()) return;
    *m_imageFilter = filter;
    ImageFilterSampler sampler;
    sampler.set(filter, kPixelFilterTableResolution);
    std::vector<uint8_t> table;
    packPixelFilterTable(sampler, table);
    ++m_filterTableBuilds;
    const int64_t bytes = static_cast<int64_t>(table.size());
    world->setGpuMemoryUsage("m_imageFilterBuffer", static_cast<unsigned long long>(bytes));

    kvn::Device* device = world->getDevice();
    // The initial 128 bytes cannot hold the 8592-byte table, so the first build replaces the
    // storage. The resolution is fixed, so later tables fit and reuse it.
    if (m_imageFilterBuffer->getByteSize() < bytes)
    {
        m_imageFilterBuffer->release();
        device->waitForCompletion();
        m_imageFilterBuffer->allocate(device, bytes);
    }
    if (!m_imageFilterBuffer->isAllocated()) return;
    device->copyH2D(m_imageFilterBuffer.get(), table.data(), bytes, 0, nullptr);
    // The table is a local vector; waiting here keeps its bytes alive until the copy has read
    // them.
    device->waitForCompletion();
}

int DefaultCameraSetupFunc::setup(WorldRTGpu* world, int2 xRange, int2 yRange, int2 resolution, int, int2 seedRes,
                                   const Input& input, const Output& output, const Option& option)
{
    kvn::Device* device = world->getDevice();
    const int nx = xRange.y - xRange.x;
    const int ny = yRange.y - yRange.x;
    // Recorded before the buffer check, so getPrimaryRayCount reports the tile's size even when
    // that check stops the pass.
    m_primaryRayCount.set(device, nx * ny);

    bool bufferIsNew = false;
    if (!m_imageFilterBuffer)
    {
        m_imageFilterBuffer = std::make_unique<kvn::Buffer<char>>();
        m_imageFilterBuffer->allocate(device, kInitialFilterBufferBytes);
        bufferIsNew = true;
    }
    // A default-constructed filter stands in when the options carry none, so the kernel's filter
    // argument is prepared in both cases.
    const ImageFilter none;
    updateFilterTable(world, option.m_imageFilter ? *option.m_imageFilter : none, bufferIsNew);

    // The kernel indexes every buffer without bounds: a buffer that is
    // missing or too small for the tile, the frame or the seed grid stops the
    // pass here instead of letting the device write past its end.
    if (nx <= 0 || ny <= 0) return kOk;
    // Widening the first factor keeps the products in 64 bits. A 1920 x 1080 tile has n = 2073600
    // and needs 32 + 2073600 * 48 = 99532832 bytes of rays. Clamping at 0 below stops two negative
    // extents from multiplying into a positive count.
    const int64_t n = static_cast<int64_t>(nx) * ny;
    const int64_t pixels = static_cast<int64_t>(std::max(resolution.x, 0)) * std::max(resolution.y, 0);
    const int64_t seeds = static_cast<int64_t>(std::max(seedRes.x, 0)) * std::max(seedRes.y, 0);
    // Sample counters are measured against the whole frame, while flags, rays, shading and path
    // data are measured against the tile.
    if (seeds == 0 || !holds(input.m_randSeeds, seeds * 8) || !holds(input.m_camera, sizeof(CameraBlock)) ||
        !holds(input.m_sampleCounter, pixels * 4) || !holds(input.m_flagBuffer, n * 4) ||
        !holds(output.m_rays, kSoaHeaderBytes + n * kRayBytes) ||
        !holds(output.m_shadingData, kSoaHeaderBytes + n * kShadingBytes) ||
        !holds(output.m_pathData, kSoaHeaderBytes + n * kPathBytes) || !holds(output.m_nRays, 4))
    {
        LogWriter::getInstance().print(LOG_ERROR,
                                       "RayGeneration3Kernel: a buffer is missing or too small, no rays generated\n");
        return kAllocationFailed;
    }

    const Camera* camera = world->getCamera();
    // Despite its name, the field holds the camera kind number. Without a camera, kind 0 and a
    // default camera's field of view are used.
    const uint32_t kind = camera ? camera->m_data.m_isOrthographic : 0;
    const float fov = camera ? camera->getFov() : Camera().getFov();
    char options[kOptionSize];
    std::snprintf(options, sizeof options, cameraDefine(kind), WorldRTGpu::s_clCompileOption);
    const kvn::Kernel* kernel = ClKernels::getProgramKernel(
        device, ClKernels::KernelProgram::RayTraceWorldGpuKernels_RayGeneration, kKernel, options);
    if (!kernel) return kKernelMissing;

    kvn::Launcher launcher(device, kernel);
    // Arguments are handed over by position: these nine buffers first, then the constants in the
    // order set below. Reordering either list would pair values with the wrong kernel parameters.
    const kvn::BufferInfo buffers[] = {
        {output.m_rays, 0},         {input.m_randSeeds, 0},     {output.m_nRays, 0},
        {output.m_shadingData, 0},  {output.m_pathData, 0},     {input.m_camera, 0},
        {input.m_sampleCounter, 0}, {input.m_flagBuffer, 0},    {m_imageFilterBuffer.get(), 0},
    };
    launcher.setBuffers(buffers, static_cast<int32_t>(sizeof buffers / sizeof buffers[0]));
    launcher.setConst(input.m_randParam);
    for (const int2& v : {xRange, yRange, seedRes, resolution, input.m_rtRes, input.m_rtOffsets})
        launcher.setConst(v);
    launcher.setConst(tanHalfFov(kind, fov));
    for (const int v : {option.m_xFlip, option.m_yFlip, option.m_aaCellSize, option.m_aa, option.m_frameCount})
        launcher.setConst(v);
    float ms = 0.f;
    if (launcher.launch2D(nx, ny, kGroupEdge, kGroupEdge, nullptr, ms) != CL_SUCCESS) return kKernelMissing;
    world->addProfile(kKernel, ms, nx, ny, kGroupEdge * kGroupEdge, 1, kKernelFile, options);
    return kOk;
}
} // namespace Tarnel
