#pragma once

// How the C records and enumerations of the interface read inside messages
// and log lines. Declared beside the text stream so that every message sees
// them: a data type never prints as a bare number by accident.

#include <ostream>

#include <Ondrel_Brannox.h>

// "float16", "float32", "int32", or "unknown dtype " + value.
std::ostream& operator<<(std::ostream& stream, _qnd_dtype dtype);

// The layout's name ("NCHW", "Scalar", "Undefined", ...), or
// "Unknown(" + value + ")".
std::ostream& operator<<(std::ostream& stream, _qnd_data_layout layout);

// "(float32, NCHW, [1, 3, ?, ?])": data type, layout and the sizes the
// layout counts, an unspecified size (0) as a question mark.
std::ostream& operator<<(std::ostream& stream, const _qnd_tensor_info& info);

// "(device_idx: " + index + ")".
std::ostream& operator<<(std::ostream& stream, const _qnd_context_params& params);

// The operation type's name ("Add", a registered custom name, ...). A code
// without a name throws std::out_of_range and writes nothing.
std::ostream& operator<<(std::ostream& stream, _qnd_op_type type);
