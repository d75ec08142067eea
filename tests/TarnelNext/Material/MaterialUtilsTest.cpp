// The host material utilities: the transmission estimate of a surface graph,
// the closures of a volume graph, the node values of the collection walk and
// the small host BSDF set.
#include "Material/MaterialUtils.h"
#include "Material/MaterialUtilsImpl.h"

#include "Core/KernelLibrary.h"
#include "Material/MaterialSystem/GraphMaterialDesc.h"
#include "Material/Texture/UdimTexture.h"

#include "../Kernels/TextureFixture.h"
#include "NextTestSupport.h"
#include "ShaderGraphFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

using namespace TarnelNext;
using nexttest::expectF4;
using shadergraphtest::ShaderGraph;

namespace
{
float4 f4(float x, float y, float z, float w) { return make_float4(x, y, z, w); }

// Counts matches from left to right, advancing by one character each time, so overlapping ones are
// included.
size_t countOf(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class MaterialUtilsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        log().reset();
        ASSERT_TRUE(log().setLogPath(m_dir.path().c_str()));
        log().addFilter(4u);
    }
    // Runs before m_dir is destroyed, so the process-wide log is reset while its directory still
    // exists.
    void TearDown() override { log().reset(); }
    static LogWriter& log() { return LogWriter::getInstance(); }
    // Returns everything logged since SetUp. The counts in the tests therefore cover all calls
    // made so far, not just the last one.
    std::string logText() const { return nexttest::readFile(m_dir.file("tarnelnext.log")); }

    nexttest::TempDir m_dir;
    ShaderGraph g;
};

// One surface graph and what the estimate must say about it. The two flags are independent: a
// textured refraction is expected to need evaluation and still leave the exact flag true.
struct TransmissionCase
{
    const char* m_name;
    std::function<void(ShaderGraph&, GraphMaterialDesc&)> m_build;
    float4 m_want;
    bool m_needsEvaluation;
    bool m_exact;
};

