/*
 * Defines each device program as an ordered array of text names and turns those names into text
 * pointers once, at load. A table of rows ties program number, name and array together, and the
 * resolved lists use the same index as the rows. Each query first maps its program to a row, then
 * returns that row's name, its text names or its resolved pointers. The results point into static
 * storage, so callers do not free them.
 */
#include "Core/ClKernels/KernelSourceLists.h"

#include "Core/ClKernels/EmbeddedSources.h"

#include <kvn/CompileOptions.h>
#include <kvn/Device.h>

#include <array>
#include <string>
#include <vector>

namespace TarnelNext::ClKernels
{
// Built on the first call and kept for the rest of the process, so the reference can be held.
const kvn::KernelPrefixPath& kernelPrefixPath()
{
    static const kvn::KernelPrefixPath paths(
        {{0, "../TarnelNext/Core/ClKernels/"}, {2, "../TarnelNext/Core/MtlKernels/"}, {3, "../TarnelNext/Core/CuKernels/"}});
    return paths;
}

// A null device, or one of another type, leaves the options as they were.
void addDeviceBuildFlags(kvn::CompileOptions& options, const kvn::Device* device)
{
    if (device && device->m_type == kvn::DEVICE_TYPE_CL)
        options.addCompilationFlag("-cl-denorms-are-zero");
}

namespace
{
// The texts every ray-cast and integrator program starts with.
#define TNN_RAYCAST_PREFIX "KernelDefines", "KernelConstants", "Math", "Aabb", "Pixel", "Types", "SoaAccess", "s_Funcs", "s_Scene"
// Unlike the ray-cast prefix, this one leaves out "s_Scene"; each list that uses it adds that text
// itself, which lets kSimple and others put "s_Camera" ahead of it. The macros expand to bare
// comma-separated literals with no trailing comma, so the list supplies the comma after them.
#define TNN_INTEGRATOR_PREFIX                                                                                    \
    "KernelDefines", "KernelConstants", "Math", "Aabb", "Pixel", "Types", "s_Random", "Random", "SoaAccess",    \
        "s_Funcs", "s_Ray"
#define TNN_SHADING_TEXTS                                                                                        \
    "s_Texture", "s_TextureOoc", "s_ClosureParams", "s_Brdf", "LpeTypes", "s_Regex", "s_LpeState", "s_LightSampler", \
        "Noise", "s_Sat", "s_Builtin", "s_MatXFuncs"

// A name here must equal that of an embedded source less its ".cl" ending, and its place in the
// list is its place in the concatenated program, so a text has to stay behind those it calls.
const char* const kNormalization[] = {"KernelDefines", "Math", "NormalizationKernel"};
const char* const kPrefixScan[] = {"KernelDefines", "Math", "PrefixScanKernels"};
const char* const kOocCache[] = {"KernelDefines", "OocCacheKernel"};
const char* const kRayCastSimple[] = {TNN_RAYCAST_PREFIX, "s_IntersectTriangle", "s_intersect4", "RayCastSimpleKernels"};
const char* const kRayCastHWI[] = {TNN_RAYCAST_PREFIX, "s_IntersectHWI", "RayCastHWIKernels"};
const char* const kRayCastCurve[] = {TNN_RAYCAST_PREFIX, "s_IntersectTriangle", "s_Intersect", "s_CurveFuncs",
                                     "s_CurveHWI", "s_Curve", "RayCastCurveKernels"};
// Shares all but its last text with kRayCastSimple, including "s_intersect4"; kRayCastOoc takes
// "s_Intersect" in that place.
const char* const kRayCastOoc1[] = {TNN_RAYCAST_PREFIX, "s_IntersectTriangle", "s_intersect4", "RayCastOoc1Kernels"};
const char* const kRayCastOoc[] = {TNN_RAYCAST_PREFIX, "s_IntersectTriangle", "s_Intersect", "RayCastOocKernels"};
// The debug path tracer traverses the two-level caster's four-wide BVH and
// takes the closure record, the light densities and its adapter text besides
// the texts of its kernel.
const char* const kPrimaryRayGenDebug[] = {
    "KernelDefines", "KernelConstants", "Math", "Aabb", "Pixel", "RandomOld", "s_Random", "Types", "s_Ray",
    "s_Funcs", "s_Scene", "s_IntersectTriangle", "s_intersect4", "s_Texture", "s_TextureOoc", "s_ClosureParams",
    "s_MatXFuncs", "s_ShaderExec", "s_Brdf", "s_LightPdf", "s_Light", "s_LightSampler", "s_DebugAdapter",
    "PrimaryRayGenKernelDebug"};
const char* const kRayCastTest[] = {"KernelDefines", "KernelConstants", "Math", "Aabb", "Pixel", "Types",
                                    "s_Random", "Random", "SoaAccess", "s_Funcs", "s_Camera", "s_Scene",
                                    "IntegratorGpuRayCastTestKernel"};
const char* const kSimpleShader[] = {TNN_INTEGRATOR_PREFIX, "s_Scene", TNN_SHADING_TEXTS, "s_ShaderExec",
                                     "s_LightPdf", "s_Light", "s_EnvLight", "s_RayExtension", "PathState",
                                     "IntegratorGpuSimpleShaderKernel"};
const char* const kSimple[] = {TNN_INTEGRATOR_PREFIX, "s_Camera", "s_Scene", TNN_SHADING_TEXTS, "s_RenderMode",
                               "s_ShaderExec", "s_LightPdf", "s_Light", "s_EnvLight", "s_Aov", "PathState",
                               "IntegratorGpuSimpleKernel"};
const char* const kSimpleFirstHit[] = {TNN_INTEGRATOR_PREFIX, "s_Camera", "s_Scene", TNN_SHADING_TEXTS,
                                       "s_RenderMode", "s_ShaderExec", "s_LightPdf", "s_Light", "s_EnvLight",
                                       "PathState", "IntegratorGpuSimpleKernelFirstHit"};
const char* const kLpeRegex[] = {"KernelDefines", "KernelConstants", "Math", "Pixel", "LpeTypes", "s_Regex", "s_LpeRegex"};
// Spells out the shading texts instead of using the macro, because it takes them without the three
// light path expression ones: "LpeTypes", "s_Regex" and "s_LpeState".
const char* const kContour[] = {TNN_INTEGRATOR_PREFIX, "s_Camera", "s_Scene", "s_Texture", "s_TextureOoc",
                                "s_ClosureParams", "s_Brdf", "s_LightSampler", "Noise", "s_Sat", "s_Builtin",
                                "s_MatXFuncs", "s_ShaderExec", "s_LightPdf", "s_Light", "s_EnvLight", "PathState",
                                "IntegratorGpuContourKernel"};
#undef TNN_RAYCAST_PREFIX
#undef TNN_INTEGRATOR_PREFIX
#undef TNN_SHADING_TEXTS

// Holds only pointers to the static arrays above and owns nothing.
struct Row
{
    const char* m_name;
    const char* const* m_texts;
    int32_t m_count;
};

// The count is deduced from the array's type, so it follows when a list grows or shrinks:
// kOocCache has two names and gets m_count 2.
template <size_t N>
constexpr Row row(const char* name, const char* const (&texts)[N])
{
    return {name, texts, int32_t(N)};
}

// In Program order.
const Row kRows[kProgramCount] = {
    row("NormalizationKernel", kNormalization),
    row("PrefixScanKernels", kPrefixScan),
    row("OocCacheKernel", kOocCache),
    row("RayCastSimpleKernels", kRayCastSimple),
    row("RayCastHWIKernels", kRayCastHWI),
    row("RayCastCurveKernels", kRayCastCurve),
    row("RayCastOoc1Kernels", kRayCastOoc1),
    row("RayCastOocKernels", kRayCastOoc),
    row("PrimaryRayGenKernelDebug", kPrimaryRayGenDebug),
    row("IntegratorGpuRayCastTestKernel", kRayCastTest),
    row("IntegratorGpuSimpleShaderKernel", kSimpleShader),
    row("IntegratorGpuSimpleKernel", kSimple),
    row("IntegratorGpuSimpleKernelFirstHit", kSimpleFirstHit),
    row("LpeRegex", kLpeRegex),
    row("IntegratorGpuContourKernel", kContour),
};

// Program values start at 1 and rows at 0, so PrefixScan (2) reads row 1. A value outside 1 to 15
// falls back to row 0, the normalization program, so the result always refers to a real element of
// kRows. Only position links the enum to the table: a new program needs its row at the matching
// place and a higher kProgramCount, and a row left out would stay zero-initialised, with a null
// name and no texts.
const Row& rowOf(Program program)
{
    const int32_t i = int32_t(program) - 1;
    return kRows[i >= 0 && i < kProgramCount ? i : 0];
}

// The text pointers of every list, resolved against the embedded table once.
struct Lists
{
    // The vectors are filled in the constructor and not touched afterwards, which keeps the data()
    // pointers given out by programSources valid.
    std::array<std::vector<const char*>, kProgramCount> m_texts;
    Lists()
    {
        // "Math" is looked up as "Math.cl". A name that is not found adds a null entry instead of
        // being skipped, so each vector stays as long as its row's m_count.
        for (int32_t i = 0; i < kProgramCount; ++i)
            for (int32_t k = 0; k < kRows[i].m_count; ++k)
                m_texts[i].push_back(source(std::string(kRows[i].m_texts[k]) + ".cl"));
    }
};

// The function-local static is built by whichever call comes first, and concurrent first calls
// wait for it, so a caller that runs before s_atLoad is initialised still gets complete lists.
const Lists& lists()
{
    static const Lists made;
    return made;
}

// Filled while the library loads, before any engine object exists.
[[maybe_unused]] const Lists& s_atLoad = lists();
} // namespace

const char* programName(Program program) { return rowOf(program).m_name; }

// Writes count in every case; for a program out of range, both results describe the normalization
// list.
const char* const* programTextNames(Program program, int32_t& count)
{
    const Row& r = rowOf(program);
    count = r.m_count;
    return r.m_texts;
}

// The index comes from the row's position in kRows rather than from the program value, so pointers
// and count belong to the same row even after the fallback: OocCache (3) gives row 2, hence
// m_texts[2] with two texts.
SourceList programSources(Program program)
{
    const Row& r = rowOf(program);
    return {lists().m_texts[size_t(&r - kRows)].data(), r.m_count};
}

SourceList prefixScanSources() { return programSources(Program::PrefixScan); }
SourceList cacheLineSources() { return programSources(Program::OocCache); }
SourceList normalizationSources() { return programSources(Program::Normalization); }
} // namespace TarnelNext::ClKernels
