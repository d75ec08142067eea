// The material compile driver: records in description order, the diffuse
// entry, stack growth, failed compiles, heterogeneous volumes, the graph
// drawing, and the compile options and kernels of the material programs.
#include "ClKernels/KernelSources.h"
#include "Material/GraphCompilerSupport.h"
#include "TarnelTestSupport.h"
#include "Volume/GridBase.h"
#include "Volume/HeteroVolumeNode.h"
#include "EngineBase/KernelSettings.h"
#include "kvn/DeviceHost.h"

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

using namespace Tarnel;
using Tarnel::gm::GraphMaterialDesc;
using Tarnel::gm::GraphMaterialDescCmp;
using Tarnel::gm::ShaderNodeBase;
using TarnelTest::GraphBuilder;
using TarnelTest::N;

namespace
{
// A driver run with fresh output arrays.
struct DrvRun
{
    Array<uint4> program;
    Array<GraphMaterialDescCmp> records;
    Array<GridBase*> grids;
    bool emissiveVolume = false;
    unsigned unused = 0;
    // Starts at -1 so that a run that never compiled differs from one that returned a size.
    int stack = -1;

    // The arrays are not cleared between calls. A second compile on the same run therefore starts
    // from the old output, which the failure test uses to see what survives.
    void compile(GraphBuilder& g)
    {
        stack = g.graphs.compile(nullptr, g.buffers, program, records, grids, emissiveVolume, unused);
    }
};

// Records the kernel requests a material system makes.
class DrvRecordingDevice : public kvn::DeviceHost
{
public:
    // Builds nothing: it stores the request so that a test can compare it after the call.
    const kvn::Kernel* getKernel(const char* file, const char* kernelName, const char* options,
                                 const char* const* sources, int32_t nSources, const char* const*,
                                 int32_t nDependencies, bool useCache) const override
    {
        m_file = file;
        m_kernel = kernelName;
        m_options = options;
        // Copies the texts into strings, so the comparison does not depend on how long the
        // caller's array lives.
        m_sources.assign(sources, sources + nSources);
        m_nDependencies = nDependencies;
        m_useCache = useCache;
        // The device's own address serves as a recognisable non-null result. It is no kernel and
        // must only be compared, not used.
        return reinterpret_cast<const kvn::Kernel*>(this);
    }
    // Mutable because the overridden getKernel is const.
    mutable std::string m_file, m_kernel, m_options;
    mutable std::vector<std::string> m_sources;
    // -1 tells "no request yet" from a request with 0 dependencies.
    mutable int32_t m_nDependencies = -1;
    mutable bool m_useCache = false;
};

// Also removes the default material a builder starts with, so that record 0 and the stack size
// belong to the test's own descriptions.
void drvClearDescriptions(GraphBuilder& g)
{
    while (g.graphs.getGraphMaterialDescCount() > 0)
    {
        // The list shrinks with each removal, so index 0 is always the next one.
        GraphMaterialDesc* d = g.graphs.getGraphMaterialDescAt(0);
        g.graphs.removeDesc(d);
        // The reference goes last, because removeDesc still needs the description.
        d->removeReference();
    }
}
} // namespace

