// The MaterialX math nodes: the registry and the custom-texture map it fills,
// the host functions on the cases where MaterialX defaults and edge rules
// matter, and the device sources against the host functions on PoCL.
#include "Core/ClKernels/EmbeddedSources.h"
#include "KvnTestSupport.h"
#include "NextKernelTexts.h"
#include "Material/MaterialSystem.h"
#include "Material/MaterialSystem/MaterialXSupport.h"
#include "Material/MaterialSystem/MaterialXSupportImpl.h"
#include "kvn/Launcher.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace nexttest
{
namespace
{
using namespace TarnelNext;

// Holds the arguments and the result of one host function call. Inputs start as all ones, the
// value the functions take for an unset input and may replace by their own default. The result
// starts at zero, so a component that a function does not write reads as 0.
struct Eval
{
    float in[6][4];
    float out[4] = {0.f, 0.f, 0.f, 0.f};
    Eval()
    {
        for (auto& v : in)
            for (float& x : v) x = 1.f;
    }
    // Fills one of the six input slots and returns the object, so that calls can be chained up to
    // run. Slots not named keep their ones and count as unset.
    Eval& set(int slot, float x, float y, float z, float w)
    {
        in[slot][0] = x;
        in[slot][1] = y;
        in[slot][2] = z;
        in[slot][3] = w;
        return *this;
    }
    // The output is not cleared between runs, so a second run on the same object could show old
    // values in components the function leaves alone.
    Eval& run(MaterialXSupport::CustomTextureFunc fn)
    {
        fn(in[0], in[1], in[2], in[3], in[4], in[5], out);
        return *this;
    }
};

class MaterialXSupportTest : public ::testing::Test
{
protected:
    void SetUp() override { m_support.initialize(&m_system); }
    // An unknown category gives a null function, so a misspelt name here would make Eval::run call
    // through a null pointer.
    MaterialXSupport::CustomTextureFunc fn(const char* category) { return m_support.lookup(category).m_function; }

    MaterialSystem m_system{nullptr, nullptr};
    MaterialXSupport m_support;
};

TEST_F(MaterialXSupportTest, RegistersFiftyOneIdsWithTheirNamesAndSources)
{
    EXPECT_TRUE(m_support.isInitialized());
    // A reference to the live map, not a copy, so the size test after the second initialize sees
    // that call's effect.
    const auto& map = m_system.getCustomTextures();
    ASSERT_EQ(map.size(), 51u);
    // The ids must be contiguous, from 0xf0000000 to 0xf0000000 + 50, with no gap or stray key.
    for (uint32_t k = 0; k < 51; ++k)
    {
        const auto it = map.find(0xf0000000u + k);
        ASSERT_NE(it, map.end()) << k;
        EXPECT_NE(it->second.m_func, nullptr);
        // Searching backwards from position 0 can only match at the very start, so this is a
        // prefix test: the source must open with the function whose name is on record.
        EXPECT_EQ(it->second.m_code.rfind("static void " + it->second.m_name + "(", 0), 0u) << it->second.m_name;
        // The final newline matters, since sources are joined end to end into one program, as the
        // device test below does.
        EXPECT_EQ(it->second.m_code.substr(it->second.m_code.size() - 3), "\n}\n");
    }
    EXPECT_EQ(m_support.typeOf("ln"), 0xf0000000u + 19);
    EXPECT_EQ(m_support.typeOf("exp"), 0xf0000000u + 18);
    EXPECT_EQ(m_support.lookup("ln").m_name, "_matx_ln");
    EXPECT_EQ(m_support.typeOf("roughness_anisotropy"), 0xf0000000u + 50);
    // Lookup is case-sensitive: "Add" is not "add". A miss returns a blank record of type 0, which
    // cannot be confused with a real id because those start at 0xf0000000.
    const MaterialXSupport::MaterialXNode none = m_support.lookup("Add");
    EXPECT_EQ(none.m_type, 0u);
    EXPECT_EQ(none.m_function, nullptr);
    EXPECT_TRUE(none.m_name.empty() && none.m_source.empty());

    // A second call writes the same records over the old ones.
    const std::string before = map.at(0xf0000000u).m_code;
    m_support.initialize(&m_system);
    EXPECT_EQ(map.size(), 51u);
    EXPECT_EQ(map.at(0xf0000000u).m_code, before);
    EXPECT_EQ(m_support.getRegistry().size(), 51u);
}

TEST_F(MaterialXSupportTest, UnsetInputsAndDefaults)
{
    // Both inputs are unset ones, so the sum is 1 + 1 = 2. The fourth component is not added and
    // stays 0.
    Eval add;
    add.run(fn("add"));
    EXPECT_EQ(add.out[0], 2.f);
    EXPECT_EQ(add.out[2], 2.f);
    EXPECT_EQ(add.out[3], 0.f);

    // The default weights add up to about 1.00006, not 1, hence the sum instead of a plain 1.
    const float l = 0.272287f + 0.6740818f + 0.0536895f;
    Eval lum;
    lum.run(fn("luminance"));
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(lum.out[i], l, 1e-6f);
    Eval lumGiven;
    // The 0.5 in the fourth component marks the weights as given although the first three are
    // ones. The result is then 1 + 1 + 1 = 3 instead of the default's 1.00006.
    lumGiven.set(1, 1.f, 1.f, 1.f, 0.5f).run(fn("luminance"));
    EXPECT_FLOAT_EQ(lumGiven.out[0], 3.f);

    // Unset axis: 1 degree about y; (1, 1, 1) keeps y and turns x, z.
    Eval rot;
    rot.run(fn("rotate3d"));
    // The unset angle of 1 is taken as one degree, about 0.01745 radians, so x becomes about
    // 1.0173 and z about 0.9824.
    const float t = 1.f / 180.f * 3.1415927f;
    EXPECT_NEAR(rot.out[0], std::cos(t) + std::sin(t), 1e-6f);
    EXPECT_NEAR(rot.out[1], 1.f, 1e-6f);
    EXPECT_NEAR(rot.out[2], std::cos(t) - std::sin(t), 1e-6f);
    // 90 degrees about z (axis not normalised): x goes to y.
    Eval rz;
    rz.set(0, 1.f, 0.f, 0.f, 0.f).set(1, 90.f, 0.f, 0.f, 0.f).set(2, 0.f, 0.f, 2.f, 0.f).run(fn("rotate3d"));
    EXPECT_NEAR(rz.out[0], 0.f, 1e-6f);
    EXPECT_NEAR(rz.out[1], 1.f, 1e-6f);
}

TEST_F(MaterialXSupportTest, EdgeRules)
{
    Eval n;
    // Dividing by the zero length would give NaN; the function must return the zero vector.
    n.set(0, 0.f, 0.f, 0.f, 0.f).run(fn("normalize"));
    EXPECT_EQ(n.out[0], 0.f);
    EXPECT_FALSE(std::isnan(n.out[1]));

    Eval s;
    s.set(0, -0.f, -3.f, 0.5f, 0.f).run(fn("sign"));
    EXPECT_EQ(s.out[0], 0.f);
    // Needed beside the comparison above, since -0 == 0 holds and would hide a negative zero.
    EXPECT_FALSE(std::signbit(s.out[0]));
    EXPECT_EQ(s.out[1], -1.f);
    EXPECT_EQ(s.out[2], 1.f);

    // clamp with low above high gives low; atan2 takes b first.
    Eval c;
    // Upper bound first, then lower: 5 becomes 1, then 2. The other order would end at 1.
    c.set(0, 0.5f, 5.f, -5.f, 0.f).set(1, 2.f, 2.f, 2.f, 0.f).set(2, 1.f, 1.f, 1.f, 0.f).run(fn("clamp"));
    EXPECT_EQ(c.out[0], 2.f);
    EXPECT_EQ(c.out[1], 2.f);
    Eval a2;
    // With a = 0 and b = 1 the angle is atan2(1, 0), half of pi. Taking a first would give 0.
    a2.set(0, 0.f, 0.f, 0.f, 0.f).set(1, 1.f, 1.f, 1.f, 0.f).run(fn("atan2"));
    EXPECT_NEAR(a2.out[0], 1.5707964f, 1e-6f);

    Eval mod;
    // The result keeps the sign of the dividend: -5 modulo 3 is -2, where a floored modulo would
    // give 1.
    mod.set(0, -5.f, 5.f, 0.f, 0.f).set(1, 3.f, 3.f, 3.f, 0.f).run(fn("modulo"));
    EXPECT_EQ(mod.out[0], -2.f);
    EXPECT_EQ(mod.out[1], 2.f);

    Eval conv;
    conv.set(0, 1.f, 2.f, 3.f, 4.f).run(fn("convert"));
    EXPECT_EQ(conv.out[3], 4.f);

    Eval ifeq;
    // Slots 2 and 3 are compared, and slot 0 or 1 is chosen. NaN equals nothing, itself included,
    // so the second choice, 9, comes out.
    ifeq.set(0, 7.f, 7.f, 7.f, 0.f).set(1, 9.f, 9.f, 9.f, 0.f).set(2, NAN, 0.f, 0.f, 0.f).set(3, NAN, 0, 0, 0);
    ifeq.run(fn("ifequal"));
    EXPECT_EQ(ifeq.out[0], 9.f);
}

TEST_F(MaterialXSupportTest, ColourConversions)
{
    struct Case
    {
        float h, s, v;
        float r, g, b;
    };
    // In the last case a hue of 1/3 times six is 2, the start of the sector where green is full,
    // so only green carries the value 0.5. The tolerance below allows for 1/3 not being exact.
    const Case cases[] = {{1.f, 1.f, 1.f, 1.f, 0.f, 0.f},     // hue 1 is hue 0
                          {0.f, 1.f, 1.f, 1.f, 0.f, 0.f},
                          {-0.5f, 1.f, 1.f, 0.f, 0.f, 0.f},   // negative hue: black
                          {0.3f, 0.f, 0.7f, 0.7f, 0.7f, 0.7f}, // no saturation: grey
                          {1.f / 3.f, 1.f, 0.5f, 0.f, 0.5f, 0.f}};
    for (const Case& k : cases)
    {
        Eval e;
        e.set(0, k.h, k.s, k.v, 0.f).run(fn("hsvtorgb"));
        EXPECT_NEAR(e.out[0], k.r, 1e-5f) << k.h;
        EXPECT_NEAR(e.out[1], k.g, 1e-5f) << k.h;
        EXPECT_NEAR(e.out[2], k.b, 1e-5f) << k.h;
    }
    Eval grey;
    // The components differ by only 0.000005, which counts as grey: hue and saturation are 0, yet
    // the value is still the largest component.
    grey.set(0, 0.4f, 0.400005f, 0.4f, 0.f).run(fn("rgbtohsv"));
    EXPECT_EQ(grey.out[0], 0.f);
    EXPECT_EQ(grey.out[1], 0.f);
    EXPECT_FLOAT_EQ(grey.out[2], 0.400005f);
    Eval blue;
    // Blue lies at four sixths of the hue circle. Saturation is (0.8 - 0) / 0.8 = 1.
    blue.set(0, 0.f, 0.f, 0.8f, 0.f).run(fn("rgbtohsv"));
    EXPECT_NEAR(blue.out[0], 2.f / 3.f, 1e-6f);
    EXPECT_FLOAT_EQ(blue.out[1], 1.f);
}

TEST_F(MaterialXSupportTest, RoughnessAnisotropy)
{
    Eval hi;
    hi.set(0, 0.5f, 0, 0, 0).set(1, 0.99f, 0, 0, 0).run(fn("roughness_anisotropy"));
    // Anisotropy 0.99 is capped at 0.98, so the aspect is sqrt(0.02), about 0.141. Roughness is
    // squared to 0.25; x would be about 1.77 and is cut to 1, while y is about 0.035.
    const float aspect = std::sqrt(1.f - 0.98f);
    EXPECT_FLOAT_EQ(hi.out[0], std::fmin(0.25f / aspect, 1.f));
    EXPECT_FLOAT_EQ(hi.out[1], 0.25f * aspect);
    EXPECT_FLOAT_EQ(hi.out[2], 0.25f);
    Eval zero;
    // Zero roughness is raised to the float epsilon. An aspect worked out from -1 would be sqrt(2)
    // and make y larger than z; their equality shows that negative anisotropy has no stretching
    // effect.
    zero.set(0, 0.f, 0, 0, 0).set(1, -1.f, 0, 0, 0).run(fn("roughness_anisotropy"));
    EXPECT_EQ(zero.out[2], 1.1920929e-7f);
    EXPECT_EQ(zero.out[1], 1.1920929e-7f);
}

TEST_F(MaterialXSupportTest, NoiseAndFractal)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-20.f, 20.f);
    for (int i = 0; i < 50; ++i)
    {
        const float x = u(rng), y = u(rng), z = u(rng);
        Eval a, b, a3, b3;
        a.set(0, x, y, 0, 0).set(2, 0, 0, 0, 0).run(fn("noise2d"));
        // The noise repeats every 256 units on each axis. Adding 256 costs the coordinate some low
        // bits of its fraction, hence a tolerance and not equality. Slot 2, the pivot, is zero so
        // that it adds nothing.
        b.set(0, x + 256.f, y - 256.f, 0, 0).set(2, 0, 0, 0, 0).run(fn("noise2d"));
        EXPECT_NEAR(a.out[0], b.out[0], 2e-4f);
        a3.set(0, x, y, z, 0).set(2, 0, 0, 0, 0).run(fn("noise3d"));
        b3.set(0, x - 256.f, y, z + 256.f, 0).set(2, 0, 0, 0, 0).run(fn("noise3d"));
        EXPECT_NEAR(a3.out[0], b3.out[0], 2e-4f);
        Eval lat, lat3;
        // At whole coordinates the offset to the lattice point is zero, so gradient noise is
        // exactly 0 there.
        lat.set(0, std::floor(x), std::floor(y), 0, 0).set(2, 0, 0, 0, 0).run(fn("noise2d"));
        EXPECT_EQ(lat.out[0], 0.f);
        lat3.set(0, std::floor(x), std::floor(y), std::floor(z), 0).set(2, 0, 0, 0, 0).run(fn("noise3d"));
        EXPECT_EQ(lat3.out[0], 0.f);
    }
    // amplitude b, pivot c: 2 * n + 0.5
    Eval base, scaled;
    base.set(0, 0.3f, 0.7f, 0, 0).set(2, 0, 0, 0, 0).run(fn("noise2d"));
    scaled.set(0, 0.3f, 0.7f, 0, 0).set(1, 2, 2, 2, 0).set(2, 0.5f, 0.5f, 0.5f, 0).run(fn("noise2d"));
    EXPECT_FLOAT_EQ(scaled.out[1], 2.f * base.out[1] + 0.5f);

    // Slot 2 carries the octave count and slot 3 the lacunarity; amplitude and diminish stay
    // unset.
    auto fractal = [&](float octaves, float lacunarity) {
        Eval e;
        e.set(0, 0.37f, 1.21f, 2.73f, 0).set(2, octaves, octaves, octaves, 0);
        e.set(3, lacunarity, lacunarity, lacunarity, 0).run(fn("fractal3d"));
        return e.out[0];
    };
    // Zero or fewer octaves add nothing. A count of 2.9 is cut to 2, and a lacunarity of 1 reads
    // as unset and becomes the default 2.
    EXPECT_EQ(fractal(0.f, 2.f), 0.f);
    EXPECT_EQ(fractal(-3.f, 2.f), 0.f);
    EXPECT_EQ(fractal(2.9f, 2.f), fractal(2.f, 2.f));
    EXPECT_NE(fractal(2.f, 2.f), fractal(1.f, 2.f));
    EXPECT_EQ(fractal(2.f, 1.f), fractal(2.f, 2.f));
    // Two octaves by hand: n(p) + 0.5 n(2p) (unset diminish is 0.5).
    Eval n1, n2;
    n1.set(0, 0.37f, 1.21f, 2.73f, 0).set(2, 0, 0, 0, 0).run(fn("noise3d"));
    n2.set(0, 0.74f, 2.42f, 5.46f, 0).set(2, 0, 0, 0, 0).run(fn("noise3d"));
    EXPECT_NEAR(fractal(2.f, 2.f), n1.out[0] + 0.5f * n2.out[0], 1e-6f);
}

