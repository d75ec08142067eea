// The OpenCL world against the CPU world: the same scene rendered by both
// through the public interface must agree within the noise of the two
// estimates. Each 64 x 64 image is rendered in independent batches; the
// spread of the batch means of an 8 x 8 block gives the standard error of
// that block's mean. Blocks are compared one by one, and the whole image
// (the mean of all blocks, whose noise is far smaller) as well, so that an
// error of a few percent on one device fails even where single blocks are
// too noisy to show it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <Kaltor.h>

#include "BoxScene.h"
#include "KzrCheck.h"
#include "KzrRenderSupport.h"
#include "OpenClDevice.h"
#include "SampleContext.h"

namespace
{
constexpr uint32_t kParityBlock = 8;
constexpr uint32_t kParitySide = 64;
constexpr uint32_t kParityBatches = 8;
constexpr uint32_t kParityBatchSamples = 32; // 256 samples per pixel in all

using ParityScene = std::function<void(sample::SampleContext&, uint32_t side)>;

// Per block and channel, the mean over the batches and the variance of that
// mean.
struct BlockStats
{
    std::vector<double> mean;
    std::vector<double> varianceOfMean;
};

using endtoend::openClOffered;

// A context that asked for GPU 0: it must have found the device.
void requireDevice(const sample::SampleContext& owner, bool opencl)
{
    if (opencl)
    {
        endtoend::expectOpenClDevice(owner.get());
    }
}

// Reads a resolved frame buffer into `pixels` (four floats each).
void readPixels(kzr_context_t context, kzr_framebuffer_t resolved, std::vector<float>& pixels)
{
    size_t size = 0;
    KZR_CHECK(context, kzrFrameBufferGetInfo(resolved, KZR_FRAMEBUFFER_DATA, pixels.size() * sizeof(float),
                                             pixels.data(), &size));
}

// Runs body(owner, target) in a context on one world with the scene built,
// a side x side colour target bound and `samples` samples per render call;
// sampler names another sampler than the engine's default (2: random).
template <class Body>
void inParityContext(bool opencl, const ParityScene& build, uint32_t side, uint32_t samples, Body&& body,
                     uint32_t sampler = 0)
{
    const int plugin = kzrRegisterPlugin(TARNEL64_PATH);
    EXPECT_GE(plugin, 0);
    sample::SampleContext owner(plugin, 4, opencl, sampler);
    requireDevice(owner, opencl);
    build(owner, side);
    const endtoend::ColourTarget target = endtoend::bindColourTarget(owner, side, side);
    KZR_CHECK(owner.get(), kzrContextSetParameterByKey1u(owner.get(), KZR_CONTEXT_ITERATIONS, samples));
    body(owner, target);
    KZR_CHECK(nullptr, owner.release());
}

// Renders a scene in batches on one world and returns the statistics of
// every block (three channels each).
BlockStats renderInBatches(bool opencl, const ParityScene& build, uint32_t side)
{
    const uint32_t blocksPerSide = side / kParityBlock;
    const size_t values = size_t{blocksPerSide} * blocksPerSide * 3;
    std::vector<std::vector<double>> batchMeans(kParityBatches, std::vector<double>(values, 0.0));
    std::vector<float> pixels(size_t{side} * side * 4);
    inParityContext(opencl, build, side, kParityBatchSamples,
                    [&](sample::SampleContext& owner, const endtoend::ColourTarget& target) {
                        for (uint32_t batch = 0; batch < kParityBatches; ++batch)
                        {
                            endtoend::renderInto(owner, target, pixels);
                            for (uint32_t y = 0; y < side; ++y)
                                for (uint32_t x = 0; x < side; ++x)
                                {
                                    const size_t block = size_t{y / kParityBlock} * blocksPerSide + x / kParityBlock;
                                    for (int c = 0; c < 3; ++c)
                                        batchMeans[batch][block * 3 + c] += pixels[(size_t{y} * side + x) * 4 + c] /
                                                                            double(kParityBlock * kParityBlock);
                                }
                        }
                    });

    BlockStats stats{std::vector<double>(values, 0.0), std::vector<double>(values, 0.0)};
    for (size_t v = 0; v < values; ++v)
    {
        for (const auto& means : batchMeans)
            stats.mean[v] += means[v] / kParityBatches;
        double squares = 0;
        for (const auto& means : batchMeans)
            squares += (means[v] - stats.mean[v]) * (means[v] - stats.mean[v]);
        stats.varianceOfMean[v] = squares / (kParityBatches - 1) / kParityBatches;
    }
    return stats;
}

// Small scene pieces made through the public interface only.
kzr_shape_t parityQuad(sample::SampleContext& owner, kzr_scene_t scene, const std::vector<float>& corners,
                       kzr_material_node_t material)
{
    const kzr_context_t context = owner.get();
    const int indices[] = {0, 1, 2, 3};
    const int faces[] = {4};
    kzr_shape_t shape = nullptr;
    KZR_CHECK(context, kzrContextCreateMesh(context, corners.data(), 4, 12, nullptr, 0, 0, nullptr, 0, 0, indices,
                                            4, nullptr, 0, nullptr, 0, faces, 1, &shape));
    owner.keep(shape);
    KZR_CHECK(context, kzrShapeSetMaterial(shape, material));
    KZR_CHECK(context, kzrSceneAttachShape(scene, shape));
    return shape;
}

// An axis-aligned box of six outward quads.
kzr_shape_t parityBox(sample::SampleContext& owner, kzr_scene_t scene, const float lo[3], const float hi[3],
                      kzr_material_node_t material)
{
    const kzr_context_t context = owner.get();
    const float v[] = {lo[0], lo[1], lo[2], hi[0], lo[1], lo[2], hi[0], hi[1], lo[2], lo[0], hi[1], lo[2],
                       lo[0], lo[1], hi[2], hi[0], lo[1], hi[2], hi[0], hi[1], hi[2], lo[0], hi[1], hi[2]};
    const int indices[] = {0, 3, 2, 1, 4, 5, 6, 7, 0, 1, 5, 4, 3, 7, 6, 2, 0, 4, 7, 3, 1, 2, 6, 5};
    const int faces[] = {4, 4, 4, 4, 4, 4};
    kzr_shape_t shape = nullptr;
    KZR_CHECK(context, kzrContextCreateMesh(context, v, 8, 12, nullptr, 0, 0, nullptr, 0, 0, indices, 4, nullptr,
                                            0, nullptr, 0, faces, 6, &shape));
    owner.keep(shape);
    if (material)
        KZR_CHECK(context, kzrShapeSetMaterial(shape, material));
    KZR_CHECK(context, kzrSceneAttachShape(scene, shape));
    return shape;
}

struct ParityMaterials
{
    explicit ParityMaterials(sample::SampleContext& owner) : m_owner(owner)
    {
        KZR_CHECK(owner.get(), kzrContextCreateMaterialSystem(owner.get(), 0, &m_system));
        owner.keep(m_system);
    }
    kzr_material_node_t node(kzr_material_node_type type, kzr_uint input, float x, float y, float z, float w = 1)
    {
        kzr_material_node_t n = nullptr;
        KZR_CHECK(m_owner.get(), kzrMaterialSystemCreateNode(m_system, type, &n));
        m_owner.keep(n);
        KZR_CHECK(m_owner.get(), kzrMaterialNodeSetInputFByKey(n, input, x, y, z, w));
        return n;
    }
    sample::SampleContext& m_owner;
    kzr_material_system_t m_system = nullptr;
};

kzr_scene_t parityScene(sample::SampleContext& owner, float eyeX, float eyeY, float eyeZ, float atY)
{
    return endtoend::makeScene(owner, eyeX, eyeY, eyeZ, 35, atY);
}

void parityEmissiveCeiling(sample::SampleContext& owner, kzr_scene_t scene, ParityMaterials& materials)
{
    parityQuad(owner, scene, {-0.5f, 1.9f, -0.5f, 0.5f, 1.9f, -0.5f, 0.5f, 1.9f, 0.5f, -0.5f, 1.9f, 0.5f},
               materials.node(KZR_MATERIAL_NODE_EMISSIVE, KZR_MATERIAL_INPUT_COLOR, 12, 12, 12));
}

// The sample host's closed box: Lambert walls, a mirror-like sphere and a
// glossy block under an emissive ceiling lamp.
void closedBoxScene(sample::SampleContext& owner, uint32_t side) { sample::buildBoxScene(owner, side, side); }

// Paths of up to eight bounces in the box: the deep bounces' light samples
// and emission hits.
constexpr uint32_t kDeepBounces = 8;
void deepBoxScene(sample::SampleContext& owner, uint32_t side)
{
    closedBoxScene(owner, side);
    KZR_CHECK(owner.get(), kzrContextSetParameterByKey1u(owner.get(), KZR_CONTEXT_MAX_RECURSION, kDeepBounces));
}

// A diffuse floor and block seen from (0, 1.5, 4), lit only by an
// environment light of the given image (attached with the given intensity
// scale, its mipmaps switched on when asked).
void parityImageLitRoom(sample::SampleContext& owner, float atY, kzr_image_format format, kzr_image_desc desc,
                        const void* texels, float scale, bool mipmaps)
{
    const kzr_context_t context = owner.get();
    kzr_scene_t scene = parityScene(owner, 0, 1.5f, 4, atY);
    ParityMaterials materials(owner);
    kzr_material_node_t grey = materials.node(KZR_MATERIAL_NODE_DIFFUSE, KZR_MATERIAL_INPUT_COLOR, .6f, .6f, .6f);
    parityQuad(owner, scene, {-3, 0, 3, 3, 0, 3, 3, 0, -3, -3, 0, -3}, grey);
    const float lo[] = {-0.5f, 0, -0.5f}, hi[] = {0.5f, 1, 0.5f};
    parityBox(owner, scene, lo, hi, materials.node(KZR_MATERIAL_NODE_DIFFUSE, KZR_MATERIAL_INPUT_COLOR, .2f, .5f, .8f));

    kzr_image_t image = nullptr;
    KZR_CHECK(context, kzrContextCreateImage(context, format, &desc, texels, &image));
    owner.keep(image);
    if (mipmaps)
        KZR_CHECK(context, kzrImageSetMipmapEnabled(image, 1));
    kzr_light_t environment = nullptr;
    KZR_CHECK(context, kzrContextCreateEnvironmentLight(context, &environment));
    owner.keep(environment);
    KZR_CHECK(context, kzrEnvironmentLightSetImage(environment, image));
    KZR_CHECK(context, kzrEnvironmentLightSetIntensityScale(environment, scale));
    KZR_CHECK(context, kzrSceneAttachLight(scene, environment));
}

// The image-lit room under an 8 x 4 latitude-longitude image: dim sky with
// one bright warm patch. The image-based light is sampled and hit by
// escaping paths.
void imageLitScene(sample::SampleContext& owner, uint32_t)
{
    std::vector<float> texels(8 * 4 * 4, 0.3f);
    for (size_t i = 3; i < texels.size(); i += 4)
        texels[i] = 1;
    for (int c = 0; c < 3; ++c)
        texels[(1 * 8 + 2) * 4 + c] = c == 2 ? 4.0f : 8.0f;
    parityImageLitRoom(owner, 0.3f, {4, KZR_COMPONENT_TYPE_FLOAT32}, {8, 4, 0, 0, 0}, texels.data(), 1.f, false);
}

// The image-lit room under a wide 8-bit image with mipmaps: a checker of
// bytes 0 and 1, whose coarser levels truncate to black. Both worlds read the
// environment at level 0 (an image wider than 512 texels would otherwise get
// a coarser level for the zero differentials of rays that leave the scene).
void wideImageLitScene(sample::SampleContext& owner, uint32_t)
{
    constexpr uint32_t width = 1024, height = 8;
    std::vector<unsigned char> texels(size_t{width} * height * 4, 255);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                texels[(size_t{y} * width + x) * 4 + c] = static_cast<unsigned char>((x + y) & 1u);
    parityImageLitRoom(owner, 0.8f, {4, KZR_COMPONENT_TYPE_UINT8}, {width, height, 0, 0, 0}, texels.data(), 100.f,
                       true);
}

// A floor under an image texture whose rows differ (a bright band near one
// edge, mid grey elsewhere), lit by the ceiling lamp: both worlds must place
// the texture's rows the same way on the surface.
void texturedFloorScene(sample::SampleContext& owner, uint32_t)
{
    const kzr_context_t context = owner.get();
    kzr_scene_t scene = parityScene(owner, 0, 2.5f, 2.5f, 0);
    ParityMaterials materials(owner);
    parityEmissiveCeiling(owner, scene, materials);

    constexpr uint32_t side = 16;
    std::vector<float> texels(size_t{side} * side * 4, 1.f);
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x)
            for (int c = 0; c < 3; ++c)
                texels[(size_t{y} * side + x) * 4 + c] = y < 4 ? (c == 0 ? 0.9f : 0.1f) : 0.3f;
    const kzr_image_format format = {4, KZR_COMPONENT_TYPE_FLOAT32};
    const kzr_image_desc desc = {side, side, 0, 0, 0};
    kzr_image_t image = nullptr;
    KZR_CHECK(context, kzrContextCreateImage(context, format, &desc, texels.data(), &image));
    owner.keep(image);
    kzr_material_node_t texture = nullptr;
    KZR_CHECK(context, kzrMaterialSystemCreateNode(materials.m_system, KZR_MATERIAL_NODE_IMAGE_TEXTURE, &texture));
    owner.keep(texture);
    KZR_CHECK(context, kzrMaterialNodeSetInputImageDataByKey(texture, KZR_MATERIAL_INPUT_DATA, image));
    kzr_material_node_t floor = materials.node(KZR_MATERIAL_NODE_DIFFUSE, KZR_MATERIAL_INPUT_COLOR, 1, 1, 1);
    KZR_CHECK(context, kzrMaterialNodeSetInputNByKey(floor, KZR_MATERIAL_INPUT_COLOR, texture));

