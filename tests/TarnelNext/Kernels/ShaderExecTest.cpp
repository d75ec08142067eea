// The material interpreter in its host and displacement builds, on programs
// written by hand in the compiler's form: combinators and their weights,
// side selection, emitters, pdf adjustment, textures and their fallbacks,
// bump mapping, shared values, custom textures, the array limits, and the
// once-per-process messages under concurrent runs.
#include "Base/TestSupport.h"
#include "Core/ShaderExecDisplacement.h"
#include "Material/Texture/TextureBase.h"
#include "TextureFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

namespace nexttest
{
namespace
{
using namespace TarnelNext;

// Small node programs are assembled in memory, run through the interpreter, and judged by the
// closures that come out: their number, type, pdf and colour. MatProgram appends nodes, run()
// terminates the program and executes it on a cleared closure list, and expectColour reads a
// record back. Values are written before the node that consumes them, while a combinator stands
// before the closures it weights. Later tests go through executeShader, which also adjusts the
// pdfs, and through the displacement build, which yields a vector and no closures. The last test
// runs the interpreter from eight threads and counts the log messages.
constexpr u32 kNone = TN_INVALID_IDX;

// A program under construction.
struct MatProgram
{
    std::vector<MaterialBits> bits;

    // Bit k of mask says that input k is connected; connected values are pushed in input order, so
    // the last one is on top of the stack. uid depends on the node type: a texture key, an
    // arithmetic operation, a lookup kind or a jump distance. slot names a shared value slot, and
    // kNone means that none is used. Returning the program itself allows calls to be chained.
    MatProgram& op(u32 type, u32 mask = 0, u32 uid = 0, u32 options = 0, u32 slot = kNone)
    {
        MaterialBits b;
        // Clears the whole union, so bytes the chosen member does not cover hold no leftovers.
        std::memset(&b, 0, sizeof b);
        b.m_type = type;
        b.m_secondStackIdx = slot;
        b.u.m_uidData.m_childMask = mask;
        b.u.m_uidData.m_uid = uid;
        b.u.m_uidData.m_options = options;
        bits.push_back(b);
        return *this;
    }
    // A constant fills the union through m_constant, where op() fills m_uidData, so the node has
    // neither mask nor uid.
    MatProgram& constant(float x, float y = 0.f, float z = 0.f)
    {
        MaterialBits b;
        std::memset(&b, 0, sizeof b);
        b.m_type = NODE_CONSTANT_TEXTURE;
        b.m_secondStackIdx = kNone;
        b.u.m_constant = {x, y, z};
        bits.push_back(b);
        return *this;
    }
    // A diffuse closure whose albedo is the grey g.
    MatProgram& diffuse(float g) { return constant(g, g, g).op(NODE_CLOSURE_DIFFUSE, 1u); }
    // Appends a terminator on every call. A second call is harmless because the first NODE_NULL
    // already ends the program, but the vector may reallocate, so a pointer from an earlier call
    // must not be kept.
    const MaterialBits* end()
    {
        op(NODE_NULL);
        return bits.data();
    }
};

// A flat surface facing +z, seen along a direction that points into it: the dot product of m_ng
// and m_inVec is -0.8, so this is the front side. Zeroing the record first lets tests compare two
// copies byte by byte, padding included.
ShaderInputs shadingPoint()
{
    ShaderInputs in;
    std::memset(&in, 0, sizeof in);
    in.m_ns = make_float4(0.f, 0.f, 1.f, 0.f);
    in.m_ng = in.m_ns;
    in.m_inVec = normalize3(make_float4(0.6f, 0.f, -0.8f, 0.f));
    in.m_dpdu = make_float4(1.f, 0.f, 0.f, 0.f);
    in.m_dpdv = make_float4(0.f, 1.f, 0.f, 0.f);
    // 0.25 and 0.5 are exact as half floats, so storing the uv loses nothing.
    store4HalfsFromFloat4(make_float4(0.25f, 0.5f, 0.f, 0.f), in.m_uv);
    return in;
}

// A named object rather than a temporary, since run() takes the map by reference and uses this one
// as its default.
const tnMap<u32, CustomTextureFunc> kNoCustom;

// The list is reset to MAX_CLOSURES empty records each time, so a vector reused across runs shows
// no old closures. The pdfs come back as raw weights, because shaderExec does not normalise them;
// tests that want that call adjustClosurePdfs or executeShader. Both p and in are taken by mutable
// reference: p receives a terminator, and the interpreter may write to in.
int run(MatProgram& p, ShaderInputs& in, std::vector<ClosureParams>& out, const TextureSet* tex = nullptr,
        const tnMap<u32, CustomTextureFunc>& custom = kNoCustom, u32 flags = 0)
{
    out.assign(MAX_CLOSURES, ClosureParams{});
    const MaterialBits* bits = p.end();
    return shaderExec(0, tex ? tex->m_headers.data() : nullptr, tex ? tex->m_buffer.data() : nullptr,
                      tex ? tex->m_aux.data() : nullptr, bits, flags, &in, out.data(), 0.f, 0.5f, custom, nullptr);
}

// Callers pass a tolerance of 0 where the stored colour must be exactly black.
void expectColour(const ClosureParams& c, float r, float g, float b, float tol = 0.01f)
{
    const float4 col = getCoeff(&c);
    EXPECT_NEAR(col.x, r, tol);
    EXPECT_NEAR(col.y, g, tol);
    EXPECT_NEAR(col.z, b, tol);
}

TEST(ShaderExec, EmptyProgramAndSingleRoot)
{
    ShaderInputs in = shadingPoint();
    std::vector<ClosureParams> out;
    MatProgram empty;
    EXPECT_EQ(run(empty, in, out), 0);

    // The root closure carries the initial weight, pdf 1, which the
    // adjustment leaves alone.
    MatProgram one;
    one.diffuse(0.5f);
    ASSERT_EQ(run(one, in, out), 1);
    EXPECT_EQ(out[0].m_type, NODE_CLOSURE_DIFFUSE);
    EXPECT_EQ(loadHalf(out[0].m_pdf), 1.f);
    expectColour(out[0], 0.5f, 0.5f, 0.5f);
    // With a single closure there is nothing to share the probability with, so the pdf stays 1.
    adjustClosurePdfs(1, out.data());
    EXPECT_EQ(loadHalf(out[0].m_pdf), 1.f);
}

// The plain diffuse program (a constant into a diffuse albedo), which the
// host writes without running the interpreter, and programs that only
// resemble it give the interpreter's records byte for byte.
TEST(ShaderExec, PlainDiffuseProgramsWriteWhatTheInterpreterWrites)
{
    // Finite as a float but far above the largest half float, so it exercises the overflow path of
    // the colour packing.
    const float big = 3e38f;
    std::vector<MatProgram> programs;
    // Three diffuse types times four colours make 12 programs; the colours include pure black, a
    // negative channel and channels above 1.
    for (u32 type : {NODE_CLOSURE_DIFFUSE, NODE_CLOSURE_DIFFUSE_REFRACTION, NODE_CLOSURE_DIFFUSE_OREN_NAYAR})
        for (const float4 c : {make_float4(0.73f, 0.45f, 0.09f, 0.f), make_float4(0.f, 0.f, 0.f, 0.f),
                               make_float4(-1.f, 0.5f, 2.f, 0.f), make_float4(big, 1.f, 0.f, 0.f)})
            programs.push_back(MatProgram().constant(c.x, c.y, c.z).op(type, 1u));
    // Has to be taken before the look-alikes are added, as every index below it counts as plain
    // further down.
    const size_t plainCount = programs.size();
    // Look-alikes: a connected normal, a roughness, a closure more, another
    // lobe, and a first node that is not a constant.
    programs.push_back(MatProgram().constant(0.5f).constant(0.f, 1.f, 0.f).op(NODE_CLOSURE_DIFFUSE, 3u));
    programs.push_back(MatProgram().constant(0.5f).constant(0.3f).op(NODE_CLOSURE_DIFFUSE_OREN_NAYAR, 5u));
    programs.push_back(
        MatProgram().constant(0.5f).op(NODE_CLOSURE_DIFFUSE, 1u).constant(2.f).op(NODE_CLOSURE_EMISSIVE, 1u));
    programs.push_back(MatProgram().constant(0.5f).op(NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFLECTION, 1u));
    programs.push_back(MatProgram().op(NODE_ADD_CLOSURE, 6u).diffuse(0.2f).diffuse(0.6f));
    // The second normal is tilted and has a negative z, so agreement does not hinge on an
    // axis-aligned normal.
    for (const float4 ns : {make_float4(0.f, 0.f, 1.f, 0.f), normalize3(make_float4(-0.4f, 0.7f, -0.5f, 0.f))})
        for (size_t k = 0; k < programs.size(); ++k)
        {
            // Each run gets its own inputs, so a write by one of them shows up when the two are
            // compared.
            ShaderInputs a = shadingPoint(), b = shadingPoint();
            a.m_ns = b.m_ns = ns;
            ClosureParams outA[MAX_CLOSURES], outB[MAX_CLOSURES];
            // All six records are compared, including those past the returned count, so unwritten
            // records and padding have to start out equal.
            std::memset(outA, 0, sizeof outA);
            std::memset(outB, 0, sizeof outB);
            const MaterialBits* bits = programs[k].end();
            // This entry may take the shortcut for plain programs; shaderExecProgram below always
            // interprets and serves as the reference.
            const int nA = shaderExec(0, nullptr, nullptr, nullptr, bits, 0u, &a, outA, 0.f, 0.5f, kNoCustom, nullptr);
            const int nB =
                shaderExecProgram(0, nullptr, nullptr, nullptr, bits, 0u, &b, outB, 0.f, 0.5f, kNoCustom, nullptr);
            ASSERT_EQ(nA, nB) << "program " << k;
            EXPECT_EQ(std::memcmp(outA, outB, sizeof outA), 0) << "program " << k;
            EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "program " << k;
            // The path loop writes the plain programs' closure from the
            // colour word it keeps per material; the look-alikes run.
            const bool plain = k < plainCount;
            // Wrong in either direction is a failure: a missed plain program, or a look-alike
            // whose extra input or closure would be dropped.
            ASSERT_EQ(seIsPlainDiffuse(bits), plain) << "program " << k;
            if (!plain) continue;
            ClosureParams outC[MAX_CLOSURES];
            std::memset(outC, 0, sizeof outC);
            // A plain program is a constant followed by its closure, so the closure type is found
            // in node 1.
            seSetPlainDiffuse(outC, sePlainDiffuseCoeff(bits), ns, bits[1].m_type);
            EXPECT_EQ(std::memcmp(outC, outB, sizeof outC), 0) << "program " << k;
        }
}

TEST(ShaderExec, BlendWeightsThicknessAndNoClamp)
{
    struct Case
    {
        float weight;
        float thickness; // 0: input not connected
        float w1, w2;     // pdf (weight x) of closure inputs 1 and 2
    };
    // With thickness the absorption tints input 1's weight, pdf included:
    // c.x = 1, t / cos = 0.875.
    const Case cases[] = {
        {0.3f, 0.f, 0.7f, 0.3f}, {0.3f, 0.7f, 0.7f * std::exp(-0.875f), 0.3f}, {1.5f, 0.f, -0.5f, 1.5f}};
    // Without thickness the weights are 1 - w and w, so 0.3 gives 0.7 and 0.3. A weight of 1.5
    // gives -0.5 and 1.5, which shows that it is not clamped.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.weight);
        MatProgram p;
        p.constant(c.weight);
        // Bit 0 is the blend weight; bits 1 and 2, added at the blend node, are the two closures.
        u32 mask = 1u;
        if (c.thickness > 0.f)
        {
            // Pushed after the weight because absorption colour and thickness are inputs 3 and 4.
            // Their bits must be set together with the pushes, or the node would leave values on
            // the stack.
            p.constant(1.f, 0.5f, 0.25f).constant(c.thickness);
            mask |= (1u << 3) | (1u << 4);
        }
        // Both closures are white, so each stored colour is directly the weight the blend handed
        // down.
        p.op(NODE_BLEND_CLOSURE, mask | 6u).diffuse(1.f).diffuse(1.f);
        ShaderInputs in = shadingPoint();
        std::vector<ClosureParams> out;
        ASSERT_EQ(run(p, in, out), 2);
        EXPECT_NEAR(loadHalf(out[0].m_pdf), c.w1, 1e-3f);
        EXPECT_NEAR(loadHalf(out[1].m_pdf), c.w2, 1e-3f);
        expectColour(out[1], c.w2, c.w2, c.w2);
        if (c.thickness > 0.f)
        {
            // cos between m_ns and -m_inVec is 0.8.
            const float d = c.thickness / 0.8f;
            // With d = 0.875 the three channels come to about 0.292, 0.452 and 0.562: the larger
            // the absorption, the darker the channel.
            expectColour(out[0], 0.7f * std::exp(-d), 0.7f * std::exp(-0.5f * d), 0.7f * std::exp(-0.25f * d), 0.005f);
        }
        else if (c.w1 > 0.f)
            expectColour(out[0], c.w1, c.w1, c.w1);
        else
            expectColour(out[0], 0.f, 0.f, 0.f, 0.f); // negative weights store no colour
    }
}

TEST(ShaderExec, SelectSideEmittersAndShared)
{
    // select: front (red diffuse), move over the back, back (blue diffuse
    // reading shared slot 0, which only the front computes).
    auto program = [] {
        // The jump distances count the nodes skipped. From node 0 the select skips 3 and lands on
        // the back branch at node 4; from node 3 the move skips 4 and lands on the terminator at
        // node 8. Adding or removing a node in a branch means changing the matching distance. The
        // image node has no texture, so it yields the fallback red, which it also saves in slot 0.
        MatProgram p;
        p.op(NODE_SELECT_SIDE_CLOSURE, 3u, 3u)
            .op(NODE_IMAGE_TEXTURE, 0u, kNone, 0u, 0u)
            .op(NODE_CLOSURE_DIFFUSE, 1u)
            .op(NODE_OP_MOVE, 0u, 4u)
            .op(NODE_STACK_LOOKUP, 0u, 0u, 0u, 0u)
            .constant(0.f, 0.f, 1.f)
            .op(NODE_ARITHMETIC, 3u, OP_ADD)
            .op(NODE_CLOSURE_DIFFUSE, 1u);
        return p;
    };
    struct Case
    {
        float inZ;
        float r, b;
    };
    // ng.in < 0: front; exactly 0: back, where the skipped shared value is 0.
    for (const Case& c : {Case{-1.f, 1.f, 0.f}, Case{0.f, 0.f, 1.f}, Case{1.f, 0.f, 1.f}})
    {
        // If the slot held a stale red on the back side, the sum would come out magenta, so the
        // expected red of 0 also checks that a skipped value reads as 0.
        SCOPED_TRACE(c.inZ);
        MatProgram p = program();
        ShaderInputs in = shadingPoint();
        // m_ng is (0, 0, 1), so the deciding dot product equals inZ. The vector is not normalised,
        // as only the sign matters here.
        in.m_inVec = make_float4(1.f, 0.f, c.inZ, 0.f);
        std::vector<ClosureParams> out;
        ASSERT_EQ(run(p, in, out), 1);
        expectColour(out[0], c.r, 0.f, c.b);
    }

    // An emitter without a select node above, hit from behind: a closure
    // with zero colour and zero pdf that still counts. With uid 1 it emits.
    for (u32 uid : {0u, 1u})
    {
        MatProgram p;
        p.constant(2.f, 2.f, 2.f).op(NODE_CLOSURE_EMISSIVE, 1u, uid);
        ShaderInputs in = shadingPoint();
        // Turns the dot product with m_ng from -0.8 to 0.8, which is the back side.
        in.m_inVec = -in.m_inVec;
        std::vector<ClosureParams> out;
        ASSERT_EQ(run(p, in, out), 1);
        EXPECT_EQ(out[0].m_type, NODE_CLOSURE_EMISSIVE);
        EXPECT_EQ(loadHalf(out[0].m_pdf), uid ? 1.f : 0.f);
        const float e = uid ? 2.f : 0.f;
        expectColour(out[0], e, e, e, uid ? 0.02f : 0.f);
    }
}

TEST(ShaderExec, ExecuteShaderAdjustsPdfs)
{
    // add(diffuse 0.2, blend 0 (diffuse 0.6, diffuse 0.9)): the last closure
    // gets weight 0 and keeps pdf 0.
    MatProgram p;
    // A blend weight of 0 gives the 0.6 closure the full weight and the 0.9 closure none.
    // Normalising by colour then yields 0.2 / 0.8 = 0.25 and 0.6 / 0.8 = 0.75.
    p.op(NODE_ADD_CLOSURE, 6u).diffuse(0.2f).constant(0.f).op(NODE_BLEND_CLOSURE, 7u).diffuse(0.6f).diffuse(0.9f);
    p.op(NODE_NULL);
    // The 64 leading bytes put the program at a non-zero offset, and it is registered under
    // material 1, so ignoring either the offset or the index would read zeros instead of the
    // program.
    std::vector<u8> bytes(64, 0);
    const size_t at = bytes.size();
    bytes.resize(at + p.bits.size() * sizeof(MaterialBits));
    std::memcpy(bytes.data() + at, p.bits.data(), p.bits.size() * sizeof(MaterialBits));
    MaterialHeader headers[2];
    std::memset(headers, 0, sizeof headers);
    headers[1].m_surface = u32(at);
    ShaderInputs in = shadingPoint();
    std::vector<ClosureParams> out(MAX_CLOSURES);
    // Returns 3 and not 2: a closure of weight 0 still occupies a record.
    ASSERT_EQ(executeShader(0, nullptr, nullptr, nullptr, bytes.data(), headers, 1u, 0.f, 0.5f, &in, out.data(),
                            kNoCustom, nullptr),
              3);
    // All colours are grey, so the x channel alone equals the average.
    const float avg0 = getCoeff(&out[0]).x, avg1 = getCoeff(&out[1]).x;
    EXPECT_NEAR(loadHalf(out[0].m_pdf), avg0 / (avg0 + avg1), 1e-3f);
    EXPECT_NEAR(loadHalf(out[0].m_pdf), 0.25f, 2e-3f);
    EXPECT_NEAR(loadHalf(out[1].m_pdf), 0.75f, 2e-3f);
    EXPECT_EQ(loadHalf(out[2].m_pdf), 0.f);
}

TEST(ShaderExec, ImageTexturesAndTheirFallbacks)
{
    TextureSet tex;
    // 4 x 4 bytes, texel (i, j) = (10 i + 5, 10 j + 5, 0, 255), indexed.
    std::vector<uint8_t> texels;
    // Rows are the outer loop, so texel (i, j) starts at byte 4 * (j * 4 + i).
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) texels.insert(texels.end(), {uint8_t(10 * i + 5), uint8_t(10 * j + 5), 0, 255});
    const u32 indexed = tex.add(header(1, TEX_FLAG_INDEXED | TEX_FLAG_RESIDENT, 4, 4), texels);
    // 3 x 1 bytes with red 0, 100, 200: u = 0.5 lands on the middle texel.
    const u32 strip = tex.add(header(1, TEX_FLAG_RESIDENT, 3, 1), {0, 0, 0, 255, 100, 0, 0, 255, 200, 0, 0, 255});
    struct Case
    {
        const char* name;
        u32 uid;
        float u, v;
        float r, g, b;
    };
    // A NaN coordinate reads the same middle texel as u = 0.5. That is the texel's centre, so its
    // neighbours would not mix in even with filtering.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"missing", kNone, 0.f, 0.f, 1.f, 0.f, 0.f},
        {"indexed clamps", indexed, -3.7f, 9.2f, 5.f / 255.f, 35.f / 255.f, 0.f},
        {"indexed", indexed, 2.9f, 1.1f, 25.f / 255.f, 15.f / 255.f, 0.f},
        {"nan uv", strip, nan, 0.f, 100.f / 255.f, 0.f, 0.f},
    };
    // For the indexed texture u and v are texel positions: (2.9, 1.1) reads texel (2, 1), and
    // (-3.7, 9.2) clamps to (0, 3), whose green is 35.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MatProgram p;
        // The uv is input 1, hence mask 2. The options word carries the wrap mode of u in its low
        // byte and that of v in the next one.
        p.constant(c.u, c.v).op(NODE_IMAGE_TEXTURE, 2u, c.uid, u32(WRAP_CLAMP) | (u32(WRAP_CLAMP) << 8));
        p.op(NODE_CLOSURE_DIFFUSE, 1u);
        ShaderInputs in = shadingPoint();
        std::vector<ClosureParams> out;
        ASSERT_EQ(run(p, in, out, &tex), 1);
        expectColour(out[0], c.r, c.g, c.b, 0.004f);
    }
}