TEST(GraphCompileDriver, RecordsInDescriptionOrder)
{
    GraphBuilder g;
    ShaderNodeBase* emissive = g.node(NODE_CLOSURE_EMISSIVE);
    ShaderNodeBase* microfacet = g.node(NODE_CLOSURE_MICROFACET);
    ShaderNodeBase* diffuse = g.node(NODE_CLOSURE_DIFFUSE, {{0, g.constant(0.2f)}});
    // The microfacet closure is shared with the next description. It is still written once for
    // each of them, at words 4 and 11.
    GraphMaterialDesc* layered = g.desc("layered", g.node(NODE_ADD_CLOSURE, {{0, microfacet}, {1, diffuse}}));
    GraphMaterialDesc* glow = g.desc("glow", g.node(NODE_ADD_CLOSURE, {{0, emissive}, {1, microfacet}}));
    DrvRun run;
    run.compile(g);
    ASSERT_EQ(run.records.getSize(), 3u);
    // The default material: its diffuse closure is the root.
    EXPECT_EQ(run.records[0].m_surface, 0u);
    EXPECT_EQ(run.records[0].m_diffuse, 0u);
    EXPECT_EQ(run.records[0].m_matId, static_cast<uint32_t>(g.graphs.getGraphMaterialDescAt(0)->m_id));
    // Words 3 to 8: ADD, microfacet and its continuation, the diffuse
    // closure's constant, the diffuse closure. Its block starts after the
    // microfacet's last word.
    EXPECT_EQ(run.records[1].m_surface, 3u);
    // The entry points at the first word of the operand block, not at the closure: the constant
    // takes words 6 and 7 and the closure word 8.
    EXPECT_EQ(run.records[1].m_diffuse, 6u);
    EXPECT_EQ(run.records[1].m_matId, static_cast<uint32_t>(layered->m_id));
    EXPECT_EQ(run.records[2].m_surface, 9u);
    // N marks an entry that is absent; this description has no diffuse closure.
    EXPECT_EQ(run.records[2].m_diffuse, N);
    // ADD is word 9, the emissive closure word 10, and the microfacet with its continuation words
    // 11 and 12, which makes 13 words in all.
    EXPECT_EQ(run.records[2].m_emissive, 10u);
    EXPECT_EQ(run.records[2].m_heteroVolumeNode, N);
    EXPECT_EQ(run.program.getSize(), 13u);
    EXPECT_EQ(glow->m_emissive, emissive) << "the compiled emissive closure is kept on the description";
    EXPECT_FALSE(run.emissiveVolume);
}

// The size grows in steps of 32 until the need fits. 40 slots end at the rounded 64, while 200
// slots step up to 224 but are stored and returned as exactly 200.
TEST(GraphCompileDriver, StackGrowth)
{
    {
        GraphBuilder g;
        drvClearDescriptions(g);
        tarneltest::EngineLog log;
        DrvRun empty;
        // With nothing to compile, the size set beforehand must come back unchanged.
        g.graphs.m_stackSize = 7;
        empty.compile(g);
        EXPECT_EQ(empty.stack, 7);
        EXPECT_EQ(empty.program.getSize(), 0u);
        EXPECT_EQ(empty.records.getSize(), 0u);
        // The whole text is compared, so any additional message would fail here, a growth message
        // included.
        EXPECT_EQ(log.text(), "  Mat:\tGraphMaterialSystemCompile\n"
                              "  Mat:\tMaxStackSize of the largest shader in the scene: 7\n");
    }
    {
        GraphBuilder g;
        drvClearDescriptions(g);
        g.desc("forty", g.node(NODE_CLOSURE_DIFFUSE, {{0, g.slots(40)}}));
        tarneltest::EngineLog log;
        LogWriter::getInstance().resetFilter();
        // Everything except the material category stays enabled, so silence shows that the
        // driver's messages belong to that category.
        LogWriter::getInstance().addFilter(LOG_ALL & ~LOG_MAT);
        DrvRun first, second;
        first.compile(g);
        EXPECT_EQ(first.stack, 64);
        EXPECT_EQ(log.text(), "") << "quiet without the material category";
        LogWriter::getInstance().addFilter(LOG_MAT);
        first.compile(g);
        EXPECT_EQ(log.text().find("was too small"), std::string::npos) << "the system's size already fits";
        // A run with empty arrays gives the same size without growing, because the size is kept in
        // the material system and not in the run.
        second.compile(g);
        EXPECT_EQ(second.stack, 64);
        EXPECT_EQ(g.graphs.m_stackSize, 64);
        EXPECT_EQ(log.text().find("was too small"), std::string::npos) << log.text();

        // A new system starts at 0 again, so this one does report growth, into the log opened
        // above.
        GraphBuilder fresh;
        drvClearDescriptions(fresh);
        fresh.desc("forty", fresh.node(NODE_CLOSURE_DIFFUSE, {{0, fresh.slots(40)}}));
        DrvRun run;
        run.compile(fresh);
        // One step gives 32, less than the 40 slots needed; the second gives 64.
        EXPECT_NE(log.text().find("MaxStackSize of 0 was too small, increasing by 2 steps to 64 \n"), std::string::npos)
            << log.text();
        EXPECT_NE(log.text().find("MaxStackSize of the largest shader in the scene: 64\n"), std::string::npos);
    }
    {
        GraphBuilder g;
        drvClearDescriptions(g);
        // 100 slots in the colour, 100 in the normal: their sum counts.
        g.desc("big", g.node(NODE_CLOSURE_DIFFUSE, {{0, g.slots(100)}, {1, g.slots(100)}}));
        tarneltest::EngineLog log;
        DrvRun run;
        run.compile(g);
        EXPECT_EQ(run.stack, 200);
        EXPECT_EQ(g.graphs.m_stackSize, 200);
        const std::string text = log.text();
        // Six steps give 192, still below 200, so a seventh is needed.
        EXPECT_NE(text.find("MaxStackSize of 0 was too small, increasing by 7 steps to 224 \n"), std::string::npos);
        EXPECT_NE(text.find("Material stack size is larger 200\n"), std::string::npos) << text;
        std::string options;
        // The option carries the stored 200, not the 224 of the last step.
        g.graphs.getCompileOption(options);
        EXPECT_EQ(options, " -D STACK_SIZE=200");
    }
}

