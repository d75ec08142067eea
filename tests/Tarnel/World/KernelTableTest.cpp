// The device programs' source lists and the precompiled kernel table: the
// lists name their sources in the fixed order, resolve to the embedded texts,
// compile on PoCL through the kernel cache when complete, and are replaced by
// a program file on disk only under the device layer's kernel root. The
// table's rows are checked against their fixed program, kernel, options and
// list, and compileKernels counts, builds (serially and on a pool) and
// recounts them.
#include "TarnelTestSupport.h"
#include "World/KernelTextsGuard.h"

#include <Base/Thread/ThreadPool.h>
#include <Math/VectorTypes.h>
#include <ClKernels/EmbeddedSources.h>
#include <ClKernels/KernelSources.h>
#include <EngineBase/KernelSettings.h>
#include <World/gpu/KernelTable.h>
#include <Tarnel/Api.h>
#include <Tarnel/ApiImpl.h>
#include <EngineBase/DeviceLayer.h>
#include <World/gpu/WorldRTGpu.h>
#include <kvn/Buffer.h>
#include <kvn/DeviceCL.h>
#include <kvn/Launcher.h>
#include <kvn/KernelBuilderCL.h>
#include <kvn/KernelCache.h>
#include <kvn/KernelManager.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <random>
#include <utility>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <cstring>
#include <sstream>
#include <set>
#include <string>
#include <vector>

