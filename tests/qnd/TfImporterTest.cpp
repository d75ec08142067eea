// The TensorFlow importer on graphs the tests write: one network read the
// same from all four forms, the dispatcher's and the parser context's
// texts, the translators that do more than copy (Const, Relu6,
// StridedSlice, VariableV2, the convolutions, padding, resizing, Fill),
// and hostile graphs through the public entry.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <google/protobuf/text_format.h>

#include <Ondrel_Brannox.h>

#include "Thrown.h"
#include "graph/ConvParams.h"
#include "graph/FamilyParams.h"
#include "graph/LoadGraph.h"
#include "graph/OwnParams.h"
#include "graph/tensorflow/ParserContext.h"
#include "graph/tensorflow/tf_parser.h"
#include "tensorflow_graph.pb.h"

// Named apart: the tests are compiled in batches with the ONNX tests.
namespace tf_importer_test {

using QND::AbstractOp;
using QND::Graph;
using QndTest::Thrown;

// A GraphDef written node by node.
class TfGraph
{
public:
    // Nodes keep the order of the calls, and the importer looks inputs up among the nodes before
    // them, so a test must add a node before its users unless it wants the lookup to fail. The
    // input names are copied and not checked. The returned reference lets the caller add
    // attributes or further inputs.
    tensorflow::NodeDef& Add(const std::string& name, const std::string& op, std::initializer_list<const char*> inputs = {})
    {
        tensorflow::NodeDef& node = *m_def.add_node();
        node.set_name(name);
        node.set_op(op);
        for (const char* input : inputs)
            node.add_input(input);
        return node;
    }

    // A float32 Placeholder of the given shape.
    tensorflow::NodeDef& Placeholder(const std::string& name, std::initializer_list<int64_t> shape,
                                     tensorflow::DataType type = tensorflow::DT_FLOAT)
    {
        // The "shape" attribute comes into being with its first size, so an empty list leaves the
        // node without one. Sizes are signed because TensorFlow writes an unknown size as -1.
        tensorflow::NodeDef& node = Add(name, "Placeholder");
        Type(node, "dtype", type);
        for (int64_t size : shape)
            Attr(node, "shape").mutable_shape()->add_dim()->set_size(size);
        return node;
    }

    // A Const with values in the typed list of its type.
    template <class T>
    tensorflow::NodeDef& Const(const std::string& name, tensorflow::DataType type, std::initializer_list<int64_t> shape,
                               std::initializer_list<T> values)
    {
        // The values may be fewer than the shape calls for. Several tests rely on this compact
        // form, in which the importer repeats the last value, or fills with zeros when there is
        // none.
        tensorflow::NodeDef& node = Add(name, "Const");
        Type(node, "dtype", type);
        tensorflow::TensorProto& tensor = *Attr(node, "value").mutable_tensor();
        // The type is written twice, in the node's "dtype" and in the tensor itself, as the
        // importer compares the two. A test for a mismatch changes one of them afterwards.
        tensor.set_dtype(type);
        for (int64_t size : shape)
            tensor.mutable_tensor_shape()->add_dim()->set_size(size);
        for (T value : values) {
            // Half values are passed as bit patterns, not as numbers: 0x3c00 stands for 1.0. Any
            // type other than float and half goes to the int32 list, so this helper suits no wider
            // type.
            if (type == tensorflow::DT_FLOAT)
                tensor.add_float_val(static_cast<float>(value));
            else if (type == tensorflow::DT_HALF)
                tensor.add_half_val(static_cast<int32_t>(value));
            else
                tensor.add_int_val(static_cast<int32_t>(value));
        }
        return node;
    }

    // A vector constant whose shape is the number of its values, so nothing is left to repeat.
    tensorflow::NodeDef& Ints(const std::string& name, std::initializer_list<int32_t> values)
    {
        return Const<int32_t>(name, tensorflow::DT_INT32, {int64_t(values.size())}, values);
    }

    // The map's operator[] inserts a missing key, so asking for an attribute is enough to create
    // it. Use this to write, not to find out whether an attribute is there.
    static tensorflow::AttrValue& Attr(tensorflow::NodeDef& node, const std::string& key)
    {
        return (*node.mutable_attr())[key];
    }
    static void Type(tensorflow::NodeDef& node, const std::string& key, tensorflow::DataType type)
    {
        Attr(node, key).set_type(type);
    }
    static void List(tensorflow::NodeDef& node, const std::string& key, std::initializer_list<int64_t> values)
    {
        // The list is made before the loop so that an empty one still leaves an attribute of list
        // kind. The cases with empty strides and empty squeeze_dims depend on that, as an absent
        // attribute is another situation for the importer.
        auto* list = Attr(node, key).mutable_list();
        for (int64_t value : values)
            list->add_i(value);
    }

