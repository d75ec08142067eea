/*
 * Turns render options, the stage number and the world's scene indices into what the material
 * kernels are launched with: constant blocks, light count, view size and compile-option text. The
 * functions are free and keep no state between calls. The option builders grow one string, and
 * each define brings its own leading space, so pieces can be joined in any number. Stage rules sit
 * in forceKill and onlyIndirect, and icConsts takes its flag from the latter.
 */
#include "World/gpu/RtGpuShadingSetup.h"

#include <Material/GraphMaterialSystem/GraphMaterialSystem.h>

#include "World/gpu/ClCompileOptions.h"
#include "World/gpu/WorldRTGpu.h"

#include <cstdio>
#include <cstring>

namespace Tarnel
{
namespace shading
{
namespace
{
// Camera modes and the division of the frame into views.
struct ViewSplit
{
    uint32_t m_mode;
    int m_xDivisor;
    int m_yDivisor;
};
// A mode without a row here is treated as one view that fills the frame.
constexpr ViewSplit kViewSplits[] = {
    {kCameraCubeMap, 6, 1},
    {kCameraCubeMapStereo, 12, 1},
    {kCameraLatLongStereo, 1, 2},
};

// Bit i of the mask becomes the define prefix plus i: mask 5 with prefix "LT" appends " -D LT0 -D
// LT2", and mask 0 appends nothing. bits must not exceed 64, the width of the shifted value.
void appendBitDefines(std::string& text, const char* prefix, uint64_t mask, int bits)
{
    char define[32];
    for (int i = 0; i < bits; ++i)
    {
        if (!(mask >> i & 1u)) continue;
        std::snprintf(define, sizeof define, " -D %s%d", prefix, i);
        text += define;
    }
}
} // namespace

// The braces fill the block by position, so this order must stay that of its fields, with the
// background light ahead of the four environment lights.
IblSetMatIdx iblSetMatIdx(const WorldRTGpu& world)
{
    const int32_t* idx = world.m_sceneIndices;
    return {idx[WorldRTGpu::INDEX_BACKGROUND_LIGHT], idx[WorldRTGpu::INDEX_ENV_BASE],
            idx[WorldRTGpu::INDEX_ENV_REFLECT], idx[WorldRTGpu::INDEX_ENV_REFRACT],
            idx[WorldRTGpu::INDEX_ENV_TRANSPARENT]};
}

int4 environmentLights(const WorldRTGpu& world)
{
    const int32_t* env = world.m_sceneIndices;
    return {env[WorldRTGpu::INDEX_ENV_BASE], env[WorldRTGpu::INDEX_ENV_REFLECT], env[WorldRTGpu::INDEX_ENV_REFRACT],
            env[WorldRTGpu::INDEX_ENV_TRANSPARENT]};
}

int lightCount(const WorldRTGpu* world)
{
    const kvn::Buffer<int2>* header = world ? world->getLightHeader() : nullptr;
    return header ? static_cast<int>(header->getSize()) : 0;
}

BrdfEvalConsts brdfEvalConsts(const Option& option, uint4 randParam, int lightCount)
{
    // Value initialization zeroes whatever is not assigned below, so no stray host bytes reach the
    // device.
    BrdfEvalConsts c{};
    c.m_randParam = randParam;
    c.m_normalFlip = {option.m_normalFlip[0], option.m_normalFlip[1]};
    c.m_rayEpsilon = option.m_rayCastEpsilon;
    c.m_lightCount = lightCount;
    c.m_onlyReflection = 0;
    c.m_worldExtent = option.m_worldExtent;
    c.m_roughnessCap = option.m_roughnessCap;
    c.m_rrDepth = static_cast<int32_t>(option.m_rrDepth);
    c.m_rrMin = option.m_rrMinThreshold;
    c.m_diffuseRayDepth = option.m_diffuseRayDepth;
    c.m_pdfThreshold = option.m_pdfThreshold;
    c.m_worldVolumeShader = 0xFFFFFFFFu;
    return c;
}

IcConsts icConsts(const Option& option, uint4 randParam)
{
    IcConsts c{};
    c.m_randParam = randParam;
    c.m_radianceMax = option.m_radianceClamp;
    c.m_onlyIndirect = onlyIndirect(option.m_stage);
    return c;
}

ShaderExecConsts shaderExecConsts(const Option& option, uint4 randParam, const IblSetMatIdx& ibl, int2 targetSize,
                                  int32_t backgroundTexture)
{
    // The braces also zero m_pad, which fills bytes 52 to 63 of the block.
    ShaderExecConsts c{};
    c.m_randParam = randParam;
    c.m_roughnessCap = option.m_roughnessCap;
    c.m_ibl = ibl;
    c.m_targetSize = targetSize;
    c.m_backgroundTexture = backgroundTexture;
    return c;
}

// Stages 257, 258 and 65535 give 0; every other value, 0 included, gives 1.
uint32_t forceKill(uint32_t stage)
{
    return stage == kStageFull || stage == kStageIndirectOnly || stage == kStageNoForcedKill ? 0u : 1u;
}

uint32_t onlyIndirect(uint32_t stage)
{
    return stage == kStageIndirectOnly ? 1u : 0u;
}

// Integer division drops any remainder: a cube map frame of 6144 x 1024 gives views of 1024 x
// 1024, while a width of 1000 gives 166.
int2 backgroundResolution(uint32_t cameraMode, int2 resolution)
{
    for (const ViewSplit& split : kViewSplits)
        if (split.m_mode == cameraMode) return {resolution.x / split.m_xDivisor, resolution.y / split.m_yDivisor};
    return resolution;
}

bool needsBackgroundShader(const WorldRTGpu& world)
{
    // Walks the slots as one run, so the index constants from INDEX_ENV_BASE to
    // INDEX_BACKGROUND_LIGHT must stay contiguous and in that order. Index 0 is a valid entry;
    // only negative values mean unset.
    for (int slot = WorldRTGpu::INDEX_ENV_BASE; slot <= WorldRTGpu::INDEX_BACKGROUND_LIGHT; ++slot)
        if (world.m_sceneIndices[slot] >= 0) return true;
    return world.m_backgroundTextureIndex >= 0;
}

std::string shaderExecOptions(const char* frameText, const char* shaderFlags, uint32_t stage, bool albedo)
{
    char head[64];
    std::snprintf(head, sizeof head, " -D MATERIAL_STACK -D MATERIAL_STACK_SIZE=%d", kMaterialStackSize);
    std::string text = frameText ? frameText : "";
    // The shader flags may lack a leading space; without this one their first word could fuse with
    // the last word of the frame text.
    text += ' ';
    text += shaderFlags ? shaderFlags : "";
    text += head;
    if (stage == kStageNoForcedKill) text += " -D FORCE_DIFFUSE=1";
    if (albedo) text += " -D AOV_DIFFUSE_ALBEDO=1";
    return text;
}

std::string brdfSampleOptions(const char* frameText, const char* shaderFlags, uint32_t usedBrdfMask)
{
    std::string text = frameText ? frameText : "";
    appendBrdfDefines(text, usedBrdfMask);
    // The shader flags are only searched here, never added to the sampling options. The match is a
    // plain substring test.
    if (shaderFlags && std::strstr(shaderFlags, GraphMaterialSystem::kNoSurfaceFrameDefine))
        text += " -D GMK2_NO_RAY_DIFFS=1";
    return text;
}

void appendLightTypeDefines(std::string& text, int lightTypeMask)
{
    // The cast makes the sign bit an ordinary bit 31, so a mask of -1 yields LT0 to LT31.
    appendBitDefines(text, "LT", static_cast<uint32_t>(lightTypeMask), 32);
}

void appendBrdfDefines(std::string& text, uint32_t usedBrdfMask)
{
    appendBitDefines(text, "BRDF", usedBrdfMask, 32);
}

void appendAovDefines(std::string& text, uint64_t mask)
{
    // Zero-filled, so the append below finds a terminated string even if nothing is written for
    // the mask.
    char defines[KernelSettings::kCompileOptionSize] = {};
    ClCompileOptions::getAovCompileOption(mask, defines, sizeof defines);
    text += defines;
}
} // namespace shading
} // namespace Tarnel
