// Surface programs whose closure record is the same at every hit up to the
// hit's normal and sides: the record made once and filled in at a hit is the
// interpreter's, bit for bit, at any hit frame and depth; every program that
// reads anything else of the hit (a texture, a shading input, a side or
// random choice, a bump or normal map, the tangents) is not taken.
#include "Material/GraphCompilerSupport.h"
#include "Material/GraphMaterialSystem/ConstantSurfaceClosure.h"
#include "Material/closures/ShaderInputs.h"
#include "Math/VectorMath.h"
#include "World/cpu/SurfaceClosureTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace Tarnel;
using Tarnel::gm::GraphMaterialDescCmp;
using Tarnel::gm::ShaderNodeBase;
using TarnelTest::GraphBuilder;
using TarnelTest::N;

namespace
{
struct Frame
{
    float4 n, ng, inVec;
};

// Front and back sides, seen from either side of the geometry, tilted and
// unnormalised shading normals, a NaN lane.
const Frame kFrames[] = {
    {{0.f, 0.f, 1.f, 1.f}, {0.f, 0.f, 1.f, 0.f}, {0.f, 0.f, -1.f, 0.f}},
    {{0.6f, 0.f, 0.8f, 1.f}, {0.f, 0.f, 1.f, 0.f}, {0.3f, 0.1f, -0.9f, 0.f}},
    {{0.f, 1.f, 0.f, -1.f}, {0.f, 1.f, 0.f, 0.f}, {0.f, 0.8f, 0.6f, 0.f}},
    {{-0.48f, 0.64f, 0.6f, 1.f}, {0.f, 0.6f, 0.8f, 0.f}, {0.1f, 0.7f, 0.7f, 0.f}},
    {{0.f, -2.f, 0.5f, -1.f}, {0.f, -1.f, 0.f, 0.f}, {0.6f, 0.8f, 0.f, 0.f}},
    {{0.f, 0.f, -0.4f, 1.f}, {0.f, 0.f, -1.f, 0.f}, {0.f, 0.f, 1.f, 0.f}},
    {{std::numeric_limits<float>::quiet_NaN(), 0.f, 1.f, 1.f}, {0.f, 0.f, 1.f, 0.f}, {0.f, 0.f, -1.f, 0.f}},
};

constexpr float kClamp = 0.45f;

ShaderInputs inputsAt(const Frame& f)
{
    ShaderInputs in{};
    in.m_n = f.n;
    in.m_ng = f.ng;
    in.m_inVec = f.inVec;
    in.m_p = {3.f, -1.f, 2.f, 1.f};
    in.m_uv = {0.25f, 0.75f, 0.f};
    in.m_rng = nullptr;
    in.m_shape = nullptr;
    return in;
}

bool sameBits(const gm::ClosureParams& a, const gm::ClosureParams& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
} // namespace

TEST(ConstantSurfaceClosure, RecordEqualsTheInterpretersAtEveryFrameAndDepth)
{
    struct Case
    {
        const char* name;
        ShaderNodeBase* (*build)(GraphBuilder&);
    };
    static const Case cases[] = {
        {"diffuse over a constant", [](GraphBuilder& g) { return g.node(NODE_CLOSURE_DIFFUSE, {{0, g.constant(0.7f, 0.2f, 0.1f, 1.f)}}); }},
        {"diffuse, nothing connected", [](GraphBuilder& g) { return g.node(NODE_CLOSURE_DIFFUSE); }},
        {"diffuse with a constant normal",
         [](GraphBuilder& g) {
             return g.node(NODE_CLOSURE_DIFFUSE, {{0, g.constant(0.5f)}, {1, g.constant(0.f, 0.6f, 0.8f, 0.f)}});
         }},
        {"Oren-Nayar",
         [](GraphBuilder& g) {
             return g.node(NODE_CLOSURE_DIFFUSE_OREN_NAYAR, {{0, g.constant(0.4f)}, {2, g.constant(0.3f)}});
         }},
        {"diffuse refraction", [](GraphBuilder& g) { return g.node(NODE_CLOSURE_DIFFUSE_REFRACTION); }},
        {"glossy below the clamp",
         [](GraphBuilder& g) {
             return g.node(NODE_CLOSURE_MICROFACET,
                           {{0, g.constant(0.9f, 0.8f, 0.7f, 1.f)}, {2, g.constant(1.5f)}, {3, g.constant(0.2f)}});
         }},
        {"glossy above the clamp",
         [](GraphBuilder& g) { return g.node(NODE_CLOSURE_MICROFACET_BECKMANN, {{3, g.constant(0.8f)}}); }},
        {"mirror-smooth glossy",
         [](GraphBuilder& g) { return g.node(NODE_CLOSURE_MICROFACET, {{3, g.constant(0.f)}}); }},
        {"Phong", [](GraphBuilder& g) { return g.node(NODE_CLOSURE_PHONG, {{3, g.constant(0.35f)}}); }},
        {"rough refraction",
         [](GraphBuilder& g) {
             return g.node(NODE_CLOSURE_MICROFACET_REFRACTION,
                           {{2, g.constant(1.33f)}, {3, g.constant(0.1f)}, {4, g.constant(0.5f)}});
         }},
        {"smooth refraction (the union's refraction lanes)",
         [](GraphBuilder& g) {
             return g.node(NODE_CLOSURE_MICROFACET_REFRACTION,
                           {{2, g.constant(1.5f)}, {3, g.constant(0.f)}, {4, g.constant(0.25f)}});
         }},
        {"reflection", [](GraphBuilder& g) { return g.node(NODE_CLOSURE_REFLECTION, {{0, g.constant(0.95f)}}); }},
        {"refraction",
         [](GraphBuilder& g) { return g.node(NODE_CLOSURE_REFRACTION, {{2, g.constant(1.45f)}, {3, g.constant(0.f)}}); }},
        {"transparent", [](GraphBuilder& g) { return g.node(NODE_CLOSURE_TRANSPARENT, {{0, g.constant(0.5f)}}); }},
        {"pass-through", [](GraphBuilder& g) { return g.node(NODE_CLOSURE_PASSTHROUGH, {{0, g.constant(2.f)}}); }},
        {"emission", [](GraphBuilder& g) { return g.node(NODE_CLOSURE_EMISSIVE, {{0, g.constant(4.f, 3.f, 2.f, 1.f)}}); }},
        {"arithmetic, lerp and HSV on constants",
         [](GraphBuilder& g) {
             ShaderNodeBase* lerp = g.node(NODE_LERP_VALUE, {{0, g.constant(0.3f)}, {1, g.constant(0.2f, 0.4f, 0.6f, 1.f)},
                                                             {2, g.constant(0.9f, 0.1f, 0.5f, 1.f)}});
             ShaderNodeBase* hsv = g.node(NODE_HSV_TO_RGB, {{0, g.node(NODE_RGB_TO_HSV, {{0, lerp}})}});
             return g.node(NODE_CLOSURE_MICROFACET,
                           {{0, g.arithmetic(OP_MUL, hsv, g.constant(0.5f))}, {3, g.constant(0.3f)}});
         }},
    };
    for (const Case& c : cases)
    {
        GraphBuilder g;
        Array<GraphMaterialDescCmp> records;
        ASSERT_TRUE(records.pushBack(g.compile(*g.desc("m", c.build(g)))));
        ConstantSurfaceClosure cached;
        ASSERT_TRUE(GraphMaterialSystem::getConstantSurface(g.program, records[0], kClamp, cached)) << c.name;
        for (const Frame& f : kFrames)
            for (const int depth : {0, 1, 5})
            {
                ShaderInputs in = inputsAt(f);
                float4 mul;
                const gm::ClosureParams expected =
                    GraphMaterialSystem::execute(in, 0, g.program, records, nullptr, depth, kClamp, true, &mul);
                gm::ClosureParams filled;
                ASSERT_TRUE(cached.at(inputsAt(f), depth, kClamp, filled)) << c.name;
                EXPECT_TRUE(sameBits(filled, expected)) << c.name << " depth " << depth << " n " << f.n.x << ","
                                                        << f.n.y << "," << f.n.z << "," << f.n.w;
                EXPECT_EQ(mul.x, 1.f) << c.name;
            }
        // A degenerate shading normal, or a clamp past the camera vertex
        // other than the one the record was made with, runs the program.
        gm::ClosureParams filled;
        EXPECT_FALSE(cached.at(inputsAt({{0.f, 0.f, 0.3f, 1.f}, {0.f, 0.f, 1.f, 0.f}, {0.f, 0.f, -1.f, 0.f}}), 0,
                               kClamp, filled))
            << c.name;
        EXPECT_FALSE(cached.at(inputsAt(kFrames[1]), 2, 0.f, filled)) << c.name;
        EXPECT_TRUE(cached.at(inputsAt(kFrames[1]), 0, 0.f, filled)) << c.name;
    }
}

TEST(ConstantSurfaceClosure, ProgramsThatReadTheHitRun)
{
    struct Case
    {
        const char* name;
        ShaderNodeBase* (*build)(GraphBuilder&);
    };
    static const Case cases[] = {
        {"texture", [](GraphBuilder& g) { return g.node(NODE_CLOSURE_DIFFUSE, {{0, g.node(NODE_CHECKER_TEXTURE)}}); }},
        {"3d texture", [](GraphBuilder& g) { return g.node(NODE_CLOSURE_DIFFUSE, {{0, g.node(NODE_3D_NOISE_TEXTURE)}}); }},
        {"uv input", [](GraphBuilder& g) { return g.node(NODE_CLOSURE_DIFFUSE, {{0, g.lookup(INPUT_UV)}}); }},
        {"position input",
         [](GraphBuilder& g) {
             return g.node(NODE_CLOSURE_DIFFUSE, {{0, g.arithmetic(OP_MUL, g.lookup(INPUT_P), g.constant(0.1f))}});
         }},
        {"normal input", [](GraphBuilder& g) { return g.node(NODE_CLOSURE_DIFFUSE, {{1, g.lookup(INPUT_N)}}); }},
        {"ray input", [](GraphBuilder& g) { return g.node(NODE_CLOSURE_DIFFUSE, {{0, g.lookup(INPUT_IN)}}); }},
        {"shape random", [](GraphBuilder& g) { return g.node(NODE_CLOSURE_DIFFUSE, {{0, g.lookup(INPUT_SHAPE_RANDOM)}}); }},
        {"fresnel weight",
         [](GraphBuilder& g) { return g.node(NODE_CLOSURE_MICROFACET, {{0, g.node(NODE_FRESNEL)}}); }},
        {"two-sided",
         [](GraphBuilder& g) {
             return g.node(NODE_SELECT_SIDE_CLOSURE,
                           {{0, g.node(NODE_CLOSURE_DIFFUSE)}, {1, g.node(NODE_CLOSURE_MICROFACET)}});
         }},
        {"bump", [](GraphBuilder& g) { return g.node(NODE_CLOSURE_DIFFUSE, {{1, g.node(NODE_BUMP_MAP, {{0, g.constant(0.5f)}})}}); }},
        {"normal map", [](GraphBuilder& g) { return g.node(NODE_CLOSURE_DIFFUSE, {{1, g.node(NODE_NORMAL_MAP)}}); }},
        {"add of closures",
         [](GraphBuilder& g) {
             return g.node(NODE_ADD_CLOSURE, {{0, g.node(NODE_CLOSURE_DIFFUSE)}, {1, g.node(NODE_CLOSURE_DIFFUSE)}});
         }},
        {"blend of closures",
         [](GraphBuilder& g) {
             return g.node(NODE_BLEND_CLOSURE,
                           {{0, g.constant(0.5f)}, {1, g.node(NODE_CLOSURE_DIFFUSE)}, {2, g.node(NODE_CLOSURE_REFLECTION)}});
         }},
        {"anisotropic (tangents)",
         [](GraphBuilder& g) { return g.node(NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFLECTION); }},
        {"Ward (tangents)", [](GraphBuilder& g) { return g.node(NODE_CLOSURE_WARD); }},
    };
    for (const Case& c : cases)
    {
        GraphBuilder g;
        const GraphMaterialDescCmp record = g.compile(*g.desc("m", c.build(g)));
        ConstantSurfaceClosure cached;
        EXPECT_FALSE(GraphMaterialSystem::getConstantSurface(g.program, record, kClamp, cached)) << c.name;
        gm::ClosureParams filled;
        EXPECT_FALSE(cached.at(inputsAt(kFrames[0]), 0, kClamp, filled)) << c.name;
    }

    // Hand-written words: an image texture, a program cut before its leaf or
    // in its leaf's second word, a root outside the program or none.
    GraphBuilder g;
    GraphMaterialDescCmp record = g.compile(*g.desc("m", g.node(NODE_CLOSURE_DIFFUSE)));
    ConstantSurfaceClosure cached;
    record.m_surface = 0;
    Array<uint4> image;
    ASSERT_TRUE(image.pushBack({NODE_IMAGE_TEXTURE, 0, N, N}));
    ASSERT_TRUE(image.pushBack({NODE_CLOSURE_DIFFUSE, 0, N, N}));
    EXPECT_FALSE(GraphMaterialSystem::getConstantSurface(image, record, kClamp, cached));
    Array<uint4> cut;
    ASSERT_TRUE(cut.pushBack({NODE_CONSTANT_TEXTURE, 0, 0, 0}));
    ASSERT_TRUE(cut.pushBack({N, 0, N, N}));
    EXPECT_FALSE(GraphMaterialSystem::getConstantSurface(cut, record, kClamp, cached));
    Array<uint4> halfLeaf;
    ASSERT_TRUE(halfLeaf.pushBack({NODE_CLOSURE_MICROFACET, N, N, N}));
    EXPECT_FALSE(GraphMaterialSystem::getConstantSurface(halfLeaf, record, kClamp, cached));
    // A leaf whose colour lane pops an empty stack faults in the interpreter.
    Array<uint4> underflow;
    ASSERT_TRUE(underflow.pushBack({NODE_CLOSURE_DIFFUSE, 0, N, N}));
    EXPECT_FALSE(GraphMaterialSystem::getConstantSurface(underflow, record, kClamp, cached));
    record.m_surface = 7;
    EXPECT_FALSE(GraphMaterialSystem::getConstantSurface(underflow, record, kClamp, cached));
    record.m_surface = N;
    EXPECT_FALSE(GraphMaterialSystem::getConstantSurface(underflow, record, kClamp, cached));
}

// The render call's table: one entry per record, and none used while the
// shading normal adaption (which the records do not hold) is on.
TEST(ConstantSurfaceClosure, TableFallsBackWithShadingNormalAdaption)
{
    GraphBuilder g;
    Array<GraphMaterialDescCmp> records;
    ASSERT_TRUE(records.pushBack(g.compile(*g.desc("plain", g.node(NODE_CLOSURE_DIFFUSE, {{0, g.constant(0.5f)}})))));
    ASSERT_TRUE(records.pushBack(g.compile(*g.desc("textured", g.node(NODE_CLOSURE_DIFFUSE, {{0, g.lookup(INPUT_UV)}})))));
    RtEmbreePtImpl::SurfaceClosureTable table;
    table.update(g.program, records, kClamp);
    gm::ClosureParams out;
    const ShaderInputs in = inputsAt(kFrames[1]);
    EXPECT_TRUE(table.shade(in, 0, 1, kClamp, out));
    EXPECT_EQ(out.m_type, BRDF_LAMBERT);
    EXPECT_FALSE(table.shade(in, 1, 1, kClamp, out));
    EXPECT_FALSE(table.shade(in, 2, 1, kClamp, out));
    const bool was = GraphMaterialSystem::s_localShadingNormalAdaption.exchange(true);
    EXPECT_FALSE(table.shade(in, 0, 1, kClamp, out));
    GraphMaterialSystem::s_localShadingNormalAdaption = was;
}

// The device's table takes only the programs whose values are constants
// (the host computes nothing the device would compute otherwise) and whose
// leaf leaves the media stack alone; a system where none qualifies gets no
// table at all.
TEST(ConstantSurfaceClosure, DeviceTableHoldsConstantOnlyPrograms)
{
    struct Case
    {
        const char* name;
        ShaderNodeBase* (*build)(GraphBuilder&);
        uint32_t flags;
    };
    constexpr uint32_t kNormal = CONSTANT_CLOSURE_VALID | CONSTANT_CLOSURE_NORMAL_OF_HIT;
    static const Case cases[] = {
        {"diffuse over a constant",
         [](GraphBuilder& g) { return g.node(NODE_CLOSURE_DIFFUSE, {{0, g.constant(0.7f, 0.2f, 0.1f, 1.f)}}); }, kNormal},
        {"diffuse, nothing connected", [](GraphBuilder& g) { return g.node(NODE_CLOSURE_DIFFUSE); }, kNormal},
        {"diffuse with a constant normal",
         [](GraphBuilder& g) {
             return g.node(NODE_CLOSURE_DIFFUSE, {{0, g.constant(0.5f)}, {1, g.constant(0.f, 0.6f, 0.8f, 0.f)}});
         },
         CONSTANT_CLOSURE_VALID},
        {"emission",
         [](GraphBuilder& g) { return g.node(NODE_CLOSURE_EMISSIVE, {{0, g.constant(4.f, 3.f, 2.f, 1.f)}}); },
         kNormal | CONSTANT_CLOSURE_BLACK_FROM_BEHIND},
        {"arithmetic on constants (the compiler folds it into one)",
         [](GraphBuilder& g) {
             return g.node(NODE_CLOSURE_DIFFUSE, {{0, g.arithmetic(OP_MUL, g.constant(0.4f), g.constant(0.5f))}});
         },
         kNormal},
        {"HSV of a constant",
         [](GraphBuilder& g) {
             return g.node(NODE_CLOSURE_DIFFUSE, {{0, g.node(NODE_HSV_TO_RGB, {{0, g.constant(0.2f, 0.5f, 0.5f, 1.f)}})}});
         },
         0u},
        {"refraction (media stack)",
         [](GraphBuilder& g) { return g.node(NODE_CLOSURE_REFRACTION, {{2, g.constant(1.45f)}, {3, g.constant(0.f)}}); },
         0u},
        {"texture", [](GraphBuilder& g) { return g.node(NODE_CLOSURE_DIFFUSE, {{0, g.node(NODE_CHECKER_TEXTURE)}}); }, 0u},
    };
    GraphBuilder g;
    Array<GraphMaterialDescCmp> records;
    for (const Case& c : cases) ASSERT_TRUE(records.pushBack(g.compile(*g.desc(c.name, c.build(g)))));
    Array<gm::ConstantClosureEntry> table;
    GraphMaterialSystem::getConstantClosureTable(g.program, records, table);
    ASSERT_EQ(table.getSize(), records.getSize());
    for (uint64_t k = 0; k < records.getSize(); ++k)
    {
        SCOPED_TRACE(cases[k].name);
        EXPECT_EQ(table[k].m_flags, cases[k].flags);
        if (table[k].m_flags == 0u) continue;
        ConstantSurfaceClosure cached;
        ASSERT_TRUE(GraphMaterialSystem::getConstantSurface(g.program, records[k], 0.f, cached));
        EXPECT_EQ(std::memcmp(table[k].m_record, cached.m_record, sizeof cached.m_record), 0);
        EXPECT_EQ(table[k].m_roughnessClamp, 0.f);
    }

    Array<GraphMaterialDescCmp> none;
    ASSERT_TRUE(none.pushBack(records[5]));
    ASSERT_TRUE(none.pushBack(records[7]));
    GraphMaterialSystem::getConstantClosureTable(g.program, none, table);
    EXPECT_TRUE(table.isEmpty());
}