    std::string Binary() const { return m_def.SerializeAsString(); }
    tensorflow::GraphDef& Def() { return m_def; }

private:
    tensorflow::GraphDef m_def;
};

Graph<AbstractOp> Import(const TfGraph& graph)
{
    // The graph goes through its serialized form, so the parser's entry is tested along with the
    // translators. The bytes die with this function, hence the returned graph must not point into
    // them.
    const std::string bytes = graph.Binary();
    return QND::TFGraph::ParseBuffer(bytes.data(), bytes.size());
}

// Meant for graphs that must fail; it returns the status and text of the error so that both can be
// compared at once.
std::pair<_qnd_status, std::string> ImportError(const TfGraph& graph)
{
    return Thrown([&] { Import(graph); });
}

// "name:Type(input,...)" per node, in the order of addition.
std::string Describe(const Graph<AbstractOp>& graph)
{
    std::ostringstream text;
    for (const auto* node : graph.GetNodes()) {
        text << node->op->Name() << ":" << node->op->TypeString() << "(";
        // The first input has no separator before it, so a node without inputs prints as
        // "name:Type()". Every node is followed by a space, the last one too, and the expected
        // strings must end with it.
        const char* separator = "";
        for (const auto* input : node->inputs) {
            text << separator << input->op->Name();
            separator = ",";
        }
        text << ") ";
    }
    return text.str();
}

// A record of another type makes the cast throw std::bad_cast, which fails the test. The result
// refers into the graph, so a graph made on the spot may be used only within the same expression.
template <class X>
const X& Record(const Graph<AbstractOp>& graph, const std::string& name)
{
    return dynamic_cast<const X&>(graph.GetNode(name)->op->GetBasicParams());
}

std::vector<int32_t> IntData(const Graph<AbstractOp>& graph, const std::string& name)
{
    // The constant must hold 4-byte integers, as the type is not checked here. Copying with memcpy
    // avoids reading the bytes through an int pointer, which alignment and aliasing rules could
    // forbid.
    const auto& data = Record<QND::ConstParams>(graph, name).data;
    std::vector<int32_t> values(data.size() / 4);
    std::memcpy(values.data(), data.data(), values.size() * 4);
    return values;
}

std::vector<float> FloatData(const Graph<AbstractOp>& graph, const std::string& name)
{
    // As in IntData, the caller has to know that the constant is float32; half data would be read
    // in pairs.
    const auto& data = Record<QND::ConstParams>(graph, name).data;
    std::vector<float> values(data.size() / 4);
    std::memcpy(values.data(), data.data(), values.size() * 4);
    return values;
}

// A small convolutional network in protobuf text, with fields the schema
// leaves out (the function library) and ones the importer ignores.
constexpr char kConvNetText[] = R"(node {
  name: "x"
  op: "Placeholder"
  device: "/device:CPU:0"
  attr { key: "dtype" value { type: DT_FLOAT } }
  attr { key: "shape" value { shape { dim { size: -1 } dim { size: 8 } dim { size: 8 } dim { size: 1 } } } }
}
node {
  name: "conv/weights"
  op: "Const"
  attr { key: "dtype" value { type: DT_FLOAT } }
  attr { key: "value" value { tensor { dtype: DT_FLOAT
    tensor_shape { dim { size: 3 } dim { size: 3 } dim { size: 1 } dim { size: 2 } } float_val: 0.25 } } }
}
node {
  name: "conv"
  op: "Conv2D"
  input: "x"
  input: "conv/weights"
  attr { key: "T" value { type: DT_FLOAT } }
  attr { key: "padding" value { s: "SAME" } }
  attr { key: "strides" value { list { i: 1 i: 1 i: 1 i: 1 } } }
  attr { key: "data_format" value { s: "NHWC" } }
}
node {
  name: "bias"
  op: "Const"
  attr { key: "dtype" value { type: DT_FLOAT } }
  attr { key: "value" value { tensor { dtype: DT_FLOAT tensor_shape { dim { size: 2 } } float_val: 0.5 float_val: -1 } } }
}
node { name: "biased" op: "BiasAdd" input: "conv" input: "bias" }
node { name: "r6" op: "Relu6" input: "biased" }
node {
  name: "pool"
  op: "MaxPool"
  input: "r6"
  attr { key: "ksize" value { list { i: 1 i: 2 i: 2 i: 1 } } }
  attr { key: "strides" value { list { i: 1 i: 2 i: 2 i: 1 } } }
  attr { key: "padding" value { s: "VALID" } }
}
node {
  name: "shape"
  op: "Const"
  attr { key: "dtype" value { type: DT_INT32 } }
  attr { key: "value" value { tensor { dtype: DT_INT32 tensor_shape { dim { size: 2 } } int_val: -1 int_val: 32 } } }
}
node { name: "flat" op: "Reshape" input: "pool" input: "shape" }
library { function { signature { name: "unused" } } }
versions { producer: 27 }
)";

// Relu6 appears as three nodes, and pool reads r6/Min although the source names r6. The other
// nodes keep the names and the order of the source.
constexpr char kConvNetGraph[] =
    "x:Placeholder() conv/weights:Const() conv:Conv(x,conv/weights) bias:Const() biased:BiasAdd(conv,bias) "
    "r6:Relu(biased) r6/Relu6_const:Const() r6/Min:Min(r6,r6/Relu6_const) pool:MaxPool(r6/Min) shape:Const() "
    "flat:Reshape(pool,shape) ";