    const float corners[] = {-2, 0, 2, 2, 0, 2, 2, 0, -2, -2, 0, -2};
    const float uvs[] = {0, 0, 1, 0, 1, 1, 0, 1};
    const int indices[] = {0, 1, 2, 3};
    const int faces[] = {4};
    kzr_shape_t shape = nullptr;
    KZR_CHECK(context, kzrContextCreateMesh(context, corners, 4, 12, nullptr, 0, 0, uvs, 4, 8, indices, 4, nullptr, 0,
                                            indices, 4, faces, 1, &shape));
    owner.keep(shape);
    KZR_CHECK(context, kzrShapeSetMaterial(shape, floor));
    KZR_CHECK(context, kzrSceneAttachShape(scene, shape));
}

// The background image behind an empty scene: 8 x 8 bytes in four
// quadrants, the first four stored rows red on the left and light grey on
// the right, the last four dark grey on the left and dark blue on the right.
// Its gamma of 2.2 applies to the picture, not to the background output.
constexpr unsigned char kBackgroundQuadrants[4][3] = {{230, 40, 40}, {200, 200, 200}, {40, 40, 40}, {40, 40, 120}};

void backgroundImageWithGamma(sample::SampleContext& owner, float gamma)
{
    const kzr_context_t context = owner.get();
    kzr_scene_t scene = parityScene(owner, 0, 0, 4, 0);
    constexpr uint32_t side = 8;
    std::vector<unsigned char> texels(size_t{side} * side * 4, 255);
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x)
            for (int c = 0; c < 3; ++c)
                texels[(size_t{y} * side + x) * 4 + c] = kBackgroundQuadrants[(y / 4) * 2 + x / 4][c];
    const kzr_image_format format = {4, KZR_COMPONENT_TYPE_UINT8};
    const kzr_image_desc desc = {side, side, 0, 0, 0};
    kzr_image_t image = nullptr;
    KZR_CHECK(context, kzrContextCreateImage(context, format, &desc, texels.data(), &image));
    owner.keep(image);
    if (gamma > 0)
        KZR_CHECK(context, kzrImageSetGamma(image, gamma));
    KZR_CHECK(context, kzrSceneSetBackgroundImage(scene, image));
}