TEST(ShaderExec, ValueNodes)
{
    struct Case
    {
        const char* name;
        MatProgram program; // leaves the albedo of a diffuse closure
        float r, g, b;
    };
    ShaderInputs base = shadingPoint();
    // z is far from the other two, so it would stand out if it leaked into the planar result,
    // whose blue has to be 0.
    base.m_p = make_float4(0.25f, -0.5f, 7.f, 0.f);
    std::vector<Case> cases;
    {
        MatProgram p;
        p.op(NODE_UV_PROCEDURAL, 0u, UV_PLANAR);
        cases.push_back({"planar", p, 0.75f, 0.f, 0.f});
    }
    {
        MatProgram p;
        p.constant(0.5f).op(NODE_UV_PROCEDURAL, 1u << 5, UV_PROJECT);
        cases.push_back({"project beyond", p, 0.f, 0.f, 0.f}); // (-1, -1, -1) stores as 0
    }
    {
        MatProgram p;
        // Unclamped, a factor of 2 would overshoot to 0.2 + 2 * 0.4 = 1.0 in red; the expected
        // result is the second end point itself.
        p.constant(2.f).constant(0.2f, 0.2f, 0.2f).constant(0.6f, 0.4f, 1.f).op(NODE_LERP_VALUE, 7u);
        cases.push_back({"lerp clamps", p, 0.6f, 0.4f, 1.f});
    }
    {
        MatProgram p;
        // Adding 0.5 makes the lookup's own value visible: the sum is 0.5 only if the unsupported
        // kind counts as 0.
        p.op(NODE_INPUT_LOOKUP, 0u, INPUT_P_LOCAL).constant(0.5f, 0.5f, 0.5f).op(NODE_ARITHMETIC, 3u, OP_ADD);
        cases.push_back({"unsupported lookup", p, 0.5f, 0.5f, 0.5f});
    }
    {
        MatProgram p;
        // The sum is 0.5 only if the unhandled node stands for 1. Had the 0.3 passed through, the
        // result would be -0.2, which stores as 0.
        p.constant(0.3f).op(NODE_AO_MAP, 1u).constant(-0.5f, -0.5f, -0.5f).op(NODE_ARITHMETIC, 3u, OP_ADD);
        cases.push_back({"unhandled node", p, 0.5f, 0.5f, 0.5f});
    }
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The cases leave just a value on the stack; the closure that turns it into a readable
        // colour is appended here.
        c.program.op(NODE_CLOSURE_DIFFUSE, 1u);
        ShaderInputs in = base;
        std::vector<ClosureParams> out;
        ASSERT_EQ(run(c.program, in, out), 1);
        expectColour(out[0], c.r, c.g, c.b);
    }

    // Random lookups: one value per shape, another per primitive.
    auto lookup = [&](u32 kind, u32 shape, u32 prim) {
        // Returns the packed colour word, so equal random values compare exactly. Changing only
        // the index a lookup ignores must leave the word as it was.
        MatProgram p;
        p.op(NODE_INPUT_LOOKUP, 0u, kind).op(NODE_CLOSURE_DIFFUSE, 1u);
        ShaderInputs in = base;
        in.m_shapeIdx = shape;
        in.m_primIdx = prim;
        std::vector<ClosureParams> out;
        run(p, in, out);
        return out[0].m_coeffxyz;
    };
    EXPECT_EQ(lookup(INPUT_SHAPE_RANDOM, 3, 1), lookup(INPUT_SHAPE_RANDOM, 3, 9));
    EXPECT_NE(lookup(INPUT_SHAPE_RANDOM, 3, 1), lookup(INPUT_SHAPE_RANDOM, 4, 1));
    EXPECT_EQ(lookup(INPUT_PRIMITIVE_RANDOM, 3, 1), lookup(INPUT_PRIMITIVE_RANDOM, 8, 1));
    EXPECT_NE(lookup(INPUT_PRIMITIVE_RANDOM, 3, 1), lookup(INPUT_PRIMITIVE_RANDOM, 3, 2));
}

