#include "brannox/BuildOpFactory.h"

#include "brannox/Operation.h"
#include "brannox/ops/ActivationOp.h"
#include "brannox/ops/BiasAddOp.h"
#include "brannox/ops/ConvOp.h"
#include "brannox/ops/NegOp.h"
#include "brannox/ops/PlaceholderOp.h"
#include "brannox/ops/PoolOp.h"
#include "brannox/ops/UnaryOp.h"
#include "common/cpu_ops/RegisterOps.h"
#include "engine/OpFactoryImpl.h"

namespace QND::Brannox {

OpFactory BuildOpFactory(std::shared_ptr<Env> env)
{
    OpFactoryImpl<Env> factory(std::move(env));
    // The device operations, one row each.
    factory.RegisterOp<PlaceholderOp, PlaceholderParams>(false);
    factory.RegisterOp<BiasAddOp, BiasAddParams>(false);
    factory.RegisterOp<ActivationOp<AbsParams, brannoxActivationAbs>, AbsParams>(false);
    factory.RegisterOp<ActivationOp<EluParams, brannoxActivationElu>, EluParams>(false);
    factory.RegisterOp<ActivationOp<LeakyReluParams, brannoxActivationLeakyRelu>, LeakyReluParams>(false);
    factory.RegisterOp<ActivationOp<ReluParams, brannoxActivationRelu>, ReluParams>(false);
    factory.RegisterOp<ActivationOp<SigmoidParams, brannoxActivationLogistic>, SigmoidParams>(false);
    factory.RegisterOp<ActivationOp<TanhParams, brannoxActivationTanh>, TanhParams>(false);
    factory.RegisterOp<NegOp, NegParams>(false);
    factory.RegisterOp<ConvOp, ConvParams>(false);
    factory.RegisterOp<PoolOp<AvgPoolParams, brannoxPoolingAverage>, AvgPoolParams>(false);
    factory.RegisterOp<PoolOp<GlobalAvgPoolParams, brannoxPoolingAverage>, GlobalAvgPoolParams>(false);
    factory.RegisterOp<PoolOp<MaxPoolParams, brannoxPoolingMax>, MaxPoolParams>(false);
    factory.RegisterOp<UnaryOp<ExpParams, brannoxTensorOpExp>, ExpParams>(false);
    factory.RegisterOp<UnaryOp<LogParams, brannoxTensorOpLog>, LogParams>(false);
    CPU::RegisterOps<OperationBase, Tensor, Env>(factory);
    return OpFactory(factory);
}

} // namespace QND::Brannox
