#pragma once

// What several of the operators with parsers of their own share: the small
// int32 index constants they add, the required-attribute readers, and the
// five-slot value lists of the axes records.

#include <cstdint>
#include <string>
#include <vector>

#include <Ondrel_Brannox.h>

#include "graph/OwnParams.h"
#include "graph/onnx/OnnxImport.h"

namespace QND::ONNXGraph::Details {

// An int32 constant of layout C, one dimension of the values' count.
const Node* CreateInt32Constant(ParserContext& ctx, const std::string& name, const std::vector<int32_t>& values);

// The constant data of an input that must come from a Const operation;
// any other operation throws "Requested params for Const, having params
// for " + its type.
const ConstParams& ConstantOf(const Node* node);

// A required float attribute ("Attribute not found: " + name without it).
float FloatAttribute(ParserContext& ctx, const std::string& name);
// An optional float attribute, or the fallback.
float FloatAttribute(ParserContext& ctx, const std::string& name, float fallback);

// A required integer list narrowed to int32 that fills at most the five
// slots of an axes record; a longer list throws QND_ERROR_BAD_PARAMETER
// before anything is written.
void FiveSlotAttribute(ParserContext& ctx, const std::string& name, uint64_t& count, int32_t (&slots)[5]);

} // namespace QND::ONNXGraph::Details
