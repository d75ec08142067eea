#pragma once

// The two option records of a render context. Option travels by value into
// every world's prepare and render call; GlobalOption is handed to the world
// factory by reference and holds what outlives one render: the sample
// sequence, the out-of-core texture cache, gammas, texture level-of-detail
// limits, profiling and the colour table of index lookups.
#include <cfloat>
#include <cstdint>
#include <string>

#include <Base/Array.h>
#include <Math/VectorTypes.h>

#include "Enums/EngineEnums.h"

namespace Tarnel
{
class FrameBufferBase;
class ProfData;

// Pixel reconstruction filters: 0 none, 1 box, 2 triangle, 3 Gaussian,
// 4 Mitchell, 5 Lanczos, 6 Blackman-Harris.
constexpr uint32_t kPixelFilterLast = 6;

struct Option
{
    // Pixel-filter parameter slots: the radius and two shape parameters.
    enum FilterParam
    {
        FILTER_RADIUS = 0,
        FILTER_SHAPE0 = 1,
        FILTER_SHAPE1 = 2,
    };

    // Largest values of the stage mask and of the bounce limits.
    static constexpr uint32_t kMaxStage = 0x10000;
    static constexpr uint32_t kMaxDepth = 0xFFFF;
    static constexpr uint32_t kMaxRefractionDepth = 0xFFF;
    // No frame-count override.
    static constexpr uint32_t kNoFrameCount = 0xFFFFFFFFu;

    uint32_t m_maxStackSize = 32;
    uint32_t m_stage = 0xFFFF;
    uint8_t m_flagA = 1;
    uint8_t m_flagB = 0;
    float m_rayCastEpsilon = 0.0001f;
    uint32_t m_maxRecursion = 4;
    uint32_t m_maxDiffuseDepth = kMaxDepth;
    uint32_t m_maxGlossyDepth = kMaxDepth;
    uint32_t m_maxRefractionDepth = kMaxRefractionDepth;
    uint32_t m_maxGlossyRefractionDepth = kMaxDepth;
    float m_aoRayLength = 5.0f;
    // 0 random, 1 power, 2 split random, 3 split power.
    uint32_t m_lightSamplerType = 3;
    float m_pdfThreshold = 0.005f;
    // Extent of the scene the path tracers scale shadow rays toward distant
    // lights with.
    float m_worldExtent = 100.0f;
    uint32_t m_iterations = 1;
    uint8_t m_aa = 1;
    uint32_t m_tileSize = 2048;
    uint8_t m_xFlip = 0;
    uint8_t m_yFlip = 1;
    int32_t m_normalFlip[2] = {0, 0};
    uint32_t m_aaCellSize = 1;
    float m_roughnessCap = 0.0f;
    uint32_t m_diffuseRayDepth = 0;
    float4 m_clippingPlane = {0.0f, 0.0f, 0.0f, 0.0f};
    float m_radianceClamp = FLT_MAX;
    uint32_t m_maxMipLevel = 0;
    float m_mipLodOffset = -1.0f;
    uint32_t m_preview = 0;
    float m_filterParams[3] = {0.0f, 0.0f, 0.0f};
    uint32_t m_filterType = 0;
    uint64_t m_wordG = 0;
    float m_valueH = 1.0f;
    uint32_t m_countI = 33;
    uint32_t m_rrDepth = 0xFFFFFFFFu;
    float m_rrMinThreshold = 0.25f;
    uint32_t m_multiHitCap = 2;
    uint32_t m_frameCount = kNoFrameCount;
    uint8_t m_transparentBackground = 0;
    // Output frame buffers by channel; channel 0 is the colour output.
    FrameBufferBase* m_aovs[AOV_MAX] = {};
    uint32_t m_aovDebug[4] = {0, 0, 0, 0};
    uint32_t m_aovDebugDepth = 0;
    uint32_t m_aoRayCount = 1;
    // 0 with one world, else the pixel count of the rectangle rendered.
    uint32_t m_workLoad = 0;
    uint32_t m_renderLayerMask = 0xFFFFFFFFu;
    uint32_t m_asMinSpp = 8;
    uint32_t m_asTileSize = 8;
    float m_asThreshold = 0.0f;
    uint8_t m_localShadingNormalAdaption = 0;
    uint32_t m_kzrsLoadApiVersion = 0xFFFFFFFFu;
    uint32_t m_kzrsLoadApiVersionMinor = 0xFFFFFFFFu;
    // How the CPU world prepares its variance buffer: 0 clear, 1 load from
    // the bound frame buffer, anything else keep.
    uint32_t m_varianceBufferMode = 2;

    // True when any output channel has a frame buffer bound.
    bool hasAov() const;
    // Stores a filter type and applies its default parameters; false (the
    // type stored all the same) for a type beyond kPixelFilterLast.
    bool setPixelFilterType(uint32_t type);
};

class GlobalOption
{
public:
    static constexpr uint64_t kColorTableSize = 65536;
    static constexpr uint32_t kMaxTextureLevel = 16;
    static constexpr int kSamplerNameSize = 256;

    // Sets the defaults and fills the colour table from the sequence of
    // srand(123).
    GlobalOption();
    GlobalOption(const GlobalOption&) = delete;
    GlobalOption& operator=(const GlobalOption&) = delete;

    // Entry index modulo the table size, the index taken as a signed 64-bit
    // value read unsigned (so -1 is the last entry). The colour is stored in
    // half precision and the changed flag is set.
    void setColorOnTable(int index, const float4& colour);
    float4 lookupColorTable(int index) const;
    const Array<half4, 0>& getColorTable() const { return m_colorTable; }

    // "sobol", "random" or "cmj" become the sampler name; false (nothing
    // changed) for any other text.
    bool setSamplerName(const char* name);
    const char* getSamplerName() const { return m_samplerName; }

    // The out-of-core cache path; the disk flag follows whether it is empty.
    void setOocCachePath(const char* path);

    char m_samplerName[kSamplerNameSize] = "sobol";
    float m_pairK[2] = {-1.0f, -1.0f};
    uint8_t m_hasOpenClGpu = 0;
    std::string m_oocCachePath;
    uint32_t m_oocCacheOnDisk = 0;
    uint32_t m_oocCacheSize = 0;
    float m_displayGamma = 1.0f;
    float m_textureGamma = 1.0f;
    uint32_t m_maxTextureLevel = kMaxTextureLevel;
    float m_textureLodOffset = -1.0f;
    ProfData* m_profData = nullptr;
    uint8_t m_multiDevice = 0;
    uint8_t m_singleLevelBvh = 0;
    uint32_t m_profile = 0;
    uint8_t m_useMps = 0;
    uint8_t m_colorTableChanged = 1;

private:
    static uint64_t colorSlot(int index);

    Array<half4, 0> m_colorTable;
};
} // namespace Tarnel
