#pragma once

// What the surface shading stages of the path tracer decide on the host
// before they launch: the constant blocks they hand the material kernels,
// the compile options of each stage, and which of the implicit stage's
// kernels a scene needs. Kept apart from the launches so that every rule can
// be checked without a device.
#include <Math/VectorTypes.h>

#include "ClKernels/RayTraceWorldGpuKernels_Data.h"
#include "EngineBase/Option.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Tarnel
{
class MaterialSystemBase;
class WorldRTGpu;

namespace shading
{
// The constant blocks of the material kernels, as the device reads them.
using IblSetMatIdx = gm::IBLSetMatIdx;
using BrdfEvalConsts = gm::BrdfEvalConstants;
using IcConsts = gm::IcConsts;

// The 64-byte constant block of out-of-core shader execution.
struct alignas(16) ShaderExecConsts
{
    uint4 m_randParam;
    float m_roughnessCap;
    IblSetMatIdx m_ibl;
    int2 m_targetSize;
    int32_t m_backgroundTexture;
    uint32_t m_pad[3];
};
static_assert(sizeof(ShaderExecConsts) == 64 && offsetof(ShaderExecConsts, m_targetSize) == 40 &&
              offsetof(ShaderExecConsts, m_backgroundTexture) == 48);

// Stage values of Option::m_stage the shading stages test.
constexpr uint32_t kStageIndirectOnly = 257;
constexpr uint32_t kStageNoForcedKill = 258;
constexpr uint32_t kStageFull = 65535;
// Camera modes whose frame holds several views side by side.
constexpr uint32_t kCameraLatLongStereo = 3;
constexpr uint32_t kCameraCubeMap = 4;
constexpr uint32_t kCameraCubeMapStereo = 5;
// Material-stack depth the shader kernels are built with.
constexpr int kMaterialStackSize = 8;

IblSetMatIdx iblSetMatIdx(const WorldRTGpu& world);
// The four environment-light indices: base, reflection, refraction,
// transparency.
int4 environmentLights(const WorldRTGpu& world);
// The number of light headers the world holds (0 without a world or lights).
int lightCount(const WorldRTGpu* world);
BrdfEvalConsts brdfEvalConsts(const Option& option, uint4 randParam, int lightCount);
IcConsts icConsts(const Option& option, uint4 randParam);
// The constants of out-of-core shader execution; the target size is (0, 0)
// without a render target.
ShaderExecConsts shaderExecConsts(const Option& option, uint4 randParam, const IblSetMatIdx& ibl, int2 targetSize,
                                  int32_t backgroundTexture);

// 1 when "stage" asks that every path end after its first bounce: all
// stages but full tracing, indirect-only and full tracing without kill.
uint32_t forceKill(uint32_t stage);
// 1 for the indirect-only stage.
uint32_t onlyIndirect(uint32_t stage);

// The resolution of one view of the frame: a cube map holds six views side
// by side, a stereo cube map twelve, a stereo latitude-longitude frame two
// stacked ones.
int2 backgroundResolution(uint32_t cameraMode, int2 resolution);

// BackgroundShader has work when an environment light or a background
// texture is set.
bool needsBackgroundShader(const WorldRTGpu& world);

// Options of shader execution: the frame text, the world's shader flags,
// the material stack, then the forced Lambert of stage 258 and the albedo
// output.
std::string shaderExecOptions(const char* frameText, const char* shaderFlags, uint32_t stage, bool albedo);
// Options of next-ray sampling: the frame text and the BRDF types in use;
// where the world's shader flags build no surface frame, shader execution,
// the one reader of path rays' differentials, takes none, and the sampling
// makes none (" -D GMK2_NO_RAY_DIFFS=1").
std::string brdfSampleOptions(const char* frameText, const char* shaderFlags, uint32_t usedBrdfMask);
// " -D LT<i>" for every light type bit of the mask.
void appendLightTypeDefines(std::string& text, int lightTypeMask);
// " -D BRDF<i>" for every BRDF type bit of the mask.
void appendBrdfDefines(std::string& text, uint32_t usedBrdfMask);
// " -D <AOV>=<i>" for every channel of the mask.
void appendAovDefines(std::string& text, uint64_t mask);
} // namespace shading
} // namespace Tarnel
