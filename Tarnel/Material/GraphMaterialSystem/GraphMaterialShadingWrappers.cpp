// Thin wrappers of the CPU shading entry points and the closure dispatchers,
// kept apart from the entry points so that each dispatcher keeps a single
// call site there and is inlined into it.
#include "ClKernels/ClosureDispatch.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"

namespace Tarnel
{
float4 GraphMaterialSystem::closureEvaluate(const gm::ClosureParams& record, const ShaderInputs& inputs)
{
    return eval(record, inputs, nullptr, nullptr, nullptr, nullptr);
}

float GraphMaterialSystem::closureGetPdf(const gm::ClosureParams& record, const ShaderInputs& inputs)
{
    return SharedImplementation::closureParamsGetPdf(&record, inputs.m_inVec, inputs.m_outVec) * record.m_pdf;
}

float4 GraphMaterialSystem::closureSample(const gm::ClosureParams& record, const ShaderInputs& inputs,
                                          float4& direction, float& pdf)
{
    const float side = inputs.getSide() == 1.f ? 1.f : -1.f;
    pdf = 0.f;
    return SharedImplementation::closureParamsSample(&record, inputs.m_inVec, &direction, &pdf, inputs.m_rng,
                                                     inputs.m_ng * side);
}

void GraphMaterialSystem::closureEvaluateGraphAll(ShaderInputs& inputs, uint64_t materialIdx,
                                                  const Array<uint4>& program,
                                                  const Array<gm::GraphMaterialDescCmp>& descs,
                                                  const EvalInput* evalInput)
{
    (void)execute(inputs, materialIdx, program, descs, evalInput, 0, 0.f, true, nullptr);
}
} // namespace Tarnel
