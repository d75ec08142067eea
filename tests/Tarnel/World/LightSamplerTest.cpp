// Light selection of the CPU path tracer: the Part's draws, the set rules of
// the split samplers, the zero-power cases, and long runs of draws against
// the probabilities the samplers report.
#include "World/cpu/LightSamplers.h"
#include "World/cpu/RandomNumberGenRNG.h"

#include "Light/LightTestSupport.h"
#include "Light/PointLight.h"
#include "Scene/Scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

using namespace Tarnel;
using TarnelTest::SequenceRng;

namespace
{
// A light of a chosen type and power that remembers the area it was asked
// about.
class LsTestLight : public PointLight
{
public:
    LsTestLight(LightType type, float power) : m_power(power) { m_lightType = type; }
    float getPower(float area) const override
    {
        m_area = area;
        return m_power;
    }
    float m_power;
    mutable float m_area = -1.f;
};

// Owns the lights of a case and hands them out as the sampler takes them.
struct LsLights
{
    void add(LightType type, float power) { owned.push_back(std::make_unique<LsTestLight>(type, power)); }
    std::vector<const LightBase*> list() const
    {
        std::vector<const LightBase*> out;
        for (const auto& light : owned)
            out.push_back(light.get());
        return out;
    }
    std::vector<std::unique_ptr<LsTestLight>> owned;
};

using SamplerPtr = std::unique_ptr<ELightSamplerBase>;

SamplerPtr lsMake(uint32_t kind, const LsLights& lights, const Scene* scene = nullptr, float extent = 1.f)
{
    SamplerPtr sampler(ELightSamplerBase::create(kind));
    const std::vector<const LightBase*> list = lights.list();
    sampler->updateLight(scene, list.data(), static_cast<int>(list.size()), extent);
    return sampler;
}

struct LsPick
{
    int index;
    float pdf;
};

LsPick lsDraw(const ELightSamplerBase& sampler, float x, int setIndex = 0)
{
    SequenceRng rng({x});
    LsPick pick{-2, -1.f};
    sampler.sample(pick.index, pick.pdf, setIndex, &rng);
    return pick;
}

// Draws 100k samples of a set and compares the frequency of each light of
// the set with the probability the sampler reports for it, and each draw's
// pdf with the same.
void lsExpectFrequencies(const ELightSamplerBase& sampler, const LsLights& lights, int setIndex)
{
    constexpr int kDraws = 100000;
    RandomNumberGenRNG rng(make_uint2(0x1234567u, 0x89ABCDEu));
    std::vector<int> hits(lights.owned.size(), 0);
    for (int i = 0; i < kDraws; ++i)
    {
        int index = -1;
        float pdf = 0.f;
        sampler.sample(index, pdf, setIndex, &rng);
        ASSERT_GE(index, 0);
        ASSERT_LT(index, static_cast<int>(hits.size()));
        ASSERT_EQ(pdf, sampler.calcLightSelectionProbability(lights.owned[index].get(), setIndex));
        ++hits[index];
    }
    for (size_t i = 0; i < hits.size(); ++i)
    {
        // Lights of other sets are never drawn (the split random sampler
        // reports 1/c for any light, without looking at it).
        if (sampler.getLightSetIndex(lights.owned[i].get()) != setIndex)
        {
            EXPECT_EQ(hits[i], 0) << "light " << i << " set " << setIndex;
            continue;
        }
        const double p = sampler.calcLightSelectionProbability(lights.owned[i].get(), setIndex);
        const double sigma = std::sqrt(p * (1.0 - p) / kDraws);
        EXPECT_NEAR(hits[i] / double(kDraws), p, 5.0 * sigma + 1e-9) << "light " << i << " set " << setIndex;
    }
}
} // namespace

TEST(LightSamplers, CreateRecordsTheKind)
{
    const std::pair<uint32_t, LightSamplerType> cases[] = {
        {0, LIGHT_SAMPLER_RANDOM},       {1, LIGHT_SAMPLER_POWER},       {2, LIGHT_SAMPLER_SPLIT_RANDOM},
        {3, LIGHT_SAMPLER_SPLIT_POWER}, {7, LIGHT_SAMPLER_SPLIT_POWER},
    };
    for (const auto& [requested, kind] : cases)
        EXPECT_EQ(SamplerPtr(ELightSamplerBase::create(requested))->getKind(), kind) << requested;
    EXPECT_NE(dynamic_cast<ESplitPowerLightSampler*>(SamplerPtr(ELightSamplerBase::create(9)).get()), nullptr);
}

