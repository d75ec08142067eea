#include "brannox/ops/ConvOp.h"

#include <utility>

#include "brannox/bnx/Calls.h"
#include "brannox/bnx/Status.h"
#include "brannox/ops/Padding.h"
#include "common/Exception.h"

namespace QND::Brannox {

namespace {

// The two-entry (height, width) list of a record, all entries at least 1.
std::pair<int, int> Pair(const ConvParams& params, const std::vector<uint32_t>& list, const char* what)
{
    if (list.size() != 2 || list[0] < 1 || list[1] < 1 || list[0] > uint32_t(INT32_MAX) ||
        list[1] > uint32_t(INT32_MAX))
        throw Exception(QND_ERROR_BAD_PARAMETER)
            << "Convolution " << params.name << " needs two " << what << " of at least 1";
    return {int(list[0]), int(list[1])};
}

void InitConvOp(const ConvParams& params, const Tensor& input, const Tensor& weights,
                brannoxConvolutionDescriptor* conv_desc, Tensor& output)
{
    input.Info().AssertLayout(QND_LAYOUT_NCHW);
    weights.Info().AssertLayout(QND_LAYOUT_OIHW);
    if (params.num_groups != kUnsetUint && params.num_groups != 1)
        throw Exception() << "Convolution " << params.name << " has " << params.num_groups
                          << " groups; only one is supported";
    const auto [u, v] = Pair(params, params.strides, "strides");
    const auto [dh, dw] = Pair(params, params.dilations, "dilations");
    const int H = int(input.Info().Height()), W = int(input.Info().Width());
    const int kH = int(weights.Info().Height()), kW = int(weights.Info().Width());
    const Pads2D pads = ResolvePads(params.padding_type, params.pads_begin, params.pads_end, H, W,
                                    int64_t(dh) * (kH - 1) + 1, int64_t(dw) * (kW - 1) + 1, u, v, "Convolution",
                                    params.name);
    Bnx::CheckStatus("brannoxInitConvolutionDescriptor(conv_desc, mode, pad_h, pad_w, u, v, dh, dw)",
                     QND_BNX(brannoxInitConvolutionDescriptor, conv_desc, brannoxConvolution, pads.top, pads.left, u,
                             v, dh, dw));
    Bnx::CheckStatus("brannoxSetConvolutionEndPads(conv_desc, pad_bottom, pad_right)",
                     QND_BNX(brannoxSetConvolutionEndPads, conv_desc, pads.bottom, pads.right));
    int n = 0, c = 0, h = 0, w = 0;
    Bnx::CheckStatus("brannoxGetConvolutionForwardOutputDim(conv_desc, x_desc, w_desc, &n, &c, &h, &w)",
                     QND_BNX(brannoxGetConvolutionForwardOutputDim, conv_desc, input.Descriptor(),
                             weights.Descriptor(), &n, &c, &h, &w));
    output.SetInfo(TensorInfo(params.dtype, QND_LAYOUT_NCHW,
                              {uint32_t(n), uint32_t(c), uint32_t(h), uint32_t(w)}));
    output.AllocateBuffer(AllocType::kOutput);
}

void PrepareConvOp(const Tensor& input, const Tensor& weights, brannoxConvolutionDescriptor* conv_desc,
                   brannoxConvAlgoPerf_t& conv_algorithm, CL::Buffer& workspace_memory, Tensor& output,
                   const Env& env)
{
    size_t workspace_size = 0;
    Bnx::CheckStatus("brannoxConvolutionForwardGetWorkSpaceSize(handle, w_desc, x_desc, conv_desc, y_desc, &size)",
                     QND_BNX(brannoxConvolutionForwardGetWorkSpaceSize, *env.Handle(), weights.Descriptor(),
                             input.Descriptor(), conv_desc, output.Descriptor(), &workspace_size));
    workspace_memory = CL::Buffer();
    workspace_memory = CL::Buffer(env.Context(), workspace_size);
    int ret_algo_count = 0;
    Bnx::CheckStatus("brannoxFindConvolutionForwardAlgorithm(handle, ...)",
                     QND_BNX(brannoxFindConvolutionForwardAlgorithm, *env.Handle(), input.Descriptor(),
                             input.GetBuffer(), weights.Descriptor(), weights.GetBuffer(), conv_desc,
                             output.Descriptor(), output.GetBuffer(), 1, &ret_algo_count, &conv_algorithm,
                             static_cast<cl_mem>(workspace_memory), workspace_memory.NumBytes(), env.AutoTuning()));
    if (ret_algo_count <= 0)
        throw Exception() << "Could not find algorithm";
    // Run allocates nothing: the workspace is cut to the choice here.
    if (workspace_memory.NumBytes() != conv_algorithm.memory) {
        workspace_memory = CL::Buffer();
        workspace_memory = CL::Buffer(env.Context(), conv_algorithm.memory);
    }
}

} // namespace

ConvOp::ConvOp(ConvParams params, std::shared_ptr<Env> env)
    : ConvOpBase(std::move(params), std::move(env))
{
    Bnx::CheckStatus("brannoxCreateConvolutionDescriptor(&conv_desc)",
                     QND_BNX(brannoxCreateConvolutionDescriptor, &m_conv_desc));
}

ConvOp::~ConvOp()
{
    if (m_conv_desc)
        QND_BNX(brannoxDestroyConvolutionDescriptor, m_conv_desc);
}

void ConvOp::Init()
{
    InitConvOp(m_params, *GetImpl(m_params.input), *GetImpl(m_params.weights), m_conv_desc, m_output);
}

void ConvOp::Prepare()
{
    PrepareConvOp(*GetImpl(m_params.input), *GetImpl(m_params.weights), m_conv_desc, m_conv_algorithm,
                  m_workspace_memory, m_output, *m_env);
}

void ConvOp::Run()
{
    const Tensor& input = *GetImpl(m_params.input);
    const Tensor& weights = *GetImpl(m_params.weights);
    const float alpha = 1.0f, beta = 0.0f;
    Bnx::CheckStatus("brannoxConvolutionForward(handle, &alpha, x_desc, x, w_desc, w, conv_desc, algo, &beta, "
                     "y_desc, y, workspace, size)",
                     QND_BNX(brannoxConvolutionForward, *m_env->Handle(), &alpha, input.Descriptor(),
                             input.GetBuffer(), weights.Descriptor(), weights.GetBuffer(), m_conv_desc,
                             m_conv_algorithm.fwd_algo, &beta, m_output.Descriptor(), m_output.GetBuffer(),
                             static_cast<cl_mem>(m_workspace_memory), m_conv_algorithm.memory));
}

FusedConvOp::FusedConvOp(FusedConvParams params, std::shared_ptr<Env> env)
    : FusedConvOpBase(std::move(params), std::move(env))
{
    Bnx::CheckStatus("brannoxCreateConvolutionDescriptor(&conv_desc)",
                     QND_BNX(brannoxCreateConvolutionDescriptor, &m_conv_desc));
    const brannoxStatus_t status = QND_BNX(brannoxCreateOperatorArgs, &m_operator_args);
    if (status != brannoxStatusSuccess) {
        QND_BNX(brannoxDestroyConvolutionDescriptor, m_conv_desc);
        m_conv_desc = nullptr;
        Bnx::CheckStatus("brannoxCreateOperatorArgs(&args)", status);
    }
}

FusedConvOp::~FusedConvOp()
{
    ReleasePlan();
    if (m_operator_args)
        QND_BNX(brannoxDestroyOperatorArgs, m_operator_args);
    if (m_conv_desc)
        QND_BNX(brannoxDestroyConvolutionDescriptor, m_conv_desc);
}

void FusedConvOp::ReleasePlan() noexcept
{
    if (m_fusion_plan_desc)
        QND_BNX(brannoxDestroyFusionPlan, m_fusion_plan_desc);
    m_fusion_plan_desc = nullptr;
    m_fusion_conv_desc = m_fusion_bias_desc = m_fusion_activation_desc = nullptr;
}

brannoxActivationMode_t FusedConvOp::ActivationMode(_qnd_op_type type)
{
    switch (int(type)) {
    case QND_OP_LEAKY_RELU:
        return brannoxActivationLeakyRelu;
    case QND_OP_RELU:
        return brannoxActivationRelu;
    case 0:
        return brannoxActivationMode_t(0);
    default:
        throw Exception() << "Unsupported activation type: " << int(type);
    }
}

void FusedConvOp::Init()
{
    const Tensor& input = *GetImpl(m_params.input);
    const Tensor& weights = *GetImpl(m_params.weights);
    const Tensor* bias = m_params.bias ? GetImpl(m_params.bias) : nullptr;
    if (bias) {
        bias->Info().AssertLayout(QND_LAYOUT_C);
        if (bias->Info().NumItems() != weights.Info().Dim(0) || bias->Info().DataType() != weights.Info().DataType())
            throw Exception() << "bias does not match the filters: bias: " << bias->Info()
                              << ", weights: " << weights.Info();
    }
    const brannoxActivationMode_t mode = ActivationMode(m_params.activation.type);
    InitConvOp(m_params, input, weights, m_conv_desc, m_output);
    if (m_fusion_plan_desc) {
        const brannoxFusionPlanDescriptor* plan = m_fusion_plan_desc;
        m_fusion_plan_desc = nullptr;
        m_fusion_conv_desc = m_fusion_bias_desc = m_fusion_activation_desc = nullptr;
        Bnx::CheckStatus("brannoxDestroyFusionPlan(plan)",
                         QND_BNX(brannoxDestroyFusionPlan, const_cast<brannoxFusionPlanDescriptor*>(plan)));
    }
    Bnx::CheckStatus("brannoxCreateFusionPlan(&plan, brannoxVerticalFusion, x_desc)",
                     QND_BNX(brannoxCreateFusionPlan, &m_fusion_plan_desc, brannoxVerticalFusion,
                             input.Descriptor()));
    Bnx::CheckStatus("brannoxCreateOpConvForward(plan, &conv_op, conv_desc, w_desc)",
                     QND_BNX(brannoxCreateOpConvForward, m_fusion_plan_desc, &m_fusion_conv_desc, m_conv_desc,
                             weights.Descriptor()));
    if (bias) {
        m_bias_tensor_desc.SetInfo(TensorInfo(bias->Info().DataType(), QND_LAYOUT_NCHW,
                                              {1u, weights.Info().Dim(0), 1u, 1u}));
        Bnx::CheckStatus("brannoxCreateOpBiasForward(plan, &bias_op, b_desc)",
                         QND_BNX(brannoxCreateOpBiasForward, m_fusion_plan_desc, &m_fusion_bias_desc,
                                 m_bias_tensor_desc));
    }
    Bnx::CheckStatus("brannoxCreateOpActivationForward(plan, &activ_op, mode)",
                     QND_BNX(brannoxCreateOpActivationForward, m_fusion_plan_desc, &m_fusion_activation_desc, mode));
    Bnx::CheckStatus("brannoxCompileFusionPlan(handle, plan)",
                     QND_BNX(brannoxCompileFusionPlan, *m_env->Handle(), m_fusion_plan_desc));
    const float alpha = 1.0f, beta = 0.0f;
    Bnx::CheckStatus("brannoxSetOpArgsActivForward(args, activ_op, &alpha, &beta, a, b, g)",
                     QND_BNX(brannoxSetOpArgsActivForward, m_operator_args, m_fusion_activation_desc, &alpha, &beta,
                             double(m_params.activation.alpha), 0.0, 0.0));
}

void FusedConvOp::Run()
{
    const Tensor& input = *GetImpl(m_params.input);
    const Tensor& weights = *GetImpl(m_params.weights);
    const float alpha = 1.0f, beta = 0.0f;
    Bnx::CheckStatus("brannoxSetOpArgsConvForward(args, conv_op, &alpha, &beta, w)",
                     QND_BNX(brannoxSetOpArgsConvForward, m_operator_args, m_fusion_conv_desc, &alpha, &beta,
                             weights.GetBuffer()));
    if (m_fusion_bias_desc)
        Bnx::CheckStatus("brannoxSetOpArgsBiasForward(args, bias_op, &alpha, &beta, b)",
                         QND_BNX(brannoxSetOpArgsBiasForward, m_operator_args, m_fusion_bias_desc, &alpha, &beta,
                                 GetImpl(m_params.bias)->GetBuffer()));
    Bnx::CheckStatus("brannoxExecuteFusionPlan(handle, plan, x_desc, x, y_desc, y, args)",
                     QND_BNX(brannoxExecuteFusionPlan, *m_env->Handle(), m_fusion_plan_desc, input.Descriptor(),
                             input.GetBuffer(), m_output.Descriptor(), m_output.GetBuffer(), m_operator_args));
}

} // namespace QND::Brannox
