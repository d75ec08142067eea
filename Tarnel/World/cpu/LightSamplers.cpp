/*
 * Chooses which light to connect to and gives the probability of that choice, uniformly or by
 * power, over the whole light list or within separate environment, directional and local sets.
 * updateLight copies the list and builds the tables, each sampler first running the update of the
 * one it extends; sampling, fixed picks and probability queries then only read those tables, so it
 * has to run before them and again whenever the lights change. Light indices are positions in the
 * list given to updateLight. The split samplers give probabilities within one set, as each set
 * gets its own light sample.
 */
#include "World/cpu/LightSamplers.h"

#include <algorithm>
#include <cmath>
#include <new>

#include <Sampling/RandomNumberGenBase.h>

#include "ClKernels/LightSampling.h"
#include "Light/LightBase.h"
#include "Scene/Scene.h"

namespace Tarnel
{
namespace
{
// Area the light powers are asked for: pi r^2 of the scene extent r.
float sceneArea(float extent)
{
    return LightBase::kPi * extent * extent;
}

// A set total at or below this (2^-23) has no usable distribution.
constexpr float kSplitPowerFloor = 1.1920929e-7f;
// The environment light the split samplers put in their environment set:
// the scene's base environment light, asked for with BRDF type -1.
constexpr uint32_t kBaseEnvironment = 0xFFFFFFFFu;

template <typename T, size_t N>
void resize(Array<T, N>& array, uint64_t count)
{
    // A failed resize surfaces as an exception, so the code after it can index the array without
    // checking.
    if (!array.setSize(count, false))
        throw std::bad_alloc();
}

// How a table treats a total power with no usable distribution.
enum class ZeroTotal
{
    Uniform,    // every light gets the same share
    LastMember, // every entry 0: the search always ends on the last member
};

// cdf gets n + 1 entries: entry i is the summed power of members 0 .. i - 1
// over the total, entry n is 1.
template <typename PowerOf>
void buildTable(Array<float>& cdf, int n, const PowerOf& powerOf, ZeroTotal zeroTotal)
{
    // The extra entry lets the probability of member i be read as cdf[i + 1] - cdf[i], the last
    // one included. Powers 1, 3 and 4 give 0, 0.125, 0.5, 1, so member 1 has probability 0.375.
    resize(cdf, static_cast<uint64_t>(n) + 1);
    float total = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        // The sum is stored before the member's own power is added, so entry 0 is 0 and a member
        // without power gets an interval of zero width.
        cdf[i] = total;
        total += powerOf(i);
    }
    if (zeroTotal == ZeroTotal::LastMember)
    {
        // With scale 0 three members give 0, 0, 0, 1: the last one holds the whole probability.
        const float scale = total > kSplitPowerFloor ? 1.0f / total : 0.0f;
        for (int i = 0; i < n; ++i)
            cdf[i] *= scale;
    }
    else if (total > 0.0f && std::isfinite(total))
        for (int i = 0; i < n; ++i)
            cdf[i] /= total;
    else
        for (int i = 0; i < n; ++i)
            cdf[i] = static_cast<float>(i) / static_cast<float>(n);
    // Written outright rather than computed, so rounding in the sum can't leave the table ending
    // short of 1. With no members it is the only entry.
    cdf[n] = 1.0f;
}

// The result for an empty list or set; connectLights skips a negative index.
void noLight(int& lightIndex, float& pdf)
{
    lightIndex = -1;
    pdf = 0.0f;
}
} // namespace

// The sampler comes from new and is not kept here, so the caller owns it. It has no lights until
// updateLight runs. Any unlisted kind gives the split power sampler.
ELightSamplerBase* ELightSamplerBase::create(uint32_t kind)
{
    switch (kind)
    {
    case LIGHT_SAMPLER_RANDOM:
        return new ERandomLightSampler();
    case LIGHT_SAMPLER_POWER:
        return new EPowerLightSampler();
    case LIGHT_SAMPLER_SPLIT_RANDOM:
        return new ESplitRandomLightSampler();
    default:
        return new ESplitPowerLightSampler();
    }
}

// --- uniform choice ---------------------------------------------------------