TEST(LightSamplers, RandomPicksUniformly)
{
    LsLights lights;
    for (int i = 0; i < 4; ++i)
        lights.add(LIGHT_POINT, float(i));
    SamplerPtr sampler = lsMake(LIGHT_SAMPLER_RANDOM, lights);
    const LsPick pick = lsDraw(*sampler, 0.99f);
    EXPECT_EQ(pick.index, 3);
    EXPECT_EQ(pick.pdf, 0.25f);
    EXPECT_EQ(lsDraw(*sampler, 0.f).index, 0);
    // A draw just below 1 stays inside the list.
    EXPECT_EQ(lsDraw(*sampler, 0.99999994f).index, 3);
    EXPECT_EQ(sampler->getNShadowRayCasts(), 1);
    EXPECT_EQ(sampler->getLightSetIndex(lights.owned[2].get()), 0);
}

TEST(LightSamplers, PowerTableAndSearch)
{
    LsLights lights;
    lights.add(LIGHT_POINT, 1.f);
    lights.add(LIGHT_POINT, 3.f);
    SamplerPtr sampler = lsMake(LIGHT_SAMPLER_POWER, lights, nullptr, 2.f);
    const auto& table = static_cast<EPowerLightSampler&>(*sampler).getTable();
    ASSERT_EQ(table.getSize(), 3u);
    EXPECT_EQ(table[0], 0.f);
    EXPECT_EQ(table[1], 0.25f);
    EXPECT_EQ(table[2], 1.f);
    // Powers are asked for pi r^2.
    EXPECT_FLOAT_EQ(lights.owned[0]->m_area, 3.1415927f * 4.f);

    const struct
    {
        float draw;
        int index;
        float pdf;
    } draws[] = {{0.2f, 0, 0.25f}, {0.25f, 1, 0.75f}, {0.f, 0, 0.25f}, {0.9f, 1, 0.75f}};
    for (const auto& d : draws)
    {
        const LsPick pick = lsDraw(*sampler, d.draw);
        EXPECT_EQ(pick.index, d.index) << d.draw;
        EXPECT_EQ(pick.pdf, d.pdf) << d.draw;
    }
    // A light the sampler does not hold has probability 0.
    LsTestLight stranger(LIGHT_POINT, 1.f);
    EXPECT_EQ(sampler->calcLightSelectionProbability(&stranger, 0), 0.f);
}

TEST(LightSamplers, PowerZeroCases)
{
    // A zero-power light among others: probability 0, never chosen, not even
    // on an exact hit of its table entry.
    LsLights some;
    some.add(LIGHT_POINT, 1.f);
    some.add(LIGHT_POINT, 0.f);
    some.add(LIGHT_POINT, 1.f);
    SamplerPtr sampler = lsMake(LIGHT_SAMPLER_POWER, some);
    EXPECT_EQ(sampler->calcLightSelectionProbability(some.owned[1].get(), 0), 0.f);
    EXPECT_EQ(lsDraw(*sampler, 0.49f).index, 0);
    EXPECT_EQ(lsDraw(*sampler, 0.51f).index, 2);
    EXPECT_EQ(lsDraw(*sampler, 0.5f).index, 2);

    // No power at all: the choice falls back to uniform.
    LsLights dark;
    for (int i = 0; i < 3; ++i)
        dark.add(LIGHT_POINT, 0.f);
    SamplerPtr uniform = lsMake(LIGHT_SAMPLER_POWER, dark);
    for (const auto& light : dark.owned)
        EXPECT_FLOAT_EQ(uniform->calcLightSelectionProbability(light.get(), 0), 1.f / 3.f);
    const LsPick pick = lsDraw(*uniform, 0.5f);
    EXPECT_EQ(pick.index, 1);
    EXPECT_FLOAT_EQ(pick.pdf, 1.f / 3.f);
    lsExpectFrequencies(*uniform, dark, 0);
}

