// The closure program interpreter on hand-written programs: stochastic
// choices, leaf filling, value nodes, and malformed programs.
#include "ClosureTestSupport.h"
#include "ExpectFloat4.h"
#include "DataBuffer/DataBuffer.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"
#include "Material/closures/ClosureEval.h"

#include <cstring>
#include <vector>

namespace
{
using namespace Tarnel;
using closuretest::ListRng;
using TarnelTest::expectNear;

constexpr uint32_t kN = NODE_NULL;

uint32_t evtBits(float v)
{
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

struct EvtProgram
{
    std::vector<uint4> words;
    uint32_t constant(float x, float y, float z, float w)
    {
        uint32_t at = uint32_t(words.size());
        words.push_back(make_uint4(NODE_CONSTANT_TEXTURE, evtBits(x), evtBits(y), evtBits(z)));
        words.push_back(make_uint4(kN, evtBits(w), kN, kN));
        return at;
    }
    uint32_t word(uint32_t x, uint32_t y = kN, uint32_t z = kN, uint32_t w = kN)
    {
        words.push_back(make_uint4(x, y, z, w));
        return uint32_t(words.size() - 1);
    }
    // The words as the engine's program array, and one record whose surface
    // program starts at root.
    void toArrays(uint32_t root, Array<uint4>& program, Array<gm::GraphMaterialDescCmp>& descs) const
    {
        program.setSize(words.size());
        for (size_t k = 0; k < words.size(); ++k) program[k] = words[k];
        descs.setSize(1);
        descs[0] = gm::GraphMaterialDescCmp{};
        descs[0].m_surface = root;
    }
};

ShaderInputs evtInputs(RandomNumberGenBase* rng)
{
    ShaderInputs in{};
    in.m_n = make_float4(0.f, 0.f, 1.f, 1.f);
    in.m_ng = make_float4(0.f, 0.f, 1.f, 0.f);
    in.m_inVec = normalize3(make_float4(0.3f, 0.f, -1.f, 0.f));
    in.m_outVec = normalize3(make_float4(0.2f, 0.1f, 1.f, 0.f));
    in.m_dpdu = make_float4(2.f, 0.f, 0.f, 0.f);
    in.m_dpdv = make_float4(0.f, 0.5f, 0.f, 0.f);
    in.m_uv = {0.25f, 0.75f, 0.f};
    in.m_outsideIor = 1.f;
    in.m_rng = rng;
    return in;
}

struct EvtRun
{
    gm::ClosureParams p;
    float4 mul;
};

EvtRun evtRun(const EvtProgram& prog, int root, ShaderInputs& in, float clamp = 0.f, int depth = 1,
              DataBuffer* const* buffers = nullptr, size_t bufferCount = 0, bool adaption = false)
{
    EvtRun r;
    r.p = SharedImplementation::ClosureEval(0, root, prog.words.data(), uint32_t(prog.words.size()), &in, nullptr,
                                            buffers, bufferCount, in.m_rng, clamp, adaption, &r.mul, false, nullptr,
                                            depth);
    return r;
}

void expectDefault(const EvtRun& r)
{
    EXPECT_EQ(r.p.m_type, int(BRDF_DEFAULT));
    EXPECT_EQ(r.p.m_pdf, 0.f);
    expectNear(r.mul, make_float4(1, 1, 1, 1), 0.f);
}

TEST(ClosureEval, ConstantColourAndDefaults)
{
    ListRng rng({0.3f});
    ShaderInputs in = evtInputs(&rng);
    EvtProgram prog;
    const float odd = -0.0f;
    uint32_t c = prog.constant(0.1f, 0.2f, odd, 7.f);
    prog.word(NODE_CLOSURE_DIFFUSE, 0);
    EvtRun r = evtRun(prog, int(c), in);
    EXPECT_EQ(r.p.m_type, int(BRDF_LAMBERT));
    EXPECT_EQ(r.p.m_pdf, 1.f);
    EXPECT_EQ(evtBits(r.p.m_coeffz), evtBits(odd));
    EXPECT_EQ(r.p.m_coeffy, 0.2f);
    EXPECT_EQ(r.p.m_nz, 1.f); // n times the side
    EXPECT_EQ(r.p.m_params.m_diffuse.m_roughness, 0.f);

    // Degenerate normal: the initialised record whatever the program holds.
    in.m_n = make_float4(0.1f, 0.f, 0.1f, 1.f);
    expectDefault(evtRun(prog, int(c), in));
}

TEST(ClosureEval, AddAndBlendChoices)
{
    EvtProgram prog;
    uint32_t add = prog.word(NODE_ADD_CLOSURE, 1, 2);
    prog.word(NODE_CLOSURE_DIFFUSE);
    prog.word(NODE_CLOSURE_DIFFUSE_OREN_NAYAR);
    for (float draw : {0.2f, 0.7f})
    {
        ListRng rng({draw});
        ShaderInputs in = evtInputs(&rng);
        EvtRun r = evtRun(prog, int(add), in);
        EXPECT_EQ(r.p.m_type, int(draw < 0.5f ? BRDF_LAMBERT : BRDF_DIFFUSE_ORENNAYAR));
        EXPECT_EQ(r.p.m_pdf, 0.5f);
        if (draw < 0.5f)
        {
            float pdf = 0.f;
            float4 v = GraphMaterialSystem::eval(r.p, in, &pdf, nullptr, nullptr, nullptr);
            EXPECT_NEAR(v.x, 2.f / PI, 1e-6f);
            EXPECT_NEAR(pdf, 0.5f * in.m_outVec.z / PI, 1e-6f);
        }
    }
    // Blend with its weight unconnected: 50/50 and m_pdf stays 1.
    EvtProgram blend;
    uint32_t b = blend.word(NODE_BLEND_CLOSURE, kN, 2, 3);
    blend.word(kN, kN, kN, kN);
    blend.word(NODE_CLOSURE_DIFFUSE);
    blend.word(NODE_CLOSURE_REFLECTION);
    for (float draw : {0.49f, 0.51f})
    {
        ListRng rng({draw});
        ShaderInputs in = evtInputs(&rng);
        EvtRun r = evtRun(blend, int(b), in);
        EXPECT_EQ(r.p.m_type, int(draw < 0.5f ? BRDF_REFLECT : BRDF_LAMBERT));
        EXPECT_EQ(r.p.m_pdf, 1.f);
    }
}

TEST(ClosureEval, MicrofacetRules)
{
    struct Case
    {
        uint32_t node;
        float ior, roughness, clamp;
        int depth;
        int type;
        float stored;
    };
    const Case cases[] = {
        {NODE_CLOSURE_MICROFACET, 1.5f, 0.f, 0.f, 1, BRDF_REFLECT, 0.f},
        {NODE_CLOSURE_MICROFACET_REFRACTION, 1.00005f, 0.5f, 0.f, 1, BRDF_REFRACT, 0.5f},
        {NODE_CLOSURE_MICROFACET, 1.5f, 0.1f, 0.3f, 1, BRDF_MICROFACET, 0.3f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.node);
        ShaderInputs in = evtInputs(nullptr);
        EvtProgram prog;
        uint32_t ior = prog.constant(c.ior, c.ior, c.ior, c.ior);
        prog.constant(c.roughness, 0, 0, 0);
        prog.word(c.node, kN, kN, 0);
        prog.word(kN, 0, kN, kN);
        EvtRun r = evtRun(prog, int(ior), in, c.clamp, c.depth);
        EXPECT_EQ(r.p.m_type, c.type);
        if (c.type == BRDF_REFRACT)
        {
            EXPECT_EQ(r.p.m_params.m_refraction.m_ior, c.ior);
        }
        else if (c.type != BRDF_REFLECT)
        {
            EXPECT_EQ(r.p.m_params.m_microfacet.m_roughness, c.stored);
        }
    }
    // Through execute: the clamp applies past the camera hit only, and a
    // removed description (index 0xFFFFFFFF) shades as material 0.
    EvtProgram prog;
    uint32_t rough = prog.constant(0.1f, 0, 0, 0);
    prog.word(NODE_CLOSURE_PHONG, kN, kN, kN);
    prog.word(kN, 0, kN, kN);
    Array<uint4> words;
    Array<gm::GraphMaterialDescCmp> descs;
    prog.toArrays(rough, words, descs);
    ShaderInputs in = evtInputs(nullptr);
    for (int depth : {0, 1})
    {
        float4 mul;
        gm::ClosureParams p =
            GraphMaterialSystem::execute(in, 0xFFFFFFFFu, words, descs, nullptr, depth, 0.3f, true, &mul);
        EXPECT_EQ(p.m_type, int(BRDF_PHONG));
        EXPECT_EQ(p.m_params.m_microfacet.m_roughness, depth == 0 ? 0.1f : 0.3f);
    }
}

TEST(ClosureEval, ValueNodes)
{
    ShaderInputs in = evtInputs(nullptr);
    // Division by (0, 2, 0, 4) as the diffuse colour.
    EvtProgram prog;
    uint32_t a = prog.constant(3.f, 5.f, 7.f, 9.f);
    prog.constant(0.f, 2.f, 0.f, 4.f);
    prog.word(NODE_ARITHMETIC, 0, 0);
    prog.word(kN, kN, OP_DIV, kN);
    prog.word(NODE_CLOSURE_DIFFUSE, 0);
    EvtRun r = evtRun(prog, int(a), in);
    expectNear(getCoeff(&r.p), make_float4(0.f, 2.5f, 0.f, 0.f), 0.f);

    // A texture of a negative index shows magenta.
    EvtProgram tex;
    uint32_t t = tex.word(NODE_IMAGE_TEXTURE, uint32_t(-1));
    tex.word(NODE_CLOSURE_DIFFUSE, 0);
    r = evtRun(tex, int(t), in);
    expectNear(getCoeff(&r.p), make_float4(1.f, 0.f, 1.f, 0.f), 0.f);

    // HSV conversions invert each other.
    const float4 rgb = make_float4(0.2f, 0.6f, 0.4f, 0.5f);
    expectNear(SharedImplementation::hsv2rgb(SharedImplementation::rgb2hsv(rgb)), rgb, 1e-5f);
    expectNear(SharedImplementation::rgb2hsv(make_float4(1.f, 0.f, 0.f, 0.f)), make_float4(0.f, 1.f, 1.f, 0.f), 1e-6f);

    // Shape random of user id 0xFFFF uses the shape index; lanes in [0, 1].
    EvtProgram rnd;
    uint32_t l = rnd.word(NODE_INPUT_LOOKUP, INPUT_SHAPE_RANDOM);
    rnd.word(NODE_CLOSURE_DIFFUSE, 0);
    in.m_shapeIdx = 12345;
    r = evtRun(rnd, int(l), in);
    float4 c = getCoeff(&r.p);
    for (float v : {c.x, c.y, c.z}) EXPECT_TRUE(v >= 0.f && v <= 1.f);
    in.m_shapeIdx = 12346;
    const EvtRun other = evtRun(rnd, int(l), in);
    EXPECT_NE(other.p.m_coeffx, c.x);
}

TEST(ClosureEval, ConstantHeightBumpRestoresUv)
{
    ShaderInputs in = evtInputs(nullptr);
    EvtProgram prog;
    uint32_t h = prog.constant(0.4f, 0.4f, 0.4f, 0.4f);
    prog.word(NODE_BUMP_MAP, 0, kN, h);
    prog.word(NODE_CLOSURE_DIFFUSE, kN, 0);
    const float3 uv = in.m_uv;
    EvtRun r = evtRun(prog, int(h), in);
    EXPECT_EQ(r.p.m_type, int(BRDF_LAMBERT));
    expectNear(getN(&r.p), make_float4(0.f, 0.f, 1.f, 0.f), 1e-6f);
    EXPECT_EQ(in.m_uv.x, uv.x);
    EXPECT_EQ(in.m_uv.y, uv.y);
    // Seen from the back the bump normal turns with the side.
    in.m_n.w = -1.f;
    r = evtRun(prog, int(h), in);
    EXPECT_NEAR(r.p.m_nz, -1.f, 1e-6f);
}

TEST(ClosureEval, MalformedProgramsGiveTheDefaultRecord)
{
    ListRng rng({0.1f});
    ShaderInputs in = evtInputs(&rng);
    // More values than the stack holds.
    EvtProgram deep;
    for (int k = 0; k < SharedImplementation::kClosureEvalStackSize + 1; ++k) deep.constant(1, 1, 1, 1);
    deep.word(NODE_CLOSURE_DIFFUSE, 0);
    expectDefault(evtRun(deep, 0, in));
    // A connected input without a value on the stack.
    EvtProgram empty;
    empty.word(NODE_CLOSURE_MICROFACET, 0, 0, 0);
    empty.word(kN, 0, kN, kN);
    expectDefault(evtRun(empty, 0, in));
    // A NODE_NULL root and a root past the array.
    expectDefault(evtRun(empty, -1, in));
    expectDefault(evtRun(empty, 7, in));
    // A two-word node cut off at the end.
    EvtProgram cut;
    cut.word(NODE_CONSTANT_TEXTURE, 0, 0, 0);
    expectDefault(evtRun(cut, 0, in));
    // A jump out of the array and a loop.
    EvtProgram jump;
    jump.word(NODE_ADD_CLOSURE, 1000, 1000);
    expectDefault(evtRun(jump, 0, in));
    EvtProgram loop;
    loop.word(NODE_ADD_CLOSURE, 0, 0);
    expectDefault(evtRun(loop, 0, in));
    // A bump map whose height code would follow it.
    EvtProgram bump;
    bump.constant(1, 1, 1, 1);
    bump.word(NODE_BUMP_MAP, 0, kN, 5);
    bump.word(NODE_CLOSURE_DIFFUSE, kN, 0);
    const float3 uv = in.m_uv;
    expectDefault(evtRun(bump, 0, in));
    EXPECT_EQ(in.m_uv.x, uv.x);
    // Buffer samplers: index past the list, and a buffer without elements.
    DataBuffer buffer;
    DataBuffer* buffers[1] = {&buffer};
    EvtProgram buf;
    buf.word(NODE_BUFFER_SAMPLER, 0);
    buf.word(NODE_CLOSURE_DIFFUSE, 0);
    expectDefault(evtRun(buf, 0, in, 0.f, 1, buffers, 1));
    buf.words[0].y = 3;
    expectDefault(evtRun(buf, 0, in, 0.f, 1, buffers, 1));
    buffer.m_bytes.setSize(8);
    float vals[2] = {0.25f, 0.5f};
    std::memcpy(&buffers[0]->m_bytes[0], vals, 8);
    buf.words[0].y = 0;
    EvtRun r = evtRun(buf, 0, in, 0.f, 1, buffers, 1);
    EXPECT_EQ(r.p.m_coeffx, 0.25f);
}

TEST(ClosureEval, SampleSurfaceBelowTheSurfaceCarriesNothing)
{
    ListRng rng({0.5f, 0.5f});
    ShaderInputs in = evtInputs(&rng);
    gm::ClosureParams p{};
    SharedImplementation::ClosureParamsInit(&p);
    p.m_type = BRDF_LAMBERT;
    p.m_pdf = 1.f;
    setCoeffAndN(&p, make_float4(1, 1, 1, 0), make_float4(0.f, 0.f, -1.f, 0.f)); // samples below ng
    float4 dir;
    float pdf = 1.f;
    uint32_t type = 0;
    float4 w = GraphMaterialSystem::sampleSurface(p, in, dir, pdf, type, nullptr);
    EXPECT_EQ(pdf, 0.f);
    expectNear(w, make_float4(0, 0, 0, 0), 0.f);
    EXPECT_EQ(type, uint32_t(BRDF_LAMBERT));
    setN(&p, make_float4(0.f, 0.f, 1.f, 0.f));
    w = GraphMaterialSystem::sampleSurface(p, in, dir, pdf, type, nullptr);
    EXPECT_GT(pdf, 0.f);
    EXPECT_GT(dir.z, 0.f);
}

bool evtSameBits(const float4& a, const float4& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// sampleSurface and eval take diffuse records past the closure dispatcher;
// what they give is the dispatcher's result bit for bit (direction, weight,
// density, the lobe's zeroing below the surface), over normals on and off the
// tangent frame's reference axis, both sides of the hit, draws at the ends of
// their range, and choice probabilities of 1 and below.
TEST(ClosureEval, DiffuseSampleAndEvalMatchTheDispatcher)
{
    const float4 normals[] = {{0.f, 0.f, 1.f, 0.f},          {0.6f, 0.f, -0.8f, 0.f},
                              {0.00005f, 0.6f, 0.8f, 0.f},    {0.f, -1.f, 0.f, 0.f},
                              {-0.48f, 0.6f, 0.64f, 0.f},     {1.f, 0.f, 0.f, 0.f}};
    const float2 draws[] = {{0.f, 0.f}, {0.3f, 0.7f}, {0.999f, 0.125f}, {0.5f, 0.9999999f}, {1.f, 0.5f}};
    for (int type : {int(BRDF_LAMBERT), int(BRDF_LAMBERT_REFRACTION)})
        for (float choice : {1.f, 0.5f})
            for (const float4& n : normals)
                for (float side : {1.f, -1.f})
                    for (const float2& u : draws)
                    {
                        SCOPED_TRACE(testing::Message() << "type " << type << " choice " << choice << " n " << n.x
                                                        << "," << n.y << "," << n.z << " side " << side << " u "
                                                        << u.x << "," << u.y);
                        ShaderInputs in = evtInputs(nullptr);
                        in.m_n.w = side;
                        in.m_ng = make_float4(0.f, 0.f, side, 0.f);
                        gm::ClosureParams p{};
                        SharedImplementation::ClosureParamsInit(&p);
                        p.m_type = type;
                        p.m_pdf = choice;
                        setCoeffAndN(&p, make_float4(0.8f, 0.5f, 0.25f, 0.f), n);

                        ListRng fast({u.y, u.x}), slow({u.y, u.x});
                        in.m_rng = &fast;
                        float4 dir, dirRef, normal;
                        float pdf = -1.f, pdfRef = -1.f;
                        uint32_t lobe = 0;
                        const float4 w = GraphMaterialSystem::sampleSurface(p, in, dir, pdf, lobe, &normal);
                        in.m_rng = &slow;
                        float4 wRef = GraphMaterialSystem::closureSample(p, in, dirRef, pdfRef);
                        pdfRef = pdfRef * choice > 0.f ? pdfRef * choice : 0.f;
                        if (type == int(BRDF_LAMBERT) && dot3(in.m_ng, dirRef) * dot3(in.m_ng, in.m_inVec) >= 0.f)
                            pdfRef = 0.f, wRef = make_float4(0.f, 0.f, 0.f, 0.f);
                        EXPECT_TRUE(evtSameBits(dir, dirRef));
                        EXPECT_TRUE(evtSameBits(w, wRef));
                        EXPECT_EQ(evtBits(pdf), evtBits(pdfRef));
                        EXPECT_EQ(lobe, uint32_t(type));
                        EXPECT_EQ(fast.drawn(), slow.drawn());

                        // eval of the sampled direction and of the fixed one.
                        for (const float4& out : {dirRef, in.m_outVec})
                        {
                            float q = -1.f;
                            int t = -1;
                            bool transmits = false;
                            const float4 v = GraphMaterialSystem::eval(p, in.m_inVec, out, &q, &normal, &t, &transmits);
                            const float4 vRef = SharedImplementation::closureParamsExec(&p, in.m_inVec, out, false);
                            const float qRef = SharedImplementation::closureParamsGetPdf(&p, in.m_inVec, out) * choice;
                            EXPECT_TRUE(evtSameBits(v, choice == 1.f ? vRef : vRef / choice));
                            EXPECT_EQ(evtBits(q), evtBits(qRef));
                            EXPECT_EQ(t, type);
                            EXPECT_EQ(transmits, type == int(BRDF_LAMBERT_REFRACTION));
                            EXPECT_TRUE(evtSameBits(normal, make_float4(n.x, n.y, n.z, 0.f)));
                        }
                    }
}
} // namespace

namespace
{
// The unused wrappers agree with eval and sampleSurface, and the record of
// no closure evaluates to 0 instead of 0/0.
TEST(ClosureEval, DispatchWrappers)
{
    EvtProgram prog;
    uint32_t add = prog.word(NODE_ADD_CLOSURE, 1, 2);
    prog.word(NODE_CLOSURE_DIFFUSE);
    prog.word(NODE_CLOSURE_MICROFACET);
    prog.word(kN, kN, kN, kN);
    ListRng rng({0.7f, 0.3f, 0.6f});
    ShaderInputs in = evtInputs(&rng);
    const EvtRun r = evtRun(prog, int(add), in);
    ASSERT_EQ(r.p.m_type, int(BRDF_MICROFACET));
    float pdf = 0.f;
    const float4 v = GraphMaterialSystem::eval(r.p, in, &pdf, nullptr, nullptr, nullptr);
    expectNear(GraphMaterialSystem::closureEvaluate(r.p, in), v, 0.f);
    EXPECT_EQ(GraphMaterialSystem::closureGetPdf(r.p, in), pdf);
    EXPECT_GT(pdf, 0.f);

    ListRng a({0.25f, 0.5f}), b({0.25f, 0.5f});
    in.m_rng = &a;
    float4 d1, d2;
    float p1 = 0.f, p2 = 0.f;
    uint32_t type = 0;
    const float4 w1 = GraphMaterialSystem::sampleSurface(r.p, in, d1, p1, type, nullptr);
    in.m_rng = &b;
    const float4 w2 = GraphMaterialSystem::closureSample(r.p, in, d2, p2);
    expectNear(d2, d1, 0.f);
    expectNear(w2, w1, 0.f); // a direction above the surface: not zeroed
    EXPECT_EQ(p2 * r.p.m_pdf, p1);

    gm::ClosureParams none{};
    SharedImplementation::ClosureParamsInit(&none);
    expectNear(GraphMaterialSystem::closureEvaluate(none, in), make_float4(0, 0, 0, 0), 0.f);
    // Running a surface program for nothing leaves the inputs' uv alone.
    Array<uint4> words;
    Array<gm::GraphMaterialDescCmp> descs;
    prog.toArrays(add, words, descs);
    GraphMaterialSystem::closureEvaluateGraphAll(in, 0, words, descs, nullptr);
    EXPECT_EQ(in.m_uv.x, 0.25f);
}
} // namespace

namespace
{
// With shading-normal adaption on, a shading normal that would mirror the
// view below the geometric surface is lifted until the mirror direction lies
// on it; a harmless normal is kept. Seen from the back, the same holds with
// every vector turned.
TEST(ClosureEval, ShadingNormalAdaption)
{
    for (float s : {1.f, -1.f})
    {
        SCOPED_TRACE(s);
        ShaderInputs in = evtInputs(nullptr);
        in.m_ng = make_float4(0.f, 0.f, s, 0.f);
        in.m_inVec = normalize3(make_float4(1.f, 0.f, -0.2f * s, 0.f));
        EvtProgram prog;
        uint32_t n = prog.constant(0.5f, 0.f, s, 0.f); // leans away from the viewer
        prog.word(NODE_CLOSURE_DIFFUSE, kN, 0);
        const float4 bad = normalize3(make_float4(0.5f, 0.f, s, 0.f));
        auto mirror = [&](float4 m) { return in.m_inVec - m * (2.f * dot3(m, in.m_inVec)); };
        ASSERT_LT(dot3(mirror(bad), in.m_ng), -0.1f);

        EvtRun off = evtRun(prog, int(n), in);
        expectNear(getN(&off.p), make_float4(0.5f, 0.f, s, 0.f), 0.f);
        EvtRun on = evtRun(prog, int(n), in, 0.f, 1, nullptr, 0, true);
        const float4 m = getN(&on.p);
        EXPECT_NEAR(dot3(m, m), 1.f, 1e-5f);
        EXPECT_NEAR(dot3(mirror(m), in.m_ng), 0.f, 1e-4f);
        EXPECT_GT(dot3(m, in.m_ng), 0.f);

        // A normal that mirrors the view above the surface is kept.
        prog.words[0] = make_uint4(NODE_CONSTANT_TEXTURE, evtBits(-0.2f), 0, evtBits(s));
        on = evtRun(prog, int(n), in, 0.f, 1, nullptr, 0, true);
        expectNear(getN(&on.p), normalize3(make_float4(-0.2f, 0.f, s, 0.f)), 1e-6f);
    }
}
} // namespace
