// The CPU shading entry points of the graph material system: they run the
// closure interpreter and the closure dispatchers on the host.
#include "ClKernels/ClosureDispatch.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"
#include "Material/closures/ClosureEval.h"
#include "Material/closures/MaterialStack.h"

namespace Tarnel
{
gm::ClosureParams GraphMaterialSystem::execute(ShaderInputs& inputs, uint64_t materialIdx, const Array<uint4>& program,
                                               const Array<gm::GraphMaterialDescCmp>& descs, const EvalInput* evalInput,
                                               int rayDepth, float roughnessClamp, bool surface, float4* throughputMul)
{
    float4 unusedMul;
    float4* mul = throughputMul ? throughputMul : &unusedMul;
    if (descs.getSize() == 0)
    {
        gm::ClosureParams none{};
        SharedImplementation::ClosureParamsInit(&none);
        *mul = make_float4(1.f, 1.f, 1.f, 1.f);
        return none;
    }
    const gm::GraphMaterialDescCmp& desc = descs[materialIdx < descs.getSize() ? materialIdx : 0];
    const uint32_t root = surface ? desc.m_surface : desc.m_volumeNode;
    const float clamp = rayDepth != 0 ? roughnessClamp : 0.f;
    const uint64_t words = program.getSize();
    return SharedImplementation::ClosureEval(
        0, root == 0xFFFFFFFFu ? -1 : int(root), words ? &program[0] : nullptr,
        words > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(words), &inputs, evalInput ? evalInput->m_textureSystem : nullptr,
        evalInput ? evalInput->m_dataBuffers : nullptr, evalInput ? evalInput->m_dataBufferCount : 0, inputs.m_rng, clamp,
        s_localShadingNormalAdaption, mul, false, nullptr, rayDepth);
}

float4 GraphMaterialSystem::eval(const gm::ClosureParams& record, const ShaderInputs& inputs, float* pdf, float4* normal,
                                 int* type, bool* transmission)
{
    return eval(record, inputs.m_inVec, inputs.m_outVec, pdf, normal, type, transmission);
}

float4 GraphMaterialSystem::evalByDispatch(const gm::ClosureParams& record, const float4& inVec, const float4& outVec,
                                           float* pdf, bool* transmission)
{
    // The dispatchers are called here directly rather than through the
    // wrappers (GraphMaterialShadingWrappers.cpp): value and density come
    // from one dispatch, which shares the microfacet closures' work.
    if (transmission) *transmission = gm::brdfIsTransmission(uint32_t(record.m_type));
    // The initialised record (no closure selected) has m_pdf 0 and no value;
    // dividing would put 0/0 into the caller's sums.
    if (record.m_pdf == 0.f)
    {
        if (pdf) *pdf = SharedImplementation::closureParamsGetPdf(&record, inVec, outVec) * record.m_pdf;
        return make_float4(0.f, 0.f, 0.f, 0.f);
    }
    float closurePdf = 0.f;
    const float4 v = SharedImplementation::closureParamsExecWithPdf(&record, inVec, outVec, pdf ? &closurePdf : nullptr);
    if (pdf) *pdf = closurePdf * record.m_pdf;
    // A closure chosen with certainty (the common case) divides by 1.
    return record.m_pdf == 1.f ? v : v / record.m_pdf;
}

float4 GraphMaterialSystem::sampleByDispatch(const gm::ClosureParams& record, const ShaderInputs& inputs,
                                             float4& direction, float& pdf)
{
    direction = make_float4(1.f, 1.f, 1.f, 1.f);
    pdf = 0.f;
    const float side = inputs.getSide() == 1.f ? 1.f : -1.f;
    float4 weight = SharedImplementation::closureParamsSample(&record, inputs.m_inVec, &direction, &pdf, inputs.m_rng,
                                                              inputs.m_ng * side);
    // std::fmax(p, 0) (a NaN gives 0) without the library call.
    const float scaled = pdf * record.m_pdf;
    pdf = scaled > 0.f ? scaled : 0.f;
    if (!gm::brdfIsTransmission(uint32_t(record.m_type)) &&
        dot3(inputs.m_ng, direction) * dot3(inputs.m_ng, inputs.m_inVec) >= 0.f)
    {
        pdf = 0.f;
        weight = make_float4(0.f, 0.f, 0.f, 0.f);
    }
    return weight;
}

void GraphMaterialSystem::updateRefractingMaterialData(const ShaderInputs& inputs, int materialIdx, float materialIor,
                                                       gm::ClosureParams& record, MaterialStack& stack)
{
    SharedImplementation::updateMaterialData(&inputs, materialIdx, materialIor, &record, &stack.data());
}

bool GraphMaterialSystem::incrementMaterialDepth(int brdfType, const int4& maxDepth, int4* materialDepth) const
{
    return SharedImplementation::incrementMaterialDepth(brdfType, maxDepth, materialDepth);
}
} // namespace Tarnel