void ERandomLightSampler::updateLight(const Scene*, const LightBase* const* lights, int count, float)
{
    // A null list or a negative count counts as no lights.
    const int n = lights ? std::max(count, 0) : 0;
    resize(m_lights, static_cast<uint64_t>(n));
    resize(m_slots, static_cast<uint64_t>(n));
    for (int i = 0; i < n; ++i)
    {
        m_lights[i] = lights[i];
        m_slots[i] = {lights[i], i};
    }
    // Sorted by address, then by index, so a light listed twice is found at its lowest index, just
    // as the linear scan finds it. std::less orders unrelated pointers, which a plain < doesn't
    // guarantee.
    std::sort(m_slots.begin(), m_slots.end(), [](const LightSlot& a, const LightSlot& b) {
        return std::less<const LightBase*>()(a.light, b.light) || (a.light == b.light && a.index < b.index);
    });
}

int ERandomLightSampler::indexOf(const LightBase* light) const
{
    // A short list is scanned; a long one searched through the sorted index.
    constexpr int kScanLimit = 32;
    const int n = lightCount();
    if (n <= kScanLimit)
    {
        for (int i = 0; i < n; ++i)
            if (m_lights[i] == light)
                return i;
        return -1;
    }
    const LightSlot* found = std::lower_bound(m_slots.begin(), m_slots.end(), light,
                                              [](const LightSlot& slot, const LightBase* key) {
                                                  // Must compare as the sort in updateLight does, or
                                                  // the binary search misses lights.
                                                  return std::less<const LightBase*>()(slot.light, key);
                                              });
    return found != m_slots.end() && found->light == light ? found->index : -1;
}

void ERandomLightSampler::sample(int& lightIndex, float& pdf, int setIndex, RandomNumberGenBase* generator) const
{
    const int n = lightCount();
    if (n == 0)
        return noLight(lightIndex, pdf);
    lightIndex = gm::lightUniformPick(generator->draw(), n);
    pdf = calcLightSelectionProbability(m_lights[lightIndex], setIndex);
}

// True only when the pick doesn't depend on a random number. No number is drawn here, and on false
// both outputs are left as they were.
bool ERandomLightSampler::getFixedPick(int setIndex, int& lightIndex, float& pdf) const
{
    if (lightCount() != 1)
        return false;
    lightIndex = 0;
    pdf = calcLightSelectionProbability(m_lights[0], setIndex);
    return true;
}

// The light isn't looked up: one that is not in the list gets 1 / n too.
float ERandomLightSampler::calcLightSelectionProbability(const LightBase*, int) const
{
    const int n = lightCount();
    return n ? 1.0f / static_cast<float>(n) : 0.0f;
}

// --- choice by power --------------------------------------------------------

void EPowerLightSampler::updateLight(const Scene* scene, const LightBase* const* lights, int count, float sceneExtent)
{
    // Must come first: the table below is built from m_lights and lightCount().
    ERandomLightSampler::updateLight(scene, lights, count, sceneExtent);
    const float area = sceneArea(sceneExtent);
    // All lights without power leave no distribution: choose uniformly.
    buildTable(
        m_cdf, lightCount(), [&](int i) { return m_lights[i] ? m_lights[i]->getPower(area) : 0.0f; },
        ZeroTotal::Uniform);
}

void EPowerLightSampler::sample(int& lightIndex, float& pdf, int, RandomNumberGenBase* generator) const
{
    const int n = lightCount();
    if (n == 0)
        return noLight(lightIndex, pdf);
    lightIndex = gm::lightCdfSearch(m_cdf.getPtr(), n, generator->draw());
    // The width of the light's interval in the table, the same value calcLightSelectionProbability
    // reads, so both agree for weighting.
    pdf = m_cdf[lightIndex + 1] - m_cdf[lightIndex];
}

bool EPowerLightSampler::getFixedPick(int, int& lightIndex, float& pdf) const
{
    if (lightCount() != 1)
        return false;
    // The search of a one-light table ends on that light for every draw.
    lightIndex = 0;
    // A one-light table is 0, 1 whatever the light's power, so this is 1.
    pdf = m_cdf[1] - m_cdf[0];
    return true;
}

