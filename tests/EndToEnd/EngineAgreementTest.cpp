// The two render engines against each other and against a known answer.
//
// The sample host's closed box, built with the host's own kzr* calls and
// rendered by the first engine on the CPU and by the second engine on the
// CPU (its path tracer) and on the OpenCL device (its wavefront tracer), all
// loaded as shipped plug-ins. Each picture is rendered in successive
// batches; the spread of a 16 x 16 block's batch means gives the standard
// error of its mean. The box is rendered with a Lambertian ball: the second
// engine roughens glossy lobes after a diffuse bounce and damps caustic
// paths, so light that reaches the walls by way of the glossy ball differs
// between the engines by design.
//
// The inside of a closed sphere, whose walls are lit evenly, has a radiance
// known in closed form: it shows which engine is right where they differ.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <Kaltor.h>

#include "BoxScene.h"
#include "KzrCheck.h"
#include "KzrRenderSupport.h"
#include "OpenClDevice.h"
#include "SampleContext.h"

namespace engineagreement
{
constexpr uint32_t kSide = 32;
constexpr uint32_t kBlock = 16;
constexpr uint32_t kBatches = 16;
constexpr uint32_t kBatchSamples = 16; // 256 samples per pixel in all
// The sample host's path depth.
constexpr uint32_t kPathDepth = 8;

// Per block and channel: the mean over the batches and the variance of that
// mean.
struct BoxBlocks
{
    std::vector<double> mean;
    std::vector<double> varianceOfMean;
};

kzr_framebuffer_t makeFrameBuffer(sample::SampleContext& owner)
{
    const kzr_framebuffer_format format = {4, KZR_COMPONENT_TYPE_FLOAT32};
    const kzr_framebuffer_desc desc = {kSide, kSide};
    kzr_framebuffer_t fb = nullptr;
    KZR_CHECK(owner.get(), kzrContextCreateFrameBuffer(owner.get(), format, &desc, &fb));
    return owner.keep(fb);
}

// An engine library and the device its context renders on.
struct BoxRenderer
{
    const char* label;
    const char* pluginPath;
    bool opencl;
};

const BoxRenderer kFirstEngineCpu = {"first engine, CPU", TARNEL64_PATH, false};
const BoxRenderer kSecondEngineCpu = {"second engine, CPU", ZEPHANE64_PATH, false};
const BoxRenderer kSecondEngineOpenCl = {"second engine, OpenCL", ZEPHANE64_PATH, true};

BoxBlocks renderBox(const BoxRenderer& renderer)
{
    const int plugin = kzrRegisterPlugin(renderer.pluginPath);
    EXPECT_GE(plugin, 0) << renderer.pluginPath;
    sample::SampleContext owner(plugin, 4, renderer.opencl);
    const kzr_context_t context = owner.get();
    if (renderer.opencl)
    {
        // A context that found no device would render the CPU picture.
        EXPECT_FALSE(endtoend::contextText(context, KZR_CONTEXT_GPU0_NAME).empty())
            << "KVN_CPU_AS_GPU=1 is set but the context found no OpenCL device";
        if (endtoend::contextText(context, KZR_CONTEXT_GPU0_NAME).empty())
            return {};
    }
    sample::buildBoxScene(owner, kSide, kSide, false);
    KZR_CHECK(context, kzrContextSetParameterByKey1u(context, KZR_CONTEXT_MAX_RECURSION, kPathDepth));
    KZR_CHECK(context, kzrContextSetParameterByKey1u(context, KZR_CONTEXT_ITERATIONS, kBatchSamples));
    const kzr_framebuffer_t colour = makeFrameBuffer(owner);
    const kzr_framebuffer_t resolved = makeFrameBuffer(owner);
    KZR_CHECK(context, kzrContextSetAOV(context, KZR_AOV_COLOR, colour));

    constexpr uint32_t perSide = kSide / kBlock;
    constexpr size_t values = size_t{perSide} * perSide * 3;
    std::vector<std::vector<double>> batchMeans(kBatches, std::vector<double>(values, 0.0));
    std::vector<float> pixels(size_t{kSide} * kSide * 4);
    // The batches accumulate in one frame buffer, so that each takes the
    // next samples of the sequence (a cleared buffer starts it again): batch
    // k's mean is k times the resolved mean after it less k - 1 times the one
    // before.
    KZR_CHECK(context, kzrFrameBufferClear(colour));
    std::vector<double> previous(values, 0.0);
    for (size_t k = 0; k < batchMeans.size(); ++k)
    {
        std::vector<double>& means = batchMeans[k];
        KZR_CHECK(context, kzrContextRender(context));
        KZR_CHECK(context, kzrContextResolveFrameBuffer(context, colour, resolved, 1));
        size_t size = 0;
        KZR_CHECK(context, kzrFrameBufferGetInfo(resolved, KZR_FRAMEBUFFER_DATA, pixels.size() * sizeof(float),
                                                 pixels.data(), &size));
        for (uint32_t y = 0; y < kSide; ++y)
            for (uint32_t x = 0; x < kSide; ++x)
                for (int c = 0; c < 3; ++c)
                    means[(size_t{y / kBlock} * perSide + x / kBlock) * 3 + c] +=
                        pixels[(size_t{y} * kSide + x) * 4 + c] / double(kBlock * kBlock);
        for (size_t v = 0; v < values; ++v)
        {
            const double resolved = means[v];
            means[v] = double(k + 1) * resolved - double(k) * previous[v];
            previous[v] = resolved;
        }
    }
    KZR_CHECK(nullptr, owner.release());

    BoxBlocks blocks{std::vector<double>(values, 0.0), std::vector<double>(values, 0.0)};
    for (size_t v = 0; v < values; ++v)
    {
        for (const auto& means : batchMeans)
            blocks.mean[v] += means[v] / kBatches;
        double squares = 0;
        for (const auto& means : batchMeans)
            squares += (means[v] - blocks.mean[v]) * (means[v] - blocks.mean[v]);
        blocks.varianceOfMean[v] = squares / (kBatches - 1) / kBatches;
    }
    return blocks;
}

// The inside of a closed sphere of radius 1 about the origin, its faces
// turned inwards: a cap of half-angle 30 degrees about the top pole emits
// radiance Le and reflects nothing, the rest is Lambertian of albedo a. In a
// sphere every surface element sees every other under the same form factor
// (its area over the sphere's), so the walls are lit evenly: with f the cap's
// share of the area, L = a (f Le + (1 - f) L), L = a f Le / (1 - a (1 - f)).
constexpr float kCapAngle = 0.5235988f; // 30 degrees
constexpr float kWallAlbedo = 0.8f;
constexpr float kCapRadiance = 1.0f;

double enclosureRadiance()
{
    const double f = (1.0 - std::cos(double(kCapAngle))) / 2.0;
    return kWallAlbedo * f * kCapRadiance / (1.0 - kWallAlbedo * (1.0 - f));
}

// A zone of the sphere with a material of the given type and colour.
void addSphereZone(sample::SampleContext& owner, kzr_scene_t scene, kzr_material_system_t system,
                   kzr_material_node_type type, float value, float theta0, float theta1, int rings)
{
    const kzr_context_t context = owner.get();
    kzr_material_node_t material = nullptr;
    KZR_CHECK(context, kzrMaterialSystemCreateNode(system, type, &material));
    owner.keep(material);
    KZR_CHECK(context, kzrMaterialNodeSetInputFByKey(material, KZR_MATERIAL_INPUT_COLOR, value, value, value, 1.0f));
    endtoend::addSphereZone(owner, scene, material, theta0, theta1, rings, 192);
}

// The mean radiance of the walls seen from the centre, looking sideways so
// that the cap stays out of view.
double renderEnclosure(const char* pluginPath, uint32_t side, uint32_t samples, uint32_t depth)
{
    const int plugin = kzrRegisterPlugin(pluginPath);
    EXPECT_GE(plugin, 0) << pluginPath;
    sample::SampleContext owner(plugin, 4, false);
    const kzr_context_t context = owner.get();
    kzr_scene_t scene = nullptr;
    KZR_CHECK(context, kzrContextCreateScene(context, &scene));
    owner.keepScene(scene);
    KZR_CHECK(context, kzrContextSetScene(context, scene));
    kzr_material_system_t system = nullptr;
    KZR_CHECK(context, kzrContextCreateMaterialSystem(context, 0, &system));
    owner.keep(system);
    addSphereZone(owner, scene, system, KZR_MATERIAL_NODE_EMISSIVE, kCapRadiance, 0.0f, kCapAngle, 8);
    addSphereZone(owner, scene, system, KZR_MATERIAL_NODE_DIFFUSE, kWallAlbedo, kCapAngle, 3.1415927f, 88);
    kzr_camera_t camera = nullptr;
    KZR_CHECK(context, kzrContextCreateCamera(context, &camera));
    owner.keep(camera);
    KZR_CHECK(context, kzrCameraLookAt(camera, 0, 0, 0, 0, 0, -1, 0, 1, 0));
    KZR_CHECK(context, kzrCameraSetSensorSize(camera, 36, 36));
    KZR_CHECK(context, kzrCameraSetFocalLength(camera, 36));
    KZR_CHECK(context, kzrSceneSetCamera(scene, camera));
    KZR_CHECK(context, kzrContextSetParameterByKey1u(context, KZR_CONTEXT_MAX_RECURSION, depth));

    const std::vector<float> pixels = endtoend::renderResolved(owner, side, side, samples);
    KZR_CHECK(nullptr, owner.release());
    double sum = 0;
    for (size_t i = 0; i < pixels.size(); i += 4)
        sum += (double(pixels[i]) + pixels[i + 1] + pixels[i + 2]) / 3.0;
    return sum / double(size_t{side} * side);
}

// Each picture is rendered once per test run and shared by the comparisons
// that name it.
const BoxBlocks& boxOf(const BoxRenderer& renderer)
{
    static std::map<const BoxRenderer*, BoxBlocks> rendered;
    auto it = rendered.find(&renderer);
    if (it == rendered.end())
        it = rendered.emplace(&renderer, renderBox(renderer)).first;
    return it->second;
}

// Two pictures of the box that agree within their noise.
struct BoxComparison
{
    const char* name;
    const BoxRenderer* reference;
    const BoxRenderer* other;
};

std::string comparisonName(const ::testing::TestParamInfo<BoxComparison>& info)
{
    return info.param.name;
}

void PrintTo(const BoxComparison& comparison, std::ostream* out)
{
    *out << comparison.name;
}
} // namespace engineagreement

