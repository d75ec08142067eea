#pragma once

// GPU light selection in proportion to emitted power over all sampled lights
// (type 1). The power table is built on the host from the scene's lights on
// first use after construction or updateLight() and kept on the device.
#include "World/CountedRef.h"
#include "World/gpu/LightSampler/LightSamplerBase.h"

#include <memory>
#include <vector>

namespace Tarnel
{
class LightBase;

namespace LightPowerTable
{
// Length D of the world box diagonal (0 for an empty or unbounded box);
// powers are asked for the area pi D^2.
float sceneDiagonal(const Scene* scene);
// n + 1 entries for n weights: entry i is the sum of weights 0 .. i - 1 over
// the total (all 0 when the total is at most 2^-52), entry n is 1. T is the
// precision the sum is accumulated in.
template <typename T>
std::vector<T> build(const std::vector<T>& weights);
} // namespace LightPowerTable

class PowerLightSampler : public LightSamplerBase
{
public:
    explicit PowerLightSampler(const Scene* scene);
    ~PowerLightSampler() override;

    int sample(Input& input, LightInfo& info, kvn::Buffer<float2>& selection, const kvn::ThreadsToExec& exec,
               int setIndex) override;
    Pick pick(Input& input, LightInfo& info, int setIndex) override;
    int calcLightSelectionProbability(Input& input, LightInfo& info, kvn::Buffer<float2>& selection,
                                      const kvn::ThreadsToExec& exec) override;
    void updateLight() override { m_cdf.reset(); }

    // The device table, null until built.
    const kvn::Buffer<float>* getTable() const { return m_cdf.get(); }

private:
    // Builds the table when absent; false when it could not be had.
    bool buildTable(kvn::Device* device);
    // Lights the kernels may pick from.
    int lightCount(Input& input, const LightInfo& info);

    CountedRef<Scene> m_scene;
    std::unique_ptr<kvn::Buffer<float>> m_cdf;
    int m_tableLights = 0;
};
} // namespace Tarnel