TEST(ShaderExec, BumpRunsThreePassesAndRestoresUv)
{
    for (bool height : {true, false})
    {
        SCOPED_TRACE(height);
        MatProgram p;
        // Stays on the stack while the bump node evaluates its inputs repeatedly. The diffuse node
        // pops the normal as input 1 and this as input 0, so a bump that disturbed the stack would
        // spoil the closure.
        p.constant(1.f, 1.f, 1.f); // albedo, below the normal
        if (height) p.op(NODE_INPUT_LOOKUP, 0u, INPUT_UV); // height = u
        p.constant(1.f).constant(height ? 4.f : 3.f).op(NODE_BUMP_MAP, height ? 7u : 6u);
        p.op(NODE_CLOSURE_DIFFUSE, 3u);
        ShaderInputs in = shadingPoint();
        const ShaderInputs before = in;
        std::vector<ClosureParams> out;
        ASSERT_EQ(run(p, in, out), 1);
        // The height passes shift the uv in place, so a missing restore would move the lookups of
        // all nodes after the bump.
        EXPECT_EQ(std::memcmp(in.m_uv, before.m_uv, sizeof in.m_uv), 0);
        // Height u over the 1/512 offset: dpdu gains 0.02 ns.
        const float4 want = height ? normalize3(make_float4(-0.02f, 0.f, 1.f, 0.f)) : in.m_ns;
        // The bumped tangent is (1, 0, 0.02), and its cross product with dpdv = (0, 1, 0) is
        // (-0.02, 0, 1), the expected normal before normalising. Without a height input the
        // shading normal passes through.
        const float4 n = getN(&out[0]);
        EXPECT_NEAR(n.x, want.x, 2e-4f);
        EXPECT_NEAR(n.z, want.z, 2e-4f);
    }
}

