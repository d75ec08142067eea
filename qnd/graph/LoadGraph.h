#pragma once

// The doors into the model importers: a model file picked by its extension,
// or a buffer picked by its format code. Neither looks into the data; the
// importers parse it and raise every format error.

#include <string>

#include <Ondrel_Brannox.h>

#include "graph/Graph.h"

namespace QND {

// The eight importer entries the loader chooses from.
struct GraphImporters
{
    Graph<AbstractOp> (*tfBinaryFile)(const char* path);
    Graph<AbstractOp> (*tfTextFile)(const char* path);
    Graph<AbstractOp> (*onnxBinaryFile)(const char* path);
    Graph<AbstractOp> (*onnxTextFile)(const char* path);
    Graph<AbstractOp> (*tfBuffer)(const void* data, unsigned long size);
    Graph<AbstractOp> (*tfString)(const std::string& text);
    Graph<AbstractOp> (*onnxBuffer)(const void* data, unsigned long size);
    Graph<AbstractOp> (*onnxString)(const std::string& text);
};

// The TensorFlow and ONNX importers.
const GraphImporters& DefaultGraphImporters();

// A path that does not exist, cannot be queried or is a directory fails
// with QND_ERROR_FILE "Model file not found: <path>"; then the extension
// (".pb", ".pbtxt", ".onnx", ".onnxtxt", compared exactly) picks the
// importer, any other fails with QND_ERROR_BAD_PARAMETER "Unsupported file
// type: <path>".
Graph<AbstractOp> LoadGraphFromFile(const char* path);
Graph<AbstractOp> LoadGraphFromFile(const char* path, const GraphImporters& importers);

// `size` bytes in the given format; the text formats read exactly `size`
// bytes, NULs included. Other formats fail with QND_ERROR_BAD_PARAMETER
// "Unsupported buffer type: <number>".
Graph<AbstractOp> LoadGraphFromBuffer(const void* data, unsigned long size, _qnd_graph_format format);
Graph<AbstractOp> LoadGraphFromBuffer(const void* data, unsigned long size, _qnd_graph_format format,
                                      const GraphImporters& importers);

} // namespace QND
