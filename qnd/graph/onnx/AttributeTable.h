#pragma once

// What the importer makes of each attribute an ONNX operator may carry: the
// attributes its parser turns into the operation's parameters, those that
// cannot change an inference result, and those it does not read, with the
// value ONNX gives them when absent. A node whose unread attribute holds
// another value would run as if it had that default, so it is refused
// instead; so is any attribute the table does not name. Parsers read only
// attributes listed here as read (ParserContext checks), so a parser that
// starts reading one lists it in this one place.

#include <span>
#include <string>

#include "onnx/onnx.pb.h"

namespace QND::ONNXGraph {

enum class AttributeUse {
    kRead,     // turned into the operation's parameters by the parser
    kNoEffect, // cannot change the result of an inference
    kDefault,  // not read: accepted only at ONNX's default value
};

struct AttributeRule
{
    const char* name;
    AttributeUse use;
    // kDefault only: the default, of the attribute's type.
    onnx::AttributeProto_AttributeType type = onnx::AttributeProto_AttributeType_UNDEFINED;
    int64_t int_value = 0;
    float float_value = 0.0f;
    const char* string_value = "";
};

// The dispatcher has a parser for the operator.
bool IsImportedOperator(const std::string& op_type);

// The rules of an operator the dispatcher knows; empty for one it does not.
std::span<const AttributeRule> OperatorAttributes(const std::string& op_type);

// The rule for the attribute, or null when the operator's table does not
// name it.
const AttributeRule* FindAttributeRule(const std::string& op_type, const std::string& name);

// The attribute's value as the refusal text shows it: numbers in decimal,
// strings as they are, lists in brackets.
std::string AttributeValueText(const onnx::AttributeProto& attribute);

// Throws QND_ERROR_UNSUPPORTED "Unsupported attribute of <node> (<op>):
// <name> = <value>". Parsers use it too for read attributes whose value
// they cannot honour.
[[noreturn]] void ThrowUnsupportedAttribute(const std::string& node, const std::string& op_type,
                                            const onnx::AttributeProto& attribute);

// Refuses the first attribute of the node that is neither read, nor without
// effect, nor at its default.
void CheckAttributeValues(const onnx::NodeProto& node, const std::string& node_name);

} // namespace QND::ONNXGraph
