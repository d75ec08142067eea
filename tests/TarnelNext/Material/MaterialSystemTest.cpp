// The material system: creation and ids, inputs by name, compilation, the
// queries the worlds and light samplers ask, ordering and checks.
#include "Common/LogWriter.h"
#include "Material/MaterialSystem.h"
#include "Material/MaterialSystem/CompiledMaterial.h"
#include "Material/MaterialSystem/GraphMaterialDesc.h"
#include "Material/MaterialSystem/PrincipledMaterial.h"
#include "Material/MaterialSystem/ShaderNodeKinds.h"
#include "Material/Texture/TextureBase.h"
#include "MaterialBackendFixture.h"
#include "ShaderGraphFixture.h"

#include <Math/VectorMath.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>

namespace
{
using namespace TarnelNext;
using Tarnel::make_float4;
using materialtest::MaterialBackend;
using shadergraphtest::ShaderGraph;

// A texture without texels. The tests use it where a texture pointer is wanted, as the wrong kind
// of node for closure inputs, and as a heap object for a description to delete.
class PlainTexture : public TextureBase
{
public:
    explicit PlainTexture(uint32_t id) : TextureBase(TEX_RGBA8, id) {}
    int compile(const Options*) override { return 0; }
    uint64_t getNativeSize() override { return 0; }
    void getNativeData(uint8_t*, uint64_t) override {}
    uint32_t getRawSize() const override { return 0; }
    const void* begin() const override { return nullptr; }
    float4 get(int, int, int) const override { return {0.f, 0.f, 0.f, 0.f}; }
};

// Compiles a material, null included, and returns its program as bytes that outlive the compiled
// object. On the way it checks that the reported record count matches the byte count, so that
// callers can compare whole programs with ==.
std::vector<uint8_t> programOf(MaterialSystem& system, const void* material)
{
    std::unique_ptr<CompiledMaterial> compiled(system.compile(material));
    Tarnel::Array<char> bytes;
    const uint32_t records = compiled->getExecutionData(bytes);
    EXPECT_EQ(bytes.getSize(), records * sizeof(MaterialBits));
    return {bytes.getPtr(), bytes.getPtr() + bytes.getSize()};
}

// Captures what the engine log writes in category Error while it lives.
class ErrorLog
{
public:
    // Sends the shared log to a directory that belongs to this object. Create it before the calls
    // whose messages are to be counted.
    ErrorLog()
    {
        // The process id keeps test processes that run at the same time in one working directory
        // apart.
        m_dir = std::filesystem::current_path() / ("material_log_" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_dir);
        LogWriter& log = LogWriter::getInstance();
        log.reset();
        log.setLogPath((m_dir.string() + "/").c_str());
        log.addFilter(LOG_ERROR);
    }
    // LogWriter is one instance for the whole process, so its settings are reset here before the
    // directory they name is deleted; later tests don't inherit them.
    ~ErrorLog()
    {
        LogWriter::getInstance().reset();
        std::filesystem::remove_all(m_dir);
    }
    // Reads the whole file again at each call, so counts taken from it add up from the
    // construction of this object. If the file can't be opened the result is an empty string.
    std::string text() const
    {
        std::ifstream in(LogWriter::getInstance().getLogPath());
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The search goes on one character after the start of a match, so overlapping matches count
    // too: "aa" occurs twice in "aaa".
    static size_t count(const std::string& text, const std::string& what)
    {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }

private:
    std::filesystem::path m_dir;
};

class MaterialSystemTest : public ::testing::Test
{
protected:
    // Creates a root material that the fixture owns. The returned pointer stays valid when m_roots
    // grows, because the vector moves the unique_ptrs and not the descriptions.
    GraphMaterialDesc* root()
    {
        m_roots.emplace_back(m_backend.m_system.createMaterialRoot());
        return m_roots.back().get();
    }
    MaterialSystem& ms() { return m_backend.m_system; }

