#include "ClKernels/KernelSources.h"

#include <Base/LogWriter.h>

#include "EngineBase/KernelSettings.h"
#include "kvn/Device.h"
#include "kvn/KernelCache.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace Tarnel
{
namespace ClKernels
{
namespace
{
using S = KernelSourceName;

// The files a named source is made of, beyond the file of its own name. Most
// named sources are exactly one file, "<name>.cl" or "<name>.h", and need no
// row here. A row lists embedded files that play (part of) the source's role,
// in order; `ownFile` says whether the file of the source's own name must
// exist too (kRequired), is added when it exists (kOptional: the listed files
// already do the whole job today), or is one of the listed files (kListed).
enum OwnFile
{
    kRequired,
    kOptional,
    kListed
};
struct SourceFiles
{
    S name;
    OwnFile ownFile;
    const char* files[9]; // null-terminated
};

// clang-format off
const SourceFiles kSourceFiles[] = {
    // The spellings shared by host and device builds come first in every program.
    {S::Math, kOptional, {"ClCompat.h"}},
    {S::Types, kOptional, {"CompTypes.h"}},
    // Shader node types, arithmetic operations, the closure record.
    {S::GraphMaterialSystem, kOptional, {"MaterialTypes.h", "ArithmeticOps.h", "ClosureParams.h"}},
    // The material and material-description records.
    {S::MaterialSystemDefault, kOptional, {"MaterialTypes.h", "MaterialCmp.cl", "GraphMaterialDescCmp.h"}},
    {S::ShaderInputs, kOptional, {"ShaderInputsCL.h"}},
    {S::Noise, kOptional, {"ClosureCommon.h", "ClosureNoise.h"}},
    {S::MaterialStack, kOptional, {"MaterialStack.h"}},
    // Fresnel terms and the microfacet distributions of the closures.
    {S::ClosureBrdf, kOptional,
     {"ClosureCommon.h", "ClosuresMicrofacet.h", "ClosuresMicrofacetAniso.h", "ClosuresDiffuse.h"}},
    // The closure program interpreter with everything it calls (the headers
    // are guarded, so sources a list names earlier are not repeated).
    {S::ClosureEval, kOptional,
     {"ClosureCommon.h", "ClosuresMicrofacet.h", "ClosuresMicrofacetAniso.h", "ClosuresDiffuse.h", "ClosureParams.h",
      "MaterialStack.h", "ClosureDispatch.h", "ClosureInterpreter.h"}},
    // The three closure dispatchers (evaluate, sample, density of whichever
    // closure a record names) come from one text with the closures they call
    // and the shading-point record their normal helpers read.
#define TN_CLOSURE_DISPATCH_FILES                                                                           \
    {"ClosureCommon.h", "ClosuresMicrofacet.h", "ClosuresMicrofacetAniso.h", "ClosuresDiffuse.h",          \
     "ShaderInputsCL.h", "ClosureParams.h", "MaterialStack.h", "ClosureDispatch.h"}
    {S::ClosureParamsExec, kOptional, TN_CLOSURE_DISPATCH_FILES},
    {S::ClosureParamsGetPdf, kOptional, TN_CLOSURE_DISPATCH_FILES},
    {S::ClosureParamsSample, kOptional, TN_CLOSURE_DISPATCH_FILES},
#undef TN_CLOSURE_DISPATCH_FILES
    {S::PostKernels, kListed, {"FrameBufferAccess.cl", "PostEffectMath.h", "PostKernels.cl"}},
    {S::RayTraceWorldGpuKernels_ToneMapping, kOptional, {"FrameBufferAccess.cl", "PostEffectMath.h", "ToneMapping.cl"}},
    // Structure-of-arrays element access.
    {S::SoaUtils, kOptional, {"SoaAccess.h"}},
    // The light choices and the ray reads shared by the light-sampling
    // programs, in front of each one's kernels.
    {S::RayTraceWorldGpuKernels_LightSampling, kListed,
     {"LightSampling.h", "LightSamplerCommon.cl", "RayTraceWorldGpuKernels_LightSampling.cl"}},
    {S::LightSamplerSplitRandomKernels, kListed,
     {"LightSampling.h", "LightSamplerCommon.cl", "LightSamplerSplitRandomKernels.cl"}},
    {S::LightSamplerSplitPowerKernels, kListed,
     {"LightSampling.h", "LightSamplerCommon.cl", "LightSamplerSplitPowerKernels.cl"}},
    // Radix sorts of 32-bit keys, with or without values: the count and
    // scan steps are shared, each program adds its scatter step.
    {S::RadixSort32Kernels, kListed, {"RadixSortCommon.cl", "RadixSort32Kernels.cl"}},
    {S::RadixSortKeyValuesKernels, kListed, {"RadixSortCommon.cl", "RadixSortKeyValuesKernels.cl"}},
    // Stochastic light choice is the uniform choice among all sampled lights
    // with its selection probability: the uniform sampler's kernels.
    {S::RayTraceWorldGpuKernels_LightSamplingStochastic, kListed,
     {"LightSampling.h", "LightSamplerCommon.cl", "RayTraceWorldGpuKernels_LightSampling.cl"}},
    // The curve segment test in front of the curve traversal kernels.
    {S::RayCastCurveKernels, kListed, {"CurveIntersect.h", "RayCastCurveKernels.cl"}},
    // Material kernels: the stage rules and device helpers they share go in
    // front of each program's kernels; shader execution shares its body with
    // the out-of-core form.
    {S::GraphMaterialSystemKernels, kListed,
     {"MaterialStageRules.h", "MaterialStageKernels.h", "MaterialShaderExec.h", "GraphMaterialSystemKernels.cl"}},
    {S::GraphMaterialSystemKernels1, kListed,
     {"MaterialStageRules.h", "MaterialStageSample.h", "MaterialStageKernels.h", "GraphMaterialSystemKernels1.cl"}},
    {S::GraphMaterialSystemKernels2, kListed,
     {"MaterialStageRules.h", "MaterialStageSample.h", "MaterialStageKernels.h", "ShadingRules.h",
      "GraphMaterialSystemKernels2.cl"}},
    {S::GraphMaterialSystemKernels3, kListed,
     {"MaterialStageRules.h", "MaterialStageKernels.h", "GraphMaterialSystemKernels3.cl"}},
    {S::OocShaderExec, kListed,
     {"MaterialStageRules.h", "MaterialStageKernels.h", "MaterialShaderExec.h", "OocShaderExec.cl"}},
    // The procedural patterns and the noise under its
    // shading-language names for user texture code live in the noise text.
    {S::ProceduralTexture, kOptional, {"ClosureCommon.h", "ClosureNoise.h"}},
    // Parts of sources whose main file is still to come.
    {S::Material, kRequired, {"MaterialTypes.h"}},
    {S::GpuData, kRequired, {"ShapeDataFlags.h"}},
    // Device lights: the helpers the image light, the sky and the light
    // records share, and the sky model the host sky light also runs.
    {S::Ibl, kRequired, {"LightMath.cl"}},
    {S::Sky, kRequired, {"LightMath.cl", "SkyModelRadiance.h"}},
    {S::Light, kRequired, {"LightMath.cl"}},
    // The device ray and hit records, the segment-triangle and quad tests,
    // the move into a shape's space and the visibility and layer tests.
    {S::Scene, kRequired, {"RayCastIntersect.h"}},

    // --- the path tracer's device contract (core) ---
    // Rows add to the rows above of the same name. The headers are guarded,
    // so a list that names one of them again repeats nothing.
    // The device ray, hit, face and shape records with the box (slab) test
    // and the segment tests of the casters; the material-record names map
    // to the closure kinds.
    {S::Aabb, kListed, {"RayCastIntersect.h"}},
    {S::InplaceBvh, kListed, {"RayCastIntersect.h"}},
    {S::MaterialSystemDefaultFuncs, kListed, {"MaterialTypes.h"}},
    // Work-buffer arrays and path records, after the records they hold.
    {S::GpuData, kRequired, {"RayCastIntersect.h", "SoaAccess.h", "ShaderInputsCL.h", "MaterialStack.h"}},
    {S::RayTraceWorldGpuKernels_Data, kRequired, {"RayCastIntersect.h"}},
    // Scene access: the compiled materials and the scene block.
    {S::Scene, kRequired, {"GraphMaterialDescCmp.h", "RayTraceWorldGpuKernels_Data.h"}},
    {S::RayTraceWorldGpuKernels_Funcs, kRequired,
     {"ShapeDataFlags.h", "RayCastIntersect.h", "SoaAccess.h", "ShaderInputsCL.h", "MaterialStack.h", "GpuData.h"}},
    {S::Brdf, kRequired, {"MaterialTypes.h", "ShapeDataFlags.h"}},
    {S::Aov, kRequired, {"MaterialTypes.h", "Pixel.h"}},
    // The two-level caster's file also holds the per-ray visibility masks
    // of path rays, which classify closure lobes.
    {S::RayTraceWorldGpuKernels_RayCastTwoLevel, kListed,
     {"Brdf.h", "HitAttributes.cl", "RayTraceWorldGpuKernels_RayCastTwoLevel.cl"}},
    // The fat-node walk fills the hit attributes of path rays as it stores
    // their hits.
    {S::RayCastFatNodeKernels, kListed, {"HitAttributes.cl", "RayCastFatNodeKernels.cl"}},
    // --- end of core ---
    // Both texture fetches read texels through one layout and decoder.
    {S::Texture, kRequired, {"TextureTexel.h"}},
    // Out-of-core texture cache: the texel layout and the line addressing
    // shared with the host cache, in front of the cached texel fetch.
    {S::TextureOoc, kRequired, {"TextureTexel.h", "OocLineRules.h", "OocCacheLookup.h"}},
    // The g-buffer program also holds the background AOV's out-of-core fill
    // (program OocBackgroundAOVbyIBL shares its list), after the cached fetch.
    {S::RayTraceWorldGpuKernels_gbuffer, kListed,
     {"RayTraceWorldGpuKernels_gbuffer.cl", "TextureTexel.h", "OocLineRules.h", "OocCacheLookup.h", "TextureOoc.h",
      "OocBackgroundAOVbyIBL.cl"}},


    // The sampling and ambient-occlusion programs: the surface stages'
    // per-ray rules and kernels (path end, background, AO nodes), then the
    // explicit light's shadow-ray kernels and what they share (the light
    // samplers' choices among them: light sampling picks its light itself).
    {S::RayTraceWorldGpuKernels_sampling, kListed,
     {"ShadingRules.h", "RayTraceWorldGpuKernels_sampling.cl", "ShadowRayCommon.cl", "LightSampling.h",
      "LightSamplerCommon.cl", "ShadowRaySampling.cl"}},
    {S::RayTraceWorldGpuKernels_AoSampling, kListed,
     {"ShadingRules.h", "AoNodeKernels.cl", "ShadowRayCommon.cl", "ShadowRayAoSampling.cl"}},
    // Explicit light connection: the shadow-ray kernels and what they share
    // (guarded, so a program naming two of these sources holds it once).
    // The extension program also holds the active-list kernels.
    {S::GraphMaterialSystemKernelsShadowRay1, kListed, {"ShadowRayCommon.cl", "GraphMaterialSystemKernelsShadowRay1.cl"}},
    {S::GraphMaterialSystemKernelsShadowRay, kListed,
     {"ShadowRayCommon.cl", "ShadowRayExtend.cl", "GraphMaterialSystemKernelsShadowRay1.cl",
      "GraphMaterialSystemKernelsShadowRay.cl"}},
    {S::OocShadowThroughput, kListed, {"ShadowRayCommon.cl", "ShadowRayExtend.cl", "OocShadowThroughput.cl"}},
    {S::RayTraceWorldGpuKernelsTest, kListed, {"ShadowRayCommon.cl", "RayTraceWorldGpuKernelsTest.cl"}},
};
// clang-format on

constexpr const char* kSourceNames[] = {
#define TN_KERNEL_SOURCE_TEXT(name) #name,
    TN_KERNEL_SOURCE_NAMES(TN_KERNEL_SOURCE_TEXT)
#undef TN_KERNEL_SOURCE_TEXT
};
static_assert(std::size(kSourceNames) == kKernelSourceNameCount);

// The program lists, in concatenation order.
// clang-format off
constexpr KernelSourceName kInteropKernelsList[] = {S::Math, S::InteropKernels};
constexpr KernelSourceName kCompKernelsList[] = {S::Math, S::Types, S::GraphMaterialSystem, S::CompEval, S::CompKernels};
constexpr KernelSourceName kGraphMaterialSystemKernels2List[] = {S::Math, S::Random, S::Types, S::Material, S::RayTraceWorldGpuKernels_Data, S::GpuData, S::Texture, S::Scene, S::RayTraceWorldGpuKernels_Funcs, S::Volume, S::ClosureBrdf, S::Pixel, S::GraphMaterialSystem, S::ClosureParamsSample, S::SoaUtils, S::GraphMaterialSystemKernels2};
constexpr KernelSourceName kGraphMaterialSystemKernels3List[] = {S::Math, S::Random, S::Types, S::Material, S::RayTraceWorldGpuKernels_Data, S::GpuData, S::Texture, S::MaterialSystemDefault, S::Camera, S::Ibl, S::Sky, S::Light, S::Brdf, S::Scene, S::RayTraceWorldGpuKernels_Funcs, S::Volume, S::Pixel, S::Aov, S::GraphMaterialSystem, S::SoaUtils, S::GraphMaterialSystemKernels3};
constexpr KernelSourceName kGraphMaterialSystemKernels1List[] = {S::Math, S::Random, S::Types, S::Material, S::RayTraceWorldGpuKernels_Data, S::GpuData, S::Texture, S::Scene, S::RayTraceWorldGpuKernels_Funcs, S::Volume, S::ClosureBrdf, S::Pixel, S::SoaUtils, S::GraphMaterialSystem, S::ClosureParamsExec, S::ClosureParamsGetPdf, S::GraphMaterialSystemKernels1};
constexpr KernelSourceName kGraphMaterialSystemKernelsList[] = {S::Math, S::Aabb, S::Random, S::Types, S::Material, S::RayTraceWorldGpuKernels_Data, S::GpuData, S::Texture, S::Scene, S::NormalMap, S::RayTraceWorldGpuKernels_Funcs, S::Noise, S::MaterialSystemDefault, S::Camera, S::Ibl, S::Sky, S::Light, S::Brdf, S::Volume, S::SparseGrid, S::Pixel, S::GraphMaterialSystem, S::ProceduralTexture, S::ShaderInputs, S::ClosureEval, S::MaterialStack, S::SoaUtils, S::GraphMaterialSystemKernels};
constexpr KernelSourceName kDefaultMaterialSystemKernelsList[] = {S::Math, S::Aabb, S::InplaceBvh, S::Random, S::Types, S::Material, S::GpuData, S::MaterialSystemDefault, S::Texture, S::MaterialSystemDefaultFuncs, S::RayTraceWorldGpuKernels_Data, S::Camera, S::Ibl, S::Sky, S::Light, S::Brdf, S::Scene, S::Pixel, S::RayTraceWorldGpuKernels_Funcs, S::Volume, S::DefaultMaterialSystemKernels};
constexpr KernelSourceName kRadixSortKeyValueKernelsList[] = {S::RadixSortKeyValuesKernels};
constexpr KernelSourceName kRadixSort32KernelsList[] = {S::RadixSort32Kernels};
constexpr KernelSourceName kPostKernelsList[] = {S::PostKernels};
constexpr KernelSourceName kRayTraceWorldGpuKernelsToneMappingList[] = {S::Math, S::RayTraceWorldGpuKernels_ToneMapping};
constexpr KernelSourceName kBuiltinKernelsList[] = {S::BuiltinKernels};
constexpr KernelSourceName kRayTraceWorldGpuKernelssamplingList[] = {S::Math, S::Aabb, S::InplaceBvh, S::Random, S::Types, S::Material, S::GpuData, S::MaterialSystemDefault, S::Texture, S::MaterialSystemDefaultFuncs, S::RayTraceWorldGpuKernels_Data, S::Camera, S::Ibl, S::Sky, S::Light, S::Brdf, S::Scene, S::Pixel, S::Aov, S::RayTraceWorldGpuKernels_Funcs, S::Volume, S::SoaUtils, S::GraphMaterialSystem, S::RayTraceWorldGpuKernels_sampling};
constexpr KernelSourceName kRayTraceWorldGpuKernelsVolumeList[] = {S::Math, S::Aabb, S::InplaceBvh, S::Random, S::Types, S::Material, S::GpuData, S::MaterialSystemDefault, S::Texture, S::MaterialSystemDefaultFuncs, S::RayTraceWorldGpuKernels_Data, S::Camera, S::Ibl, S::Sky, S::Light, S::Brdf, S::Scene, S::Pixel, S::Volume, S::SparseGrid, S::GraphMaterialSystem, S::SoaUtils, S::RayTraceWorldGpuKernels_Volume};
constexpr KernelSourceName kRayTraceWorldGpuKernelsgbufferList[] = {S::Math, S::Aabb, S::InplaceBvh, S::Random, S::Types, S::Material, S::GpuData, S::MaterialSystemDefault, S::Texture, S::MaterialSystemDefaultFuncs, S::RayTraceWorldGpuKernels_Data, S::Camera, S::Ibl, S::Sky, S::Light, S::Brdf, S::Scene, S::Pixel, S::RayTraceWorldGpuKernels_Funcs, S::SoaUtils, S::GraphMaterialSystem, S::Noise, S::ProceduralTexture, S::ShaderInputs, S::ClosureEval, S::RayTraceWorldGpuKernels_gbuffer};
constexpr KernelSourceName kRayTraceWorldGpuKernelsRayCastTwoLevelList[] = {S::Math, S::Aabb, S::Random, S::Types, S::Material, S::RayTraceWorldGpuKernels_Data, S::GpuData, S::Camera, S::Scene, S::SoaUtils, S::RayTraceWorldGpuKernels_RayCastTwoLevel};
constexpr KernelSourceName kAdaptiveSamplingKernelsList[] = {S::Math, S::AdaptiveSamplingKernels};
constexpr KernelSourceName kGraphMaterialSystemKernelsShadowRayList[] = {S::Math, S::Aabb, S::Random, S::Types, S::Material, S::RayTraceWorldGpuKernels_Data, S::GpuData, S::Texture, S::Scene, S::NormalMap, S::RayTraceWorldGpuKernels_Funcs, S::Noise, S::MaterialSystemDefault, S::Camera, S::Ibl, S::Sky, S::Light, S::Brdf, S::Volume, S::SparseGrid, S::Pixel, S::GraphMaterialSystem, S::ProceduralTexture, S::ShaderInputs, S::ClosureEval, S::MaterialStack, S::SoaUtils, S::GraphMaterialSystemKernelsShadowRay};
constexpr KernelSourceName kRayTraceWorldGpuKernelsFirstHitList[] = {S::Math, S::Aabb, S::InplaceBvh, S::Random, S::Types, S::Material, S::GpuData, S::MaterialSystemDefault, S::Texture, S::MaterialSystemDefaultFuncs, S::RayTraceWorldGpuKernels_Data, S::Camera, S::Ibl, S::Sky, S::Light, S::Brdf, S::Scene, S::Pixel, S::Aov, S::RayTraceWorldGpuKernels_Funcs, S::SoaUtils, S::GraphMaterialSystem, S::RayTraceWorldGpuKernels_FirstHit};
constexpr KernelSourceName kRayTraceWorldGpuKernelsAoSamplingList[] = {S::Math, S::Aabb, S::InplaceBvh, S::Random, S::Types, S::Material, S::MaterialSystemDefault, S::RayTraceWorldGpuKernels_Data, S::GpuData, S::Camera, S::Texture, S::Ibl, S::Sky, S::Light, S::Brdf, S::Scene, S::MaterialSystemDefaultFuncs, S::Pixel, S::RayTraceWorldGpuKernels_Funcs, S::SoaUtils, S::GraphMaterialSystem, S::RayTraceWorldGpuKernels_AoSampling};
constexpr KernelSourceName kRayTraceWorldGpuKernelsUtilsList[] = {S::Math, S::Random, S::Types, S::Material, S::GpuData, S::SoaUtils, S::RayTraceWorldGpuKernels_Utils};
constexpr KernelSourceName kGraphMaterialSystemKernelsShadowRay1List[] = {S::Math, S::Aabb, S::Random, S::Types, S::Material, S::RayTraceWorldGpuKernels_Data, S::GpuData, S::Texture, S::Scene, S::NormalMap, S::RayTraceWorldGpuKernels_Funcs, S::Noise, S::MaterialSystemDefault, S::Camera, S::Ibl, S::Sky, S::Light, S::Brdf, S::Volume, S::SparseGrid, S::Pixel, S::GraphMaterialSystem, S::MaterialStack, S::SoaUtils, S::GraphMaterialSystemKernelsShadowRay1};
constexpr KernelSourceName kOocShadowThroughputList[] = {S::Math, S::Aabb, S::Random, S::Types, S::Material, S::RayTraceWorldGpuKernels_Data, S::GpuData, S::Texture, S::Scene, S::NormalMap, S::RayTraceWorldGpuKernels_Funcs, S::Noise, S::MaterialSystemDefault, S::Camera, S::Ibl, S::Sky, S::Light, S::Brdf, S::Volume, S::SparseGrid, S::SoaUtils, S::Pixel, S::GraphMaterialSystem, S::ProceduralTexture, S::ShaderInputs, S::TextureOoc, S::ClosureEval, S::OocShadowThroughput};
constexpr KernelSourceName kOocShaderExecList[] = {S::Math, S::Random, S::Types, S::Material, S::RayTraceWorldGpuKernels_Data, S::GpuData, S::Texture, S::Scene, S::NormalMap, S::RayTraceWorldGpuKernels_Funcs, S::Noise, S::MaterialSystemDefault, S::Camera, S::Ibl, S::Sky, S::Light, S::Brdf, S::Volume, S::Pixel, S::GraphMaterialSystem, S::ProceduralTexture, S::ShaderInputs, S::TextureOoc, S::ClosureEval, S::MaterialStack, S::SoaUtils, S::OocShaderExec};
constexpr KernelSourceName kRayTraceWorldGpuKernelsList[] = {S::Math, S::Aabb, S::InplaceBvh, S::Random, S::Types, S::Material, S::GpuData, S::MaterialSystemDefault, S::Texture, S::MaterialSystemDefaultFuncs, S::RayTraceWorldGpuKernels_Data, S::Camera, S::Ibl, S::Sky, S::Light, S::Brdf, S::Scene, S::Pixel, S::RayTraceWorldGpuKernels_Funcs, S::SoaUtils, S::RayTraceWorldGpuKernels};
constexpr KernelSourceName kRayTraceWorldGpuKernelsTestList[] = {S::Math, S::Aabb, S::InplaceBvh, S::Random, S::Types, S::Material, S::GpuData, S::MaterialSystemDefault, S::Texture, S::MaterialSystemDefaultFuncs, S::RayTraceWorldGpuKernels_Data, S::Camera, S::Ibl, S::Sky, S::Light, S::Brdf, S::Scene, S::Pixel, S::Aov, S::RayTraceWorldGpuKernels_Funcs, S::SoaUtils, S::GraphMaterialSystem, S::RayTraceWorldGpuKernelsTest};
constexpr KernelSourceName kRayTraceWorldGpuKernelsRayGenerationList[] = {S::Math, S::RayTraceWorldGpuKernels_Data, S::Random, S::Types, S::Material, S::GpuData, S::Camera, S::SoaUtils, S::RayTraceWorldGpuKernels_RayGeneration};
constexpr KernelSourceName kRayTraceWorldGpuKernelsLightSamplingList[] = {S::Math, S::Aabb, S::InplaceBvh, S::Random, S::Types, S::Material, S::GpuData, S::MaterialSystemDefault, S::Texture, S::MaterialSystemDefaultFuncs, S::RayTraceWorldGpuKernels_Data, S::Camera, S::Ibl, S::Sky, S::Light, S::Brdf, S::SoaUtils, S::RayTraceWorldGpuKernels_LightSampling};
constexpr KernelSourceName kLightSamplerSplitPowerKernelsList[] = {S::Math, S::Aabb, S::InplaceBvh, S::Random, S::Types, S::Material, S::GpuData, S::MaterialSystemDefault, S::Texture, S::MaterialSystemDefaultFuncs, S::RayTraceWorldGpuKernels_Data, S::Camera, S::Ibl, S::Sky, S::Light, S::Brdf, S::SoaUtils, S::LightSamplerSplitPowerKernels};
constexpr KernelSourceName kLightSamplerSplitRandomKernelsList[] = {S::Math, S::Aabb, S::InplaceBvh, S::Random, S::Types, S::Material, S::GpuData, S::MaterialSystemDefault, S::Texture, S::MaterialSystemDefaultFuncs, S::RayTraceWorldGpuKernels_Data, S::Camera, S::Ibl, S::Sky, S::Light, S::Brdf, S::SoaUtils, S::LightSamplerSplitRandomKernels};
constexpr KernelSourceName kRayTraceWorldGpuKernelsLightSamplingStochasticList[] = {S::Math, S::Random, S::Types, S::Material, S::GpuData, S::MaterialSystemDefault, S::Texture, S::MaterialSystemDefaultFuncs, S::RayTraceWorldGpuKernels_Data, S::Camera, S::Ibl, S::Sky, S::Light, S::Brdf, S::Scene, S::Pixel, S::RayTraceWorldGpuKernels_Funcs, S::RayTraceWorldGpuKernels_LightSamplingStochastic};
constexpr KernelSourceName kRayCastCurveKernelsList[] = {S::Math, S::Aabb, S::Random, S::Types, S::Material, S::RayTraceWorldGpuKernels_Data, S::GpuData, S::Camera, S::Scene, S::SoaUtils, S::RayCastCurveKernels};
constexpr KernelSourceName kRayCastFatNodeKernelsList[] = {S::Math, S::Aabb, S::Random, S::Types, S::Material, S::RayTraceWorldGpuKernels_Data, S::GpuData, S::Camera, S::Scene, S::SoaUtils, S::RayCastFatNodeKernels};

// clang-format on

struct ProgramList
{
    const char* path;
    const KernelSourceName* names;
    size_t count;
};

// In the order of KernelProgram.
const ProgramList kProgramLists[] = {
    {"Tarnel/ClKernels/InteropKernels", kInteropKernelsList, std::size(kInteropKernelsList)}, // InteropKernels
    {"Tarnel/ClKernels/CompKernels", kCompKernelsList, std::size(kCompKernelsList)}, // CompKernels
    {"Tarnel/ClKernels/GraphMaterialSystemKernels2", kGraphMaterialSystemKernels2List, std::size(kGraphMaterialSystemKernels2List)}, // GraphMaterialSystemKernels2
    {"Tarnel/ClKernels/GraphMaterialSystemKernels3", kGraphMaterialSystemKernels3List, std::size(kGraphMaterialSystemKernels3List)}, // GraphMaterialSystemKernels3
    {"Tarnel/ClKernels/GraphMaterialSystemKernels1", kGraphMaterialSystemKernels1List, std::size(kGraphMaterialSystemKernels1List)}, // GraphMaterialSystemKernels1
    {"Tarnel/ClKernels/GraphMaterialSystemKernels", kGraphMaterialSystemKernelsList, std::size(kGraphMaterialSystemKernelsList)}, // GraphMaterialSystemKernels
    {"Tarnel/ClKernels/DefaultMaterialSystemKernels", kDefaultMaterialSystemKernelsList, std::size(kDefaultMaterialSystemKernelsList)}, // DefaultMaterialSystemKernels
    {"Tarnel/ClKernels/RadixSortKeyValueKernels", kRadixSortKeyValueKernelsList, std::size(kRadixSortKeyValueKernelsList)}, // RadixSortKeyValueKernels
    {"Tarnel/ClKernels/RadixSort32Kernels", kRadixSort32KernelsList, std::size(kRadixSort32KernelsList)}, // RadixSort32Kernels
    {"Tarnel/ClKernels/PostKernels", kPostKernelsList, std::size(kPostKernelsList)}, // PostKernels
    {"Tarnel/ClKernels/RayTraceWorldGpuKernels_ToneMapping", kRayTraceWorldGpuKernelsToneMappingList, std::size(kRayTraceWorldGpuKernelsToneMappingList)}, // RayTraceWorldGpuKernels_ToneMapping
    {"Tarnel/ClKernels/BuiltinKernels", kBuiltinKernelsList, std::size(kBuiltinKernelsList)}, // BuiltinKernels
    {"Tarnel/ClKernels/RayTraceWorldGpuKernels_sampling", kRayTraceWorldGpuKernelssamplingList, std::size(kRayTraceWorldGpuKernelssamplingList)}, // RayTraceWorldGpuKernels_sampling
    {"Tarnel/ClKernels/RayTraceWorldGpuKernels_Volume", kRayTraceWorldGpuKernelsVolumeList, std::size(kRayTraceWorldGpuKernelsVolumeList)}, // RayTraceWorldGpuKernels_Volume
    {"Tarnel/ClKernels/RayTraceWorldGpuKernels_gbuffer", kRayTraceWorldGpuKernelsgbufferList, std::size(kRayTraceWorldGpuKernelsgbufferList)}, // RayTraceWorldGpuKernels_gbuffer
    {"Tarnel/ClKernels/OocBackgroundAOVbyIBL", kRayTraceWorldGpuKernelsgbufferList, std::size(kRayTraceWorldGpuKernelsgbufferList)}, // OocBackgroundAOVbyIBL
    {"Tarnel/ClKernels/RayTraceWorldGpuKernels_RayCastTwoLevel", kRayTraceWorldGpuKernelsRayCastTwoLevelList, std::size(kRayTraceWorldGpuKernelsRayCastTwoLevelList)}, // RayTraceWorldGpuKernels_RayCastTwoLevel
    {"Tarnel/ClKernels/AdaptiveSamplingKernels", kAdaptiveSamplingKernelsList, std::size(kAdaptiveSamplingKernelsList)}, // AdaptiveSamplingKernels
    {"Tarnel/ClKernels/GraphMaterialSystemKernelsShadowRay", kGraphMaterialSystemKernelsShadowRayList, std::size(kGraphMaterialSystemKernelsShadowRayList)}, // GraphMaterialSystemKernelsShadowRay
    {"Tarnel/ClKernels/RayTraceWorldGpuKernels_FirstHit", kRayTraceWorldGpuKernelsFirstHitList, std::size(kRayTraceWorldGpuKernelsFirstHitList)}, // RayTraceWorldGpuKernels_FirstHit
    {"Tarnel/ClKernels/RayTraceWorldGpuKernels_AoSampling", kRayTraceWorldGpuKernelsAoSamplingList, std::size(kRayTraceWorldGpuKernelsAoSamplingList)}, // RayTraceWorldGpuKernels_AoSampling
    {"Tarnel/ClKernels/RayTraceWorldGpuKernels_Utils", kRayTraceWorldGpuKernelsUtilsList, std::size(kRayTraceWorldGpuKernelsUtilsList)}, // RayTraceWorldGpuKernels_Utils
    {"Tarnel/ClKernels/GraphMaterialSystemKernelsShadowRay1", kGraphMaterialSystemKernelsShadowRay1List, std::size(kGraphMaterialSystemKernelsShadowRay1List)}, // GraphMaterialSystemKernelsShadowRay1
    {"Tarnel/ClKernels/OocShadowThroughput", kOocShadowThroughputList, std::size(kOocShadowThroughputList)}, // OocShadowThroughput
    {"Tarnel/ClKernels/OocShaderExec", kOocShaderExecList, std::size(kOocShaderExecList)}, // OocShaderExec
    {"Tarnel/ClKernels/RayTraceWorldGpuKernels", kRayTraceWorldGpuKernelsList, std::size(kRayTraceWorldGpuKernelsList)}, // RayTraceWorldGpuKernels
    {"Tarnel/ClKernels/RayTraceWorldGpuKernelsTest", kRayTraceWorldGpuKernelsTestList, std::size(kRayTraceWorldGpuKernelsTestList)}, // RayTraceWorldGpuKernelsTest
    {"Tarnel/ClKernels/RayTraceWorldGpuKernels_RayGeneration", kRayTraceWorldGpuKernelsRayGenerationList, std::size(kRayTraceWorldGpuKernelsRayGenerationList)}, // RayTraceWorldGpuKernels_RayGeneration
    {"Tarnel/ClKernels/RayTraceWorldGpuKernels_LightSampling", kRayTraceWorldGpuKernelsLightSamplingList, std::size(kRayTraceWorldGpuKernelsLightSamplingList)}, // RayTraceWorldGpuKernels_LightSampling
    {"Tarnel/ClKernels/LightSamplerSplitPowerKernels", kLightSamplerSplitPowerKernelsList, std::size(kLightSamplerSplitPowerKernelsList)}, // LightSamplerSplitPowerKernels
    {"Tarnel/ClKernels/LightSamplerSplitRandomKernels", kLightSamplerSplitRandomKernelsList, std::size(kLightSamplerSplitRandomKernelsList)}, // LightSamplerSplitRandomKernels
    {"Tarnel/ClKernels/RayTraceWorldGpuKernels_LightSamplingStochastic", kRayTraceWorldGpuKernelsLightSamplingStochasticList, std::size(kRayTraceWorldGpuKernelsLightSamplingStochasticList)}, // RayTraceWorldGpuKernels_LightSamplingStochastic
    {"Tarnel/ClKernels/RayCastCurveKernels", kRayCastCurveKernelsList, std::size(kRayCastCurveKernelsList)}, // RayCastCurveKernels
    {"Tarnel/ClKernels/RayCastFatNodeKernels", kRayCastFatNodeKernelsList, std::size(kRayCastFatNodeKernelsList)}, // RayCastFatNodeKernels
};
static_assert(std::size(kProgramLists) == kKernelProgramCount);

// The embedded text of a file, or null.
const char* embeddedText(std::string_view file)
{
    const std::string_view text = source(file);
    return text.data() ? text.data() : nullptr;
}

// The named sources and programs resolved into texts, built on first use and
// never changed afterwards.
struct ResolvedTables
{
    std::array<std::vector<const char*>, kKernelSourceNameCount> sourceTexts;
    std::array<std::vector<const char*>, kKernelProgramCount> programTexts;
    std::array<std::string, kKernelProgramCount> missing;
    std::array<ProgramSources, kKernelProgramCount> programs;

    ResolvedTables()
    {
        for (int i = 0; i < kKernelSourceNameCount; ++i) sourceTexts[i] = resolveSource(static_cast<S>(i));
        for (int p = 0; p < kKernelProgramCount; ++p)
        {
            const ProgramList& list = kProgramLists[p];
            for (size_t k = 0; k < list.count; ++k)
            {
                const std::vector<const char*>& texts = sourceTexts[static_cast<int>(list.names[k])];
                if (texts.empty())
                {
                    if (!missing[p].empty()) missing[p] += ' ';
                    missing[p] += kSourceNames[static_cast<int>(list.names[k])];
                }
                programTexts[p].insert(programTexts[p].end(), texts.begin(), texts.end());
            }
            if (!missing[p].empty()) programTexts[p].clear();
            programs[p] = {list.path, {list.names, list.count}, programTexts[p].data(),
                           static_cast<int32_t>(programTexts[p].size()), missing[p].c_str()};
        }
    }

    // The texts of one named source; empty when one of its files is missing.
    static std::vector<const char*> resolveSource(S name)
    {
        const std::string own = kSourceNames[static_cast<int>(name)];
        const char* ownText = embeddedText(own + ".cl");
        if (!ownText) ownText = embeddedText(own + ".h");

        std::vector<const char*> texts;
        OwnFile ownFile = kRequired;
        for (const SourceFiles& row : kSourceFiles)
        {
            if (row.name != name) continue;
            ownFile = row.ownFile;
            for (const char* const* file = row.files; *file; ++file)
            {
                const char* text = embeddedText(*file);
                if (!text) return {};
                texts.push_back(text);
            }
        }
        if (ownFile == kListed) return texts;
        if (!ownText) return ownFile == kOptional && !texts.empty() ? texts : std::vector<const char*>{};
        texts.push_back(ownText);
        return texts;
    }
};

const ResolvedTables& tables()
{
    static const ResolvedTables resolved;
    return resolved;
}
} // namespace

const char* kernelSourceName(KernelSourceName name)
{
    const int i = static_cast<int>(name);
    return i < kKernelSourceNameCount ? kSourceNames[i] : "";
}

std::span<const char* const> kernelSourceTexts(KernelSourceName name)
{
    const int i = static_cast<int>(name);
    if (i >= kKernelSourceNameCount) return {};
    return tables().sourceTexts[i];
}

const ProgramSources& programSources(KernelProgram program)
{
    const int i = static_cast<int>(program);
    return tables().programs[i < kKernelProgramCount ? i : 0];
}

bool hasProgramFile(const char* file)
{
    if (!file || !file[0]) return false;
    const std::string path = kvn::cachefile::resolveSourcePath(std::string(file) + ".cl");
    std::error_code error;
    return !path.empty() && std::filesystem::is_regular_file(path, error);
}

namespace
{
// The kernels found before, by device, kernel roots, program path, kernel
// name and options: a stage launched again skips the program-file probe and
// the kernel manager's checksum of its texts. An entry holds while the
// device's kernel generation is the one it was found under.
class ResolvedKernels
{
public:
    static constexpr size_t kMaxEntries = 4096;

    static std::string key(const kvn::Device* device, const char* file, const char* kernel, const char* options)
    {
        std::string k(reinterpret_cast<const char*>(&device), sizeof device);
        k += kvn::getKernelRoot();
        for (const char* part : {file, kernel, options ? options : "\x01"})
        {
            k += '\0';
            k += part;
        }
        return k;
    }
    const kvn::Kernel* find(const std::string& key, uint64_t generation) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_entries.find(key);
        return it != m_entries.end() && it->second.generation == generation ? it->second.kernel : nullptr;
    }
    void keep(std::string key, uint64_t generation, const kvn::Kernel* kernel)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_entries.size() >= kMaxEntries) m_entries.clear();
        m_entries[std::move(key)] = {generation, kernel};
    }

private:
    struct Entry
    {
        uint64_t generation;
        const kvn::Kernel* kernel;
    };
    mutable std::mutex m_mutex;
    std::unordered_map<std::string, Entry> m_entries;
};