// A compile must take effect completely or not at all: on an error the program, the records, the
// stack size and the closures kept on the descriptions all stay as the last good run left them.
TEST(GraphCompileDriver, FailedCompileKeepsPreviousPrograms)
{
    GraphBuilder g;
    ShaderNodeBase* emissive = g.node(NODE_CLOSURE_EMISSIVE);
    GraphMaterialDesc* glow = g.desc("glow", emissive);
    DrvRun run;
    run.compile(g);
    ASSERT_EQ(run.records.getSize(), 2u);
    // Copied, because the next compile gets the same arrays as its output.
    const auto program = TarnelTest::wordsOf(run.program);
    const GraphMaterialDescCmp glowRecord = run.records[1];

    // Now glow stops emitting, and a later description nests bump maps.
    glow->m_surface = g.node(NODE_CLOSURE_DIFFUSE);
    ShaderNodeBase* inner = g.node(NODE_BUMP_MAP, {{0, g.lookup(INPUT_UV)}});
    // Input 1 of the diffuse closure is the normal; the outer bump map there takes the inner one
    // as its own input.
    g.desc("nested", g.node(NODE_CLOSURE_DIFFUSE, {{1, g.node(NODE_BUMP_MAP, {{0, inner}})}}));
    // Its 300 slots would show in the stack size if the failed run stored what it had measured.
    g.desc("huge", g.node(NODE_CLOSURE_DIFFUSE, {{0, g.slots(300)}}));
    const int stackBefore = g.graphs.m_stackSize;
    // The last argument is the expected engine error code.
    tarneltest::expectEngineCode([&] { run.compile(g); }, 5);
    EXPECT_EQ(TarnelTest::wordsOf(run.program), program);
    ASSERT_EQ(run.records.getSize(), 2u);
    EXPECT_EQ(std::memcmp(&run.records[1], &glowRecord, sizeof(glowRecord)), 0);
    EXPECT_EQ(g.graphs.m_stackSize, stackBefore);
    EXPECT_EQ(glow->m_emissive, emissive) << "descriptions keep what the kept programs say";
}

