// Images with known answers through the public interface, on the CPU world
// and on the OpenCL world: a glossy floor whose environment reflection is
// overridden shades like the same floor under that environment, with every
// light sampler; the pdf threshold leaves a glossy sphere's mean unchanged;
// a diffuse sphere of albedo 0.8 in a white furnace converges to 0.8 with
// every sampler type.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <Kaltor.h>

#include "BoxScene.h"
#include "KzrCheck.h"
#include "KzrRenderSupport.h"
#include "SampleContext.h"

namespace correctness
{
constexpr uint32_t kSide = 32;

bool openClOffered()
{
    const char* cpuAsGpu = std::getenv("KVN_CPU_AS_GPU");
    return cpuAsGpu && std::string(cpuAsGpu) == "1";
}

using Build = std::function<void(sample::SampleContext&)>;

// The red channel of an image: the mean over all pixels and its standard
// error from the spread of independent batches, and the mean of the last
// batch's pixels' squared distance from a value.
struct ImageStats
{
    double mean = 0;
    double stdErr = 0;
    std::vector<float> pixels; // red channel of the whole render
};

ImageStats render(bool opencl, const Build& build, uint32_t batches, uint32_t samplesPerBatch,
                  uint32_t samplerType = 0)
{
    const int plugin = kzrRegisterPlugin(TARNEL64_PATH);
    EXPECT_GE(plugin, 0);
    sample::SampleContext owner(plugin, 4, opencl, samplerType);
    const kzr_context_t context = owner.get();
    build(owner);
    const endtoend::ColourTarget target = endtoend::bindColourTarget(owner, kSide, kSide);
    KZR_CHECK(context, kzrContextSetParameterByKey1u(context, KZR_CONTEXT_ITERATIONS, samplesPerBatch));

    std::vector<float> pixels(size_t{kSide} * kSide * 4);
    std::vector<double> batchMeans;
    ImageStats stats;
    for (uint32_t b = 0; b < batches; ++b)
    {
        endtoend::renderInto(owner, target, pixels);
        double sum = 0;
        for (size_t p = 0; p < pixels.size(); p += 4)
            sum += pixels[p];
        batchMeans.push_back(sum / (kSide * kSide));
    }
    KZR_CHECK(nullptr, owner.release());
    for (size_t p = 0; p < pixels.size(); p += 4)
        stats.pixels.push_back(pixels[p]);
    for (double m : batchMeans)
        stats.mean += m / batches;
    double squares = 0;
    for (double m : batchMeans)
        squares += (m - stats.mean) * (m - stats.mean);
    stats.stdErr = batches > 1 ? std::sqrt(squares / (batches - 1) / batches) : 0.0;
    return stats;
}

using endtoend::makeScene;
using endtoend::uniformEnvironment;

kzr_material_node_t material(sample::SampleContext& owner, kzr_material_node_type type, float colour,
                             float roughness)
{
    const kzr_context_t context = owner.get();
    kzr_material_system_t system = nullptr;
    KZR_CHECK(context, kzrContextCreateMaterialSystem(context, 0, &system));
    owner.keep(system);
    kzr_material_node_t node = nullptr;
    KZR_CHECK(context, kzrMaterialSystemCreateNode(system, type, &node));
    owner.keep(node);
    KZR_CHECK(context, kzrMaterialNodeSetInputFByKey(node, KZR_MATERIAL_INPUT_COLOR, colour, colour, colour, 1));
    if (type == KZR_MATERIAL_NODE_MICROFACET)
    {
        KZR_CHECK(context, kzrMaterialNodeSetInputFByKey(node, KZR_MATERIAL_INPUT_ROUGHNESS, roughness, roughness,
                                                         roughness, roughness));
        KZR_CHECK(context, kzrMaterialNodeSetInputFByKey(node, KZR_MATERIAL_INPUT_IOR, 1.5f, 1.5f, 1.5f, 1.5f));
    }
    return node;
}

void attach(sample::SampleContext& owner, kzr_scene_t scene, kzr_shape_t shape, kzr_material_node_t m)
{
    KZR_CHECK(owner.get(), kzrShapeSetMaterial(shape, m));
    KZR_CHECK(owner.get(), kzrSceneAttachShape(scene, shape));
}

// A GGX floor filling the view from above at an angle, under an environment
// of radiance `base`, with a reflection override of radiance `reflection`
// when that is not 0, under light sampler `kind`.
Build overrideFloor(float base, float reflection, uint32_t kind)
{
    return [=](sample::SampleContext& owner) {
        const kzr_context_t context = owner.get();
        kzr_scene_t scene = makeScene(owner, 0, 2, 1.5f, 50);
        const float corners[] = {-20, 0, 20, 20, 0, 20, 20, 0, -20, -20, 0, -20};
        const int indices[] = {0, 1, 2, 3};
        const int faces[] = {4};
        kzr_shape_t floor = nullptr;
        KZR_CHECK(context, kzrContextCreateMesh(context, corners, 4, 12, nullptr, 0, 0, nullptr, 0, 0, indices, 4,
                                                nullptr, 0, nullptr, 0, faces, 1, &floor));
        owner.keep(floor);
        attach(owner, scene, floor, material(owner, KZR_MATERIAL_NODE_MICROFACET, 0.8f, 0.7f));
        kzr_light_t environment = uniformEnvironment(owner, base);
        if (reflection != 0.f)
            KZR_CHECK(context, kzrEnvironmentLightSetEnvironmentLightOverride(
                                   environment, KZR_ENVIRONMENT_LIGHT_OVERRIDE_REFLECTION,
                                   uniformEnvironment(owner, reflection)));
        KZR_CHECK(context, kzrSceneAttachLight(scene, environment));
        KZR_CHECK(context, kzrContextSetInternalParameter1u(context, 0, "lightsampler", kind));
    };
}

// A sphere of radius 1 at the origin filling the whole view, under a uniform
// environment of radiance 1.
Build sphereInEnvironment(kzr_material_node_type type, float colour, float roughness,
                          const std::function<void(kzr_context_t)>& settings)
{
    return [=](sample::SampleContext& owner) {
        kzr_scene_t scene = makeScene(owner, 0, 0, 2.5f, 100);
        attach(owner, scene, sample::createSphere(owner, 0, 0, 0, 1), material(owner, type, colour, roughness));
        KZR_CHECK(owner.get(), kzrSceneAttachLight(scene, uniformEnvironment(owner, 1)));
        settings(owner.get());
    };
}

struct Device
{
    const char* name;
    bool opencl;
};

std::vector<Device> devices()
{
    std::vector<Device> d = {{"cpu", false}};
    if (openClOffered())
        d.push_back({"opencl", true});
    return d;
}

// The reflection override stands in for the environment for every ray the
// floor reflects, sampled or reached: the floor shades exactly as under an
// environment of the override's radiance, whichever light sampler chooses
// the light (kinds 1 and 3 select by power).
TEST(RenderCorrectness, ReflectionOverrideShadesLikeThatEnvironment)
{
    for (const Device& device : devices())
    {
        const ImageStats reference = render(device.opencl, overrideFloor(2, 0, 3), 4, 16);
        EXPECT_GT(reference.mean, 0.3) << device.name;
        for (uint32_t kind = 0; kind < 4; ++kind)
        {
            const ImageStats overridden = render(device.opencl, overrideFloor(1, 2, kind), 4, 16);
            const double sigma = std::sqrt(reference.stdErr * reference.stdErr + overridden.stdErr * overridden.stdErr);
            EXPECT_NEAR(overridden.mean, reference.mean, 0.01 * reference.mean + 4 * sigma)
                << device.name << " light sampler " << kind;
        }
    }
}

// Paths and light samples under the pdf threshold go on by Russian roulette:
// a rough metal sphere under a uniform environment has the same mean with
// the default threshold as with none.
TEST(RenderCorrectness, PdfThresholdKeepsTheMean)
{
    for (const Device& device : devices())
    {
        const auto threshold = [](float t) {
            return [t](kzr_context_t c) { KZR_CHECK(c, kzrContextSetParameterByKey1f(c, KZR_CONTEXT_PDF_THRESHOLD, t)); };
        };
        const ImageStats none =
            render(device.opencl, sphereInEnvironment(KZR_MATERIAL_NODE_MICROFACET, 0.9f, 0.3f, threshold(0.f)), 8, 32);
        const ImageStats standard = render(
            device.opencl, sphereInEnvironment(KZR_MATERIAL_NODE_MICROFACET, 0.9f, 0.3f, threshold(0.005f)), 8, 32);
        const double sigma = std::sqrt(none.stdErr * none.stdErr + standard.stdErr * standard.stdErr);
        EXPECT_GT(none.mean, 0.5) << device.name;
        EXPECT_NEAR(standard.mean, none.mean, 4 * sigma + 1e-4) << device.name << " (noise " << sigma << ")";
    }
}

// A square of side 2 at z = 0 filling the view of a camera on the +z axis,
// its normal +z (facing the camera) or -z (seen from behind), under a
// uniform environment of radiance 1.
Build squareInEnvironment(kzr_material_node_type type, float colour, bool facing)
{
    return [=](sample::SampleContext& owner) {
        const kzr_context_t context = owner.get();
        kzr_scene_t scene = makeScene(owner, 0, 0, 2.5f, 100);
        const float corners[] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
        const int front[] = {0, 1, 2, 3}, back[] = {0, 3, 2, 1};
        const int faces[] = {4};
        kzr_shape_t square = nullptr;
        KZR_CHECK(context, kzrContextCreateMesh(context, corners, 4, 12, nullptr, 0, 0, nullptr, 0, 0,
                                                facing ? front : back, 4, nullptr, 0, nullptr, 0, faces, 1, &square));
        owner.keep(square);
        attach(owner, scene, square, material(owner, type, colour, 0.f));
        KZR_CHECK(context, kzrSceneAttachLight(scene, uniformEnvironment(owner, 1)));
    };
}

// Under a uniform environment a diffuse reflector and a diffuse transmitter
// of albedo 0.8 both show 0.8, from the front and from behind: the light
// samples at a vertex and the bounce leaving it weigh each other with the
// density of the same draw, on whichever side of the surface the bounce
// leaves (a transmitter's light lies behind it, where no light sample of
// the viewer's side goes).
TEST(RenderCorrectness, UniformEnvironmentThroughEitherSideOfASurface)
{
    for (const Device& device : devices())
        for (const kzr_material_node_type type : {KZR_MATERIAL_NODE_DIFFUSE, KZR_MATERIAL_NODE_DIFFUSE_REFRACTION})
            for (const bool facing : {true, false})
            {
                const ImageStats image = render(device.opencl, squareInEnvironment(type, 0.8f, facing), 4, 16);
                EXPECT_NEAR(image.mean, 0.8, 0.01 + 4 * image.stdErr)
                    << device.name << (type == KZR_MATERIAL_NODE_DIFFUSE ? " reflector" : " transmitter")
                    << (facing ? " from the front" : " from behind");
            }
}

// A white furnace: a diffuse sphere of albedo 0.8 under a uniform
// environment of 1 reflects 0.8 everywhere. With every sampler type each
// pixel converges: its error at 64 samples is about half that at 16 (a
// sampler that repeats its numbers every pass keeps the error of one pass),
// and the image mean is 0.8 within 0.005 (pixels that share random numbers
// move the whole image together: type 2 once read 0.82 at 64 samples with
// one generator lane common to every pixel). The environment's image has one
// texel a thousandth brighter, so that its light is drawn from the
// importance map: an image of one colour is drawn by the cosine at the
// point, and every sample of this furnace then has nearly the same value,
// with no noise left to show how a sampler converges.
double rmsError(const std::vector<float>& pixels, double expected)
{
    double squares = 0;
    for (float p : pixels)
        squares += (p - expected) * (p - expected);
    return std::sqrt(squares / pixels.size());
}

Build furnaceDrawnFromTheMap()
{
    return [](sample::SampleContext& owner) {
        const kzr_context_t context = owner.get();
        kzr_scene_t scene = makeScene(owner, 0, 0, 2.5f, 100);
        attach(owner, scene, sample::createSphere(owner, 0, 0, 0, 1),
               material(owner, KZR_MATERIAL_NODE_DIFFUSE, 0.8f, 0.f));
        const uint32_t width = 8, height = 4;
        std::vector<float> texels(size_t{width} * height * 4, 1.f);
        texels[0] = 1.001f;
        const kzr_light_t light = sample::createEnvironment(owner, texels, width, height);
        KZR_CHECK(context, kzrSceneAttachLight(scene, light));
    };
}

TEST(RenderCorrectness, FurnaceConvergesWithEverySamplerType)
{
    const Build furnace = furnaceDrawnFromTheMap();
    for (const Device& device : devices())
        for (uint32_t type : {1u, 2u, 3u})
        {
            const ImageStats few = render(device.opencl, furnace, 1, 16, type);
            const ImageStats many = render(device.opencl, furnace, 1, 64, type);
            EXPECT_NEAR(many.mean, 0.8, 0.005)
                << device.name << " sampler type " << type << " (16 samples: " << few.mean << ")";
            EXPECT_LT(rmsError(many.pixels, 0.8), 0.7 * rmsError(few.pixels, 0.8))
                << device.name << " sampler type " << type << " " << rmsError(many.pixels, 0.8) << " "
                << rmsError(few.pixels, 0.8);
        }
}

// The furnace under an environment of one colour, whose light is drawn by
// the cosine at the point: the light sample and the bounce each carry half
// of every unoccluded sample's value, so the image is 0.8 with next to no
// noise, already at 16 samples.
TEST(RenderCorrectness, UniformFurnaceHasNextToNoNoise)
{
    const ImageStats image =
        render(false, sphereInEnvironment(KZR_MATERIAL_NODE_DIFFUSE, 0.8f, 0.f, [](kzr_context_t) {}), 1, 16);
    EXPECT_NEAR(image.mean, 0.8, 0.002);
    EXPECT_LT(rmsError(image.pixels, 0.8), 0.004);
}
} // namespace correctness
