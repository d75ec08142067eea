#pragma once

// TarnelNext::Options: the render options of one render context. The facade's
// keyed setters write it between renders; the render context, the scene
// compiler and the back end's render loop write its run-time fields (the
// abort flag, the pass share, the update result); every worker reads it.
#include "Common/VectorTypes.h"

#include <atomic>
#include <cfloat>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace Tarnel
{
class ThreadPool;
class ProfData;
} // namespace Tarnel

namespace TarnelNext
{
class CacheIo;

class Options
{
public:
    using ProgressFunction = void (*)(float progress, void* data);

    Options();
    ~Options();
    Options(const Options&) = delete;
    Options& operator=(const Options&) = delete;

    int32_t m_renderMode = 0xFFFF;
    uint32_t m_bvhMaxCount = 128;
    int32_t m_maxrecursion = 2;
    int32_t m_maxrecursionTransmission = 128;
    int32_t m_maxrecursionReflectionDiffuse = 128;
    int32_t m_maxrecursionReflectionGlossy = 128;
    int32_t m_maxrecursionShadow = 10;
    int32_t m_rrDepth = 4;
    int32_t m_iterations = 1;
    float m_displayGamma = 1.0f;
    float m_minWorldExtent = 100.0f;
    int32_t m_xFlip = 0;
    int32_t m_yFlip = 0;
    int32_t m_toneMapping = 0;
    int32_t m_bakeShadow = 1;
    float m_aoRayLength = 5.0f;
    float m_rayCastEpsilon = 0.0001f;
    float m_mipmapLodOffset = 1.0f;
    float m_radianceClamp = FLT_MAX;
    float m_causticsReduction = 1.0f;
    int32_t m_beautyMotionBlur = 1;
    // Written by Abort from another thread while workers poll it.
    std::atomic<uint8_t> m_stop{0};
    uint8_t m_updateFailed = 0;
    int32_t m_useRtHw = 0;
    ProgressFunction m_renderUpdateCallback = nullptr;
    void* m_renderUpdateCallbackData = nullptr;
    std::unique_ptr<CacheIo> m_cacheIo;
    float4 m_fogColor = {0.5f, 0.5f, 0.5f, 0.5f};
    float m_fogDistance = FLT_MAX;
    float m_fogHeight = 2.0f;
    std::string m_ocioRenderingColorSpace;
    std::unordered_map<uint32_t, float> m_internalParameters;
    Tarnel::ThreadPool* m_threadPool = nullptr;
    float m_passStart = 0.0f;
    float m_passFraction = 1.0f;
    int32_t m_compiling = 0;
    Tarnel::ProfData* m_profData = nullptr;
};
} // namespace TarnelNext
