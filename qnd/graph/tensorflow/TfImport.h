#pragma once

// What the TensorFlow translators share: the mappings of data types,
// shapes, data formats and padding names, constants made from bytes, the
// data of constant inputs, and the checked reading of attribute lists by
// position. Every failure is a QND::Exception.

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include <Ondrel_Brannox.h>

#include "common/utils/Narrow.h"
#include "common/utils/TensorBytes.h"
#include "graph/OwnParams.h"
#include "graph/tensorflow/ParserContext.h"

namespace QND::TFGraph {

// Translates the current node (and any further nodes its translator
// takes); returns the number of nodes consumed, at least 1. Errors are
// labelled "Error parsing <node> (<op>): " with the inner status.
int ParseNode(ParserContext& ctx);

// DT_FLOAT, DT_INT32 and DT_HALF; any other type throws "Unsupported TF
// data type: " + its code.
_qnd_dtype ToDType(int type);

// One entry per dimension; unknown (negative) sizes become 0.
std::vector<unsigned int> ToDims(const tensorflow::TensorShapeProto& shape);

// The integers of an attribute list, each narrowed to T.
template <class T>
std::vector<T> ToDims(const tensorflow::AttrValue& value)
{
    return AsVector<T>(value.list().i());
}

// "NHWC" and "NCHW"; anything else throws "Unsupported data format: ".
_qnd_data_layout ParseDFormat(const std::string& format);
// "SAME", "VALID" and "EXPLICIT"; anything else throws "Unknown padding: ".
_qnd_padding_type ParsePadding(const std::string& padding);

// The entry at `index` of a list attribute read by position; a shorter
// list throws QND_ERROR_BAD_PARAMETER "Bad <name> parameter: <count>
// values, expected at least <index + 1>".
template <class T>
T ListEntry(const std::vector<T>& values, size_t index, const char* name);
[[noreturn]] void ThrowShortList(const char* name, uint64_t count, uint64_t needed);

template <class T>
T ListEntry(const std::vector<T>& values, size_t index, const char* name)
{
    if (index >= values.size())
        ThrowShortList(name, values.size(), uint64_t(index) + 1);
    return values[index];
}

// A Const operation of the bytes, which must hold exactly the tensor the
// description counts (internal error otherwise).
const GraphNode<AbstractOp>* CreateConstant(ParserContext& ctx, const std::string& name, _qnd_dtype dtype,
                                            _qnd_data_layout layout, const std::vector<unsigned int>& dims,
                                            const void* data, uint64_t size);
inline const GraphNode<AbstractOp>* CreateConstant(ParserContext& ctx, const std::string& name, _qnd_dtype dtype,
                                                   _qnd_data_layout layout, const std::vector<unsigned int>& dims,
                                                   const Bytes& bytes)
{
    return CreateConstant(ctx, name, dtype, layout, dims, bytes.data(), bytes.size());
}

// The data of a Const node read as items of T; a node of another type
// throws "Requested params for Const, having params for <type>".
template <class T>
    requires(std::is_same_v<T, uint8_t> || std::is_same_v<T, int32_t> || std::is_same_v<T, uint32_t> ||
             std::is_same_v<T, float>)
std::vector<T> GetConstData(const GraphNode<AbstractOp>* node)
{
    std::vector<T> values;
    CopyBytes(values, node->op->GetParams<ConstParams>().data);
    return values;
}

} // namespace QND::TFGraph
