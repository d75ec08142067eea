// The ONNX model importer: a ModelProto read from a file, a buffer or a
// text, its graph inputs made placeholders, then its nodes parsed in file
// order into a graph of abstract operations.

#include "graph/onnx/onnx_parser.h"

#include <fstream>

#include <google/protobuf/io/zero_copy_stream_impl.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include "common/utils/Narrow.h"
#include "graph/ModelFileReading.h"
#include "graph/onnx/OnnxImport.h"
#include "graph/onnx/ParserContext.h"

namespace QND::ONNXGraph {

namespace {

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
    const _qnd_data_layout layout = ctx.InputLayout();
    const TensorInfo info(dtype, layout, dims);
    _qnd_op_desc desc{};
    desc.op_type = QND_OP_PLACEHOLDER;
    desc.name = input.name().c_str();
    desc.params.placeholder.tensor_info = info;
    // Fewer axes than the layout has: the sizes fill its first slots, and
    // the model's own rank is kept beside them.
    ctx.SetRank(ctx.CreateOperation(desc), dims.size());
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
    if (!ParseModelText(&stream, model))
        throw Exception(QND_ERROR_PARSE) << "Error parsing file data";
    return ParseOnnxModel(model);
}

Graph<AbstractOp> ParseString(const std::string& text)
{
    CheckParserSize(text.size());
    google::protobuf::io::ArrayInputStream stream(text.data(), static_cast<int>(text.size()));
    onnx::ModelProto model;
    if (!ParseModelText(&stream, model))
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
