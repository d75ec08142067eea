/*
 * Streams the model files' enumerations into messages by turning each into a number first, which
 * for attribute types then picks a name from a table.
 */
#include "graph/ModelFilePrinters.h"

#include <cstdint>

namespace tensorflow {

std::ostream& operator<<(std::ostream& stream, DataType type)
{
    // Without the cast this same operator would be chosen again and recurse without end.
    return stream << static_cast<int32_t>(type);
}

} // namespace tensorflow

namespace onnx {

std::ostream& operator<<(std::ostream& stream, TensorProto_DataType type)
{
    return stream << static_cast<int32_t>(type);
}

std::ostream& operator<<(std::ostream& stream, AttributeProto_AttributeType type)
{
    static const char* const kOnnxAttrTypeToString[] = {
        "undefined", "float", "int",     "string", "tensor",        "graph",         "floats",
        "ints",      "strings", "tensors", "graphs", "sparse_tensor", "sparse_tensors",
    };
    const auto number = static_cast<int32_t>(type);
    // Only 0 to 12 index the table: 6 prints floats, 13 prints unknown(13).
    if (number >= 0 && number < static_cast<int32_t>(std::size(kOnnxAttrTypeToString)))
        return stream << kOnnxAttrTypeToString[number];
    return stream << "unknown(" << number << ")";
}

} // namespace onnx