TEST(LightSamplers, SplitSets)
{
    // The scene's environment light, two directional and three point lights.
    // The lights outlive the scene, which holds a reference to one of them.
    LsLights lights;
    lights.add(LIGHT_POINT, 1.f);
    lights.add(LIGHT_DIRECTIONAL, 1.f);
    lights.add(LIGHT_IBL, 5.f);
    lights.add(LIGHT_POINT, 2.f);
    lights.add(LIGHT_DIRECTIONAL, 3.f);
    lights.add(LIGHT_POINT, 1.f);
    Scene scene;
    scene.setEnvLight(lights.owned[2].get(), 0xFFFFFFFFu);

    for (uint32_t kind : {LIGHT_SAMPLER_SPLIT_RANDOM, LIGHT_SAMPLER_SPLIT_POWER})
    {
        SCOPED_TRACE(kind);
        SamplerPtr sampler = lsMake(kind, lights, &scene, 3.f);
        const bool power = kind == LIGHT_SAMPLER_SPLIT_POWER;
        EXPECT_EQ(sampler->getNShadowRayCasts(), 3);
        EXPECT_EQ(sampler->getLightSetIndex(lights.owned[2].get()), 0);
        EXPECT_EQ(sampler->getLightSetIndex(lights.owned[1].get()), 1);
        EXPECT_EQ(sampler->getLightSetIndex(lights.owned[0].get()), 2);

        // Set 0: the environment light alone.
        const LsPick env = lsDraw(*sampler, 0.7f, 0);
        EXPECT_EQ(env.index, 2);
        EXPECT_EQ(env.pdf, 1.f);
        // Set 1: the directional lights (powers 1 and 3).
        EXPECT_EQ(lsDraw(*sampler, 0.2f, 1).index, 1);
        EXPECT_EQ(lsDraw(*sampler, 0.6f, 1).index, 4);
        EXPECT_EQ(sampler->calcLightSelectionProbability(lights.owned[4].get(), 1), power ? 0.75f : 0.5f);
        // Set 2: the point lights (powers 1, 2, 1).
        EXPECT_EQ(lsDraw(*sampler, 0.5f, 2).index, 3);
        EXPECT_EQ(sampler->calcLightSelectionProbability(lights.owned[3].get(), 2), power ? 0.5f : 1.f / 3.f);
        for (int set = 0; set < 3; ++set)
            lsExpectFrequencies(*sampler, lights, set);
        if (power)
        {
            // A light outside the asked set has probability 0 there; the
            // environment set is weighed with area 1, the others with pi r^2.
            EXPECT_EQ(sampler->calcLightSelectionProbability(lights.owned[0].get(), 1), 0.f);
            EXPECT_EQ(lights.owned[2]->m_area, 1.f);
            EXPECT_FLOAT_EQ(lights.owned[0]->m_area, 3.1415927f * 9.f);
        }
    }
}

TEST(LightSamplers, SplitSmallCases)
{
    // Point lights only: one shadow ray, the local set has index 0.
    LsLights points;
    points.add(LIGHT_POINT, 1.f);
    points.add(LIGHT_SPOT, 1.f);
    SamplerPtr local = lsMake(LIGHT_SAMPLER_SPLIT_RANDOM, points);
    EXPECT_EQ(local->getNShadowRayCasts(), 1);
    EXPECT_EQ(local->getLightSetIndex(points.owned[1].get()), 0);
    EXPECT_EQ(lsDraw(*local, 0.99f, 0).index, 1);

    // No lights: no shadow ray, and a draw picks nothing.
    SamplerPtr none = lsMake(LIGHT_SAMPLER_SPLIT_POWER, LsLights{});
    EXPECT_EQ(none->getNShadowRayCasts(), 0);
    const LsPick nothing = lsDraw(*none, 0.5f, 0);
    EXPECT_EQ(nothing.index, -1);
    EXPECT_EQ(nothing.pdf, 0.f);

    // An environment-type light that is not the scene's base environment
    // light joins no set.
    LsLights stray;
    stray.add(LIGHT_SKY, 1.f);
    stray.add(LIGHT_POINT, 1.f);
    SamplerPtr split = lsMake(LIGHT_SAMPLER_SPLIT_POWER, stray);
    EXPECT_EQ(split->getNShadowRayCasts(), 1);
    EXPECT_EQ(split->calcLightSelectionProbability(stray.owned[0].get(), 0), 0.f);
    EXPECT_EQ(lsDraw(*split, 0.1f, 0).index, 1);

    // A set without power: every entry 0 up to the final 1, so its last
    // member is chosen with probability 1.
    LsLights dark;
    for (int i = 0; i < 3; ++i)
        dark.add(LIGHT_DIRECTIONAL, i == 1 ? 1e-8f : 0.f);
    SamplerPtr zero = lsMake(LIGHT_SAMPLER_SPLIT_POWER, dark);
    const LsPick last = lsDraw(*zero, 0.3f, 0);
    EXPECT_EQ(last.index, 2);
    EXPECT_EQ(last.pdf, 1.f);
    EXPECT_EQ(zero->calcLightSelectionProbability(dark.owned[0].get(), 0), 0.f);
    EXPECT_EQ(zero->calcLightSelectionProbability(dark.owned[2].get(), 0), 1.f);
}

