#pragma once

// The TensorFlow graph importer's entries: a GraphDef from a binary or text
// file, from a block of memory or from a text.

#include <string>

#include "graph/Graph.h"

namespace QND::TFGraph {

Graph<AbstractOp> ParseBinaryFile(const char* path);
Graph<AbstractOp> ParseTextFile(const char* path);
Graph<AbstractOp> ParseBuffer(const void* data, unsigned long size);
Graph<AbstractOp> ParseString(const std::string& text);

} // namespace QND::TFGraph