// Matches the callback's shape of six input pointers and one result; only the first two inputs are
// read, and three floats are written.
void addInputs(float* a, float* b, float*, float*, float*, float*, float* r)
{
    for (int k = 0; k < 3; ++k) r[k] = a[k] + b[k];
}

TEST(ShaderExec, CustomTexturesThroughTheMap)
{
    // Key 5 has a function, key 6 maps to null and key 7 is absent. The last two must both give
    // black and must not call through a null pointer.
    const tnMap<u32, CustomTextureFunc> funcs = {{5u, &addInputs}, {6u, nullptr}};
    for (u32 id : {5u, 6u, 7u})
    {
        SCOPED_TRACE(id);
        MatProgram p;
        p.constant(0.25f, 0.5f, 0.f).op(NODE_CUSTOM_TEXTURE, 1u, id); // b unconnected: 1
        p.op(NODE_CLOSURE_DIFFUSE, 1u);
        ShaderInputs in = shadingPoint();
        std::vector<ClosureParams> out;
        ASSERT_EQ(run(p, in, out, nullptr, funcs), 1);
        // The unconnected second input counts as 1 per channel, so (0.25, 0.5, 0) becomes (1.25,
        // 1.5, 1).
        if (id == 5u)
            expectColour(out[0], 1.25f, 1.5f, 1.f, 0.02f);
        else
            expectColour(out[0], 0.f, 0.f, 0.f, 0.f);
    }
}