float EPowerLightSampler::calcLightSelectionProbability(const LightBase* light, int) const
{
    const int i = indexOf(light);
    return i < 0 ? 0.0f : m_cdf[i + 1] - m_cdf[i];
}

// --- uniform choice within light sets ---------------------------------------

void ESplitRandomLightSampler::updateLight(const Scene* scene, const LightBase* const* lights, int count,
                                           float sceneExtent)
{
    ERandomLightSampler::updateLight(scene, lights, count, sceneExtent);
    const Node* environment = scene ? scene->getEnvLight(kBaseEnvironment) : nullptr;
    const int n = lightCount();

    // First the set of every light (-1: none), then the member groups.
    resize(m_memberPosition, static_cast<uint64_t>(n));
    // The counts are added up below, so an earlier update's values have to be cleared.
    for (int k = 0; k < SET_COUNT; ++k)
        m_count[k] = 0;
    for (int i = 0; i < n; ++i)
    {
        const LightBase* light = m_lights[i];
        int set = -1;
        // Null entries and environment lights other than the scene's base one join no set, so the
        // split samplers don't pick them.
        if (!light)
            set = -1;
        else if (light->getLightType() == LIGHT_IBL || light->getLightType() == LIGHT_SKY)
            set = static_cast<const Node*>(light) == environment ? SET_ENVIRONMENT : -1;
        else if (light->getLightType() == LIGHT_DIRECTIONAL)
            set = SET_DIRECTIONAL;
        else
            set = SET_LOCAL;
        // Holds the set number for now; the second pass replaces it with the light's position in
        // m_members. Lights in no set keep -1.
        m_memberPosition[i] = set;
        if (set >= 0)
            ++m_count[set];
    }
    // The sets lie one after another in m_members. Counts 1, 0, 4 give starts 0, 1, 1 and a total
    // of 5.
    m_start[SET_ENVIRONMENT] = 0;
    m_start[SET_DIRECTIONAL] = m_count[SET_ENVIRONMENT];
    m_start[SET_LOCAL] = m_count[SET_ENVIRONMENT] + m_count[SET_DIRECTIONAL];
    m_total = m_start[SET_LOCAL] + m_count[SET_LOCAL];

    resize(m_members, static_cast<uint64_t>(m_total));
    int32_t next[SET_COUNT] = {m_start[0], m_start[1], m_start[2]};
    for (int i = 0; i < n; ++i)
        if (const int set = m_memberPosition[i]; set >= 0)
        {
            // next[set] is the set's next free slot, so members keep the order of the light list.
            m_members[next[set]] = i;
            m_memberPosition[i] = next[set]++;
        }

    // Dense set indices in the order environment, directional, local.
    int nonEmpty = 0;
    for (int k = 0; k < SET_COUNT; ++k)
    {
        // nonEmpty never exceeds k, so clearing entry k can't wipe an order already written.
        // Counts 1, 0, 4 give m_setOrder 0, 2, 0 and m_setIndex 0, 1, 1: an empty set shares the
        // index of the next set that has lights.
        m_setOrder[k] = 0;
        m_setIndex[k] = nonEmpty;
        if (m_count[k] != 0)
            m_setOrder[nonEmpty++] = k;
    }
}

// The number of non-empty sets, and so the bound for the dense set indices callers pass as
// setIndex.
int ESplitRandomLightSampler::getNShadowRayCasts() const
{
    return (m_count[SET_ENVIRONMENT] != 0) + (m_count[SET_DIRECTIONAL] != 0) + (m_count[SET_LOCAL] != 0);
}

// Goes by the light's type alone and doesn't check that the light is a member of the set.
int ESplitRandomLightSampler::getLightSetIndex(const LightBase* light) const
{
    if (!light)
        return -1;
    switch (light->getLightType())
    {
    case LIGHT_IBL:
    case LIGHT_SKY:
        return m_setIndex[SET_ENVIRONMENT];
    case LIGHT_DIRECTIONAL:
        return m_setIndex[SET_DIRECTIONAL];
    default:
        return m_setIndex[SET_LOCAL];
    }
}