void backgroundImageScene(sample::SampleContext& owner, uint32_t) { backgroundImageWithGamma(owner, 2.2f); }

// The image without a gamma of its own takes the render context's texture
// gamma.
void contextGammaBackgroundImageScene(sample::SampleContext& owner, uint32_t)
{
    backgroundImageWithGamma(owner, 0);
    KZR_CHECK(owner.get(), kzrContextSetParameterByKey1f(owner.get(), KZR_CONTEXT_TEXTURE_GAMMA, 2.2f));
}

// The same with the picture mirrored left to right and not turned upside
// down (the default turns it).
void flippedBackgroundImageScene(sample::SampleContext& owner, uint32_t side)
{
    backgroundImageScene(owner, side);
    KZR_CHECK(owner.get(), kzrContextSetParameterByKey1u(owner.get(), KZR_CONTEXT_X_FLIP, 1));
    KZR_CHECK(owner.get(), kzrContextSetParameterByKey1u(owner.get(), KZR_CONTEXT_Y_FLIP, 0));
}

// A white floor and back wall under the ceiling lamp, seen from (0, 1, 4).
kzr_scene_t parityLitRoom(sample::SampleContext& owner, ParityMaterials& materials)
{
    kzr_scene_t scene = parityScene(owner, 0, 1, 4, 0.8f);
    kzr_material_node_t white = materials.node(KZR_MATERIAL_NODE_DIFFUSE, KZR_MATERIAL_INPUT_COLOR, .7f, .7f, .7f);
    parityQuad(owner, scene, {-2, 0, 2, 2, 0, 2, 2, 0, -2, -2, 0, -2}, white);
    parityQuad(owner, scene, {-2, 0, -1, 2, 0, -1, 2, 2, -1, -2, 2, -1}, white);
    parityEmissiveCeiling(owner, scene, materials);
    return scene;
}

