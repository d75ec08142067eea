#pragma once

// The inference library's tensor descriptions in the image-filter library's
// terms: the component type of a data type, the channel count and the byte
// size of a description.
#include <Ondrel_Brannox.h>

#include <cstdint>

namespace fwx::ai
{
using ::_qnd_access_mode;
using ::_qnd_context;
using ::_qnd_data_layout;
using ::_qnd_dtype;
using ::_qnd_graph;
using ::_qnd_model;
using ::_qnd_tensor;
using ::_qnd_tensor_info;

static_assert(sizeof(_qnd_tensor_info) == 7 * sizeof(uint32_t), "seven 32-bit fields");

// 130 (float16) gives 2 (FWX_COMPONENT_TYPE_FLOAT16), 135 (float32) gives 3
// (FLOAT32); any other type raises FWX_ERROR_INTERNAL_ERROR "Unexpected data
// type: %d".
unsigned Convert(_qnd_dtype type);

// The extent of the description's channel axis; a layout without one raises
// FWX_ERROR_INTERNAL_ERROR "Unexpected QND tensor layout: %d".
unsigned GetComponentsNumber(_qnd_tensor_info info);

// The bytes a dense tensor of the description holds: the item size of its
// data type times the layout's dimensions. 0 for a description with an
// unspecified dimension, an unknown layout or data type, or a count that
// overflows 64 bits.
uint64_t GetByteCount(const _qnd_tensor_info& info);
} // namespace fwx::ai
