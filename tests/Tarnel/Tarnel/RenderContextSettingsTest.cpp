/*
 * Tests the settings of a render context by key: the clamping, truncation and unit choices made on
 * a write, the field that receives the value, and what a read gives back. Writes mostly go through
 * the public interface, while reads and the unsigned table are used directly on its
 * implementation, which bypasses the lower-casing of keys. Large tables of cases run in order on a
 * single context, so a row can depend on the state left by the one before. The last test adds a
 * scene, a camera and a world factory, because some reads need a world, and a world exists only
 * after a render.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

#include "../Renderer/RenderContextTestSupport.h"
#include "../TarnelTestSupport.h"
#include "PostEffect/PostEffectBase.h"
#include "Tarnel/Api.h"
#include "Tarnel/ApiImpl.h"

namespace
{
using namespace Tarnel;
using Rc = RenderContextNode;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// Marks a value as absent in two places: as the content of an output before a read, and as the
// default of FloatCase::read.
constexpr float kUnread = -12345.0f;

// The interface must be given back through its own deallocate call, not through delete.
struct ApiDeleter
{
    void operator()(Api* api) const { Api::deallocate(api); }
};

// Owns a CPU interface with one current render context and no scene. The context pointer is
// borrowed and lives as long as the interface.
class RenderContextSettings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_api.reset(Api::allocate(Api::kCpuFlag, 64, 64, 1, nullptr, nullptr));
        // Checks the pointer first, then the object's own conversion to bool.
        ASSERT_TRUE(m_api && *m_api);
        m_context = static_cast<Rc*>(m_api->createRenderContext("context"));
        ASSERT_NE(m_context, nullptr);
        // Makes the context the current one of the interface.
        m_api->set(m_context);
    }

    ApiImpl& impl() { return *m_api->getImpl(); }
    Option& opt() { return m_context->getOptions(); }
    GlobalOption& glob() { return m_context->getGlobalOptions(); }

    // Sets a float key through the interface and reads it back.
    // Sets a float key through the interface (which lower-cases it) and
    // reads it back.
    int setGet(const char* key, float x, float4& out)
    {
        m_api->set(m_context, key, x, 0.0f, 0.0f, 0.0f);
        // Filled with a marker, so a read that leaves the output alone can be told from one that
        // writes zero.
        out = float4{kUnread, kUnread, kUnread, kUnread};
        std::string lower(key);
        // The read below goes straight to the implementation, which expects lower-case keys. The
        // cast to unsigned char is needed because tolower is undefined for negative values other
        // than EOF.
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return impl().get(m_context, lower.c_str(), out);
    }

    std::unique_ptr<Api, ApiDeleter> m_api;
    // Borrowed: the interface owns the context, so it is not released here.
    Rc* m_context = nullptr;
};

// Float keys: value set, the field it lands in, the components read back (0
// for keys without a read) and the value read when it is not the field's.
struct FloatCase
{
    const char* key;
    float x;
    // The value expected in the field after clamping and truncation, which can differ from the one
    // written.
    float stored;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    float (*field)(Rc&);
    int components;
    // Left at the marker when the read returns the stored value. It is set where the two differ,
    // as when sampler type 0 reads back as 1.
    float read = kUnread;
};

// Turns integer fields into float so that one table type serves all keys. The conversion is exact
// up to 2^24, well above the largest stored value here, 65536.
float f(uint32_t v) { return static_cast<float>(v); }

// Writes each row, checks the field, then the component count and the value read back.
TEST_F(RenderContextSettings, FloatKeys)
{
    // Counts drop their fraction and are raised to at least 1, so 7.9 gives 7 and -3 gives 1.
    // "stage" stops at 65536 even for 1e20, which no 32-bit integer can hold. Switches differ:
    // "xflip" is on for 1.7, which truncates to 1, and off for 2, whereas NaN leaves "aa" off but
    // turns the shading normal switch on. Rows whose field function returns a constant 0 just
    // check that the key raises no error and reads nothing.
    const FloatCase cases[] = {
        {"iterations", 0.0f, 1, [](Rc& r) { return f(r.getOptions().m_iterations); }, 1},
        {"Iterations", -3.0f, 1, [](Rc& r) { return f(r.getOptions().m_iterations); }, 1},
        {"iterations", 7.9f, 7, [](Rc& r) { return f(r.getOptions().m_iterations); }, 1},
        {"iterations", kNaN, 1, [](Rc& r) { return f(r.getOptions().m_iterations); }, 1},
        {"aacellsize", 0.5f, 1, [](Rc& r) { return f(r.getOptions().m_aaCellSize); }, 1},
        {"aa", 0.999f, 0, [](Rc& r) { return f(r.getOptions().m_aa); }, 0},
        {"aa", 1.0f, 1, [](Rc& r) { return f(r.getOptions().m_aa); }, 0},
        {"aa", kNaN, 0, [](Rc& r) { return f(r.getOptions().m_aa); }, 0},
        {"stage", 100000.0f, 65536, [](Rc& r) { return f(r.getOptions().m_stage); }, 1},
        {"stage", 1e20f, 65536, [](Rc& r) { return f(r.getOptions().m_stage); }, 1},
        {"stage", 3.0f, 3, [](Rc& r) { return f(r.getOptions().m_stage); }, 1},
        {"tilesize", 512.7f, 512, [](Rc& r) { return f(r.getOptions().m_tileSize); }, 1},
        {"maxstacksize", 48.0f, 48, [](Rc& r) { return f(r.getOptions().m_maxStackSize); }, 1},
        {"maxrecursion", 6.5f, 6, [](Rc& r) { return f(r.getOptions().m_maxRecursion); }, 1},
        {"raycastepsilon", 0.01f, 0.01f, [](Rc& r) { return r.getOptions().m_rayCastEpsilon; }, 1},
        {"aoraylength", 2.5f, 2.5f, [](Rc& r) { return r.getOptions().m_aoRayLength; }, 1},
        {"uniformlightsampling", 1.0f, 0, [](Rc& r) { return f(r.getOptions().m_lightSamplerType); }, 1, 1.0f},
        {"uniformlightsampling", 2.0f, 3, [](Rc& r) { return f(r.getOptions().m_lightSamplerType); }, 1, 0.0f},
        {"pdfthreshold", 0.1f, 0.1f, [](Rc& r) { return r.getOptions().m_pdfThreshold; }, 1},
        {"texturegamma", 2.2f, 2.2f, [](Rc& r) { return r.getGlobalOptions().m_textureGamma; }, 1},
        {"as.threshold", 0.3f, 0.3f, [](Rc& r) { return r.getOptions().m_asThreshold; }, 0},
        {"mipmaplodoffset", 0.5f, 0.5f, [](Rc& r) { return r.getGlobalOptions().m_textureLodOffset; }, 1},
        {"displaygamma", 1.8f, 1.8f, [](Rc& r) { return r.getGlobalOptions().m_displayGamma; }, 1},
        {"xflip", 1.7f, 1, [](Rc& r) { return f(r.getOptions().m_xFlip); }, 1},
        {"xflip", 2.0f, 0, [](Rc& r) { return f(r.getOptions().m_xFlip); }, 1},
        {"yflip", 0.0f, 0, [](Rc& r) { return f(r.getOptions().m_yFlip); }, 1},
        {"radianceclamp", 10.0f, 10.0f, [](Rc& r) { return r.getOptions().m_radianceClamp; }, 1},
        {"randomnumberoffset", 12.9f, 12, [](Rc& r) { return f(r.getRandomNumberOffset()); }, 0},
        {"smallbatchoptimization", 1.0f, 0, [](Rc&) { return 0.0f; }, 0},
        {"aovdebug0", 1.0f, 1, [](Rc& r) { return f(r.getOptions().m_aovDebug[0]); }, 0},
        {"aovdebug3", 2.0f, 2, [](Rc& r) { return f(r.getOptions().m_aovDebug[3]); }, 0},
        {"aovdebugdepth", 4.0f, 4, [](Rc& r) { return f(r.getOptions().m_aovDebugDepth); }, 0},
        {"localshadingnormaladaption", kNaN, 1, [](Rc& r) { return f(r.getOptions().m_localShadingNormalAdaption); }, 1},
        {"localshadingnormaladaption", 0.0f, 0, [](Rc& r) { return f(r.getOptions().m_localShadingNormalAdaption); }, 1},
        {"roughnesscap", -1.0f, 0, [](Rc& r) { return r.getOptions().m_roughnessCap; }, 1},
        {"roughnesscap", 0.4f, 0.4f, [](Rc& r) { return r.getOptions().m_roughnessCap; }, 1},
        {"rr.depth", 3.0f, 3, [](Rc& r) { return f(r.getOptions().m_rrDepth); }, 1},
        {"rr.minthreshold", 0.2f, 0.2f, [](Rc& r) { return r.getOptions().m_rrMinThreshold; }, 1},
        {"activecount", 5.0f, 0, [](Rc&) { return 0.0f; }, 0},
        {"no.such.key", 5.0f, 0, [](Rc&) { return 0.0f; }, 0},
    };
    for (const FloatCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.key) + " = " + std::to_string(c.x));
        float4 out;
        const int components = setGet(c.key, c.x, out);
        // Keys that do not exist are in the table too, so an unknown key on a render context must
        // not raise an error.
        EXPECT_EQ(Api::getError(), 0);
        EXPECT_EQ(c.field(*m_context), c.stored);
        EXPECT_EQ(components, c.components);
        if (components == 1)
            EXPECT_EQ(out.x, c.read == kUnread ? c.stored : c.read);
        else
            EXPECT_EQ(out.x, 0.0f); // unrecognised reads zero out
    }
    // "uniformlightsampling" reads the sampler type whoever set it.
    ASSERT_NE(impl().m_rcU1.count("lightsampler"), 0u);
    // Written through the unsigned table, which shares the field. The float key reads 1 for
    // sampler type 0, so type 2 reads as 0.
    impl().m_rcU1.at("lightsampler").set(m_context, 2);
    float4 out;
    EXPECT_EQ(impl().get(m_context, "uniformlightsampling", out), 1);
    EXPECT_EQ(out.x, 0.0f);
    // Depth -1 reads back as -1.
    m_api->set(m_context, "rr.depth", -1.0f);
    impl().get(m_context, "rr.depth", out);
    EXPECT_EQ(out.x, -1.0f);
}

struct UnsignedCase
{
    const char* key;
    uint32_t v;
    uint32_t stored;
    // Returns the field that the key is expected to change. Two keys may name the same one, as
    // "multihitcap" and "maxdepth.shadow" do.
    uint32_t (*field)(Rc&);
    // Whether the table entry has a read function; some keys can only be written.
    bool readable;
};

// Calls the table's own functions in place of the public interface, so keys must be spelled
// exactly as they are stored.
TEST_F(RenderContextSettings, UnsignedKeys)
{
    // The limits are not all alike. "as.tilesize" is held between 4 and 16 as a signed number:
    // 0xFFFFFFFF is -1 and ends at 4, not 16. The glossy refraction depth treats the same input as
    // a large number and stops at 65535. "singlelevelbvh" is on for 1 alone among the values
    // tried, while "ooctexcachedisk" turns 9 into 1.
    const UnsignedCase cases[] = {
        {"maxmipmaplevel", 20, 16, [](Rc& r) { return r.getGlobalOptions().m_maxTextureLevel; }, true},
        {"preview", 1, 1, [](Rc& r) { return r.getOptions().m_preview; }, false},
        {"singlelevelbvh", 2, 0, [](Rc& r) { return uint32_t(r.getGlobalOptions().m_singleLevelBvh); }, true},
        {"singlelevelbvh", 1, 1, [](Rc& r) { return uint32_t(r.getGlobalOptions().m_singleLevelBvh); }, true},
        {"transparentbackground", 1, 1, [](Rc& r) { return uint32_t(r.getOptions().m_transparentBackground); }, true},
        {"profile", 5, 5, [](Rc& r) { return r.getGlobalOptions().m_profile; }, true},
        {"lightsampler", 7, 7, [](Rc& r) { return r.getOptions().m_lightSamplerType; }, false},
        {"multihitcap", 0, 1, [](Rc& r) { return r.getOptions().m_multiHitCap; }, false},
        {"maxdepth.shadow", 6, 6, [](Rc& r) { return r.getOptions().m_multiHitCap; }, false},
        {"framecount", 3, 3, [](Rc& r) { return r.getOptions().m_frameCount; }, false},
        {"ooctexcache", 300, 300, [](Rc& r) { return r.getGlobalOptions().m_oocCacheSize; }, true},
        {"ooctexcachedisk", 9, 1, [](Rc& r) { return r.getGlobalOptions().m_oocCacheOnDisk; }, true},
        {"maxdepth.diffuse", 70000, 65535, [](Rc& r) { return r.getOptions().m_maxDiffuseDepth; }, true},
        {"maxdepth.glossy", 12, 12, [](Rc& r) { return r.getOptions().m_maxGlossyDepth; }, true},
        {"maxdepth.refraction", 5000, 4095, [](Rc& r) { return r.getOptions().m_maxRefractionDepth; }, true},
        {"maxdepth.refraction.glossy", 0xFFFFFFFF, 65535,
         [](Rc& r) { return r.getOptions().m_maxGlossyRefractionDepth; }, true},
        {"layer", 0x5, 0x5, [](Rc& r) { return r.getOptions().m_renderLayerMask; }, true},
        {"as.tilesize", 2, 4, [](Rc& r) { return r.getOptions().m_asTileSize; }, true},
        {"as.tilesize", 100, 16, [](Rc& r) { return r.getOptions().m_asTileSize; }, true},
        {"as.tilesize", 0xFFFFFFFF, 4, [](Rc& r) { return r.getOptions().m_asTileSize; }, true},
        {"as.tilesize", 9, 9, [](Rc& r) { return r.getOptions().m_asTileSize; }, true},
        {"as.minspp", 32, 32, [](Rc& r) { return r.getOptions().m_asMinSpp; }, true},
        {"kzrsload.apiversion", 0x10, 0x10, [](Rc& r) { return r.getOptions().m_kzrsLoadApiVersion; }, true},
        {"kzrsload.apiversionminor", 2, 2, [](Rc& r) { return r.getOptions().m_kzrsLoadApiVersionMinor; }, true},
    };
    for (const UnsignedCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.key) + " = " + std::to_string(c.v));
        const auto& entry = impl().m_rcU1.at(c.key);
        // A table entry may lack a write function, as the usage key below does, so this is checked
        // before the call.
        ASSERT_NE(entry.set, nullptr);
        entry.set(m_context, c.v);
        EXPECT_EQ(c.field(*m_context), c.stored);
        EXPECT_EQ(entry.get != nullptr, c.readable);
        // The mip level is left out because its read returns the uncapped 20 while the field
        // checked above holds 16.
        if (c.readable && std::string(c.key) != "maxmipmaplevel")
        {
            EXPECT_EQ(entry.get(m_context), c.stored);
        }
    }
    // The option copy of the mip level keeps the value; the global one is capped.
    EXPECT_EQ(impl().m_rcU1.at("maxmipmaplevel").get(m_context), 20u);
    EXPECT_EQ(opt().m_maxMipLevel, 20u);

    // Usage is read only: 0 without worlds.
    EXPECT_EQ(impl().m_rcU1.at("ooctexcacheusage").set, nullptr);
    // Readable even before any world exists; the last test reads it again after a render.
    EXPECT_EQ(impl().m_rcU1.at("ooctexcacheusage").get(m_context), 0u);
}

// String keys are compared exactly, unlike float keys, and a value that is not accepted leaves the
// old one in place without an error.
TEST_F(RenderContextSettings, StringKeys)
{
    m_api->setString(m_context, "samplertype", "cmj");
    EXPECT_STREQ(glob().getSamplerName(), "cmj");
    // An unknown name, followed by a known name under a key with the wrong case. Neither may
    // replace "cmj".
    m_api->setString(m_context, "samplertype", "halton");
    m_api->setString(m_context, "SamplerType", "random"); // keys match exactly
    EXPECT_STREQ(glob().getSamplerName(), "cmj");
    // The cache folder is made: one of the test's own.
    const tarneltest::TempDir dir;
    const std::string ooc = dir.str() + "/ooc";
    // Setting a folder also switches the disk cache on, and the empty path below switches it off
    // again.
    m_api->setString(m_context, "ooccachepath", ooc.c_str());
    EXPECT_EQ(glob().m_oocCachePath, ooc);
    EXPECT_EQ(glob().m_oocCacheOnDisk, 1u);
    m_api->setString(m_context, "ooccachepath", "");
    EXPECT_EQ(glob().m_oocCacheOnDisk, 0u);
    EXPECT_EQ(Api::getError(), 0);
}

// Covers keys that use all four components, and the colour table, whose key carries the entry
// number.
TEST_F(RenderContextSettings, FloatFourKeys)
{
    m_api->set(m_context, "ClippingPlane", 1.0f, 2.0f, 3.0f, 4.0f);
    float4 out{};
    EXPECT_EQ(impl().get(m_context, "clippingplane", out), 4);
    EXPECT_EQ(out.w, 4.0f);
    EXPECT_EQ(opt().m_clippingPlane.y, 2.0f);

    // The colour table: the number after the word picks the entry.
    m_api->set(m_context, "colortable3", 1.0f, 0.0f, 0.0f, 1.0f);
    EXPECT_EQ(glob().lookupColorTable(3).x, 1.0f);
    EXPECT_EQ(glob().lookupColorTable(3).w, 1.0f);
    // The entry number keeps its low 16 bits: 65537 - 65536 = 1, so the colour lands in entry 1.
    m_api->set(m_context, "colortable65537", 0.5f, 0.5f, 0.5f, 0.5f);
    EXPECT_EQ(glob().lookupColorTable(1).x, 0.5f);
    // Filled with ones so that the zero checked below must come from the read. Colour table
    // entries cannot be read by key.
    out = float4{1, 1, 1, 1};
    EXPECT_EQ(impl().get(m_context, "colortable3", out), 0);
    EXPECT_EQ(out.x, 0.0f);
}

struct FilterCase
{
    float type;
    // The defaults expected in m_filterParams[0], [1] and [2] once the type has been chosen.
    float radius, shape0, shape1;
};

// Choosing a filter type loads its default parameters, so a parameter has to be set after the type
// or it is lost.
TEST_F(RenderContextSettings, PixelFilterDefaults)
{
    // The order matters for the last row: type 0 loads nothing, so it must still show 2, 3 and 1/3
    // left by type 6.
    const FilterCase cases[] = {
        {1, 1.0f, 0.0f, 0.0f}, {2, 1.5f, 0.0f, 0.0f}, {3, 2.0f, 2.0f, 0.0f},
        {4, 2.0f, 1.0f / 3.0f, 1.0f / 3.0f}, {5, 2.0f, 3.0f, 1.0f / 3.0f}, {6, 2.0f, 3.0f, 1.0f / 3.0f},
        // Type 0 keeps the parameters it finds.
        {0, 2.0f, 3.0f, 1.0f / 3.0f},
    };
    for (const FilterCase& c : cases)
    {
        SCOPED_TRACE(c.type);
        float4 out;
        EXPECT_EQ(setGet("imagefilter.type", c.type, out), 1);
        EXPECT_EQ(out.x, c.type);
        EXPECT_EQ(opt().m_filterParams[0], c.radius);
        EXPECT_EQ(opt().m_filterParams[1], c.shape0);
        EXPECT_EQ(opt().m_filterParams[2], c.shape1);
    }
    float4 out;
    // With type 0 the radius key changes nothing and reads zero.
    EXPECT_EQ(setGet("imagefilter.radius", 3.0f, out), 1);
    EXPECT_EQ(out.x, 0.0f);
    // The key was recognised, with one component read, but the radius left by type 6 is unchanged.
    EXPECT_EQ(opt().m_filterParams[0], 2.0f);
    // The named keys write whatever the type.
    EXPECT_EQ(setGet("imagefilter.lanczos.radius", 4.0f, out), 1);
    EXPECT_EQ(out.x, 4.0f);
    // Changing the type reloads the defaults and discards the radius of 4 written just before.
    setGet("imagefilter.type", 4.0f, out);
    EXPECT_EQ(setGet("imagefilter.mitchell.c", 0.25f, out), 1);
    EXPECT_EQ(out.x, 0.25f);
    // Type 4 is active, yet the gaussian key still writes parameter 1 and replaces the 1/3 loaded
    // with the type.
    EXPECT_EQ(setGet("imagefilter.gaussian.alpha", 0.75f, out), 1);
    EXPECT_EQ(opt().m_filterParams[1], 0.75f);
    // With a nonzero type the general radius key takes effect, in contrast to type 0 above.
    EXPECT_EQ(setGet("imagefilter.radius", 3.0f, out), 1);
    EXPECT_EQ(out.x, 3.0f);

    // Types beyond 6 are stored and refused with code 5.
    m_api->set(m_context, "imagefilter.type", 7.0f);
    EXPECT_EQ(Api::getError(), 5);
    // The refused type is stored all the same, which is why the radius key that follows fails with
    // code 5 as well.
    EXPECT_EQ(opt().m_filterType, 7u);
    m_api->set(m_context, "imagefilter.radius", 1.0f);
    EXPECT_EQ(Api::getError(), 5);
    m_api->set(m_context, "imagefilter.type", -1.0f);
    EXPECT_EQ(Api::getError(), 5);
}

// First checks that tone mapping keys are passed on to a post effect, then that reads which depend
// on a world change once a render has created one.
TEST_F(RenderContextSettings, ToneMappingAndWorldReads)
{
    // Records the last name and value it is given. The value is copied out at once, so the test
    // does not depend on how long the pointer stays valid.
    struct Effect : PostEffectBase
    {
        void set(const char* name, float* value) override
        {
            m_name = name;
            m_value = *value;
        }
        void exec(const Option&) override {}
        std::string m_name;
        float m_value = 0;
    };
    auto* effect = new Effect;
    m_context->addToCtxt(effect);
    m_api->set(m_context, "ToneMapping.Exposure", 0.5f);
    // The effect receives the whole key, prefix included, in lower case.
    EXPECT_EQ(effect->m_name, "tonemapping.exposure");
    EXPECT_EQ(effect->m_value, 0.5f);
    float4 out{7, 7, 7, 7};
    EXPECT_EQ(impl().get(m_context, "tonemapping.type", out), 0);
    // Two ways of reading nothing: this key returns 0 components and leaves the output alone,
    // while the exposure key returns 0 and zeroes it.
    EXPECT_EQ(out.x, 7.0f); // left untouched
    EXPECT_EQ(impl().get(m_context, "tonemapping.exposure", out), 0);
    EXPECT_EQ(out.x, 0.0f);
    effect->removeReference();

    // Reads that ask the first world.
    auto* scene = new Scene("scene");
    auto* camera = new Camera("camera");
    scene->setCamera(camera);
    m_context->addScene(scene);
    auto* factory = new TarnelTest::RecordingFactory;
    // Installed before the first render, since that is when the world is made.
    DevApi::setWorldFactory(m_api.get(), factory);
    // There is no world yet, so the read gives no component.
    EXPECT_EQ(impl().get(m_context, "activecount", out), 0);
    TarnelTest::TestFrameBuffer fb(4, 4);
    // Starts at 1, so the 0 expected below must have been written by the render.
    unsigned status = 1;
    m_context->render(int2{0, 4}, int2{0, 4}, &fb, status);
    EXPECT_EQ(status, 0u);
    ASSERT_NE(DevApi::getWorlds(m_api.get()), nullptr);
    EXPECT_EQ(DevApi::getWorlds(m_api.get())->getSize(), 1u);
    // The same read now gives one component, because there is a world to ask. The cache usage
    // below likewise changes from 0 to a value of the world.
    EXPECT_EQ(impl().get(m_context, "activecount", out), 1);
    EXPECT_EQ(out.x, 1234.0f);
    EXPECT_EQ(impl().m_rcU1.at("ooctexcacheusage").get(m_context), 77u);
    factory->removeReference();
    scene->removeReference();
    camera->removeReference();
}
} // namespace
