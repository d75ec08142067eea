#pragma once

// Every primitives-layer call of the back end goes through Invoke, which
// counts it and can make it fail with a chosen status instead of reaching
// the layer: tests reach with it the error paths a working layer never
// takes. Nothing is armed unless a test arms it.

#include <cstdint>

#include "brannox/primitives/Brannox.h"

namespace QND::Brannox::Bnx {

#define QND_BNX_CALLS(X)                                                                                               \
    X(brannoxCreateWithStream)                                                                                         \
    X(brannoxGetStream)                                                                                                \
    X(brannoxDestroy)                                                                                                  \
    X(brannoxCreateTensorDescriptor)                                                                                   \
    X(brannoxSetTensorDescriptor)                                                                                      \
    X(brannoxDestroyTensorDescriptor)                                                                                  \
    X(brannoxCreateActivationDescriptor)                                                                               \
    X(brannoxSetActivationDescriptor)                                                                                  \
    X(brannoxDestroyActivationDescriptor)                                                                              \
    X(brannoxActivationForward)                                                                                        \
    X(brannoxOpTensor)                                                                                                 \
    X(brannoxScaleTensor)                                                                                              \
    X(brannoxConvolutionForwardBias) \
    X(brannoxCreateConvolutionDescriptor) \
    X(brannoxInitConvolutionDescriptor) \
    X(brannoxSetConvolutionEndPads) \
    X(brannoxGetConvolutionForwardOutputDim) \
    X(brannoxConvolutionForwardGetWorkSpaceSize) \
    X(brannoxFindConvolutionForwardAlgorithm) \
    X(brannoxConvolutionForward) \
    X(brannoxDestroyConvolutionDescriptor) \
    X(brannoxCreateFusionPlan) \
    X(brannoxCreateOpConvForward) \
    X(brannoxCreateOpBiasForward) \
    X(brannoxCreateOpActivationForward) \
    X(brannoxCompileFusionPlan) \
    X(brannoxCreateOperatorArgs) \
    X(brannoxSetOpArgsConvForward) \
    X(brannoxSetOpArgsBiasForward) \
    X(brannoxSetOpArgsActivForward) \
    X(brannoxExecuteFusionPlan) \
    X(brannoxDestroyOperatorArgs) \
    X(brannoxDestroyFusionPlan) \
    X(brannoxCreatePoolingDescriptor) \
    X(brannoxSet2dPoolingDescriptor) \
    X(brannoxSet2dPoolingDescriptorExtent) \
    X(brannoxGetPoolingForwardOutputDim) \
    X(brannoxPoolingForward) \
    X(brannoxDestroyPoolingDescriptor)

enum class Call : uint32_t {
#define QND_BNX_CALL_ENUM(name) name,
    QND_BNX_CALLS(QND_BNX_CALL_ENUM)
#undef QND_BNX_CALL_ENUM
    kCount
};

namespace Calls {

// Calls made (injected failures included) since the last Reset.
uint64_t Count(Call call);
// Zero the counts and drop every injected failure.
void Reset();
// The calls of `call` after the first `skip` ones return `status` (`times`
// of them; 0 for all) without reaching the layer.
void InjectFailure(Call call, brannoxStatus_t status, uint64_t skip = 0, uint64_t times = 1);

} // namespace Calls

namespace Details {

// Counts the call; true with `status` set when a failure is injected.
bool Intercept(Call call, brannoxStatus_t& status);

} // namespace Details

template <class... P, class... A>
brannoxStatus_t Invoke(Call call, brannoxStatus_t (*function)(P...), A&&... args)
{
    brannoxStatus_t status = brannoxStatusSuccess;
    if (Details::Intercept(call, status))
        return status;
    return function(static_cast<A&&>(args)...);
}

} // namespace QND::Brannox::Bnx

// QND_BNX(brannoxDestroy, handle) calls ::brannoxDestroy(handle) through the
// counter.
#define QND_BNX(name, ...) ::QND::Brannox::Bnx::Invoke(::QND::Brannox::Bnx::Call::name, &::name, __VA_ARGS__)
