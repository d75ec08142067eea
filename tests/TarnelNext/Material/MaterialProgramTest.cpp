// Programs of MaterialBits records, byte for byte.
#include "Material/MaterialSystem/MaterialCompiler.h"
#include "Material/Texture/TextureBase.h"
#include "ShaderGraphFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace materialprogramtest
{
using namespace TarnelNext;
using shadergraphtest::ShaderGraph;

// All bits set. As the second word of a record it stands for no stack slot; as the fourth word of
// an image texture record it stands for no texture.
constexpr uint32_t kNone = 0xFFFFFFFFu;

// A record as its five words.
struct Rec
{
    // In the order rec() fills them: type, slot, mask, uid, options. Five 32-bit words make 20
    // bytes, the size program() relies on when it copies MaterialBits over them.
    uint32_t w[5];
};

// Constants are compared by their bit patterns, so the float is copied bytewise and not converted.
// memcpy keeps this clear of the aliasing rules.
uint32_t bits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// The defaults describe a record with no slot and no connected input. In the mask, bit i stands
// for input i: 0x9 means inputs 0 and 3.
Rec rec(uint32_t type, uint32_t slot = kNone, uint32_t mask = 0, uint32_t uid = 0, uint32_t options = 0)
{
    return {{type, slot, mask, uid, options}};
}
// The three floats take the words that other records use for mask, uid and options, which leaves
// no room for a fourth component. The .9f in the constant colour case therefore appears nowhere in
// its expected program.
Rec constant(float x, float y, float z) { return {{NODE_CONSTANT_TEXTURE, kNone, bits(x), bits(y), bits(z)}}; }
// The slot here is 0, not kNone: all words after the type are zero.
Rec end() { return {{NODE_NULL, 0, 0, 0, 0}}; }

// One line per record, words in hex with blanks between them. Two programs give equal text exactly
// when their words are equal, and a failing EXPECT_EQ prints lines that can be compared by eye.
std::string text(const std::vector<Rec>& p)
{
    std::ostringstream s;
    s << std::hex;
    for (const Rec& r : p) s << r.w[0] << " " << r.w[1] << " " << r.w[2] << " " << r.w[3] << " " << r.w[4] << "\n";
    return s.str();
}

// Compiles the graph under root and copies the result into Rec form. The last record is normalised
// only if it really is NODE_NULL, so a program that lacks its end record still differs from the
// expected one.
std::vector<Rec> program(const ShaderNodeBase* root)
{
    MaterialCompiler c;
    c.set(root);
    Tarnel::Array<MaterialBits> out;
    c.generateExecutionData(out);
    std::vector<Rec> p(out.getSize());
    // The byte count comes from MaterialBits and the destination from Rec, so both sizes must
    // agree; RecordLayout asserts that.
    std::memcpy(p.data(), out.getPtr(), out.getSize() * sizeof(MaterialBits));
    // The end record carries only its type.
    if (!p.empty() && p.back().w[0] == NODE_NULL) p.back() = end();
    return p;
}

// Gives a graph a texture with a chosen type and id. It holds no texels: sizes are 0 and the data
// pointer is null, which is enough where just the id ends up in a record.
class TestTexture : public TextureBase
{
public:
    TestTexture(TextureType type, uint32_t id) : TextureBase(type, id) {}
    int compile(const Options*) override { return 0; }
    uint64_t getNativeSize() override { return 0; }
    void getNativeData(uint8_t*, uint64_t) override {}
    uint32_t getRawSize() const override { return 0; }
    const void* begin() const override { return nullptr; }
    float4 get(int, int, int) const override { return {}; }
};

TEST(NextMaterialProgram, RecordLayout)
{
    // Both conditions are settled at compile time, so a changed layout stops the build instead of
    // failing at run time.
    static_assert(sizeof(MaterialBits) == 20);
    static_assert(sizeof(Rec) == sizeof(MaterialBits));
}

TEST(NextMaterialProgram, ProgramsByteForByte)
{
    // Static storage lets the captureless lambdas below name it, and keeps the pointer given to
    // setTexture valid for the whole run.
    static TestTexture udim(TEX_UDIM, 7);
    struct Case
    {
        const char* what;
        // Builds the graph on demand and returns its root, so that the loop can give each case a
        // graph of its own.
        std::function<const ShaderNodeBase*(ShaderGraph&)> build;
        std::vector<Rec> want;
    };
    // Each call makes a new sine node with a lookup of its own, so two calls never share a value.
    auto sine = [](ShaderGraph& g) { return g.arithmetic(OP_SIN, g.lookup(INPUT_P), nullptr); };
    const std::vector<Rec> sineRecs = {rec(NODE_INPUT_LOOKUP, kNone, 0, INPUT_P), rec(NODE_ARITHMETIC, kNone, 1, OP_SIN)};
    (void)sineRecs;
    const Case cases[] = {
        {"nothing left is a black diffuse",
         [](ShaderGraph& g) { return g.blend(g.lookup(INPUT_N), nullptr, nullptr); },
         {constant(0, 0, 0), rec(NODE_CLOSURE_DIFFUSE_OREN_NAYAR, kNone, 1), end()}},
        {"diffuse with a constant colour keeps x, y and z",
         [](ShaderGraph& g) { return g.closure<ClosureDiffuse>(g.constant(.2f, .3f, .4f, .9f)); },
         {constant(.2f, .3f, .4f), rec(NODE_CLOSURE_DIFFUSE, kNone, 1), end()}},
        {"select side skips to the back side",
         [](ShaderGraph& g) {
             // The skip counts are in records. The select side holds 2, for the front diffuse and
             // the move behind it; the move holds 2 as well, for the constant and the diffuse of
             // the back side.
             return g.op<SelectSideClosure>(g.closure<ClosureDiffuse>(), g.closure<ClosureDiffuse>(g.constant(1, 1, 1)));
         },
         {rec(NODE_SELECT_SIDE_CLOSURE, kNone, 0, 2), rec(NODE_CLOSURE_DIFFUSE), rec(NODE_OP_MOVE, 0, 0, 2),
          constant(1, 1, 1), rec(NODE_CLOSURE_DIFFUSE, kNone, 1), end()}},
        {"a texture feeding both closures of an add is looked up the second time",
         [](ShaderGraph& g) {
             // One node with two users: its first use writes slot 0, and the second becomes a
             // stack lookup of slot 0 instead of another image record.
             auto* t = g.make<ImageTexture>();
             return g.op<AddClosure>(g.closure<ClosureDiffuse>(t), g.closure<ClosurePhong>(t));
         },
         {rec(NODE_ADD_CLOSURE), rec(NODE_IMAGE_TEXTURE, 0, 0, kNone), rec(NODE_CLOSURE_DIFFUSE, kNone, 1),
          rec(NODE_STACK_LOOKUP, 0), rec(NODE_CLOSURE_PHONG, kNone, 1), end()}},
        {"a texture inside a select side is not shared",
         [](ShaderGraph& g) {
             auto* t = g.make<ImageTexture>();
             t->setTexture(&udim);
             t->m_wrapU = WRAP_PERIODIC;
             t->m_wrapV = WRAP_MIRROR;
             // One side of a select is jumped over, so a value computed there can't be relied on
             // outside. The texture is emitted without a slot inside and again, into slot 0, for
             // the Phong closure. The skip of 3 covers texture, diffuse and move; the move skips 0
             // because the back side is empty.
             return g.op<AddClosure>(g.op<SelectSideClosure>(g.closure<ClosureDiffuse>(t), nullptr),
                                     g.closure<ClosurePhong>(t));
         },
         {rec(NODE_ADD_CLOSURE), rec(NODE_SELECT_SIDE_CLOSURE, kNone, 0, 3),
          rec(NODE_IMAGE_TEXTURE, kNone, 0, 0x80000007u, 0x302), rec(NODE_CLOSURE_DIFFUSE, kNone, 1),
          rec(NODE_OP_MOVE, 0, 0, 0), rec(NODE_IMAGE_TEXTURE, 0, 0, 0x80000007u, 0x302),
          rec(NODE_CLOSURE_PHONG, kNone, 1), end()}},
        {"five shared values: the fifth is emitted at both uses",
         [sine](ShaderGraph& g) {
             auto* c = g.make<CustomTexture>();
             c->m_customId = 0x33;
             // Each sine feeds inputs i and i + 5, so all ten inputs are connected and the mask is
             // 0x3FF. The first four sines get slots 0 to 3. The fifth gets kNone, so input 9
             // repeats its lookup and sine where inputs 5 to 8 are stack lookups.
             for (int i = 0; i < 5; ++i)
             {
                 auto* s = sine(g);
                 c->connectInput(i, s);
                 c->connectInput(i + 5, s);
             }
             return g.closure<ClosureDiffuse>(c);
         },
         {rec(NODE_INPUT_LOOKUP, kNone, 0, INPUT_P), rec(NODE_ARITHMETIC, 0, 1, OP_SIN),
          rec(NODE_INPUT_LOOKUP, kNone, 0, INPUT_P), rec(NODE_ARITHMETIC, 1, 1, OP_SIN),
          rec(NODE_INPUT_LOOKUP, kNone, 0, INPUT_P), rec(NODE_ARITHMETIC, 2, 1, OP_SIN),
          rec(NODE_INPUT_LOOKUP, kNone, 0, INPUT_P), rec(NODE_ARITHMETIC, 3, 1, OP_SIN),
          rec(NODE_INPUT_LOOKUP, kNone, 0, INPUT_P), rec(NODE_ARITHMETIC, kNone, 1, OP_SIN),
          rec(NODE_STACK_LOOKUP, 0), rec(NODE_STACK_LOOKUP, 1), rec(NODE_STACK_LOOKUP, 2), rec(NODE_STACK_LOOKUP, 3),
          rec(NODE_INPUT_LOOKUP, kNone, 0, INPUT_P), rec(NODE_ARITHMETIC, kNone, 1, OP_SIN),
          rec(NODE_CUSTOM_TEXTURE, kNone, 0x3FF, 0x33), rec(NODE_CLOSURE_DIFFUSE, kNone, 1), end()}},
        {"bump map jumps back over its inputs",
         [](ShaderGraph& g) {
             auto* b = g.make<BumpMap>();
             // The sum takes three records and the UV lookup one. With the jump constant and the
             // bump record itself that makes the 6 in the constant. The mask 7 covers inputs 0 and
             // 1 plus that constant.
             b->connectInput(0, g.arithmetic(OP_ADD, g.lookup(INPUT_P), g.lookup(INPUT_N)));
             b->connectInput(1, g.lookup(INPUT_UV));
             auto* d = g.closure<ClosureDiffuse>();
             d->connectInput(1, b);
             return d;
         },
         {rec(NODE_INPUT_LOOKUP, kNone, 0, INPUT_P), rec(NODE_INPUT_LOOKUP, kNone, 0, INPUT_N),
          rec(NODE_ARITHMETIC, kNone, 3, OP_ADD), rec(NODE_INPUT_LOOKUP, kNone, 0, INPUT_UV), constant(6, 0, 0),
          rec(NODE_BUMP_MAP, kNone, 7), rec(NODE_CLOSURE_DIFFUSE, kNone, 2), end()}},
        {"glossy reflections and refractions take the anisotropic records",
         [](ShaderGraph& g) {
             // Beckmann and reflection are both expected as type 37, refraction as 38. The nested
             // add shows that operators come before their operands, in input order.
             return g.op<AddClosure>(g.closure<ClosureMicrofacetBeckmann>(),
                                     g.op<AddClosure>(g.closure<ClosureRefraction>(), g.closure<ClosureReflection>()));
         },
         {rec(NODE_ADD_CLOSURE), rec(37), rec(NODE_ADD_CLOSURE), rec(38), rec(37), end()}},
        {"blend values first, then closure0 and closure1",
         [](ShaderGraph& g) {
             // The mask 0x9 names the weight (input 0) and input 3 only. The closures on inputs 1
             // and 2 are not in it; their records follow the blend record.
             auto* b = g.blend(g.lookup(INPUT_N), g.closure<ClosureDiffuse>(), g.closure<ClosurePhong>());
             b->connectInput(3, g.constant(.5f, .5f, .5f));
             return b;
         },
         {rec(NODE_INPUT_LOOKUP, kNone, 0, INPUT_N), constant(.5f, .5f, .5f), rec(NODE_BLEND_CLOSURE, kNone, 0x9),
          rec(NODE_CLOSURE_DIFFUSE), rec(NODE_CLOSURE_PHONG), end()}},
        {"emission knows whether it is inside a select side",
         [](ShaderGraph& g) {
             // The fourth word is 1 for the emission below the select side and 0 for the one
             // outside. With an empty front side the select skips just the move.
             return g.op<AddClosure>(g.op<SelectSideClosure>(nullptr, g.closure<ClosureEmissive>()),
                                     g.closure<ClosureEmissive>());
         },
         {rec(NODE_ADD_CLOSURE), rec(NODE_SELECT_SIDE_CLOSURE, kNone, 0, 1), rec(NODE_OP_MOVE, 0, 0, 1),
          rec(NODE_CLOSURE_EMISSIVE, kNone, 0, 1), rec(NODE_CLOSURE_EMISSIVE, kNone, 0, 0), end()}},
        {"layer record before its base, distribution left out",
         [](ShaderGraph& g) {
             // Only input 2 reaches the mask, as 0x4. The lookup on input 6 leaves no record at
             // all, and the base on input 7 follows the record of its layer.
             auto* d = g.make<MatXClosureDielectricBrdf>();
             d->connectInput(2, g.constant(1.5f, 0, 0));
             d->connectInput(6, g.lookup(INPUT_UV));
             d->connectInput(7, g.closure<MatXClosureDiffuse>());
             return d;
         },
         {constant(1.5f, 0, 0), rec(MATX_CLOSURE_DIELECTRIC_BRDF, kNone, 0x4), rec(MATX_CLOSURE_DIFFUSE), end()}},
        {"image texture without texture, procedural uv",
         [](ShaderGraph& g) {
             // The constant on input 4 gives mask 0x10 and the projection goes into the uid word.
             // The image has its coordinates on input 1, hence mask 2.
             auto* uv = g.make<UvMapProcedural>();
             uv->setProjection(UV_SPHERICAL);
             uv->connectInput(4, g.constant(2, 2, 2));
             auto* t = g.make<ImageTexture>();
             t->connectInput(1, uv);
             return g.closure<ClosureDiffuse>(t);
         },
         {constant(2, 2, 2), rec(NODE_UV_PROCEDURAL, kNone, 0x10, UV_SPHERICAL), rec(NODE_IMAGE_TEXTURE, kNone, 2, kNone),
          rec(NODE_CLOSURE_DIFFUSE, kNone, 1), end()}},
    };
    for (const Case& c : cases)
    {
        ShaderGraph g;
        EXPECT_EQ(text(program(c.build(g))), text(c.want)) << c.what;
    }
}

TEST(NextMaterialProgram, RepeatedCallsAppendEqualPrograms)
{
    // A bump map is used because its program holds a jump. That jump has to be a relative count,
    // or the copy appended at record n would differ from the one at record 0.
    ShaderGraph g;
    auto* b = g.make<BumpMap>();
    b->connectInput(0, g.lookup(INPUT_P));
    auto* d = g.closure<ClosureDiffuse>();
    d->connectInput(1, b);
    MaterialCompiler c;
    c.set(d);
    Tarnel::Array<MaterialBits> out;
    c.generateExecutionData(out);
    const uint64_t n = out.getSize();
    c.generateExecutionData(out);
    // An assertion, because the comparison below reads 2 * n records.
    ASSERT_EQ(out.getSize(), 2 * n);
    EXPECT_EQ(std::memcmp(out.getPtr(), out.getPtr() + n, n * sizeof(MaterialBits)), 0);
    // lookup, the jump constant (3: one input record, itself, the bump).
    EXPECT_EQ(out[1].u.m_constant.x, 3.f);
}
} // namespace materialprogramtest
