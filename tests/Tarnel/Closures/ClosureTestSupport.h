#pragma once

// Helpers of the closure tests: a seeded sample generator, direction
// builders, a chi-square comparison of sampled directions with a density and
// the closure interpreter's device text.
#include "ClKernels/KernelSources.h"
#include "Material/closures/Closures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace closuretest
{
using Tarnel::float4;

class TestRng final : public Tarnel::RandomNumberGenBase
{
public:
    explicit TestRng(uint32_t seed) : m_engine(seed) {}
    void next() override {}
    void set(Tarnel::uint2 seed) override { m_engine.seed(seed.x ^ (seed.y << 16)); }
    void jump(unsigned) override {}
    float drawNext() override { return std::uniform_real_distribution<float>(0.f, 1.f)(m_engine) * 0.99999994f; }

private:
    std::mt19937 m_engine;
};

// A generator that hands out a fixed list, then repeats its last value.
class ListRng final : public Tarnel::RandomNumberGenBase
{
public:
    explicit ListRng(std::vector<float> values) : m_values(std::move(values)) {}
    void next() override {}
    void set(Tarnel::uint2) override {}
    void jump(unsigned) override {}
    float drawNext() override
    {
        ++m_drawn;
        return m_values.empty() ? 0.f : m_values[std::min(m_drawn - 1, m_values.size() - 1)];
    }
    size_t drawn() const { return m_drawn; }

private:
    std::vector<float> m_values;
    size_t m_drawn = 0;
};

// The device twin of ListRng for test programs: a random state that hands out
// eight draws from a buffer (pairs in the CPU generator's order), then repeats
// the last.
inline constexpr const char* kListRandomStateCl = R"CL(
typedef struct { __global const float* u; int i; } RandomState;
static inline float getRandom(RandomState* s) { float v = s->u[min(s->i, 7)]; s->i++; return v; }
static inline float2 getRandom2(RandomState* s) { float a = getRandom(s); float b = getRandom(s); return (float2)(b, a); }
)CL";

// The closure interpreter as the graph material program builds it: the named
// sources of that program's list that make up the interpreter, the closures
// it dispatches to and their records, in the list's order. The device random,
// scene and texture modules the program puts around them are left out: test
// programs stand them in before this text.
inline std::string closureInterpreterText()
{
    using Tarnel::ClKernels::KernelSourceName;
    constexpr KernelSourceName kInterpreter[] = {KernelSourceName::Math, KernelSourceName::Noise,
                                                 KernelSourceName::GraphMaterialSystem, KernelSourceName::ShaderInputs,
                                                 KernelSourceName::ClosureEval};
    std::string text;
    const auto& list = Tarnel::ClKernels::programSources(Tarnel::ClKernels::KernelProgram::GraphMaterialSystemKernels);
    for (KernelSourceName name : list.names)
        if (std::find(std::begin(kInterpreter), std::end(kInterpreter), name) != std::end(kInterpreter))
            for (const char* part : Tarnel::ClKernels::kernelSourceTexts(name)) text += part;
    return text;
}

// The unit direction with polar angle theta (from +z) and azimuth phi.
inline float4 dirFromAngles(float theta, float phi)
{
    return Tarnel::make_float4(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta), 0.f);
}

// The ray arriving at the surface from the direction wo (inVec = -wo).
inline float4 arrivingFrom(float thetaDeg, float phiDeg = 0.f)
{
    const float d = 3.14159265f / 180.f;
    return -dirFromAngles(thetaDeg * d, phiDeg * d);
}

inline const float4 kNormal = Tarnel::make_float4(0.f, 0.f, 1.f, 0.f);
inline const float4 kTangent = Tarnel::make_float4(1.f, 0.f, 0.f, 0.f);

// One sampled direction; pdf 0 marks a sample that carries nothing.
struct Sampled
{
    float4 dir;
    float pdf;
};

// Bins directions over the upper hemisphere (about +z) in (cos theta, phi),
// integrates the density over each bin, and returns the chi-square statistic
// and its critical value at a small significance. Samples with pdf 0 or below
// the surface go to one extra bin whose expectation is the rest of the mass.
struct ChiSquare
{
    double statistic = 0;
    double critical = 0;
    double missingMass = 0;
};

inline ChiSquare chiSquare(const std::function<Sampled()>& sample, const std::function<float(float4)>& pdf,
                           int nSamples, int cosBins = 20, int phiBins = 24)
{
    const double pi = 3.14159265358979;
    const int nBins = cosBins * phiBins;
    std::vector<double> observed(static_cast<size_t>(nBins) + 1, 0.0), expected(static_cast<size_t>(nBins) + 1, 0.0);
    for (int s = 0; s < nSamples; ++s)
    {
        const Sampled r = sample();
        if (!(r.pdf > 0.f) || !(r.dir.z > 0.f))
        {
            observed[static_cast<size_t>(nBins)] += 1;
            continue;
        }
        const float4 d = Tarnel::normalize3(r.dir);
        int ci = static_cast<int>(d.z * cosBins);
        double phi = std::atan2(d.y, d.x);
        if (phi < 0) phi += 2 * pi;
        int pi_ = static_cast<int>(phi / (2 * pi) * phiBins);
        ci = std::clamp(ci, 0, cosBins - 1);
        pi_ = std::clamp(pi_, 0, phiBins - 1);
        observed[static_cast<size_t>(ci * phiBins + pi_)] += 1;
    }
    const int sub = 12;
    double total = 0;
    for (int ci = 0; ci < cosBins; ++ci)
        for (int pj = 0; pj < phiBins; ++pj)
        {
            double acc = 0;
            for (int a = 0; a < sub; ++a)
                for (int b = 0; b < sub; ++b)
                {
                    const double c = (ci + (a + 0.5) / sub) / cosBins;
                    const double phi = 2 * pi * (pj + (b + 0.5) / sub) / phiBins;
                    const double st = std::sqrt(std::max(0.0, 1 - c * c));
                    const float4 w = Tarnel::make_float4(static_cast<float>(st * std::cos(phi)),
                                                         static_cast<float>(st * std::sin(phi)), static_cast<float>(c), 0.f);
                    acc += pdf(w);
                }
            const double area = (1.0 / cosBins) * (2 * pi / phiBins);
            const double mass = acc / (sub * sub) * area;
            expected[static_cast<size_t>(ci * phiBins + pj)] = mass * nSamples;
            total += mass;
        }
    ChiSquare out;
    out.missingMass = 1.0 - total;
    expected[static_cast<size_t>(nBins)] = std::max(0.0, out.missingMass) * nSamples;
    // Pool bins with small expectations into one.
    double pooledO = 0, pooledE = 0;
    int df = 0;
    for (size_t i = 0; i < observed.size(); ++i)
    {
        if (expected[i] < 5.0)
        {
            pooledO += observed[i];
            pooledE += expected[i];
            continue;
        }
        out.statistic += (observed[i] - expected[i]) * (observed[i] - expected[i]) / expected[i];
        ++df;
    }
    if (pooledE > 0)
    {
        out.statistic += (pooledO - pooledE) * (pooledO - pooledE) / pooledE;
        ++df;
    }
    else if (pooledO > 0)
        out.statistic = 1e30;
    df = std::max(1, df - 1);
    // Wilson-Hilferty quantile at significance about 1e-4.
    const double z = 3.72;
    const double k = 2.0 / (9.0 * df);
    out.critical = df * std::pow(1 - k + z * std::sqrt(k), 3);
    return out;
}
} // namespace closuretest
