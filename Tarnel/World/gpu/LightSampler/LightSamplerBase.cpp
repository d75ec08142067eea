/*
 * Creates light samplers by type, gives them a common way to launch a kernel, and implements the
 * uniform sampler. Its sampling, its pick description and its probability all take the light count
 * from the size of m_lightIdx, so they agree only while that list stays the same.
 */
#include "World/gpu/LightSampler/LightSamplerBase.h"

#include <Base/Error.h>

#include "ClKernels/KernelSources.h"
#include "EngineBase/KernelSettings.h"
#include "World/gpu/LightSampler/PowerLightSampler.h"
#include "World/gpu/LightSampler/SplitLightSamplers.h"
#include "World/gpu/SoaBuffer.h"

#include <vector>

namespace Tarnel
{
// The caller owns the returned object and can delete it through the base class, whose destructor
// is virtual.
LightSamplerBase* LightSamplerBase::allocate(LightSamplerType type, const Scene* scene)
{
    switch (type)
    {
    case LIGHT_SAMPLER_RANDOM:
        return new RandomLightSampler();
    case LIGHT_SAMPLER_POWER:
        return new PowerLightSampler(scene);
    case LIGHT_SAMPLER_SPLIT_RANDOM:
        return new SplitRandomLightSampler(scene);
    case LIGHT_SAMPLER_SPLIT_POWER:
        return new SplitPowerLightSampler(scene);
    }
    // Reached only by a value outside the four cases. Nothing is returned after it, so the call is
    // relied on not to come back.
    ErrorStruct::processError("World/WorldRTGpu/Funcs/LightSampler/LightSamplerBase", 39, "0", "not implemented", 5);
}

int LightSamplerBase::launch(const kvn::Device* device, ClKernels::KernelProgram program, const char* kernel,
                             std::initializer_list<kvn::BufferBase*> buffers, std::initializer_list<Const> constants,
                             const kvn::ThreadsToExec& exec)
{
    const kvn::Kernel* k = ClKernels::getProgramKernel(device, program, kernel, KernelSettings::s_clCompileOption);
    // This status also covers a launch that fails below, so it does not prove that the kernel is
    // absent.
    if (!k) return kKernelMissing;
    kvn::Launcher launcher(device, k);
    std::vector<kvn::BufferInfo> infos;
    infos.reserve(buffers.size());
    // Buffers are bound by position: the order in the caller's braces must match the kernel's
    // parameters, with the constants after them.
    for (kvn::BufferBase* b : buffers) infos.push_back({b, 0});
    launcher.setBuffers(infos.data(), static_cast<int32_t>(infos.size()));
    // A Const holds only the address of its value. Values in the caller's braces live until the
    // launch call ends, so they must be consumed here and not stored.
    for (const Const& c : constants) launcher.setConst(c.m_value, c.m_bytes);
    float ms = 0.f;
    return launcher.launch2D(exec, nullptr, ms) == CL_SUCCESS ? kOk : kKernelMissing;
}

int RandomLightSampler::sample(Input& input, LightInfo& info, kvn::Buffer<float2>& selection,
                               const kvn::ThreadsToExec& exec, int)
{
    // Const passes as many bytes as the variable's type has, so the count is narrowed to int
    // first.
    const int nLights = static_cast<int>(info.m_lightIdx->getSize());
    return launch(input.m_device, ClKernels::KernelProgram::RayTraceWorldGpuKernels_LightSampling, "SampleLightKernel",
                  {&input.m_rays->getBuffer(), input.m_hits, &input.m_shadingData->getBuffer(),
                   &input.m_pathData->getBuffer(), input.m_nRays, input.m_hitNormals, info.m_lightIdx,
                   info.m_lightHeader, info.m_lightData, input.m_randSeeds, &selection},
                  {input.m_randParam, nLights}, exec);
}

LightSamplerBase::Pick RandomLightSampler::pick(Input&, LightInfo& info, int)
{
    // Uniform over the whole list: it starts at 0, holds every sampled light and needs no power
    // table.
    return {info.m_lightIdx, nullptr, {kPickUniform, 0, static_cast<int>(info.m_lightIdx->getSize()), 0}};
}

int RandomLightSampler::calcLightSelectionProbability(Input& input, LightInfo& info, kvn::Buffer<float2>& selection,
                                                      const kvn::ThreadsToExec& exec)
{
    // No lights at all means nothing to launch. Lights of which none is sampled still launch, with
    // 0; four sampled lights give 0.25.
    if (info.m_lightHeader->getSize() == 0) return kOk;
    const int64_t n = info.m_lightIdx->getSize();
    // Without sampled lights no light can have been picked.
    const float coeff = n > 0 ? 1.f / static_cast<float>(n) : 0.f;
    return launch(input.m_device, ClKernels::KernelProgram::RayTraceWorldGpuKernels_LightSampling, "CalcLightSelectionPdfKernel",
                  {input.m_nRays, &selection}, {coeff}, exec);
}
} // namespace Tarnel