TEST(ShaderExec, LimitsAreNeverCrossed)
{
    // Eight closures into a list of six: six written, nothing past it (the
    // list is a heap array of exactly six).
    MatProgram p;
    // Each add takes one closure and the next add as its two inputs, so seven adds chain eight
    // closures with greys 0.1 to 0.8.
    for (int k = 0; k < 7; ++k) p.op(NODE_ADD_CLOSURE, 6u).diffuse(0.1f * float(k + 1));
    p.diffuse(0.8f);
    ShaderInputs in = shadingPoint();
    std::vector<ClosureParams> out;
    EXPECT_EQ(run(p, in, out), MAX_CLOSURES);
    // The list keeps the first six in program order, so the last record is the sixth grey; 0.7 and
    // 0.8 are dropped.
    expectColour(out[5], 0.6f, 0.6f, 0.6f);

    // Forty pushes and closures popping an empty stack; shared slots 4 and
    // up are ignored.
    MatProgram deep;
    // Far more values than a material needs, so the pushes run into the stack's limit, and the 40
    // closures then pop more than it holds. Only the closure count is checked, since the point is
    // that neither end is overrun.
    for (int k = 0; k < 40; ++k) deep.constant(float(k));
    deep.op(NODE_ARITHMETIC, 3u, OP_ADD, 0u, 9u).op(NODE_STACK_LOOKUP, 0u, 0u, 0u, 7u);
    for (int k = 0; k < 40; ++k) deep.op(NODE_CLOSURE_DIFFUSE);
    EXPECT_EQ(run(deep, in, out), MAX_CLOSURES);
}