// Two clear glass panes between the camera and a lit back wall: every shadow
// ray from the floor behind them crosses two transparent panes, which needs a
// shadow depth of at least three.
void glassScene(sample::SampleContext& owner, uint32_t)
{
    const kzr_context_t context = owner.get();
    ParityMaterials materials(owner);
    kzr_scene_t scene = parityLitRoom(owner, materials);
    kzr_material_node_t glass = materials.node(KZR_MATERIAL_NODE_REFRACTION, KZR_MATERIAL_INPUT_COLOR, 1, 1, 1);
    KZR_CHECK(context, kzrMaterialNodeSetInputFByKey(glass, KZR_MATERIAL_INPUT_IOR, 1.5f, 1.5f, 1.5f, 1.5f));
    kzr_material_node_t tint = materials.node(KZR_MATERIAL_NODE_TRANSPARENT, KZR_MATERIAL_INPUT_COLOR, .8f, .9f, .8f);
    parityQuad(owner, scene, {-0.8f, 0, 0.6f, 0.8f, 0, 0.6f, 0.8f, 1.6f, 0.6f, -0.8f, 1.6f, 0.6f}, glass);
    parityQuad(owner, scene, {-0.6f, 1.2f, -0.6f, 0.6f, 1.2f, -0.6f, 0.6f, 1.2f, 0.6f, -0.6f, 1.2f, 0.6f}, tint);
    parityQuad(owner, scene, {-0.6f, 1.5f, -0.6f, 0.6f, 1.5f, -0.6f, 0.6f, 1.5f, 0.6f, -0.6f, 1.5f, 0.6f}, tint);
    KZR_CHECK(context, kzrContextSetParameterByKey1u(context, KZR_CONTEXT_MAX_DEPTH_SHADOW, 4));
}

