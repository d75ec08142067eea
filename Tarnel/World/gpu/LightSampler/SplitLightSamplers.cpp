/*
 * Sorts the scene's lights into environment, directional and other groups, joins the index lists
 * into one device buffer and launches kernels on a group's slice of it. The power variant adds a
 * buffer with the groups' power tables laid end to end. Sampling, picking and the probability pass
 * first call initialize(), which does nothing while m_groupLightIdx exists and otherwise sets the
 * counts and offsets they read. A shadow-ray cast number becomes a group by skipping empty ones.
 * If an upload fails, the counts become 0 and no light is offered until updateLight() allows a
 * rebuild.
 */
#include "World/gpu/LightSampler/SplitLightSamplers.h"

#include <Base/LogWriter.h>

#include "ClKernels/KernelSources.h"
#include "Light/LightBase.h"
#include "Scene/Scene.h"
#include "World/gpu/LightSampler/PowerLightSampler.h"
#include "World/gpu/SoaBuffer.h"

#include <cmath>
#include <new>
#include <vector>

namespace Tarnel
{
namespace
{
// The scene's base environment light, asked for with BRDF type -1.
constexpr uint32_t kBaseEnvironment = 0xFFFFFFFFu;

template <typename T>
void pushOrThrow(Array<T>& array, const T& value)
{
    if (!array.pushBack(value)) throw std::bad_alloc();
}

// Uploads host values to a new device buffer of at least one element (an
// empty list still gives the kernels something to bind); false when the
// memory could not be had.
template <typename T>
bool upload(kvn::Device* device, std::unique_ptr<kvn::Buffer<T>>& out, const std::vector<T>& values)
{
    // Assigned before the allocation, so out is non-null with size 0 after a failure. Callers that
    // test the pointer then take the buffer as built and don't try again until it is reset.
    out = std::make_unique<kvn::Buffer<T>>();
    out->allocate(device, std::max<int64_t>(static_cast<int64_t>(values.size()), 1));
    if (out->getSize() == 0) return false;
    if (!values.empty())
    {
        device->copyH2D(out.get(), values.data(), static_cast<int64_t>(values.size() * sizeof(T)), 0, nullptr);
        device->waitForCompletion();
    }
    return true;
}
} // namespace

int SPLSImpl::group(const Scene* scene, Array<unsigned int> (&lists)[GROUP_COUNT])
{
    for (Array<unsigned int>& list : lists) list.clear();
    if (!scene) return 0;
    const Node* environment = scene->getEnvLight(kBaseEnvironment);
    const Array<LightBase*>& lights = scene->getLights();
    int types = 0;
    // i counts null entries as well, so the stored index keeps matching the position in the full
    // list.
    for (uint64_t i = 0; i < lights.getSize(); ++i)
    {
        const LightBase* light = lights[i];
        if (!light) continue;
        const uint32_t type = static_cast<uint32_t>(light->getLightType());
        // Set before the environment test below, so an IBL or sky light that joins no group still
        // shows in the result. The modulo keeps the shift below 32; type 3, for instance, sets the
        // bit of value 8.
        types |= static_cast<int>(1u << (type % 32u));
        int g = GROUP_OTHER;
        if (type == LIGHT_DIRECTIONAL)
            g = GROUP_DIRECTIONAL;
        else if (type == LIGHT_IBL || type == LIGHT_SKY)
        {
            if (static_cast<const Node*>(light) != environment) continue;
            g = GROUP_ENVIRONMENT;
        }
        pushOrThrow(lists[g], static_cast<unsigned int>(i));
    }
    return types;
}

// With a null scene the lists are empty, so the weight loop never touches scene; each table is
// then the single entry 1 and the result is 0.
int SPLSImpl::initialize(const Scene* scene, float D, Array<unsigned int>& envList, Array<unsigned int>& dirList,
                         Array<unsigned int>& otherList, Array<double>& envTable, Array<double>& dirTable,
                         Array<double>& otherTable)
{
    Array<unsigned int> lists[GROUP_COUNT];
    const int types = group(scene, lists);
    LogWriter& log = LogWriter::getInstance();
    log.print(LOG_LIGHT, "%d IBL lights\n", static_cast<int>(lists[GROUP_ENVIRONMENT].getSize()));
    log.print(LOG_LIGHT, "%d directional lights\n", static_cast<int>(lists[GROUP_DIRECTIONAL].getSize()));
    log.print(LOG_LIGHT, "%d other lights\n", static_cast<int>(lists[GROUP_OTHER].getSize()));

    const float area = D * D * LightBase::kPi;
    Array<double>* tables[GROUP_COUNT] = {&envTable, &dirTable, &otherTable};
    for (int g = 0; g < GROUP_COUNT; ++g)
    {
        std::vector<double> weights;
        weights.reserve(lists[g].getSize());
        for (const unsigned int index : lists[g])
            weights.push_back(scene->getLights()[index]->getPower(g == GROUP_ENVIRONMENT ? 1.f : area));
        const std::vector<double> cdf = LightPowerTable::build(weights);
        if (!tables[g]->setSize(cdf.size(), false)) throw std::bad_alloc();
        for (size_t i = 0; i < cdf.size(); ++i) (*tables[g])[i] = cdf[i];
    }
    envList = lists[GROUP_ENVIRONMENT];
    dirList = lists[GROUP_DIRECTIONAL];
    otherList = lists[GROUP_OTHER];
    return types;
}

// --- split random -------------------------------------------------------------

SplitRandomLightSampler::SplitRandomLightSampler(const Scene* scene)
    : SplitRandomLightSampler(scene, LIGHT_SAMPLER_SPLIT_RANDOM)
{
}

// Only the raw pointer is kept, so the scene has to stay alive for as long as initialize() may
// rebuild the groups from it.
SplitRandomLightSampler::SplitRandomLightSampler(const Scene* scene, LightSamplerType type)
    : LightSamplerBase(type), m_scene(scene)
{
}

SplitRandomLightSampler::~SplitRandomLightSampler() = default;

// Offsets are running sums with the total at the end: group sizes 1, 0 and 4 give offsets 0, 1, 1
// and 5. After a failed upload the counts are zeroed but the offsets stay, so it is the counts
// that decide whether a group has lights.
void SplitRandomLightSampler::setGroups(kvn::Device* device,
                                        const Array<unsigned int>* const (&lists)[SPLSImpl::GROUP_COUNT])
{
    std::vector<unsigned int> all;
    m_lightOffsets[0] = 0;
    for (int g = 0; g < SPLSImpl::GROUP_COUNT; ++g)
    {
        m_nLights[g] = static_cast<int>(lists[g]->getSize());
        m_lightOffsets[g + 1] = m_lightOffsets[g] + m_nLights[g];
        all.insert(all.end(), lists[g]->begin(), lists[g]->end());
    }
    // A list that cannot be had samples no light at all.
    if (!upload(device, m_groupLightIdx, all))
        for (int g = 0; g < SPLSImpl::GROUP_COUNT; ++g) m_nLights[g] = 0;
}

void SplitRandomLightSampler::initialize(Input& input)
{
    if (m_groupLightIdx) return;
    Array<unsigned int> lists[SPLSImpl::GROUP_COUNT];
    SPLSImpl::group(m_scene, lists);
    const Array<unsigned int>* const views[SPLSImpl::GROUP_COUNT] = {&lists[0], &lists[1], &lists[2]};
    setGroups(input.m_device, views);
}

// Adds one per non-empty group, so counts 1, 0 and 4 give 2 casts. Reads the counts of the last
// build and gives 0 before the first.
int SplitRandomLightSampler::getNShadowRayCasts() const
{
    return (m_nLights[0] != 0) + (m_nLights[1] != 0) + (m_nLights[2] != 0);
}

// Numbers the non-empty groups in order. With counts 1, 0 and 4, cast 0 is group 0, cast 1 is
// group 2 and cast 2 gives -1.
int SplitRandomLightSampler::groupOfCast(int setIndex) const
{
    int cast = 0;
    for (int g = 0; g < SPLSImpl::GROUP_COUNT; ++g)
        if (m_nLights[g] != 0 && cast++ == setIndex) return g;
    return -1;
}

int SplitRandomLightSampler::sample(Input& input, LightInfo& info, kvn::Buffer<float2>& selection,
                                    const kvn::ThreadsToExec& exec, int setIndex)
{
    // Has to run before groupOfCast(), which reads the counts it sets.
    initialize(input);
    // A cast past the non-empty groups selects no light.
    const int g = groupOfCast(setIndex);
    const int nLights = g < 0 ? 0 : m_nLights[g];
    const int offset = g < 0 ? 0 : m_lightOffsets[g];
    return launch(input.m_device, ClKernels::KernelProgram::LightSamplerSplitRandomKernels, "SampleLightKernel",
                  {&input.m_rays->getBuffer(), input.m_hits, &input.m_shadingData->getBuffer(),
                   &input.m_pathData->getBuffer(), input.m_nRays, input.m_hitNormals, m_groupLightIdx.get(),
                   info.m_lightHeader, info.m_lightData, input.m_randSeeds, &selection},
                  {input.m_randParam, nLights, offset}, exec);
}

LightSamplerBase::Pick SplitRandomLightSampler::pick(Input& input, LightInfo&, int setIndex)
{
    initialize(input);
    const int g = groupOfCast(setIndex);
    if (g < 0) return {m_groupLightIdx.get(), nullptr, {kPickUniform, 0, 0, 0}};
    return {m_groupLightIdx.get(), nullptr, {kPickUniform, m_lightOffsets[g], m_nLights[g], 0}};
}

int SplitRandomLightSampler::calcLightSelectionProbability(Input& input, LightInfo& info,
                                                           kvn::Buffer<float2>& selection,
                                                           const kvn::ThreadsToExec& exec)
{
    initialize(input);
    // Without light headers this reports success, launches nothing and leaves selection as it was.
    if (info.m_lightHeader->getSize() == 0) return kOk;
    // An empty group's lights are never selected: coefficient 0.
    float coeff[SPLSImpl::GROUP_COUNT];
    // The choice inside a group is uniform: counts 1, 0 and 4 give coefficients 1, 0 and 0.25. The
    // test on the count also avoids a division by zero.
    for (int g = 0; g < SPLSImpl::GROUP_COUNT; ++g)
        coeff[g] = m_nLights[g] ? 1.f / static_cast<float>(m_nLights[g]) : 0.f;
    const float4 cbCoeff = {coeff[0], coeff[1], coeff[2], 0.f};
    return launch(input.m_device, ClKernels::KernelProgram::LightSamplerSplitRandomKernels, "CalcLightSelectionPdfKernel",
                  {input.m_nRays, info.m_lightHeader, &selection}, {cbCoeff}, exec);
}

// --- split power ----------------------------------------------------------------

SplitPowerLightSampler::SplitPowerLightSampler(const Scene* scene)
    : SplitRandomLightSampler(scene, LIGHT_SAMPLER_SPLIT_POWER)
{
}

SplitPowerLightSampler::~SplitPowerLightSampler() = default;

// Both buffers go together. initialize() tests only m_groupLightIdx, so dropping m_cdf alone would
// leave it null when the next kernel is launched.
void SplitPowerLightSampler::updateLight()
{
    m_groupLightIdx.reset();
    m_cdf.reset();
}

void SplitPowerLightSampler::initialize(Input& input)
{
    if (m_groupLightIdx) return;
    const float D = m_scene ? LightPowerTable::sceneDiagonal(m_scene) : 0.f;
    Array<unsigned int> lists[SPLSImpl::GROUP_COUNT];
    Array<double> tables[SPLSImpl::GROUP_COUNT];
    m_hasLight = m_scene ? SPLSImpl::initialize(m_scene, D, lists[0], lists[1], lists[2], tables[0], tables[1],
                                                tables[2])
                         : 0;
    const Array<unsigned int>* const views[SPLSImpl::GROUP_COUNT] = {&lists[0], &lists[1], &lists[2]};
    // Comes before the table upload because it sets the counts; run later, it would undo the
    // zeroing that follows a failed table upload.
    setGroups(input.m_device, views);

    // A group of n lights takes n + 1 entries, so counts 1, 0 and 4 put the tables at 0, 2 and 3
    // with the end at 8. The table offsets thus differ from the light offsets and are kept
    // separately. Values are narrowed to float only here, after the sums were made in double.
    std::vector<float> all;
    for (int g = 0; g < SPLSImpl::GROUP_COUNT; ++g)
    {
        m_cdfOffsets[g] = static_cast<int>(all.size());
        for (const double v : tables[g]) all.push_back(static_cast<float>(v));
    }
    m_cdfOffsets[3] = static_cast<int>(all.size());
    if (!upload(input.m_device, m_cdf, all))
        for (int g = 0; g < SPLSImpl::GROUP_COUNT; ++g) m_nLights[g] = 0;
}

int SplitPowerLightSampler::sample(Input& input, LightInfo& info, kvn::Buffer<float2>& selection,
                                   const kvn::ThreadsToExec& exec, int setIndex)
{
    initialize(input);
    const int g = groupOfCast(setIndex);
    const int nLights = g < 0 ? 0 : m_nLights[g];
    const int offset = g < 0 ? 0 : m_lightOffsets[g];
    const int cdfOffset = g < 0 ? 0 : m_cdfOffsets[g];
    return launch(input.m_device, ClKernels::KernelProgram::LightSamplerSplitPowerKernels, "SampleLightKernel",
                  {&input.m_rays->getBuffer(), input.m_hits, &input.m_shadingData->getBuffer(),
                   &input.m_pathData->getBuffer(), input.m_nRays, input.m_hitNormals, m_groupLightIdx.get(),
                   m_cdf.get(), info.m_lightHeader, info.m_lightData, input.m_randSeeds, &selection},
                  {input.m_randParam, nLights, offset, cdfOffset}, exec);
}

LightSamplerBase::Pick SplitPowerLightSampler::pick(Input& input, LightInfo&, int setIndex)
{
    initialize(input);
    const int g = groupOfCast(setIndex);
    if (g < 0) return {m_groupLightIdx.get(), m_cdf.get(), {kPickPower, 0, 0, 0}};
    return {m_groupLightIdx.get(), m_cdf.get(), {kPickPower, m_lightOffsets[g], m_nLights[g], m_cdfOffsets[g]}};
}

int SplitPowerLightSampler::calcLightSelectionProbability(Input& input, LightInfo& info,
                                                          kvn::Buffer<float2>& selection,
                                                          const kvn::ThreadsToExec& exec)
{
    initialize(input);
    if (info.m_lightHeader->getSize() == 0) return kOk;
    // The fourth entry is the end of the last group, so the slice of group g runs from entry g up
    // to entry g + 1.
    const int4 offsets = {m_lightOffsets[0], m_lightOffsets[1], m_lightOffsets[2], m_lightOffsets[3]};
    const int4 cdfOffsets = {m_cdfOffsets[0], m_cdfOffsets[1], m_cdfOffsets[2], m_cdfOffsets[3]};
    // Passed besides the offsets because a failed upload zeroes the counts and leaves the offsets;
    // the last 0 only fills the vector.
    const int4 counts = {m_nLights[0], m_nLights[1], m_nLights[2], 0};
    return launch(input.m_device, ClKernels::KernelProgram::LightSamplerSplitPowerKernels, "CalcLightSelectionPdfKernel",
                  {input.m_nRays, info.m_lightHeader, &selection, m_groupLightIdx.get(), m_cdf.get()},
                  {offsets, cdfOffsets, counts}, exec);
}
} // namespace Tarnel
