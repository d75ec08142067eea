// The ONNX model importer: a ModelProto read from a file, a buffer or a
// text, its graph inputs made placeholders, then its nodes parsed in file
// order into a graph of abstract operations.

#include "graph/onnx/onnx_parser.h"

#include <climits>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <google/protobuf/io/tokenizer.h>
#include <google/protobuf/io/zero_copy_stream_impl.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/text_format.h>

#include "common/utils/Narrow.h"
#include "graph/onnx/OnnxImport.h"
#include "graph/onnx/ParserContext.h"

namespace QND::ONNXGraph {

namespace {

// Deeper nesting than any model has (graphs inside attributes inside
// nodes) is refused instead of recursing without bound.
constexpr int kTextRecursionLimit = 100;

// The text parser's complaints are not printed: the importer reports the
// failure itself.
class SilentErrors final : public google::protobuf::io::ErrorCollector
{
public:
    void AddError(int, google::protobuf::io::ColumnNumber, const std::string&) override {}
    void AddWarning(int, google::protobuf::io::ColumnNumber, const std::string&) override {}
};

bool ParseText(google::protobuf::io::ZeroCopyInputStream* input, onnx::ModelProto& model)
{
    SilentErrors errors;
    google::protobuf::TextFormat::Parser parser;
    parser.RecordErrorsTo(&errors);
    parser.SetRecursionLimit(kTextRecursionLimit);
    return parser.Parse(input, &model);
}

// A regular file opened for reading; anything else (a missing path, a
// directory, a FIFO or device that could block or never end) is refused.
std::ifstream OpenModelFile(const char* path)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error) || error)
        throw Exception(QND_ERROR_FILE) << "Unable to open file: " << path;
    std::ifstream file(path, std::ios::in | std::ios::binary);
    if (!file)
        throw Exception(QND_ERROR_FILE) << "Unable to open file: " << path;
    return file;
}

// The protobuf parsers count bytes in signed 32 bits.
void CheckParserSize(uint64_t size)
{
    if (size > uint64_t(INT_MAX))
        throw Exception(QND_ERROR_BAD_PARAMETER)
            << "Model of " << size << " bytes is too large, at most " << int32_t(INT_MAX) << " bytes are supported";
}

constexpr unsigned int kNhwcToNchw[] = {0, 3, 1, 2};

// NHWC when a Transpose with perm 0, 3, 1, 2 (NHWC to NCHW) is anywhere
// among the nodes, else NCHW.
_qnd_data_layout ScanInputLayout(const onnx::GraphProto& graph)
{
    for (const onnx::NodeProto& node : graph.node()) {
        if (node.op_type() != "Transpose")
            continue;
        const std::vector<unsigned int> perm = AsVector<unsigned int>(ParserContext::Attr(node, "perm").ints());
        if (std::equal(perm.begin(), perm.end(), std::begin(kNhwcToNchw), std::end(kNhwcToNchw)))
            return QND_LAYOUT_NHWC;
    }
    return QND_LAYOUT_NCHW;
}

void CreatePlaceholder(ParserContext& ctx, const onnx::ValueInfoProto& input)
{
    const onnx::TypeProto_Tensor& tensor = input.type().tensor_type();
    const std::vector<unsigned int> dims = ToDims(tensor.shape());
    const _qnd_dtype dtype = ToQndDType(tensor.elem_type());
    if (dims.size() > 5)
        throw Exception(QND_ERROR_BAD_PARAMETER)
            << "Input " << input.name() << " has " << uint64_t(dims.size()) << " dimensions, at most 5 are supported";
    const TensorInfo info(dtype, ctx.InputLayout(), dims);
    _qnd_op_desc desc{};
    desc.op_type = QND_OP_PLACEHOLDER;
    desc.name = input.name().c_str();
    desc.params.placeholder.tensor_info = info;
    ctx.CreateOperation(desc);
}

Graph<AbstractOp> ParseOnnxModel(const onnx::ModelProto& model)
{
    if (model.graph().node_size() == 0)
        throw Exception(QND_ERROR_PARSE) << "The graph has no nodes";
    Graph<AbstractOp> graph;
    ParserContext ctx(model, graph);
    ParseInputNodes(ctx);
    while (ctx.NumOnnxNodesLeft() > 0) {
        // Every parser consumes its node and at most the nodes left, so the
        // walk always ends.
        const int consumed = ParseNode(ctx);
        if (consumed < 1 || consumed > ctx.NumOnnxNodesLeft())
            throw Exception() << "Parser of " << ctx.OnnxNodeOpType() << " consumed " << consumed << " of "
                              << ctx.NumOnnxNodesLeft() << " nodes left";
        ctx.Advance(consumed);
    }
    return graph;
}

} // namespace

void ParseInputNodes(ParserContext& ctx)
{
    const onnx::GraphProto& graph = ctx.OnnxGraph();
    std::vector<const onnx::ValueInfoProto*> inputs;
    for (const onnx::ValueInfoProto& input : graph.input())
        if (ctx.InitializerIndex(input.name()) < 0)
            inputs.push_back(&input);
    if (inputs.empty())
        throw Exception() << "Graph inputs are not specified";
    ctx.SetInputLayout(ScanInputLayout(graph));
    for (const onnx::ValueInfoProto* input : inputs)
        CreatePlaceholder(ctx, *input);
}

Graph<AbstractOp> ParseBinaryFile(const char* path)
{
    std::ifstream file = OpenModelFile(path);
    onnx::ModelProto model;
    if (!model.ParseFromIstream(&file))
        throw Exception(QND_ERROR_PARSE) << "Error reading file: " << path;
    return ParseOnnxModel(model);
}

Graph<AbstractOp> ParseTextFile(const char* path)
{
    std::ifstream file = OpenModelFile(path);
    google::protobuf::io::IstreamInputStream stream(&file);
    onnx::ModelProto model;
    if (!ParseText(&stream, model))
        throw Exception(QND_ERROR_PARSE) << "Error parsing file data";
    return ParseOnnxModel(model);
}

Graph<AbstractOp> ParseString(const std::string& text)
{
    CheckParserSize(text.size());
    google::protobuf::io::ArrayInputStream stream(text.data(), static_cast<int>(text.size()));
    onnx::ModelProto model;
    if (!ParseText(&stream, model))
        throw Exception(QND_ERROR_PARSE) << "Error reading text protobuf:\n" << text;
    return ParseOnnxModel(model);
}

Graph<AbstractOp> ParseBuffer(const void* data, unsigned long size)
{
    CheckParserSize(size);
    if (data == nullptr && size != 0)
        throw Exception(QND_ERROR_BAD_PARAMETER) << "Bad model buffer";
    onnx::ModelProto model;
    if (!model.ParseFromArray(data, static_cast<int>(size)))
        throw Exception(QND_ERROR_PARSE) << "Error parsing buffer data";
    return ParseOnnxModel(model);
}

} // namespace QND::ONNXGraph
