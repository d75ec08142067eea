#pragma once

// The host operations registered in a factory's CPU map, one row each.

#include "brannox/cpu_ops/BinaryOp.h"
#include "brannox/cpu_ops/ConcatOp.h"
#include "brannox/cpu_ops/ShapeOp.h"
#include "brannox/cpu_ops/SliceOp.h"
#include "brannox/cpu_ops/UnaryOp.h"
#include "engine/OpFactoryImpl.h"
#include "graph/Params.h"

namespace QND::CPU {

template <class Base, class TensorT, class EnvT>
void RegisterOps(OpFactoryImpl<EnvT>& factory)
{
    factory.template RegisterOp<BinaryOp<AddParams, Add, Base, TensorT, EnvT>, AddParams>(true);
    factory.template RegisterOp<ConcatOp<Base, TensorT, EnvT>, ConcatParams>(true);
    factory.template RegisterOp<UnaryOp<IdentityParams, Identity, Base, TensorT, EnvT>, IdentityParams>(true);
    factory.template RegisterOp<ShapeOp<Base, TensorT, EnvT>, ShapeParams>(true);
    factory.template RegisterOp<SliceOp<Base, TensorT, EnvT>, SliceParams>(true);
    factory.template RegisterOp<BinaryOp<SubParams, Sub, Base, TensorT, EnvT>, SubParams>(true);
    factory.template RegisterOp<BinaryOp<MulParams, Mul, Base, TensorT, EnvT>, MulParams>(true);
}

} // namespace QND::CPU
