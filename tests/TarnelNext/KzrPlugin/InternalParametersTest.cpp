// Internal parameters by name: which names reach the engine, what they
// change, and that every call succeeds.
#include "Common/Image/ImageIo.h"
#include "Common/KeyHash.h"
#include "ContextNodeFixture.h"

#include <cstring>
#include <string>

using nexttest::ContextNodeFixture;

namespace internalparams
{
constexpr uint32_t kCpuFlag = 0x10;

// A small but complete configuration: the roles, the file rule (by way of the default role) and
// the display view all end at the one colour space "linear". It has to load, since the buffer test
// expects hasOCIO() to turn true with it.
const char kOcioConfig[] = R"(ocio_profile_version: 2

roles:
  default: linear
  scene_linear: linear

file_rules:
  - !<Rule> {name: Default, colorspace: default}

displays:
  monitor:
    - !<View> {name: Raw, colorspace: linear}

colorspaces:
  - !<ColorSpace>
    name: linear
    isdata: false
)";

class InternalParametersTest : public ContextNodeFixture
{
protected:
    // Call this after initialize, because facade() goes through the renderer and its back end. The
    // reference shows live state, so a test can read it again after each setting.
    const TarnelNext::KzrBackendTarnelNextImpl& state() { return facade().getState(); }
};
} // namespace internalparams

using namespace internalparams;

TEST_F(InternalParametersTest, IntegratorNamesFollowThePrefixAndItsSeparator)
{
    initialize(kCpuFlag);
    // These have to be copies. The first case changes the GPU name and still expects the initial
    // CPU name, and the second case then overwrites that CPU name in the engine state.
    const std::string gpu = state().m_integratorGpu, cpu = state().m_integratorCpu;
    struct Case
    {
        const char* name;
        const char* gpu;
        const char* cpu;
    };
    // 300 characters exceed the 255 that the engine's name field takes. The string is a named
    // variable because the case table keeps its c_str() pointer through the whole loop.
    const std::string tooLong = "integratorcpu." + std::string(300, 'x');
    // The rows run in order on one renderer, so each expects what the earlier rows left behind.
    // The prefix has 13 characters and one separator is dropped after it, here '.', '_' or ':';
    // "integratorcpu_cpucurve" therefore yields "cpucurve".
    const Case cases[] = {
        {"integratorgpu.gpucontour", "gpucontour", cpu.c_str()},
        {"integratorcpu_cpucurve", "gpucontour", "cpucurve"},
        // Nothing after the prefix or its separator, a shorter name, and a
        // name the engine cannot hold change nothing.
        {"integratorgpu", "gpucontour", "cpucurve"},
        {"integratorgpu.", "gpucontour", "cpucurve"},
        {"integratorgp", "gpucontour", "cpucurve"},
        {tooLong.c_str(), "gpucontour", "cpucurve"},
        {"integratorgpu:gpusimple", "gpusimple", "cpucurve"},
    };
    for (const Case& c : cases)
    {
        // The return code is success even for names that change nothing, so the effect has to be
        // read from the engine state below.
        EXPECT_EQ(renderer->InternalSetF4(c.name, Kaltor::float3(0.f, 0.f, 0.f, 0.f)), KZR_SUCCESS) << c.name;
        EXPECT_STREQ(state().m_integratorGpu, c.gpu) << c.name;
        EXPECT_STREQ(state().m_integratorCpu, c.cpu) << c.name;
    }
}

TEST_F(InternalParametersTest, ContourAndCausticsValuesReachTheOptions)
{
    initialize(kCpuFlag);
    // The first of the four components carries the value. It is stored under the hash of the full
    // name, and at() would throw if no entry had been made.
    EXPECT_EQ(renderer->InternalSetF4("contour.linewidth.normal", Kaltor::float3(2.f, 0.f, 0.f, 0.f)), KZR_SUCCESS);
    EXPECT_EQ(options().m_internalParameters.at(TarnelNext::keyHash("contour.linewidth.normal")), 2.f);
    EXPECT_EQ(renderer->InternalSetF4("causticsreduction", Kaltor::float3(0.25f, 0.f, 0.f, 0.f)), KZR_SUCCESS);
    EXPECT_EQ(options().m_causticsReduction, 0.25f);

    // Names the facade does not take, and names that are not recognised.
    const size_t stored = options().m_internalParameters.size();
    // The values are 9 so that a wrong write would show against the 0.25 set before.
    // "causticsreduction.x" is in the list because this name has to match as a whole, unlike the
    // integrator names, which carry text after their prefix.
    for (const char* name : {"causticsreduction.x", "test.param", "test.param.more", "contour", "", "foo"})
        EXPECT_EQ(renderer->InternalSetF4(name, Kaltor::float3(9.f, 9.f, 9.f, 9.f)), KZR_SUCCESS) << name;
    // A null name is accepted like an unknown one: success is returned and the two checks below
    // find nothing changed.
    EXPECT_EQ(renderer->InternalSetF4(nullptr, Kaltor::float3(9.f, 9.f, 9.f, 9.f)), KZR_SUCCESS);
    EXPECT_EQ(options().m_causticsReduction, 0.25f);
    EXPECT_EQ(options().m_internalParameters.size(), stored);
    EXPECT_EQ(renderer->InternalSet1u("anything", 5), KZR_SUCCESS);
}