class QndTfImporter : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id keeps test processes that run at the same time out of each other's files.
        // Tests within one process use the same path one after another, which works because
        // TearDown removes the whole directory.
        m_dir = std::filesystem::temp_directory_path() / ("qnd_tf_importer_" + std::to_string(getpid()));
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::string Write(const std::string& name, const std::string& bytes)
    {
        const std::string path = (m_dir / name).string();
        // The stream is a temporary and is closed at the end of the statement, so the file is
        // complete before its path is returned. An existing file of that name is overwritten.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // The text encoded by protoc with our schema.
    std::string Encode(const std::string& text)
    {
        const std::string input = Write("in.pbtxt", text);
        const std::string output = (m_dir / "out.pb").string();
        // The command runs in a shell, which handles the two redirections: protoc reads the text
        // from one file and writes the binary message to the other.
        const std::string command = std::string(QND_PROTOC) + " --encode=tensorflow.GraphDef -I " + QND_TF_PROTO_ROOT +
                                    " " + QND_TF_PROTO_ROOT + "/tensorflow_graph.proto < " + input + " > " + output;
        // An expectation and not an assertion, because gtest assertions cannot be used in a
        // function that returns a value. The caller therefore has to make sure that the result is
        // not empty.
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream in(output, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::filesystem::path m_dir;
};

TEST_F(QndTfImporter, ConvNetReadsTheSameFromEveryForm)
{
    // protoc refuses the field our schema does not have; the binary form
    // carries everything else.
    std::string known = kConvNetText;
    // Erases from the first "library" up to the first "versions", so the versions line stays. Both
    // words must occur in the text, in this order.
    known.erase(known.find("library"), known.find("versions") - known.find("library"));
    const std::string binary = Encode(known);
    ASSERT_FALSE(binary.empty());
    const std::string pb = Write("net.pb", binary);
    const std::string pbtxt = Write("net.pbtxt", kConvNetText);

    std::vector<Graph<AbstractOp>> graphs;
    // The file loads name no format, while the buffer loads must say which one they hold. The size
    // of the text leaves out the terminating zero of the literal, which is not part of the graph.
    graphs.push_back(QND::LoadGraphFromFile(pb.c_str()));
    graphs.push_back(QND::LoadGraphFromFile(pbtxt.c_str()));
    graphs.push_back(QND::LoadGraphFromBuffer(binary.data(), binary.size(), QND_GRAPH_FORMAT_TF_BINARY));
    graphs.push_back(QND::LoadGraphFromBuffer(kConvNetText, sizeof kConvNetText - 1, QND_GRAPH_FORMAT_TF_TEXT));
    for (const auto& graph : graphs) {
        EXPECT_EQ(Describe(graph), kConvNetGraph);
        const auto& input = Record<QND::PlaceholderParams>(graph, "x");
        EXPECT_EQ(input.layout, QND_LAYOUT_NHWC);
        // The unknown batch size, -1 in the source, is stored as 0, which is how the library
        // writes an unspecified size.
        EXPECT_EQ(input.dims, (std::vector<uint32_t>{0, 8, 8, 1}));
        EXPECT_EQ(Record<QND::ConstParams>(graph, "conv/weights").layout, QND_LAYOUT_HWIO);
        // The compact float_val repeats over all 18 weights.
        EXPECT_EQ(FloatData(graph, "conv/weights"), std::vector<float>(18, 0.25f));
        EXPECT_EQ(FloatData(graph, "bias"), (std::vector<float>{0.5f, -1.0f}));
        EXPECT_EQ(IntData(graph, "shape"), (std::vector<int32_t>{-1, 32}));
        const auto& conv = Record<QND::ConvParams>(graph, "conv");
        EXPECT_EQ(conv.padding_type, QND_PADDING_SAME_UPPER);
        // Four strides in NHWC order come down to the two for height and width, as do the kernel
        // and strides of the pool below: {1, 2, 2, 1} is stored as {2, 2}.
        EXPECT_EQ(conv.strides, (std::vector<uint32_t>{1, 1}));
        // No "dilations": the builder's 1.
        EXPECT_EQ(conv.dilations, (std::vector<uint32_t>{1, 1}));
        const auto& pool = Record<QND::PoolParams>(graph, "pool");
        EXPECT_EQ(pool.kernel_size, (std::vector<uint32_t>{2, 2}));
        EXPECT_EQ(pool.strides, (std::vector<uint32_t>{2, 2}));
        EXPECT_EQ(pool.padding_type, QND_PADDING_VALID);
    }
}

TEST_F(QndTfImporter, GraphWithoutNodesIsRefusedByEveryEntry)
{
    // No bytes at all are a valid protobuf message with every field unset, so parsing succeeds and
    // the refusal has to come from a check of the node count. The text file goes the same way with
    // a message that has other content but no nodes.
    const std::string pb = Write("empty.pb", "");
    const std::string pbtxt = Write("empty.pbtxt", "versions { producer: 1 }\n");
    const std::pair<_qnd_status, std::string> expected = {QND_ERROR_PARSE, "The graph has no nodes"};
    EXPECT_EQ(Thrown([&] { QND::LoadGraphFromFile(pb.c_str()); }), expected);
    EXPECT_EQ(Thrown([&] { QND::LoadGraphFromFile(pbtxt.c_str()); }), expected);
    EXPECT_EQ(Thrown([] { QND::LoadGraphFromBuffer("", 0, QND_GRAPH_FORMAT_TF_BINARY); }), expected);
    EXPECT_EQ(Thrown([] { QND::LoadGraphFromBuffer("", 0, QND_GRAPH_FORMAT_TF_TEXT); }), expected);
}

TEST_F(QndTfImporter, ReadingFailures)
{
    const std::string missing = (m_dir / "missing.pb").string();
    const std::string directory = (m_dir / "dir.pbtxt").string();
    // A directory can be opened for reading on some platforms, so this case makes sure that it
    // ends in the same error as a file that does not exist.
    std::filesystem::create_directories(directory);
    const std::string garbage = Write("garbage.pb", "\x0a\xff\xff\xff\x0f");
    const std::string badText = Write("bad.pbtxt", "node { name: ");
    EXPECT_EQ(Thrown([&] { QND::TFGraph::ParseBinaryFile(missing.c_str()); }),
              std::make_pair(QND_ERROR_FILE, "Unable to open file: " + missing));
    EXPECT_EQ(Thrown([&] { QND::TFGraph::ParseTextFile(directory.c_str()); }),
              std::make_pair(QND_ERROR_FILE, "Unable to open file: " + directory));
    EXPECT_EQ(Thrown([&] { QND::TFGraph::ParseBinaryFile(garbage.c_str()); }),
              std::make_pair(QND_ERROR_PARSE, "Error reading file: " + garbage));
    // The text of this error leaves out the path, unlike the one for a binary file above.
    EXPECT_EQ(Thrown([&] { QND::TFGraph::ParseTextFile(badText.c_str()); }),
              std::make_pair(QND_ERROR_PARSE, std::string("Error parsing file data")));
    EXPECT_EQ(Thrown([] { QND::TFGraph::ParseString("node { op: 5 "); }),
              std::make_pair(QND_ERROR_PARSE, std::string("Error reading text protobuf:\nnode { op: 5 ")));
    EXPECT_EQ(Thrown([] { QND::TFGraph::ParseBuffer("\x0a\x05", 2); }),
              std::make_pair(QND_ERROR_PARSE, std::string("Error parsing buffer data")));
    // 2^31 is one more than an int can hold, and protobuf takes the size of a buffer as an int.
    // The literal holds no such amount of data, so the refusal must come before anything is read.
    EXPECT_EQ(Thrown([] { QND::TFGraph::ParseBuffer("", 1ul << 31); }).first, QND_ERROR_BAD_PARAMETER);
}

TEST_F(QndTfImporter, NodeErrorsCarryTheNodeAndTheInnerStatus)
{
    const auto graphWith = [](auto&& add) {
        TfGraph graph;
        graph.Placeholder("conv_a", {1, 4, 4, 1});
        graph.Add("init", "NoOpLater");
        // The node is taken out again at once, so the case starts from a graph with conv_a alone
        // and "^init" names no node in it.
        graph.Def().mutable_node()->RemoveLast();
        add(graph);
        return ImportError(graph);
    };
    // The texts share the prefix with the name and type of the node being translated, while the
    // status is that of the inner error and differs from row to row. An input counts as written:
    // "^init" is one more input for Relu, and "conv_a:0" is looked up with its suffix and not
    // found.
    const struct
    {
        std::function<void(TfGraph&)> add;
        _qnd_status status;
        std::string text;
    } cases[] = {
        {[](TfGraph& g) { g.Add("n", "FusedBatchNormV3", {"conv_a"}); }, QND_ERROR_UNSUPPORTED,
         "Error parsing n (FusedBatchNormV3): Not implemented: FusedBatchNormV3"},
        {[](TfGraph& g) { g.Add("r", "Relu", {"conv_a", "^init"}); }, QND_ERROR_INTERNAL,
         "Error parsing r (Relu): Expected 1 inputs, got 2: conv_a, ^init"},
        {[](TfGraph& g) { g.Add("r", "Relu", {"conv_a:0"}); }, QND_ERROR_INTERNAL,
         "Error parsing r (Relu): Operation not found: conv_a:0. Ensure the graph is valid and topologically sorted"},
        {[](TfGraph& g) {
             // The input exists, but after its user. Nodes are translated in the order of the
             // file, so at this point it is as unknown as a name that is nowhere in the graph.
             g.Add("r", "Relu", {"later"});
             g.Add("later", "Relu", {"conv_a"});
         },
         QND_ERROR_INTERNAL,
         "Error parsing r (Relu): Operation not found: later. Ensure the graph is valid and topologically sorted"},
        {[](TfGraph& g) { g.Add("e", "Elu", {"conv_a"}); }, QND_ERROR_INTERNAL,
         "Error parsing e (Elu): Attribute not found: alpha"},
        {[](TfGraph& g) { g.Placeholder("p", {1}, tensorflow::DT_INT64); }, QND_ERROR_INTERNAL,
         "Error parsing p (Placeholder): Unsupported TF data type: 9"},
        {[](TfGraph& g) {
             // The translator needs the node that follows the variable. Here that is a Relu, and
             // in the next row there is none at all, so the end of the list must be checked before
             // looking ahead; both give the same text.
             auto& v = g.Add("v", "VariableV2");
             (void)v;
             g.Add("r", "Relu", {"conv_a"});
         },
         QND_ERROR_UNSUPPORTED, "Error parsing v (VariableV2): Expected Assign after Variable"},
        {[](TfGraph& g) { g.Add("v", "VariableV2"); }, QND_ERROR_UNSUPPORTED,
         "Error parsing v (VariableV2): Expected Assign after Variable"},
        {[](TfGraph& g) {
             // An Assign does follow, but its first input names another variable, so it cannot
             // supply the value of v.
             g.Add("v", "VariableV2");
             g.Add("a", "Assign", {"w", "conv_a"});
         },
         QND_ERROR_UNSUPPORTED, "Error parsing v (VariableV2): Assign after Variable has input: w, expected: v"},
        {[](TfGraph& g) {
             // The words for padding are case-sensitive: "SAME" is accepted in the network above.
             auto& conv = g.Add("c", "Conv2D", {"conv_a", "conv_a"});
             TfGraph::Attr(conv, "padding").set_s("same");
             TfGraph::List(conv, "strides", {1, 1, 1, 1});
         },
         QND_ERROR_INTERNAL, "Error parsing c (Conv2D): Unknown padding: same"},
        {[](TfGraph& g) {
             // Height and width are entries 1 and 2 of the list. With two values the first is
             // there and the second is not, hence the "at least 3"; the empty list of the next row
             // already fails at entry 1 and asks for 2.
             auto& conv = g.Add("c", "Conv2D", {"conv_a", "conv_a"});
             TfGraph::Attr(conv, "padding").set_s("VALID");
             TfGraph::List(conv, "strides", {1, 1});
         },
         QND_ERROR_BAD_PARAMETER, "Error parsing c (Conv2D): Bad strides parameter: 2 values, expected at least 3"},
        {[](TfGraph& g) {
             auto& pool = g.Add("p", "AvgPool", {"conv_a"});
             TfGraph::Attr(pool, "padding").set_s("VALID");
             TfGraph::List(pool, "ksize", {1, 2, 2, 1});
             TfGraph::List(pool, "strides", {});
         },
         QND_ERROR_BAD_PARAMETER, "Error parsing p (AvgPool): Bad strides parameter: 0 values, expected at least 2"},
        {[](TfGraph& g) {
             // Resizing works only with align_corners present and false: true is refused here, and
             // a node without the attribute fails in the next row.
             auto& resize = g.Add("rs", "ResizeBicubic", {"conv_a", "conv_a"});
             TfGraph::Attr(resize, "align_corners").set_b(true);
         },
         QND_ERROR_INTERNAL, "Error parsing rs (ResizeBicubic): align_corners is unsupported"},
        {[](TfGraph& g) { g.Add("rs", "ResizeNearestNeighbor", {"conv_a", "conv_a"}); }, QND_ERROR_INTERNAL,
         "Error parsing rs (ResizeNearestNeighbor): Attribute not found: align_corners"},
        {[](TfGraph& g) {
             g.Ints("shape", {1, 2});
             g.Const<float>("value", tensorflow::DT_FLOAT, {}, {2.0f});
             g.Add("f", "Fill", {"shape", "value"});
         },
         QND_ERROR_INTERNAL, "Error parsing f (Fill): Unspecified operation output layout"},
        {[](TfGraph& g) {
             // Each value is a valid axis of the input, so it is the count of six that is refused.
             // The Mean case further down does the same with axes from a constant.
             auto& squeeze = g.Add("s", "Squeeze", {"conv_a"});
             TfGraph::List(squeeze, "squeeze_dims", {0, 1, 2, 3, 0, 1});
         },
         QND_ERROR_BAD_PARAMETER, "Error parsing s (Squeeze): Too many values: 6, at most 5"},
        {[](TfGraph& g) { g.Placeholder("p6", {1, 1, 1, 1, 1, 1}); }, QND_ERROR_BAD_PARAMETER,
         "Error parsing p6 (Placeholder): Too many tensor dimensions: 6"},
        {[](TfGraph& g) {
             auto& p = g.Add("p", "Placeholder");
             TfGraph::Type(p, "dtype", tensorflow::DT_FLOAT);
             // This creates the list without putting a shape in it, so the translator finds the
             // attribute but has no first entry to read.
             TfGraph::Attr(p, "_output_shapes").mutable_list();
         },
         QND_ERROR_BAD_PARAMETER, "Error parsing p (Placeholder): Bad _output_shapes parameter: 0 values, expected at least 1"},
        {[](TfGraph& g) {
             // A negative count must be refused before it is used as a number of inputs.
             auto& concat = g.Add("c", "ConcatV2", {"conv_a"});
             TfGraph::Attr(concat, "N").set_i(-1);
         },
         QND_ERROR_BAD_PARAMETER, "Error parsing c (ConcatV2): Bad N parameter: -1"},
        {[](TfGraph& g) {
             g.Ints("axes", {1, 2, 3, 0, 1, 2});
             g.Add("m", "Mean", {"conv_a", "axes"});
         },
         QND_ERROR_BAD_PARAMETER, "Error parsing m (Mean): Too many values: 6, at most 5"},
        {[](TfGraph& g) { g.Add("t", "Transpose", {"conv_a", "conv_a"}); }, QND_ERROR_INTERNAL,
         "Error parsing t (Transpose): Requested params for Const, having params for Placeholder"},
    };
    for (const auto& c : cases) {
        // Each case gets a graph of its own, so one row cannot affect the next.
        const auto [status, text] = graphWith(c.add);
        EXPECT_EQ(status, c.status) << c.text;
        EXPECT_EQ(text, c.text);
    }
}

TEST_F(QndTfImporter, ControlInputsOfPlaceholdersAndConstantsAreNotRead)
{
    TfGraph graph;
    // No node is called init, so the import would fail if the control input were looked up. Relu,
    // by contrast, counts such an input and refuses it in the test above.
    graph.Placeholder("x", {1, 2, 2, 1}).add_input("^init");
    graph.Const<float>("c", tensorflow::DT_FLOAT, {}, {1.0f}).add_input("^init");
    // An attribute of another kind reads as the expected kind's default.
    auto& elu = graph.Add("e", "Elu", {"x"});
    TfGraph::Attr(elu, "alpha").set_i(3);
    const auto imported = Import(graph);
    EXPECT_EQ(Describe(imported), "x:Placeholder() c:Const() e:Elu(x) ");
}

TEST_F(QndTfImporter, Constants)
{
    TfGraph graph;
    // The first two constants have the same type, shape and value and differ only in name. Their
    // layouts, HWIO and NHWC below, therefore depend on the name.
    graph.Const<float>("conv_a/weights", tensorflow::DT_FLOAT, {3, 3, 1, 8}, {1.0f});
    graph.Const<float>("v/initial_value/x", tensorflow::DT_FLOAT, {3, 3, 1, 8}, {1.0f});
    graph.Const<float>("s", tensorflow::DT_FLOAT, {}, {0.5f});
    graph.Const<float>("m", tensorflow::DT_FLOAT, {2, 2}, {1.0f, 2.0f});
    graph.Const<int32_t>("h", tensorflow::DT_HALF, {3}, {0x3c00, 0x4000});
    graph.Const<int32_t>("z", tensorflow::DT_INT32, {2}, {});
    // The typed list stays empty and the values are set as raw bytes afterwards, 8 bytes for two
    // floats, in the byte order of the host.
    auto& content = graph.Const<float>("raw", tensorflow::DT_FLOAT, {2}, {});
    const float raw[] = {3.0f, -4.0f};
    TfGraph::Attr(content, "value").mutable_tensor()->set_tensor_content(std::string(
        reinterpret_cast<const char*>(raw), sizeof raw));
    const auto imported = Import(graph);
    EXPECT_EQ(Record<QND::ConstParams>(imported, "conv_a/weights").layout, QND_LAYOUT_HWIO);
    EXPECT_EQ(Record<QND::ConstParams>(imported, "conv_a/weights").dims, (std::vector<uint32_t>{3, 3, 1, 8}));
    EXPECT_EQ(Record<QND::ConstParams>(imported, "v/initial_value/x").layout, QND_LAYOUT_NHWC);
    EXPECT_EQ(Record<QND::ConstParams>(imported, "s").layout, QND_LAYOUT_SCALAR);
    EXPECT_EQ(FloatData(imported, "s"), std::vector<float>{0.5f});
    EXPECT_EQ(Record<QND::ConstParams>(imported, "m").layout, QND_LAYOUT_HW);
    // Two values for four items: the last one given fills the rest.
    EXPECT_EQ(FloatData(imported, "m"), (std::vector<float>{1.0f, 2.0f, 2.0f, 2.0f}));
    // Half patterns are stored as two bytes each, low byte first. The shape asks for three items
    // and two are given, so 0x4000 appears twice.
    EXPECT_EQ(Record<QND::ConstParams>(imported, "h").data, (std::vector<uint8_t>{0x00, 0x3c, 0x00, 0x40, 0x00, 0x40}));
    // With no value to repeat, the items become zeros.
    EXPECT_EQ(IntData(imported, "z"), (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(FloatData(imported, "raw"), (std::vector<float>{3.0f, -4.0f}));
}

TEST_F(QndTfImporter, ConstantsThatDoNotImport)
{
    // Unlike the helper of the node errors, this one starts from an empty graph, because a
    // constant needs no input.
    const auto error = [](auto&& add) {
        TfGraph graph;
        add(graph);
        return ImportError(graph);
    };
    using Add = std::function<void(TfGraph&)>;
    // A typed list may be shorter than the shape but not longer, so 3 values for 2 items are
    // refused. Raw bytes must match exactly: 4 floats need 16 bytes, and 4 are not repeated. The
    // large constant has 2^34 items of 4 bytes, 68719476736 bytes in all, and one size of 2^32
    // does not fit the 32-bit sizes of the library.
    const struct
    {
        Add add;
        _qnd_status status;
        std::string text;
    } cases[] = {
        {[](TfGraph& g) { g.Const<float>("c", tensorflow::DT_FLOAT, {2, 3, 4}, {1.0f}); }, QND_ERROR_INTERNAL,
         "Error parsing c (Const): Unknown data layout, shape: 2, 3, 4"},
        {[](TfGraph& g) {
             auto& c = g.Const<float>("c", tensorflow::DT_FLOAT, {2}, {1.0f});
             // Only the tensor's own type changes; the node's "dtype" stays float32.
             TfGraph::Attr(c, "value").mutable_tensor()->set_dtype(tensorflow::DT_HALF);
         },
         QND_ERROR_INTERNAL, "Error parsing c (Const): Mismatching data type: float32 and tensor data type: float16"},
        {[](TfGraph& g) { g.Const<float>("c", tensorflow::DT_FLOAT, {2}, {1.0f, 2.0f, 3.0f}); }, QND_ERROR_INTERNAL,
         "Error parsing c (Const): Constant c holds 3 values, expected at most 2"},
        {[](TfGraph& g) {
             auto& c = g.Const<float>("c", tensorflow::DT_FLOAT, {4}, {});
             TfGraph::Attr(c, "value").mutable_tensor()->set_tensor_content("abcd");
         },
         QND_ERROR_INTERNAL, "Error parsing c (Const): Constant c holds 4 bytes of data, expected 16"},
        {[](TfGraph& g) { g.Const<float>("c", tensorflow::DT_FLOAT, {-1, 2}, {1.0f}); }, QND_ERROR_BAD_SHAPE,
         "Error parsing c (Const): Shape has unspecified dimensions: (float32, HW, [?, 2])"},
        // 64 GiB declared by one value: refused before anything is allocated.
        {[](TfGraph& g) { g.Const<float>("c", tensorflow::DT_FLOAT, {65536, 65536, 2, 2}, {1.0f}); },
         QND_ERROR_BAD_SHAPE,
         "Error parsing c (Const): Constant c of 68719476736 bytes repeats its values beyond the 268435456 bytes "
         "allowed for such constants in one graph"},
        {[](TfGraph& g) { g.Const<float>("c", tensorflow::DT_FLOAT, {0xFFFFFFFFll + 1}, {1.0f}); }, QND_ERROR_INTERNAL,
         "Error parsing c (Const): Could not apply narrow cast for 4294967296"},
    };
    for (const auto& c : cases) {
        const auto [status, text] = error(c.add);
        EXPECT_EQ(status, c.status) << c.text;
        EXPECT_EQ(text, c.text);
    }
}

// The allowance for repeated values is one sum over the whole import.
TEST_F(QndTfImporter, RepeatedValuesShareOneAllowance)
{
    tensorflow::GraphDef def;
    Graph<AbstractOp> graph;
    // The context is made directly on an empty graph, so the sum can be brought to its limit
    // without constants of that size.
    QND::TFGraph::ParserContext ctx(def, graph);
    constexpr uint64_t kMax = QND::TFGraph::ParserContext::kMaxExpandedBytes;
    // The first two charges add up to exactly the allowance and are accepted; one more byte is
    // refused. The text gives the size of the constant that went over, 1 byte, and not the sum so
    // far.
    ctx.ChargeExpandedBytes("a", kMax - 8);
    ctx.ChargeExpandedBytes("b", 8);
    EXPECT_EQ(Thrown([&] { ctx.ChargeExpandedBytes("c", 1); }),
              std::make_pair(QND_ERROR_BAD_SHAPE, std::string("Constant c of 1 bytes repeats its values beyond the "
                                                              "268435456 bytes allowed for such constants in one "
                                                              "graph")));
}

TEST_F(QndTfImporter, Relu6IsReluThenMinimumWithSix)
{
    TfGraph graph;
    // A half input shows that the constant takes its type from the input: comparing half values
    // with a float32 six would mix types in the Min.
    graph.Placeholder("x", {1, 2, 2, 1}, tensorflow::DT_HALF);
    graph.Add("r6", "Relu6", {"x"});
    // The node names r6, yet it must receive r6/Min. Later uses of the source name have to lead to
    // the last of the new nodes, or the upper bound would be skipped.
    graph.Add("out", "Sigmoid", {"r6"});
    const auto imported = Import(graph);
    EXPECT_EQ(Describe(imported),
              "x:Placeholder() r6:Relu(x) r6/Relu6_const:Const() r6/Min:Min(r6,r6/Relu6_const) out:Sigmoid(r6/Min) ");
    const auto& six = Record<QND::ConstParams>(imported, "r6/Relu6_const");
    EXPECT_EQ(six.dtype, QND_DTYPE_FLOAT16);
    EXPECT_EQ(six.layout, QND_LAYOUT_SCALAR);
    // The pattern 0x4600 is 1.5 * 2^2 = 6 in half precision, low byte first.
    EXPECT_EQ(six.data, (std::vector<uint8_t>{0x00, 0x46}));
}

TEST_F(QndTfImporter, StridedSliceBecomesSliceWithItsOwnConstants)
{
    // Bit i of a mask belongs to entry i. A set end bit gives INT32_MAX, as in the first row. An
    // ellipsis stands for rank - entries + 1 axes, each taken whole: 4 - 2 + 1 = 3 in the second
    // row, so the entry 1 to 3 moves to axis 3. In the last row it is 4 - 5 + 1 = 0, so the
    // ellipsis entry is dropped and the other four stay.
    const struct
    {
        std::initializer_list<int32_t> begin, end, strides;
        int64_t beginMask, endMask, ellipsisMask;
        std::vector<int32_t> starts, ends, steps;
    } cases[] = {
        {{0, 1}, {0, 3}, {1, 1}, 1, 1, 0, {0, 1}, {INT32_MAX, 3}, {1, 1}},
        {{0, 1}, {0, 3}, {1, 1}, 0, 0, 1, {0, 0, 0, 1}, {INT32_MAX, INT32_MAX, INT32_MAX, 3}, {1, 1, 1, 1}},
        {{1, 0}, {3, 0}, {2, 1}, 0, 0, 2, {1, 0, 0, 0}, {3, INT32_MAX, INT32_MAX, INT32_MAX}, {2, 1, 1, 1}},
        {{1, 0, 0, 0, 0}, {2, 1, 1, 1, 1}, {1, 1, 1, 1, 1}, 0, 0, 2, {1, 0, 0, 0}, {2, 1, 1, 1}, {1, 1, 1, 1}},
    };
    for (const auto& c : cases) {
        TfGraph graph;
        graph.Placeholder("x", {2, 4, 4, 3});
        graph.Ints("b", c.begin);
        graph.Ints("e", c.end);
        graph.Ints("s", c.strides);
        auto& slice = graph.Add("ss", "StridedSlice", {"x", "b", "e", "s"});
        TfGraph::Attr(slice, "begin_mask").set_i(c.beginMask);
        TfGraph::Attr(slice, "end_mask").set_i(c.endMask);
        TfGraph::Attr(slice, "ellipsis_mask").set_i(c.ellipsisMask);
        TfGraph::Attr(slice, "new_axis_mask").set_i(0);
        TfGraph::Attr(slice, "shrink_axis_mask").set_i(0);
        // The new constants are added just before the slice and are named after it, so they cannot
        // clash with those of another slice.
        const auto imported = Import(graph);
        // The inputs' constants are gone: nothing else uses them.
        EXPECT_EQ(Describe(imported), "x:Placeholder() ss/axes:Const() ss/starts:Const() ss/ends:Const() "
                                      "ss/strides:Const() ss:Slice(x,ss/axes,ss/starts,ss/ends,ss/strides) ");
        EXPECT_EQ(IntData(imported, "ss/axes"), (std::vector<int32_t>{0, 1, 2, 3}));
        // The starts, ends and steps keep the number of entries given unless an ellipsis widens
        // them: the first row stays at two.
        EXPECT_EQ(IntData(imported, "ss/starts"), c.starts);
        EXPECT_EQ(IntData(imported, "ss/ends"), c.ends);
        EXPECT_EQ(IntData(imported, "ss/strides"), c.steps);
        EXPECT_EQ(Record<QND::ConstParams>(imported, "ss/starts").layout, QND_LAYOUT_C);
    }
}

TEST_F(QndTfImporter, StridedSliceRefusals)
{
    // With six entries the ellipsis would have to cover 4 - 6 + 1 = -1 axes. The last row sets no
    // mask and fails because there are fewer ends than begins.
    const struct
    {
        const char* mask;
        std::initializer_list<int32_t> begin, end;
        _qnd_status status;
        std::string text;
    } cases[] = {
        {"new_axis_mask", {0}, {1}, QND_ERROR_UNSUPPORTED, "Non-zero new_axis_mask is unsupported"},
        {"shrink_axis_mask", {0}, {1}, QND_ERROR_UNSUPPORTED, "Non-zero shrink_axis_mask is unsupported"},
        {"ellipsis_mask", {0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1}, QND_ERROR_BAD_PARAMETER,
         "The ellipsis of 6 slice entries cannot cover an input of rank 4"},
        {nullptr, {0, 0}, {1}, QND_ERROR_BAD_PARAMETER, "Bad end parameter: 1 values, expected at least 2"},
    };
    for (const auto& c : cases) {
        TfGraph graph;
        graph.Placeholder("x", {2, 4, 4, 3});
        graph.Ints("b", c.begin);
        graph.Ints("e", c.end);
        // The strides reuse the begin values merely to have as many entries; each row is refused
        // for another reason.
        graph.Ints("s", c.begin);
        auto& slice = graph.Add("ss", "StridedSlice", {"x", "b", "e", "s"});
        // Every mask is written, 1 for the one under test and 0 for the others. The null check
        // comes first because a std::string must not be made from a null pointer.
        for (const char* mask : {"begin_mask", "end_mask", "ellipsis_mask", "new_axis_mask", "shrink_axis_mask"})
            TfGraph::Attr(slice, mask).set_i(c.mask && std::string(c.mask) == mask ? 1 : 0);
        EXPECT_EQ(ImportError(graph), std::make_pair(c.status, "Error parsing ss (StridedSlice): " + c.text));
    }
}

TEST_F(QndTfImporter, StridedSliceKeepsConstantsOthersUse)
{
    TfGraph graph;
    graph.Placeholder("x", {2, 4, 4, 3});
    graph.Ints("b", {0});
    graph.Ints("e", {1});
    // This reads b before any slice does, so b has a user in the graph by the time the slices are
    // translated.
    graph.Add("early", "Shape", {"b"});
    // When ss1 is translated, ss2 is not in the graph yet, so its need for e shows only in the
    // source nodes still to come. A constant may go only when neither the graph nor the remaining
    // nodes use it.
    for (const char* name : {"ss1", "ss2"}) {
        // Both read the same begin, end and strides (e as both end and strides).
        auto& slice = graph.Add(name, "StridedSlice", {"x", "b", "e", "e"});
        for (const char* mask : {"begin_mask", "end_mask", "ellipsis_mask", "new_axis_mask", "shrink_axis_mask"})
            TfGraph::Attr(slice, mask).set_i(0);
    }
    graph.Add("late", "Shape", {"ss2"});
    const auto imported = Import(graph);
    // b has an earlier consumer, e a later StridedSlice: both stay, and the
    // second slice reads them.
    EXPECT_TRUE(imported.DoesNodeExist("b"));
    EXPECT_TRUE(imported.DoesNodeExist("e"));
    // The earlier user must still point to the same node, not just find one of that name.
    EXPECT_EQ(imported.GetNode("early")->inputs.at(0), imported.GetNode("b"));
    EXPECT_EQ(IntData(imported, "ss2/ends"), std::vector<int32_t>{1});

    // The last reader removes a constant read twice once.
    TfGraph single;
    single.Placeholder("x", {2, 4, 4, 3});
    single.Ints("e", {1});
    auto& slice = single.Add("ss", "StridedSlice", {"x", "e", "e", "e"});
    for (const char* mask : {"begin_mask", "end_mask", "ellipsis_mask", "new_axis_mask", "shrink_axis_mask"})
        TfGraph::Attr(slice, mask).set_i(0);
    // With no other reader the constant goes, although the slice names it three times; a second
    // removal would find nothing to remove.
    EXPECT_FALSE(Import(single).DoesNodeExist("e"));
}

TEST_F(QndTfImporter, VariableTakesItsAssign)
{
    TfGraph graph;
    graph.Const<float>("v/initial_value", tensorflow::DT_FLOAT, {1, 2, 2, 1}, {1.0f});
    graph.Add("v", "VariableV2");
    // This Assign follows the variable directly and is folded into it: v gets the initial value as
    // its input, and no node of this name is made. The later Assign does not follow a variable and
    // stays an operation of its own.
    graph.Add("v/Assign", "Assign", {"v", "v/initial_value"});
    graph.Add("next", "Identity", {"v"});
    graph.Add("store", "Assign", {"v", "next"});
    const auto imported = Import(graph);
    EXPECT_EQ(Describe(imported),
              "v/initial_value:Const() v:Variable(v/initial_value) next:Identity(v) store:Assign(v,next) ");
    EXPECT_FALSE(imported.DoesNodeExist("v/Assign"));
}

TEST_F(QndTfImporter, ConvolutionPads)
{
    // Builds a convolution whose height and width values all differ, so that a swap of the axes
    // shows. Both operations get an output_shape, but only the record of the transposed one is
    // read for it.
    const auto conv = [](std::initializer_list<int64_t> pads, const char* op = "Conv2D") {
        TfGraph graph;
        graph.Placeholder("x", {1, 8, 8, 1});
        graph.Const<float>("w", tensorflow::DT_FLOAT, {3, 3, 1, 1}, {1.0f});
        auto& node = graph.Add("c", op, {"x", "w"});
        TfGraph::Attr(node, "padding").set_s("EXPLICIT");
        TfGraph::Attr(node, "data_format").set_s("NHWC");
        TfGraph::List(node, "strides", {1, 2, 3, 1});
        TfGraph::List(node, "dilations", {1, 2, 1, 1});
        TfGraph::List(node, "explicit_paddings", pads);
        TfGraph::List(node, "output_shape", {16, 24});
        return graph;
    };
    for (const char* op : {"Conv2D", "Conv2DTranspose"}) {
        // The pads are (before, after) pairs for each axis in NHWC order: height has 1 and 2,
        // width has 3 and 4. The record regroups them by side, so pads_begin is {1, 3} and
        // pads_end {2, 4}.
        const auto imported = Import(conv({0, 0, 1, 2, 3, 4, 0, 0}, op));
        const auto& record = Record<QND::ConvParams>(imported, "c");
        EXPECT_EQ(record.padding_type, QND_PADDING_EXPLICIT);
        EXPECT_EQ(record.pads_begin, (std::vector<uint32_t>{1, 3})) << op; // top, left
        EXPECT_EQ(record.pads_end, (std::vector<uint32_t>{2, 4})) << op;   // bottom, right
        EXPECT_EQ(record.strides, (std::vector<uint32_t>{2, 3}));
        EXPECT_EQ(record.dilations, (std::vector<uint32_t>{2, 1}));
        // The node has no attribute for groups, so 1 is stored.
        EXPECT_EQ(record.num_groups, 1u);
    }
    // The imported graph is a temporary that lives until the end of this expression, long enough
    // for the comparison.
    EXPECT_EQ(Record<QND::Conv2DTransposeParams>(Import(conv({0, 0, 0, 0, 0, 0, 0, 0}, "Conv2DTranspose")), "c")
                  .output_shape,
              (std::vector<uint32_t>{16, 24}));
    // Six values cover three axes, while the check asks for two for each of four.
    EXPECT_EQ(ImportError(conv({0, 0, 1, 2, 3, 4})),
              std::make_pair(QND_ERROR_BAD_PARAMETER,
                             std::string("Error parsing c (Conv2D): Bad explicit_paddings parameter: 6, expected: 8")));
}

TEST_F(QndTfImporter, PaddingOperations)
{
    const auto pad = [](const char* op, const char* mode) {
        TfGraph graph;
        graph.Placeholder("x", {1, 4, 4, 1});
        // One row of (before, after) for each axis. The first column becomes pads_begin {0, 1, 3,
        // 0} and the second pads_end {0, 2, 4, 0}.
        graph.Const<int32_t>("p", tensorflow::DT_INT32, {4, 2}, {0, 0, 1, 2, 3, 4, 0, 0});
        graph.Const<float>("v", tensorflow::DT_FLOAT, {}, {1.5f});
        // Only PadV2 reads the fill value as its third input. For the other two operations the
        // constant v is in the graph but unused, so their stored value must stay 0.
        auto& node = std::string(op) == "PadV2" ? graph.Add("pad", op, {"x", "p", "v"}) : graph.Add("pad", op, {"x", "p"});
        if (mode)
            TfGraph::Attr(node, "mode").set_s(mode);
        return graph;
    };
    const struct
    {
        const char* op;
        const char* mode;
        uint32_t expectedMode;
        float value;
    } cases[] = {
        {"MirrorPad", "REFLECT", QND_PAD_REFLECT, 0.0f},
        {"Pad", nullptr, QND_PAD_CONSTANT, 0.0f},
        {"PadV2", nullptr, QND_PAD_CONSTANT, 1.5f},
    };
    for (const auto& c : cases) {
        const auto imported = Import(pad(c.op, c.mode));
        const auto& record = Record<QND::PadParams>(imported, "pad");
        EXPECT_EQ(record.mode, c.expectedMode) << c.op;
        EXPECT_EQ(record.value, c.value) << c.op;
        EXPECT_EQ(record.pads_begin, (std::vector<uint32_t>{0, 1, 3, 0}));
        EXPECT_EQ(record.pads_end, (std::vector<uint32_t>{0, 2, 4, 0}));
    }
    EXPECT_EQ(ImportError(pad("MirrorPad", "SYMMETRIC")),
              std::make_pair(QND_ERROR_BAD_PARAMETER,
                             std::string("Error parsing pad (MirrorPad): symmetric pad mode is not supported")));

    TfGraph shortPads;
    shortPads.Placeholder("x", {1, 4, 4, 1});
    // An input of rank 4 needs 4 * 2 = 8 values, and the number is checked before they are split
    // into begin and end.
    shortPads.Ints("p", {1, 1});
    shortPads.Add("pad", "Pad", {"x", "p"});
    EXPECT_EQ(ImportError(shortPads),
              std::make_pair(QND_ERROR_BAD_PARAMETER,
                             std::string("Error parsing pad (Pad): Bad num_dims parameter: 2, expected: 8")));
}

TEST_F(QndTfImporter, RecordsOfTheOtherTranslators)
{
    TfGraph graph;
    graph.Placeholder("x", {1, 4, 4, 8});
    graph.Placeholder("y", {1, 4, 4, 8});
    for (const char* name : {"mean", "variance", "scale", "offset"})
        graph.Const<float>(name, tensorflow::DT_FLOAT, {8}, {1.0f});
    // The inputs come in TensorFlow's order here: x, scale, offset, mean, variance. The imported
    // node must list mean and variance before scale and offset, which the checks by index below
    // confirm.
    auto& norm = graph.Add("bn", "FusedBatchNorm", {"x", "scale", "offset", "mean", "variance"});
    TfGraph::Attr(norm, "epsilon").set_f(0.001f);
    graph.Ints("axes", {1, 2});
    auto& sum = graph.Add("sum", "Sum", {"x", "axes"});
    TfGraph::Attr(sum, "keep_dims").set_b(true);
    graph.Const<int32_t>("axis", tensorflow::DT_INT32, {}, {3});
    auto& concat = graph.Add("cat", "ConcatV2", {"x", "y", "axis"});
    // N counts the tensors to join and leaves out the axis, which is the third input and remains
    // one after the import.
    TfGraph::Attr(concat, "N").set_i(2);
    auto& pack = graph.Add("pack", "Pack", {"x", "y"});
    TfGraph::Attr(pack, "N").set_i(2);
    TfGraph::Attr(pack, "axis").set_i(1);
    // The permutation is read while t is translated, so t has x as its only input afterwards. The
    // constant itself stays in the graph, unlike those of a StridedSlice.
    graph.Ints("perm", {0, 3, 1, 2});
    graph.Add("t", "Transpose", {"x", "perm"});
    auto& squeeze = graph.Add("sq", "Squeeze", {"x"});
    // The attribute is present but empty, which must give a record without axes and not an error.
    TfGraph::List(squeeze, "squeeze_dims", {});
    TfGraph::Attr(graph.Add("d2s", "DepthToSpace", {"x"}), "block_size").set_i(2);
    auto& selu = graph.Add("selu", "Selu", {"x"});
    TfGraph::Attr(selu, "alpha").set_f(1.5f);
    TfGraph::Attr(selu, "gamma").set_f(2.5f);
    graph.Add("add", "AddV2", {"x", "y"});
    const auto imported = Import(graph);

    const auto& bn = *imported.GetNode("bn");
    // Must hold before the inputs are indexed below.
    ASSERT_EQ(bn.inputs.size(), 5u);
    EXPECT_EQ(bn.inputs[1]->op->Name(), "mean");
    EXPECT_EQ(bn.inputs[2]->op->Name(), "variance");
    EXPECT_EQ(bn.inputs[3]->op->Name(), "scale");
    EXPECT_EQ(bn.inputs[4]->op->Name(), "offset");
    EXPECT_EQ(Record<QND::BatchNormParams>(imported, "bn").epsilon, 0.001f);
    const auto& reduce = Record<QND::ReduceOpParams>(imported, "sum");
    EXPECT_TRUE(reduce.keep_dims);
    EXPECT_EQ(reduce.axes, (std::vector<uint32_t>{1, 2}));
    const std::string text = Describe(imported);
    // Only the tail of the description is compared, from cat on; the nodes before it are checked
    // through their records. On a failure the whole text is printed.
    EXPECT_NE(text.find("cat:Concat(x,y,axis) pack:Stack(x,y) perm:Const() t:Transpose(x) sq:Squeeze(x) "
                        "d2s:DepthToSpace(x) "
                        "selu:Selu(x) add:Add(x,y) "),
              std::string::npos)
        << text;
    EXPECT_EQ(Record<QND::StackParams>(imported, "pack").axis, 1);
    EXPECT_TRUE(Record<QND::SqueezeParams>(imported, "sq").axes.empty());
    EXPECT_EQ(Record<QND::SeluParams>(imported, "selu").gamma, 2.5f);
}

// Imports on several threads at once share only the dispatch table.
TEST_F(QndTfImporter, ImportsOnSeveralThreads)
{
    // All four strings exist before the first thread starts, so the vector does not grow while the
    // threads hold references to its elements. Each thread writes to its own element.
    std::vector<std::string> results(4);
    std::vector<std::thread> threads;
    for (std::string& result : results)
        threads.emplace_back([&result] {
            // Ten imports in a row make it likelier that the threads overlap; the result of the
            // last one is kept.
            for (int i = 0; i < 10; ++i)
                result = Describe(QND::TFGraph::ParseString(kConvNetText));
        });
    // The results may be read only after the join, which also has to happen before the thread
    // objects are destroyed.
    for (std::thread& thread : threads)
        thread.join();
    for (const std::string& result : results)
        EXPECT_EQ(result, kConvNetGraph);
}

// Hostile graphs through the public entry: each ends in a status and a text.
TEST_F(QndTfImporter, HostileFilesThroughTheInterface)
{
    TfGraph big;
    // Four sizes of 2^16 multiply to 2^64 items, which wraps to 0 in 64 bits, so a plain product
    // would make this tensor look empty.
    big.Const<float>("c", tensorflow::DT_FLOAT, {65536, 65536, 65536, 65536}, {1.0f});
    TfGraph deep;
    deep.Placeholder("x", {1, 1, 1, 1});
    // A chain in which each Relu reads the one before. The string behind c_str() lives until the
    // end of the statement, and Add has copied it by then.
    for (int i = 0; i < 2000; ++i)
        deep.Add("r" + std::to_string(i), "Relu", {i == 0 ? "x" : ("r" + std::to_string(i - 1)).c_str()});
    const std::string net = TfGraph().Binary();
    std::string valid = deep.Binary();
    // The second file is the first half of the chain, cut in the middle of the message; the
    // complete chain is loaded at the end.
    const std::vector<std::string> files = {
        big.Binary(),
        valid.substr(0, valid.size() / 2),
        std::string(64, '\xff'),
        std::string("\x0a\x80\x80\x80\x80\x08", 6),
    };
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string path = Write("hostile" + std::to_string(i) + ".pb", files[i]);
        _qnd_graph* graph = nullptr;
        const _qnd_status status = qndLoadGraph(path.c_str(), &graph);
        // Error statuses are negative. The graph pointer must stay null, and the text is asked for
        // without a graph, as a failed load leaves none to ask.
        EXPECT_LT(status, 0) << i;
        EXPECT_EQ(graph, nullptr);
        EXPECT_NE(std::string(qndGetLastError(nullptr)), "") << i;
    }
    _qnd_graph* graph = nullptr;
    const std::string path = Write("deep.pb", valid);
    // The full chain loads, so its first half failed above because it was cut short and not
    // because of its depth.
    ASSERT_EQ(qndLoadGraph(path.c_str(), &graph), QND_OK);
    qndReleaseGraph(graph);
}

} // namespace tf_importer_test
