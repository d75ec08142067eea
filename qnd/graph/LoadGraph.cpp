#include "graph/LoadGraph.h"

#include <climits>
#include <filesystem>
#include <system_error>
#include <unordered_map>

#include "graph/onnx/onnx_parser.h"
#include "graph/tensorflow/tf_parser.h"

namespace QND {

namespace {

using FileEntry = Graph<AbstractOp> (*GraphImporters::*)(const char*);

const std::unordered_map<std::string, FileEntry>& FileParsers()
{
    static const std::unordered_map<std::string, FileEntry> kParsers = {
        {".pb", &GraphImporters::tfBinaryFile},
        {".pbtxt", &GraphImporters::tfTextFile},
        {".onnx", &GraphImporters::onnxBinaryFile},
        {".onnxtxt", &GraphImporters::onnxTextFile},
    };
    return kParsers;
}

// The final component from its last dot on; empty without a dot. A leading
// dot counts too: a file named ".pb" has the extension ".pb".
std::string Extension(const std::filesystem::path& file)
{
    const std::string name = file.filename().string();
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

// The buffer as a text. The text parsers count bytes in signed 32 bits, so
// a larger buffer is refused before it is copied.
std::string Text(const void* data, unsigned long size)
{
    if (size > static_cast<unsigned long>(INT_MAX))
        throw Exception(QND_ERROR_BAD_PARAMETER)
            << "Model of " << uint64_t(size) << " bytes is too large, at most " << int32_t(INT_MAX)
            << " bytes are supported";
    if (size != 0 && data == nullptr)
        throw Exception(QND_ERROR_BAD_PARAMETER) << "Bad model buffer";
    return size == 0 ? std::string() : std::string(static_cast<const char*>(data), size);
}

} // namespace

const GraphImporters& DefaultGraphImporters()
{
    static constexpr GraphImporters kImporters = {
        &TFGraph::ParseBinaryFile, &TFGraph::ParseTextFile,  &ONNXGraph::ParseBinaryFile, &ONNXGraph::ParseTextFile,
        &TFGraph::ParseBuffer,     &TFGraph::ParseString,    &ONNXGraph::ParseBuffer,     &ONNXGraph::ParseString,
    };
    return kImporters;
}

Graph<AbstractOp> LoadGraphFromFile(const char* path)
{
    return LoadGraphFromFile(path, DefaultGraphImporters());
}

Graph<AbstractOp> LoadGraphFromFile(const char* path, const GraphImporters& importers)
{
    const std::filesystem::path file(path);
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(file, error);
    if (error || !std::filesystem::exists(status) || std::filesystem::is_directory(status))
        throw Exception(QND_ERROR_FILE) << "Model file not found: " << path;

    const auto& parsers = FileParsers();
    const auto found = parsers.find(Extension(file));
    if (found == parsers.end())
        throw Exception(QND_ERROR_BAD_PARAMETER) << "Unsupported file type: " << path;
    return (importers.*(found->second))(path);
}

Graph<AbstractOp> LoadGraphFromBuffer(const void* data, unsigned long size, _qnd_graph_format format)
{
    return LoadGraphFromBuffer(data, size, format, DefaultGraphImporters());
}

Graph<AbstractOp> LoadGraphFromBuffer(const void* data, unsigned long size, _qnd_graph_format format,
                                      const GraphImporters& importers)
{
    switch (format) {
    case QND_GRAPH_FORMAT_TF_BINARY:
        return importers.tfBuffer(data, size);
    case QND_GRAPH_FORMAT_TF_TEXT:
        return importers.tfString(Text(data, size));
    case QND_GRAPH_FORMAT_ONNX_BINARY:
        return importers.onnxBuffer(data, size);
    case QND_GRAPH_FORMAT_ONNX_TEXT:
        return importers.onnxString(Text(data, size));
    }
    throw Exception(QND_ERROR_BAD_PARAMETER) << "Unsupported buffer type: " << static_cast<int32_t>(format);
}

} // namespace QND
