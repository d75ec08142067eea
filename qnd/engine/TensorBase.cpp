/*
 * Validates what a host passes in before any of it is used, then hands mapping to the back end
 * through DoMap and DoUnmap, so those overrides never receive a null data pointer from here.
 */
#include "engine/TensorBase.h"

#include "common/Exception.h"

namespace QND {

namespace {

// Runs inside the constructor's initializer, before the description is copied, so a null pointer
// is reported and not dereferenced. Only the dimensions that the layout counts are tested; later
// shape entries may be 0.
const _qnd_tensor_info& Checked(const _qnd_tensor_info* info)
{
    if (!info)
        throw Exception() << "Tensor info must not be NULL";
    const uint64_t rank = qnd::GetLayoutNumDims(info->layout);
    for (uint64_t i = 0; i < rank; ++i)
        if (info->shape[i] == 0)
            throw Exception() << "Tensor dimension " << i << " is not specified";
    return *info;
}

} // namespace

TensorBase::TensorBase(const _qnd_tensor_info* info)
    : m_info(Checked(info))
{
    m_info.AssertAllDimsSpecified();
}

TensorBase* TensorBase::FromHandle(_qnd_tensor* tensor)
{
    if (!tensor)
        throw Exception() << "Bad tensor handle";
    return reinterpret_cast<TensorBase*>(tensor);
}

void TensorBase::GetInfo(_qnd_tensor_info* info) const
{
    if (!info)
        throw Exception() << "Tensor info must not be NULL";
    *info = m_info;
}

void TensorBase::Map(void** data, size_t* size)
{
    if (!data)
        throw Exception(QND_ERROR_BAD_PARAMETER) << "Bad data parameter";
    *data = DoMap(size);
}

void TensorBase::Unmap(void* data)
{
    if (!data)
        throw Exception() << "Bad data parameter";
    DoUnmap(data);
}

} // namespace QND