// Turns a dense index into a set number. Only indices below getNShadowRayCasts() name a set in
// use; the entries after them hold 0, not -1.
int ESplitRandomLightSampler::setOf(int setIndex) const
{
    return setIndex >= 0 && setIndex < SET_COUNT ? m_setOrder[setIndex] : -1;
}

void ESplitRandomLightSampler::sample(int& lightIndex, float& pdf, int setIndex,
                                      RandomNumberGenBase* generator) const
{
    const int set = setOf(setIndex);
    const int c = set < 0 ? 0 : m_count[set];
    if (c == 0)
        return noLight(lightIndex, pdf);
    // The uniform pick is relative to the set; adding the set's start gives the slot that holds
    // the light's index in the full list.
    lightIndex = m_members[m_start[set] + gm::lightUniformPick(generator->draw(), c)];
    pdf = 1.0f / static_cast<float>(c);
}

bool ESplitRandomLightSampler::getFixedPick(int setIndex, int& lightIndex, float& pdf) const
{
    const int set = setOf(setIndex);
    if (set < 0 || m_count[set] != 1)
        return false;
    lightIndex = m_members[m_start[set]];
    pdf = 1.0f;
    return true;
}

float ESplitRandomLightSampler::calcLightSelectionProbability(const LightBase*, int setIndex) const
{
    const int set = setOf(setIndex);
    const int c = set < 0 ? 0 : m_count[set];
    return c ? 1.0f / static_cast<float>(c) : 0.0f;
}

// --- choice by power within light sets --------------------------------------

void ESplitPowerLightSampler::updateLight(const Scene* scene, const LightBase* const* lights, int count,
                                          float sceneExtent)
{
    // Must come first: it fills the member groups, starts and counts the tables are built from.
    ESplitRandomLightSampler::updateLight(scene, lights, count, sceneExtent);
    const float area = sceneArea(sceneExtent);
    for (int set = 0; set < SET_COUNT; ++set)
    {
        // The environment set is weighed with area 1, the others with pi r^2.
        const float setArea = set == SET_ENVIRONMENT ? 1.0f : area;
        const int32_t* members = m_members.getPtr() + m_start[set];
        // Needs no null check, since null lights were kept out of every set. An empty set gets a
        // table of one entry, which the count checks in the methods below keep from being read.
        buildTable(m_cdf[set], m_count[set], [&](int j) { return m_lights[members[j]]->getPower(setArea); },
                   ZeroTotal::LastMember);
    }
}

void ESplitPowerLightSampler::sample(int& lightIndex, float& pdf, int setIndex, RandomNumberGenBase* generator) const
{
    const int set = setOf(setIndex);
    const int c = set < 0 ? 0 : m_count[set];
    if (c == 0)
        return noLight(lightIndex, pdf);
    const Array<float>& cdf = m_cdf[set];
    const int j = gm::lightCdfSearch(cdf.getPtr(), c, generator->draw());
    lightIndex = m_members[m_start[set] + j];
    pdf = cdf[j + 1] - cdf[j];
}

bool ESplitPowerLightSampler::getFixedPick(int setIndex, int& lightIndex, float& pdf) const
{
    const int set = setOf(setIndex);
    if (set < 0 || m_count[set] != 1)
        return false;
    const Array<float>& cdf = m_cdf[set];
    lightIndex = m_members[m_start[set]];
    // Comes to 1 even for a light without power, since a one-member table is 0, 1.
    pdf = cdf[1] - cdf[0];
    return true;
}

float ESplitPowerLightSampler::calcLightSelectionProbability(const LightBase* light, int setIndex) const
{
    const int set = setOf(setIndex);
    if (set < 0 || m_count[set] == 0)
        return 0.0f;
    const int i = indexOf(light);
    if (i < 0)
        return 0.0f;
    // The light's place within the set. With starts 0, 1, 1 and counts 1, 0, 4, a local light at
    // position 3 has q = 2 in its own set but q = 3 in the environment set, out of range and so
    // probability 0. A light in no set has position -1, which makes q negative.
    const int q = m_memberPosition[i] - m_start[set];
    if (q < 0 || q >= m_count[set])
        return 0.0f;
    return m_cdf[set][q + 1] - m_cdf[set][q];
}
} // namespace Tarnel