class BoxAgreement : public ::testing::TestWithParam<engineagreement::BoxComparison>
{
};

TEST_P(BoxAgreement, BlocksAgreeWithinTheirNoise)
{
    using namespace engineagreement;
    const BoxComparison& c = GetParam();
    if ((c.reference->opencl || c.other->opencl) && !endtoend::openClOffered())
        GTEST_SKIP() << "no OpenCL device is offered as a GPU";
    const BoxBlocks* reference = nullptr;
    const BoxBlocks* other = nullptr;
    ASSERT_NO_THROW(reference = &boxOf(*c.reference));
    ASSERT_NO_THROW(other = &boxOf(*c.other));
    ASSERT_EQ(reference->mean.size(), size_t{kSide / kBlock} * (kSide / kBlock) * 3) << c.reference->label;
    ASSERT_EQ(other->mean.size(), reference->mean.size()) << c.other->label;

    const double blocks = double(reference->mean.size() / 3);
    double referenceImage[3] = {}, otherImage[3] = {}, imageVariance[3] = {};
    for (size_t v = 0; v < reference->mean.size(); ++v)
    {
        // Both estimates are noisy: their difference has the sum of the two
        // variances. A small floor keeps noiseless blocks exact.
        const double variance = reference->varianceOfMean[v] + other->varianceOfMean[v];
        const double sigma = std::sqrt(variance) + 1e-4;
        EXPECT_LE(std::abs(reference->mean[v] - other->mean[v]), 3 * sigma)
            << "block " << v / 3 << " channel " << v % 3 << ": " << c.reference->label << " " << reference->mean[v]
            << ", " << c.other->label << " " << other->mean[v] << ", sigma " << sigma;
        // The box is lit everywhere the camera looks.
        EXPECT_GT(reference->mean[v], 0.01) << "block " << v / 3 << " channel " << v % 3;
        EXPECT_GT(other->mean[v], 0.01) << "block " << v / 3 << " channel " << v % 3;
        referenceImage[v % 3] += reference->mean[v] / blocks;
        otherImage[v % 3] += other->mean[v] / blocks;
        imageVariance[v % 3] += variance / (blocks * blocks);
    }
    // The image means: their noise is far smaller, so that a loss spread
    // thinly over every bounce shows here.
    for (int ch = 0; ch < 3; ++ch)
        EXPECT_LE(std::abs(referenceImage[ch] - otherImage[ch]), 3 * std::sqrt(imageVariance[ch]))
            << "image channel " << ch << ": " << c.reference->label << " " << referenceImage[ch] << ", "
            << c.other->label << " " << otherImage[ch];
}