// A block of homogeneous scattering and absorbing medium behind a
// transparent boundary, lit by the ceiling lamp above a diffuse floor.
void volumeScene(sample::SampleContext& owner, uint32_t)
{
    const kzr_context_t context = owner.get();
    kzr_scene_t scene = parityScene(owner, 0, 1, 4, 0.7f);
    ParityMaterials materials(owner);
    kzr_material_node_t white = materials.node(KZR_MATERIAL_NODE_DIFFUSE, KZR_MATERIAL_INPUT_COLOR, .7f, .7f, .7f);
    parityQuad(owner, scene, {-2, 0, 2, 2, 0, 2, 2, 0, -2, -2, 0, -2}, white);
    parityEmissiveCeiling(owner, scene, materials);
    kzr_material_node_t medium = materials.node(KZR_MATERIAL_NODE_VOLUME, KZR_MATERIAL_INPUT_SIGMAS, 1.5f, 1.5f, 1.5f);
    KZR_CHECK(context, kzrMaterialNodeSetInputFByKey(medium, KZR_MATERIAL_INPUT_SIGMAA, .3f, .6f, .9f, 0));
    const float lo[] = {-0.6f, 0.2f, -0.6f}, hi[] = {0.6f, 1.4f, 0.6f};
    kzr_shape_t block = parityBox(owner, scene, lo, hi,
                                  materials.node(KZR_MATERIAL_NODE_TRANSPARENT, KZR_MATERIAL_INPUT_COLOR, 1, 1, 1));
    KZR_CHECK(context, kzrShapeSetVolumeMaterial(block, medium));
}

// A red pane between the camera and a lit floor and wall, hidden from the
// camera's rays only: the view passes through it while the light the floor
// gets from it (diffuse bounces see it) stays. The OpenCL world must filter
// its casts by ray kind here, as the CPU world does.
void hiddenPaneScene(sample::SampleContext& owner, uint32_t)
{
    const kzr_context_t context = owner.get();
    ParityMaterials materials(owner);
    kzr_scene_t scene = parityLitRoom(owner, materials);
    kzr_material_node_t red = materials.node(KZR_MATERIAL_NODE_DIFFUSE, KZR_MATERIAL_INPUT_COLOR, .9f, .1f, .1f);
    kzr_shape_t pane =
        parityQuad(owner, scene, {-0.6f, 0.2f, 1.5f, 0.6f, 0.2f, 1.5f, 0.6f, 1.4f, 1.5f, -0.6f, 1.4f, 1.5f}, red);
    KZR_CHECK(context, kzrShapeSetVisibilityFlag(pane, KZR_SHAPE_VISIBILITY_PRIMARY_ONLY_FLAG, 0));
}