TEST(MaterialXNoiseTables, PermutationAndGradients)
{
    EXPECT_EQ(P[0], 151);
    EXPECT_EQ(P[1], 160);
    EXPECT_EQ(P[5], 15);
    // The second half repeats the first, so the sum of two byte values, at most 510, can index the
    // table without wrapping.
    for (int i = 0; i < 256; ++i) EXPECT_EQ(P[i], P[i + 256]);
    EXPECT_EQ(G[4 * 14 + 1], -1.f);
    EXPECT_EQ(G[4 * 14 + 2], 1.f);
}

// Host functions against the device sources on 1,000 random inputs each.
class MaterialXDeviceParity : public kvntest::ClFixture
{
protected:
    // The base fixture may skip when it finds no device. If the environment variable asks for one,
    // that skip becomes a failure, so the comparison cannot drop out unnoticed.
    void SetUp() override
    {
        kvntest::ClFixture::SetUp();
        if (IsSkipped() && std::getenv("KVN_CPU_AS_GPU")) FAIL() << "KVN_CPU_AS_GPU is set but no OpenCL device opened";
    }
};

TEST_F(MaterialXDeviceParity, EverySourceCompilesAndMatchesTheHost)
{
    if (!m_device) return;
    MaterialSystem system(nullptr, nullptr);
    MaterialXSupport support;
    support.initialize(&system);
    // The row order links both sides: case i of the generated switch calls the same row that the
    // host loop picks with g % count.
    const MaterialXSupportImpl::Row* rows = MaterialXSupportImpl::rows();
    const size_t count = MaterialXSupportImpl::rowCount();

    std::string probe;
    for (size_t i = 0; i < count; ++i) probe += support.lookup(rows[i].m_category).m_source;
    // Each work-item reads 24 floats, six inputs of four, and writes four. The early return keeps
    // any work-items past n out of the buffers: 51 rows times 1000 is 51000, not a multiple of the
    // group size 64.
    probe += "__kernel void matxProbe(__global const float* in, __global float* out, int n)\n{\n"
             "    int g = get_global_id(0);\n    if (g >= n) return;\n    float v[6][4];\n"
             "    for (int s = 0; s < 6; s++) for (int c = 0; c < 4; c++) v[s][c] = in[24 * g + 4 * s + c];\n"
             "    float r[4];\n    switch (g % " + std::to_string(count) + ")\n    {\n";
    // The result is zeroed before each call, as on the host, so components a function does not
    // write compare equal.
    for (size_t i = 0; i < count; ++i)
        probe += "    case " + std::to_string(i) + ": r[0] = r[1] = r[2] = r[3] = 0.f; " + rows[i].m_name +
                 "(v[0], v[1], v[2], v[3], v[4], v[5], r); break;\n";
    probe += "    }\n    for (int c = 0; c < 4; c++) out[4 * g + c] = r[c];\n}\n";

    static const char* const kTexts[] = {"KernelDefines", "KernelConstants", "Math", "Aabb", "Pixel", "Types",
                                         "s_Random", "Random", "SoaAccess", "s_Funcs", "s_Ray", "s_Scene",
                                         "s_Texture", "s_TextureOoc", "s_Sat", "s_ClosureParams", "s_Brdf",
                                         "Noise", "s_Builtin", "s_MatXFuncs"};
    std::vector<const char*> sources = nexttest::kernelTexts(kTexts);
    // The probe goes last because it calls into the texts before it. Only its pointer is stored,
    // so the string must not change before the kernel is built.
    sources.push_back(probe.c_str());
    for (const char* s : sources) ASSERT_NE(s, nullptr);
    const kvn::Kernel* k = m_device->getKernel("TarnelNextTest/MaterialX", "matxProbe", nullptr, sources.data(),
                                               int32_t(sources.size()), nullptr, 0, true);
    ASSERT_NE(k, nullptr);

    const int n = int(count) * 1000;
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-3.f, 3.f);
    std::vector<float> in(size_t(n) * 24);
    for (float& x : in) x = u(rng);
    // Every seventh item gets 1 in the first component of each input. As 7 and 51 share no factor,
    // these items are spread over all rows instead of always hitting the same ones.
    for (int g = 0; g < n; g += 7)
        for (int s = 0; s < 6; ++s) in[size_t(g) * 24 + size_t(s) * 4] = 1.f; // some unset inputs

    kvn::Buffer<float> ib, ob;
    ib.allocate(m_device.get(), in.size());
    m_device->copyH2D(&ib, in.data(), int64_t(in.size() * sizeof(float)), 0, nullptr);
    ob.allocate(m_device.get(), size_t(n) * 4);
    kvn::Launcher launcher(m_device.get(), k);
    const kvn::BufferInfo bufs[] = {{&ib, 0}, {&ob, 0}};
    launcher.setBuffers(bufs, 2);
    // Follows the two buffers, matching the kernel's parameter order: in, out, n.
    launcher.setConst(n);
    float ms = 0.f;
    ASSERT_EQ(launcher.launch2D(n, 1, 64, 1, nullptr, ms), 0);
    std::vector<float> got(size_t(n) * 4);
    m_device->copyD2H(got.data(), &ob, int64_t(got.size() * sizeof(float)), 0, nullptr);
    // The copy back must have finished before the loop below reads the results.
    m_device->waitForCompletion();

    int failures = 0;
    // The limit is tested once per item, so the last item may push the count slightly above 20.
    for (int g = 0; g < n && failures < 20; ++g)
    {
        const MaterialXSupportImpl::Row& row = rows[size_t(g) % count];
        float v[6][4];
        for (int s = 0; s < 6; ++s)
            for (int c = 0; c < 4; ++c) v[s][c] = in[size_t(g) * 24 + size_t(s) * 4 + size_t(c)];
        float want[4] = {0.f, 0.f, 0.f, 0.f};
        row.m_function(v[0], v[1], v[2], v[3], v[4], v[5], want);
        for (int c = 0; c < 4; ++c)
        {
            const float a = got[size_t(g) * 4 + size_t(c)], b = want[c];
            // NaN and infinity are handled first, because the difference of two equal infinities
            // is NaN and would fail. Otherwise the tolerance is absolute below 1 and relative
            // above: for values near 200 it is 0.002.
            bool ok;
            if (std::isnan(a) || std::isnan(b))
                ok = std::isnan(a) && std::isnan(b);
            else if (std::isinf(a) || std::isinf(b))
                ok = a == b;
            else
                ok = std::fabs(a - b) <= 1e-5f * std::fmax(1.f, std::fmax(std::fabs(a), std::fabs(b)));
            if (!ok)
            {
                ADD_FAILURE() << row.m_category << " component " << c << ": device " << a << " host " << b;
                ++failures;
            }
        }
    }
}
} // namespace
} // namespace nexttest