// The difference of two blocks has a noise of at most 0.42% of their value
// (measured), so that a device or an engine 2% off fails in every block.
INSTANTIATE_TEST_SUITE_P(
    Box, BoxAgreement,
    ::testing::Values(
        engineagreement::BoxComparison{"SecondEngineCpuAgainstFirstEngine", &engineagreement::kFirstEngineCpu,
                                       &engineagreement::kSecondEngineCpu},
        engineagreement::BoxComparison{"SecondEngineOpenClAgainstItsCpu", &engineagreement::kSecondEngineCpu,
                                       &engineagreement::kSecondEngineOpenCl},
        engineagreement::BoxComparison{"SecondEngineOpenClAgainstFirstEngine", &engineagreement::kFirstEngineCpu,
                                       &engineagreement::kSecondEngineOpenCl}),
    engineagreement::comparisonName);

// Both engines against the analytic radiance of the evenly lit enclosure,
// with paths deep enough that the missing bounces weigh less than 0.1%. A
// bright albedo makes the light bounce often, so that a loss of a fraction of
// a percent at each bounce adds up to more than the tolerance.
class EnclosureRadiance : public ::testing::TestWithParam<const char*>
{
};

TEST_P(EnclosureRadiance, MatchesTheAnalyticValue)
{
    using namespace engineagreement;
    double mean = 0;
    ASSERT_NO_THROW(mean = renderEnclosure(GetParam(), 32, 64, 40));
    EXPECT_NEAR(mean, enclosureRadiance(), 0.01 * enclosureRadiance()) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Engines, EnclosureRadiance, ::testing::Values(TARNEL64_PATH, ZEPHANE64_PATH));
