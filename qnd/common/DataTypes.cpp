#include "common/DataTypes.h"

#include <cstddef>

#include "common/Exception.h"
#include "common/utils/layout_utils.h"

// The record a host hands over: two 32-bit enumerations before five sizes.
static_assert(sizeof(_qnd_dtype) == 4 && sizeof(_qnd_data_layout) == 4);
static_assert(sizeof(_qnd_tensor_info) == 28 && offsetof(_qnd_tensor_info, shape) == 8);

namespace QND {

namespace {

struct DataTypeRow
{
    _qnd_dtype dtype;
    const char* name;
    uint64_t size;
};

constexpr DataTypeRow kDataTypes[] = {
    {QND_DTYPE_FLOAT16, "float16", 2},
    {QND_DTYPE_FLOAT32, "float32", 4},
    {QND_DTYPE_INT32, "int32", 4},
};

} // namespace

const char* DataTypeName(_qnd_dtype dtype)
{
    for (const DataTypeRow& row : kDataTypes)
        if (row.dtype == dtype)
            return row.name;
    return nullptr;
}

uint64_t DataTypeSize(_qnd_dtype dtype)
{
    for (const DataTypeRow& row : kDataTypes)
        if (row.dtype == dtype)
            return row.size;
    throw Exception() << "Unsupported tensor data type: " << dtype;
}

Details::Range<unsigned int*> GetDimRange(_qnd_tensor_info& info, uint64_t count)
{
    return Range(info.shape, count);
}

Details::Range<unsigned int*> GetDimRange(_qnd_tensor_info& info)
{
    return GetDimRange(info, qnd::GetLayoutNumDims(info.layout));
}

Details::Range<const unsigned int*> GetDimRange(const _qnd_tensor_info& info, uint64_t count)
{
    return Range(static_cast<const unsigned int*>(info.shape), count);
}

Details::Range<const unsigned int*> GetDimRange(const _qnd_tensor_info& info)
{
    return GetDimRange(info, qnd::GetLayoutNumDims(info.layout));
}

} // namespace QND