struct ParityCase
{
    const char* name;
    ParityScene build;
    uint32_t side;
};

void PrintTo(const ParityCase& scene, std::ostream* out) { *out << scene.name; }

class OpenClParity : public ::testing::TestWithParam<ParityCase>
{
};

TEST_P(OpenClParity, MatchesTheCpuWorldPerBlock)
{
    if (!openClOffered())
        GTEST_SKIP() << "no OpenCL device is offered as a GPU";
    const ParityCase& scene = GetParam();
    BlockStats cpu, gpu;
    ASSERT_NO_THROW(cpu = renderInBatches(false, scene.build, scene.side));
    ASSERT_NO_THROW(gpu = renderInBatches(true, scene.build, scene.side));
    ASSERT_EQ(cpu.mean.size(), gpu.mean.size());

    double brightest = 0;
    // Per channel, the image means and the variance of their difference.
    double cpuImage[3] = {}, gpuImage[3] = {}, imageVariance[3] = {};
    const double blocks = double(cpu.mean.size() / 3);
    for (size_t v = 0; v < cpu.mean.size(); ++v)
    {
        brightest = std::max(brightest, gpu.mean[v]);
        // Both estimates are noisy: their difference has the sum of the two
        // variances. Each block's variance comes from eight batches only, and
        // there are 192 of them: a block must stay within five of its sigmas
        // and 1% of its value, which catches what goes wrong in one part of
        // the picture; the image-wide test below catches small errors
        // everywhere. A small floor keeps noiseless blocks (both black) exact.
        const double variance = cpu.varianceOfMean[v] + gpu.varianceOfMean[v];
        const double sigma = std::sqrt(variance) + 1e-4;
        EXPECT_LE(std::abs(cpu.mean[v] - gpu.mean[v]), 5 * sigma + 0.01 * std::abs(cpu.mean[v]))
            << "block " << v / 3 << " channel " << v % 3 << ": cpu " << cpu.mean[v] << ", opencl " << gpu.mean[v];
        cpuImage[v % 3] += cpu.mean[v] / blocks;
        gpuImage[v % 3] += gpu.mean[v] / blocks;
        imageVariance[v % 3] += variance / (blocks * blocks);
    }
    // The image means average 64 blocks: their variance is known well, and
    // an error of 2% in one device is many of their sigmas.
    for (int c = 0; c < 3; ++c)
        EXPECT_LE(std::abs(cpuImage[c] - gpuImage[c]), 4 * std::sqrt(imageVariance[c]) + 1e-4)
            << "image channel " << c << ": cpu " << cpuImage[c] << ", opencl " << gpuImage[c];
    EXPECT_GT(brightest, 0.05);
}

INSTANTIATE_TEST_SUITE_P(Scenes, OpenClParity,
                         ::testing::Values(ParityCase{"ClosedBox", closedBoxScene, kParitySide},
                                           ParityCase{"ClosedBoxEightBounces", deepBoxScene, kParitySide},
                                           ParityCase{"ImageLit", imageLitScene, kParitySide},
                                           ParityCase{"WideImageLit", wideImageLitScene, kParitySide},
                                           ParityCase{"TexturedFloor", texturedFloorScene, kParitySide},
                                           ParityCase{"BackgroundImage", backgroundImageScene, kParitySide},
                                           ParityCase{"FlippedBackgroundImage", flippedBackgroundImageScene,
                                                      kParitySide},
                                           ParityCase{"ContextGammaBackgroundImage", contextGammaBackgroundImageScene,
                                                      kParitySide},
                                           ParityCase{"TwoGlassPanes", glassScene, kParitySide},
                                           ParityCase{"HomogeneousVolume", volumeScene, kParitySide},
                                           ParityCase{"PaneHiddenFromTheCamera", hiddenPaneScene, kParitySide}),
                         [](const ::testing::TestParamInfo<ParityCase>& info) { return info.param.name; });

// The resolved colour and background outputs of one render (four floats a
// pixel each).
struct BackgroundRender
{
    std::vector<float> colour;
    std::vector<float> background;
};