TEST_F(MaterialUtilsTest, TransmissionEstimateOfSurfaceGraphs)
{
    const TransmissionCase cases[] = {
        {"transparent, colour unconnected",
         [](ShaderGraph& s, GraphMaterialDesc& m) { m.m_surface = s.closure<ClosureTransparent>(); },
         f4(1, 1, 1, 1), false, true},
        {"microfacet refraction is not exact",
         [](ShaderGraph& s, GraphMaterialDesc& m) { m.m_surface = s.closure<ClosureMicrofacetRefraction>(); },
         f4(1, 1, 1, 1), false, false},
        {"textured refraction needs evaluation and adds nothing",
         [](ShaderGraph& s, GraphMaterialDesc& m) {
             // The colour isn't known without evaluating the texture, so the closure contributes 0
             // and the caller is told to evaluate. With the colour unconnected, the same closure
             // counts as 1 but clears the exact flag.
             m.m_surface = s.closure<ClosureMicrofacetRefraction>(s.make<ImageTexture>());
         },
         f4(0, 0, 0, 0), true, true},
        {"a diffuse refraction anywhere gives 0",
         [](ShaderGraph& s, GraphMaterialDesc& m) {
             // The transparent closure alone would give 1. The diffuse refraction beside it
             // overrides that: the whole result is 0, not just its own share.
             m.m_surface = s.op<AddClosure>(s.closure<ClosureTransparent>(), s.closure<ClosureDiffuseRefraction>());
         },
         f4(0, 0, 0, 0), true, true},
        {"reflection and transparency blended by 0.25",
         [](ShaderGraph& s, GraphMaterialDesc& m) {
             // The x of the weight is the share of the second closure: 0.75 * 0 + 0.25 * 1 = 0.25
             // in all four channels, though y and z of the weight are 0.
             m.m_surface = s.blend(s.constant(0.25f, 0, 0), s.closure<ClosureReflection>(),
                                   s.closure<ClosureTransparent>());
         },
         f4(0.25f, 0.25f, 0.25f, 0.25f), false, true},
        {"a Fresnel weight adds L + R",
         [](ShaderGraph& s, GraphMaterialDesc& m) {
             // A Fresnel node has no constant weight to blend with, so both sides are summed at
             // full strength: 0 + 1 = 1.
             m.m_surface = s.blend(s.make<Fresnel>(), s.closure<ClosureReflection>(), s.closure<ClosureTransparent>());
         },
         f4(1, 1, 1, 1), false, true},
        {"add of 0.3 and a blend giving 0.2",
         [](ShaderGraph& s, GraphMaterialDesc& m) {
             // The add sums its sides: 0.3 from the transparent colour and 0.8 * 0 + 0.2 * 1 = 0.2
             // from the blend.
             m.m_surface = s.op<AddClosure>(s.closure<ClosureTransparent>(s.constant(0.3f, 0.3f, 0.3f, 0.3f)),
                                            s.blend(s.constant(0.2f, 0, 0), s.closure<ClosureReflection>(),
                                                    s.closure<ClosureTransparent>()));
         },
         f4(0.5f, 0.5f, 0.5f, 0.5f), false, true},
        {"weight 0 leaves the refraction branch unwalked",
         [](ShaderGraph& s, GraphMaterialDesc& m) {
             // At weight 0 only the first closure counts. Had the microfacet branch been walked,
             // the exact flag would be false.
             m.m_surface = s.blend(s.constant(0, 0, 0), s.closure<ClosureTransparent>(),
                                   s.closure<ClosureMicrofacetRefraction>());
         },
         f4(1, 1, 1, 1), false, true},
        {"weight 1 leaves the diffuse refraction unwalked",
         [](ShaderGraph& s, GraphMaterialDesc& m) {
             // The mirror case: at weight 1 the first closure is left out. Walking it would have
             // forced the result to 0 and asked for evaluation.
             m.m_surface = s.blend(s.constant(1, 0, 0), s.closure<ClosureDiffuseRefraction>(),
                                   s.closure<ClosureTransparent>());
         },
         f4(1, 1, 1, 1), false, true},
        {"arithmetic colour, unconnected operands count as 0",
         [](ShaderGraph& s, GraphMaterialDesc& m) {
             m.m_surface = s.closure<ClosureTransparent>(s.arithmetic(OP_ADD, s.constant(0.25f, 0.5f, 0, 0), nullptr));
         },
         f4(0.25f, 0.5f, 0, 0), false, true},
        {"no surface graph",
         [](ShaderGraph&, GraphMaterialDesc&) {}, f4(0, 0, 0, 0), false, true},
    };
    for (const TransmissionCase& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        ShaderGraph s;
        GraphMaterialDesc material(1, nullptr);
        c.m_build(s, material);
        // Preset to the opposite of the usual outcome, false and true, so a flag the call forgets
        // to write shows up in most cases.
        bool needs = true, exact = false;
        expectF4(MaterialUtils::estimateTransmission(&material, &needs, &exact), c.m_want);
        EXPECT_EQ(needs, c.m_needsEvaluation);
        EXPECT_EQ(exact, c.m_exact);
    }
}

TEST_F(MaterialUtilsTest, VolumesAndNullMaterialsLeaveTheirFlagsAsTheRulesSay)
{
    GraphMaterialDesc material(1, nullptr);
    material.m_surface = g.closure<ClosureTransparent>();
    material.m_volume = g.closure<ClosureVolume>();
    bool needs = false, exact = false;
    // The transparent surface alone would give 1. With a volume connected the answer is 0 with
    // evaluation needed, and the surface plays no part.
    expectF4(MaterialUtils::estimateTransmission(&material, &needs, &exact), f4(0, 0, 0, 0));
    EXPECT_TRUE(needs);
    EXPECT_FALSE(exact); // untouched

    // For a null material the values set here are also the ones expected back.
    needs = true;
    exact = false;
    expectF4(MaterialUtils::estimateTransmission(nullptr, &needs, &exact), f4(0, 0, 0, 0));
    EXPECT_TRUE(needs);
    EXPECT_FALSE(exact);
}

