// Fusion plans of the primitives layer: convolution, bias and activation
// run by the direct convolution kernel in one launch.

#include <new>

#include "brannox/primitives/Spatial.h"

using namespace BnxInternal;

namespace {

// Adds the operator of `kind`; operators come in plan order, each once.
brannoxStatus_t Add(brannoxFusionPlanDescriptor* plan, brannoxFusionOpDescriptor** op,
                    brannoxFusionOpDescriptor::Kind kind)
{
    // Compiling freezes the plan, and three is the size of its `ops` array.
    if (!plan || !op || plan->compiled || plan->op_count >= 3)
        return brannoxStatusBadParm;
    // Kinds must strictly rise in enum order: convolution, bias, activation. This refuses a second
    // bias as well as a bias after an activation, while an activation straight after the
    // convolution passes.
    if (plan->op_count > 0 && plan->ops[plan->op_count - 1].kind >= kind)
        return brannoxStatusBadParm;
    // Because the first operator is a convolution, any plan with `op_count` above 0 has its
    // convolution and weights filled in. The bias call and the execution rely on that.
    if (plan->op_count == 0 && kind != brannoxFusionOpDescriptor::kConv)
        return brannoxStatusBadParm;
    // The caller gets a pointer into the plan's own array. It must not be freed and is valid only
    // as long as the plan.
    plan->ops[plan->op_count].kind = kind;
    *op = &plan->ops[plan->op_count++];
    return brannoxStatusSuccess;
}


} // namespace

