// The named settings of a render context: the accessor pairs of the float,
// float4 and unsigned key tables, and the names outside the tables (colour
// table entries, pixel filters, tone mapping, Russian roulette, roughness
// cap, active count) that the render-context set and get handle themselves.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <Base/Error.h>
#include <Math/Truncate.h>

#include "Renderer/RenderContextNode.h"
#include "Scene/Scene.h"
#include "Tarnel/ApiImpl.h"
#include "World/WorldBase.h"

namespace Tarnel
{
namespace
{
using Rc = RenderContextNode;

uint32_t toUnsigned(float x)
{
    return static_cast<uint32_t>(truncateToInt(x));
}

uint32_t atLeastOne(float x)
{
    return static_cast<uint32_t>(std::max(truncateToInt(x), 1));
}

// 1 when the truncated value is 1: 1.7 turns a flag on, 2 turns it off.
uint8_t truncatedIsOne(float x)
{
    return truncateToInt(x) == 1 ? 1 : 0;
}

Option& opt(Rc* rc) { return rc->getOptions(); }
const Option& opt(const Rc* rc) { return rc->getOptions(); }
GlobalOption& glob(Rc* rc) { return rc->getGlobalOptions(); }
const GlobalOption& glob(const Rc* rc) { return rc->getGlobalOptions(); }

// Float settings.
void rcSetAaSamples(Rc* rc, float x) { opt(rc).m_iterations = atLeastOne(x); }
float rcGetAaSamples(const Rc* rc) { return static_cast<float>(opt(rc).m_iterations); }
void rcSetAaCellSize(Rc* rc, float x) { opt(rc).m_aaCellSize = atLeastOne(x); }
float rcGetAaCellSize(const Rc* rc) { return static_cast<float>(opt(rc).m_aaCellSize); }
void rcSetAa(Rc* rc, float x) { opt(rc).m_aa = x == 1.0f ? 1 : 0; }
void rcSetStage(Rc* rc, float x)
{
    opt(rc).m_stage = static_cast<uint32_t>(std::min<int32_t>(truncateToInt(x), Option::kMaxStage));
}
float rcGetStage(const Rc* rc) { return static_cast<float>(opt(rc).m_stage); }
void rcSetTileSize(Rc* rc, float x) { opt(rc).m_tileSize = toUnsigned(x); }
float rcGetTileSize(const Rc* rc) { return static_cast<float>(opt(rc).m_tileSize); }
void rcSetMaxStackSize(Rc* rc, float x) { opt(rc).m_maxStackSize = toUnsigned(x); }
float rcGetMaxStackSize(const Rc* rc) { return static_cast<float>(opt(rc).m_maxStackSize); }
void rcSetMaxRecursion(Rc* rc, float x) { opt(rc).m_maxRecursion = toUnsigned(x); }
float rcGetMaxRecursion(const Rc* rc) { return static_cast<float>(opt(rc).m_maxRecursion); }
void rcSetRayCastEpsilon(Rc* rc, float x) { opt(rc).m_rayCastEpsilon = x; }
float rcGetRayCastEpsilon(const Rc* rc) { return opt(rc).m_rayCastEpsilon; }
void rcSetAoRayLength(Rc* rc, float x) { opt(rc).m_aoRayLength = x; }
float rcGetAoRayLength(const Rc* rc) { return opt(rc).m_aoRayLength; }
void rcSetUniformLightSampling(Rc* rc, float x) { opt(rc).m_lightSamplerType = x == 1.0f ? 0 : 3; }
float rcGetUniformLightSampling(const Rc* rc) { return opt(rc).m_lightSamplerType == 0 ? 1.0f : 0.0f; }
void rcSetPdfThreshold(Rc* rc, float x) { opt(rc).m_pdfThreshold = x; }
float rcGetPdfThreshold(const Rc* rc) { return opt(rc).m_pdfThreshold; }
void rcSetTextureGamma(Rc* rc, float x) { glob(rc).m_textureGamma = x; }
float rcGetTextureGamma(const Rc* rc) { return glob(rc).m_textureGamma; }
void rcSetAsThreshold(Rc* rc, float x) { opt(rc).m_asThreshold = x; }
void rcSetTextureLodOffset(Rc* rc, float x)
{
    opt(rc).m_mipLodOffset = x;
    glob(rc).m_textureLodOffset = x;
}
float rcGetTextureLodOffset(const Rc* rc) { return opt(rc).m_mipLodOffset; }
void rcSetDisplayGamma(Rc* rc, float x) { glob(rc).m_displayGamma = x; }
float rcGetDisplayGamma(const Rc* rc) { return glob(rc).m_displayGamma; }
void rcSetXFlip(Rc* rc, float x) { opt(rc).m_xFlip = truncatedIsOne(x); }
float rcGetXFlip(const Rc* rc) { return opt(rc).m_xFlip ? 1.0f : 0.0f; }
void rcSetYFlip(Rc* rc, float x) { opt(rc).m_yFlip = truncatedIsOne(x); }
float rcGetYFlip(const Rc* rc) { return opt(rc).m_yFlip ? 1.0f : 0.0f; }
void rcSetRadianceClamp(Rc* rc, float x) { opt(rc).m_radianceClamp = x; }
float rcGetRadianceClamp(const Rc* rc) { return opt(rc).m_radianceClamp; }
void rcSetRandomOffset(Rc* rc, float x) { rc->setRandomNumberOffset(toUnsigned(x)); }
void rcSetSmallBatchOpt(Rc*, float) {}
void rcSetAovDbg0(Rc* rc, float x) { opt(rc).m_aovDebug[0] = toUnsigned(x); }
void rcSetAovDbg1(Rc* rc, float x) { opt(rc).m_aovDebug[1] = toUnsigned(x); }
void rcSetAovDbg2(Rc* rc, float x) { opt(rc).m_aovDebug[2] = toUnsigned(x); }
void rcSetAovDbg3(Rc* rc, float x) { opt(rc).m_aovDebug[3] = toUnsigned(x); }
void rcSetAovDbgDepth(Rc* rc, float x) { opt(rc).m_aovDebugDepth = toUnsigned(x); }
// A NaN counts as non-zero.
void rcSetLocalShadingNormalAdaption(Rc* rc, float x) { opt(rc).m_localShadingNormalAdaption = x != 0.0f ? 1 : 0; }
float rcGetLocalShadingNormalAdaption(const Rc* rc) { return opt(rc).m_localShadingNormalAdaption ? 1.0f : 0.0f; }

// Float4 setting.
void rcSetClippingPlane(Rc* rc, float4 v) { opt(rc).m_clippingPlane = v; }
float4 rcGetClippingPlane(const Rc* rc) { return opt(rc).m_clippingPlane; }

// Unsigned settings.
uint32_t depthLimit(uint32_t v) { return std::min(v, Option::kMaxDepth); }
void rcSetTextureMaxLodLevel(Rc* rc, uint32_t v)
{
    opt(rc).m_maxMipLevel = v;
    glob(rc).m_maxTextureLevel = std::min(v, GlobalOption::kMaxTextureLevel);
}
uint32_t rcGetTextureMaxLodLevel(const Rc* rc) { return opt(rc).m_maxMipLevel; }
void rcSetIsPreview(Rc* rc, uint32_t v) { opt(rc).m_preview = v; }
void rcSetSingleLevelBvh(Rc* rc, uint32_t v) { glob(rc).m_singleLevelBvh = v == 1 ? 1 : 0; }
uint32_t rcGetSingleLevelBvh(const Rc* rc) { return glob(rc).m_singleLevelBvh; }
void rcSetTranspBackground(Rc* rc, uint32_t v) { opt(rc).m_transparentBackground = v == 1 ? 1 : 0; }
uint32_t rcGetTranspBackground(const Rc* rc) { return opt(rc).m_transparentBackground; }
void rcSetProfiling(Rc* rc, uint32_t v) { glob(rc).m_profile = v; }
uint32_t rcGetProfiling(const Rc* rc) { return glob(rc).m_profile; }
void rcSetLightSamplerType(Rc* rc, uint32_t v) { opt(rc).m_lightSamplerType = v; }
void rcSetMultiHitCap(Rc* rc, uint32_t v) { opt(rc).m_multiHitCap = v == 0 ? 1 : v; }
void rcSetFrameCount(Rc* rc, uint32_t v) { opt(rc).m_frameCount = v; }
void rcSetOocCacheSize(Rc* rc, uint32_t v) { glob(rc).m_oocCacheSize = v; }
uint32_t rcGetOocCacheSize(const Rc* rc) { return glob(rc).m_oocCacheSize; }
uint32_t rcGetOocTexCacheUsage(const Rc* rc)
{
    const Array<WorldBase*>* worlds = rc->getCurrentWorlds();
    if (!worlds || worlds->isEmpty() || !(*worlds)[0])
        return 0;
    return static_cast<uint32_t>((*worlds)[0]->getTexCacheUsage());
}
void rcSetOocCacheToDisk(Rc* rc, uint32_t v) { glob(rc).m_oocCacheOnDisk = v != 0 ? 1 : 0; }
uint32_t rcGetOocCacheToDisk(const Rc* rc) { return glob(rc).m_oocCacheOnDisk == 1 ? 1 : 0; }
void rcSetMaxDiffuseBounce(Rc* rc, uint32_t v) { opt(rc).m_maxDiffuseDepth = depthLimit(v); }
uint32_t rcGetMaxDiffuseBounce(const Rc* rc) { return opt(rc).m_maxDiffuseDepth; }
void rcSetMaxGlossyBounce(Rc* rc, uint32_t v) { opt(rc).m_maxGlossyDepth = depthLimit(v); }
uint32_t rcGetMaxGlossyBounce(const Rc* rc) { return opt(rc).m_maxGlossyDepth; }
void rcSetMaxRefractionBounce(Rc* rc, uint32_t v)
{
    opt(rc).m_maxRefractionDepth = std::min(v, Option::kMaxRefractionDepth);
}
uint32_t rcGetMaxRefractionBounce(const Rc* rc) { return opt(rc).m_maxRefractionDepth; }
void rcSetMaxGlossyRefractionBounce(Rc* rc, uint32_t v) { opt(rc).m_maxGlossyRefractionDepth = depthLimit(v); }
uint32_t rcGetMaxGlossyRefractionBounce(const Rc* rc) { return opt(rc).m_maxGlossyRefractionDepth; }
void rcSetRenderLayerMask(Rc* rc, uint32_t v) { opt(rc).m_renderLayerMask = v; }
uint32_t rcGetRenderLayerMask(const Rc* rc) { return opt(rc).m_renderLayerMask; }
// Clamped as a signed value, so values at or above 2^31 give the minimum.
void rcSetAsTileSize(Rc* rc, uint32_t v)
{
    opt(rc).m_asTileSize = static_cast<uint32_t>(std::clamp(static_cast<int32_t>(v), 4, 16));
}
uint32_t rcGetAsTileSize(const Rc* rc) { return opt(rc).m_asTileSize; }
void rcSetAsStartSpp(Rc* rc, uint32_t v) { opt(rc).m_asMinSpp = v; }
uint32_t rcGetAsStartSpp(const Rc* rc) { return opt(rc).m_asMinSpp; }
void rcSetSubdivisionBudget(Rc* rc, uint32_t v) { rc->setSubdivisionBudgetMb(v); }
uint32_t rcGetSubdivisionBudget(const Rc* rc) { return rc->getSubdivisionBudgetMb(); }
void rcSetKZRLoadededAPIVersion(Rc* rc, uint32_t v) { opt(rc).m_kzrsLoadApiVersion = v; }
uint32_t rcGetKZRLoadededAPIVersion(const Rc* rc) { return opt(rc).m_kzrsLoadApiVersion; }
void rcSetKZRLoadededAPIVersionMinor(Rc* rc, uint32_t v) { opt(rc).m_kzrsLoadApiVersionMinor = v; }
uint32_t rcGetKZRLoadededAPIVersionMinor(const Rc* rc) { return opt(rc).m_kzrsLoadApiVersionMinor; }

template <class Entry>
struct Row
{
    const char* name;
    Entry entry;
};

const Row<ApiImpl::RcF> kRcF[] = {
    {"iterations", {rcSetAaSamples, rcGetAaSamples}},
    {"aacellsize", {rcSetAaCellSize, rcGetAaCellSize}},
    {"aa", {rcSetAa, nullptr}},
    {"stage", {rcSetStage, rcGetStage}},
    {"tilesize", {rcSetTileSize, rcGetTileSize}},
    {"maxstacksize", {rcSetMaxStackSize, rcGetMaxStackSize}},
    {"maxrecursion", {rcSetMaxRecursion, rcGetMaxRecursion}},
    {"raycastepsilon", {rcSetRayCastEpsilon, rcGetRayCastEpsilon}},
    {"aoraylength", {rcSetAoRayLength, rcGetAoRayLength}},
    {"uniformlightsampling", {rcSetUniformLightSampling, rcGetUniformLightSampling}},
    {"pdfthreshold", {rcSetPdfThreshold, rcGetPdfThreshold}},
    {"texturegamma", {rcSetTextureGamma, rcGetTextureGamma}},
    {"as.threshold", {rcSetAsThreshold, nullptr}},
    {"mipmaplodoffset", {rcSetTextureLodOffset, rcGetTextureLodOffset}},
    {"displaygamma", {rcSetDisplayGamma, rcGetDisplayGamma}},
    {"xflip", {rcSetXFlip, rcGetXFlip}},
    {"yflip", {rcSetYFlip, rcGetYFlip}},
    {"radianceclamp", {rcSetRadianceClamp, rcGetRadianceClamp}},
    {"randomnumberoffset", {rcSetRandomOffset, nullptr}},
    {"smallbatchoptimization", {rcSetSmallBatchOpt, nullptr}},
    {"aovdebug0", {rcSetAovDbg0, nullptr}},
    {"aovdebug1", {rcSetAovDbg1, nullptr}},
    {"aovdebug2", {rcSetAovDbg2, nullptr}},
    {"aovdebug3", {rcSetAovDbg3, nullptr}},
    {"aovdebugdepth", {rcSetAovDbgDepth, nullptr}},
    {"localshadingnormaladaption", {rcSetLocalShadingNormalAdaption, rcGetLocalShadingNormalAdaption}},
};

const Row<ApiImpl::RcF4> kRcF4[] = {
    {"clippingplane", {rcSetClippingPlane, rcGetClippingPlane}},
};

const Row<ApiImpl::RcU1> kRcU1[] = {
    {"maxmipmaplevel", {rcSetTextureMaxLodLevel, rcGetTextureMaxLodLevel}},
    {"preview", {rcSetIsPreview, nullptr}},
    {"singlelevelbvh", {rcSetSingleLevelBvh, rcGetSingleLevelBvh}},
    {"transparentbackground", {rcSetTranspBackground, rcGetTranspBackground}},
    {"profile", {rcSetProfiling, rcGetProfiling}},
    {"lightsampler", {rcSetLightSamplerType, nullptr}},
    {"multihitcap", {rcSetMultiHitCap, nullptr}},
    {"maxdepth.shadow", {rcSetMultiHitCap, nullptr}},
    {"framecount", {rcSetFrameCount, nullptr}},
    {"ooctexcache", {rcSetOocCacheSize, rcGetOocCacheSize}},
    {"ooctexcacheusage", {nullptr, rcGetOocTexCacheUsage}},
    {"ooctexcachedisk", {rcSetOocCacheToDisk, rcGetOocCacheToDisk}},
    {"maxdepth.diffuse", {rcSetMaxDiffuseBounce, rcGetMaxDiffuseBounce}},
    {"maxdepth.glossy", {rcSetMaxGlossyBounce, rcGetMaxGlossyBounce}},
    {"maxdepth.refraction", {rcSetMaxRefractionBounce, rcGetMaxRefractionBounce}},
    {"maxdepth.refraction.glossy", {rcSetMaxGlossyRefractionBounce, rcGetMaxGlossyRefractionBounce}},
    {"layer", {rcSetRenderLayerMask, rcGetRenderLayerMask}},
    {"as.tilesize", {rcSetAsTileSize, rcGetAsTileSize}},
    {"as.minspp", {rcSetAsStartSpp, rcGetAsStartSpp}},
    {"subdivision.budgetmb", {rcSetSubdivisionBudget, rcGetSubdivisionBudget}},
    {"kzrsload.apiversion", {rcSetKZRLoadededAPIVersion, rcGetKZRLoadededAPIVersion}},
    {"kzrsload.apiversionminor", {rcSetKZRLoadededAPIVersionMinor, rcGetKZRLoadededAPIVersionMinor}},
};

template <class Entry, size_t N>
void fill(ApiImpl::Table<Entry>& table, const Row<Entry> (&rows)[N])
{
    for (const Row<Entry>& row : rows)
        table[row.name] = row.entry;
}

// The special names. Each handler gets the value on set; on get it fills
// `out` and returns the number of components, -1 meaning "unrecognised".
using SetSpecial = void (*)(Rc* rc, const char* name, const float4& v);
using GetSpecial = int (*)(Rc* rc, const char* name, float4& out);

struct SpecialName
{
    const char* name;
    bool contains;
    SetSpecial set;
    GetSpecial get;
};

constexpr int kUnrecognised = -1;

[[noreturn]] void filterNotImplemented()
{
    ErrorStruct::processError(__FILE__, __LINE__, "0", "not implemented", 5);
}

float& filterParam(Rc* rc, Option::FilterParam which) { return opt(rc).m_filterParams[which]; }

int readFilterParam(Rc* rc, Option::FilterParam which, float4& out)
{
    out.x = filterParam(rc, which);
    return 1;
}

const SpecialName kSpecialNames[] = {
    // "colortable" followed by the entry index in decimal.
    {"colortable", true,
     [](Rc* rc, const char* name, const float4& v) {
         // The number is read from the eleventh character of the whole name.
         glob(rc).setColorOnTable(static_cast<int>(std::strtol(name + 10, nullptr, 10)), v);
     },
     [](Rc*, const char*, float4& out) {
         out = float4{0.0f, 0.0f, 0.0f, 0.0f};
         return 0;
     }},
    {"imagefilter.type", false,
     [](Rc* rc, const char*, const float4& v) {
         if (!opt(rc).setPixelFilterType(toUnsigned(v.x)))
             filterNotImplemented();
     },
     [](Rc* rc, const char*, float4& out) {
         out.x = static_cast<float>(opt(rc).m_filterType);
         return 1;
     }},
    {"imagefilter.radius", false,
     [](Rc* rc, const char*, const float4& v) {
         const uint32_t type = opt(rc).m_filterType;
         if (type > kPixelFilterLast)
             filterNotImplemented();
         if (type != 0)
             filterParam(rc, Option::FILTER_RADIUS) = v.x;
     },
     [](Rc* rc, const char*, float4& out) {
         out = float4{0.0f, 0.0f, 0.0f, 0.0f};
         const uint32_t type = opt(rc).m_filterType;
         if (type > kPixelFilterLast)
             filterNotImplemented();
         return type == 0 ? 1 : readFilterParam(rc, Option::FILTER_RADIUS, out);
     }},
#define TN_FILTER_PARAM_NAME(text, which)                                                          \
    {text, false, [](Rc* rc, const char*, const float4& v) { filterParam(rc, which) = v.x; },      \
     [](Rc* rc, const char*, float4& out) { return readFilterParam(rc, which, out); }}
    TN_FILTER_PARAM_NAME("imagefilter.box.radius", Option::FILTER_RADIUS),
    TN_FILTER_PARAM_NAME("imagefilter.triangle.radius", Option::FILTER_RADIUS),
    TN_FILTER_PARAM_NAME("imagefilter.gaussian.radius", Option::FILTER_RADIUS),
    TN_FILTER_PARAM_NAME("imagefilter.mitchell.radius", Option::FILTER_RADIUS),
    TN_FILTER_PARAM_NAME("imagefilter.lanczos.radius", Option::FILTER_RADIUS),
    TN_FILTER_PARAM_NAME("imagefilter.blackmanharris.radius", Option::FILTER_RADIUS),
    TN_FILTER_PARAM_NAME("imagefilter.gaussian.alpha", Option::FILTER_SHAPE0),
    TN_FILTER_PARAM_NAME("imagefilter.mitchell.b", Option::FILTER_SHAPE0),
    TN_FILTER_PARAM_NAME("imagefilter.lanczos.tau", Option::FILTER_SHAPE0),
    TN_FILTER_PARAM_NAME("imagefilter.mitchell.c", Option::FILTER_SHAPE1),
#undef TN_FILTER_PARAM_NAME
    {"tonemapping", true, [](Rc* rc, const char* name, const float4& v) { rc->setToneMapping(name, v); },
     [](Rc*, const char* name, float4&) { return std::strcmp(name, "tonemapping.type") == 0 ? 0 : kUnrecognised; }},
    {"roughnesscap", false, [](Rc* rc, const char*, const float4& v) { opt(rc).m_roughnessCap = std::max(0.0f, v.x); },
     [](Rc* rc, const char*, float4& out) {
         out.x = opt(rc).m_roughnessCap;
         return 1;
     }},
    {"rr.depth", false, [](Rc* rc, const char*, const float4& v) { opt(rc).m_rrDepth = toUnsigned(v.x); },
     [](Rc* rc, const char*, float4& out) {
         out.x = static_cast<float>(static_cast<int32_t>(opt(rc).m_rrDepth));
         return 1;
     }},
    {"rr.minthreshold", false, [](Rc* rc, const char*, const float4& v) { opt(rc).m_rrMinThreshold = v.x; },
     [](Rc* rc, const char*, float4& out) {
         out.x = opt(rc).m_rrMinThreshold;
         return 1;
     }},
    {"activecount", false, [](Rc*, const char*, const float4&) {},
     [](Rc* rc, const char*, float4& out) {
         const Array<WorldBase*>* worlds = rc->getCurrentWorlds();
         if (!rc->getCurrentScene() || !worlds || worlds->isEmpty() || !(*worlds)[0])
             return kUnrecognised;
         out.x = static_cast<float>((*worlds)[0]->getActiveCounts());
         return 1;
     }},
};

const SpecialName* findSpecialName(const char* name)
{
    for (const SpecialName& special : kSpecialNames)
        if (special.contains ? std::strstr(name, special.name) != nullptr : std::strcmp(name, special.name) == 0)
            return &special;
    return nullptr;
}
} // namespace

void ApiImpl::initRenderContextTables()
{
    fill(m_rcF, kRcF);
    fill(m_rcF4, kRcF4);
    fill(m_rcU1, kRcU1);
}

void ApiImpl::setRenderContextName(RenderContextNode* node, const char* name, const float4& v)
{
    if (const SpecialName* special = findSpecialName(name))
        special->set(node, name, v);
}

int ApiImpl::getRenderContextName(RenderContextNode* node, const char* name, float4& out)
{
    const SpecialName* special = findSpecialName(name);
    const int count = special ? special->get(node, name, out) : kUnrecognised;
    if (count != kUnrecognised)
        return count;
    out = float4{0.0f, 0.0f, 0.0f, 0.0f};
    return 0;
}
} // namespace Tarnel
