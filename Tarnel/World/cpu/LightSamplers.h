#pragma once

// Light selection of the CPU path tracer's explicit light connection. Four
// strategies share one interface: a uniform choice over all lights, a
// choice in proportion to light power, and the same two applied separately
// within the environment, directional and local light sets (one shadow ray
// per non-empty set).
//
// updateLight rebuilds every table on the rendering thread; during a render
// the other operations only read them, so any number of jobs may sample at
// once, each with its own generator. Nothing allocates while sampling.
#include <cstdint>

#include <Base/Array.h>

#include "World/LightSamplerType.h"

namespace Tarnel
{
class LightBase;
class RandomNumberGenBase;
class Scene;

class ELightSamplerBase
{
public:
    // The sampler of a requested kind; any value above 3 gives the split
    // power sampler (which records kind 3).
    static ELightSamplerBase* create(uint32_t kind);

    explicit ELightSamplerBase(LightSamplerType kind) : m_kind(kind) {}
    virtual ~ELightSamplerBase() = default;
    ELightSamplerBase(const ELightSamplerBase&) = delete;
    ELightSamplerBase& operator=(const ELightSamplerBase&) = delete;

    // Rebuilds the tables from the lights; sceneExtent r is a length, powers
    // are asked for the area pi r^2.
    virtual void updateLight(const Scene* scene, const LightBase* const* lights, int count, float sceneExtent) = 0;
    // One uniform draw picks a light of set setIndex: its index in the light
    // list and the probability it had. Without a light to pick, the index is
    // -1 and the probability 0.
    virtual void sample(int& lightIndex, float& pdf, int setIndex, RandomNumberGenBase* generator) const = 0;
    // The probability that sample with this set index picks the light.
    virtual float calcLightSelectionProbability(const LightBase* light, int setIndex) const = 0;
    // Shadow rays per connection: one sample per set index below it.
    virtual int getNShadowRayCasts() const = 0;
    virtual int getLightSetIndex(const LightBase* light) const = 0;
    // The pick of set setIndex where it does not depend on the draw (the set
    // has a single light): what sample gives for every draw. sample still
    // takes its one draw for such a set. False where the draw decides.
    virtual bool getFixedPick(int setIndex, int& lightIndex, float& pdf) const = 0;

    LightSamplerType getKind() const { return m_kind; }

private:
    const LightSamplerType m_kind;
};

class ERandomLightSampler : public ELightSamplerBase
{
public:
    ERandomLightSampler() : ERandomLightSampler(LIGHT_SAMPLER_RANDOM) {}

    void updateLight(const Scene* scene, const LightBase* const* lights, int count, float sceneExtent) override;
    void sample(int& lightIndex, float& pdf, int setIndex, RandomNumberGenBase* generator) const override;
    float calcLightSelectionProbability(const LightBase* light, int setIndex) const override;
    int getNShadowRayCasts() const override { return 1; }
    int getLightSetIndex(const LightBase*) const override { return 0; }
    bool getFixedPick(int setIndex, int& lightIndex, float& pdf) const override;

    const Array<const LightBase*>& getLights() const { return m_lights; }

protected:
    explicit ERandomLightSampler(LightSamplerType kind) : ELightSamplerBase(kind) {}

    int lightCount() const { return static_cast<int>(m_lights.getSize()); }
    // First position of the light in the list, -1 when absent.
    int indexOf(const LightBase* light) const;

    Array<const LightBase*> m_lights;

private:
    struct LightSlot
    {
        const LightBase* light;
        int32_t index;
    };
    // The list sorted by light (then position) for indexOf.
    Array<LightSlot> m_slots;
};

class EPowerLightSampler : public ERandomLightSampler
{
public:
    EPowerLightSampler() : ERandomLightSampler(LIGHT_SAMPLER_POWER) {}

    void updateLight(const Scene* scene, const LightBase* const* lights, int count, float sceneExtent) override;
    void sample(int& lightIndex, float& pdf, int setIndex, RandomNumberGenBase* generator) const override;
    float calcLightSelectionProbability(const LightBase* light, int setIndex) const override;
    int getNShadowRayCasts() const override { return 1; }
    bool getFixedPick(int setIndex, int& lightIndex, float& pdf) const override;

    // n + 1 entries: entry i is the power of lights 0 .. i - 1 over the
    // total, entry n is 1.
    const Array<float>& getTable() const { return m_cdf; }

private:
    Array<float> m_cdf;
};

class ESplitRandomLightSampler : public ERandomLightSampler
{
public:
    enum LightSet : int32_t
    {
        SET_ENVIRONMENT = 0,
        SET_DIRECTIONAL = 1,
        SET_LOCAL = 2,
        SET_COUNT = 3,
    };

    ESplitRandomLightSampler() : ESplitRandomLightSampler(LIGHT_SAMPLER_SPLIT_RANDOM) {}

    void updateLight(const Scene* scene, const LightBase* const* lights, int count, float sceneExtent) override;
    void sample(int& lightIndex, float& pdf, int setIndex, RandomNumberGenBase* generator) const override;
    float calcLightSelectionProbability(const LightBase* light, int setIndex) const override;
    int getNShadowRayCasts() const override;
    int getLightSetIndex(const LightBase* light) const override;
    bool getFixedPick(int setIndex, int& lightIndex, float& pdf) const override;

    int getMemberCount(LightSet set) const { return m_count[set]; }

protected:
    explicit ESplitRandomLightSampler(LightSamplerType kind) : ERandomLightSampler(kind) {}

    // The set a set index denotes, or -1 for an index outside 0 .. 2.
    int setOf(int setIndex) const;

    // Light-list indices: the environment members, then the directional,
    // then the local ones, each group in list order.
    Array<int32_t> m_members;
    int32_t m_start[SET_COUNT] = {0, 0, 0};
    int32_t m_count[SET_COUNT] = {0, 0, 0};
    int32_t m_setIndex[SET_COUNT] = {0, 0, 0};
    int32_t m_total = 0;
    // Set index -> set; entries past the last non-empty set are 0.
    int32_t m_setOrder[SET_COUNT] = {0, 0, 0};
    // Light-list index -> position in m_members, -1 for a light of no set.
    Array<int32_t> m_memberPosition;
};

class ESplitPowerLightSampler : public ESplitRandomLightSampler
{
public:
    ESplitPowerLightSampler() : ESplitRandomLightSampler(LIGHT_SAMPLER_SPLIT_POWER) {}

    void updateLight(const Scene* scene, const LightBase* const* lights, int count, float sceneExtent) override;
    void sample(int& lightIndex, float& pdf, int setIndex, RandomNumberGenBase* generator) const override;
    float calcLightSelectionProbability(const LightBase* light, int setIndex) const override;
    bool getFixedPick(int setIndex, int& lightIndex, float& pdf) const override;

    // Member count + 1 entries per set, built like the power sampler's table
    // over the set's members.
    const Array<float>& getTable(LightSet set) const { return m_cdf[set]; }

private:
    Array<float> m_cdf[SET_COUNT];
};
} // namespace Tarnel