BackgroundRender renderBackground(bool opencl, const ParityScene& build, uint32_t side)
{
    const int plugin = kzrRegisterPlugin(TARNEL64_PATH);
    EXPECT_GE(plugin, 0);
    sample::SampleContext owner(plugin, 4, opencl);
    requireDevice(owner, opencl);
    const kzr_context_t context = owner.get();
    build(owner, side);
    const endtoend::ColourTarget colour = endtoend::bindColourTarget(owner, side, side);
    const endtoend::ColourTarget background = endtoend::bindColourTarget(owner, side, side, KZR_AOV_BACKGROUND);
    KZR_CHECK(context, kzrContextSetParameterByKey1u(context, KZR_CONTEXT_ITERATIONS, 16));
    KZR_CHECK(context, kzrFrameBufferClear(colour.colour));
    KZR_CHECK(context, kzrFrameBufferClear(background.colour));
    KZR_CHECK(context, kzrContextRender(context));
    BackgroundRender out{std::vector<float>(size_t{side} * side * 4), std::vector<float>(size_t{side} * side * 4)};
    KZR_CHECK(context, kzrContextResolveFrameBuffer(context, colour.colour, colour.resolved, 1));
    readPixels(context, colour.resolved, out.colour);
    KZR_CHECK(context, kzrContextResolveFrameBuffer(context, background.colour, background.resolved, 1));
    readPixels(context, background.resolved, out.background);
    KZR_CHECK(nullptr, owner.release());
    return out;
}

// Per 8x8 block and channel, the mean of an image: the two worlds place
// their samples inside a pixel differently.
std::vector<double> blockMeans(const std::vector<float>& pixels, uint32_t side)
{
    constexpr uint32_t block = 8;
    const uint32_t blocks = side / block;
    std::vector<double> means(size_t{blocks} * blocks * 3, 0.0);
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x)
            for (int c = 0; c < 3; ++c)
                means[(size_t{y / block} * blocks + x / block) * 3 + c] +=
                    pixels[(size_t{y} * side + x) * 4 + c] / double(block * block);
    return means;
}

// The background outputs of both worlds agree block by block; returns the
// brightest CPU block value.
double expectSameBackgroundOutput(const ParityScene& build, BackgroundRender* cpuOut = nullptr)
{
    constexpr uint32_t side = 32;
    const BackgroundRender cpuRender = renderBackground(false, build, side);
    const std::vector<double> cpu = blockMeans(cpuRender.background, side);
    const std::vector<double> gpu = blockMeans(renderBackground(true, build, side).background, side);
    EXPECT_EQ(cpu.size(), gpu.size());
    double brightest = 0;
    for (size_t v = 0; v < cpu.size() && v < gpu.size(); ++v)
    {
        brightest = std::max(brightest, cpu[v]);
        EXPECT_NEAR(gpu[v], cpu[v], 0.03 * std::max(1.0, cpu[v])) << "block " << v / 3 << " channel " << v % 3;
    }
    if (cpuOut)
        *cpuOut = cpuRender;
    return brightest;
}

// The background output of the image-lit scene: the OpenCL world writes the
// environment image the CPU world writes, the light's scale coloured by the
// emission of the image's shader.
TEST(OpenClImageLight, BackgroundOutputIsTheEnvironmentImage)
{
    if (!openClOffered())
        GTEST_SKIP() << "no OpenCL device is offered as a GPU";
    EXPECT_GT(expectSameBackgroundOutput(imageLitScene), 0.25);
}

// The background image: both worlds write it to the background output the
// same way round, flipped or not. Without flips the output shows the image
// as stored (first stored row in the first row), without gamma, and the
// picture shows it raised to the image's gamma.
TEST(OpenClBackgroundImage, BackgroundOutputMatchesTheCpuWorld)
{
    if (!openClOffered())
        GTEST_SKIP() << "no OpenCL device is offered as a GPU";
    BackgroundRender cpu;
    EXPECT_GT(expectSameBackgroundOutput(backgroundImageScene, &cpu), 0.5);
    expectSameBackgroundOutput(flippedBackgroundImageScene);

    // Quadrant centres, away from the filtered borders between quadrants.
    constexpr uint32_t side = 32;
    ASSERT_EQ(cpu.background.size(), size_t{side} * side * 4);
    for (int quadrant = 0; quadrant < 4; ++quadrant)
    {
        const size_t pixel = size_t{8u + 16u * (quadrant / 2)} * side + 8u + 16u * (quadrant % 2);
        for (int c = 0; c < 3; ++c)
        {
            const double stored = kBackgroundQuadrants[quadrant][c] / 255.0;
            EXPECT_NEAR(cpu.background[pixel * 4 + c], stored, 0.01) << "quadrant " << quadrant << " channel " << c;
            EXPECT_NEAR(cpu.colour[pixel * 4 + c], std::pow(stored, 2.2), 0.01)
                << "quadrant " << quadrant << " channel " << c;
        }
    }
}

