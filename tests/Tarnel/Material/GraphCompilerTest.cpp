// The closure program compiler: the words and record of whole descriptions,
// default closures under empty closure inputs, constant folding, resources,
// bump maps, ambient-occlusion radii and the value-stack estimate.
#include "Light/LightTestSupport.h"
#include "Material/GraphCompilerSupport.h"
#include "TarnelTestSupport.h"

#include <functional>

using namespace Tarnel;
using Tarnel::gm::GraphMaterialDesc;
using Tarnel::gm::GraphMaterialDescCmp;
using Tarnel::gm::GraphMaterialSystemImpl;
using Tarnel::gm::ShaderNodeBase;
using TarnelTest::bitsOf;
using TarnelTest::constantWords;
using TarnelTest::GraphBuilder;
using TarnelTest::N;
using TarnelTest::Word;
using TarnelTest::wordsOf;

namespace
{
// Blocks are joined in program order, so a link in an expected word counts words, not blocks: each
// constant before it takes up two.
std::vector<Word> cmpJoin(std::initializer_list<std::vector<Word>> parts)
{
    std::vector<Word> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// m_diffuse and m_heteroVolumeNode must be N for each caller. The ior is compared exactly, which
// suits values taken unchanged from a constant; a computed ior needs a float tolerance.
void cmpExpectRecord(const GraphMaterialDescCmp& r, uint32_t surface, uint32_t emissive, uint32_t volume,
                     uint32_t transmission, float ior)
{
    EXPECT_EQ(r.m_surface, surface);
    EXPECT_EQ(r.m_diffuse, N);
    EXPECT_EQ(r.m_emissive, emissive);
    EXPECT_EQ(r.m_volumeNode, volume);
    EXPECT_EQ(r.m_hasTransmission, transmission);
    EXPECT_EQ(r.m_heteroVolumeNode, N);
    EXPECT_EQ(r.m_materialIor, ior);
}
} // namespace

TEST(GraphCompiler, LeafRootAfterEarlierWords)
{
    GraphBuilder g;
    // The filler shows that links and roots are absolute. The constant lands in words 3 and 4 and
    // the diffuse leaf in word 5 with a link to 4.
    for (int i = 0; i < 3; ++i) g.program.pushBack(make_uint4(7, 7, 7, 7));
    GraphMaterialDesc* d = g.desc("leaf", g.node(NODE_CLOSURE_DIFFUSE, {{0, g.constant(0.5f)}}));
    const GraphMaterialDescCmp r = g.compile(*d);
    // The record's surface is 3, not 5: a root names the first word of its block, where the inputs
    // of the leaf are computed, and the program runs forward from there to the leaf.
    EXPECT_EQ(wordsOf(g.program, 3), cmpJoin({constantWords(.5f, .5f, .5f, .5f), {{255, 4, N, N}}}));
    cmpExpectRecord(r, 3, N, N, 0, 0.f);
    EXPECT_EQ(r.m_matId, static_cast<uint32_t>(d->m_id));
    EXPECT_EQ(r.m_aoFalloff, 0.f);
    EXPECT_EQ(r.m_aoFalloffInv, 0.f);
}

TEST(GraphCompiler, EmptyClosureInputsGetDefaultWords)
{
    {
        GraphBuilder g;
        GraphMaterialDesc* d = g.desc("add", g.node(NODE_ADD_CLOSURE, {{0, g.node(NODE_CLOSURE_DIFFUSE)}}));
        cmpExpectRecord(g.compile(*d), 0, N, N, 0, 0.f);
        // The second and third lanes of the ADD word are the starts of its two children. The
        // connected diffuse closure is word 1 and the default for the empty slot is word 2, both
        // with the same content.
        EXPECT_EQ(wordsOf(g.program), (std::vector<Word>{{1, 1, 2, N}, {255, N, N, N}, {255, N, N, N}}));
    }
    {
        // The blend's weight is a look-up, so it stays a blend; both empty
        // closure inputs get a default word of their own, in scan order.
        GraphBuilder g;
        ShaderNodeBase* blend =
            g.node(NODE_BLEND_CLOSURE, {{0, g.lookup(INPUT_UV)}, {1, g.node(NODE_CLOSURE_MICROFACET)}});
        GraphMaterialDesc* d = g.desc("blend", g.node(NODE_ADD_CLOSURE, {{0, blend}}));
        cmpExpectRecord(g.compile(*d), 0, N, N, 0, 0.f);
        // The ADD word enters its first child at 1, the weight look-up, because the weight must be
        // computed before the blend in words 2 and 3 reads it. The blend links weight 1, the
        // microfacet closure at 4 and its default at 7. The default at 6 belongs to the ADD word,
        // which is scanned before the blend.
        EXPECT_EQ(wordsOf(g.program), (std::vector<Word>{{1, 1, 6, N},
                                                         {1280, 0, N, N},
                                                         {2, 1, 4, 7},
                                                         {N, N, N, N},
                                                         {258, N, N, N},
                                                         {N, N, N, N},
                                                         {255, N, N, N},
                                                         {255, N, N, N}}));
    }
    {
        // A volume tree's root operation is fixed up as well; no surface.
        GraphBuilder g;
        GraphMaterialDesc* d = g.desc("volume", nullptr, g.node(NODE_ADD_CLOSURE));
        // Index 0 is a valid root; only N means that a tree is absent.
        cmpExpectRecord(g.compile(*d), N, N, 0, 0, 0.f);
        EXPECT_EQ(wordsOf(g.program), (std::vector<Word>{{1, 1, 2, N}, {255, N, N, N}, {255, N, N, N}}));
    }
}

TEST(GraphCompiler, VolumeOnlyDescription)
{
    GraphBuilder g;
    GraphMaterialDesc* d =
        g.desc("v", nullptr, g.node(NODE_CLOSURE_VOLUME, {{0, g.constant(1.f, 2.f, 3.f, 4.f)}}));
    cmpExpectRecord(g.compile(*d), N, N, 0, 0, 0.f);
    // The constant fills words 0 and 1, so the volume closure, itself two words long, starts at 2
    // and links to 1.
    EXPECT_EQ(wordsOf(g.program), cmpJoin({constantWords(1.f, 2.f, 3.f, 4.f), {{269, 1, N, N}, {N, N, N, N}}}));
}

TEST(GraphCompiler, OperationChildrenAndEmission)
{
    GraphBuilder g;
    ShaderNodeBase* emissive = g.node(NODE_CLOSURE_EMISSIVE, {{0, g.constant(2.f)}});
    // Slot 2 holds the index of refraction: its constant comes back as m_materialIor, and the
    // closure being there sets m_hasTransmission.
    ShaderNodeBase* refraction = g.node(NODE_CLOSURE_REFRACTION, {{2, g.constant(1.5f)}});
    ShaderNodeBase* side = g.node(NODE_SELECT_SIDE_CLOSURE, {{0, refraction}});
    GraphMaterialDesc* d = g.desc("e", g.node(NODE_ADD_CLOSURE, {{0, emissive}, {1, side}}));
    d->m_emissive = refraction; // stale: the compile replaces it
    const GraphMaterialDescCmp r = g.compile(*d);
    // The emissive root is 1, the start of the constant that feeds the emissive leaf at word 3. It
    // is found although the closure sits below an ADD node.
    cmpExpectRecord(r, 0, 1, N, 1, 1.5f);
    EXPECT_EQ(d->m_emissive, emissive);
    // ADD word, the leaf child's block, then the operation child's block
    // (its own word, its leaf) and the default under its empty back side.
    EXPECT_EQ(wordsOf(g.program), cmpJoin({{{1, 1, 4, N}},
                                           constantWords(2.f, 2.f, 2.f, 2.f),
                                           {{267, 2, N, N}, {3, 5, 9, N}},
                                           constantWords(1.5f, 1.5f, 1.5f, 1.5f),
                                           {{264, N, N, 6}, {N, N, N, N}, {255, N, N, N}}}));

    // Recompiling a description without emission clears its link.
    d->m_surface = side;
    // The program is not cleared here, so these words go behind the earlier ones and only the
    // record and the link are checked.
    EXPECT_EQ(g.compile(*d).m_emissive, N);
    EXPECT_EQ(d->m_emissive, nullptr);
}

TEST(GraphCompiler, BlendWeightsAndMiswiredInputs)
{
    GraphBuilder g;
    ShaderNodeBase* closure0 = g.node(NODE_CLOSURE_MICROFACET);
    ShaderNodeBase* closure1 = g.node(NODE_CLOSURE_DIFFUSE);
    // A constant weight of 1 picks slot 2 at compile time. Neither the weight, the blend nor the
    // microfacet closure is written, and the diffuse closure becomes the root at word 0.
    ShaderNodeBase* blend = g.node(NODE_BLEND_CLOSURE, {{0, g.constant(1.f)}, {1, closure0}, {2, closure1}});
    GraphMaterialDesc* d = g.desc("b", blend);
    EXPECT_EQ(g.compile(*d).m_surface, 0u);
    EXPECT_EQ(wordsOf(g.program), (std::vector<Word>{{255, N, N, N}}));

    g.program.clear();
    // At 0.5 both closures are needed: the constant takes words 0 and 1, the blend 2 and 3, the
    // microfacet closure 4 and 5 and the diffuse closure 6.
    blend->connectInput(0, g.constant(0.5f));
    g.compile(*d);
    // This must be an ASSERT, since the next check indexes word 2 and would read past the end of a
    // shorter program.
    ASSERT_EQ(g.program.getSize(), 7u);
    EXPECT_EQ(wordsOf(g.program)[2], (Word{2, 1, 4, 6}));

    // Weight 0 choosing an empty closure input leaves nothing to run.
    g.program.clear();
    blend->connectInput(0, g.constant(0.f));
    blend->disconnectInput(1);
    // No default word appears here: defaults fill the empty inputs of operations that stay in the
    // program, and this blend has been folded away.
    EXPECT_EQ(g.compile(*d).m_surface, N);
    EXPECT_EQ(g.program.getSize(), 0u);

    tarneltest::EngineLog log;
    g.program.clear();
    ShaderNodeBase* select = g.node(NODE_SELECT_SIDE_CLOSURE, {{0, g.lookup(INPUT_N)}, {1, closure1}});
    select->setName("sel");
    // Both mistakes sit in one graph: a closure is wired as the blend weight, and a value is wired
    // as a closure of the side selection. The compile must report each and still finish.
    ShaderNodeBase* weighted = g.node(NODE_BLEND_CLOSURE, {{0, closure1}, {1, select}, {2, closure0}});
    weighted->setName("w");
    d->m_surface = weighted;
    g.compile(*d);
    // The refused weight leaves N in its lane, and the refused look-up is replaced by the default
    // at word 6. The leaf child is written before the operation child, so slot 2 of the blend
    // starts at word 2 and the side selection of slot 1 only at word 4.
    EXPECT_EQ(wordsOf(g.program), (std::vector<Word>{{2, N, 4, 2},
                                                     {N, N, N, N},
                                                     {258, N, N, N},
                                                     {N, N, N, N},
                                                     {3, 6, 5, N},
                                                     {255, N, N, N},
                                                     {255, N, N, N}}));
    const std::string text = log.text();
    EXPECT_NE(text.find("Input to NODE_SELECT_SIDE_CLOSURE closure node(\"sel\") must be closure, but "
                        "NODE_INPUT_LOOKUP is connected\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Input to weight  of NODE_BLEND_CLOSURE closure node(\"w\") must not be closure, but "
                        "NODE_CLOSURE_DIFFUSE is connected\n"),
              std::string::npos)
        << text;
}

TEST(GraphCompiler, ValueFolding)
{
    const Word uv = {NODE_INPUT_LOOKUP, INPUT_UV, N, N};
    const Word normal = {NODE_INPUT_LOOKUP, INPUT_N, N, N};
    struct Case
    {
        const char* name;
        // The graph is built through a function because its nodes must belong to the builder that
        // the loop makes for the case.
        std::function<ShaderNodeBase*(GraphBuilder&)> build;
        std::vector<Word> words;
        // Last word of the value as child returns it, or N when no words are expected.
        uint32_t result;
    };
    // An operation folds to one operand only if that holds in all four lanes: the constant (1, 1,
    // 1, 0) still changes w, so the product stays. 0 - x is not x, so it stays too: the zero is in
    // words 0 and 1, the look-up in 2 and the operation in 3 and 4 with links 1 and 2, hence the
    // result 4.
    const Case cases[] = {
        {"mul by ones", [](GraphBuilder& g) { return g.arithmetic(OP_MUL, g.lookup(INPUT_UV), g.constant(1.f)); },
         {uv}, 0},
        {"mul by zeros", [](GraphBuilder& g) { return g.arithmetic(OP_MUL, g.lookup(INPUT_UV), g.constant(0.f)); },
         constantWords(0.f, 0.f, 0.f, 0.f), 1},
        {"ones times empty", [](GraphBuilder& g) { return g.arithmetic(OP_MUL, g.constant(1.f), nullptr); }, {}, N},
        {"add zero", [](GraphBuilder& g) { return g.arithmetic(OP_ADD, g.constant(0.f), g.lookup(INPUT_N)); },
         {normal}, 0},
        {"sub zero", [](GraphBuilder& g) { return g.arithmetic(OP_SUB, g.lookup(INPUT_UV), g.constant(0.f)); },
         {uv}, 0},
        {"div by ones", [](GraphBuilder& g) { return g.arithmetic(OP_DIV, g.lookup(INPUT_UV), g.constant(1.f)); },
         {uv}, 0},
        {"zero minus stays", [](GraphBuilder& g) { return g.arithmetic(OP_SUB, g.constant(0.f), g.lookup(INPUT_N)); },
         cmpJoin({constantWords(0.f, 0.f, 0.f, 0.f), {normal, {513, 1, 2, N}, {N, N, OP_SUB, N}}}), 4},
        {"almost ones stays",
         [](GraphBuilder& g) { return g.arithmetic(OP_MUL, g.lookup(INPUT_UV), g.constant(1.f, 1.f, 1.f, 0.f)); },
         cmpJoin({{uv}, constantWords(1.f, 1.f, 1.f, 0.f), {{513, 0, 2, N}, {N, N, OP_MUL, N}}}), 4},
        {"lerp 0 of empty",
         [](GraphBuilder& g) { return g.node(NODE_LERP_VALUE, {{0, g.constant(0.f)}, {2, g.lookup(INPUT_UV)}}); },
         {}, N},
        {"lerp 1",
         [](GraphBuilder& g) {
             // Slot 0 is the weight. At 1 the value of slot 2 is taken and the look-up in slot 1
             // is never written.
             return g.node(NODE_LERP_VALUE, {{0, g.constant(1.f)}, {1, g.lookup(INPUT_UV)}, {2, g.lookup(INPUT_N)}});
         },
         {normal}, 0},
        {"constant tree",
         [](GraphBuilder& g) {
             // Gives 1 + 0.25 * (5 - 1) = 2.
             ShaderNodeBase* lerp =
                 g.node(NODE_LERP_VALUE, {{0, g.constant(0.25f)}, {1, g.constant(1.f)}, {2, g.constant(5.f)}});
             // The sine reads one operand, so the empty second one does not prevent folding to 0.
             ShaderNodeBase* sin0 = g.arithmetic(OP_SIN, g.constant(0.f), nullptr);
             // The whole tree collapses to a single constant: 2 * 3 + (2 + 0) = 8.
             return g.arithmetic(OP_ADD, g.arithmetic(OP_MUL, g.constant(2.f), g.constant(3.f)),
                                 g.arithmetic(OP_ADD, lerp, sin0));
         },
         constantWords(8.f, 8.f, 8.f, 8.f), 1},
        {"comparison stays", [](GraphBuilder& g) { return g.arithmetic(LT_OP, g.constant(1.f), g.constant(2.f)); },
         cmpJoin({constantWords(1.f, 1.f, 1.f, 1.f), constantWords(2.f, 2.f, 2.f, 2.f),
                  {{513, 1, 3, N}, {N, N, LT_OP, N}}}),
         5},
        {"binary with an empty operand stays", [](GraphBuilder& g) { return g.arithmetic(OP_ADD, g.constant(1.f), nullptr); },
         cmpJoin({constantWords(1.f, 1.f, 1.f, 1.f), {{513, 1, N, N}, {N, N, OP_ADD, N}}}), 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new builder starts each case with an empty program, which the expected indices rely
        // on.
        GraphBuilder g;
        EXPECT_EQ(g.child(c.build(g)), c.result);
        EXPECT_EQ(wordsOf(g.program), c.words);
    }
}

TEST(GraphCompiler, FoldingAndStackEstimates)
{
    GraphBuilder g;
    float4 v;
    EXPECT_FALSE(GraphMaterialSystemImpl::tryEvaluating(nullptr, &v));
    EXPECT_FALSE(GraphMaterialSystemImpl::tryEvaluating(g.lookup(INPUT_UV), &v));
    // Here slot 0 is 2, outside the range of a weight. Unclamped, x would be 1 + 2 * (3 - 1) = 5.
    ASSERT_TRUE(GraphMaterialSystemImpl::tryEvaluating(
        g.node(NODE_LERP_VALUE, {{0, g.constant(2.f)}, {1, g.constant(1.f)}, {2, g.constant(3.f, 4.f, 5.f, 6.f)}}), &v));
    EXPECT_EQ(v.x, 3.f) << "weight clamped to 1";
    EXPECT_EQ(v.w, 6.f);
    // Weight 0 would select the constant in slot 1, yet evaluation needs both values to be
    // constant.
    EXPECT_FALSE(GraphMaterialSystemImpl::tryEvaluatingLerp(
        g.node(NODE_LERP_VALUE, {{0, g.constant(0.f)}, {1, g.constant(1.f)}}), &v))
        << "an empty value is not constant";
    // Constant operands are not enough: the operator itself must be one that can be folded.
    EXPECT_FALSE(GraphMaterialSystemImpl::tryEvaluatingArithmetic(
        g.arithmetic(OP_MAT_MUL, g.constant(1.f), g.constant(1.f)), &v));
    // The shuffle turns (1, 2, 3, 4) into (2, 3, 4, 1), so x becomes 2.
    ASSERT_TRUE(GraphMaterialSystemImpl::tryEvaluatingArithmetic(
        g.arithmetic(OP_SHUFFLE_YZWX, g.constant(1.f, 2.f, 3.f, 4.f), g.lookup(INPUT_UV)), &v))
        << "one-operand operators ignore operand 1";
    EXPECT_EQ(v.x, 2.f);

    ShaderNodeBase* bump = g.node(NODE_BUMP_MAP, {{0, g.lookup(INPUT_UV)}});
    // The estimate follows what is left after folding: the sum of two constants costs 2, like one
    // constant, and a look-up times one costs 1, like the look-up alone. In the last row the plain
    // look-up accounts for 1 of the 6 and the bump map with its height input for the other 5.
    const std::pair<ShaderNodeBase*, int> leaves[] = {
        {nullptr, 0},
        {g.lookup(INPUT_UV), 1},
        {g.constant(1.f), 2},
        {g.arithmetic(OP_ADD, g.constant(1.f), g.constant(2.f)), 2},
        {g.arithmetic(OP_MUL, g.lookup(INPUT_UV), g.constant(1.f)), 1},
        {g.slots(5), 5},
        {g.arithmetic(OP_ADD, g.lookup(INPUT_UV), bump), 6},
    };
    for (const auto& [node, count] : leaves) EXPECT_EQ(GraphMaterialSystemImpl::calcNLeaves(node), count);
}

TEST(GraphCompiler, ResourceLanes)
{
    GraphBuilder g;
    TarnelTest::ProbeTexture other, known, unknown;
    TarnelTest::ListTextureSystem textures;
    // The lane of a resource is its position in its list, so the order of these calls matters:
    // known comes second and is expected as 1. The same goes for buffer1 below.
    textures.pushBack2(&other);
    textures.pushBack2(&known);
    DataBuffer buffer0, buffer1, stranger;
    g.buffers.pushBack(&buffer0);
    g.buffers.pushBack(&buffer1);

    // The pointer is stored without its type. The callers therefore convert textures to
    // TextureBase first, so that the address passed is that of the base object.
    auto image = [&](const void* linked) {
        ShaderNodeBase* n = g.node(NODE_IMAGE_TEXTURE);
        n->setInputPointer(0, linked);
        return n;
    };
    // The look-up in slot 1 is written before the sampler, so the sampler's own word is not word 0
    // and has to be found through the returned index.
    auto sampler = [&](const DataBuffer* linked) {
        ShaderNodeBase* n = g.node(NODE_BUFFER_SAMPLER, {{1, g.lookup(INPUT_UV)}});
        n->setInputPointer(0, linked);
        return n;
    };
    ShaderNodeBase* checker = g.node(NODE_CHECKER_TEXTURE);
    tarneltest::EngineLog log;
    // A listed resource gives its index, and an unlisted or null one gives 0xFFFFFFFF. An image
    // node linked to another node gives the negated type of that node, computed in unsigned
    // arithmetic.
    const std::pair<ShaderNodeBase*, uint32_t> cases[] = {
        {image(static_cast<const TextureBase*>(&known)), 1},
        {image(static_cast<const TextureBase*>(&unknown)), 0xFFFFFFFFu},
        {image(nullptr), 0xFFFFFFFFu},
        {image(checker), 0u - NODE_CHECKER_TEXTURE},
        {sampler(&buffer1), 1},
        {sampler(&stranger), 0xFFFFFFFFu},
        {sampler(nullptr), 0xFFFFFFFFu},
    };
    for (const auto& [node, lane] : cases)
    {
        g.program.clear();
        bool transmission = false;
        GraphMaterialDescCmp record{};
        // GraphBuilder::child would pass no texture list, so processChild is called directly here.
        const uint32_t last =
            GraphMaterialSystemImpl::processChild(node, g.program, record, &textures, g.buffers, transmission, N);
        ASSERT_NE(last, N);
        EXPECT_EQ(g.program[last].x, node->m_type);
        EXPECT_EQ(g.program[last].y, lane) << node->m_type;
    }
    const std::string text = log.text();
    // The first and last positions are equal if the message occurs once, but also if it is absent,
    // so the next check is needed as well. The null image must therefore not log it.
    EXPECT_EQ(text.find("Texture not found\n"), text.rfind("Texture not found\n")) << "logged once: " << text;
    EXPECT_NE(text.find("Texture not found\n"), std::string::npos);
}

TEST(GraphCompiler, BumpMaps)
{
    GraphBuilder g;
    ShaderNodeBase* bump = g.node(NODE_BUMP_MAP, {{0, g.lookup(INPUT_UV)}});
    g.child(g.node(NODE_CLOSURE_DIFFUSE, {{1, bump}}));
    // The bump word links its height value in the second lane and the start of the height code in
    // the last; here both are word 0. The diffuse closure then links to the bump map at word 1.
    EXPECT_EQ(wordsOf(g.program), (std::vector<Word>{{1280, 0, N, N}, {517, 0, N, 0}, {255, N, 1, N}}));

    // Side by side, each bump map has its own start.
    g.program.clear();
    ShaderNodeBase* bump2 = g.node(NODE_BUMP_MAP, {{0, g.lookup(INPUT_N)}});
    g.child(g.node(NODE_CLOSURE_MICROFACET, {{1, bump}, {3, bump2}}));
    // The second bump map starts at word 2, its own look-up, and not at 0. Otherwise running its
    // height code again would take in the first bump map too.
    EXPECT_EQ(wordsOf(g.program), (std::vector<Word>{{1280, 0, N, N},
                                                     {517, 0, N, 0},
                                                     {1280, 1, N, N},
                                                     {517, 2, N, 2},
                                                     {258, N, 1, N},
                                                     {N, 3, N, N}}));

    // A bump map inside another one's inputs.
    ShaderNodeBase* nested = g.node(NODE_BUMP_MAP, {{0, g.arithmetic(OP_ADD, bump, g.lookup(INPUT_P))}});
    // The inner bump map is not connected directly but lies below an addition, so the compiler has
    // to notice it at any depth of the height input.
    GraphMaterialDesc* d = g.desc("nested", g.node(NODE_CLOSURE_DIFFUSE, {{1, nested}}));
    tarneltest::expectEngineCode([&] { g.compile(*d); }, 5);
    EXPECT_NE(std::string(s_error.m_message).find("two Bump maps cannot be connected."), std::string::npos);
}

TEST(GraphCompiler, AmbientOcclusionRadii)
{
    struct Case
    {
        float falloff0, side0, falloff1, side1;
        // Expected m_aoFalloff and m_aoFalloffInv. Each is the largest radius among the maps that
        // look to that side, or 0 if there is none.
        float normal, opposite;
    };
    // Of the side values tried, 1 means along the normal, while 0, -1 and 2 mean the opposite
    // side. In the last row both maps fall there, and max(0.5, 0.2) = 0.5.
    const Case cases[] = {
        {0.3f, 1.f, 0.7f, 1.f, 0.7f, 0.f},
        {0.3f, 1.f, 0.7f, 0.f, 0.3f, 0.7f},
        {0.5f, -1.f, 0.2f, 2.f, 0.f, 0.5f},
    };
    for (const Case& c : cases)
    {
        GraphBuilder g;
        ShaderNodeBase* ao0 = g.node(NODE_AO_MAP, {{0, g.constant(c.falloff0)}, {1, g.constant(c.side0)}});
        ShaderNodeBase* ao1 = g.node(NODE_AO_MAP, {{0, g.constant(c.falloff1)}, {1, g.constant(c.side1)}});
        // The product keeps both maps in one tree, so a single compile must gather the radii of
        // both.
        GraphMaterialDesc* d = g.desc("ao", g.node(NODE_CLOSURE_DIFFUSE, {{0, g.arithmetic(OP_MUL, ao0, ao1)}}));
        const GraphMaterialDescCmp r = g.compile(*d);
        EXPECT_EQ(r.m_aoFalloff, c.normal);
        EXPECT_EQ(r.m_aoFalloffInv, c.opposite);
    }

    // Without constants: radius 0.1 and an error; a computed side looks
    // along the normal, an empty one (read as 0) along the opposite side.
    GraphBuilder g;
    tarneltest::EngineLog log;
    ShaderNodeBase* computed = g.node(NODE_AO_MAP, {{0, g.lookup(INPUT_UV)}, {1, g.lookup(INPUT_N)}});
    GraphMaterialDesc* d = g.desc("ao", g.node(NODE_CLOSURE_DIFFUSE, {{0, computed}}));
    GraphMaterialDescCmp r = g.compile(*d);
    EXPECT_EQ(r.m_aoFalloff, 0.1f);
    EXPECT_EQ(r.m_aoFalloffInv, 0.f);
    EXPECT_NE(log.text().find("AoMap only supports constant texture as input"), std::string::npos);
    d->m_surface = g.node(NODE_CLOSURE_DIFFUSE, {{0, g.node(NODE_AO_MAP)}});
    // The radii start afresh with each compile: the 0.1 along the normal from the previous graph
    // must be gone.
    r = g.compile(*d);
    EXPECT_EQ(r.m_aoFalloff, 0.f);
    EXPECT_EQ(r.m_aoFalloffInv, 0.1f);
}

TEST(GraphCompiler, MaterialIor)
{
    GraphBuilder g;
    tarneltest::EngineLog log;
    // A look-up has no value until shading, so the record falls back to an ior of 1 and the
    // failure is logged. The material still counts as transmitting.
    ShaderNodeBase* glass = g.node(NODE_CLOSURE_MICROFACET_REFRACTION, {{2, g.lookup(INPUT_UV)}});
    GraphMaterialDesc* d = g.desc("glass", g.node(NODE_ADD_CLOSURE, {{0, g.node(NODE_CLOSURE_DIFFUSE)}, {1, glass}}));
    const GraphMaterialDescCmp r = g.compile(*d);
    EXPECT_EQ(r.m_materialIor, 1.f);
    EXPECT_EQ(r.m_hasTransmission, 1u);
    EXPECT_NE(log.text().find("The material ior can't be evaluated at initialization.\n"), std::string::npos);
    // The new connection replaces the look-up. The sum folds to a constant at compile time, and as
    // it is computed in float it is compared with a tolerance.
    glass->connectInput(2, g.arithmetic(OP_ADD, g.constant(1.f), g.constant(0.33f)));
    EXPECT_FLOAT_EQ(g.compile(*d).m_materialIor, 1.33f);
}

TEST(GraphCompiler, CyclicGraphIsRefused)
{
    GraphBuilder g;
    ShaderNodeBase* a = g.arithmetic(OP_ADD, g.lookup(INPUT_UV), nullptr);
    ShaderNodeBase* b = g.arithmetic(OP_ADD, a, g.lookup(INPUT_N));
    // The nodes now read each other, so a walk without a check of its own would never end.
    a->setInputPointer(1, b); // a raw write passes the cycle check of connectInput
    GraphMaterialDesc* d = g.desc("cycle", g.node(NODE_CLOSURE_DIFFUSE, {{0, b}}));
    tarneltest::expectEngineCode([&] { g.compile(*d); }, 5);
    // The stack estimate is called separately because it walks the graph itself and has to refuse
    // the cycle on its own.
    tarneltest::expectEngineCode([&] { GraphMaterialSystemImpl::calcNLeaves(b); }, 5);
    // Cutting the loop leaves the builder a graph without a cycle to tear down.
    a->setInputPointer(1, nullptr);
}

TEST(GraphCompiler, SharedNodesCannotBlowUpTheProgram)
{
    // Each level reads the level below twice: 2^30 paths from a few nodes.
    GraphBuilder g;
    ShaderNodeBase* level = g.lookup(INPUT_UV);
    // Both operands are the same node, and the compiler writes words for each path instead of
    // sharing them. After 30 rounds the graph has only 31 nodes, but the look-up would be written
    // 2^30 times.
    for (int i = 0; i < 30; ++i) level = g.arithmetic(OP_ADD, level, level);
    GraphMaterialDesc* d = g.desc("shared", g.node(NODE_CLOSURE_DIFFUSE, {{0, level}}));
    // The compile has to stop with an error while the program is still growing; finishing first
    // and measuring afterwards would exhaust time and memory.
    tarneltest::expectEngineCode([&] { g.compile(*d); }, 5);
    EXPECT_NE(std::string(s_error.m_message).find("closure program too large"), std::string::npos);
}