    // Members are destroyed in reverse order: first the roots, then the graph with its nodes, and
    // the back end last. A description can thus still reach its nodes and its system while it goes
    // away.
    MaterialBackend m_backend;
    ShaderGraph m_graph;
    std::vector<std::unique_ptr<GraphMaterialDesc>> m_roots;
};

TEST_F(MaterialSystemTest, DefaultMaterialIsTheDiffuseProgramOfIdZero)
{
    const auto* fallback = static_cast<const GraphMaterialDesc*>(ms().getDefaultMaterial());
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(ms().getMatId(fallback), 0u);
    EXPECT_EQ(ms().getUserId(fallback), 0u);
    ASSERT_NE(fallback->m_surface, nullptr);
    EXPECT_EQ(fallback->m_surface->getShaderNodeType(), uint32_t(NODE_CLOSURE_DIFFUSE));
    EXPECT_STREQ(fallback->m_surface->getName(), "NODE_CLOSURE_DIFFUSE");

    // Later roots count on from the factory; ids are not reused.
    GraphMaterialDesc* a = root();
    GraphMaterialDesc* b = root();
    EXPECT_EQ(ms().getMatId(a), 1u);
    EXPECT_EQ(ms().getMatId(b), 2u);
    EXPECT_EQ(ms().getUserId(b), 2u);

    // The reference program. A null material and a root without a surface must both compile to
    // exactly these bytes.
    const std::vector<uint8_t> diffuse = programOf(ms(), fallback);
    EXPECT_FALSE(diffuse.empty());
    EXPECT_EQ(programOf(ms(), nullptr), diffuse);
    EXPECT_EQ(programOf(ms(), a), diffuse); // no surface
    // A surface of its own gives another program.
    ms().setInput(a, "surface", m_graph.closure<ClosureEmissive>(m_graph.constant(1, 2, 3)));
    EXPECT_NE(programOf(ms(), a), diffuse);
    // Displacement has no such fallback: without a displacement input, or without a material, the
    // result is null and not a default program.
    EXPECT_EQ(ms().compileDisplacement(a), nullptr);
    EXPECT_EQ(ms().compileDisplacement(nullptr), nullptr);
    ms().setInput(a, "displacement", m_graph.constant(0.5f, 0.5f, 0.5f));
    std::unique_ptr<CompiledMaterial> displacement(ms().compileDisplacement(a));
    ASSERT_NE(displacement, nullptr);
    Tarnel::Array<char> bytes;
    EXPECT_GT(displacement->getExecutionData(bytes), 0u);
}

TEST_F(MaterialSystemTest, CreationByTypeFollowsTheRegistry)
{
    // The caller owns what createMaterialNode returns, hence the unique_ptr.
    std::unique_ptr<ShaderNodeBase> blend(ms().createMaterialNode(NODE_BLEND_CLOSURE));
    ASSERT_NE(blend, nullptr);
    // Two different type notions meet here: the dynamic_cast checks that the number gave the right
    // class, while getType() gives the broad node category, which is not the number passed in.
    EXPECT_NE(dynamic_cast<BlendClosure*>(blend.get()), nullptr);
    EXPECT_EQ(blend->getType(), Tarnel::NODE_MATERIAL);
    // Range markers and unknown numbers make nothing.
    EXPECT_EQ(ms().createMaterialNode(NODE_CLOSURE_END), nullptr);
    EXPECT_EQ(ms().createMaterialNode(123456), nullptr);
}

TEST_F(MaterialSystemTest, DescriptionInputsTakeExactNamesOnly)
{
    GraphMaterialDesc* m = root();
    ShaderNodeBase* surface = m_graph.closure<ClosureDiffuse>();
    ShaderNodeBase* other = m_graph.closure<ClosureReflection>();
    ms().setInput(m, "surface", surface);
    // Three near misses follow: other case, empty, and a longer name that starts with "surface".
    // None may replace the closure set before.
    ms().setInput(m, "Surface", other);
    ms().setInput(m, "", other);
    ms().setInput(m, "surfaces", other);
    EXPECT_EQ(m->m_surface, surface);
    ms().setInput(m, "volume", other);
    EXPECT_EQ(m->m_volume, other);
    // The variable starts with its own address, which no node can have. A null or a node found in
    // it later was therefore written by getInput.
    void* out = &out;
    ms().getInput(m, "surface", &out);
    EXPECT_EQ(out, surface);
    ms().getInput(m, "volume", &out); // only "surface" is answered
    EXPECT_EQ(out, nullptr);

    // A principled material stands for its surface root.
    PrincipledMaterial principled(&m_backend, "principled");
    ms().setInput(m, "surface", &principled);
    // The description stores the surface root and not the pointer to the principled material that
    // was passed in.
    EXPECT_EQ(m->m_surface, principled.getSurfaceRoot());
    // Nothing is set on a principled material by name.
    ms().setInput(&principled, "surface", surface);
    EXPECT_NE(static_cast<GraphMaterialDesc*>(principled.getRootNode())->m_surface, surface);
}

TEST_F(MaterialSystemTest, NodeInputsResolveThroughTheRegistry)
{
    BlendClosure* blend = m_graph.make<BlendClosure>();
    ShaderNodeBase* c = m_graph.closure<ClosureDiffuse>();
    ConstantTexture* w = m_graph.constant(0.5f, 0.5f, 0.5f);
    struct Case
    {
        const char* name;
        // For a matching name this is the input slot it must reach. With -1 all ten slots must
        // stay empty and getInput must answer null.
        int index; // -1: nothing connected
    } cases[] = {{"weight", 0}, {"closure0", 1}, {"closure1", 2}, {"Closure1", -1}, {"nonsense", -1}};
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        // The cases share one blend node, so connections of the previous case are cleared first.
        for (int i = 0; i < 10; ++i) blend->disconnectInput(i);
        // Only the weight gets a constant. The closure names and the two unknown names are tried
        // with a closure, so a refusal there comes from the name and not from the kind of node.
        ShaderNodeBase* value = k.index == 0 ? static_cast<ShaderNodeBase*>(w) : c;
        ms().setInput(blend, k.name, value);
        // Looks at every slot, not just the wanted one, so that a value connected twice or to a
        // neighbour is noticed.
        for (int i = 0; i < 10; ++i) EXPECT_EQ(blend->getInputNode(i), i == k.index ? value : nullptr) << i;
        void* out = &out;
        ms().getInput(blend, k.name, &out);
        EXPECT_EQ(out, k.index < 0 ? nullptr : value);
    }