// A description with a heterogeneous volume but no volume closure gets a default closure at
// compile time. It is created once in the graph system and found again by later compiles.
TEST(GraphCompileDriver, HeterogeneousVolumeGetsOneDefaultClosure)
{
    GraphBuilder g;
    drvClearDescriptions(g);
    HeteroVolumeNode volume;
    volume.m_volumeIndex = 3;
    GraphMaterialDesc* smoke = g.desc("smoke", g.node(NODE_CLOSURE_DIFFUSE));
    smoke->m_heteroVolume = &volume;
    // Taken before the compile; the added nodes start at this index, the closure first.
    const uint64_t nodes = g.graphs.getMaterialNodeSize();

    DrvRun first;
    first.compile(g);
    ASSERT_EQ(first.records.getSize(), 1u);
    EXPECT_NE(first.records[0].m_volumeNode, N);
    EXPECT_EQ(first.records[0].m_heteroVolumeNode, 3u);
    // The default closure is reachable through the record only, so the description still counts as
    // having none.
    EXPECT_EQ(smoke->m_volume, nullptr) << "the description itself is not changed";
    EXPECT_FALSE(first.emissiveVolume) << "no emission grid";
    // The closure and its three constant inputs make four nodes.
    ASSERT_EQ(g.graphs.getMaterialNodeSize(), nodes + 4);
    const ShaderNodeBase* closure = g.graphs.m_nodes[nodes];
    EXPECT_EQ(closure->m_type, NODE_CLOSURE_VOLUME);
    const std::pair<int, float> constants[] = {{0, 10.f}, {3, 0.f}, {4, 1.f}};
    for (const auto& [slot, value] : constants)
    {
        ASSERT_NE(closure->getInputNode(slot), nullptr);
        EXPECT_EQ(closure->getInputNode(slot)->getInputFloat(0), value) << slot;
    }
    // The volume tree: the three constants, then the closure word.
    const uint32_t entry = first.records[0].m_volumeNode;
    // Each constant takes two words, so the closure word follows at 3 * 2 = 6 after the entry.
    EXPECT_EQ(first.program[entry + 6].x, NODE_CLOSURE_VOLUME);

    GridBase* grid = GridBase::allocate(0);
    volume.set(HeteroVolumeNode::GRID_EMISSION, grid);
    grid->removeReference(); // the volume holds it
    DrvRun second;
    second.compile(g);
    EXPECT_EQ(g.graphs.getMaterialNodeSize(), nodes + 4) << "the default closure is reused";
    EXPECT_TRUE(second.emissiveVolume);
    // The emission grid changes only the flag; the compiled words stay the same.
    EXPECT_EQ(TarnelTest::wordsOf(second.program), TarnelTest::wordsOf(first.program));
}

