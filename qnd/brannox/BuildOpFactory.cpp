#include "brannox/BuildOpFactory.h"

#include "brannox/Operation.h"
#include "brannox/ops/PlaceholderOp.h"
#include "common/cpu_ops/RegisterOps.h"
#include "engine/OpFactoryImpl.h"

namespace QND::Brannox {

OpFactory BuildOpFactory(std::shared_ptr<Env> env)
{
    OpFactoryImpl<Env> factory(std::move(env));
    // The device operations, one row each.
    factory.RegisterOp<PlaceholderOp, PlaceholderParams>(false);
    CPU::RegisterOps<OperationBase, Tensor, Env>(factory);
    return OpFactory(factory);
}

} // namespace QND::Brannox
