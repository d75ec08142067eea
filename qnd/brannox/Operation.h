#pragma once

// The back end's instance of the operation layers, and the casts from the
// engine's interfaces to the back end's types.

#include "brannox/Env.h"
#include "brannox/Tensor.h"
#include "engine/OperationBase.h"

namespace QND::Brannox {

using OperationBase = QND::OperationBase<Env, Tensor>;
template <class P>
using OperationWithParams = QND::OperationWithParams<P, Env, Tensor>;

// The operation as one of this back end; another back end's fails with
// std::bad_cast.
OperationBase& GetImpl(Operation& op);
// The tensor as one of this back end. A null tensor or another kind (an
// abstract graph's tensor left in a record) fails with -170 "Tensor is
// created with wrong context" instead of being misread.
Tensor& GetImpl(QND::Tensor& tensor);
Tensor* GetImpl(QND::Tensor* tensor);
const Tensor& GetImpl(const QND::Tensor& tensor);
const Tensor* GetImpl(const QND::Tensor* tensor);

} // namespace QND::Brannox
