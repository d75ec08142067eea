// The program lists against the published order, the texts' file
// directives, and every list but the debug program built on PoCL.
#include "Core/ClKernels/EmbeddedSources.h"
#include "Core/ClKernels/KernelSourceLists.h"
#include "Core/KernelTypes.h"
#include "KvnTestSupport.h"
#include "kvn/Buffer.h"
#include "kvn/Launcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <sstream>
#include <string>

namespace nexttest
{
namespace
{
using TarnelNext::ClKernels::Program;

// Golden holds hand-written rows giving a program's name and its ordered texts, and the host tests
// walk these rows to check the catalogue's names, lists, paths and text openings without a device.
// The device tests then compile every row's texts and run one kernel that exercises the shared
// macros. All of them ask the catalogue by Program value, so a change to a list has to be made
// here as well, in the same order. The final host test repeats part of the macro check in C++, so
// both languages are held to the same values.
struct Golden
{
    // Key for every catalogue query; the two strings beside it are only the expected answers.
    Program m_program;
    // Serves both as the expected programName and as the trace label that tells which row failed.
    const char* m_name;
    // Names carry no .cl suffix; the tests add it when they ask for the text. A single space
    // between names matters, because joined() output is compared with this string exactly.
    const char* m_texts; // space-separated, in order
};

// Written out in full, not derived from the lists under test.
const Golden kGolden[] = {
    {Program::Normalization, "NormalizationKernel", "KernelDefines Math NormalizationKernel"},
    {Program::PrefixScan, "PrefixScanKernels", "KernelDefines Math PrefixScanKernels"},
    {Program::OocCache, "OocCacheKernel", "KernelDefines OocCacheKernel"},
    {Program::RayCastSimple, "RayCastSimpleKernels",
     "KernelDefines KernelConstants Math Aabb Pixel Types SoaAccess s_Funcs s_Scene s_IntersectTriangle "
     "s_intersect4 RayCastSimpleKernels"},
    {Program::RayCastHWI, "RayCastHWIKernels",
     "KernelDefines KernelConstants Math Aabb Pixel Types SoaAccess s_Funcs s_Scene s_IntersectHWI "
     "RayCastHWIKernels"},
    {Program::RayCastCurve, "RayCastCurveKernels",
     "KernelDefines KernelConstants Math Aabb Pixel Types SoaAccess s_Funcs s_Scene s_IntersectTriangle "
     "s_Intersect s_CurveFuncs s_CurveHWI s_Curve RayCastCurveKernels"},
    {Program::RayCastOoc1, "RayCastOoc1Kernels",
     "KernelDefines KernelConstants Math Aabb Pixel Types SoaAccess s_Funcs s_Scene s_IntersectTriangle "
     "s_intersect4 RayCastOoc1Kernels"},
    {Program::RayCastOoc, "RayCastOocKernels",
     "KernelDefines KernelConstants Math Aabb Pixel Types SoaAccess s_Funcs s_Scene s_IntersectTriangle "
     "s_Intersect RayCastOocKernels"},
    {Program::PrimaryRayGenDebug, "PrimaryRayGenKernelDebug",
     "KernelDefines KernelConstants Math Aabb Pixel RandomOld s_Random Types s_Ray s_Funcs s_Scene "
     "s_IntersectTriangle s_intersect4 s_Texture s_TextureOoc s_ClosureParams s_MatXFuncs s_ShaderExec s_Brdf "
     "s_LightPdf s_Light s_LightSampler s_DebugAdapter PrimaryRayGenKernelDebug"},
    {Program::RayCastTest, "IntegratorGpuRayCastTestKernel",
     "KernelDefines KernelConstants Math Aabb Pixel Types s_Random Random SoaAccess s_Funcs s_Camera s_Scene "
     "IntegratorGpuRayCastTestKernel"},
    {Program::SimpleShader, "IntegratorGpuSimpleShaderKernel",
     "KernelDefines KernelConstants Math Aabb Pixel Types s_Random Random SoaAccess s_Funcs s_Ray s_Scene "
     "s_Texture s_TextureOoc s_ClosureParams s_Brdf LpeTypes s_Regex s_LpeState s_LightSampler Noise s_Sat "
     "s_Builtin s_MatXFuncs s_ShaderExec s_LightPdf s_Light s_EnvLight s_RayExtension PathState "
     "IntegratorGpuSimpleShaderKernel"},
    {Program::Simple, "IntegratorGpuSimpleKernel",
     "KernelDefines KernelConstants Math Aabb Pixel Types s_Random Random SoaAccess s_Funcs s_Ray s_Camera "
     "s_Scene s_Texture s_TextureOoc s_ClosureParams s_Brdf LpeTypes s_Regex s_LpeState s_LightSampler Noise "
     "s_Sat s_Builtin s_MatXFuncs s_RenderMode s_ShaderExec s_LightPdf s_Light s_EnvLight s_Aov PathState "
     "IntegratorGpuSimpleKernel"},
    {Program::SimpleFirstHit, "IntegratorGpuSimpleKernelFirstHit",
     "KernelDefines KernelConstants Math Aabb Pixel Types s_Random Random SoaAccess s_Funcs s_Ray s_Camera "
     "s_Scene s_Texture s_TextureOoc s_ClosureParams s_Brdf LpeTypes s_Regex s_LpeState s_LightSampler Noise "
     "s_Sat s_Builtin s_MatXFuncs s_RenderMode s_ShaderExec s_LightPdf s_Light s_EnvLight PathState "
     "IntegratorGpuSimpleKernelFirstHit"},
    {Program::LpeRegex, "LpeRegex", "KernelDefines KernelConstants Math Pixel LpeTypes s_Regex s_LpeRegex"},
    {Program::Contour, "IntegratorGpuContourKernel",
     "KernelDefines KernelConstants Math Aabb Pixel Types s_Random Random SoaAccess s_Funcs s_Ray s_Camera "
     "s_Scene s_Texture s_TextureOoc s_ClosureParams s_Brdf s_LightSampler Noise s_Sat s_Builtin s_MatXFuncs "
     "s_ShaderExec s_LightPdf s_Light s_EnvLight PathState IntegratorGpuContourKernel"},
};

// Rebuilds a row's m_texts form from the live list, so one string comparison covers names, order
// and length together. An empty list gives an empty string, and no separator is written before the
// first name or after the last.
std::string joined(Program p)
{
    int32_t count = 0;
    const char* const* names = TarnelNext::ClKernels::programTextNames(p, count);
    std::string out;
    for (int32_t i = 0; i < count; ++i)
        out += (i ? " " : "") + std::string(names[i]);
    return out;
}

TEST(ProgramLists, MatchThePublishedOrderAndResolveToTheirTexts)
{
    // The table has no link to the enum, so this size check is what makes a newly added program
    // fail until a row is written for it.
    ASSERT_EQ(std::size(kGolden), size_t(TarnelNext::ClKernels::kProgramCount));
    for (const Golden& g : kGolden)
    {
        SCOPED_TRACE(g.m_name);
        EXPECT_STREQ(TarnelNext::ClKernels::programName(g.m_program), g.m_name);
        EXPECT_EQ(joined(g.m_program), g.m_texts);
        int32_t count = 0;
        const char* const* names = TarnelNext::ClKernels::programTextNames(g.m_program, count);
        const TarnelNext::ClKernels::SourceList list = TarnelNext::ClKernels::programSources(g.m_program);
        // A fatal check, because the loop below indexes m_texts with the count taken from the name
        // list.
        ASSERT_EQ(list.m_count, count);
        // Both sides are char pointers, so this compares addresses and not characters: the list
        // has to refer to the very text that source() returns for that name. That the texts exist
        // at all is checked by the non-null assertion in TextsCarryTheirFileDirective.
        for (int32_t i = 0; i < count; ++i)
            EXPECT_EQ(list.m_texts[i], TarnelNext::ClKernels::source(std::string(names[i]) + ".cl")) << names[i];
    }
}

// The program name stays the same while the second argument picks the folder: 0 gives ClKernels, 2
// gives MtlKernels and 3 gives CuKernels. The returned path has no file extension.
TEST(ProgramLists, PrefixesByDeviceType)
{
    const kvn::KernelPrefixPath& paths = TarnelNext::ClKernels::kernelPrefixPath();
    EXPECT_EQ(paths.getSourcePath("NormalizationKernel", 0), "../TarnelNext/Core/ClKernels/NormalizationKernel");
    EXPECT_EQ(paths.getSourcePath("RayCastOocKernels", 2), "../TarnelNext/Core/MtlKernels/RayCastOocKernels");
    EXPECT_EQ(paths.getSourcePath("LpeRegex", 3), "../TarnelNext/Core/CuKernels/LpeRegex");
}

// Every catalogued text but six opens with the directive naming its file;
// three open with #pragma once first and two with an empty line first.
TEST(ProgramLists, TextsCarryTheirFileDirective)
{
    // For these names the test searches the whole text, so a directive further down fails too, not
    // just one at the top.
    const char* kWithout[] = {"KernelConstants", "SoaAccess", "LpeTypes", "PathState", "NormalizationKernel",
                              "OocCacheKernel"};
    std::set<std::string> names;
    // Most texts recur in several rows, KernelDefines in all of them; the set reduces them to one
    // check per text.
    for (const Golden& g : kGolden)
    {
        std::istringstream in(g.m_texts);
        for (std::string n; in >> n;)
            names.insert(n);
    }
    // Guards the walk itself: a misspelt or dropped name in the table changes the number of
    // distinct names before any text is read.
    ASSERT_EQ(names.size(), 57u);
    for (const std::string& name : names)
    {
        SCOPED_TRACE(name);
        const char* text = TarnelNext::ClKernels::source(name + ".cl");
        // Fatal, since the code below searches the text and builds a string from it, and neither
        // accepts null.
        ASSERT_NE(text, nullptr);
        const bool without = std::find(std::begin(kWithout), std::end(kWithout), name) != std::end(kWithout);
        // The first-hit text names the file of the plain simple kernel in its directive, so its
        // expected name differs from its catalogue name.
        const std::string file = name == "IntegratorGpuSimpleKernelFirstHit" ? "IntegratorGpuSimpleKernel" : name;
        std::string opening = "#line 2 \"" + file + ".cl\"\n";
        if (name == "s_Regex" || name == "s_LpeRegex" || name == "s_ClosureParams")
            opening = "#pragma once\n" + opening;
        if (name == "RayCastSimpleKernels" || name == "RayCastHWIKernels")
            opening = "\n" + opening;
        if (without)
            EXPECT_EQ(std::strstr(text, "#line"), nullptr);
        else
            EXPECT_EQ(std::string(text).substr(0, opening.size()), opening);
    }
}

// Adds nothing to the fixture but a suite name of its own: GoogleTest does not allow TEST and
// TEST_F in one suite, and ProgramLists already uses TEST.
class ProgramListsCl : public kvntest::ClFixture
{
};

// The lists build as they stand; the debug program with the shading
// statement its integrator defines (here: no closures). The build is checked
// through a probe kernel appended to the texts.
TEST_F(ProgramListsCl, BuildOnTheDevice)
{
    for (const Golden& g : kGolden)
    {
        SCOPED_TRACE(g.m_name);
        const TarnelNext::ClKernels::SourceList list = TarnelNext::ClKernels::programSources(g.m_program);
        std::vector<const char*> texts;
        // Pushed before the list's texts because the macro must be defined before the text that
        // expands it.
        if (g.m_program == Program::PrimaryRayGenDebug)
            texts.push_back("#define TNN_EXECUTE_SHADER_EXEC (void)materialIdx; (void)inputs; nClosuresOut = 0\n");
        texts.insert(texts.end(), list.m_texts, list.m_texts + list.m_count);
        // The leading newline keeps the kernel on a line of its own even if the last text ends
        // without one. A trivial kernel is enough, as it can be obtained only if everything before
        // it compiled.
        const char* probe = "\n__kernel void ProgramListProbeKernel(__global int* out) { out[0] = 1; }\n";
        texts.push_back(probe);
        // The kernel name and options are the same for every row, so the row's name goes into the
        // path to tell the programs apart.
        const std::string file = std::string("ProgramListProbe/") + g.m_name;
        const kvn::Kernel* kernel = m_device->getKernel(file.c_str(), "ProgramListProbeKernel",
                                                        "-D TN_CMJ=1 -D TN_USE_R_2=1 -D MAX_CLOSURES=6",
                                                        texts.data(), int(texts.size()), nullptr, 0, true);
        // Not fatal, so one program that fails to build does not hide the results of the rows
        // after it.
        EXPECT_NE(kernel, nullptr);
    }
}
// Every macro of the layer in one kernel, run on the device.
TEST_F(ProgramListsCl, MacroLayerOnTheDevice)
{
    // A local variable cannot have an initialiser in OpenCL C, so item 0 sets the counter and the
    // first barrier holds the others until that is done. The second barrier makes all updates
    // complete before item 0 reads the sum. Only item 0 writes out, so the results do not depend
    // on which item finishes last.
    const char* kernelText = R"CL(
ATTR_REQ_WG_S(4)
KERNEL_BEGIN void MacroLayerKernel(GLOBAL int* out)
{
    LOCAL int counter;
    if (GET_LOCAL_IDX == 0) counter = 0;
    GROUP_LDS_BARRIER;
    const int before = AtomInc(counter);
    int other;
    AtomInc1(counter, other);
    AtomAdd(counter, 10);
    GROUP_LDS_BARRIER;
    GROUP_MEM_FENCE;
    if (GET_GLOBAL_IDX == 0)
    {
        out[0] = counter;
        out[1] = NEXTMULTIPLEOF(17, 16);
        out[2] = (int)iSqrtf(-16.0f);
        out[3] = IS_EMPTY(0) && !IS_EMPTY(3);
        out[4] = (int)(TN_INVALID_IDX == 0xffffffffu);
        out[5] = (int)GET_GROUP_SIZE + (int)GET_GROUP_IDX + (int)GET_GLOBAL_IDY + (int)GET_LOCAL_IDY;
        out[6] = (int)(NULL == 0);
        out[7] = before < 8 && other < 8;
    }
}
KERNEL_END
)CL";
    // The macro texts come first, in the order the lists use, since the kernel text expands them
    // from its first line on.
    const char* texts[] = {TarnelNext::ClKernels::source("KernelDefines.cl"),
                           TarnelNext::ClKernels::source("KernelConstants.cl"),
                           TarnelNext::ClKernels::source("Math.cl"), kernelText};
    const kvn::Kernel* kernel = m_device->getKernel("ProgramListProbe/MacroLayer", "MacroLayerKernel", "", texts, 4,
                                                    nullptr, 0, true);
    ASSERT_NE(kernel, nullptr);
    kvn::Buffer<int32_t> out;
    out.allocate(m_device.get(), 8);
    kvn::Launcher launcher(m_device.get(), kernel);
    const kvn::BufferInfo buffers[] = {{&out, 0}};
    launcher.setBuffers(buffers, 1);
    float ms = 0;
    // One group of 4 x 1 items, matching the group size of 4 the kernel declares. That is also why
    // out[5] is 4: the group size is 4, and the group index and both y indices are 0.
    ASSERT_EQ(launcher.launch2D(4, 1, 4, 1, nullptr, ms), 0);
    int32_t result[8] = {};
    m_device->copyD2H(result, &out, sizeof(result), 0, nullptr);
    // The results are compared only after this wait.
    m_device->waitForCompletion();
    // Four items: two increments and an add of 10 each.
    const int32_t expected[8] = {48, 32, 4, 1, 1, 4, 1, 1};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(result[i], expected[i]) << i;
}

// The host side of the same macros. 17 rounds up to 32 while 32 is already a multiple of 16 and
// stays, and iSqrtf drops the sign of its argument, so -16 gives 4 instead of NaN.
TEST(ProgramLists, MacroLayerOnTheHost)
{
    EXPECT_EQ(NEXTMULTIPLEOF(17, 16), 32);
    EXPECT_EQ(NEXTMULTIPLEOF(32, 16), 32);
    EXPECT_EQ(iSqrtf(-16.0f), 4.0f);
    EXPECT_TRUE(IS_EMPTY(0));
    EXPECT_EQ(TN_INVALID_IDX, 0xffffffffu);
}
} // namespace
} // namespace nexttest
