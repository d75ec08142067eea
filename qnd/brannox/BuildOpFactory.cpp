/*
 * Fills one factory with the operations a graph can be converted to on this back end, then hands
 * it out as an OpFactory. Each row ties an operation class to the parameter type it is built from,
 * so a graph operation gains a device implementation by gaining a row here. The host operations go
 * into the same factory last. Model conversion calls this once per graph, with the environment
 * that model will run in.
 */
#include "brannox/BuildOpFactory.h"

#include "brannox/Operation.h"
#include "brannox/ops/ActivationOp.h"
#include "brannox/ops/BiasAddOp.h"
#include "brannox/ops/BinaryOp.h"
#include "brannox/ops/ConcatOp.h"
#include "brannox/ops/ConstOp.h"
#include "brannox/ops/IdentityOp.h"
#include "brannox/ops/ConvOp.h"
#include "brannox/ops/NegOp.h"
#include "brannox/ops/OwnKernelOps.h"
#include "brannox/ops/PackOp.h"
#include "brannox/ops/PlaceholderOp.h"
#include "brannox/ops/ReshapeOp.h"
#include "brannox/ops/PoolOp.h"
#include "brannox/ops/UnaryOp.h"
#include "brannox/cpu_ops/RegisterOps.h"
#include "engine/OpFactoryImpl.h"

namespace QND::Brannox {

namespace {

// The comma fold makes one RegisterOp call per parameter type, in the order given: for AddParams
// and AvgParams it registers BinaryOp<AddParams> and then BinaryOp<AvgParams>. A new binary
// operation therefore needs only its type in the list below, provided BinaryOp supports it.
template <class... P>
void RegisterBinary(OpFactoryImpl<Env>& factory)
{
    (factory.RegisterOp<BinaryOp<P>, P>(false), ...);
}

// The eight element-wise two-input operations.
void RegisterBinaryOps(OpFactoryImpl<Env>& factory)
{
    RegisterBinary<AddParams, AvgParams, DivParams, MaxParams, MinParams, MulParams, PowParams, SubParams>(factory);
}

} // namespace

OpFactory BuildOpFactory(std::shared_ptr<Env> env)
{
    OpFactoryImpl<Env> factory(std::move(env));
    // The device operations, one row each.
    factory.RegisterOp<PlaceholderOp, PlaceholderParams>(false);
    factory.RegisterOp<ConstOp, ConstParams>(false);
    factory.RegisterOp<IdentityOp, IdentityParams>(false);
    factory.RegisterOp<FlattenOp, FlattenParams>(false);
    factory.RegisterOp<ConcatOp, ConcatParams>(false);
    factory.RegisterOp<PackOp, StackParams>(false);
    factory.RegisterOp<BiasAddOp, BiasAddParams>(false);
    // One class template serves the six activations from here to Tanh. The constant selects the
    // function computed, so it has to be kept in step with the parameter type by hand.
    factory.RegisterOp<ActivationOp<AbsParams, brannoxActivationAbs>, AbsParams>(false);
    factory.RegisterOp<ActivationOp<EluParams, brannoxActivationElu>, EluParams>(false);
    factory.RegisterOp<ActivationOp<LeakyReluParams, brannoxActivationLeakyRelu>, LeakyReluParams>(false);
    factory.RegisterOp<ActivationOp<ReluParams, brannoxActivationRelu>, ReluParams>(false);
    factory.RegisterOp<ActivationOp<SigmoidParams, brannoxActivationLogistic>, SigmoidParams>(false);
    factory.RegisterOp<ActivationOp<TanhParams, brannoxActivationTanh>, TanhParams>(false);
    factory.RegisterOp<NegOp, NegParams>(false);
    factory.RegisterOp<ConvOp, ConvParams>(false);
    // A convolution with the bias addition and ReLU that follow it runs as
    // one kernel: the graph conversion fuses them when this kind exists.
    factory.RegisterOp<FusedConvOp, FusedConvParams>(false);
    // The two activation kinds a fused convolution may absorb. Both also keep their own rows
    // above, for activations that don't follow a convolution.
    factory.RegisterFuseOp(QND_OP_RELU);
    factory.RegisterFuseOp(QND_OP_LEAKY_RELU);
    factory.RegisterOp<PoolOp<AvgPoolParams, brannoxPoolingAverage>, AvgPoolParams>(false);
    // Uses the same pooling constant as the plain average above; only the parameter type tells the
    // two apart.
    factory.RegisterOp<PoolOp<GlobalAvgPoolParams, brannoxPoolingAverage>, GlobalAvgPoolParams>(false);
    factory.RegisterOp<PoolOp<MaxPoolParams, brannoxPoolingMax>, MaxPoolParams>(false);
    factory.RegisterOp<UnaryOp<ExpParams, brannoxTensorOpExp>, ExpParams>(false);
    factory.RegisterOp<UnaryOp<LogParams, brannoxTensorOpLog>, LogParams>(false);
    RegisterBinaryOps(factory);
    factory.RegisterOp<ReshapeOp, ReshapeParams>(false);
    factory.RegisterOp<DepthToSpaceOp, DepthToSpaceParams>(false);
    factory.RegisterOp<ResizeBicubicOp, ResizeBicubicParams>(false);
    factory.RegisterOp<ResizeNearestOp, ResizeNearestParams>(false);
    factory.RegisterOp<SliceOp, SliceParams>(false);
    factory.RegisterOp<SoftplusOp, SoftplusParams>(false);
    factory.RegisterOp<TransposeOp, TransposeParams>(false);
    // The host operations are templates over the back end's types, so they are instantiated here
    // with this back end's operation base, tensor and environment.
    CPU::RegisterOps<OperationBase, Tensor, Env>(factory);
    return OpFactory(factory);
}

} // namespace QND::Brannox
