#pragma once

// GPU light selection in three groups sampled independently, one shadow-ray
// cast per non-empty group and bounce: the scene's base environment light,
// the directional lights, and all other lights. The split random sampler
// (type 2) picks uniformly inside a group, the split power sampler (type 3)
// in proportion to power. Groups and tables are built on first use after
// construction or updateLight().
#include "World/gpu/LightSampler/LightSamplerBase.h"

#include <Base/Array.h>

#include <memory>

namespace Tarnel
{
// Host side of the split samplers.
class SPLSImpl
{
public:
    enum Group : int
    {
        GROUP_ENVIRONMENT = 0,
        GROUP_DIRECTIONAL = 1,
        GROUP_OTHER = 2,
        GROUP_COUNT = 3,
    };
    // Walks the scene's full light list (index = light-header index): a
    // directional light joins the directional group, an IBL or sky light the
    // environment group when it is the scene's base environment light (no
    // group otherwise), every other light the other group. Returns the bit
    // set of the light types present.
    static int group(const Scene* scene, Array<unsigned int> (&lists)[GROUP_COUNT]);
    // The groups and their power tables (n + 1 entries each, accumulated in
    // double; the environment group's powers are asked for area 1, the
    // others' for pi D^2). Logs the group sizes; returns the type bit set.
    static int initialize(const Scene* scene, float D, Array<unsigned int>& envList, Array<unsigned int>& dirList,
                          Array<unsigned int>& otherList, Array<double>& envTable, Array<double>& dirTable,
                          Array<double>& otherTable);
};

class SplitRandomLightSampler : public LightSamplerBase
{
public:
    explicit SplitRandomLightSampler(const Scene* scene);
    ~SplitRandomLightSampler() override;

    // Groups the lights and uploads the concatenated lists when absent.
    void initialize(Input& input);

    int sample(Input& input, LightInfo& info, kvn::Buffer<float2>& selection, const kvn::ThreadsToExec& exec,
               int setIndex) override;
    Pick pick(Input& input, LightInfo& info, int setIndex) override;
    int calcLightSelectionProbability(Input& input, LightInfo& info, kvn::Buffer<float2>& selection,
                                      const kvn::ThreadsToExec& exec) override;
    void updateLight() override { m_groupLightIdx.reset(); }
    int getNShadowRayCasts() const override;

    const int* getLightOffsets() const { return m_lightOffsets; }
    const int* getLightCounts() const { return m_nLights; }

protected:
    SplitRandomLightSampler(const Scene* scene, LightSamplerType type);

    // Sets counts and offsets and uploads the lists (environment,
    // directional, other) as one device list.
    void setGroups(kvn::Device* device, const Array<unsigned int>* const (&lists)[SPLSImpl::GROUP_COUNT]);
    // The group shadow-ray cast setIndex samples, -1 when there is none.
    int groupOfCast(int setIndex) const;

    const Scene* m_scene;
    int m_lightOffsets[4] = {0, 0, 0, 0};
    int m_nLights[SPLSImpl::GROUP_COUNT] = {0, 0, 0};
    std::unique_ptr<kvn::Buffer<unsigned int>> m_groupLightIdx;
};

class SplitPowerLightSampler : public SplitRandomLightSampler
{
public:
    explicit SplitPowerLightSampler(const Scene* scene);
    ~SplitPowerLightSampler() override;

    // Groups the lights and builds their tables when absent.
    void initialize(Input& input);

    int sample(Input& input, LightInfo& info, kvn::Buffer<float2>& selection, const kvn::ThreadsToExec& exec,
               int setIndex) override;
    Pick pick(Input& input, LightInfo& info, int setIndex) override;
    int calcLightSelectionProbability(Input& input, LightInfo& info, kvn::Buffer<float2>& selection,
                                      const kvn::ThreadsToExec& exec) override;
    void updateLight() override;
    int hasLight() const override { return m_hasLight; }

    const int* getCdfOffsets() const { return m_cdfOffsets; }

private:
    std::unique_ptr<kvn::Buffer<float>> m_cdf;
    int m_cdfOffsets[4] = {0, 0, 0, 0};
    int m_hasLight = 0;
};
} // namespace Tarnel