TEST_F(MaterialUtilsTest, CyclicGraphsEndWithOneLogLinePerWalker)
{
    auto* add = g.make<AddClosure>();
    // Inputs hold node addresses as 64-bit integers, so the node can be written in as its own
    // input 0.
    add->m_inputs[0] = reinterpret_cast<uint64_t>(add); // a cycle the connect call would refuse
    // Gives the walk a real closure to meet beside the cycle, so that the volume walker has
    // something to collect.
    add->connectInput(1, g.closure<ClosureTransparent>());
    GraphMaterialDesc surface(1, nullptr), volume(2, nullptr);
    surface.m_surface = add;
    volume.m_volume = add;
    bool needs = false, exact = true;
    MaterialUtils::estimateTransmission(&surface, &needs, &exact);
    // The repeated call must add no second line to the log.
    MaterialUtils::estimateTransmission(&surface, &needs, &exact);
    ShaderInputs inputs = {};
    ClosureParams closures[4] = {};
    // The walk meets the transparent closure again and again, and the four entries are all filled
    // before it ends.
    EXPECT_EQ(MaterialUtils::getClosuresVolume(&volume, inputs, nullptr, closures, 4), 4);
    // Two lines for three calls: one from the transmission walker and one from the volume walker.
    EXPECT_EQ(countOf(logText(), "material graph walk stopped"), 2u) << logText();
}

TEST_F(MaterialUtilsTest, VolumeClosuresKeepWalkOrderWeightsAndCapacity)
{
    // add(blend(0.5, diffuse, blend(0.5, volume, emissive)), reflection)
    GraphMaterialDesc material(1, nullptr);
    // Weights multiply on the way down. The outer blend gives 0.5 to the diffuse and 0.5 to the
    // inner blend, which halves it to 0.25 for each of volume and emissive. The add passes 1 on to
    // both sides, so the reflection keeps 1.
    material.m_volume = g.op<AddClosure>(
        g.blend(g.constant(0.5f, 0, 0), g.closure<ClosureDiffuse>(),
                g.blend(g.constant(0.5f, 0, 0), g.closure<ClosureVolume>(), g.closure<ClosureEmissive>())),
        g.closure<ClosureReflection>());
    ShaderInputs inputs = {};
    ClosureParams closures[5] = {};

    ASSERT_EQ(MaterialUtils::getClosuresVolume(&material, inputs, nullptr, closures, 5), 4);
    const struct
    {
        uint32_t m_type;
        float m_weight;
    } want[] = {{NODE_CLOSURE_DIFFUSE, 0.5f},
                {NODE_CLOSURE_VOLUME, 0.25f},
                {NODE_CLOSURE_EMISSIVE, 0.25f},
                {NODE_CLOSURE_REFLECTION, 1.f}};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(closures[i].m_type, want[i].m_type) << i;
        // The weight is kept in m_pdf as a half float. 0.5, 0.25 and 1 are powers of two and
        // survive that exactly, so no tolerance is needed.
        EXPECT_EQ(halfBitsToFloat(closures[i].m_pdf), want[i].m_weight) << i;
        EXPECT_EQ(closures[i].m_coeffxyz, 0u);
    }

    // One entry more than the capacity passed below; its type is set to a marker that has to
    // survive.
    ClosureParams two[3] = {};
    two[2].m_type = 99;
    // Returns the number of closures written, not the four the graph contains. The first two in
    // walk order are kept.
    EXPECT_EQ(MaterialUtils::getClosuresVolume(&material, inputs, nullptr, two, 2), 2);
    EXPECT_EQ(two[0].m_type, NODE_CLOSURE_DIFFUSE);
    EXPECT_EQ(two[1].m_type, NODE_CLOSURE_VOLUME);
    EXPECT_EQ(two[2].m_type, 99); // beyond the capacity nothing is written

    GraphMaterialDesc noVolume(2, nullptr);
    // Only the volume input is read: a surface alone gives no closures.
    noVolume.m_surface = g.closure<ClosureDiffuse>();
    EXPECT_EQ(MaterialUtils::getClosuresVolume(&noVolume, inputs, nullptr, closures, 5), 0);
    EXPECT_EQ(MaterialUtils::getClosuresVolume(nullptr, inputs, nullptr, closures, 5), 0);
}