TEST_F(InternalParametersTest, BuffersPassTheColourManagementTexts)
{
    initialize(kCpuFlag);
    const std::string path = cache.file("config.ocio");
    nexttest::writeFile(path, std::string(kOcioConfig));
    // The image reader is a single shared instance that outlives the renderer, so a configuration
    // loaded here would stay for later tests. The sequence below ends with it unloaded.
    TarnelNext::ImageIo& io = TarnelNext::ImageIo::getInstance();
    // The size argument is 0 and the path still loads, so the text is taken as a zero-terminated
    // string and its length is not read from the size.
    EXPECT_EQ(renderer->InternalSetBuffer("ociocfgpath", path.c_str(), 0), KZR_SUCCESS);
    EXPECT_TRUE(io.hasOCIO());
    // An empty text unloads the configuration; further down a null buffer does the same.
    EXPECT_EQ(renderer->InternalSetBuffer("ociocfgpath", "", 0), KZR_SUCCESS);
    EXPECT_FALSE(io.hasOCIO());
    // A longer name selects the same text; it is never taken for a node.
    EXPECT_EQ(renderer->InternalSetBuffer("ociocfgpath.v2", path.c_str(), 3), KZR_SUCCESS);
    EXPECT_TRUE(io.hasOCIO());
    EXPECT_EQ(renderer->InternalSetBuffer("ociocfgpath", nullptr, 0), KZR_SUCCESS);
    EXPECT_FALSE(io.hasOCIO());

    EXPECT_EQ(renderer->InternalSetBuffer("ociorenderingcolorspace", "ACEScg", 0), KZR_SUCCESS);
    EXPECT_EQ(options().m_ocioRenderingColorSpace, "ACEScg");
    // "ocio" is just the beginning of the known names and must not select one of them. Like the
    // null name after it, it returns success and leaves "ACEScg" in place.
    EXPECT_EQ(renderer->InternalSetBuffer("ocio", "other", 6), KZR_SUCCESS);
    EXPECT_EQ(renderer->InternalSetBuffer(nullptr, "other", 6), KZR_SUCCESS);
    EXPECT_EQ(options().m_ocioRenderingColorSpace, "ACEScg");
}

TEST_F(InternalParametersTest, ReadBackOfTheEngineFacts)
{
    // Neither read needs an initialised renderer.
    renderer = std::make_unique<RendererTarnelNext::RendererNext>();
    // 77 is neither result of a successful read, so finding it again shows that the call wrote
    // nothing.
    uint32_t v = 77;
    EXPECT_EQ(renderer->InternalGet1u("plugin.manageImageFileLoading", &v), KZR_SUCCESS);
    EXPECT_EQ(v, 1u);
    v = 77;
    // One extra character is enough to miss: this name is compared in full.
    EXPECT_EQ(renderer->InternalGet1u("plugin.manageImageFileLoadingX", &v), KZR_SUCCESS);
    EXPECT_EQ(v, 77u);
    // A null result pointer is allowed and is still reported as success.
    EXPECT_EQ(renderer->InternalGet1u("plugin.manageImageFileLoading", nullptr), KZR_SUCCESS);

    struct Case
    {
        const char* name;
        size_t size;
        bool copied;
    };
    // "Zephane" with its zero is 8 bytes: only a larger buffer takes it.
    for (const Case& c : {Case{"plugin.name", 9, true}, Case{"plugin.name", 64, true}, Case{"plugin.name", 8, false},
                          Case{"plugin.name", 0, false}, Case{"plugin.names", 64, false}})
    {
        char data[64];
        // The fill character lets the check below tell an untouched buffer from one that received
        // the name.
        std::memset(data, '#', sizeof data);
        // 99 differs from both expected sizes, so the call must write the size in every case,
        // including 0 when nothing is copied.
        size_t n = 99;
        EXPECT_EQ(renderer->InternalGetBuffer(c.name, c.size, data, &n), KZR_SUCCESS);
        EXPECT_EQ(n, c.copied ? 8u : 0u) << c.name << " " << c.size;
        if (c.copied)
            EXPECT_STREQ(data, "Zephane");
        else
            EXPECT_EQ(data[0], '#');
    }
    char data[16];
    // The size result is optional; the name is copied without it.
    EXPECT_EQ(renderer->InternalGetBuffer("plugin.name", sizeof data, data, nullptr), KZR_SUCCESS);
    EXPECT_STREQ(data, "Zephane");
    // Settings before Initialize are accepted and change nothing.
    EXPECT_EQ(renderer->InternalSetF4("integratorcpu.cpucurve", Kaltor::float3(0.f, 0.f, 0.f, 0.f)), KZR_SUCCESS);
    // With no back end set up there is nothing to receive the text, yet the caller still gets
    // success.
    EXPECT_EQ(renderer->InternalSetBuffer("ociocfgpath", "", 0), KZR_SUCCESS);
}