extern "C" {

// The input descriptor is copied into the plan, so the caller may destroy its own afterwards.
// Describe4 serves only as a check here; its result is dropped.
brannoxStatus_t brannoxCreateFusionPlan(brannoxFusionPlanDescriptor** plan, brannoxFusionDirection_t direction,
                                        const brannoxTensorDescriptor* inputDesc)
{
    Tensor4 x;
    if (!plan || direction != brannoxVerticalFusion || !Describe4(inputDesc, x))
        return brannoxStatusBadParm;
    *plan = new (std::nothrow) brannoxFusionPlanDescriptor();
    if (!*plan)
        return brannoxStatusAllocFailed;
    (*plan)->input = *inputDesc;
    return brannoxStatusSuccess;
}

// Checks the convolution against the plan's input before adding it, so a filter that does not fit
// is refused now and not at execution. The computed sizes are not kept.
brannoxStatus_t brannoxCreateOpConvForward(brannoxFusionPlanDescriptor* plan, brannoxFusionOpDescriptor** convOp,
                                           const brannoxConvolutionDescriptor* convDesc,
                                           const brannoxTensorDescriptor* wDesc)
{
    Tensor4 x, w;
    int out[4];
    if (!plan || !convDesc || !Describe4(&plan->input, x) || !Describe4(wDesc, w) ||
        w.geometry.dataType != x.geometry.dataType || !ConvOutputDims(*convDesc, x, w, out))
        return brannoxStatusBadParm;
    // The plan's fields change only once Add has accepted the operator; a refused second
    // convolution leaves the first intact.
    const brannoxStatus_t status = Add(plan, convOp, brannoxFusionOpDescriptor::kConv);
    if (status == brannoxStatusSuccess) {
        plan->conv = *convDesc;
        plan->weights = *wDesc;
    }
    return status;
}

// Needs the convolution in place, since the bias is matched against the plan's weights: 64 filters
// call for a (1, 64, 1, 1) bias.
brannoxStatus_t brannoxCreateOpBiasForward(brannoxFusionPlanDescriptor* plan, brannoxFusionOpDescriptor** biasOp,
                                           const brannoxTensorDescriptor* bDesc)
{
    Tensor4 b;
    // A (1, K, 1, 1) bias of the filters' count and data type.
    if (!plan || plan->op_count < 1 || !Describe4(bDesc, b) || b.dims.s[0] != 1 || b.dims.s[2] != 1 ||
        b.dims.s[3] != 1 || int64_t(b.dims.s[1]) != plan->weights.dims[0] ||
        b.geometry.dataType != plan->weights.dataType)
        return brannoxStatusBadParm;
    const brannoxStatus_t status = Add(plan, biasOp, brannoxFusionOpDescriptor::kBias);
    if (status == brannoxStatusSuccess) {
        plan->bias = *bDesc;
        plan->has_bias = true;
    }
    return status;
}

brannoxStatus_t brannoxCreateOpActivationForward(brannoxFusionPlanDescriptor* plan,
                                                 brannoxFusionOpDescriptor** activOp, brannoxActivationMode_t mode)
{
    // Switching on the int value lets plain 0 be a case. It is also the mode used for a plan
    // without an activation, so both reach the kernel alike.
    switch (int(mode)) {
    case 0:
    case brannoxActivationLogistic:
    case brannoxActivationTanh:
    case brannoxActivationRelu:
    case brannoxActivationAbs:
    case brannoxActivationLeakyRelu:
    case brannoxActivationElu:
        break;
    default:
        return brannoxStatusBadParm;
    }
    const brannoxStatus_t status = Add(plan, activOp, brannoxFusionOpDescriptor::kActivation);
    if (status == brannoxStatusSuccess) {
        plan->activation = mode;
        plan->has_activation = true;
    }
    return status;
}

// Builds the kernel ahead of time, so a failed build shows up here and not on the first execution.
// Afterwards Add refuses further operators.
brannoxStatus_t brannoxCompileFusionPlan(brannoxHandle* handle, brannoxFusionPlanDescriptor* plan)
{
    if (!handle || !plan || plan->op_count < 1)
        return brannoxStatusBadParm;
    if (!GetKernel(handle, BnxKernel::ConvTiled, plan->input.dataType))
        return brannoxStatusInternalError;
    plan->compiled = true;
    return brannoxStatusSuccess;
}

brannoxStatus_t brannoxCreateOperatorArgs(brannoxOperatorArgs** args)
{
    if (!args)
        return brannoxStatusBadParm;
    *args = new (std::nothrow) brannoxOperatorArgs();
    return *args ? brannoxStatusSuccess : brannoxStatusAllocFailed;
}

// Only the buffer's handle is stored, with no OpenCL reference taken, so the caller must keep the
// buffer alive until the plan has been executed with these arguments.
brannoxStatus_t brannoxSetOpArgsConvForward(brannoxOperatorArgs* args, const brannoxFusionOpDescriptor* convOp,
                                            const void* alpha, const void* beta, cl_mem w)
{
    if (!args || !alpha || !beta || !convOp || convOp->kind != brannoxFusionOpDescriptor::kConv || !w)
        return brannoxStatusBadParm;
    args->weights = w;
    return brannoxStatusSuccess;
}

brannoxStatus_t brannoxSetOpArgsBiasForward(brannoxOperatorArgs* args, const brannoxFusionOpDescriptor* biasOp,
                                            const void* alpha, const void* beta, cl_mem bias)
{
    if (!args || !alpha || !beta || !biasOp || biasOp->kind != brannoxFusionOpDescriptor::kBias || !bias)
        return brannoxStatusBadParm;
    args->bias = bias;
    return brannoxStatusSuccess;
}

// The parameters are narrowed to the floats that LaunchDirect takes. The last one is unnamed and
// has no effect.
brannoxStatus_t brannoxSetOpArgsActivForward(brannoxOperatorArgs* args, const brannoxFusionOpDescriptor* activOp,
                                             const void* alpha, const void* beta, double activAlpha,
                                             double activBeta, double)
{
    if (!args || !alpha || !beta || !activOp || activOp->kind != brannoxFusionOpDescriptor::kActivation)
        return brannoxStatusBadParm;
    args->activation_alpha = float(activAlpha);
    args->activation_beta = float(activBeta);
    return brannoxStatusSuccess;
}

// Works on a const plan, so one compiled plan can run many times with other buffers and arguments.
// Like the launch below, it does not wait for the result.
brannoxStatus_t brannoxExecuteFusionPlan(brannoxHandle* handle, const brannoxFusionPlanDescriptor* plan,
                                         const brannoxTensorDescriptor* inputDesc, cl_mem x,
                                         const brannoxTensorDescriptor* outputDesc, cl_mem y,
                                         brannoxOperatorArgs* args)
{
    Tensor4 xt, wt, bt, yt;
    int out[4];
    // Weights are needed in every plan, a bias buffer only where the plan has a bias; without one,
    // `bt` stays undescribed and must not be used.
    if (!handle || !plan || !plan->compiled || !args || !args->weights || (plan->has_bias && !args->bias) ||
        !Describe4(inputDesc, xt) || !Describe4(&plan->weights, wt) || !Describe4(outputDesc, yt) ||
        (plan->has_bias && !Describe4(&plan->bias, bt)))
        return brannoxStatusBadParm;
    // The input must be the one the plan was made for, up to its strides.
    for (int i = 0; i < 4; ++i)
        if (inputDesc->dims[i] != plan->input.dims[i])
            return brannoxStatusBadParm;
    // The weights and bias types were matched to the plan's input when the operators were added,
    // so comparing input and output with it covers all four tensors. Strides may differ from the
    // plan's, hence the fresh check of each buffer.
    if (xt.geometry.dataType != plan->input.dataType || yt.geometry.dataType != xt.geometry.dataType ||
        !ConvOutputDims(plan->conv, xt, wt, out) || !SameDims(yt, out) || !Holds(x, xt.geometry) ||
        !Holds(args->weights, wt.geometry) || !Holds(y, yt.geometry) ||
        (plan->has_bias && !Holds(args->bias, bt.geometry)))
        return brannoxStatusBadParm;
    const int mode = plan->has_activation ? int(plan->activation) : 0;
    return LaunchDirect(handle, plan->conv, xt, x, wt, args->weights, plan->has_bias ? &bt : nullptr, args->bias, yt,
                        y, mode, args->activation_alpha, args->activation_beta, 1.0f, 0.0f);
}

// Deletes just the argument object; the weights and bias buffers remain the caller's.
brannoxStatus_t brannoxDestroyOperatorArgs(brannoxOperatorArgs* args)
{
    delete args;
    return brannoxStatusSuccess;
}

brannoxStatus_t brannoxDestroyFusionPlan(brannoxFusionPlanDescriptor* plan)
{
    delete plan;
    return brannoxStatusSuccess;
}

} // extern "C"