    // "node" holds an image's texture and a buffer sampler's buffer.
    PlainTexture texture(4);
    ImageTexture* image = m_graph.make<ImageTexture>();
    ms().setInput(image, "node", &texture);
    EXPECT_EQ(image->getTexture(), &texture);
    void* out = nullptr;
    ms().getInput(image, "node", &out);
    EXPECT_EQ(out, &texture);
    ShaderNodeBase* sampler = m_graph.make(&DataBufferSampler::create);
    int buffer = 0;
    // The sampler accepts the texture pointer as its buffer; the test asks only that the same
    // pointer comes back.
    ms().setInput(sampler, "node", &texture);
    ms().getInput(sampler, "node", &out);
    EXPECT_EQ(out, &texture);
    (void)buffer;

    // Constants hold floats whatever the name; other kinds hold none.
    float x = -1, y = -1, z = -1, ww = -1;
    ms().setInputF(w, "anything", 1, 2, 3, 4);
    ms().getInputF(w, "", x, y, z, ww);
    EXPECT_EQ(make_float4(x, y, z, ww), make_float4(1, 2, 3, 4));
    // A blend is no constant, so neither call has an effect: x still holds the 1 read from w
    // above, not the 9 passed here.
    ms().setInputF(blend, "", 9, 9, 9, 9);
    ms().getInputF(blend, "", x, y, z, ww);
    EXPECT_EQ(x, 1.f);
}

TEST_F(MaterialSystemTest, WrongNodeKindsAreRefusedAndLogged)
{
    // Opened before the first refusal, since the count below covers everything logged from here
    // on.
    ErrorLog log;
    PlainTexture texture(2);
    ClosureDiffuse* closure = m_graph.closure<ClosureDiffuse>();
    BlendClosure* blend = m_graph.make<BlendClosure>();
    ImageTexture* image = m_graph.make<ImageTexture>();
    // A texture is not a node that a closure input accepts; the input must stay empty.
    ms().setInput(blend, "closure0", &texture);
    EXPECT_EQ(blend->getInputNode(1), nullptr);
    // The reverse mistake: a closure offered where an image expects its texture.
    ms().setInput(image, "node", closure);
    EXPECT_EQ(image->getTexture(), nullptr);
    GraphMaterialDesc* m = root();
    ms().setInput(m, "surface", &texture);
    EXPECT_EQ(m->m_surface, nullptr);
    // Exactly one line for each of the three refused calls: the blend, the image and the
    // description.
    EXPECT_EQ(ErrorLog::count(log.text(), "refused"), 3u) << log.text();
    // Null still disconnects.
    ms().setInput(blend, "closure0", closure);
    // The closure is connected first, so that the null afterwards has something to remove.
    ms().setInput(blend, "closure0", nullptr);
    EXPECT_EQ(blend->getInputNode(1), nullptr);
}

TEST_F(MaterialSystemTest, IntegerInputs)
{
    Arithmetic* arithmetic = m_graph.make<Arithmetic>();
    // Arithmetic, lookup and custom texture nodes each hold a single integer, so the name makes no
    // difference; different names are used for setting and getting to show that.
    ms().setInputI(arithmetic, "whatever", 3);
    EXPECT_EQ(arithmetic->getOp(), 3u);
    int out = -1;
    ms().getInputI(arithmetic, "other", &out);
    EXPECT_EQ(out, 3);
    InputLookup* lookup = m_graph.make<InputLookup>();
    ms().setInputI(lookup, "", 5);
    ms().getInputI(lookup, "", &out);
    EXPECT_EQ(out, 5);
    CustomTexture* custom = m_graph.make<CustomTexture>();
    ms().setInputI(custom, "", 0x7001);
    EXPECT_EQ(custom->m_customId, 0x7001);

    BlendClosure* blend = m_graph.make<BlendClosure>();
    // On a blend the name does matter, and any nonzero integer turns the flag on. The 7 is not
    // kept: it reads back as 1.
    ms().setInputI(blend, "caustics", 7);
    ms().setInputI(blend, "thin_surface", 2);
    EXPECT_TRUE(blend->m_caustics);
    EXPECT_TRUE(blend->m_thinSurface);
    out = -1;
    ms().getInputI(blend, "caustics", &out);
    EXPECT_EQ(out, 1);
    // The capital letter makes this an unknown name, so the 0 must not clear the flag.
    ms().setInputI(blend, "Caustics", 0);
    EXPECT_TRUE(blend->m_caustics);
    ms().setInputI(nullptr, "caustics", 1); // only the name is looked at
}

TEST_F(MaterialSystemTest, MaterialInfoCountsClosuresUnderClosureOperators)
{
    // Gives each surface a new root, so no flags can carry over between the checks.
    auto info = [&](ShaderNodeBase* surface) {
        GraphMaterialDesc* m = root();
        ms().setInput(m, "surface", surface);
        MaterialSystem::MaterialInfo i;
        // Starts with many bits set: getMaterialInfo has to replace the flags and not merely add
        // to them.
        i.m_flags = 0xFFFF;
        ms().getMaterialInfo(m, i);
        return i.m_flags;
    };
    BlendClosure* thin = m_graph.blend(nullptr, nullptr, m_graph.closure<ClosureMicrofacetRefraction>());
    ms().setInputI(thin, "thin_surface", 5);
    EXPECT_EQ(info(thin), 13u);
    // Flags of both inputs are combined. Transparency alone gives 4, as checked next, and the
    // refraction beside it adds 1.
    EXPECT_EQ(info(m_graph.op<AddClosure>(m_graph.closure<ClosureRefraction>(), m_graph.closure<ClosureTransparent>())),
              5u);
    EXPECT_EQ(info(m_graph.closure<ClosureTransparent>()), 4u);
    // The refraction is now the operand of a multiplication. The walk doesn't go through value
    // nodes, so it isn't counted and the flags stay 0.
    Arithmetic* tinted = m_graph.arithmetic(OP_MUL, m_graph.closure<ClosureRefraction>(), m_graph.constant(1, 0, 0));
    EXPECT_EQ(info(tinted), 0u);
    MaterialSystem::MaterialInfo i;
    // With a null material the flags must still be written, here from 3 to 0.
    i.m_flags = 3;
    ms().getMaterialInfo(nullptr, i);
    EXPECT_EQ(i.m_flags, 0u);
}

TEST_F(MaterialSystemTest, EmissionIsSearchedThroughClosureOperatorsAtEveryCall)
{
    ClosureEmissive* emissive = m_graph.closure<ClosureEmissive>(m_graph.constant(2, 3, 4, 1));
    // The emissive closure sits at input 2 of a blend of weight 0.5. The estimate below is still
    // its full colour (2, 3, 4, 1): the blend weight isn't applied.
    BlendClosure* blend = m_graph.blend(m_graph.constant(0.5f, 0.5f, 0.5f), m_graph.closure<ClosureDiffuse>(), emissive);
    GraphMaterialDesc* m = root();
    ms().setInput(m, "surface", blend);
    EXPECT_TRUE(ms().hasEmissive(m));
    EXPECT_EQ(MaterialSystem::findEmission(m), emissive);
    EXPECT_EQ(MaterialSystem::estimateEmissive(m, {}, {}, {}, {}), make_float4(2, 3, 4, 1));
    // An edit after "surface" was set is seen.
    blend->disconnectInput(2);
    // Nothing is told to the material about the edit, so an answer stored when "surface" was set
    // would be wrong here.
    EXPECT_FALSE(ms().hasEmissive(m));
    EXPECT_EQ(MaterialSystem::estimateEmissive(m, {}, {}, {}, {}), make_float4(0, 0, 0, 0));

    // Under a value node the emissive closure is not found.
    GraphMaterialDesc* hidden = root();
    ms().setInput(hidden, "surface", m_graph.arithmetic(OP_MUL, emissive, m_graph.constant(1, 1, 1)));
    EXPECT_FALSE(ms().hasEmissive(hidden));

    // Textured colour: white; no colour: black.
    GraphMaterialDesc* textured = root();
    ms().setInput(textured, "surface", m_graph.closure<ClosureEmissive>(m_graph.make<ImageTexture>()));
    EXPECT_EQ(MaterialSystem::estimateEmissive(textured, {}, {}, {}, {}), make_float4(1, 1, 1, 1));
    GraphMaterialDesc* bare = root();
    ms().setInput(bare, "surface", m_graph.closure<ClosureEmissive>());
    // Being emissive depends on the closure being present, not on its colour: with no colour
    // connected the answer is still true although the estimate is black.
    EXPECT_TRUE(ms().hasEmissive(bare));
    EXPECT_EQ(MaterialSystem::estimateEmissive(bare, {}, {}, {}, {}), make_float4(0, 0, 0, 0));
    EXPECT_FALSE(ms().hasEmissive(nullptr));
    EXPECT_FALSE(ms().hasEmissive(ms().getDefaultMaterial()));
}

TEST_F(MaterialSystemTest, EmissiveBackSideNeedsSelectInputOne)
{
    // Wraps a surface in a new root and asks for its back side. In op<SelectSideClosure>(a, b) the
    // second argument becomes input 1, the side asked about.
    auto backSide = [&](ShaderNodeBase* surface) {
        GraphMaterialDesc* m = root();
        ms().setInput(m, "surface", surface);
        return MaterialSystem::hasEmissiveBackSide(m);
    };
    ShaderNodeBase* diffuse = m_graph.closure<ClosureDiffuse>();
    EXPECT_TRUE(backSide(m_graph.op<SelectSideClosure>(diffuse, m_graph.closure<ClosureEmissive>())));
    // The search continues below input 1, here through a blend to its second closure.
    EXPECT_TRUE(backSide(m_graph.op<SelectSideClosure>(
        diffuse, m_graph.blend(nullptr, diffuse, m_graph.closure<ClosureEmissive>()))));
    // Emission on the front only doesn't count, and neither does an emissive surface without a
    // select side.
    EXPECT_FALSE(backSide(m_graph.op<SelectSideClosure>(m_graph.closure<ClosureEmissive>(), diffuse)));
    EXPECT_FALSE(backSide(m_graph.closure<ClosureEmissive>()));
    EXPECT_FALSE(backSide(nullptr));
}

TEST_F(MaterialSystemTest, CausticsAreTheSurfaceBlendsFlag)
{
    BlendClosure* blend = m_graph.make<BlendClosure>();
    GraphMaterialDesc* m = root();
    ms().setInput(m, "surface", blend);
    EXPECT_FALSE(ms().hasCaustics(m));
    ms().setInputI(blend, "caustics", 1);
    EXPECT_TRUE(ms().hasCaustics(m));
    // The flag is read from the surface node itself. Below an add, even one that holds the same
    // blend twice, it is not looked for.
    ms().setInput(m, "surface", m_graph.op<AddClosure>(blend, blend));
    EXPECT_FALSE(ms().hasCaustics(m));
}

TEST_F(MaterialSystemTest, UserIdsLiveOnTheSurfaceNode)
{
    GraphMaterialDesc* m = root();
    ShaderNodeBase* surface = m_graph.closure<ClosureDiffuse>();
    ms().setUserId(m, 7); // no surface yet: nothing
    ms().setInput(m, "surface", surface);
    ms().setUserId(m, 7);
    EXPECT_EQ(ms().getMaterialSurfaceUserId(m), 7u);
    // The id set above went to the surface node. The material's own user id is still equal to its
    // material id.
    EXPECT_EQ(ms().getUserId(m), ms().getMatId(m));
    // This call takes the surface node directly. Given a description instead, as two lines below,
    // it changes nothing, so the 9 stays.
    ms().setMaterialUserId(surface, 9);
    EXPECT_EQ(surface->getUserId(), 9u);
    ms().setMaterialUserId(m, 11); // not a shader node
    EXPECT_EQ(surface->getUserId(), 9u);
    PrincipledMaterial principled(&m_backend, "principled");
    // For a principled material the id ends up on its surface root, just as it does for a
    // description.
    ms().setUserId(&principled, 5);
    EXPECT_EQ(static_cast<ShaderNodeBase*>(principled.getSurfaceRoot())->getUserId(), 5u);
    EXPECT_EQ(ms().getMaterialSurfaceUserId(nullptr), 0u);
    EXPECT_EQ(ms().getMatId(nullptr), 0u);
}

TEST_F(MaterialSystemTest, DuplicatedIdsAreCompactedAndLoggedOnce)
{
    GraphMaterialDesc* m1 = root(); // 1
    GraphMaterialDesc* m2 = root(); // 2
    GraphMaterialDesc* m3 = root(); // 3
    // Built directly with id 2, because createMaterialRoot gives each root a new id and so can't
    // produce a duplicate.
    auto twin = std::make_unique<GraphMaterialDesc>(2u, nullptr);
    const void* list[] = {m3, m2, m1, twin.get()};
    // Sorting brings equal ids next to each other: the list now reads 1, 2, 2, 3. The check then
    // closes the gap, and the first three entries are 1, 2, 3.
    ms().sortMaterialById(list, 4);
    ErrorLog log;
    ms().checkDuplicatedMaterial(list, 4);
    EXPECT_EQ(ms().getMatId(list[0]), 1u);
    EXPECT_EQ(ms().getMatId(list[1]), 2u);
    EXPECT_EQ(ms().getMatId(list[2]), 3u);
    EXPECT_EQ(ErrorLog::count(log.text(), "Duplicated material found."), 1u) << log.text();
    // A second pass over the three remaining entries finds nothing new. The log text is
    // cumulative, so the count stays at 1.
    ms().checkDuplicatedMaterial(list, 3);
    EXPECT_EQ(ErrorLog::count(log.text(), "Duplicated material found."), 1u);

    PlainTexture a(5), b(5), c(1);
    // Ids 5, 1, 5 in this order. Sorted they are 1, 5, 5, and the pair is reported once.
    TextureBase* textures[] = {&a, &c, &b};
    MaterialSystem::sortTextureById(textures, 3);
    MaterialSystem::checkDuplicatedTexture(textures, 3);
    EXPECT_EQ(textures[0], &c);
    EXPECT_EQ(textures[1]->getTextureId(), 5u);
    EXPECT_EQ(ErrorLog::count(log.text(), "Duplicated texture found."), 1u);
}

TEST_F(MaterialSystemTest, RemoveSpacesReplacesInPlace)
{
    // The blank and the newline each become a tab, so the string keeps its length.
    std::string text = "a b\nc";
    MaterialSystem::removeSpaces(text);
    EXPECT_EQ(text, "a\tb\tc");
}

TEST_F(MaterialSystemTest, ExtractSubtreeSkipsImagesAndLeaves)
{
    ConstantTexture* k = m_graph.constant(1, 1, 1);
    ShaderNodeBase* refraction = m_graph.closure<ClosureRefraction>(k);
    ShaderNodeBase* lerp = m_graph.make<LerpValue>();
    ShaderNodeBase* blend = m_graph.blend(lerp, m_graph.closure<ClosureDiffuse>(), refraction);
    GraphMaterialDesc* m = root();
    ms().setInput(m, "surface", blend);
    // The search returns the node itself, at any depth below the surface. The lerp in the next
    // line is found through the blend's weight input, so value nodes are visited too.
    EXPECT_EQ(MaterialSystemUtils::extractSubtree(m, NODE_CLOSURE_REFRACTION), refraction);
    EXPECT_EQ(MaterialSystemUtils::extractSubtree(m, NODE_LERP_VALUE), lerp);
    // The constant is in the graph, below the refraction, yet it isn't reported: constants are
    // leaves that this search passes over.
    EXPECT_EQ(MaterialSystemUtils::extractSubtree(m, NODE_CONSTANT_TEXTURE), nullptr);
    EXPECT_EQ(MaterialSystemUtils::extractSubtree(nullptr, NODE_BLEND_CLOSURE), nullptr);
}

TEST_F(MaterialSystemTest, WalksEndOnCycles)
{
    AddClosure* a = m_graph.make<AddClosure>();
    AddClosure* b = m_graph.make<AddClosure>();
    // Two adds that hold each other. A walk that just follows inputs would never return.
    a->connectInput(0, b);
    b->connectInput(0, a);
    GraphMaterialDesc* m = root();
    ms().setInput(m, "surface", a);
    MaterialSystem::MaterialInfo info;
    // The flags are not checked; what counts is that the call returns. The same holds for the
    // queries after it, which also have to report that nothing was found.
    ms().getMaterialInfo(m, info);
    EXPECT_FALSE(ms().hasEmissive(m));
    EXPECT_FALSE(MaterialSystem::hasEmissiveBackSide(m));
    EXPECT_EQ(MaterialSystemUtils::extractSubtree(m, NODE_CLOSURE_EMISSIVE), nullptr);
}

TEST_F(MaterialSystemTest, DescriptionAssignmentAndDependents)
{
    GraphMaterialDesc* target = root();
    GraphMaterialDesc* source = root();
    source->setName("source");
    ShaderNodeBase* s = m_graph.closure<ClosureDiffuse>();
    ms().setInput(source, "surface", s);
    ShaderNodeBase* keep = m_graph.closure<ClosureDiffuse>();
    target->addDependent(keep);
    // Remembered before the assignment, because the two roots were created with different ids.
    const uint32_t userId = target->m_userId;
    *target = *source;
    EXPECT_STREQ(target->getName(), "source");
    EXPECT_EQ(target->m_surface, s);
    // The assignment takes over name, surface and material id, while the user id and the list of
    // dependents remain those of the target.
    EXPECT_EQ(target->m_matId, source->m_matId);
    EXPECT_EQ(target->m_userId, userId);
    EXPECT_EQ(target->getDependents().m_dependentNodes.count(keep), 1u);
    target->m_dependents->m_dependentNodes.clear(); // keep belongs to the graph fixture

    // An imported material deletes each dependent once, through the back end.
    auto imported = std::make_unique<GraphMaterialDesc>(9u, &m_backend);
    // This node and the texture below are on the heap and have no other owner, since the
    // description hands its dependents to the back end for deletion.
    ShaderNodeBase* n = ms().createMaterialNode(NODE_CLOSURE_DIFFUSE);
    auto* t = new PlainTexture(3);
    imported->addDependent(n);
    imported->addDependent(n);
    imported->addDependent(t);
    // Runs the destructor, which is where the dependents are deleted. Although three were added,
    // two deletions are expected because n was added twice.
    imported.reset();
    ASSERT_EQ(m_backend.m_deleted.size(), 2u);
    // By now the nodes are gone, so only their addresses are compared; n and t must not be
    // dereferenced here.
    EXPECT_EQ(std::count(m_backend.m_deleted.begin(), m_backend.m_deleted.end(), static_cast<void*>(n)), 1);
    EXPECT_EQ(std::count(m_backend.m_deleted.begin(), m_backend.m_deleted.end(), static_cast<void*>(t)), 1);
}
} // namespace