TEST(LightSamplers, FixedPickOfSetsWithOneLight)
{
    // A set with a single light has a pick that is the same for every draw
    // (power 0 included); any other set, or a set index past the sets, has
    // none. The samplers without sets pick from all lights whatever the set
    // index.
    struct Case
    {
        const char* name;
        std::vector<std::pair<LightType, float>> lights;
        uint32_t kind;
        // Set indices -1 .. 3.
        bool fixed[5];
    };
    const std::pair<LightType, float> point{LIGHT_POINT, 2.f}, dim{LIGHT_SPOT, 0.f}, sun{LIGHT_DIRECTIONAL, 3.f};
    const Case cases[] = {
        {"one light, uniform", {point}, LIGHT_SAMPLER_RANDOM, {true, true, true, true, true}},
        {"one light, power", {point}, LIGHT_SAMPLER_POWER, {true, true, true, true, true}},
        {"one dark light, power", {dim}, LIGHT_SAMPLER_POWER, {true, true, true, true, true}},
        {"one light, split uniform", {point}, LIGHT_SAMPLER_SPLIT_RANDOM, {false, true, false, false, false}},
        {"one dark light, split power", {dim}, LIGHT_SAMPLER_SPLIT_POWER, {false, true, false, false, false}},
        {"three lights, uniform", {point, sun, dim}, LIGHT_SAMPLER_RANDOM, {false, false, false, false, false}},
        {"three lights, power", {point, sun, point}, LIGHT_SAMPLER_POWER, {false, false, false, false, false}},
        // Set index 0 the directional set of one, 1 the local set of two.
        {"sun and two, split uniform", {point, sun, point}, LIGHT_SAMPLER_SPLIT_RANDOM,
         {false, true, false, false, false}},
        {"sun and two, split power", {point, sun, point}, LIGHT_SAMPLER_SPLIT_POWER,
         {false, true, false, false, false}},
        {"two suns and one, split power", {sun, point, sun}, LIGHT_SAMPLER_SPLIT_POWER,
         {false, false, true, false, false}},
        {"no lights", {}, LIGHT_SAMPLER_SPLIT_POWER, {false, false, false, false, false}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LsLights lights;
        for (const auto& [type, power] : c.lights)
            lights.add(type, power);
        SamplerPtr sampler = lsMake(c.kind, lights);
        for (int set = -1; set <= 3; ++set)
        {
            SCOPED_TRACE(set);
            int index = -2;
            float pdf = -1.f;
            const bool fixed = sampler->getFixedPick(set, index, pdf);
            EXPECT_EQ(fixed, c.fixed[set + 1]);
            if (!fixed)
                continue;
            for (float x : {0.f, 0.3f, 0.5f, 0.99f, 0.99999994f})
            {
                const LsPick pick = lsDraw(*sampler, x, set);
                EXPECT_EQ(pick.index, index) << x;
                EXPECT_EQ(pick.pdf, pdf) << x;
            }
        }
    }
}

TEST(LightSamplers, DrawsFollowTheReportedProbabilities)
{
    LsLights lights;
    const float powers[] = {0.5f, 4.f, 1.f, 0.f, 2.5f, 8.f};
    const LightType types[] = {LIGHT_POINT, LIGHT_DIRECTIONAL, LIGHT_SPOT, LIGHT_POINT, LIGHT_DIRECTIONAL, LIGHT_MESH};
    for (int i = 0; i < 6; ++i)
        lights.add(types[i], powers[i]);
    for (uint32_t kind : {0u, 1u, 2u, 3u})
    {
        SCOPED_TRACE(kind);
        SamplerPtr sampler = lsMake(kind, lights);
        for (int set = 0; set < sampler->getNShadowRayCasts(); ++set)
            lsExpectFrequencies(*sampler, lights, set);
    }
}

TEST(LightSamplers, UpdateRebuildsFromScratch)
{
    LsLights many;
    for (int i = 0; i < 300; ++i)
        many.add(i % 2 ? LIGHT_DIRECTIONAL : LIGHT_POINT, 1.f + i);
    SamplerPtr sampler = lsMake(LIGHT_SAMPLER_SPLIT_POWER, many);
    EXPECT_EQ(sampler->getNShadowRayCasts(), 2);
    // A long list finds its lights through the sorted index.
    for (int set = 0; set < 2; ++set)
        lsExpectFrequencies(*sampler, many, set);
    SamplerPtr power = lsMake(LIGHT_SAMPLER_POWER, many);
    lsExpectFrequencies(*power, many, 0);
    LsTestLight stranger(LIGHT_POINT, 1.f);
    EXPECT_EQ(power->calcLightSelectionProbability(&stranger, 0), 0.f);
    LsLights one;
    one.add(LIGHT_POINT, 1.f);
    const std::vector<const LightBase*> list = one.list();
    sampler->updateLight(nullptr, list.data(), 1, 1.f);
    EXPECT_EQ(sampler->getNShadowRayCasts(), 1);
    EXPECT_EQ(lsDraw(*sampler, 0.9f, 0).index, 0);
    EXPECT_EQ(sampler->calcLightSelectionProbability(many.owned[0].get(), 0), 0.f);
}