namespace
{
using Tarnel::KernelInfo;
using Tarnel::WorldRTGpu;
using Tarnel::ClKernels::KernelProgram;
using Tarnel::ClKernels::ProgramSources;
using Tarnel::ClKernels::programSources;

// Golden rows are matched to programs by position: entry i is held against the program whose enum
// value is i. A new program therefore needs its row at the same index here, not at the end for
// convenience.
struct KsProgramGolden
{
    // Compared as text with the list's own path, so it carries neither the kernel root in front
    // nor a file extension behind.
    const char* path;
    // Must be spelled exactly as ksJoinNames writes it, with single blanks and none at either end,
    // because the whole line is compared as one string.
    const char* names; // blank-separated, in order
};

// One line per program path, as fixed for the engine (the last two share a list).
const KsProgramGolden kKsPrograms[] = {
    {"Tarnel/ClKernels/InteropKernels", "Math InteropKernels"},
    {"Tarnel/ClKernels/CompKernels", "Math Types GraphMaterialSystem CompEval CompKernels"},
    {"Tarnel/ClKernels/GraphMaterialSystemKernels2", "Math Random Types Material RayTraceWorldGpuKernels_Data GpuData Texture Scene RayTraceWorldGpuKernels_Funcs Volume ClosureBrdf Pixel GraphMaterialSystem ClosureParamsSample SoaUtils GraphMaterialSystemKernels2"},
    {"Tarnel/ClKernels/GraphMaterialSystemKernels3", "Math Random Types Material RayTraceWorldGpuKernels_Data GpuData Texture MaterialSystemDefault Camera Ibl Sky Light Brdf Scene RayTraceWorldGpuKernels_Funcs Volume Pixel Aov GraphMaterialSystem SoaUtils GraphMaterialSystemKernels3"},
    {"Tarnel/ClKernels/GraphMaterialSystemKernels1", "Math Random Types Material RayTraceWorldGpuKernels_Data GpuData Texture Scene RayTraceWorldGpuKernels_Funcs Volume ClosureBrdf Pixel SoaUtils GraphMaterialSystem ClosureParamsExec ClosureParamsGetPdf GraphMaterialSystemKernels1"},
    {"Tarnel/ClKernels/GraphMaterialSystemKernels", "Math Aabb Random Types Material RayTraceWorldGpuKernels_Data GpuData Texture Scene NormalMap RayTraceWorldGpuKernels_Funcs Noise MaterialSystemDefault Camera Ibl Sky Light Brdf Volume SparseGrid Pixel GraphMaterialSystem ProceduralTexture ShaderInputs ClosureEval MaterialStack SoaUtils GraphMaterialSystemKernels"},
    {"Tarnel/ClKernels/DefaultMaterialSystemKernels", "Math Aabb InplaceBvh Random Types Material GpuData MaterialSystemDefault Texture MaterialSystemDefaultFuncs RayTraceWorldGpuKernels_Data Camera Ibl Sky Light Brdf Scene Pixel RayTraceWorldGpuKernels_Funcs Volume DefaultMaterialSystemKernels"},
    {"Tarnel/ClKernels/RadixSortKeyValueKernels", "RadixSortKeyValuesKernels"},
    {"Tarnel/ClKernels/RadixSort32Kernels", "RadixSort32Kernels"},
    {"Tarnel/ClKernels/PostKernels", "PostKernels"},
    {"Tarnel/ClKernels/RayTraceWorldGpuKernels_ToneMapping", "Math RayTraceWorldGpuKernels_ToneMapping"},
    {"Tarnel/ClKernels/BuiltinKernels", "BuiltinKernels"},
    {"Tarnel/ClKernels/RayTraceWorldGpuKernels_sampling", "Math Aabb InplaceBvh Random Types Material GpuData MaterialSystemDefault Texture MaterialSystemDefaultFuncs RayTraceWorldGpuKernels_Data Camera Ibl Sky Light Brdf Scene Pixel Aov RayTraceWorldGpuKernels_Funcs Volume SoaUtils GraphMaterialSystem RayTraceWorldGpuKernels_sampling"},
    {"Tarnel/ClKernels/RayTraceWorldGpuKernels_Volume", "Math Aabb InplaceBvh Random Types Material GpuData MaterialSystemDefault Texture MaterialSystemDefaultFuncs RayTraceWorldGpuKernels_Data Camera Ibl Sky Light Brdf Scene Pixel Volume SparseGrid GraphMaterialSystem SoaUtils RayTraceWorldGpuKernels_Volume"},
    {"Tarnel/ClKernels/RayTraceWorldGpuKernels_gbuffer", "Math Aabb InplaceBvh Random Types Material GpuData MaterialSystemDefault Texture MaterialSystemDefaultFuncs RayTraceWorldGpuKernels_Data Camera Ibl Sky Light Brdf Scene Pixel RayTraceWorldGpuKernels_Funcs SoaUtils GraphMaterialSystem Noise ProceduralTexture ShaderInputs ClosureEval RayTraceWorldGpuKernels_gbuffer"},
    {"Tarnel/ClKernels/OocBackgroundAOVbyIBL", "Math Aabb InplaceBvh Random Types Material GpuData MaterialSystemDefault Texture MaterialSystemDefaultFuncs RayTraceWorldGpuKernels_Data Camera Ibl Sky Light Brdf Scene Pixel RayTraceWorldGpuKernels_Funcs SoaUtils GraphMaterialSystem Noise ProceduralTexture ShaderInputs ClosureEval RayTraceWorldGpuKernels_gbuffer"},
    {"Tarnel/ClKernels/RayTraceWorldGpuKernels_RayCastTwoLevel", "Math Aabb Random Types Material RayTraceWorldGpuKernels_Data GpuData Camera Scene SoaUtils RayTraceWorldGpuKernels_RayCastTwoLevel"},
    {"Tarnel/ClKernels/AdaptiveSamplingKernels", "Math AdaptiveSamplingKernels"},
    {"Tarnel/ClKernels/GraphMaterialSystemKernelsShadowRay", "Math Aabb Random Types Material RayTraceWorldGpuKernels_Data GpuData Texture Scene NormalMap RayTraceWorldGpuKernels_Funcs Noise MaterialSystemDefault Camera Ibl Sky Light Brdf Volume SparseGrid Pixel GraphMaterialSystem ProceduralTexture ShaderInputs ClosureEval MaterialStack SoaUtils GraphMaterialSystemKernelsShadowRay"},
    {"Tarnel/ClKernels/RayTraceWorldGpuKernels_FirstHit", "Math Aabb InplaceBvh Random Types Material GpuData MaterialSystemDefault Texture MaterialSystemDefaultFuncs RayTraceWorldGpuKernels_Data Camera Ibl Sky Light Brdf Scene Pixel Aov RayTraceWorldGpuKernels_Funcs SoaUtils GraphMaterialSystem RayTraceWorldGpuKernels_FirstHit"},
    {"Tarnel/ClKernels/RayTraceWorldGpuKernels_AoSampling", "Math Aabb InplaceBvh Random Types Material MaterialSystemDefault RayTraceWorldGpuKernels_Data GpuData Camera Texture Ibl Sky Light Brdf Scene MaterialSystemDefaultFuncs Pixel RayTraceWorldGpuKernels_Funcs SoaUtils GraphMaterialSystem RayTraceWorldGpuKernels_AoSampling"},
    {"Tarnel/ClKernels/RayTraceWorldGpuKernels_Utils", "Math Random Types Material GpuData SoaUtils RayTraceWorldGpuKernels_Utils"},
    {"Tarnel/ClKernels/GraphMaterialSystemKernelsShadowRay1", "Math Aabb Random Types Material RayTraceWorldGpuKernels_Data GpuData Texture Scene NormalMap RayTraceWorldGpuKernels_Funcs Noise MaterialSystemDefault Camera Ibl Sky Light Brdf Volume SparseGrid Pixel GraphMaterialSystem MaterialStack SoaUtils GraphMaterialSystemKernelsShadowRay1"},
    {"Tarnel/ClKernels/OocShadowThroughput", "Math Aabb Random Types Material RayTraceWorldGpuKernels_Data GpuData Texture Scene NormalMap RayTraceWorldGpuKernels_Funcs Noise MaterialSystemDefault Camera Ibl Sky Light Brdf Volume SparseGrid SoaUtils Pixel GraphMaterialSystem ProceduralTexture ShaderInputs TextureOoc ClosureEval OocShadowThroughput"},
    {"Tarnel/ClKernels/OocShaderExec", "Math Random Types Material RayTraceWorldGpuKernels_Data GpuData Texture Scene NormalMap RayTraceWorldGpuKernels_Funcs Noise MaterialSystemDefault Camera Ibl Sky Light Brdf Volume Pixel GraphMaterialSystem ProceduralTexture ShaderInputs TextureOoc ClosureEval MaterialStack SoaUtils OocShaderExec"},
    {"Tarnel/ClKernels/RayTraceWorldGpuKernels", "Math Aabb InplaceBvh Random Types Material GpuData MaterialSystemDefault Texture MaterialSystemDefaultFuncs RayTraceWorldGpuKernels_Data Camera Ibl Sky Light Brdf Scene Pixel RayTraceWorldGpuKernels_Funcs SoaUtils RayTraceWorldGpuKernels"},
    {"Tarnel/ClKernels/RayTraceWorldGpuKernelsTest", "Math Aabb InplaceBvh Random Types Material GpuData MaterialSystemDefault Texture MaterialSystemDefaultFuncs RayTraceWorldGpuKernels_Data Camera Ibl Sky Light Brdf Scene Pixel Aov RayTraceWorldGpuKernels_Funcs SoaUtils GraphMaterialSystem RayTraceWorldGpuKernelsTest"},
    {"Tarnel/ClKernels/RayTraceWorldGpuKernels_RayGeneration", "Math RayTraceWorldGpuKernels_Data Random Types Material GpuData Camera SoaUtils RayTraceWorldGpuKernels_RayGeneration"},
    {"Tarnel/ClKernels/RayTraceWorldGpuKernels_LightSampling", "Math Aabb InplaceBvh Random Types Material GpuData MaterialSystemDefault Texture MaterialSystemDefaultFuncs RayTraceWorldGpuKernels_Data Camera Ibl Sky Light Brdf SoaUtils RayTraceWorldGpuKernels_LightSampling"},
    {"Tarnel/ClKernels/LightSamplerSplitPowerKernels", "Math Aabb InplaceBvh Random Types Material GpuData MaterialSystemDefault Texture MaterialSystemDefaultFuncs RayTraceWorldGpuKernels_Data Camera Ibl Sky Light Brdf SoaUtils LightSamplerSplitPowerKernels"},
    {"Tarnel/ClKernels/LightSamplerSplitRandomKernels", "Math Aabb InplaceBvh Random Types Material GpuData MaterialSystemDefault Texture MaterialSystemDefaultFuncs RayTraceWorldGpuKernels_Data Camera Ibl Sky Light Brdf SoaUtils LightSamplerSplitRandomKernels"},
    {"Tarnel/ClKernels/RayTraceWorldGpuKernels_LightSamplingStochastic", "Math Random Types Material GpuData MaterialSystemDefault Texture MaterialSystemDefaultFuncs RayTraceWorldGpuKernels_Data Camera Ibl Sky Light Brdf Scene Pixel RayTraceWorldGpuKernels_Funcs RayTraceWorldGpuKernels_LightSamplingStochastic"},
    {"Tarnel/ClKernels/RayCastCurveKernels", "Math Aabb Random Types Material RayTraceWorldGpuKernels_Data GpuData Camera Scene SoaUtils RayCastCurveKernels"},
    {"Tarnel/ClKernels/RayCastFatNodeKernels", "Math Aabb Random Types Material RayTraceWorldGpuKernels_Data GpuData Camera Scene SoaUtils RayCastFatNodeKernels"},
};

// Puts the blank in front of every name except the first, so the interop list comes out as "Math
// InteropKernels" with no trailing blank. A list without names gives an empty string.
std::string ksJoinNames(const ProgramSources& list)
{
    std::string text;
    // The list's own order is kept; sorting here would hide a source that moved ahead of one it
    // depends on.
    for (auto name : list.names)
    {
        if (!text.empty()) text += ' ';
        text += Tarnel::ClKernels::kernelSourceName(name);
    }
    return text;
}

// An unchecked cast, which relies on the program enum running from 0 upwards without gaps. The
// callers keep i below kKernelProgramCount.
KernelProgram ksProgram(int i)
{
    return static_cast<KernelProgram>(i);
}

// Pins both the order of the programs and the order of the names inside each list, since the
// device text is put together in that order.
TEST(KernelSourceLists, ProgramsNameTheirSourcesInOrder)
{
    // Has to be fatal: the loop below indexes the golden array up to the program count, so a
    // longer enum would read past the array's end.
    ASSERT_EQ(Tarnel::ClKernels::kKernelProgramCount, static_cast<int>(std::size(kKsPrograms)));
    // Lists are told apart by the address of their first name, not by content. Two lists with
    // equal names in separate storage would count as two.
    std::set<const void*> distinctLists;
    for (int i = 0; i < Tarnel::ClKernels::kKernelProgramCount; ++i)
    {
        const ProgramSources& list = programSources(ksProgram(i));
        EXPECT_STREQ(list.path, kKsPrograms[i].path);
        EXPECT_EQ(ksJoinNames(list), kKsPrograms[i].names) << list.path;
        distinctLists.insert(list.names.data());
    }
    // 34 program paths over 33 lists: the background AOV program reuses the
    // G-buffer list.
    EXPECT_EQ(distinctLists.size(), 33u);
    // The set's size only shows that one pair of programs shares a list; comparing the addresses
    // shows that it is this pair.
    EXPECT_EQ(programSources(KernelProgram::OocBackgroundAOVbyIBL).names.data(),
              programSources(KernelProgram::RayTraceWorldGpuKernels_gbuffer).names.data());
    // Guards the number of source names as a whole, so a name added or dropped is noticed even if
    // none of the lists above mentions it.
    EXPECT_EQ(Tarnel::ClKernels::kKernelSourceNameCount, 69);
}

// A complete list is the concatenation of its sources' files; a list with a
// missing source hands out no texts and names what is missing.
TEST(KernelSourceLists, ResolveToEmbeddedTextsOrReportMissingSources)
{
    using Tarnel::ClKernels::source;
    // This list has five names but resolves to seven texts: a name may stand for several files, so
    // name indices must not be used as text indices.
    const ProgramSources& comp = programSources(KernelProgram::CompKernels);
    // The missing names are printed on failure, and the test stops here because an incomplete list
    // has no texts to index.
    ASSERT_TRUE(comp.complete()) << comp.missing;
    const std::vector<std::string> compFiles = {"ClCompat.h",      "CompTypes.h", "MaterialTypes.h", "ArithmeticOps.h",
                                                "ClosureParams.h", "CompEval.h",  "CompKernels.cl"};
    // Checked before the loop so that comp.sources is not read beyond its count.
    ASSERT_EQ(comp.count, static_cast<int>(compFiles.size()));
    // The comparison is of pointers, not characters: the list must refer to the embedded text
    // itself, and an equal copy elsewhere would fail.
    for (size_t k = 0; k < compFiles.size(); ++k) EXPECT_EQ(comp.sources[k], source(compFiles[k]).data()) << k;

    // A list with a single name that still yields three texts; the program's own kernel file comes
    // last, after what it needs.
    const ProgramSources& post = programSources(KernelProgram::PostKernels);
    ASSERT_EQ(post.count, 3);
    EXPECT_EQ(post.sources[2], source("PostKernels.cl").data());

    for (int i = 0; i < Tarnel::ClKernels::kKernelProgramCount; ++i)
    {
        const ProgramSources& list = programSources(ksProgram(i));
        if (list.complete())
        {
            // One name gives one or more texts, so a complete list can't have fewer texts than
            // names. For the five-name comp program the count is 7.
            EXPECT_GE(list.count, static_cast<int>(list.names.size())) << list.path;
            continue;
        }
        // Nothing is handed out in part: a single missing source brings the count to 0, so that a
        // caller can't compile a truncated program.
        EXPECT_EQ(list.count, 0) << list.path;
        // Every name reported missing is one of the list's and has no texts.
        std::istringstream missing(list.missing);
        std::string name;
        // The report is a blank-separated text like the golden names, so stream extraction splits
        // it, and an empty report ends the loop at once.
        while (missing >> name)
        {
            // Set only when the reported name belongs to this list; a name taken from another
            // program's list would leave it false and fail below.
            bool found = false;
            for (auto entry : list.names)
                if (name == Tarnel::ClKernels::kernelSourceName(entry))
                {
                    found = true;
                    // Checks the report from the other side: a name called missing must really
                    // resolve to no texts, or the list was refused without cause.
                    EXPECT_TRUE(Tarnel::ClKernels::kernelSourceTexts(entry).empty()) << name;
                }
            EXPECT_TRUE(found) << name << " in " << list.path;
        }
    }
    // Every list resolves, but for the out-of-core shadow program while its
    // own kernel file is still to come.
    for (int i = 0; i < Tarnel::ClKernels::kKernelProgramCount; ++i)
        EXPECT_TRUE(programSources(ksProgram(i)).complete() || ksProgram(i) == KernelProgram::OocShadowThroughput)
            << programSources(ksProgram(i)).path << " misses " << programSources(ksProgram(i)).missing;
    // Its one name brings in two texts, which shows again that even a single-source program has
    // something placed in front of its kernel file.
    EXPECT_EQ(programSources(KernelProgram::RadixSort32Kernels).count, 2);

    // The three closure dispatchers are the one dispatch text the host build
    // compiles, after the closures it calls.
    using Tarnel::ClKernels::KernelSourceName;
    // For these names the first and last texts are fixed and the ones between are left open, so a
    // closure can be added without touching this test.
    for (KernelSourceName name :
         {KernelSourceName::ClosureParamsExec, KernelSourceName::ClosureParamsGetPdf, KernelSourceName::ClosureParamsSample})
    {
        const auto texts = Tarnel::ClKernels::kernelSourceTexts(name);
        // Must stop the test on failure, because front() and back() on an empty container are
        // undefined.
        ASSERT_FALSE(texts.empty()) << Tarnel::ClKernels::kernelSourceName(name);
        EXPECT_EQ(texts.back(), source("ClosureDispatch.h").data());
        EXPECT_EQ(texts.front(), source("ClosureCommon.h").data());
    }
    // Searching for the common prefix covers the Exec, GetPdf and Sample names in one go, while
    // ClosureBrdf, which is also in this list, doesn't match it.
    const std::string missing1 = programSources(KernelProgram::GraphMaterialSystemKernels1).missing;
    EXPECT_EQ(missing1.find("ClosureParams"), std::string::npos) << missing1;
}

// One expected table row in short form. The path prefix and the full option text are added by the
// test, which keeps 79 rows readable.
struct KsRowGolden
{
    // The program name without its folder; the test puts "Tarnel/ClKernels/" in front before
    // comparing.
    const char* program;
    const char* kernel;
    // Key into kKsOptionSets. A letter without an entry there makes the look-up throw, which fails
    // the test instead of comparing against nothing.
    char optionSet;
    // Counts source names, not resolved texts. The interop list is Math and InteropKernels, hence
    // 2, however many files those two names bring in.
    size_t listLength;
};

// Compared with the real table by index. Repeated rows are meant to be here: ClearKernel with set
// A stands at 0, 27 and 53. Merging them, or inserting a row, shifts every later one and breaks
// the match.
const KsRowGolden kKsRows[] = {
    {"InteropKernels", "ClearKernel", 'A', 2}, // 0
    {"RayTraceWorldGpuKernels", "UpdateRandSeedsKernel", 'B', 21}, // 1
    {"RayTraceWorldGpuKernels_FirstHit", "MarkFirstHitKernel", 'B', 23}, // 2
    {"RayTraceWorldGpuKernels", "InitHitNormalKernel", 'B', 21}, // 3
    {"RayTraceWorldGpuKernels_RayGeneration", "RayGeneration3Kernel", 'C', 9}, // 4
    {"RayTraceWorldGpuKernels_RayCastTwoLevel", "SetRayCastFlagsKernel", 'B', 11}, // 5
    {"RayCastFatNodeKernels", "RayCastFlatKernel", 'B', 11}, // 6
    {"RayTraceWorldGpuKernels_RayCastTwoLevel", "FillHitNormalKernel", 'B', 11}, // 7
    {"RayTraceWorldGpuKernels_FirstHit", "MarkFirstHitKernel", 'B', 23}, // 8
    {"GraphMaterialSystemKernels", "ShaderExecuteKernel", 'D', 28}, // 9
    {"GraphMaterialSystemKernels2", "IncrementDepthKernel", 'B', 16}, // 10
    {"GraphMaterialSystemKernels3", "PrepareImplicitConnectionKernel", 'E', 21}, // 11
    {"LightSamplerSplitPowerKernels", "CalcLightSelectionPdfKernel", 'B', 18}, // 12
    {"GraphMaterialSystemKernels3", "ImplicitConnectionKernel", 'F', 21}, // 13
    {"RayTraceWorldGpuKernels_sampling", "KillRaysKernel", 'E', 24}, // 14
    {"LightSamplerSplitPowerKernels", "SampleLightKernel", 'B', 18}, // 15
    {"RayTraceWorldGpuKernels_sampling", "ShadowRaySampleKernel", 'G', 24}, // 16
    {"GraphMaterialSystemKernels", "ShaderExecuteKernel", 'H', 28}, // 17
    {"GraphMaterialSystemKernelsShadowRay", "GetActiveListPrepareKernel", 'E', 28}, // 18
    {"GraphMaterialSystemKernelsShadowRay", "GetActiveListKernel", 'E', 28}, // 19
    {"GraphMaterialSystemKernelsShadowRay", "FillPrevVolumeMaterialKernel", 'E', 28}, // 20
    {"RayCastFatNodeKernels", "RayCastFlatKernel", 'I', 11}, // 21
    {"GraphMaterialSystemKernelsShadowRay", "ExtendShadowRayKernel", 'E', 28}, // 22
    {"GraphMaterialSystemKernels1", "BrdfEvalKernel", 'J', 17}, // 23
    {"RayTraceWorldGpuKernelsTest", "DirectIlluminationAccumKernel", 'F', 23}, // 24
    {"GraphMaterialSystemKernels2", "BrdfSampleKernel", 'J', 16}, // 25
    {"RayTraceWorldGpuKernels_RayCastTwoLevel", "SetRayCastFlagsKernel", 'B', 11}, // 26
    {"InteropKernels", "ClearKernel", 'A', 2}, // 27
    {"RayTraceWorldGpuKernels", "UpdateRandSeedsKernel", 'B', 21}, // 28
    {"RayTraceWorldGpuKernels_FirstHit", "MarkFirstHitKernel", 'B', 23}, // 29
    {"RayTraceWorldGpuKernels", "InitHitNormalKernel", 'B', 21}, // 30
    {"RayTraceWorldGpuKernels_RayGeneration", "RayGeneration3Kernel", 'C', 9}, // 31
    {"RayTraceWorldGpuKernels_RayCastTwoLevel", "SetRayCastFlagsKernel", 'B', 11}, // 32
    {"RayCastFatNodeKernels", "RayCastTwoLevelMultiHitKernel", 'B', 11}, // 33
    {"RayTraceWorldGpuKernels_RayCastTwoLevel", "FillHitNormalKernel", 'B', 11}, // 34
    {"RayTraceWorldGpuKernels_FirstHit", "MarkFirstHitKernel", 'B', 23}, // 35
    {"GraphMaterialSystemKernels", "ShaderExecuteKernel", 'D', 28}, // 36
    {"GraphMaterialSystemKernels2", "IncrementDepthKernel", 'B', 16}, // 37
    {"GraphMaterialSystemKernels3", "PrepareImplicitConnectionKernel", 'E', 21}, // 38
    {"LightSamplerSplitPowerKernels", "CalcLightSelectionPdfKernel", 'B', 18}, // 39
    {"GraphMaterialSystemKernels3", "ImplicitConnectionKernel", 'F', 21}, // 40
    {"RayTraceWorldGpuKernels_sampling", "KillRaysKernel", 'E', 24}, // 41
    {"LightSamplerSplitPowerKernels", "SampleLightKernel", 'B', 18}, // 42
    {"RayTraceWorldGpuKernels_sampling", "ShadowRaySampleKernel", 'G', 24}, // 43
    {"GraphMaterialSystemKernels", "ShaderExecuteKernel", 'H', 28}, // 44
    {"GraphMaterialSystemKernelsShadowRay", "GetActiveListPrepareKernel", 'E', 28}, // 45
    {"GraphMaterialSystemKernelsShadowRay", "GetActiveListKernel", 'E', 28}, // 46
    {"GraphMaterialSystemKernelsShadowRay", "FillPrevVolumeMaterialKernel", 'E', 28}, // 47
    {"RayCastFatNodeKernels", "RayCastTwoLevelMultiHitKernel", 'I', 11}, // 48
    {"GraphMaterialSystemKernelsShadowRay", "ExtendShadowRayKernel", 'E', 28}, // 49
    {"GraphMaterialSystemKernels1", "BrdfEvalKernel", 'K', 17}, // 50
    {"RayTraceWorldGpuKernelsTest", "DirectIlluminationAccumKernel", 'F', 23}, // 51
    {"GraphMaterialSystemKernels2", "BrdfSampleKernel", 'K', 16}, // 52
    {"InteropKernels", "ClearKernel", 'A', 2}, // 53
    {"RayTraceWorldGpuKernels", "UpdateRandSeedsKernel", 'B', 21}, // 54
    {"RayTraceWorldGpuKernels_FirstHit", "MarkFirstHitKernel", 'B', 23}, // 55
    {"RayTraceWorldGpuKernels", "InitHitNormalKernel", 'B', 21}, // 56
    {"RayTraceWorldGpuKernels_RayGeneration", "RayGeneration3Kernel", 'C', 9}, // 57
    {"RayTraceWorldGpuKernels_RayCastTwoLevel", "SetRayCastFlagsKernel", 'B', 11}, // 58
    {"RayCastFatNodeKernels", "RayCastTwoLevelMultiHitKernel", 'B', 11}, // 59
    {"RayTraceWorldGpuKernels_RayCastTwoLevel", "FillHitNormalKernel", 'B', 11}, // 60
    {"RayTraceWorldGpuKernels_FirstHit", "MarkFirstHitKernel", 'B', 23}, // 61
    {"GraphMaterialSystemKernels", "ShaderExecuteKernel", 'D', 28}, // 62
    {"GraphMaterialSystemKernels2", "IncrementDepthKernel", 'B', 16}, // 63
    {"GraphMaterialSystemKernels3", "PrepareImplicitConnectionKernel", 'E', 21}, // 64
    {"LightSamplerSplitPowerKernels", "CalcLightSelectionPdfKernel", 'B', 18}, // 65
    {"RayTraceWorldGpuKernels_sampling", "BackgroundShader", 'L', 24}, // 66
    {"RayTraceWorldGpuKernels_sampling", "KillRaysKernel", 'E', 24}, // 67
    {"LightSamplerSplitPowerKernels", "SampleLightKernel", 'B', 18}, // 68
    {"RayTraceWorldGpuKernels_sampling", "ShadowRaySampleKernel", 'M', 24}, // 69
    {"GraphMaterialSystemKernels", "ShaderExecuteKernel", 'H', 28}, // 70
    {"GraphMaterialSystemKernelsShadowRay", "GetActiveListPrepareKernel", 'E', 28}, // 71
    {"GraphMaterialSystemKernelsShadowRay", "GetActiveListKernel", 'E', 28}, // 72
    {"GraphMaterialSystemKernelsShadowRay", "FillPrevVolumeMaterialKernel", 'E', 28}, // 73
    {"RayCastFatNodeKernels", "RayCastTwoLevelMultiHitKernel", 'I', 11}, // 74
    {"GraphMaterialSystemKernelsShadowRay", "ExtendShadowRayKernel", 'E', 28}, // 75
    {"GraphMaterialSystemKernels1", "BrdfEvalKernel", 'N', 17}, // 76
    {"RayTraceWorldGpuKernelsTest", "DirectIlluminationAccumKernel", 'L', 23}, // 77
    {"GraphMaterialSystemKernels2", "BrdfSampleKernel", 'N', 16}, // 78
};

// Built once by a lambda run during static initialisation, so that shared beginnings are written a
// single time. The texts are compared as whole strings, so the order of the defines and each blank
// count, not just which defines are present.
const std::map<char, std::string> kKsOptionSets = [] {
    // The common beginning of every set but A. A change here alters the expected text of almost
    // all rows at once.
    const std::string b = "-I ../ -w -cl-denorms-are-zero -D USE_SPLIT_SCENE=1 -D TN_QMC=1";
    // Extends the common set with the two defines that E, G, H, J, K, M and N share. G, for
    // example, is this text followed by " -D LT4".
    const std::string e = b + " -D STACK_SIZE=32 -D OBR_548_FIX=1";
    return std::map<char, std::string>{
        {'A', "-I ../"},
        {'B', b},
        {'C', b + " -D TN_CAM_P=1"},
        {'D', b + " -D STACK_SIZE=32 -D OBR_548_FIX=1 -D MATERIAL_STACK -D MATERIAL_STACK_SIZE=8"},
        {'E', e},
        {'F', b + " -D LT4"},
        {'G', e + " -D LT4"},
        {'H', e + " -D EMISSIVE_ONLY=1"},
        {'I', b + " -D IS_SHADOW_RAY=1 -D TN_INDEXED=1"},
        {'J', e + " -D BRDF1 -D BRDF5"},
        {'K', e + " -D BRDF1 -D BRDF3 -D BRDF4 -D BRDF5 -D BRDF9"},
        {'L', b + " -D LT5"},
        {'M', e + " -D LT5"},
        {'N', e + " -D BRDF1"},
    };
}();

// Expands each short golden row to its full path and options and compares it with the real row at
// the same index.
TEST(KernelTable, RowsNameProgramKernelOptionsAndList)
{
    // Fatal for the same reason as in the list test: the real table's size bounds an index into
    // the golden rows.
    ASSERT_EQ(Tarnel::kKernelTableSize, static_cast<int>(std::size(kKsRows)));
    const KernelInfo* table = Tarnel::kernelTable();
    for (int i = 0; i < Tarnel::kKernelTableSize; ++i)
    {
        const KernelInfo& row = table[i];
        const ProgramSources& list = programSources(row.program);
        // Both sides are made std::string so that characters are compared; two C strings under
        // EXPECT_EQ would compare addresses.
        EXPECT_EQ(std::string(row.file), std::string("Tarnel/ClKernels/") + kKsRows[i].program) << i;
        EXPECT_STREQ(row.kernel, kKsRows[i].kernel) << i;
        EXPECT_EQ(row.options, kKsOptionSets.at(kKsRows[i].optionSet)) << i;
        // Looks at the program's name list, so it also holds for a program whose sources are
        // incomplete and whose text count is 0.
        EXPECT_EQ(list.names.size(), kKsRows[i].listLength) << i;
        // Every row of a program points at the program's one list.
        EXPECT_EQ(row.sources, list.sources) << i;
        // Together with the pointer check above this ties the row to the whole list, not merely to
        // its beginning.
        EXPECT_EQ(row.count, list.count) << i;
    }
}

// The first kernel a text defines ("__kernel void NAME(").
std::string ksFirstKernel(const std::string& text)
{
    // Expects exactly one blank between the words. A text that spells its kernels in another way
    // gives an empty name, which the caller treats as a failure.
    const size_t at = text.find("__kernel void ");
    if (at == std::string::npos) return {};
    const size_t begin = at + std::strlen("__kernel void ");
    // For "__kernel void OnlyOnDiskKernel(" begin is 14 and the bracket stands at 30, so 16
    // characters are taken. Without a bracket the length becomes huge and substr stops at the end
    // of the text.
    return text.substr(begin, text.find('(', begin) - begin);
}

// Shared base of the tests that need a device. It keeps the kernel texts guard alive for one test
// and resets the process-wide kernel root and cache folder afterwards, so that a test may change
// both freely.
class KernelSourceDeviceTest : public kvntest::ClFixture
{
protected:
    void SetUp() override
    {
        ClFixture::SetUp();
        // A skip in the base SetUp only returns from that function, so it has to be asked for
        // here; otherwise the set-up would go on without a usable device.
        if (IsSkipped()) return;
        m_texts = std::make_unique<tarneltest::KernelTextsGuard>(true);
    }
    // GoogleTest calls this even after a skipped SetUp, so each step has to cope with a guard that
    // was never created.
    void TearDown() override
    {
        // Released before the base class tears down, in the reverse order of the set-up.
        m_texts.reset();
        // Root and cache folder are global to the process; left as a test set them, they could
        // point the next test at a temporary folder that is gone.
        kvn::setKernelRoot("");
        kvn::setCacheDirectory(KVN_TEST_KERNEL_CACHE);
        ClFixture::TearDown();
    }
    // Held by pointer because it may be created only after the skip check and must go before the
    // base tear-down. It is null in a skipped test.
    std::unique_ptr<tarneltest::KernelTextsGuard> m_texts;
};

// Every list builds on PoCL through the binary cache, with the defines its
// programs need beyond the path tracer's common set; a list with a missing
// source gives no kernel instead of a broken build.
TEST_F(KernelSourceDeviceTest, EveryListCompilesThroughTheKernelCache)
{
    // Set B is the common text, so these builds use the same base options as most of the kernel
    // table's rows.
    const std::string common = kKsOptionSets.at('B');
    // Each text starts with a blank because it is appended directly to the common options; without
    // it the first define would run into the last common one.
    const std::map<KernelProgram, std::string> extra = {
        {KernelProgram::PostKernels, " -D PARAM_RGBA32_SRC_FRAMEBUFFER -D PARAM_RGBA32_DST_FRAMEBUFFER"},
        {KernelProgram::RayTraceWorldGpuKernels_ToneMapping,
         " -D PARAM_RGBA32_SRC_FRAMEBUFFER -D PARAM_RGBA32_DST_FRAMEBUFFER"},
        {KernelProgram::CompKernels, " -D AOV_DEPTH=1 -D AOV_SHADOW_CATCHER=2"},
        // The out-of-core programs fetch through the texture cache.
        {KernelProgram::OocShaderExec, " -D USE_OOC=1"},
        {KernelProgram::OocShadowThroughput, " -D USE_OOC=1"},
    };
    int built = 0;
    // File names are collected during the loop and looked for only at the end, because a fresh
    // binary may not be on disk yet when its kernel is returned.
    std::vector<std::string> binaries;
    for (int i = 0; i < Tarnel::ClKernels::kKernelProgramCount; ++i)
    {
        const ProgramSources& list = programSources(ksProgram(i));
        if (!list.complete())
        {
            // The kernel name doesn't matter here: an incomplete program has to give null before
            // any name could be found in it.
            EXPECT_EQ(Tarnel::ClKernels::getProgramKernel(m_device.get(), ksProgram(i), "anything", common.c_str()),
                      nullptr);
            continue;
        }
        // The last text is the program's own kernel file. Its first kernel is enough, since OpenCL
        // builds a program as a whole and an error anywhere in the joined texts fails the look-up.
        const std::string kernel = ksFirstKernel(list.sources[list.count - 1]);
        ASSERT_FALSE(kernel.empty()) << list.path;
        auto it = extra.find(ksProgram(i));
        const std::string options = common + (it == extra.end() ? "" : it->second);
        const kvn::Kernel* k =
            Tarnel::ClKernels::getProgramKernel(m_device.get(), ksProgram(i), kernel.c_str(), options.c_str());
        // Not fatal, so that one program that fails to build doesn't hide the results of those
        // after it.
        EXPECT_NE(k, nullptr) << list.path << " " << kernel;

        std::string binary;
        const std::string file = std::string(Tarnel::KernelSettings::s_clroot) + list.path;
        // Asks the builder for the name instead of repeating its naming scheme here. The options
        // go through resolveOptions first, so the name is based on the resolved text and not on
        // the raw one.
        kvn::KernelBuilderCLImpl::getBinaryFileName(&cl(), file.c_str(),
                                                    kvn::KernelManager::resolveOptions(&cl(), options.c_str()).c_str(),
                                                    list.sources, list.count, binary);
        binaries.push_back(binary);
        ++built;
    }
    // A program compiled here (not read from the cache) has its binary
    // written when the device writes its pending binaries.
    m_device->writeProgramBinaries(true);
    for (const std::string& binary : binaries)
        EXPECT_TRUE(std::filesystem::exists(binary)) << binary;
    // Every program but the out-of-core shadow one, until its file is written.
    EXPECT_GE(built, Tarnel::ClKernels::kKernelProgramCount - 1);
}

// The interop program's clear kernel zeroes the first n values and nothing
// beyond them. A kernel found again is the one kept; once the device drops
// it, the next look-up builds a live one instead of handing back the old.
TEST_F(KernelSourceDeviceTest, InteropClearKernelZeroesTheFirstN)
{
    // Every look-up uses identical arguments, so a different result can only come from a change in
    // the device's state between the calls.
    const auto find = [&] {
        return Tarnel::ClKernels::getProgramKernel(m_device.get(), KernelProgram::InteropKernels, "ClearKernel",
                                                   "-I ../");
    };
    const kvn::Kernel* first = find();
    ASSERT_NE(first, nullptr);
    // The generation lets a holder of a kernel pointer notice that it may be stale: it must stay
    // the same over a repeated look-up and change when a kernel is removed.
    const uint64_t generation = m_device->kernelGeneration();
    EXPECT_NE(generation, 0u);
    EXPECT_EQ(find(), first);
    EXPECT_EQ(m_device->kernelGeneration(), generation);
    const std::string file = std::string(Tarnel::KernelSettings::s_clroot) +
                             Tarnel::ClKernels::programSources(KernelProgram::InteropKernels).path;
    // Path with root, kernel name and options must equal those of the look-up, or the removal
    // would not concern this kernel. The pointer in first must not be used after this line.
    m_device->removeKernel(file.c_str(), "ClearKernel", "-I ../");
    EXPECT_NE(m_device->kernelGeneration(), generation);
    const kvn::Kernel* clear = find();
    ASSERT_NE(clear, nullptr);
    // Five values more than the kernel is told to clear, so that elements 65 to 69 show any write
    // past the end. The four components differ, which makes a partly cleared element visible.
    std::vector<Tarnel::float4> values(70, Tarnel::float4{1.f, 2.f, 3.f, 4.f});
    kvn::Buffer<Tarnel::float4> buffer;
    buffer.allocate(m_device.get(), static_cast<int64_t>(values.size()));
    // allocate takes a number of elements but the copy takes bytes, hence the factor for the
    // element size only here.
    m_device->copyH2D(&buffer, values.data(), static_cast<int64_t>(values.size() * sizeof(Tarnel::float4)), 0, nullptr);
    m_device->waitForCompletion();

    kvn::Launcher launcher(m_device.get(), clear);
    const kvn::BufferInfo buffers[] = {{&buffer, 0}};
    launcher.setBuffers(buffers, 1);
    // One more than the group size of 64, so the last group holds a single wanted item and an even
    // fit can't hide a wrong bound.
    const int32_t n = 65;
    launcher.setConst(&n, sizeof n);
    float ms = 0.f;
    // 65 items don't fill whole groups of 64. If the range is widened to full groups, the extra
    // items reach beyond n, and only the bound passed to the kernel keeps the tail intact.
    ASSERT_EQ(launcher.launch2D(n, 1, 64, 1, nullptr, ms), 0);
    m_device->copyD2H(values.data(), &buffer, static_cast<int64_t>(values.size() * sizeof(Tarnel::float4)), 0, nullptr);
    // The host vector may be read only after this wait, as the copy need not be finished when
    // copyD2H returns.
    m_device->waitForCompletion();
    for (size_t i = 0; i < values.size(); ++i)
    {
        // Element 64 is the last one cleared; element 65 must still hold 1 in x and 4 in w, which
        // is why w is checked against four times this value.
        const float expected = i < static_cast<size_t>(n) ? 0.f : 1.f;
        EXPECT_EQ(values[i].x, expected) << i;
        EXPECT_EQ(values[i].w, expected * 4.f) << i;
    }
}

// A program file on disk replaces the embedded list only when it lies under
// the device layer's kernel root; with no root the embedded texts stay.
TEST_F(KernelSourceDeviceTest, ProgramFileUnderTheKernelRootReplacesTheList)
{
    tarneltest::TempDir dir;
    std::filesystem::create_directories(dir.path() / "Tarnel/ClKernels");
    for (const char* name : {"InteropKernels.cl", "RadixSort32Kernels.cl"})
    {
        // The stream lives inside the loop body, so each file is flushed and closed before
        // anything tries to read it.
        std::ofstream out(dir.path() / "Tarnel/ClKernels" / name);
        // A kernel name that the embedded texts don't define. Finding it therefore proves that the
        // file was used, and not finding it proves that the embedded list was.
        out << "__kernel void OnlyOnDiskKernel(__global int* p) { p[get_global_id(0)] = 7; }\n";
    }
    // Binaries of these throw-away programs go to the test's own folder.
    kvn::setCacheDirectory((dir.path() / "cache").string());
    // Ends in a slash because the root is simply put in front of a program path; the device
    // layer's root further down is given without one.
    const std::string root = dir.str() + "/";
    std::snprintf(Tarnel::KernelSettings::s_clroot, Tarnel::KernelSettings::kRootSize, "%s", root.c_str());
    const char* options = "-I ../";

    // No device kernel root: the file is not looked at.
    kvn::setKernelRoot("");
    EXPECT_FALSE(Tarnel::ClKernels::hasProgramFile((root + "Tarnel/ClKernels/InteropKernels").c_str()));
    // This failed look-up also prepares the second half: the same program, name and options must
    // succeed once the root is set, so a failure must not be remembered for good.
    EXPECT_EQ(Tarnel::ClKernels::getProgramKernel(m_device.get(), KernelProgram::InteropKernels, "OnlyOnDiskKernel",
                                                  options),
              nullptr);

    kvn::setKernelRoot(dir.str());
    EXPECT_TRUE(Tarnel::ClKernels::hasProgramFile((root + "Tarnel/ClKernels/InteropKernels").c_str()));
    // No such file was written, so being under the root isn't enough: the file itself has to
    // exist.
    EXPECT_FALSE(Tarnel::ClKernels::hasProgramFile((root + "Tarnel/ClKernels/PostKernels").c_str()));
    // Covers two situations: the interop program was already looked up in vain above, while the
    // radix sort program is asked for here for the first time.
    for (KernelProgram program : {KernelProgram::InteropKernels, KernelProgram::RadixSort32Kernels})
        EXPECT_NE(Tarnel::ClKernels::getProgramKernel(m_device.get(), program, "OnlyOnDiskKernel", options), nullptr)
            << static_cast<int>(program);
}

// With false the call only counts the rows not yet built; with true it builds and returns the
// number of failures. The expected sequence on each device is 79, then 0 from the build, then 0
// left.
TEST_F(KernelSourceDeviceTest, CompileKernelsCountsBuildsAndRecounts)
{
    // Nothing built on a fresh device: every row counts, duplicates included.
    EXPECT_EQ(WorldRTGpu::compileKernels(m_device.get(), false, nullptr), Tarnel::kKernelTableSize);
    // A null device counts as having nothing to build, not as having every row missing.
    EXPECT_EQ(WorldRTGpu::compileKernels(nullptr, false, nullptr), 0);

    // Serial build: every row compiles under its options, so it returns no
    // failures and afterwards nothing is missing.
    EXPECT_EQ(WorldRTGpu::compileKernels(m_device.get(), true, nullptr), 0);
    // Needed besides the result above: no failures alone would not show that the built kernels are
    // found again under the rows' own keys.
    EXPECT_EQ(WorldRTGpu::compileKernels(m_device.get(), false, nullptr), 0);

    // The same through a pool of workers, on a second device whose kernel
    // manager starts empty.
    kvntest::DevicePtr second = openSecondDevice();
    ASSERT_TRUE(second && second->isValid());
    // The full count shows that built kernels are tracked per device: the first device's finished
    // builds don't make this one look complete.
    EXPECT_EQ(WorldRTGpu::compileKernels(second.get(), false, nullptr), Tarnel::kKernelTableSize);
    // Declared after the second device, so it is destroyed first and its workers don't outlive the
    // device they build on.
    Tarnel::ThreadPool pool(3);
    EXPECT_EQ(WorldRTGpu::compileKernels(second.get(), true, &pool), 0);
    EXPECT_EQ(WorldRTGpu::compileKernels(second.get(), false, nullptr), 0);
}

// Moving the kernel root moves every program path; the rows' option texts do
// not follow the process-wide options.
TEST_F(KernelSourceDeviceTest, KernelRootMovesEveryProgramPath)
{
    // Brings the missing count to 0 first. Only then does a full count after the move show that
    // the root is the cause.
    ASSERT_EQ(WorldRTGpu::compileKernels(m_device.get(), true, nullptr), 0);
    // Bounded by the buffer's size, since the root is a fixed character array. The folder need not
    // exist, because the next call only counts.
    std::snprintf(Tarnel::KernelSettings::s_clroot, Tarnel::KernelSettings::kRootSize, "%s", "elsewhere/");
    EXPECT_EQ(WorldRTGpu::compileKernels(m_device.get(), false, nullptr), Tarnel::kKernelTableSize);
    // Row 0 uses set A, the shortest text, so anything added from process-wide options would show
    // at once.
    EXPECT_EQ(std::string(Tarnel::kernelTable()[0].options), "-I ../");
}
// The front end sums the table over its device list (the CPU entry is null
// and skipped), building on the engine's own thread pool.
TEST(KernelTableApi, CompileKernelSumsOverTheDevices)
{
    // Has to be set before the device layer starts, and stays in force until the end of the test,
    // including the Api's own start-up.
    tarneltest::ScopedEnv cpuAsGpu("KVN_CPU_AS_GPU", "1");
    // Only a probe for a usable platform. The layer is shut down again right away, so that the Api
    // below starts from a clean state.
    const bool available = Tarnel::DeviceLayer::init();
    Tarnel::DeviceLayer::quit();
    if (!available) GTEST_SKIP() << "no OpenCL platform on this machine";
    tarneltest::KernelTextsGuard texts(true);
    // The custom deleter frees the Api through its own deallocate, even when an assertion leaves
    // the test early. As the last of the three guards it is destroyed first, while the texts and
    // the environment setting are still in place.
    std::unique_ptr<Tarnel::Api, void (*)(Tarnel::Api*)> api(
        Tarnel::Api::allocate(0x1 | Tarnel::Api::kCpuFlag, 64, 64, 2, nullptr, nullptr), Tarnel::Api::deallocate);
    ASSERT_TRUE(api && api->getImpl()) << Tarnel::Api::getErrorMsg();
    // Two entries but only one real device: without this check the sums below could not show that
    // the null entry is skipped.
    ASSERT_EQ(api->getImpl()->getDevices().getSize(), 2u);
    // Set before the first call that builds, so that the binaries go to the tests' cache folder.
    kvn::setCacheDirectory(KVN_TEST_KERNEL_CACHE);
    // 79 and not 158, although the list has two entries.
    EXPECT_EQ(api->compileKernel(false), Tarnel::kKernelTableSize);
    // The CPU entry of the list adds nothing.
    EXPECT_EQ(api->compileKernel(true), 0);
    EXPECT_EQ(api->compileKernel(false), 0);
}

// The device radix sorts: eight count / scan / scatter passes sort 32-bit
// keys completely, the key-value program moves each value with its key and
// keeps equal keys in their input order, and ragged last blocks and a single
// element are handled.
class RsRadixSortDevice : public KernelSourceDeviceTest
{
protected:
    // Allocates and fills in one step, so a buffer passed in needs no earlier set-up.
    void upload(kvn::Buffer<uint32_t>& b, const std::vector<uint32_t>& values)
    {
        // At least one element is allocated even for an empty input, because OpenCL refuses a
        // buffer of size zero; the copy then moves 0 bytes.
        b.allocate(m_device.get(), static_cast<int64_t>(std::max<size_t>(values.size(), 1)));
        m_device->copyH2D(&b, values.data(), static_cast<int64_t>(values.size() * 4), 0, nullptr);
        // Callers may pass a temporary, as sort does for the offsets. The copy must be finished
        // before that vector dies at the end of the call.
        m_device->waitForCompletion();
    }
    // The wait comes before the return, because the copy writes straight into the local vector's
    // memory.
    std::vector<uint32_t> download(kvn::Buffer<uint32_t>& b, size_t n)
    {
        std::vector<uint32_t> out(n);
        m_device->copyD2H(out.data(), &b, static_cast<int64_t>(n * 4), 0, nullptr);
        m_device->waitForCompletion();
        return out;
    }
    // Sets the arguments in the order the radix kernels share: buffers, n, shift, block size. The
    // scan has no shift, so withShift false leaves that argument out and the value passed for it
    // is ignored.
    void launch(const kvn::Kernel* kernel, std::vector<kvn::BufferInfo> buffers, int n, int shift, int blockSize,
                int items, bool withShift = true)
    {
        // A fresh launcher for each call starts with no arguments, so nothing is carried over from
        // the previous pass.
        kvn::Launcher launcher(m_device.get(), kernel);
        launcher.setBuffers(buffers.data(), static_cast<int32_t>(buffers.size()));
        launcher.setConst(n);
        if (withShift) launcher.setConst(shift);
        launcher.setConst(blockSize);
        float ms = 0.f;
        // The range is never empty, even for no blocks. This assertion only leaves launch, not
        // sort, which would go on with its next step after a failure.
        ASSERT_EQ(launcher.launch2D(std::max(items, 1), 1, 64, 1, nullptr, ms), 0);
    }

