// The stratified sample sequences against plain Monte Carlo on a known
// image: the diffuse plane under one area light, direct light only, 256
// samples per pixel. The seeds are fixed, so the errors are too; Sobol' and
// correlated multi-jittered sampling land at about 0.4 of the pseudo-random
// generator's error here, a generator whose decisions lose their
// stratification at about 1.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include <Kaltor.h>

#include "KzrCheck.h"
#include "LitPlaneScene.h"
#include "SampleContext.h"

namespace samplerconvergence
{
constexpr uint32_t kSide = 32;

double planeError(uint32_t samplerType, uint32_t samples)
{
    const int plugin = kzrRegisterPlugin(TARNEL64_PATH);
    EXPECT_GE(plugin, 0);
    sample::SampleContext owner(plugin, 4, false, samplerType);
    const kzr_context_t context = owner.get();
    litplane::buildLitPlane(owner);
    KZR_CHECK(context, kzrContextSetParameterByKey1u(context, KZR_CONTEXT_MAX_RECURSION, 1));
    const std::vector<float> pixels = endtoend::renderResolved(owner, kSide, kSide, samples);
    KZR_CHECK(nullptr, owner.release());
    const std::vector<double> truth = litplane::referenceImage(litplane::kConvergenceLight, kSide);
    double squares = 0;
    for (size_t i = 0; i < truth.size(); ++i)
        squares += (pixels[4 * i] - truth[i]) * (pixels[4 * i] - truth[i]);
    return std::sqrt(squares / double(truth.size()));
}

TEST(SamplerConvergence, StratifiedSequencesBeatPlainMonteCarloOnDirectLight)
{
    const double random = planeError(2, 256);
    // The true image is right: plain Monte Carlo's error is its noise, about
    // 1% of the plane's radiance (some 0.2).
    EXPECT_GT(random, 0.001);
    EXPECT_LT(random, 0.006);
    EXPECT_LT(planeError(1, 256), 0.6 * random) << "Sobol'";
    EXPECT_LT(planeError(3, 256), 0.6 * random) << "correlated multi-jitter";
}
} // namespace samplerconvergence