TEST_F(MaterialUtilsTest, UnsupportedClosuresAreRecordedAndReportedOnce)
{
    GraphMaterialDesc material(1, nullptr);
    material.m_volume = g.op<AddClosure>(g.op<AddClosure>(g.closure<ClosureWard>(), g.closure<ClosurePhong>()),
                                         g.closure<ClosureMicrofacetBeckmann>());
    ShaderInputs inputs = {};
    ClosureParams closures[4] = {};
    // Closures the host can't handle still take up an entry and are counted.
    EXPECT_EQ(MaterialUtils::getClosuresVolume(&material, inputs, nullptr, closures, 4), 3);
    EXPECT_EQ(MaterialUtils::getClosuresVolume(&material, inputs, nullptr, closures, 4), 3);
    EXPECT_EQ(closures[1].m_type, NODE_CLOSURE_PHONG);
    const std::string text = logText();
    // Two walks over the same three closures leave a single line in the log.
    EXPECT_EQ(countOf(text, "closure missing"), 1u) << text;
    EXPECT_NE(text.find("closure missing 44\n"), std::string::npos) << text;
}

TEST_F(MaterialUtilsTest, SelectSidePicksTheFrontInputForRaysAgainstTheNormal)
{
    GraphMaterialDesc material(1, nullptr);
    // Input 0 is the front side, input 1 the back side.
    auto* side = g.op<SelectSideClosure>(g.closure<ClosureDiffuse>(), g.closure<ClosureEmissive>());
    material.m_volume = side;
    ShaderInputs inputs = {};
    inputs.m_ng = f4(0, 0, 1, 0);
    ClosureParams c[1] = {};
    for (const auto& [inz, want] : {std::pair{-1.f, uint32_t(NODE_CLOSURE_DIFFUSE)},
                                    std::pair{1.f, uint32_t(NODE_CLOSURE_EMISSIVE)}})
    {
        // With the normal along +z the sign of inz decides: at -1 the ray runs against the normal
        // and the diffuse front is taken, at 1 it runs along it and the emissive back is taken.
        inputs.m_inVec = f4(0, 0, inz, 0);
        ASSERT_EQ(MaterialUtils::getClosuresVolume(&material, inputs, nullptr, c, 1), 1);
        EXPECT_EQ(c[0].m_type, want) << inz;
    }
}