// A texture object for the displacement build: texel (x, y) = (x, y, 0, 1).
class RampTexture : public TextureBase
{
public:
    // 4 x 2 texels. The texel values come from get() alone; the other overrides report an empty
    // texture because nothing here uploads or serialises it.
    RampTexture() : TextureBase(TEX_RGBA8, 3) { setRes({4, 2}); }
    int compile(const Options*) override { return 0; }
    uint64_t getNativeSize() override { return 0; }
    void getNativeData(uint8_t*, uint64_t) override {}
    uint32_t getRawSize() const override { return 0; }
    const void* begin() const override { return nullptr; }
    float4 get(int x, int y, int) const override { return make_float4(float(x), float(y), 0.f, 1.f); }
};

TEST(ShaderExec, DisplacementBuild)
{
    RampTexture ramp;
    // Keyed by the uid of the image node: 3 finds the ramp, while 9 is absent and gives the
    // fallback red.
    const tnMap<u32, TextureBase*> textures = {{3u, &ramp}};
    struct Case
    {
        const char* name;
        MatProgram program;
        float4 want;
    };
    std::vector<Case> cases;
    cases.push_back({"no value", MatProgram{}, make_float4(0.f, 0.f, 0.f, 0.f)});
    {
        MatProgram p;
        p.constant(0.3f, 0.1f);
        cases.push_back({"constant", p, make_float4(0.3f, 0.1f, 0.f, 1.f)});
    }
    {
        MatProgram p;
        p.constant(1.f, 1.f).op(NODE_IMAGE_TEXTURE, 2u, 3u, u32(WRAP_CLAMP) | (u32(WRAP_CLAMP) << 8));
        cases.push_back({"texture", p, ramp.fetch(1.f, 1.f, WRAP_CLAMP, WRAP_CLAMP, 0)});
    }
    {
        MatProgram p;
        p.op(NODE_IMAGE_TEXTURE, 0u, 9u);
        cases.push_back({"texture absent", p, make_float4(1.f, 0.f, 0.f, 1.f)});
    }
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ShaderInputs in = shadingPoint();
        std::vector<ClosureParams> out(MAX_CLOSURES);
        // Starts at a value no case expects, so a result that was never written is caught. The
        // empty program, too, must overwrite it with zeros.
        float4 disp = make_float4(7.f, 7.f, 7.f, 7.f);
        // The arguments select the displacement overload, which takes texture objects and an
        // output vector. It returns 0 in every case because it emits no closures.
        EXPECT_EQ(shaderExec(0, textures, &disp, c.program.end(), 0u, &in, out.data(), 4.f, 1.f, kNoCustom, nullptr),
                  0);
        expectF4(disp, c.want);
    }
    // The texture case takes its expected value from fetch() itself; this pins that value to the
    // last column, x = 3 of a width of 4.
    EXPECT_EQ(ramp.fetch(1.f, 1.f, WRAP_CLAMP, WRAP_CLAMP, 0).x, 3.f);
}