// Many passes over a small image: no pixel of the OpenCL world may become
// NaN or infinite, whatever the paths meet.
TEST(OpenClRobustness, AThousandFramesStayFinite)
{
    if (!openClOffered())
        GTEST_SKIP() << "no OpenCL device is offered as a GPU";
    const int plugin = kzrRegisterPlugin(TARNEL64_PATH);
    ASSERT_GE(plugin, 0);
    constexpr uint32_t side = 16;
    sample::SampleContext owner(plugin, 4, true);
    ASSERT_NO_FATAL_FAILURE(endtoend::expectOpenClDevice(owner.get()));
    const kzr_context_t context = owner.get();
    sample::buildBoxScene(owner, side, side);
    const endtoend::ColourTarget target = endtoend::bindColourTarget(owner, side, side);
    KZR_CHECK(context, kzrFrameBufferClear(target.colour));
    KZR_CHECK(context, kzrContextSetParameterByKey1u(context, KZR_CONTEXT_ITERATIONS, 1000));
    ASSERT_EQ(kzrContextRender(context), KZR_SUCCESS);
    KZR_CHECK(context, kzrContextResolveFrameBuffer(context, target.colour, target.resolved, 1));
    std::vector<float> pixels(size_t{side} * side * 4);
    readPixels(context, target.resolved, pixels);
    for (size_t i = 0; i < pixels.size(); ++i)
        ASSERT_TRUE(std::isfinite(pixels[i])) << "value " << i;
    KZR_CHECK(nullptr, owner.release());
}

// The closed box (built by `scene`) rendered with `samples` samples per
// pixel from frame block `block` on (samples block * samples onwards),
// resolved.
std::vector<float> boxSamples(const ParityScene& scene, bool opencl, uint32_t samples, uint32_t block,
                              uint32_t sampler = 0)
{
    std::vector<float> pixels(size_t{kParitySide} * kParitySide * 4);
    inParityContext(opencl, scene, kParitySide, samples,
                    [&](sample::SampleContext& owner, const endtoend::ColourTarget& target) {
                        const kzr_context_t context = owner.get();
                        // The frame count restarts with the cleared buffer: set after it.
                        KZR_CHECK(context, kzrFrameBufferClear(target.colour));
                        KZR_CHECK(context, kzrContextSetParameterByKey1u(context, KZR_CONTEXT_FRAMECOUNT, block));
                        KZR_CHECK(context, kzrContextRender(context));
                        KZR_CHECK(context,
                                  kzrContextResolveFrameBuffer(context, target.colour, target.resolved, 1));
                        readPixels(context, target.resolved, pixels);
                    },
                    sampler);
    return pixels;
}

double rmseAgainst(const std::vector<float>& image, const std::vector<float>& reference)
{
    double sum = 0;
    size_t n = 0;
    for (size_t i = 0; i + 3 < image.size() && i + 3 < reference.size(); i += 4)
        for (size_t c = 0; c < 3; ++c, ++n)
            sum += (double(image[i + c]) - reference[i + c]) * (double(image[i + c]) - reference[i + c]);
    return n ? std::sqrt(sum / double(n)) : 0.0;
}

// At equal samples per pixel both worlds are as noisy: against one reference
// (plain random numbers on the CPU, independent of both images' sequence)
// the OpenCL image's error stays within 1.1 times the CPU image's, at 16 and
// at 64 samples per pixel, with the default bounce limit and with paths of
// eight bounces, whose deep light samples would show a light-sampling
// density cut that grows with depth. The deep reference has 1024 samples per
// pixel (its long paths cost most of the test): its own error is a
// sixteenth of the 64-sample images' in variance and hides little.
TEST(OpenClNoise, EqualSamplesGiveTheCpuWorldsError)
{
    if (!openClOffered())
        GTEST_SKIP() << "no OpenCL device is offered as a GPU";
    const struct
    {
        const char* name;
        ParityScene build;
        uint32_t referenceSamples;
    } scenes[] = {{"default bounces", closedBoxScene, 4096}, {"eight bounces", deepBoxScene, 1024}};
    for (const auto& scene : scenes)
    {
        const std::vector<float> reference = boxSamples(scene.build, false, scene.referenceSamples, 1, 2);
        for (const uint32_t samples : {16u, 64u})
        {
            const double cpu = rmseAgainst(boxSamples(scene.build, false, samples, 0), reference);
            const double gpu = rmseAgainst(boxSamples(scene.build, true, samples, 0), reference);
            EXPECT_GT(cpu, 0.0);
            EXPECT_LE(gpu, 1.1 * cpu) << scene.name << ", " << samples << " samples per pixel: cpu " << cpu
                                      << ", opencl " << gpu;
        }
    }
}
} // namespace
