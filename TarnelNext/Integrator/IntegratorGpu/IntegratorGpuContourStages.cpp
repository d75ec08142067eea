/*
 * Describes each contour kernel by an ordered parameter table and launches kernels against those
 * tables. A launch looks up its table, checks the caller's arguments against it, gets the kernel
 * from the device, binds the arguments and runs it. Any step that fails ends the launch with a
 * status code instead of an exception. Launches of wavefront kernels pass through the same
 * launcher object but are handed on to its wavefront member.
 */
#include "Integrator/IntegratorGpu/IntegratorGpuContourStages.h"

#include "Common/LogWriter.h"

#include <kvn/Device.h>
#include <kvn/Launcher.h>

namespace TarnelNext::ContourStages
{
namespace contour_tables
{
using WavefrontStages::ArgSpec;
using AT = WavefrontStages::ArgType;
// These one-letter helpers keep the tables below short: each pairs a parameter name with the type
// its argument must have, B for a buffer and F4 for a float4.
constexpr ArgSpec B(const char* name) { return {name, AT::Buffer, false}; }
constexpr ArgSpec I(const char* name) { return {name, AT::Int, false}; }
constexpr ArgSpec U(const char* name) { return {name, AT::Uint, false}; }
constexpr ArgSpec F(const char* name) { return {name, AT::Float, false}; }
constexpr ArgSpec I2(const char* name) { return {name, AT::Int2, false}; }
constexpr ArgSpec F4(const char* name) { return {name, AT::Float4, false}; }
// A constant rather than a helper, because its name never varies. Of the tables here only
// kFillBackgroundAov holds it, and the textures for it come from the launch's m_ooc, not from a
// name chosen per kernel.
constexpr ArgSpec OOC{"OOC_TEX_ARGS", AT::OocTextures, false};

// The order of entries is the order of the argument list, so adding or moving a kernel parameter
// means changing this table and the caller's list together.
constexpr ArgSpec kPrimaryRayGen[] = {
    B("gCamera"),     B("gXformNodeHeaders"), B("gTileOrigins"), B("gSampleCounter"), B("gPathIdxOut"),
    B("gRaysOut"),    B("gPathCount"),        B("gPathData"),    U("cCameraUID"),     F("cWorldExtent"),
    I("TILE_SIZE"),   I("cNTiles"),           I2("cFbRes"),      F("cTanFov2"),       F("exposureScale"),
    I("N_SPLIT"),     F("cAntiAliasing"),     I("cBeautyMotionBlur")};
constexpr ArgSpec kPreRayCast[] = {B("gPathIdx"), B("gPathCount"), B("gTransmissionOut")};
constexpr ArgSpec kFillBackgroundAov[] = {
    B("gAuxBuffer"), B("gXformNodeHeaders"), B("gTextureNodeHeaders"), B("gTextureBuffer"), B("gEnvLightUIDs"),
    B("gInputs"),    B("gPathIdx"),          B("gPathCount"),          B("gTileOrigins"),   B("gDst"),
    OOC,             I("cNEnvLightUIDs"),    I2("cFbRes"),             I("N_SPLIT"),        I("TILE_SIZE"),
    U("cBgTextureUID")};
constexpr ArgSpec kTerminateNonTranspRay[] = {B("gPathIdx"), B("gPathCount"), B("gPathData")};
constexpr ArgSpec kCalcRayCone[] = {B("gPathIdx"), B("gPathCount"),    B("gShadingData"),      B("gPathData"),
                                    I("cDepth"),   F("cSpreadAngle"), F("cPixelSpreadAngle")};
constexpr ArgSpec kFillMissAovs[] = {B("gInputs"), B("gPathIdx"), B("gPathCount"), B("gPathData"),
                                     B("gDst"),    F("cFar"),     I("cAovType"),   I("N_SPLIT")};
// Unlike kFillAov, this list has cDepth but neither gClosures nor cFar, so the two AOV launches
// cannot share one argument list.
constexpr ArgSpec kFillNonAlphaAov[] = {B("gInputs"),          B("gPathIdx"),         B("gPathCount"),
                                        B("gPathData"),        B("gRayFlags"),        B("gXformNodeHeaders"),
                                        B("gMaterialHeaders"), B("gDst"),             F4("cCamPos"),
                                        F4("cViewVec"),        I("cAovType"),         I("cDepth"),
                                        I("N_SPLIT")};
constexpr ArgSpec kApplyTransmission[] = {B("gPathIdx"), B("gPathCount"), B("gPathData"), B("gTransmission"),
                                          B("gShadingData")};
// The same buffers as kApplyTransmission without gTransmission, which moves gShadingData from
// index 4 to index 3.
constexpr ArgSpec kFillMiss[] = {B("gPathIdx"), B("gPathCount"), B("gPathData"), B("gShadingData")};
// gMatCounter appears here and in the next two tables, and the scan's gMatScanOut matches gMatScan
// of the sort; cNMats is passed to the first two but not to the sort.
constexpr ArgSpec kFillMatIdx[] = {B("gPathIdx"),         B("gPathCount"), B("gPathData"),   B("gInputs"),
                                   B("gMaterialHeaders"), B("gMatIdxOut"), B("gMatCounter"), I("cNMats")};
constexpr ArgSpec kSerialScan[] = {B("gMatCounter"), B("gMatScanOut"), I("cNMats")};
constexpr ArgSpec kSortIdx[] = {B("gPathIdx"), B("gPathCount"), B("gMatCounter"), B("gMatScan"),
                                B("gMatIdx"),  B("gActiveIdx"), B("gNTotal")};
constexpr ArgSpec kFillAov[] = {B("gInputs"),           B("gPathIdx"),         B("gPathCount"), B("gPathData"),
                                B("gRayFlags"),         B("gClosures"),        B("gXformNodeHeaders"),
                                B("gMaterialHeaders"),  B("gDst"),             F4("cCamPos"),   F4("cViewVec"),
                                F("cFar"),              I("cAovType"),         I("N_SPLIT")};
constexpr ArgSpec kEvalEmissive[] = {B("gXformNodeHeaders"), B("gPathIdx"), B("gPathCount"), B("gPathData"),
                                     B("gInputs"),           B("gClosures"),
                                     I("options_m_maxrecursionReflectionDiffuse")};
constexpr ArgSpec kBrdfSample[] = {B("gXformNodeHeaders"), B("gPathIdx"),        B("gPathCount"),
                                   B("gPathData"),         B("gShadingData"),    B("gClosures"),
                                   B("gMaterialHeaders"),  B("gRaysOut"),        B("gRayFlags"),
                                   B("gPathIdxOut"),       B("gRayCounter1"),
                                   I("options_m_maxrecursionTransmission"),      I("cDepth"),
                                   F("cRayCastEpsilon"),   F("cWorldExtent")};
// The entry point for this table is named plain RayCompaction, without the Kernel ending that the
// other rows carry.
constexpr ArgSpec kRayCompaction[] = {B("gPathIdx"),  B("gPathPrefixSum"), B("gActivePathData"),
                                      B("gPathData"), B("gPathCount"),     B("gPathIdxOut")};

// N is deduced from the array, so the stored count follows the table when entries are added:
// kPreRayCast gives 3. The row keeps a pointer to the array, which therefore has to outlive it, as
// the namespace-scope tables do.
template <int32_t N>
constexpr WavefrontStages::KernelTable row(const char* name, const ArgSpec (&args)[N])
{
    return {name, ClKernels::Program::Contour, args, N};
}

// In Kernel order.
constexpr WavefrontStages::KernelTable kTables[kKernelCount] = {
    row("PrimaryRayGenKernel", kPrimaryRayGen),
    row("PreRayCastKernel", kPreRayCast),
    row("FillBackgroundAovKernel", kFillBackgroundAov),
    row("TerminateNonTranspRayKernel", kTerminateNonTranspRay),
    row("CalcRayConeKernel", kCalcRayCone),
    row("FillMissAovsKernel", kFillMissAovs),
    row("FillNonAlphaAovKernel", kFillNonAlphaAov),
    row("ApplyTransmissionToPathKernel", kApplyTransmission),
    row("FillMissKernel", kFillMiss),
    row("FillMatIdxKernel", kFillMatIdx),
    row("SerialScanKernel", kSerialScan),
    row("SortIdxKernel", kSortIdx),
    row("FillAovKernel", kFillAov),
    row("EvalEmissiveKernel", kEvalEmissive),
    row("BrdfSampleKernel", kBrdfSample),
    row("RayCompaction", kRayCompaction),
};
} // namespace contour_tables

const WavefrontStages::KernelTable& table(Kernel kernel)
{
    // A value outside the enum's range falls back to row 0, PrimaryRayGenKernel, so the returned
    // reference is valid for any input.
    const int32_t i = int32_t(kernel);
    return contour_tables::kTables[i >= 0 && i < kKernelCount ? i : 0];
}

int32_t StageLauncher::launch(kvn::Device* device, const Launch& l)
{
    const WavefrontStages::KernelTable& t = table(l.m_kernel);
    // The null test comes first because matches takes the list by reference. Both tests run before
    // the device is looked at, so a wrong list is reported even when there is no device.
    if (!l.m_args || !WavefrontStages::matches(t, *l.m_args))
    {
        // The only failure logged here; the others reach the caller as a status alone.
        LogWriter::getInstance().print(LOG_ERROR, "Arguments of %s do not match its parameters\n", t.m_name);
        return WavefrontStages::kStatusBadArguments;
    }
    // A missing device gives the same status as a kernel that cannot be obtained, so callers
    // cannot tell the two apart by the code.
    if (!device)
        return WavefrontStages::kStatusKernelNotBuilt;
    const ClKernels::SourceList sources = ClKernels::programSources(t.m_program);
    const std::string path = WavefrontStages::programPath(device, ClKernels::programName(t.m_program));
    // Options are part of the request for the kernel, and a null pointer is passed on as an empty
    // string.
    const kvn::Kernel* kernel = device->getKernel(path.c_str(), t.m_name, l.m_options ? l.m_options->c_str() : "",
                                                  sources.m_texts, sources.m_count, nullptr, 0, true);
    if (!kernel)
        return WavefrontStages::kStatusKernelNotBuilt;
    kvn::Launcher launcher(device, kernel);
    // Binding follows the table checked above, so it has to use the same t and argument list.
    WavefrontStages::bindArgs(launcher, t, *l.m_args, false, l.m_ooc);
    float ms = 0.f;
    // The second dimension is 1 in both sizes, which makes this a one-dimensional launch of
    // m_items in groups of m_group. The launcher's status is returned as it is, and ms is not read
    // afterwards.
    return launcher.launch2D(l.m_items, 1, l.m_group, 1, nullptr, ms);
}

int32_t StageLauncher::launchWavefront(kvn::Device* device, const WavefrontStages::Launch& l)
{
    // No contour table is consulted on this path; the arguments and the returned status pass
    // through unchanged.
    return m_wavefront.launch(device, l);
}
} // namespace TarnelNext::ContourStages