TEST_F(MaterialUtilsTest, CollectionWalkNodeValues)
{
    ShaderInputs inputs = {};
    // The ray goes straight down onto a surface facing up, so the cosine is 1 and the Fresnel
    // results below can be worked out by hand.
    inputs.m_inVec = f4(0, 0, -1, 0);
    inputs.m_ns = f4(0, 0, 1, 0);
    inputs.m_ng = f4(0, 0, 1, 0);
    // The coordinates are stored as half floats. 0.1875 and 0.25 are exact in that format, so the
    // lookup has to return them unchanged.
    store4HalfsFromFloat4(f4(0.1875f, 0.25f, 0, 0), inputs.m_uv);
    // No array and no capacity: the nodes below are asked for their value and have no closures to
    // deliver.
    MaterialUtilsImpl::ClosureOutput out{nullptr, 0, 0};
    const auto value = [&](const ShaderNodeBase* n) { return MaterialUtilsImpl::processNode(1.f, n, inputs, out, nullptr); };

    auto* fresnel = g.make<Fresnel>();
    // For an index of 1.5 at normal incidence the reflectance is ((1.5 - 1) / (1.5 + 1))^2 = 0.2^2
    // = 0.04.
    fresnel->connectInput(2, g.constant(1.5f, 0, 0));
    auto* schlick = g.make<FresnelSchlickReflectance>();
    schlick->connectInput(2, g.constant(0.5f, 0.25f, 0, 0));
    auto* lerp = g.make<LerpValue>();
    // A quarter of the way from 0 to (4, 8) gives (1, 2).
    lerp->connectInput(0, g.constant(0.25f, 0, 0));
    lerp->connectInput(1, g.constant(0, 0, 0, 0));
    lerp->connectInput(2, g.constant(4, 8, 0, 0));
    auto* lookupOther = g.lookup(INPUT_UV + 1);

    // A missing node counts as 1 here, so an unconnected factor leaves a product as it is.
    expectF4(value(nullptr), f4(1, 1, 1, 1));
    expectF4(value(fresnel), f4(0.04f, 0.04f, 0.04f, 0), 1e-6f);
    // Normal incidence: (1 - |c|)^5 = 0, so r0 as given.
    expectF4(value(schlick), f4(0.5f, 0.25f, 0, 1));
    expectF4(value(lerp), f4(1, 2, 0, 0));
    expectF4(value(g.arithmetic(OP_ADD, g.constant(1, 2, 3, 4), g.constant(1, 1, 1, 1))), f4(2, 3, 4, 5));
    expectF4(value(g.lookup(INPUT_UV)), f4(0.1875f, 0.25f, 0, 0));
    // An input the host walk doesn't support gives 0 and one log line, which is counted at the end
    // of the test.
    expectF4(value(lookupOther), f4(0, 0, 0, 0));
    // floor(8 u) + floor(8 v) = 1 + 2: odd.
    expectF4(value(g.make<CheckerTexture>()), f4(0, 0, 0, 0));
    // With nothing connected the bump map hands back the shading normal unchanged.
    expectF4(value(g.make<BumpMap>()), inputs.m_ns);
    // Without a texture the image gives this fixed colour. Buffers are null here, so the walk must
    // not read them.
    expectF4(value(g.make<ImageTexture>()), f4(1, 0, 1, 0));
    EXPECT_EQ(countOf(logText(), "NODE_INPUT_LOOKUP : 1 not supported yet\n"), 1u);
}

TEST_F(MaterialUtilsTest, UdimImageTexturesReadTheClampedTile)
{
    nexttest::TextureSet set;
    // Adds a texture of one texel with the given red value and returns its index in the set. Red
    // tells the tiles apart: 255 reads as 1 and 51 as 0.2.
    const auto solid = [&](uint8_t r) {
        std::vector<uint8_t> texel{r, 0, 0, 255};
        return set.add(nexttest::header(TEX_RGBA8, TEX_FLAG_RESIDENT, 1, 1), texel);
    };
    const uint32_t tile93 = solid(255);
    const uint32_t tile103 = solid(51);
    // The UDIM set's header points at its tile list in the auxiliary buffer.
    std::vector<uint8_t> tiles;
    for (int k = 0; k < 110; ++k) nexttest::putU32(tiles, size_t(4 * k), TN_INVALID_IDX);
    // The tile (tu, tv) is entry tu + 10 * tv, four bytes each. Tile (9, 3) is therefore entry 39.
    nexttest::putU32(tiles, 4 * (9 + 10 * 3), tile93);
    // Entry 40 is what a column of 10 in row 3 would reach. A clamp that stops at 10 instead of 9
    // would read this tile and return red 0.2.
    nexttest::putU32(tiles, 4 * (10 + 10 * 3), tile103);
    set.m_aux.assign(tiles.begin(), tiles.end());
    set.m_headers.push_back(nexttest::header(TEX_UDIM, 0, 0, 0));
    set.m_headers.back().m_dataOffset = 0;
    // The id is the index of the header that was just appended.
    UdimTexture udim(uint32_t(set.m_headers.size() - 1));

    // Taken only after all textures and headers have been added, because growing a vector can move
    // its data and leave these pointers dangling.
    MaterialUtils::Buffers buffers{set.m_headers.data(), set.m_buffer.data(), set.m_aux.data()};
    auto* node = g.make<ImageTexture>();
    node->setTexture(&udim);
    ShaderInputs inputs = {};
    MaterialUtilsImpl::ClosureOutput out{nullptr, 0, 0};
    const auto at = [&](float u, float v) {
        store4HalfsFromFloat4(f4(u, v, 0, 0), inputs.m_uv);
        return MaterialUtilsImpl::processNode(1.f, node, inputs, out, &buffers);
    };
    // Column 12 is clamped to 9 and row 3 stays, so entry 39 is read and red is 1.
    expectF4(at(12.5f, 3.25f), f4(1, 0, 0, 1));
    // A missing tile gives the in-tile coordinates.
    expectF4(at(2.5f, 1.25f), f4(0.5f, 0.25f, 0, 0));
    // A connected input 1 supplies the coordinates.
    node->connectInput(1, g.constant(9.5f, 3.5f, 0, 0));
    // The shading coordinates (0.5, 0.5) would lead to the empty tile (0, 0). The connected
    // constant leads to tile (9, 3) instead.
    expectF4(at(0.5f, 0.5f), f4(1, 0, 0, 1));
}