ResolvedKernels& resolvedKernels()
{
    static ResolvedKernels kernels;
    return kernels;
}

const kvn::Kernel* buildProgramKernel(const kvn::Device* device, const ProgramSources& list, const char* file,
                                      const char* kernel, const char* options)
{
    if (hasProgramFile(file)) return device->getKernel(file, kernel, options, nullptr, 0, nullptr, 0, true);
    if (!list.complete())
    {
        LogWriter::getInstance().print(LOG_GPU, "kernel %s of %s not built: sources missing: %s\n", kernel, list.path,
                                       list.missing);
        return nullptr;
    }
    return device->getKernel(file, kernel, options, list.sources, list.count, nullptr, 0, true);
}
} // namespace

const kvn::Kernel* resolveKernel(const kvn::Device* device, const char* file, const char* kernel, const char* options,
                                 const std::function<const kvn::Kernel*()>& build)
{
    if (!device || !file || !kernel) return nullptr;
    // Read before the look-up: a release meanwhile leaves a stale entry.
    const uint64_t generation = device->kernelGeneration();
    if (generation == 0) return build();
    std::string key = ResolvedKernels::key(device, file, kernel, options);
    if (const kvn::Kernel* found = resolvedKernels().find(key, generation)) return found;
    const kvn::Kernel* built = build();
    if (built) resolvedKernels().keep(std::move(key), generation, built);
    return built;
}

const kvn::Kernel* getProgramKernel(const kvn::Device* device, KernelProgram program, const char* kernel,
                                    const char* options)
{
    if (!device || !kernel) return nullptr;
    const ProgramSources& list = programSources(program);
    char file[512];
    std::snprintf(file, sizeof file, "%s%s", KernelSettings::s_clroot, list.path);
    return resolveKernel(device, file, kernel, options,
                         [&] { return buildProgramKernel(device, list, file, kernel, options); });
}
} // namespace ClKernels
} // namespace Tarnel
