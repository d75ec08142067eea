// How fast the first engine's sample sequences converge, on scenes whose
// images are known exactly, rendered through the public interface. For
// N = 4, 16, 64 and 256 samples per pixel a fresh context renders the image
// and its RMSE against the true image is reported (rmse_N), with the slope
// of log RMSE over log N fitted through the four points (slope: -0.5 is
// plain Monte Carlo, stratification gets steeper). Arguments: the sampler
// type (1 Sobol', 2 random, 3 correlated multi-jitter) and the scene:
// 0  a diffuse plane lit by one square area light, seen from straight above,
//    paths of one bounce (direct light: the light sample at the camera hit
//    and the emission its BSDF ray finds, weighed against each other);
// 1  the same with a density threshold that about half of the light samples
//    fall below, so that they take one more number (their survival test)
//    than the others before the BSDF sample draws;
// 2  the inside of a diffuse sphere lit by an emitting cap, paths of two
//    bounces (direct light and one bounce of indirect light, the second
//    vertex's light and BSDF samples included); every wall point has the
//    same radiance.
// Nothing here is timed: the counters are the result.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <Kaltor.h>

#include "KzrCheck.h"
#include "LitPlaneScene.h"
#include "SampleContext.h"

namespace
{
using namespace litplane;

constexpr uint32_t kConvergenceSide = 64;
// Light-sample densities (squared distance over cosine and area) range from
// about 4.7 to 11 over the image.
constexpr float kHighPdfThreshold = 7.f;
// The sphere: radius 1 about the origin, faces turned inwards; a cap of
// half-angle 30 degrees about the top pole emits and reflects nothing, the
// rest is Lambertian. Every surface element of a sphere sees every other
// under the same form factor (its area over the sphere's), so with f the
// cap's share of the area the walls' radiance after one bounce is
// a f Le and after two a f Le (1 + a (1 - f)).
constexpr float kCapAngle = 0.5235988f;
constexpr float kWallAlbedo = 0.8f;
constexpr float kCapRadiance = 1.f;

double enclosureRadiance()
{
    const double f = (1.0 - std::cos(double(kCapAngle))) / 2.0;
    return kWallAlbedo * f * kCapRadiance * (1.0 + kWallAlbedo * (1.0 - f));
}

// The sphere's zones have this many quads per ring.
constexpr int kSphereSegments = 96;

void buildEnclosure(sample::SampleContext& owner)
{
    kzr_material_system_t system = nullptr;
    const kzr_scene_t scene = newScene(owner, system);
    endtoend::addSphereZone(owner, scene, colourNode(owner, system, KZR_MATERIAL_NODE_EMISSIVE, kCapRadiance), 0.f,
                            kCapAngle, 4, kSphereSegments);
    endtoend::addSphereZone(owner, scene, colourNode(owner, system, KZR_MATERIAL_NODE_DIFFUSE, kWallAlbedo),
                            kCapAngle, 3.1415927f, 44, kSphereSegments);
    // From the centre, looking sideways (-z) so that the cap stays out of view.
    setCamera(owner, scene, {0, 0, 0}, {0, 0, -1}, {0, 1, 0});
}

struct ConvergenceScene
{
    void (*build)(sample::SampleContext&);
    uint32_t side;
    uint32_t maxRecursion;
    float pdfThreshold;
};
const ConvergenceScene kConvergenceScenes[] = {
    {buildLitPlane, kConvergenceSide, 1, 0.005f},
    {buildLitPlane, kConvergenceSide, 1, kHighPdfThreshold},
    {buildEnclosure, 32, 2, 0.005f},
};

// The mean of the three channels of a fresh render of `samples` samples
// per pixel.
std::vector<double> renderScene(int plugin, const ConvergenceScene& scene, uint32_t samplerType, uint32_t samples)
{
    sample::SampleContext owner(plugin, 4, false, samplerType);
    const kzr_context_t context = owner.get();
    scene.build(owner);
    KZR_CHECK(context, kzrContextSetParameterByKey1u(context, KZR_CONTEXT_MAX_RECURSION, scene.maxRecursion));
    KZR_CHECK(context, kzrContextSetParameterByKey1f(context, KZR_CONTEXT_PDF_THRESHOLD, scene.pdfThreshold));
    const std::vector<float> pixels = endtoend::renderResolved(owner, scene.side, scene.side, samples);
    KZR_CHECK(nullptr, owner.release());
    std::vector<double> image;
    for (size_t p = 0; p < pixels.size(); p += 4)
        image.push_back((double(pixels[p]) + pixels[p + 1] + pixels[p + 2]) / 3.0);
    return image;
}

void SamplerConvergence(benchmark::State& state)
{
    const auto samplerType = static_cast<uint32_t>(state.range(0));
    const ConvergenceScene& scene = kConvergenceScenes[state.range(1)];
    const int plugin = kzrRegisterPlugin(TARNEL64_PATH);
    if (plugin < 0)
    {
        state.SkipWithError("the engine does not load");
        return;
    }
    const size_t pixels = size_t{scene.side} * scene.side;
    const std::vector<double> reference = scene.build == buildEnclosure
                                              ? std::vector<double>(pixels, enclosureRadiance())
                                              : referenceImage(kConvergenceLight, scene.side);
    const uint32_t counts[] = {4, 16, 64, 256};
    std::vector<double> errors;
    try
    {
        for (auto _ : state)
        {
            errors.clear();
            for (uint32_t n : counts)
            {
                const std::vector<double> image = renderScene(plugin, scene, samplerType, n);
                double squares = 0.0;
                for (size_t i = 0; i < image.size(); ++i)
                    squares += (image[i] - reference[i]) * (image[i] - reference[i]);
                errors.push_back(std::sqrt(squares / double(image.size())));
            }
        }
    }
    catch (const sample::KzrError& error)
    {
        state.SkipWithError(error.what());
        return;
    }
    // Least-squares line through (log N, log RMSE).
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t i = 0; i < errors.size(); ++i)
    {
        const double lx = std::log(double(counts[i])), ly = std::log(errors[i]);
        sx += lx, sy += ly, sxx += lx * lx, sxy += lx * ly;
        state.counters["rmse_" + std::to_string(counts[i])] = errors[i];
    }
    const double k = double(errors.size());
    state.counters["slope"] = (k * sxy - sx * sy) / (k * sxx - sx * sx);
}
} // namespace

BENCHMARK(SamplerConvergence)
    ->ArgNames({"sampler", "scene"})
    ->ArgsProduct({{1, 3, 2}, {0, 1, 2}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