TEST_F(MaterialUtilsTest, HostBsdfCodes)
{
    ShaderInputs inputs = {};
    inputs.m_ns = f4(0, 0, 1, 0);
    inputs.m_inVec = normalize3(f4(0.3f, 0.1f, -1, 0));
    ClosureParams c = {};
    c.m_coeffxyz = encodeRgb(f4(0.5f, 0.5f, 0.5f, 0));
    c.m_n = encodeDir32(inputs.m_ns);
    // The expected colour is taken from the packed value, so any rounding by the encoding is on
    // both sides of the comparisons.
    const float4 colour = decodeRgb(c.m_coeffxyz);
    const float xi[2] = {0.3f, 0.7f};
    // Markers that no valid sample gives: a direction that isn't of unit length and a negative
    // density. They show whether sample() wrote its outputs.
    float4 dir = f4(9, 9, 9, 9);
    float p = -1.f;

    c.m_type = 1;
    expectF4(MaterialUtils::eval(c, inputs, nullptr), colour * (1.f / PI));
    expectF4(MaterialUtils::sample(c, inputs, xi, dir, p), colour * (1.f / PI));
    // The normal is +z, so dir.z is the cosine, and the density is that of cosine-weighted
    // sampling, cos / pi.
    EXPECT_NEAR(p, dir.z / PI, 1e-6f);
    // The sampled direction is fed back as the outgoing one; pdf() must then agree with what
    // sample() reported.
    inputs.m_outVec = dir;
    EXPECT_NEAR(MaterialUtils::pdf(c, inputs), p, 1e-6f);

    // The mirror case. There is just one possible direction, the incoming one with z flipped, so
    // eval() and pdf() give 0 for a given direction while sample() reports probability 1.
    c.m_type = 3;
    expectF4(MaterialUtils::eval(c, inputs, nullptr), f4(0, 0, 0, 0));
    const float4 w = MaterialUtils::sample(c, inputs, xi, dir, p);
    expectF4(dir, f4(inputs.m_inVec.x, inputs.m_inVec.y, -inputs.m_inVec.z, 0), 1e-4f);
    EXPECT_EQ(p, 1.f);
    // Dividing by the cosine cancels the cosine factor a caller applies, which leaves the plain
    // colour.
    expectF4(w, colour / std::fabs(dir.z), 1e-3f);
    EXPECT_EQ(MaterialUtils::pdf(c, inputs), 0.f);

    // For this code sample() returns the colour but leaves direction and density alone, so the
    // markers set again below must still be there. A caller can't use dir or p after it.
    c.m_type = 7;
    dir = f4(9, 9, 9, 9);
    p = -1.f;
    expectF4(MaterialUtils::sample(c, inputs, xi, dir, p), colour);
    expectF4(dir, f4(9, 9, 9, 9));
    EXPECT_EQ(p, -1.f);
    expectF4(MaterialUtils::eval(c, inputs, nullptr), colour);
    EXPECT_EQ(MaterialUtils::pdf(c, inputs), 0.f);
}