// No description is added, so the drawing covers just the default material. P0 is the material, P1
// its surface closure, and the edges run from an input to the node that uses it.
TEST(GraphCompileDriver, GraphDrawingAndPrintoutWithTheMaterialCategory)
{
    GraphBuilder g;
    tarneltest::EngineLog log;
    DrvRun run;
    run.compile(g);
    const std::string text = log.text();
    EXPECT_NE(text.find("  Mat:\t--- visualize.material.start\n  Mat:\t\ndigraph G {\nrankdir=\"RL\";\n"
                        "node[shape = box, style = \"rounded\"];\nP0->root\nsubgraph cluster0{\n"
                        "P0[label=\"mat0\"]\nP1->P0[label=\"surface\"]\n"),
              std::string::npos)
        << text;
    // The drawing has to be closed before the compile prints its first line.
    EXPECT_NE(text.find("}\n}\n\n  Mat:\t--- visualize.material.end\n  Mat:\tGraphMaterialSystemCompile\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("//[Material 0 (0)]\n"), std::string::npos);
}

// Options are appended to the caller's string. Each test string therefore checks both the added
// text and that the existing part is left alone.
TEST(GraphCompileDriver, CompileOptions)
{
    GraphBuilder g;
    std::string options = "-D A";
    Array<uint4> program;
    program.pushBack(make_uint4(NODE_CLOSURE_DIFFUSE, N, N, N));
    // Only the first lane of a word holds a node type; the same number in another lane is plain
    // data.
    program.pushBack(make_uint4(N, NODE_UV_PROCEDURAL, N, N));
    GraphMaterialSystem::getShaderFlags(program, options);
    EXPECT_EQ(options, "-D A") << "a lane holding 521 is no uv node";
    program.pushBack(make_uint4(NODE_UV_PROCEDURAL, 0, N, N));
    // Two nodes with different indices still lead to a single define.
    program.pushBack(make_uint4(NODE_UV_PROCEDURAL, 1, N, N));
    GraphMaterialSystem::getShaderFlags(program, options);
    EXPECT_EQ(options, "-D A -D HAS_NODE_UV_PROCEDURAL");

    std::string stack;
    // No compile has run and a new system's size is 0, yet the option gives 32, the size of one
    // step.
    g.graphs.getCompileOption(stack);
    EXPECT_EQ(stack, " -D STACK_SIZE=32");
    g.graphs.getCompileOption(stack);
    EXPECT_EQ(stack, " -D STACK_SIZE=32") << "defined once";
    // A size the caller has already defined wins and is not defined a second time.
    std::string own = "-D STACK_SIZE=8";
    g.graphs.getCompileOption(own);
    EXPECT_EQ(own, "-D STACK_SIZE=8");

    // Only the bodies of user textures that some node uses are compiled, so
    // a bad body fails only the scenes that use it.
    EXPECT_EQ(g.graphs.userTextureSource(), "");
    // Node 2 is created before node 0, but the source below lists 0 first: the order follows the
    // texture number, not the creation.
    ASSERT_NE(g.node(NODE_USER_TEXTURE_2), nullptr);
    ASSERT_NE(g.node(NODE_USER_TEXTURE_0), nullptr);
    // Texture 0 keeps its built-in body. In the body set here each blank becomes an empty comment,
    // so the define holds no spaces.
    g.graphs.setUserTextureCode(2, "out = 1;");
    // The bodies are source text; the options only carry a key naming them,
    // which changes with any body and never holds the code.
    EXPECT_EQ(g.graphs.userTextureSource(),
              "#define USER_TEXTURE_0_FUNC out=make_float4(sin(_uv.x*PI)*sin(_uv.y*PI),0.0f,0.f,0.f);\n"
              "#define USER_TEXTURE_2_FUNC out/**/=/**/1;\n");
    std::string exec;
    g.graphs.appendCompileOptionForShaderExec(exec);
    // rfind with position 0 matches only at the start, so this tests the prefix.
    EXPECT_EQ(exec.rfind(" -D USER_TEXTURES=0x", 0), 0u) << exec;
    EXPECT_EQ(exec.find("out"), std::string::npos) << exec;
    // The new body is as long as the old one, so a key made from the length alone would not
    // change.
    g.graphs.setUserTextureCode(2, "out = 2;");
    std::string changed;
    g.graphs.appendCompileOptionForShaderExec(changed);
    EXPECT_NE(changed, exec);
    g.graphs.setUserTextureCode(2, "out -cl-opt-disable");
    std::string hostile;
    g.graphs.appendCompileOptionForShaderExec(hostile);
    EXPECT_EQ(hostile.find("-cl-"), std::string::npos) << "user code never reaches the options";
}

TEST(GraphCompileDriver, Kernels)
{
    GraphBuilder g;
    DrvRecordingDevice device;
    char savedRoot[KernelSettings::kRootSize];
    // The root is a global shared with other tests, so it is saved here and put back at the end.
    std::memcpy(savedRoot, KernelSettings::s_clroot, sizeof(savedRoot));
    std::strcpy(KernelSettings::s_clroot, "/root/");

    // Each kernel type is built from its program's list; shader execution
    // also gets the stack size, the user-texture key and, as the first
    // source, the user texture bodies. A program whose list still names a
    // missing source is not built at all.
    const std::tuple<MaterialSystemBase::KernelType, ClKernels::KernelProgram, const char*> kinds[] = {
        {MaterialSystemBase::SHADER_EXECUTE, ClKernels::KernelProgram::GraphMaterialSystemKernels, ""},
        {MaterialSystemBase::BRDF_EVAL, ClKernels::KernelProgram::GraphMaterialSystemKernels1, "1"},
        {MaterialSystemBase::BRDF_SAMPLE, ClKernels::KernelProgram::GraphMaterialSystemKernels2, "2"},
        {MaterialSystemBase::IMPLICIT_CONNECTION, ClKernels::KernelProgram::GraphMaterialSystemKernels3, "3"},
        {MaterialSystemBase::PREPARE_IMPLICIT_CONNECTION, ClKernels::KernelProgram::GraphMaterialSystemKernels3, "3"},
    };
    // Both implicit connection types use the same program, so only the kernel name tells their
    // requests apart.
    for (const auto& [type, program, suffix] : kinds)
    {
        SCOPED_TRACE(MaterialSystemBase::kKernelNames[type]);
        // Without clearing, the request of the previous type would remain and hide that an
        // incomplete program asks for nothing.
        device.m_kernel.clear();
        device.m_sources.clear();
        const kvn::Kernel* kernel = g.graphs.getKernel(&device, type, "-D X");
        const ClKernels::ProgramSources& list = ClKernels::programSources(program);
        if (!list.complete())
        {
            EXPECT_EQ(kernel, nullptr);
            EXPECT_EQ(device.m_kernel, "") << "an incomplete program is never compiled";
            continue;
        }
        EXPECT_EQ(kernel, reinterpret_cast<const kvn::Kernel*>(&device));
        EXPECT_EQ(device.m_file, std::string("/root/Tarnel/ClKernels/GraphMaterialSystemKernels") + suffix);
        EXPECT_EQ(device.m_kernel, MaterialSystemBase::kKernelNames[type]);
        std::string expected = "-D X";
        // Shifts the comparison of the list by one when the user texture bodies come first.
        size_t first = 0;
        if (type == MaterialSystemBase::SHADER_EXECUTE)
        {
            // The text must be put together in the same order as in getKernel: the stack size
            // first, then the user texture key.
            expected += " -D STACK_SIZE=32";
            g.graphs.appendCompileOptionForShaderExec(expected);
            // Ends the test before element 0 of an empty list is read.
            ASSERT_FALSE(device.m_sources.empty());
            EXPECT_EQ(device.m_sources[0], g.graphs.userTextureSource());
            first = 1;
        }
        EXPECT_EQ(device.m_options, expected);
        ASSERT_EQ(device.m_sources.size(), first + size_t(list.count));
        // The order is compared too, since a later source may rely on definitions in an earlier
        // one.
        for (int k = 0; k < list.count; ++k) EXPECT_EQ(device.m_sources[first + size_t(k)], list.sources[k]) << k;
        EXPECT_EQ(device.m_nDependencies, 0);
        EXPECT_TRUE(device.m_useCache);
    }

    // The 5 in the cast is a kernel type outside the five handled above; the 5 at the end is the
    // error code.
    tarneltest::expectEngineCode(
        [&] { g.graphs.getKernel(&device, static_cast<MaterialSystemBase::KernelType>(5), ""); }, 5);
    EXPECT_NE(std::string(s_error.m_message).find("not implemented"), std::string::npos);
    // One character over the limit, the shortest text that must be refused.
    const std::string tooLong(GraphMaterialSystem::kMaxKernelOptionLength + 1, 'x');
    // Clears the name left by the loop, so that it stays empty only if no request follows.
    device.m_kernel.clear();
    tarneltest::expectEngineCode([&] { g.graphs.getKernel(&device, MaterialSystemBase::BRDF_EVAL, tooLong.c_str()); },
                                 5);
    EXPECT_EQ(device.m_kernel, "") << "nothing is built from a refused text";
    std::memcpy(KernelSettings::s_clroot, savedRoot, sizeof(savedRoot));
}