TEST(ShaderExec, MessagesAreWrittenOncePerKeyUnderThreads)
{
    TarnelTest::TempDir dir;
    LogWriter& log = LogWriter::getInstance();
    // The log writer is one object for the whole process, so it is reset before use and again once
    // the text has been read, which keeps this log out of other tests.
    log.reset();
    ASSERT_TRUE(log.setLogPath(dir.path().c_str()));
    log.addFilter(~0u);
    std::vector<std::thread> threads;
    // 8 threads times 50 programs make 400 runs, and each run passes through every reporting path.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            for (int k = 0; k < 50; ++k)
            {
                MatProgram p;
                // The operation number changes with k, yet only one message is expected, so
                // differing values must not count as new keys.
                p.constant(1.f).op(NODE_ARITHMETIC, 1u, 999u + u32(k));
                p.op(NODE_INPUT_LOOKUP, 0u, INPUT_VALUE0).op(NODE_IMAGE_TEXTURE, 0u, kNone);
                p.op(NODE_TRANSFORM).op(NODE_CLOSURE_DIFFUSE, 1u);
                // Program, inputs and closure list belong to the thread, which leaves the
                // interpreter's own message bookkeeping as the shared state under test.
                ShaderInputs in = shadingPoint();
                in.m_materialIdx = u32(t);
                std::vector<ClosureParams> out;
                run(p, in, out);
            }
        });
    // All writers have to be finished before the log file is read.
    for (std::thread& t : threads) t.join();
    const std::string text = TarnelTest::readFile(log.getLogPath());
    log.reset();
    for (const char* m : {"(execArithmetic)", "(shaderExec::NODE_INPUT_LOOKUP)", "type=523 (shaderExec)",
                          "(shaderExec)\n"})
    {
        size_t n = 0;
        // Advancing by one character after each hit counts every occurrence, so a message written
        // twice by racing threads is seen.
        for (size_t at = text.find(m); at != std::string::npos; at = text.find(m, at + 1)) ++n;
        // The last pattern is just the ending shared by more than one message, which is why it is
        // expected twice and the others once.
        EXPECT_EQ(n, std::string(m) == "(shaderExec)\n" ? 2u : 1u) << m << "\n" << text;
    }
    EXPECT_NE(text.find("image texture not found. matID = "), std::string::npos);
}

} // namespace
} // namespace nexttest
