#pragma once

// Two-dimensional convolution through the primitives layer, alone
// (`ConvOp`: algorithm searched at every preparation) or with the bias
// and activation that follow it run as one fusion plan (`FusedConvOp`).

#include <memory>

#include "brannox/Operation.h"
#include "brannox/bnx/TensorDesc.h"
#include "brannox/cl/Buffer.h"
#include "brannox/primitives/Brannox.h"
#include "graph/ConvParams.h"
#include "graph/FusedParams.h"

namespace QND::Brannox {

using ConvOpBase = OperationWithParams<ConvParams>;
using FusedConvOpBase = OperationWithParams<FusedConvParams>;

class ConvOp : public ConvOpBase
{
public:
    ConvOp(ConvParams params, std::shared_ptr<Env> env);
    ~ConvOp() override;

    // NCHW input, OIHW weights, one group, symmetric pads; sets the output
    // to the layer's sizes and plans its buffer.
    void Init() override;
    // Workspace at the largest need, the search, then the workspace cut to
    // the chosen algorithm's need.
    void Prepare() override;
    void Run() override;

    const brannoxConvAlgoPerf_t& Algorithm() const { return m_conv_algorithm; }
    const CL::Buffer& Workspace() const { return m_workspace_memory; }

private:
    brannoxConvolutionDescriptor* m_conv_desc = nullptr;
    CL::Buffer m_workspace_memory;
    brannoxConvAlgoPerf_t m_conv_algorithm{};
};

class FusedConvOp : public FusedConvOpBase
{
public:
    FusedConvOp(FusedConvParams params, std::shared_ptr<Env> env);
    ~FusedConvOp() override;

    // The convolution's set-up, then the plan rebuilt: convolution, the bias
    // where the record has one, activation (mode 0 when none).
    void Init() override;
    void Run() override;

    // The layer's activation mode of an activation type: LeakyRelu 8, Relu
    // 3, none 0; any other type is thrown.
    static brannoxActivationMode_t ActivationMode(_qnd_op_type type);

private:
    void ReleasePlan() noexcept;

    brannoxConvolutionDescriptor* m_conv_desc = nullptr;
    brannoxFusionPlanDescriptor* m_fusion_plan_desc = nullptr;
    brannoxFusionOpDescriptor* m_fusion_conv_desc = nullptr;
    brannoxFusionOpDescriptor* m_fusion_bias_desc = nullptr;
    brannoxFusionOpDescriptor* m_fusion_activation_desc = nullptr;
    brannoxOperatorArgs* m_operator_args = nullptr;
    Bnx::TensorDesc m_bias_tensor_desc;
};

} // namespace QND::Brannox
