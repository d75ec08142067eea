#pragma once

// How enumerations of the model files read inside messages: data types as
// their numbers, ONNX attribute types by their lower-case names.

#include <ostream>

#include "onnx/onnx.pb.h"
#include "tensorflow_graph.pb.h"

namespace tensorflow {

std::ostream& operator<<(std::ostream& stream, DataType type);

} // namespace tensorflow

namespace onnx {

std::ostream& operator<<(std::ostream& stream, TensorProto_DataType type);

// "float", "ints", "sparse_tensor", ...; "unknown(<number>)" for others.
std::ostream& operator<<(std::ostream& stream, AttributeProto_AttributeType type);

} // namespace onnx