    // Sorts keys (and values when given) on the device; returns the sorted
    // keys and the values in their new order.
    std::pair<std::vector<uint32_t>, std::vector<uint32_t>> sort(const std::vector<uint32_t>& keys,
                                                                 const std::vector<uint32_t>* values, int blockSize)
    {
        // Passing values selects the key-value program; the same count and scan names are looked
        // up in either program, and only the scatter kernel's name differs.
        const KernelProgram program =
            values ? KernelProgram::RadixSortKeyValueKernels : KernelProgram::RadixSort32Kernels;
        const char* options = "-I ../";
        const kvn::Kernel* count =
            Tarnel::ClKernels::getProgramKernel(m_device.get(), program, "RadixCountKernel", options);
        const kvn::Kernel* scan = Tarnel::ClKernels::getProgramKernel(m_device.get(), program, "RadixScanKernel", options);
        const kvn::Kernel* scatter = Tarnel::ClKernels::getProgramKernel(
            m_device.get(), program, values ? "RadixScatterKeyValueKernel" : "RadixScatterKernel", options);
        // GoogleTest's fatal assertions need a void function, so a missing kernel is recorded here
        // and sort then returns a pair of empty vectors. Callers must check the sizes before
        // indexing.
        EXPECT_TRUE(count && scan && scatter);
        if (!count || !scan || !scatter) return {};

        const int n = static_cast<int>(keys.size());
        // Rounds up so that a part-filled last block counts: 1000 keys in blocks of 64 give 1063 /
        // 64 = 16, and 333 keys in blocks of 1000 give 1. The block size must be above zero.
        const int blocks = (n + blockSize - 1) / blockSize;
        // Two buffers each for keys and values, because a scatter can't write into the buffer it
        // is still reading from.
        kvn::Buffer<uint32_t> k[2], v[2], offsets;
        for (int b = 0; b < 2; ++b)
        {
            upload(k[b], keys);
            upload(v[b], values ? *values : keys);
        }
        // Sixteen counters for each block, one per value of a 4-bit digit. The 16 blocks of the
        // 1000-key case need 256 entries.
        upload(offsets, std::vector<uint32_t>(size_t(16 * std::max(blocks, 1))));
        // Eight passes of four bits cover all 32, from the lowest digit up. This only works if
        // each scatter keeps the order left by the pass before it.
        for (int pass = 0; pass < 8; ++pass)
        {
            // The buffers swap roles every pass. Pass 0 reads buffer 0 with shift 0 and writes
            // buffer 1; pass 7 reads buffer 1 with shift 28 and writes buffer 0. An odd number of
            // passes would leave the result in buffer 1.
            const int in = pass & 1, out = 1 - in, shift = 4 * pass;
            // One work item per block, each with its own sixteen counters.
            launch(count, {{&k[in], 0}, {&offsets, 0}}, n, shift, blockSize, blocks);
            // A single item works through the whole table in place, since a block's place in the
            // output depends on the counts of the other blocks. It must run between count and
            // scatter.
            launch(scan, {{&offsets, 0}}, n, 0, blockSize, 1, false);
            if (values)
                launch(scatter, {{&k[in], 0}, {&v[in], 0}, {&k[out], 0}, {&v[out], 0}, {&offsets, 0}}, n, shift,
                       blockSize, blocks);
            else
                launch(scatter, {{&k[in], 0}, {&k[out], 0}, {&offsets, 0}}, n, shift, blockSize, blocks);
        }
        // Eight passes end in the first buffer.
        return {download(k[0], keys.size()), values ? download(v[0], keys.size()) : std::vector<uint32_t>{}};
    }
};

// Checks the bare keys against std::sort. Equal keys can't be told apart here, so their order is
// left to the key-value test.
TEST_F(RsRadixSortDevice, KeysSortCompletelyForRaggedBlocks)
{
    // A fixed seed gives the same keys in each run, so a failure can be repeated.
    std::mt19937 rng(7);
    struct Case
    {
        int n;
        int blockSize;
    };
    // A lone key; a last block of 40 keys (1000 - 15 * 64); a last block of 6 keys (1000 - 142 *
    // 7); and a block larger than the whole input.
    for (const Case c : {Case{1, 64}, Case{1000, 64}, Case{1000, 7}, Case{333, 1000}})
    {
        std::vector<uint32_t> keys(static_cast<size_t>(c.n));
        for (uint32_t& key : keys) key = rng();
        // The largest and smallest keys are planted at the front in the wrong order, so both have
        // to move and the top digit takes its extreme values.
        keys[0] = 0xFFFFFFFFu;
        // With a single key there is no second element to write to.
        if (c.n > 2) keys[1] = 0u;
        std::vector<uint32_t> expected = keys;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(sort(keys, nullptr, c.blockSize).first, expected) << c.n << " in blocks of " << c.blockSize;
    }
}

// Stability can only be seen through the values, so each value records where its key stood in the
// input.
TEST_F(RsRadixSortDevice, ValuesFollowTheirKeysAndEqualKeysKeepTheirOrder)
{
    std::mt19937 rng(11);
    const size_t n = 700;
    // The factor has bits 0, 16 and 28 set, so a drawn 2 becomes 0x20020002 and the passes with
    // shifts 0, 16 and 28 see differing digits. With five possible keys for 700 elements, ties are
    // certain.
    std::vector<uint32_t> keys(n), values(n);
    // Few distinct keys, spread over high and low digits, so ties are common.
    for (size_t i = 0; i < n; ++i) keys[i] = (rng() % 5) * 0x10010001u;
    // Every value is its own input index, so two equal keys that changed places show up as values
    // out of order.
    std::iota(values.begin(), values.end(), 0u);

    std::vector<std::pair<uint32_t, uint32_t>> expected(n);
    for (size_t i = 0; i < n; ++i) expected[i] = {keys[i], values[i]};
    // Compares the keys alone and relies on the stable sort for ties, which is the very order the
    // device has to produce.
    std::stable_sort(expected.begin(), expected.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    // 700 keys in blocks of 32 make 22 blocks, the last with 28 keys, so equal keys are spread
    // over many blocks and their order must hold across block borders too.
    const auto [sortedKeys, sortedValues] = sort(keys, &values, 32);
    // Both sizes are checked before the loop, because sort returns empty vectors when a kernel is
    // missing.
    ASSERT_EQ(sortedKeys.size(), n);
    ASSERT_EQ(sortedValues.size(), n);
    for (size_t i = 0; i < n; ++i)
    {
        // Stops at the first wrong element, since one misplaced key usually shifts many after it.
        ASSERT_EQ(sortedKeys[i], expected[i].first) << i;
        ASSERT_EQ(sortedValues[i], expected[i].second) << i;
    }
}
} // namespace
