/*
 * Describes each wavefront kernel by a compile-time table of its parameters and turns a stage's
 * list of values into a launch on the device. A stage fills an ArgList in table order; launch
 * looks up the table by Kernel, compares the kinds of the values with it, fetches or builds the
 * program's kernel, binds the values and runs the grid. Binding goes purely by position, so the
 * tables, the lists and the kernel sources must agree in order. The tables are constant; the only
 * state kept between launches is the launcher's kernel memo.
 */
#include "Integrator/IntegratorGpu/IntegratorGpuSimpleStages.h"

#include "Common/FileCacheCLUtil.h"
#include "Common/LogWriter.h"
#include "Common/ParallelPrimitives/PrefixScan.h"

#include <kvn/BufferBase.h>
#include <kvn/Device.h>
#include <kvn/Launcher.h>

#include <algorithm>
#include <vector>

namespace TarnelNext::WavefrontStages
{
namespace gpusimple_stages
{
using AT = ArgType;
// Shorthands that keep the tables readable: the letters give the kind, and a trailing L sets
// m_lpeOnly, which makes bindArgs leave the argument out of launches without light path
// expressions. The name is a label for the reader: neither matches nor bindArgs looks at it.
constexpr ArgSpec B(const char* name) { return {name, AT::Buffer, false}; }
constexpr ArgSpec BL(const char* name) { return {name, AT::Buffer, true}; }
constexpr ArgSpec I(const char* name) { return {name, AT::Int, false}; }
constexpr ArgSpec IL(const char* name) { return {name, AT::Int, true}; }
constexpr ArgSpec U(const char* name) { return {name, AT::Uint, false}; }
constexpr ArgSpec F(const char* name) { return {name, AT::Float, false}; }
constexpr ArgSpec I2(const char* name) { return {name, AT::Int2, false}; }
constexpr ArgSpec F4(const char* name) { return {name, AT::Float4, false}; }
// One table entry, and one value in the list, that stands for six kernel parameters: five buffers
// and the 16-byte configuration. A table's m_count is therefore smaller than the kernel's
// parameter count wherever this entry appears.
constexpr ArgSpec OOC{"OOC_TEX_ARGS", AT::OocTextures, false};

// IntegratorGpuSimpleKernel
constexpr ArgSpec kPrimaryRayGen[] = {B("gCamera"),         B("gXformNodeHeaders"), B("gTileOrigins"),
                                      B("gSampleCounter"),  B("gPathIdxOut"),       B("gRaysOut"),
                                      B("gPathCount"),      B("gPathData"),         B("gTransmissionOut"),
                                      U("cCameraUID"),
                                      F("cWorldExtent"),    I("TILE_SIZE"),         I("cNTiles"),
                                      I2("cFbRes"),         F("cTanFov2"),          F("exposureScale"),
                                      I("N_SPLIT"),         I("cBeautyMotionBlur")};
// Only kinds are compared before a launch. Two neighbouring buffers, as in this table, can trade
// places without matches noticing, so a change of order here has to be made in the kernel and in
// the stage that fills the list as well.
constexpr ArgSpec kPreRayCast[] = {B("gPathIdx"), B("gPathCount"), B("gTransmissionOut")};
constexpr ArgSpec kPathDataLpeInit[] = {B("gPathDataLpe"), I("cN")};
constexpr ArgSpec kCalcRayCone[] = {B("gPathIdx"),  B("gPathCount"), B("gShadingData"),   B("gPathData"),
                                    B("gRayFlags"), I("cDepth"),     F("cSpreadAngle"), F("cPixelSpreadAngle")};
constexpr ArgSpec kPreShadowCast[] = {B("gPathIdx"), B("gPathCount"), B("gTransmissionOut"), B("gShadingData"),
                                      B("gShadingDataShadow")};
constexpr ArgSpec kApplyTransmission[] = {B("gPathIdx"),    B("gPathCount"),   B("gPathData"),
                                          B("gTransmission"), B("gShadingData"), B("gRays"),
                                          F4("cFogColor"),  F4("cFogParams"),  I("cDepth")};
// The scan of the active-path flags (StageLauncher::scan) has to come before this kernel, which
// takes its result as gPathPrefixSum next to the flags themselves and writes the list of paths
// that go on.
constexpr ArgSpec kRayCompaction[] = {B("gPathIdx"),   B("gPathPrefixSum"), B("gActivePathData"), B("gPathData"),
                                      B("gPathCount"), B("gPathIdxOut"),    B("gTransmissionOut")};
// This table and the next two form one chain that groups paths by material. FillMatIdx gives each
// path's material index and the counters, SerialScan turns the counters into gMatScan, and SortIdx
// takes counters, scan and indices to write the ordered list. cNMats must be the same in the first
// two, as both work on the same counters.
constexpr ArgSpec kFillMatIdx[] = {B("gPathIdx"),  B("gPathCount"), B("gPathData"),   B("gInputs"),
                                   B("gMaterialHeaders"), B("gMatIdxOut"), B("gMatCounter"), I("cNMats")};
constexpr ArgSpec kSerialScan[] = {B("gMatCounter"), B("gMatScanOut"), I("cNMats")};
constexpr ArgSpec kSortIdx[] = {B("gPathIdx"), B("gPathCount"), B("gMatCounter"), B("gMatScan"),
                                B("gMatIdx"),  B("gActiveIdx"), B("gNTotal")};
// The table has 21 entries, three of them for light path expressions only. A stage always pushes
// all 21 values; with expressions off 18 are bound, and options_m_maxrecursionTransmission moves
// from position 13 to position 11, counted from zero, because the two buffers before it drop out.
constexpr ArgSpec kBrdfSample[] = {B("gXformNodeHeaders"),
                                   B("gPathIdx"),
                                   B("gPathCount"),
                                   B("gPathData"),
                                   B("gShadingData"),
                                   B("gClosures"),
                                   B("gMaterialHeaders"),
                                   B("gRaysOut"),
                                   B("gRayFlags"),
                                   B("gPathIdxOut"),
                                   B("gRayCounter1"),
                                   BL("gPathDataLpe"),
                                   BL("gFilterAovs"),
                                   I("options_m_maxrecursionTransmission"),
                                   F("options_m_causticsReduction"),
                                   I("cDepth"),
                                   I("cRrDepth"),
                                   F("cRayCastEpsilon"),
                                   F("cWorldExtent"),
                                   I("cBakeShadow"),
                                   IL("lpeCap")};
// The longest table, with 31 entries against ArgList::kCapacity of 40. With expressions on, the
// texture block makes that 36 kernel parameters; with them off, four fall away and 32 remain. The
// fog values, the transmission, the rays and cPixelSpreadAngle are here because with cStartsBounce
// set this kernel also does the work of the ray cone and transmission stages, so a new input to
// those stages may be needed here too.
constexpr ArgSpec kFillMiss[] = {B("gAuxBuffer"),     B("gXformNodeHeaders"), B("gTextureNodeHeaders"),
                                 B("gTextureBuffer"), B("gEnvLightUIDs"),     B("gPathIdx"),
                                 B("gPathCount"),     B("gPathData"),         B("gRayFlags"),
                                 B("gShadingData"),   B("gVisibilityShadingData"), B("gTransmission"),
                                 B("gTileOrigins"),   B("gRays"),             BL("gPathDataLpe"),
                                 BL("gLpePathDatas"), BL("gNLpePathDatas"),   OOC,
                                 U("cLightSamplerUID"), I("cNEnvLightUIDs"),  I("cDepth"),
                                 F("cRadianceMax"),   I2("cFbRes"),           I("N_SPLIT"),
                                 I("TILE_SIZE"),      U("cBgTextureUID"),     F4("cFogColor"),
                                 F4("cFogParams"),    F("cPixelSpreadAngle"), I("cStartsBounce"),
                                 IL("lpeCap")};
// Takes gVisibilityRayOffset, which kVisibilityRayGen also lists, so for visibility rays that
// kernel has to run first. cThisIsVisibilityContribution lets the same kernel serve both the
// camera paths and the visibility rays.
constexpr ArgSpec kEvalEmissive[] = {B("gAuxBuffer"),
                                     B("gXformNodeHeaders"),
                                     B("gMaterialHeaders"),
                                     B("gFaceBuffer"),
                                     B("gVtxBuffer"),
                                     B("gTextureNodeHeaders"),
                                     B("gTextureBuffer"),
                                     B("gRays"),
                                     B("gPathIdx"),
                                     B("gPathCount"),
                                     B("gPathData"),
                                     B("gInputs"),
                                     B("gClosures"),
                                     B("gTransmission"),
                                     B("gVisibilityRayOffset"),
                                     BL("gPathDataLpe"),
                                     BL("gLpePathDatas"),
                                     BL("gNLpePathDatas"),
                                     U("cLightSamplerUID"),
                                     I("options_m_maxrecursionReflectionDiffuse"),
                                     F("cRadianceMax"),
                                     I("cDepth"),
                                     I("cVisibilityRayFlag"),
                                     I("cThisIsVisibilityContribution"),
                                     I("N_SPLIT"),
                                     IL("lpeCap")};
// The three light sampling kernels (this one, kEnvLightSample and kLightVtxSample) share the same
// group of outputs: ray count, rays, path list, ray flags and shadow ray data. The later stages
// can thus treat their shadow rays alike, whichever kernel listed them.
constexpr ArgSpec kDirectionalLightSample[] = {
    B("gXformNodeHeaders"), B("gLightUIDsDir"), B("gPathIdx"),          B("gPathCount"),
    B("gPathData"),         B("gShadingData"),  B("gNRaysOut"),         B("gRaysOut"),
    B("gPathIdxOut"),       B("gRayFlagsOut"),  B("gShadowRayDataOut"), I("cNLightUIDsDir"),
    F("cRayCastEpsilon"),   F("cWorldExtent")};
constexpr ArgSpec kEnvLightSample[] = {B("gAuxBuffer"),     B("gXformNodeHeaders"), B("gTextureNodeHeaders"),
                                       B("gTextureBuffer"), B("gEnvLightUIDs"),     B("gPathIdx"),
                                       B("gPathCount"),     B("gPathData"),         B("gShadingData"),
                                       B("gNRaysOut"),      B("gRaysOut"),          B("gPathIdxOut"),
                                       B("gRayFlagsOut"),   B("gShadowRayDataOut"), OOC,
                                       I("cNEnvLightUIDs"), F("cRayCastEpsilon"),   F("cWorldExtent")};
// The end of the shadow ray chain: it takes the shadow ray data a light sampling kernel wrote, and
// the transmission and shadow shading data that the cast left. It must run after the cast and
// before another light kernel reuses those buffers.
constexpr ArgSpec kAccumulateExplicit[] = {B("gAuxBuffer"),
                                           B("gXformNodeHeaders"),
                                           B("gTextureNodeHeaders"),
                                           B("gTextureBuffer"),
                                           B("gEnvLightUIDs"),
                                           B("gRays"),
                                           B("gPathIdx"),
                                           B("gPathCount"),
                                           B("gPathData"),
                                           B("gShadingData"),
                                           B("gShadingDataShadow"),
                                           B("gClosures"),
                                           B("gShadowRayData"),
                                           B("gTransmission"),
                                           BL("gPathDataLpe"),
                                           BL("gLpePathDatas"),
                                           BL("gNLpePathDatas"),
                                           OOC,
                                           I("cNEnvLightUIDs"),
                                           F("cRadianceMax"),
                                           F("options_m_causticsReduction"),
                                           I("cDepth"),
                                           I("N_SPLIT"),
                                           IL("lpeCap")};
constexpr ArgSpec kVisibilityRayGen[] = {B("gXformNodeHeaders"), B("gPathIdx"),     B("gPathCount"),
                                         B("gPathData"),         B("gShadingData"), B("gPathIdxOut"),
                                         B("gRayFlagsOut"),      B("gPathCountOut"), B("gRays"),
                                         B("gVisibilityRayOffset")};
constexpr ArgSpec kFillAov[] = {B("gInputs"),  B("gPathIdx"),   B("gPathCount"),        B("gPathData"),
                                B("gRayFlags"), B("gClosures"), B("gXformNodeHeaders"), B("gCamera"),
                                B("gMaterialHeaders"), B("gDst"), F4("cCamPos"),        F4("cViewVec"),
                                F("cFar"),     I("cAovType"),   I("N_SPLIT"),           I2("fbRes")};
constexpr ArgSpec kFillNonAlphaAov[] = {B("gInputs"),   B("gPathIdx"),          B("gPathCount"),
                                        B("gPathData"), B("gRayFlags"),         B("gXformNodeHeaders"),
                                        B("gMaterialHeaders"), B("gDst"),       F4("cCamPos"),
                                        F4("cViewVec"), I("cAovType"),          I("cDepth"),
                                        I("N_SPLIT")};
constexpr ArgSpec kFillBackgroundAov[] = {B("gAuxBuffer"),     B("gXformNodeHeaders"), B("gTextureNodeHeaders"),
                                          B("gTextureBuffer"), B("gEnvLightUIDs"),     B("gInputs"),
                                          B("gPathIdx"),       B("gPathCount"),        B("gTileOrigins"),
                                          B("gDst"),           OOC,                    I("cNEnvLightUIDs"),
                                          I2("cFbRes"),        I("N_SPLIT"),           I("TILE_SIZE"),
                                          U("cBgTextureUID")};
constexpr ArgSpec kFillMissAovs[] = {B("gInputs"), B("gPathIdx"), B("gPathCount"), B("gPathData"),
                                     B("gDst"),    F("cFar"),     I("cAovType"),   I("N_SPLIT")};
constexpr ArgSpec kFillShadowCatcherAov[] = {B("gInputs"),        B("gInputsShadow"),     B("gPathIdx"),
                                             B("gPathCount"),     B("gPathData"),         B("gRayFlags"),
                                             B("gShadowRayData"), B("gTransmission"),     B("gXformNodeHeaders"),
                                             B("gDst"),           I("N_SPLIT")};
constexpr ArgSpec kStoreToStorage[] = {B("gPathData"), B("gDst"), I("cNPixels"), I("cNSplit"), I("cAdd")};

// IntegratorGpuSimpleShaderKernel
constexpr ArgSpec kShaderExec[] = {B("gAuxBuffer"),   B("gTextureNodeHeaders"), B("gTextureBuffer"),
                                   B("gPathIdx"),     B("gPathCount"),          B("gSortedIdx"),
                                   B("gSortedIdxCounter"), B("gPathData"),      B("gInputs"),
                                   B("gBits"),        B("gMaterialHeaders"),    B("gClosuresOut"),
                                   OOC,               F("cMipOffset")};
// Writes the transmission that kApplyTransmission, kFillMiss, kEvalEmissive and
// kAccumulateExplicit later take as gTransmission. cNextDepth and cMaxDepth bound how often a ray
// is carried on through see-through surfaces.
constexpr ArgSpec kRayExtension[] = {B("gAuxBuffer"),     B("gXformNodeHeaders"), B("gTextureNodeHeaders"),
                                     B("gTextureBuffer"), B("gPathIdx"),          B("gRays"),
                                     B("gPathCount"),     B("gPathData"),         B("gActivePathCount"),
                                     B("gRayFlags"),      B("gInputs"),           B("gShadowRayData"),
                                     B("gBits"),          B("gMaterialHeaders"),  B("gTransmissionOut"),
                                     OOC,                 F("cRayCastEpsilon"),   F("cMipOffset"),
                                     I("cNextDepth"),     I("cMaxDepth")};
// Unlike the other two light kernels it also takes gTransmissionOut and gShadingDataShadow, the
// outputs of kPreShadowCast. With those filled here, castExtendedRays can be called with
// `prepared` and the separate PreShadowCast launch is not needed.
constexpr ArgSpec kLightVtxSample[] = {B("gAuxBuffer"),     B("gXformNodeHeaders"), B("gTextureNodeHeaders"),
                                       B("gTextureBuffer"), B("gFaceBuffer"),       B("gVtxBuffer"),
                                       B("gPathIdx"),       B("gPathCount"),        B("gPathData"),
                                       B("gShadingData"),   B("gBits"),             B("gMaterialHeaders"),
                                       B("gMaterialEmissions"), B("gNRaysOut"),      B("gRaysOut"),          B("gPathIdxOut"),
                                       B("gRayFlagsOut"),   B("gShadowRayDataOut"), B("gTransmissionOut"),
                                       B("gShadingDataShadow"), B("gMeshLightPoints"), B("gMeshLightFirst"),
                                       OOC,                 U("cLightSamplerUID"),  F("cRayCastEpsilon"),
                                       F("cMipOffset"),     I("cNMeshLightHeaders")};
// First of two launches that keep face points for mesh lights. This one writes the jobs, their
// counts and gMeshLightFirst within cBudget; MeshLightPoints then works through the same jobs and
// counts. LightVtxSample takes gMeshLightPoints and gMeshLightFirst, so both must have run before
// it.
constexpr ArgSpec kMeshLightList[] = {B("gXformNodeHeaders"), B("gLightUIDs"), B("gMeshLightFirst"), B("gJobs"),
                                      B("gCounts"),           I("cNLights"),   I("cNHeaders"),       I("cBudget")};
constexpr ArgSpec kMeshLightPoints[] = {B("gXformNodeHeaders"), B("gFaceBuffer"), B("gVtxBuffer"),
                                        B("gJobs"),             B("gCounts"),     B("gMeshLightPoints")};

// IntegratorGpuSimpleKernelFirstHit
constexpr ArgSpec kFirstHit[] = {B("gXformNodeHeaders"), B("gFaceBuffer"),   B("gVtxBuffer"), B("gPathIdx"),
                                 B("gPathCount"),        B("gShadingData"),  B("gPathData"),  U("bvhMaxCount")};

// LpeRegex
constexpr ArgSpec kMatchLpeRegex[] = {B("gLpPathData"), B("gCompiledRegEx"), B("gFiltered"),        B("gNFiltered"),
                                      I("gRegexStart"), I("n"),              I("compiledRegexSize")};
// Neither this table nor kWriteBackHalf marks an argument as expression-only, although they serve
// light path expressions. The mark is for parameters that come and go with the program options;
// these are bound whatever Launch::m_lpe says.
constexpr ArgSpec kResolveLpe[] = {B("gMatchedLpPathData"), B("gStorage"), I("n")};
constexpr ArgSpec kWriteBackHalf[] = {B("gMatchedLpPathData"), B("gStorage"), B("gDst"), I("n"), U("iterations")};
constexpr ArgSpec kFillWords[] = {B("gDst"), U("cValue"), I("cN")};

using P = ClKernels::Program;
// Takes the array by reference so that N, and with it m_count, follows the table's length by
// itself. The row keeps only a pointer to the array, which is why the tables live at namespace
// scope.
template <size_t N>
constexpr KernelTable row(const char* name, P program, const ArgSpec (&args)[N])
{
    return {name, program, args, int32_t(N)};
}

// In Kernel order.
constexpr KernelTable kTables[kKernelCount] = {
    row("PrimaryRayGenKernel", P::Simple, kPrimaryRayGen),
    row("PreRayCastKernel", P::Simple, kPreRayCast),
    row("PathDataLpeInitKernel", P::Simple, kPathDataLpeInit),
    row("CalcRayConeKernel", P::Simple, kCalcRayCone),
    row("PreShadowCastKernel", P::Simple, kPreShadowCast),
    row("ApplyTransmissionToPathKernel", P::Simple, kApplyTransmission),
    row("RayCompaction", P::Simple, kRayCompaction),
    row("FillMatIdxKernel", P::Simple, kFillMatIdx),
    row("SerialScanKernel", P::Simple, kSerialScan),
    row("SortIdxKernel", P::Simple, kSortIdx),
    row("BrdfSampleKernel", P::Simple, kBrdfSample),
    row("FillMissKernel", P::Simple, kFillMiss),
    row("EvalEmissiveKernel", P::Simple, kEvalEmissive),
    row("DirectionalLightSampleKernel", P::Simple, kDirectionalLightSample),
    row("EnvLightSampleKernel", P::Simple, kEnvLightSample),
    row("AccumulateExplicitConnectionKernel", P::Simple, kAccumulateExplicit),
    row("VisibilityRayGenKernel", P::Simple, kVisibilityRayGen),
    row("FillAovKernel", P::Simple, kFillAov),
    row("FillNonAlphaAovKernel", P::Simple, kFillNonAlphaAov),
    row("FillBackgroundAovKernel", P::Simple, kFillBackgroundAov),
    row("FillMissAovsKernel", P::Simple, kFillMissAovs),
    row("FillShadowCatcherAovKernel", P::Simple, kFillShadowCatcherAov),
    row("StoreToStorageKernel", P::Simple, kStoreToStorage),
    row("ShaderExecKernel", P::SimpleShader, kShaderExec),
    row("RayExtensionKernel", P::SimpleShader, kRayExtension),
    row("LightVtxSampleKernel", P::SimpleShader, kLightVtxSample),
    row("ProcessRenderModeFirstHitKernel", P::SimpleFirstHit, kFirstHit),
    row("MatchLpeRegexKernel", P::LpeRegex, kMatchLpeRegex),
    row("ResolveLpeKernel", P::LpeRegex, kResolveLpe),
    row("WriteBackHalfKernel", P::LpeRegex, kWriteBackHalf),
    row("FillWordsKernel", P::Simple, kFillWords),
    row("MeshLightListKernel", P::SimpleShader, kMeshLightList),
    row("MeshLightPointsKernel", P::SimpleShader, kMeshLightPoints),
};

// Binds an empty out-of-core block: five null buffers and a zero
// configuration (no texture is out of core, so nothing reads them).
void bindEmptyOocBlock(kvn::Launcher& launcher)
{
    // The block must be filled even when unused. Arguments carry no index, so without these six
    // the constants after the block, cLightSamplerUID in kFillMiss for example, would land in the
    // block's own parameters.
    const kvn::BufferInfo none[5] = {{nullptr, 0}, {nullptr, 0}, {nullptr, 0}, {nullptr, 0}, {nullptr, 0}};
    launcher.setBuffers(none, 5);
    const uint4 zero = {0u, 0u, 0u, 0u};
    launcher.setConst(zero);
}
} // namespace gpusimple_stages
using namespace gpusimple_stages;

// These sizes must equal the byte counts that ArgList's push helpers copy, and none may exceed the
// 16 bytes of Value::m_bytes. A new constant kind needs a case here, or it falls to the default
// and is bound with size 0.
uint32_t constantBytes(ArgType type)
{
    switch (type)
    {
    case ArgType::Int:
    case ArgType::Uint:
    case ArgType::Float: return 4;
    case ArgType::Int2: return 8;
    case ArgType::Float4:
    case ArgType::Uint4: return 16;
    default: return 0;
    }
}

// The enumerator's value is the row number, so the rows of kTables must follow the enum exactly:
// MeshLightPoints is 32, the last of 33 rows. Too many rows for kKernelCount fail to compile, but
// too few leave empty rows with a null name.
const KernelTable& table(Kernel kernel)
{
    const int32_t i = int32_t(kernel);
    // A value outside 0 to 32 gives row 0, PrimaryRayGen, so the returned reference always points
    // into the array.
    return kTables[i >= 0 && i < kKernelCount ? i : 0];
}

// The list is compared with the full table, expression-only entries included, whatever the
// program's options. Kinds must be equal and not just of equal size: an i32 pushed for cCameraUID,
// which is Uint, is refused though both take 4 bytes. Null buffers pass, as pointers are not
// looked at.
bool matches(const KernelTable& t, const ArgList& args)
{
    // Overflow needs its own test because push drops values beyond 40, leaving a size that could
    // still equal a table's count. The equal counts also keep the loop below inside the filled
    // values, since operator[] checks no range.
    if (args.overflowed() || args.size() != t.m_count) return false;
    for (int32_t i = 0; i < t.m_count; ++i)
        if (args[i].m_type != t.m_args[i].m_type) return false;
    return true;
}

bool bindArgs(kvn::Launcher& launcher, const KernelTable& t, const ArgList& args, bool lpe, FileCacheCLUtil* ooc)
{
    // Checked before the first set call, so a refused list leaves the launcher untouched.
    if (!matches(t, args)) return false;
    for (int32_t i = 0; i < t.m_count; ++i)
    {
        const ArgSpec& spec = t.m_args[i];
        // The index still advances for a skipped entry, so spec and value stay paired while the
        // launcher sees no gap.
        if (spec.m_lpeOnly && !lpe) continue;
        const ArgList::Value& v = args[i];
        switch (spec.m_type)
        {
        case ArgType::Buffer:
        {
            // ArgList holds buffers as const while BufferInfo wants a mutable pointer, hence the
            // cast. The list stores only the pointer, so the buffer has to live until the launch.
            const kvn::BufferInfo info = {const_cast<kvn::BufferBase*>(v.m_buffer), 0};
            launcher.setBuffers(&info, 1);
            break;
        }
        case ArgType::OocTextures:
            if (ooc)
                ooc->setArgsRequests(&launcher);
            else
                bindEmptyOocBlock(launcher);
            break;
        // The kind decides the size, which matches has already found equal for table and value.
        default: launcher.setConst(v.m_bytes, constantBytes(spec.m_type)); break;
        }
    }
    return true;
}

std::string programPath(const kvn::Device* device, const char* programName)
{
    // Without a device the path is that of type 0. resolve returns before it gets here with a null
    // device.
    const int32_t type = device ? int32_t(device->m_type) : 0;
    return ClKernels::kernelPrefixPath().getSourcePath(programName, type);
}

// The lookup goes by device, kernel name and options, but not by program. Kernel names must
// therefore stay unique across all programs, or one would be handed the other's kernel.
const kvn::Kernel* StageLauncher::resolve(kvn::Device* device, Kernel kernel, const std::string* options)
{
    if (!device) return nullptr;
    // Gives the conditional below a string that outlives the call, and lets null options share one
    // entry instead of needing a separate path.
    static const std::string kNone;
    const KernelTable& t = table(kernel);
    return m_kernels.get(device, t.m_name, options ? *options : kNone, [&] {
        // Sources and path are put together inside the callback, so a launch that finds its kernel
        // in the memo does not pay for them.
        const ClKernels::SourceList sources = ClKernels::programSources(t.m_program);
        const std::string path = programPath(device, ClKernels::programName(t.m_program));
        return device->getKernel(path.c_str(), t.m_name, options ? options->c_str() : "", sources.m_texts,
                                 sources.m_count, nullptr, 0, true);
    });
}

int32_t StageLauncher::launch(kvn::Device* device, const Launch& l)
{
    const KernelTable& t = table(l.m_kernel);
    // Checked ahead of resolve, so a wrong or absent list is reported without first building a
    // program.
    if (!l.m_args || !matches(t, *l.m_args))
    {
        LogWriter::getInstance().print(LOG_ERROR, "Arguments of %s do not match its parameters\n", t.m_name);
        return kStatusBadArguments;
    }
    const kvn::Kernel* kernel = resolve(device, l.m_kernel, l.m_options);
    if (!kernel) return kStatusKernelNotBuilt;
    kvn::Launcher launcher(device, kernel);
    // The result can be ignored: matches has just accepted the same table and list, and that is
    // the only way bindArgs fails.
    bindArgs(launcher, t, *l.m_args, l.m_lpe, l.m_ooc);
    float ms = 0.f;
    // The one-dimensional grid is passed as m_items by 1 in groups of m_group by 1; 1024 items in
    // groups of 64 make 16 groups. ms only fills the last parameter and is not used afterwards.
    return launcher.launch2D(l.m_items, 1, l.m_group, 1, nullptr, ms);
}

// Bypasses the tables and the argument check, since PrefixScan brings its own kernels. It is
// virtual so that a recorder can see the scan in sequence with the launches, and it reports
// failure as false, so the caller has to choose the status to record.
bool StageLauncher::scan(PrefixScan& scan, kvn::Buffer<uint32_t>& src, kvn::Buffer<uint32_t>& dst, int32_t n,
                         kvn::Buffer<uint32_t>* total)
{
    return scan.scan(src, dst, n, total);
}
} // namespace TarnelNext::WavefrontStages
