#pragma once

// Reading integer values that live in a tensor's host bytes: the size rule
// every host operand passes before it is read, and the typed read shared by
// the host operations and the device operations that take shape, index or
// size inputs.

#include <cstring>
#include <vector>

#include "common/Exception.h"
#include "graph/Tensor.h"

namespace QND {

// The tensor a record refers to as the back end's tensor type; a null
// reference or another kind of tensor fails (internal error) instead of
// being misread.
template <class TensorT>
const TensorT& AsHostOperand(const Tensor* tensor)
{
    const auto* impl = dynamic_cast<const TensorT*>(tensor);
    if (!impl)
        throw Exception() << "Tensor is created with wrong context";
    return *impl;
}

// The host bytes hold exactly the description's byte size, else -170
// "Wrong tensor data size: <count> tensor: <name>, <description>". A tensor
// that lives on the device only has no host bytes and fails here.
template <class TensorT>
void AssertHostData(const TensorT& tensor)
{
    if (tensor.host_data.size() != tensor.Info().NumBytes())
        throw Exception() << "Wrong tensor data size: " << uint64_t(tensor.host_data.size())
                          << " tensor: " << tensor.name << ", " << tensor.Info();
}

// The tensor's items, in order from the start of its host bytes. The data
// type is not tested: callers that need int32 test it first.
template <class T, class TensorT>
std::vector<T> GetHostData(const TensorT& tensor)
{
    AssertHostData(tensor);
    const uint64_t count = tensor.Info().NumItems();
    if (count * sizeof(T) > tensor.host_data.size())
        throw Exception() << "Wrong tensor data size: " << uint64_t(tensor.host_data.size())
                          << " tensor: " << tensor.name << ", " << tensor.Info();
    std::vector<T> values(count);
    if (count)
        std::memcpy(values.data(), tensor.host_data.data(), count * sizeof(T));
    return values;
}

} // namespace QND
