/*
 * Narrows engine operations and tensors to this back end's types with run-time casts. The tensor
 * overloads share one check and differ only in constness and in taking a pointer or a reference.
 */
#include "brannox/Operation.h"

#include "common/Exception.h"

namespace QND::Brannox {

namespace {

const Tensor* Checked(const QND::Tensor* tensor)
{
    const auto* impl = dynamic_cast<const Tensor*>(tensor);
    // dynamic_cast turns a null pointer into null, so this one test refuses a missing tensor as
    // well as a foreign one.
    if (!impl)
        throw Exception() << "Tensor is created with wrong context";
    return impl;
}

} // namespace

OperationBase& GetImpl(Operation& op)
{
    return dynamic_cast<OperationBase&>(op);
}

Tensor& GetImpl(QND::Tensor& tensor)
{
    return *const_cast<Tensor*>(Checked(&tensor));
}

Tensor* GetImpl(QND::Tensor* tensor)
{
    return const_cast<Tensor*>(Checked(tensor));
}

const Tensor& GetImpl(const QND::Tensor& tensor)
{
    return *Checked(&tensor);
}

const Tensor* GetImpl(const QND::Tensor* tensor)
{
    return Checked(tensor);
}

} // namespace QND::Brannox
