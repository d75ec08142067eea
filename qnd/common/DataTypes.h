#pragma once

// Item sizes of data types and ranges over the sizes of a tensor
// description.

#include <cstdint>

#include <Ondrel_Brannox.h>

#include "common/utils/ListUtils.h"

namespace QND {

// "float16", "float32" or "int32"; null for any other value.
const char* DataTypeName(_qnd_dtype dtype);

// 2 for float16, 4 for float32 and int32; any other value throws
// "Unsupported tensor data type: " + the printed type, internal error.
uint64_t DataTypeSize(_qnd_dtype dtype);

// The first `count` sizes of the description (at most 5), or as many as its
// layout counts.
Details::Range<unsigned int*> GetDimRange(_qnd_tensor_info& info, uint64_t count);
Details::Range<unsigned int*> GetDimRange(_qnd_tensor_info& info);
Details::Range<const unsigned int*> GetDimRange(const _qnd_tensor_info& info, uint64_t count);
Details::Range<const unsigned int*> GetDimRange(const _qnd_tensor_info& info);

} // namespace QND