// The GGX sampler and its density describe one distribution: the estimator
// f cos / pdf over sampled directions matches the quadrature of f cos over
// the hemisphere, and the reported density matches pdf() at the direction.
TEST_F(MaterialUtilsTest, GgxSamplerMatchesItsDensityAndValue)
{
    // A sharper and a broader lobe, each tested with both methods.
    for (const float roughness : {0.3f, 0.7f})
    {
        SCOPED_TRACE(roughness);
        ShaderInputs inputs = {};
        inputs.m_ns = f4(0, 0, 1, 0);
        inputs.m_inVec = normalize3(f4(0.5f, 0, -1, 0));
        ClosureParams c = {};
        c.m_type = 2;
        c.m_coeffxyz = encodeRgb(f4(1, 1, 1, 0));
        c.m_n = encodeDir32(inputs.m_ns);
        c.m_params.m_microfacet.m_roughness = floatToHalfBits(roughness);
        // White as it reads back after packing. Both results are divided by it, so the comparison
        // doesn't depend on that rounding.
        const float one = decodeRgb(c.m_coeffxyz).x;

        // A fixed seed, so each run draws the same samples and the tolerance below can't fail by
        // chance on one run and pass on the next.
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> u(0.f, 0.9999f);
        double estimate = 0.0;
        const int n = 100000;
        for (int k = 0; k < n; ++k)
        {
            const float xi[2] = {u(rng), u(rng)};
            float4 dir;
            float p = 0.f;
            const float4 f = MaterialUtils::sample(c, inputs, xi, dir, p);
            // Samples without a density or below the surface add nothing, but they still count in
            // the division by n. Dropping them from n would make the estimate too large.
            if (!(p > 0.f) || dir.z <= 0.f) continue;
            // Comparing each sample with pdf() and eval() is limited to the first 200; the rest
            // only feed the sum.
            if (k < 200)
            {
                ShaderInputs at = inputs;
                at.m_outVec = dir;
                // Relative tolerance for large densities, with a small absolute part for those
                // near 0.
                EXPECT_NEAR(MaterialUtils::pdf(c, at), p, 1e-3f * p + 1e-5f);
                EXPECT_NEAR(MaterialUtils::eval(c, at, nullptr).x, f.x, 1e-3f * f.x + 1e-5f);
            }
            estimate += f.x * dir.z / p;
        }
        estimate /= n;

        double quadrature = 0.0;
        const int steps = 512;
        for (int i = 0; i < steps; ++i)
            for (int j = 0; j < 2 * steps; ++j)
            {
                // Midpoints of a grid with 512 steps in theta up to pi / 2 and 1024 in phi. Each
                // phi step is pi / 512, so the 1024 steps cover the full circle.
                const double theta = (i + 0.5) * (PI / 2) / steps, phi = (j + 0.5) * PI / steps;
                ShaderInputs at = inputs;
                at.m_outVec = f4(float(std::sin(theta) * std::cos(phi)), float(std::sin(theta) * std::sin(phi)),
                                 float(std::cos(theta)), 0);
                // cos(theta) is the factor the estimator applies as dir.z, and sin(theta) turns
                // the step areas into solid angle.
                quadrature += MaterialUtils::eval(c, at, nullptr).x * std::cos(theta) * std::sin(theta) *
                              ((PI / 2) / steps) * (PI / steps);
            }
        // Allows 2 percent of the quadrature value, which leaves room for the noise of 100000
        // random samples.
        EXPECT_NEAR(estimate / one, quadrature / one, 0.02 * quadrature / one);
    }
}
} // namespace
