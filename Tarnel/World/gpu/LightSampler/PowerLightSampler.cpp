/*
 * Turns the powers of the scene's lights into a normalised running sum on the host, uploads it as
 * a float buffer and binds it to the kernels that pick lights or compute selection probabilities.
 * Sampling, picking and the probability pass all call lightCount() first, which builds the table
 * when m_cdf is null and yields the number of lights to offer. That call has to come before m_cdf
 * is read.
 */
#include "World/gpu/LightSampler/PowerLightSampler.h"

#include <Base/Array.h>

#include "ClKernels/KernelSources.h"
#include "Light/LightBase.h"
#include "Scene/Scene.h"
#include "World/gpu/SoaBuffer.h"

#include <algorithm>
#include <cmath>

namespace Tarnel
{
namespace LightPowerTable
{
float sceneDiagonal(const Scene* scene)
{
    const Aabb box = scene->getWorldAabb();
    const float dx = box.m_max.x - box.m_min.x, dy = box.m_max.y - box.m_min.y, dz = box.m_max.z - box.m_min.z;
    // Written as a negated test so that NaN extents fail it too, along with the negative extents
    // of an inverted box.
    if (!(dx >= 0.f && dy >= 0.f && dz >= 0.f)) return 0.f;
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    return std::isfinite(d) ? d : 0.f;
}

// Entry i + 1 minus entry i is the share of light i. Weights 1 and 3 give sums 0 and 1 and a total
// of 4, so the table is 0, 0.25, 1 and the shares are 0.25 and 0.75. No weights give the single
// entry 1.
template <typename T>
std::vector<T> build(const std::vector<T>& weights)
{
    const size_t n = weights.size();
    std::vector<T> cdf(n + 1);
    T s = 0;
    for (size_t i = 0; i < n; ++i)
    {
        cdf[i] = s;
        s += weights[i];
    }
    const bool usable = s > T(2.220446049250313e-16);
    for (size_t i = 0; i < n; ++i) cdf[i] = usable ? cdf[i] / s : T(0);
    cdf[n] = 1;
    return cdf;
}
template std::vector<float> build(const std::vector<float>&);
template std::vector<double> build(const std::vector<double>&);
} // namespace LightPowerTable

PowerLightSampler::PowerLightSampler(const Scene* scene) : LightSamplerBase(LIGHT_SAMPLER_POWER)
{
    m_scene.reset(const_cast<Scene*>(scene));
}

PowerLightSampler::~PowerLightSampler() = default;

bool PowerLightSampler::buildTable(kvn::Device* device)
{
    // m_cdf is set even when its allocation failed, so a size of 0 records the failure and the
    // build isn't retried until updateLight().
    if (m_cdf) return m_cdf->getSize() > 0;
    const Scene* scene = m_scene.get();
    Array<const LightBase*> lights;
    if (scene) scene->getSceneLights(lights);
    const float d = scene ? LightPowerTable::sceneDiagonal(scene) : 0.f;
    const float area = d * d * LightBase::kPi;
    std::vector<float> weights;
    weights.reserve(lights.getSize());
    for (const LightBase* light : lights) weights.push_back(light->getPower(area));
    const std::vector<float> cdf = LightPowerTable::build(weights);
    m_tableLights = static_cast<int>(weights.size());

    m_cdf = std::make_unique<kvn::Buffer<float>>();
    m_cdf->allocate(device, static_cast<int64_t>(cdf.size()));
    if (m_cdf->getSize() == 0) return false;
    device->copyH2D(m_cdf.get(), cdf.data(), static_cast<int64_t>(cdf.size() * sizeof(float)), 0, nullptr);
    // cdf is local, so the copy must be done reading it before the function returns.
    device->waitForCompletion();
    return true;
}

int PowerLightSampler::lightCount(Input& input, const LightInfo& info)
{
    // The kernels never read past the table, nor past the index list; a
    // table that cannot be had leaves no light to pick.
    if (!buildTable(input.m_device)) return 0;
    return static_cast<int>(std::min<int64_t>(info.m_lightIdx->getSize(), m_tableLights));
}

int PowerLightSampler::sample(Input& input, LightInfo& info, kvn::Buffer<float2>& selection,
                              const kvn::ThreadsToExec& exec, int)
{
    // A table that cannot be had leaves no light to pick.
    const int nLights = lightCount(input, info);
    // Can be dereferenced even after a failed build, because buildTable() creates the buffer
    // object before it allocates; nLights is then 0.
    kvn::Buffer<float>& cdf = *m_cdf;
    return launch(input.m_device, ClKernels::KernelProgram::RayTraceWorldGpuKernels_LightSampling, "SampleLightPowerKernel",
                  {&input.m_rays->getBuffer(), input.m_hits, &input.m_shadingData->getBuffer(),
                   &input.m_pathData->getBuffer(), input.m_nRays, input.m_hitNormals, info.m_lightIdx,
                   info.m_lightHeader, info.m_lightData, input.m_randSeeds, &cdf, &selection},
                  {input.m_randParam, nLights}, exec);
}

LightSamplerBase::Pick PowerLightSampler::pick(Input& input, LightInfo& info, int)
{
    const int nLights = lightCount(input, info);
    // The zeros are start positions: there is one list and one table, each used from its
    // beginning.
    return {info.m_lightIdx, m_cdf.get(), {kPickPower, 0, nLights, 0}};
}

int PowerLightSampler::calcLightSelectionProbability(Input& input, LightInfo& info, kvn::Buffer<float2>& selection,
                                                     const kvn::ThreadsToExec& exec)
{
    const int nLights = lightCount(input, info);
    return launch(input.m_device, ClKernels::KernelProgram::RayTraceWorldGpuKernels_LightSampling, "CalcLightSelectionPdfPowerKernel",
                  {input.m_nRays, &selection, info.m_lightIdx, m_cdf.get()}, {nLights}, exec);
}
} // namespace Tarnel
