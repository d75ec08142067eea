// The ONNX importer on models the tests write: one network read the same
// from all four forms, graph inputs and their layout, initializers turned
// into constants, the dispatcher's texts, the records of the operator
// families, hostile models, and the published ONNX test models.

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "OnnxGraphs.h"
#include "OnnxModels.h"
#include "Thrown.h"
#include "common/LogStream.h"
#include "graph/ConvParams.h"
#include "graph/FamilyParams.h"
#include "graph/LoadGraph.h"
#include "graph/OwnParams.h"
#include "graph/onnx/OnnxImport.h"
#include "graph/onnx/onnx_parser.h"

namespace {

using QND::AbstractOp;
using QND::Graph;
using QndTest::Describe;
using QndTest::Float;
using QndTest::Floats;
using QndTest::Hex;
using QndTest::Import;
using QndTest::ImportError;
using QndTest::Int;
using QndTest::Ints;
using QndTest::OnnxModel;
using QndTest::Record;
using QndTest::String;
using QndTest::Thrown;

// Fixture of these tests: logging is off while a test runs and on again afterwards, and a test
// that needs real files gets a temporary directory of its own. That directory exists only once
// File has been called, so an empty m_dir means there is nothing to remove.
class QndOnnxImporter : public ::testing::Test
{
protected:
    void SetUp() override { QND::LogStream::SetEnabled(false); }
    void TearDown() override
    {
        // The switch is static and outlasts the fixture, so it is set back here whatever the test
        // did with it; one test turns logging on itself.
        QND::LogStream::SetEnabled(true);
        if (!m_dir.empty())
            std::filesystem::remove_all(m_dir);
    }

    // Writes the bytes to a file of that name in the temporary directory and returns its path. The
    // first call makes the directory, and a second call with the same name replaces the earlier
    // content.
    std::string File(const std::string& name, const std::string& bytes)
    {
        if (m_dir.empty()) {
            // The process id keeps test processes that run side by side out of each other's
            // directory, which TearDown deletes as a whole.
            m_dir = std::filesystem::temp_directory_path() / ("qnd_onnx_" + std::to_string(getpid()));
            std::filesystem::create_directories(m_dir);
        }
        const std::string path = (m_dir / name).string();
        // The unnamed stream is destroyed at the end of this statement, so the file is flushed and
        // closed before its path is handed out. Binary mode keeps a serialized model byte for
        // byte.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // Set by the first call of File. Tests that build further paths from it, such as that of a
    // missing file, have to call File first.
    std::filesystem::path m_dir;
};

// Conv with bias, Relu, MaxPool, Add of an initializer, GlobalAveragePool.
OnnxModel CnnModel()
{
    OnnxModel m;
    m.Input("x", {1, 3, 8, 8});
    // 4 * 3 * 3 * 3 = 108 values. The count has to match the dimensions, because the importer
    // compares the bytes a constant holds with those its shape needs.
    m.FloatInitializer("W", {4, 3, 3, 3}, std::vector<float>(108, 0.25f));
    m.FloatInitializer("B", {4}, {1, 2, 3, 4});
    // A single value, so the constant is expected with the scalar layout although the tensor has
    // one axis.
    m.FloatInitializer("s", {1}, {0.5f});
    auto& conv = m.Node("Conv", {"x", "W", "B"}, {"c1"});
    Ints(conv, "strides", {1, 1});
    Ints(conv, "pads", {1, 1, 1, 1});
    m.Node("Relu", {"c1"}, {"r1"});
    auto& pool = m.Node("MaxPool", {"r1"}, {"p1"});
    Ints(pool, "kernel_shape", {2, 2});
    Ints(pool, "strides", {2, 2});
    m.Node("Add", {"p1", "s"}, {"a1"});
    m.Node("GlobalAveragePool", {"a1"}, {"g"});
    return m;
}

TEST_F(QndOnnxImporter, OneNetworkFromAllFourForms)
{
    const OnnxModel model = CnnModel();
    // Constants stand right before the first node that uses them: W and B before c1, s before a1.
    // A Conv with bias becomes two operations, and the Relu that reads "c1" in the model is joined
    // to c1/BiasAdd, the one holding the finished result. The blank at the end is the one Describe
    // writes after each node.
    const std::string expected = "x:Placeholder() W:Const() B:Const() c1:Conv(x,W) c1/BiasAdd:BiasAdd(c1,B) "
                                 "r1:Relu(c1/BiasAdd) p1:MaxPool(r1) s:Const() a1:Add(p1,s) g:GlobalAvgPool(a1) ";
    const std::string binary = model.Binary(), text = model.Text();
    // Loading from a file takes no format argument, unlike loading from a buffer, so these two
    // files also cover how the loader tells the binary form from the text.
    const std::string binaryPath = File("net.onnx", binary), textPath = File("net.onnxtxt", text);
    EXPECT_EQ(Describe(QND::LoadGraphFromFile(binaryPath.c_str())), expected);
    EXPECT_EQ(Describe(QND::LoadGraphFromFile(textPath.c_str())), expected);
    EXPECT_EQ(Describe(QND::LoadGraphFromBuffer(binary.data(), binary.size(), QND_GRAPH_FORMAT_ONNX_BINARY)),
              expected);
    EXPECT_EQ(Describe(QND::LoadGraphFromBuffer(text.data(), text.size(), QND_GRAPH_FORMAT_ONNX_TEXT)), expected);

    const Graph<AbstractOp> graph = Import(model);
    const auto& w = Record<QND::ConstParams>(graph, "W");
    // The layout follows from the use of the constant: W has four axes and is read as weights by a
    // Conv, so it is OIHW. The four biases are C and the single value of s is a scalar.
    EXPECT_EQ(w.layout, QND_LAYOUT_OIHW);
    EXPECT_EQ(w.data.size(), 108u * 4);
    EXPECT_EQ(Record<QND::ConstParams>(graph, "B").layout, QND_LAYOUT_C);
    EXPECT_EQ(Record<QND::ConstParams>(graph, "s").layout, QND_LAYOUT_SCALAR);
    const auto& conv = Record<QND::ConvParams>(graph, "c1");
    EXPECT_EQ(conv.num_groups, 1u);
    // The model gives pads and no auto_pad, which makes the padding explicit. Of the four pads the
    // first two are the begins.
    EXPECT_EQ(conv.padding_type, QND_PADDING_EXPLICIT);
    EXPECT_EQ(conv.pads_begin, (std::vector<uint32_t>{1, 1}));
}

// Imports on several threads at once, the dispatcher's table made by
// whichever comes first, each give the same graph.
TEST_F(QndOnnxImporter, ThreadsImportAtOnce)
{
    const std::string bytes = CnnModel().Binary();
    const std::string expected = Describe(Import(CnnModel()));
    // Sized before the threads start and not changed afterwards, so the reference each thread
    // holds to its own string stays valid. The model's bytes are shared, but the threads only read
    // them.
    std::vector<std::string> results(4);
    std::vector<std::thread> threads;
    for (std::string& result : results)
        threads.emplace_back([&bytes, &result] {
            // Each pass overwrites the string, so the comparison below sees the last import of
            // each thread. An exception leaving this function would end the whole test program,
            // not just fail the test.
            for (int i = 0; i < 20; ++i)
                result = Describe(QND::ONNXGraph::ParseBuffer(bytes.data(), bytes.size()));
        });
    // The strings may be read only after the joins, which order the writes of the threads before
    // the comparison.
    for (std::thread& thread : threads)
        thread.join();
    for (const std::string& result : results)
        EXPECT_EQ(result, expected);
}

TEST_F(QndOnnxImporter, ModelInfoIsLoggedOncePerImport)
{
    OnnxModel model = CnnModel();
    model.model.set_producer_name("p");
    auto* second = model.model.add_opset_import();
    second->set_domain("com.example");
    second->set_version(1);
    // Entry 0 is the opset the model already has, with an empty domain; the one added above is
    // entry 1. The log has to list both, in this order.
    model.model.mutable_opset_import(0)->set_version(7);
    // SetUp turned logging off, so it has to be on before the capture begins. It stays on for the
    // second capture too, otherwise the empty log expected there would prove nothing.
    QND::LogStream::SetEnabled(true);
    testing::internal::CaptureStderr();
    Import(model);
    const std::string log = testing::internal::GetCapturedStderr();
    // The version follows the domain without a separator. With the empty domain this reads "opset
    // domain: opset version7", with the second one "com.exampleopset version1". Fields the model
    // leaves unset still get their line.
    EXPECT_EQ(log, "INFO: Model info: \n domain: \n ir_version: 7\n producer_name: p\n producer_version: \n"
                   " version: 0\n opset domain: opset version7\n opset domain: com.exampleopset version1\n\n");

    testing::internal::CaptureStderr();
    // An input but no node: the import fails before it logs anything, so a refused model of this
    // kind leaves no model info behind.
    OnnxModel empty;
    empty.Input("x");
    EXPECT_EQ(ImportError(empty), std::make_pair(QND_ERROR_PARSE, std::string("The graph has no nodes")));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The placeholders ParseInputNodes makes for the model's inputs, as
// "name layout [dims]".
std::string Placeholders(const OnnxModel& model)
{
    // Runs the step for the graph inputs alone, on a context made by hand. The nodes of the model
    // are not turned into operations, so the text shows just the placeholders, while the step can
    // still look at the nodes to choose a layout.
    Graph<AbstractOp> graph;
    QND::ONNXGraph::ParserContext ctx(model.model, graph);
    QND::ONNXGraph::ParseInputNodes(ctx);
    std::ostringstream text;
    for (const auto* node : graph.GetNodes()) {
        const auto& params = node->op->GetParams<QND::PlaceholderParams>();
        text << params.name << " " << params.layout << " [";
        for (uint32_t dim : params.dims)
            text << dim << ",";
        text << "] ";
    }
    return text.str();
}

TEST_F(QndOnnxImporter, GraphInputsTakeTheModelWideLayout)
{
    OnnxModel model;
    // The named dimensions "H" and "W" have no number and come out as 0. The input w is also an
    // initializer and gets no placeholder. The two sizes of v fill the first slots and the rest
    // are 0: {1, 2} becomes [1,2,0,0].
    model.Input("x", {1, 3, "H", "W"});
    model.Input("w", {2});
    model.FloatInitializer("w", {2}, {1, 2});
    model.Input("v", {1, 2}, onnx::TensorProto_DataType_FLOAT16);
    model.Node("Relu", {"x"}, {"y"});
    EXPECT_EQ(Placeholders(model), "x NCHW [1,3,0,0,] v NCHW [1,2,0,0,] ");

    // This permutation takes NCHW to NHWC, so it says nothing against NCHW inputs and the layout
    // stays as it was.
    auto& other = model.Node("Transpose", {"y"}, {"t1"});
    Ints(other, "perm", {0, 2, 3, 1});
    EXPECT_EQ(Placeholders(model), "x NCHW [1,3,0,0,] v NCHW [1,2,0,0,] ");
    // Output axis i is input axis perm[i], so {0, 3, 1, 2} takes NHWC to NCHW and marks the model
    // as NHWC. One such node is enough, even behind another Transpose and not directly at an
    // input, and it changes the layout of all inputs. The sizes keep their order: x is still
    // [1,3,0,0].
    auto& nhwc = model.Node("Transpose", {"t1"}, {"t2"});
    Ints(nhwc, "perm", {0, 3, 1, 2});
    EXPECT_EQ(Placeholders(model), "x NHWC [1,3,0,0,] v NHWC [1,2,0,0,] ");
}

TEST_F(QndOnnxImporter, BadGraphInputsAreRefused)
{
    // None of the texts starts with "Error parsing y", since these failures arise while the inputs
    // are read, before an operator is parsed. An input that has a name but no type reads as data
    // type 0.
    const struct
    {
        const char* label;
        std::function<void(OnnxModel&)> setup;
        _qnd_status status;
        std::string text;
    } cases[] = {
        {"dimension -1", [](OnnxModel& m) { m.Input("x", {1, -1}); }, QND_ERROR_INTERNAL,
         "Could not apply narrow cast for -1"},
        {"double", [](OnnxModel& m) { m.Input("x", {1}, onnx::TensorProto_DataType_DOUBLE); }, QND_ERROR_INTERNAL,
         "Unsupported ONNX data type: 11"},
        {"not a tensor", [](OnnxModel& m) { m.Graph().add_input()->set_name("x"); }, QND_ERROR_INTERNAL,
         "Unsupported ONNX data type: 0"},
        {"rank 6", [](OnnxModel& m) { m.Input("x", {1, 1, 1, 1, 1, 1}); }, QND_ERROR_BAD_PARAMETER,
         "Input x has 6 dimensions, at most 5 are supported"},
        {"dimension without value",
         [](OnnxModel& m) { m.Input("x", {}).mutable_type()->mutable_tensor_type()->mutable_shape()->add_dim(); },
         QND_ERROR_INTERNAL, "Error parsing input shape"},
        {"only initializers",
         [](OnnxModel& m) {
             // The one input is also an initializer, so no real input remains and the model fails
             // just like one that declares none.
             m.Input("w", {2});
             m.FloatInitializer("w", {2}, {1, 2});
         },
         QND_ERROR_INTERNAL, "Graph inputs are not specified"},
        {"no inputs", [](OnnxModel&) {}, QND_ERROR_INTERNAL, "Graph inputs are not specified"},
        {"Transpose without perm",
         [](OnnxModel& m) {
             // The search for the model-wide layout reads perm from the Transpose before that node
             // is parsed itself, hence the text without the name of the node.
             m.Input("x");
             m.Node("Transpose", {"x"}, {"t"});
         },
         QND_ERROR_INTERNAL, "Attribute not found: perm"},
    };
    for (const auto& c : cases) {
        OnnxModel model;
        c.setup(model);
        // Gives each model a node, since one without nodes is refused for that reason instead. It
        // comes after the setup, so a Transpose added there stands first.
        model.Node("Relu", {"x"}, {"y"});
        EXPECT_EQ(ImportError(model), std::make_pair(c.status, c.text)) << c.label;
    }
}

TEST_F(QndOnnxImporter, InitializersBecomeConstantsOfTheirBytesAndGuessedLayout)
{
    using onnx::TensorProto;
    // Each case puts one initializer "w" under one consumer and states either the constant made
    // from it or the error. Values may come from raw_data or from the typed field, and both have
    // to end in the same kind of bytes.
    const struct
    {
        const char* label;
        int32_t type;
        // The arrays behind these lists live as long as the table, because the table is
        // initialized from braces directly. A copy of a case kept beyond the table would refer to
        // dead storage.
        std::initializer_list<int64_t> dims;
        // Fills the tensor, or leaves it without data on purpose. The external case sets just the
        // location and no values, and still has to be reported as external and not as lacking
        // data, so the location is checked first.
        std::function<void(TensorProto&)> data;
        const char* consumer;
        // A sole dimension of 0 is refused as a zero dim, while {2, 0} gets as far as a shape and
        // fails there with another status. Four dimensions of 4294967295 would overflow the
        // element count and have to be caught before the bytes are compared.
        _qnd_status status;
        // 64-bit integers are stored as 32-bit ones: {1, -1} gives 01 00 00 00 FF FF FF FF, and
        // 2^31 no longer fits. Of 11 raw bytes for int64 the one whole value is kept and the 3
        // left over are dropped. Half floats travel in int32_data: 15360 is 0x3C00, stored as 00
        // 3C. The number after the slash is the layout's enum value; the same rank-4 tensor gives
        // 240 under Add and 242 under Conv.
        std::string expected; // bytes in hex and the layout, or the error's tail
    } cases[] = {
        {"int64 raw", TensorProto::INT64, {2}, [](TensorProto& t) { t.set_raw_data(QndTest::RawBytes<int64_t>({1, -1})); },
         "Add", QND_OK, "01 00 00 00 FF FF FF FF / 210"},
        {"int64 raw partial", TensorProto::INT64, {1},
         [](TensorProto& t) { t.set_raw_data(QndTest::RawBytes<int64_t>({7}) + "xyz"); }, "Add", QND_OK,
         "07 00 00 00 / 200"},
        {"int64 raw 2^31", TensorProto::INT64, {1},
         [](TensorProto& t) { t.set_raw_data(QndTest::RawBytes<int64_t>({2147483648})); }, "Add", QND_ERROR_INTERNAL,
         "Could not apply narrow cast for 2147483648"},
        {"int64 data", TensorProto::INT64, {2, 1}, [](TensorProto& t) { t.add_int64_data(-2); t.add_int64_data(3); },
         "Add", QND_OK, "FE FF FF FF 03 00 00 00 / 221"},
        {"float16 int32_data", TensorProto::FLOAT16, {2}, [](TensorProto& t) { t.add_int32_data(15360); t.add_int32_data(48128); },
         "Add", QND_OK, "00 3C 00 BC / 210"},
        {"float raw", TensorProto::FLOAT, {}, [](TensorProto& t) { t.set_raw_data(QndTest::RawBytes<float>({1})); },
         "Add", QND_OK, "00 00 80 3F / 200"},
        {"int32 data", TensorProto::INT32, {1, 1, 1}, [](TensorProto& t) { t.add_int32_data(5); }, "Add", QND_OK,
         "05 00 00 00 / 230"},
        {"no data", TensorProto::FLOAT, {1}, [](TensorProto&) {}, "Add", QND_ERROR_INTERNAL,
         "Tensor w does not have data"},
        {"external", TensorProto::FLOAT, {1},
         [](TensorProto& t) { t.set_data_location(TensorProto::EXTERNAL); }, "Add", QND_ERROR_INTERNAL,
         "Tensor w has unsupported external data"},
        {"double", TensorProto::DOUBLE, {1}, [](TensorProto& t) { t.add_double_data(1); }, "Add", QND_ERROR_INTERNAL,
         "Unsupported ONNX data type: 11"},
        {"rank 4 under Add", TensorProto::FLOAT, {2, 1, 1, 1}, [](TensorProto& t) { t.add_float_data(1); t.add_float_data(2); },
         "Add", QND_OK, "00 00 80 3F 00 00 00 40 / 240"},
        {"rank 4 under Conv", TensorProto::FLOAT, {2, 1, 1, 1}, [](TensorProto& t) { t.add_float_data(1); t.add_float_data(2); },
         "Conv", QND_OK, "00 00 80 3F 00 00 00 40 / 242"},
        {"zero dim", TensorProto::FLOAT, {0}, [](TensorProto& t) { t.add_float_data(1); }, "Add", QND_ERROR_INTERNAL,
         "Tensor has zero dim"},
        {"rank 5", TensorProto::FLOAT, {1, 1, 1, 1, 1}, [](TensorProto& t) { t.add_float_data(1); }, "Add",
         QND_ERROR_INTERNAL, "Tensor doesn't have dims specified"},
        {"zero among dims", TensorProto::FLOAT, {2, 0}, [](TensorProto& t) { t.add_float_data(1); }, "Add",
         QND_ERROR_BAD_SHAPE, "Shape has unspecified dimensions: (float32, NC, [2, ?])"},
        {"too few values", TensorProto::FLOAT, {3}, [](TensorProto& t) { t.add_float_data(1); t.add_float_data(2); },
         "Add", QND_ERROR_INTERNAL, "Constant w holds 8 bytes of data, expected 12"},
        {"too many values", TensorProto::FLOAT, {1}, [](TensorProto& t) { t.add_float_data(1); t.add_float_data(2); },
         "Add", QND_ERROR_INTERNAL, "Constant w holds 8 bytes of data, expected 4"},
        {"short raw data", TensorProto::FLOAT, {64, 64}, [](TensorProto& t) { t.set_raw_data("abcd"); }, "Add",
         QND_ERROR_INTERNAL, "Constant w holds 4 bytes of data, expected 16384"},
        {"overflowing count", TensorProto::FLOAT, {4294967295, 4294967295, 4294967295, 4294967295},
         [](TensorProto& t) { t.set_raw_data("abcd"); }, "Add", QND_ERROR_INTERNAL, "Constant w is too large"},
    };
    for (const auto& c : cases) {
        OnnxModel model;
        // An input of type double would itself be refused before the initializer is reached, with
        // a text that lacks the prefix expected below. The float input lets the case get to the
        // tensor it is about.
        const int32_t inputType = c.type == TensorProto::DOUBLE ? TensorProto::FLOAT : c.type;
        // An input of the initializer's rank, so that the addition pairs
        // axes alike in ONNX and here.
        switch (c.dims.size()) {
        case 1: model.Input("x", {4}, inputType); break;
        case 2: model.Input("x", {4, 4}, inputType); break;
        case 3: model.Input("x", {1, 4, 4}, inputType); break;
        default: model.Input("x", {1, 1, 4, 4}, inputType); break;
        }
        c.data(model.Initializer("w", c.dims, c.type));
        auto& node = model.Node(c.consumer, {"x", "w"}, {"y"});
        if (std::string(c.consumer) == "Conv")
            Ints(node, "strides", {1, 1});
        // Initializers are converted while their consumer is parsed, so their errors carry the
        // consumer's name and operator, although the fault lies in w.
        const std::string prefix = std::string("Error parsing y (") + c.consumer + "): ";
        try {
            const Graph<AbstractOp> graph = Import(model);
            const auto& params = Record<QND::ConstParams>(graph, "w");
            EXPECT_EQ(Hex(params.data) + " / " + std::to_string(params.layout), c.expected) << c.label;
            // Fails when a case that expects an error imports after all. The opposite, an error
            // where a constant was expected, fails on the status in the handler.
            EXPECT_EQ(c.status, QND_OK) << c.label;
        } catch (const QND::Exception& e) {
            EXPECT_EQ(e.Status(), c.status) << c.label;
            EXPECT_EQ(e.what(), prefix + c.expected) << c.label;
        }
    }
}

TEST_F(QndOnnxImporter, SharedInitializerMakesOneConstantAndUnusedOnesNone)
{
    // The constant of w is made for the first Add and found again by the second, so it appears
    // once, just before a. No node reads the other initializer at first, so it leaves no trace in
    // the graph.
    OnnxModel model;
    model.Input("x", {1, 2});
    model.FloatInitializer("unused", {2}, {1, 2});
    model.FloatInitializer("w", {1, 2}, {1, 2});
    model.Node("Add", {"x", "w"}, {"a"});
    model.Node("Add", {"a", "w"}, {"b"});
    EXPECT_EQ(Describe(Import(model)), "x:Placeholder() w:Const() a:Add(x,w) b:Add(a,w) ");

    // A parser that does not turn initializers into constants finds none.
    model.Node("Relu", {"unused"}, {"r"});
    EXPECT_EQ(ImportError(model),
              std::make_pair(QND_ERROR_INTERNAL, std::string("Error parsing r (Relu): Operation not found: unused. "
                                                             "Ensure the graph is valid and topologically sorted")));
}

TEST_F(QndOnnxImporter, DispatcherTexts)
{
    // The table also fixes which check wins. The number of outputs is tested before the operator
    // is parsed, so that text has no prefix. An unknown input name is reported ahead of a wrong
    // input count: Relu with "a" and "q" complains of q, not of two inputs. Operator names are
    // case-sensitive.
    const struct
    {
        const char* label;
        std::function<void(OnnxModel&)> node;
        _qnd_status status;
        std::string text;
    } cases[] = {
        {"lower case", [](OnnxModel& m) { m.Node("relu", {"a"}, {"y"}); }, QND_ERROR_UNSUPPORTED,
         "Error parsing y (relu): Not implemented: relu"},
        {"not in the table", [](OnnxModel& m) { m.Node("PRelu", {"a", "b"}, {"y"}); }, QND_ERROR_UNSUPPORTED,
         "Error parsing y (PRelu): Not implemented: PRelu"},
        {"two outputs", [](OnnxModel& m) { m.Node("Relu", {"a"}, {"y", "z"}); }, QND_ERROR_UNSUPPORTED,
         "More than 1 output is unsupported"},
        {"Dropout with mask", [](OnnxModel& m) { m.Node("Dropout", {"a"}, {"y", "mask"}); }, QND_ERROR_UNSUPPORTED,
         "More than 1 output is unsupported"},
        {"input count", [](OnnxModel& m) { m.Node("Relu", {"a", "b"}, {"y"}); }, QND_ERROR_INTERNAL,
         "Error parsing y (Relu): Expected 1 inputs, got 2: a, b"},
        {"unknown name first", [](OnnxModel& m) { m.Node("Relu", {"a", "q"}, {"y"}); }, QND_ERROR_INTERNAL,
         "Error parsing y (Relu): Operation not found: q. Ensure the graph is valid and topologically sorted"},
        {"empty input name", [](OnnxModel& m) { m.Node("Relu", {""}, {"y"}); }, QND_ERROR_INTERNAL,
         "Error parsing y (Relu): Operation not found: . Ensure the graph is valid and topologically sorted"},
        {"later output",
         [](OnnxModel& m) {
             // The nodes are taken in the order of the model and not sorted, so y cannot read z,
             // which is made one node later.
             m.Node("Relu", {"z"}, {"y"});
             m.Node("Relu", {"a"}, {"z"});
         },
         QND_ERROR_INTERNAL,
         "Error parsing y (Relu): Operation not found: z. Ensure the graph is valid and topologically sorted"},
        {"graph attribute",
         [](OnnxModel& m) {
             // The type of the attribute alone decides: no graph is filled in here, and Relu has
             // no use for an attribute called "body".
             QndTest::AddAttribute(m.Node("Relu", {"a"}, {"y"}), "body", onnx::AttributeProto_AttributeType_GRAPH);
         },
         QND_ERROR_UNSUPPORTED, "Error parsing y (Relu): Unsupported attribute type: graph"},
        {"tensors attribute",
         [](OnnxModel& m) {
             QndTest::AddAttribute(m.Node("Relu", {"a"}, {"y"}), "t", onnx::AttributeProto_AttributeType_TENSORS);
         },
         QND_ERROR_UNSUPPORTED, "Error parsing y (Relu): Unsupported attribute type: tensors"},
        {"same name twice",
         [](OnnxModel& m) {
             // The two nodes are identical, but names are unique in a graph, so the second is
             // refused all the same. The text names the new operation first and then the one
             // already there.
             m.Node("Relu", {"a"}, {"y"});
             m.Node("Relu", {"a"}, {"y"});
         },
         QND_ERROR_INTERNAL, "Error parsing y (Relu): Operation is already in graph: y:Relu, prev: y:Relu"},
    };
    for (const auto& c : cases) {
        OnnxModel model;
        // Both inputs are declared in each case, so a name reported as not found is one the case
        // itself got wrong.
        model.Input("a");
        model.Input("b");
        c.node(model);
        EXPECT_EQ(ImportError(model), std::make_pair(c.status, c.text)) << c.label;
    }
}

TEST_F(QndOnnxImporter, NamesFamiliesAndForwarding)
{
    OnnxModel model;
    model.Input("a");
    model.Input("slope");
    // With no output listed the operation takes the node's own name, and the Dropout below finds
    // it under that name. The other nodes are named after their output.
    model.Node("Relu", {"a"}, {}, "named");
    // Dropout is imported as an Identity that passes its input on. The later nodes cover other
    // operators whose type has a different name in the graph, such as Reciprocal, which becomes
    // Recip.
    model.Node("Dropout", {"named"}, {"d"});
    model.Node("ParametrizedRelu", {"d", "slope"}, {"p"});
    model.Node("GlobalAveragePool", {"p"}, {"g"});
    model.Node("Reciprocal", {"g"}, {"r"});
    model.Node("Equal", {"r", "r"}, {"e"});
    EXPECT_EQ(Describe(Import(model)), "a:Placeholder() slope:Placeholder() named:Relu(a) d:Identity(named) "
                                       "p:ParametrizedRelu(d,slope) g:GlobalAvgPool(p) r:Recip(g) e:Equals(r,r) ");
}

TEST_F(QndOnnxImporter, PoolingAndConvolutionRecords)
{
    OnnxModel model;
    model.Input("x", {1, 3, 16, 16});
    model.FloatInitializer("W", {2, 3, 1, 1}, std::vector<float>(6, 1));
    auto& explicitPool = model.Node("AveragePool", {"x"}, {"explicit"});
    Ints(explicitPool, "kernel_shape", {3, 3});
    Ints(explicitPool, "strides", {1, 2});
    // ONNX lists all begins first and then all ends, so {1, 2, 3, 4} means begins {1, 2} and ends
    // {3, 4}. Four different numbers make a mix-up of the order visible.
    Ints(explicitPool, "pads", {1, 2, 3, 4});
    Int(explicitPool, "ceil_mode", 1);
    auto& same = model.Node("AveragePool", {"x"}, {"same"});
    Ints(same, "kernel_shape", {2, 2});
    Ints(same, "strides", {2, 2});
    String(same, "auto_pad", "SAME_UPPER");
    // These pads stand beside an auto_pad of SAME_UPPER, which takes precedence: the record is
    // expected to hold no explicit pads at all.
    Ints(same, "pads", {1, 1, 1, 1});
    auto& dilated = model.Node("MaxPool", {"x"}, {"dilated"});
    Ints(dilated, "kernel_shape", {2, 2});
    Ints(dilated, "strides", {1, 1});
    // Unequal on purpose, so that swapped axes would show.
    Ints(dilated, "dilations", {2, 3});
    String(dilated, "auto_pad", "VALID");
    auto& conv = model.Node("Conv", {"x", "W"}, {"conv"});
    Ints(conv, "strides", {2, 2});
    Ints(conv, "kernel_shape", {7, 7});
    Int(conv, "group", 3);
    String(conv, "auto_pad", "SAME_LOWER");
    const Graph<AbstractOp> graph = Import(model);

    const auto& e = Record<QND::PoolParams>(graph, "explicit");
    EXPECT_EQ(e.padding_type, QND_PADDING_EXPLICIT);
    EXPECT_EQ(e.pads_begin, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(e.pads_end, (std::vector<uint32_t>{3, 4}));
    EXPECT_EQ(e.strides, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(e.kernel_size, (std::vector<uint32_t>{3, 3}));
    EXPECT_EQ(e.ceil_mode, 1u);
    // The node gives no dilations, and the record holds ones and not an empty list.
    EXPECT_EQ(e.dilations, (std::vector<uint32_t>{1, 1}));
    const auto& s = Record<QND::PoolParams>(graph, "same");
    EXPECT_EQ(s.padding_type, QND_PADDING_SAME_UPPER);
    EXPECT_TRUE(s.pads_begin.empty() && s.pads_end.empty());
    EXPECT_EQ(s.ceil_mode, 0u);
    const auto& d = Record<QND::PoolParams>(graph, "dilated");
    EXPECT_EQ(d.padding_type, QND_PADDING_VALID);
    EXPECT_EQ(d.dilations, (std::vector<uint32_t>{2, 3}));
    EXPECT_EQ(graph.GetNode("dilated")->op->Type(), QND_OP_MAX_POOL);
    const auto& c = Record<QND::ConvParams>(graph, "conv");
    EXPECT_EQ(c.padding_type, QND_PADDING_SAME_LOWER);
    EXPECT_EQ(c.num_groups, 3u);
    EXPECT_EQ(c.strides, (std::vector<uint32_t>{2, 2}));
    EXPECT_EQ(c.dilations, (std::vector<uint32_t>{1, 1}));
}

TEST_F(QndOnnxImporter, ReductionRecords)
{
    OnnxModel model;
    model.Input("x", {1, 3, 4, 4});
    auto& sum = model.Node("ReduceSum", {"x"}, {"sum"});
    // Counted from the end of the four axes of x: -1 + 4 = 3. The record stores unsigned numbers,
    // so the axis has to be resolved during the import.
    Ints(sum, "axes", {-1});
    auto& mean = model.Node("ReduceMean", {"x"}, {"mean"});
    // The attribute is there but its list is empty, which reduces over every axis. That is not the
    // same as a missing attribute, which ReduceMean refuses.
    Ints(mean, "axes", {});
    Int(mean, "keepdims", 0);
    auto& arg = model.Node("ArgMin", {"x"}, {"arg"});
    Ints(arg, "axes", {1});
    const Graph<AbstractOp> graph = Import(model);
    const auto& s = Record<QND::ReduceOpParams>(graph, "sum");
    EXPECT_EQ(s.axes, (std::vector<uint32_t>{3}));
    // The node says nothing about keepdims, and the reduced axes are kept by default.
    EXPECT_TRUE(s.keep_dims);
    const auto& m = Record<QND::ReduceOpParams>(graph, "mean");
    EXPECT_EQ(m.axes.size(), 4u); // no axes: every axis
    EXPECT_FALSE(m.keep_dims);
    EXPECT_EQ(graph.GetNode("mean")->op->Type(), QND_OP_REDUCE_AVG);
    EXPECT_EQ(graph.GetNode("arg")->op->Type(), QND_OP_REDUCE_ARGMIN);
}

TEST_F(QndOnnxImporter, BadFamilyAttributesAreRefusedBeforeAnyWrite)
{
    using Setup = std::function<void(onnx::NodeProto&)>;
    // Short lists, values out of range and unknown words each have to end in their own text. Lists
    // are checked for length before two values are read from them. A stride of -1 cannot become
    // unsigned, and the axis 4294967296 is 2^32, one more than 32 bits hold.
    const struct
    {
        const char* op;
        std::initializer_list<const char*> inputs;
        Setup attributes;
        _qnd_status status;
        std::string text;
    } cases[] = {
        {"MaxPool", {"x"}, [](onnx::NodeProto&) {}, QND_ERROR_INTERNAL, "Attribute not found: kernel_shape"},
        {"MaxPool", {"x"}, [](onnx::NodeProto& n) { Ints(n, "strides", {-1, 1}); Ints(n, "kernel_shape", {2, 2}); },
         QND_ERROR_INTERNAL, "Could not apply narrow cast for -1"},
        {"MaxPool", {"x"}, [](onnx::NodeProto& n) { Ints(n, "strides", {1}); Ints(n, "kernel_shape", {2, 2}); },
         QND_ERROR_BAD_PARAMETER, "Expected at least 2 values in strides, got 1"},
        {"MaxPool", {"x"}, [](onnx::NodeProto& n) { Ints(n, "strides", {1, 1}); Ints(n, "kernel_shape", {2}); },
         QND_ERROR_BAD_PARAMETER, "Expected at least 2 values in kernel_shape, got 1"},
        {"MaxPool", {"x"},
         [](onnx::NodeProto& n) { Ints(n, "strides", {1, 1}); Ints(n, "kernel_shape", {2, 2}); Ints(n, "dilations", {2}); },
         QND_ERROR_BAD_PARAMETER, "Expected at least 2 values in dilations, got 1"},
        {"MaxPool", {"x"}, [](onnx::NodeProto& n) { Ints(n, "strides", {0, 0}); Ints(n, "kernel_shape", {2, 2}); },
         QND_ERROR_BAD_PARAMETER, "Strides must be specified."},
        {"MaxPool", {"x"}, [](onnx::NodeProto& n) { Ints(n, "strides", {1, 1}); Ints(n, "kernel_shape", {0, 0}); },
         QND_ERROR_BAD_PARAMETER, "Kernel size must be specified."},
        {"MaxPool", {"x"},
         [](onnx::NodeProto& n) { Ints(n, "strides", {1, 1}); Ints(n, "kernel_shape", {2, 2}); Ints(n, "pads", {1, 1}); },
         QND_ERROR_BAD_PARAMETER, "Expected 4 pads for layout NCHW, got 2"},
        {"MaxPool", {"v"}, [](onnx::NodeProto& n) { Ints(n, "strides", {1, 1}); Ints(n, "kernel_shape", {2, 2}); },
         QND_ERROR_BAD_PARAMETER, "Expected pads for at least 2 spatial axes, got 0"},
        {"AveragePool", {"x"},
         [](onnx::NodeProto& n) { Ints(n, "strides", {1, 1}); Ints(n, "kernel_shape", {2, 2}); String(n, "auto_pad", "same_upper"); },
         QND_ERROR_INTERNAL, "Unknown padding: same_upper"},
        {"Conv", {"x"}, [](onnx::NodeProto& n) { Ints(n, "strides", {1, 1}); }, QND_ERROR_BAD_PARAMETER,
         "Expected at least 2 inputs, got 1: x"},
        {"Conv", {"x", "W"}, [](onnx::NodeProto& n) { Ints(n, "strides", {1}); }, QND_ERROR_BAD_PARAMETER,
         "Expected at least 2 values in strides, got 1"},
        {"ReduceMean", {"x"}, [](onnx::NodeProto&) {}, QND_ERROR_INTERNAL, "Attribute not found: axes"},
        {"ReduceMax", {"x"}, [](onnx::NodeProto& n) { Ints(n, "axes", {0, 1, 2, 3, 0, 1}); }, QND_ERROR_BAD_PARAMETER,
         "Too many values: 6, at most 5"},
        {"ArgMax", {"x"}, [](onnx::NodeProto& n) { Ints(n, "axes", {1, 2}); }, QND_ERROR_BAD_PARAMETER,
         "Unsupported multiple axes"},
        {"ReduceSum", {"x"}, [](onnx::NodeProto& n) { Ints(n, "axes", {4294967296}); }, QND_ERROR_INTERNAL,
         "Could not apply narrow cast for 4294967296"},
    };
    for (const auto& c : cases) {
        OnnxModel model;
        model.Input("x", {1, 3, 8, 8});
        model.FloatInitializer("W", {1, 3, 1, 1}, {1, 1, 1});
        // Reducing axes 2 and 3 of x without keeping them leaves v with two axes and no spatial
        // ones. The MaxPool on v needs this to fail with "got 0"; the other cases do not read v.
        auto& reduced = model.Node("ReduceSum", {"x"}, {"v"});
        Ints(reduced, "axes", {2, 3});
        Int(reduced, "keepdims", 0);
        auto& node = *model.Graph().add_node();
        node.set_op_type(c.op);
        for (const char* input : c.inputs)
            node.add_input(input);
        node.add_output("y");
        c.attributes(node);
        EXPECT_EQ(ImportError(model),
                  std::make_pair(c.status, std::string("Error parsing y (") + c.op + "): " + c.text))
            << c.op << " " << c.text;
    }
}

// Every attribute is either turned into the operation's parameters, known
// to change no result, at ONNX's default, or refused naming its value.
TEST_F(QndOnnxImporter, AttributesAreHonouredOrRefused)
{
    using Setup = std::function<void(onnx::NodeProto&)>;
    // A MaxPool or AveragePool without kernel_shape is refused for that alone, so the pooling
    // cases add it first and then the attribute they are about.
    const Setup pool = [](onnx::NodeProto& n) { Ints(n, "kernel_shape", {2, 2}); };
    const struct
    {
        const char* op;
        // An empty name stands for an optional input left out. Resize takes its sizes as the
        // fourth input, so the second and third are skipped this way.
        std::initializer_list<const char*> inputs;
        Setup attributes;
        // The name and value as the message prints them. A value equal to the default passes only
        // in the right type: broadcast as the integer 0 is imported, as the float 0 it is refused.
        // The operator matters as well: count_include_pad = 1 is honoured by AveragePool and
        // refused by MaxPool.
        std::string refused; // "" when imported
    } cases[] = {
        {"MaxPool", {"x"}, [&](onnx::NodeProto& n) { pool(n); Int(n, "storage_order", 1); }, ""},
        {"MaxPool", {"x"}, [&](onnx::NodeProto& n) { pool(n); Int(n, "count_include_pad", 1); },
         "count_include_pad = 1"},
        {"AveragePool", {"x"}, [&](onnx::NodeProto& n) { pool(n); Int(n, "count_include_pad", 1); }, ""},
        {"Conv", {"x", "W"}, [](onnx::NodeProto& n) { Ints(n, "kernel_shape", {1, 1}); }, ""},
        {"Relu", {"x"}, [](onnx::NodeProto& n) { Int(n, "foo", 3); }, "foo = 3"},
        {"Relu", {"x"}, [](onnx::NodeProto& n) { Ints(n, "foo", {1, -2}); }, "foo = [1, -2]"},
        {"Softmax", {"x"}, [](onnx::NodeProto& n) { Int(n, "axis", 1); }, "axis = 1"},
        {"Dropout", {"x"}, [](onnx::NodeProto& n) { Float(n, "ratio", 0.25f); }, ""},
        {"Add", {"x", "x"}, [](onnx::NodeProto& n) { Int(n, "broadcast", 0); }, ""},
        {"Add", {"x", "x"}, [](onnx::NodeProto& n) { Int(n, "broadcast", 1); }, "broadcast = 1"},
        {"Add", {"x", "x"}, [](onnx::NodeProto& n) { Float(n, "broadcast", 0.0f); }, "broadcast = 0"},
        {"ReduceSum", {"x"}, [](onnx::NodeProto& n) { Ints(n, "axes", {1}); Int(n, "noop_with_empty_axes", 1); },
         "noop_with_empty_axes = 1"},
        {"Reshape", {"x", "S"}, [](onnx::NodeProto& n) { Int(n, "allowzero", 1); }, "allowzero = 1"},
        {"Pad", {"x"}, [](onnx::NodeProto& n) { Ints(n, "pads", {0, 0, 0, 0, 0, 0, 0, 0}); String(n, "mode", "wrap"); },
         "mode = wrap"},
        {"DepthToSpace", {"x"}, [](onnx::NodeProto& n) { Int(n, "blocksize", 1); String(n, "mode", "RDC"); },
         "mode = RDC"},
        {"Upsample", {"x"}, [](onnx::NodeProto& n) { Floats(n, "scales", {1, 1, 2, 2}); String(n, "mode", "linear"); },
         "mode = linear"},
        {"Resize", {"x", "", "", "size"},
         [](onnx::NodeProto& n) { String(n, "coordinate_transformation_mode", "tf_crop_and_resize"); },
         "coordinate_transformation_mode = tf_crop_and_resize"},
        {"Resize", {"x", "", "", "size"}, [](onnx::NodeProto& n) { String(n, "nearest_mode", "down"); },
         "nearest_mode = down"},
        {"Resize", {"x", "", "", "size"},
         [](onnx::NodeProto& n) { String(n, "mode", "cubic"); Float(n, "cubic_coeff_a", 0.0f); }, "cubic_coeff_a = 0"},
        {"Resize", {"x", "", "", "size"}, [](onnx::NodeProto& n) { Int(n, "exclude_outside", 1); },
         "exclude_outside = 1"},
        {"Resize", {"x", "", "", "size"}, [](onnx::NodeProto& n) { Int(n, "exclude_outside", 0); }, ""},
        {"BatchNormalization", {"x", "B", "B", "B", "B"},
         [](onnx::NodeProto& n) { Float(n, "epsilon", 1e-5f); Int(n, "spatial", 0); }, "spatial = 0"},
        {"Gemm", {"m", "m", "m"}, [](onnx::NodeProto& n) { Int(n, "broadcast", 1); }, "broadcast = 1"},
    };
    for (const auto& c : cases) {
        OnnxModel model;
        model.Input("x", {1, 3, 8, 8});
        model.Input("m", {3, 3});
        model.FloatInitializer("W", {1, 3, 1, 1}, {1, 1, 1});
        model.FloatInitializer("B", {3}, {1, 1, 1});
        model.Int64Initializer("S", {2}, {0, -1});
        // The sizes for the Resize cases come from a Constant node and not from an initializer.
        // The model holds this node and the other inputs in each case, used or not.
        auto& size = model.Node("Constant", {}, {"size"});
        Ints(size, "value_ints", {1, 3, 4, 4});
        c.attributes(model.Node(c.op, c.inputs, {"y"}));
        const std::string label = std::string(c.op) + " " + c.refused;
        // Thrown reports "(no exception)" when nothing is raised. A refusal names the node twice,
        // once in its own text and once in the prefix that is put before any error from an
        // operator's parser.
        if (c.refused.empty())
            EXPECT_EQ(ImportError(model).second, "(no exception)") << label;
        else
            EXPECT_EQ(ImportError(model), std::make_pair(QND_ERROR_UNSUPPORTED,
                                                         std::string("Error parsing y (") + c.op +
                                                             "): Unsupported attribute of y (" + c.op +
                                                             "): " + c.refused))
                << label;
    }
}

// What the honoured attributes become: ONNX's defaults for absent strides,
// axes normalised against the input's own rank, Shape's part of the axes,
// the pooling and resize settings.
TEST_F(QndOnnxImporter, HonouredAttributesReachTheRecords)
{
    OnnxModel model;
    model.Input("x", {1, 3, 8, 8});
    // Two axes, although the placeholder's layout has four slots. An axis of -1 must therefore be
    // counted from 2 and give 1; counted from the four slots it would give 3.
    model.Input("v", {2, 5});
    model.Input("t", {4, 6, 2});
    model.FloatInitializer("W", {2, 3, 1, 1}, std::vector<float>(6, 1));
    model.Node("Conv", {"x", "W"}, {"conv"});
    auto& pool = model.Node("AveragePool", {"x"}, {"pool"});
    Ints(pool, "kernel_shape", {3, 2});
    Int(pool, "count_include_pad", 1);
    Int(pool, "ceil_mode", 1);
    auto& concat = model.Node("Concat", {"v", "v"}, {"cat"});
    Int(concat, "axis", -1);
    // Puts an operation between the input and the Concat, whose axis -3 becomes 0 only if the rank
    // of 3 is still known after the Relu.
    auto& relu = model.Node("Relu", {"t"}, {"rt"});
    (void)relu;
    auto& concat3 = model.Node("Concat", {"rt", "t"}, {"cat3"});
    Int(concat3, "axis", -3);
    auto& flatten = model.Node("Flatten", {"x"}, {"flat"});
    Int(flatten, "axis", -1);
    auto& shape = model.Node("Shape", {"t"}, {"shape"});
    // -2 + 3 = 1, and no end is given, so the part runs from axis 1 up to axis 3: the sizes 6 and
    // 2 of t.
    Int(shape, "start", -2);
    model.Node("Shape", {"t"}, {"whole"});
    auto& d2s = model.Node("DepthToSpace", {"x"}, {"d2s"});
    // A block of 1 goes with the three channels of x; a block of 2 would need a multiple of 4.
    // Here only the recorded mode is of interest.
    Int(d2s, "blocksize", 1);
    String(d2s, "mode", "CRD");
    auto& sizes = model.Node("Constant", {}, {"size"});
    Ints(sizes, "value_ints", {1, 3, 4, 4});
    model.Node("Resize", {"x", "", "", "size"}, {"nearest"});
    auto& cubic = model.Node("Resize", {"x", "", "", "size"}, {"cubic"});
    String(cubic, "mode", "cubic");
    String(cubic, "coordinate_transformation_mode", "align_corners");
    Float(cubic, "cubic_coeff_a", -0.5f);
    auto& up = model.Node("Upsample", {"x"}, {"up"});
    Floats(up, "scales", {1, 1, 2, 2});
    const Graph<AbstractOp> graph = Import(model);

    // The Conv node carries no attributes at all, so these strides are ONNX's default of 1 per
    // spatial axis.
    EXPECT_EQ(Record<QND::ConvParams>(graph, "conv").strides, (std::vector<uint32_t>{1, 1}));
    const auto& p = Record<QND::PoolParams>(graph, "pool");
    EXPECT_EQ(p.strides, (std::vector<uint32_t>{1, 1}));
    EXPECT_EQ(p.count_include_pad, 1u);
    EXPECT_EQ(p.ceil_mode, 1u);
    // Two axes: -1 is axis 1; the rank-3 input keeps its rank through Relu.
    EXPECT_EQ(Hex(Record<QND::ConstParams>(graph, "cat/axis").data), "01 00 00 00");
    EXPECT_EQ(Hex(Record<QND::ConstParams>(graph, "cat3/axis").data), "00 00 00 00");
    EXPECT_EQ(Record<QND::FlattenParams>(graph, "flat").axis, 3);
    // A partial Shape becomes two operations. The last one, the Slice, has the name from the
    // model, so later nodes that read "shape" get the cut result; the full shape is kept under the
    // longer name.
    EXPECT_EQ(graph.GetNode("shape/Shape")->op->Type(), QND_OP_SHAPE);
    EXPECT_EQ(graph.GetNode("shape")->op->Type(), QND_OP_SLICE);
    EXPECT_EQ(Hex(Record<QND::ConstParams>(graph, "shape/starts").data), "01 00 00 00");
    EXPECT_EQ(Hex(Record<QND::ConstParams>(graph, "shape/ends").data), "03 00 00 00");
    // Its whole shape: the three sizes in the first slots of the layout's four.
    EXPECT_EQ(Hex(Record<QND::ConstParams>(graph, "whole/ends").data), "03 00 00 00");
    EXPECT_EQ(Record<QND::DepthToSpaceParams>(graph, "d2s").mode, 1u);
    const auto& n = Record<QND::ResizeNearestParams>(graph, "nearest");
    // The node sets no attributes, so these are ONNX's defaults for Resize: half_pixel coordinates
    // and round_prefer_floor.
    EXPECT_EQ(n.coordinates, QND_RESIZE_HALF_PIXEL);
    EXPECT_EQ(n.rounding, QND_RESIZE_ROUND_PREFER_FLOOR);
    const auto& c = Record<QND::ResizeBicubicParams>(graph, "cubic");
    EXPECT_EQ(c.coordinates, QND_RESIZE_ALIGN_CORNERS);
    // An exact comparison is fine here, as -0.5 has an exact binary representation.
    EXPECT_EQ(c.cubic_coeff_a, -0.5f);
    const auto& u = Record<QND::ResizeNearestParams>(graph, "up");
    // Upsample shares the record of the nearest Resize but not its defaults: positions are scaled
    // without an offset and rounded down.
    EXPECT_EQ(u.coordinates, QND_RESIZE_ASYMMETRIC);
    EXPECT_EQ(u.rounding, QND_RESIZE_FLOOR);
}

// Graph inputs of fewer axes than the layout hold their sizes in its first
// slots: (5, 5) + (5) would add along the wrong axis, and is refused; a
// scalar, or inputs of one rank, broadcast alike either way.
TEST_F(QndOnnxImporter, BroadcastingOfShortInputsOfUnequalRanksIsRefused)
{
    for (const bool scalar : {false, true}) {
        OnnxModel model;
        // Both axes have size 5, so the sizes alone would not give the mistake away. In the slots
        // m holds 5, 5 and r holds 5, which lines r up with the first axis of m, while ONNX pairs
        // it with the last.
        model.Input("m", {5, 5});
        if (scalar)
            model.Input("v", {});
        else
            model.Input("v", {5});
        // Sends v through an operation, so the check has to know the rank of a computed value and
        // not just that of a graph input. The message accordingly names r.
        model.Node("Relu", {"v"}, {"r"});
        model.Node("Add", {"m", "r"}, {"y"});
        // Two inputs of the same rank, which has to be accepted. In the refused round the import
        // has already stopped at y, so this node counts in the scalar round.
        model.Node("Mul", {"m", "m"}, {"z"});
        if (scalar)
            EXPECT_EQ(ImportError(model).second, "(no exception)");
        else
            EXPECT_EQ(ImportError(model),
                      std::make_pair(QND_ERROR_UNSUPPORTED, std::string("Error parsing y (Add): Broadcasting m of 2 "
                                                                        "axes with r of 1 axes is not supported")));
    }
}

// A constant of fewer axes pairs with the other input's last axes in ONNX,
// where the back end pairs axes of one name: taken where the two agree (its
// axes are the other's last ones), refused where they do not.
TEST_F(QndOnnxImporter, ConstantsOfFewerAxesBroadcastOnlyWhereTheAxesAgree)
{
    struct Case
    {
        std::initializer_list<QndTest::OnnxDim> input;
        std::initializer_list<int64_t> constant;
        bool taken;
    };
    // A {4} over {1, 2, 3, 4} would be matched by name with the 2 channels, where ONNX means the
    // width of 4. {2, 3, 4} covers the last three axes in both views. {2, 1, 1} names the channels
    // and leaves ones for height and width, so it is taken too.
    const Case cases[] = {
        {{1, 2, 3, 4}, {4}, false},       // C against NCHW: ONNX adds along the widths
        {{1, 2, 3, 4}, {3, 4}, false},    // NC against NCHW: ONNX adds along heights and widths
        {{2, 3, 4}, {4}, false},          // C against CHW
        {{1, 2, 3, 4}, {2, 3, 4}, true},  // CHW against NCHW
        {{1, 2, 3, 4}, {2, 1, 1}, true},  // a per-channel constant
        {{1, 2, 3, 4}, {1}, true},        // a scalar
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.constant.size());
        OnnxModel model;
        model.Input("x", c.input);
        // The product of the dimensions, so the constant holds just as many values as its shape
        // needs: {3, 4} gives 12. Otherwise the byte check would refuse it first.
        size_t count = 1;
        for (int64_t dim : c.constant)
            count *= size_t(dim);
        model.FloatInitializer("k", c.constant, std::vector<float>(count, 2.0f));
        model.Node("Add", {"x", "k"}, {"y"});
        if (c.taken)
            EXPECT_EQ(ImportError(model).second, "(no exception)");
        else
            EXPECT_EQ(ImportError(model).first, QND_ERROR_UNSUPPORTED) << ImportError(model).second;
    }
}

TEST_F(QndOnnxImporter, UnreadableModelsAndFiles)
{
    // Neither a serialized model nor text. The same bytes are used from memory and from a file,
    // since the two ways report the failure with different texts.
    const std::string garbage = "\xff\xff\xff\xff not a model";
    EXPECT_EQ(Thrown([&] { QND::ONNXGraph::ParseBuffer(garbage.data(), garbage.size()); }),
              std::make_pair(QND_ERROR_PARSE, std::string("Error parsing buffer data")));
    // For text in memory the message repeats the text that could not be read. A text file that
    // cannot be parsed gets a fixed message without its content.
    EXPECT_EQ(Thrown([&] { QND::ONNXGraph::ParseString("graph { node {"); }),
              std::make_pair(QND_ERROR_PARSE, std::string("Error reading text protobuf:\ngraph { node {")));
    // These calls also create the temporary directory, on which the paths of the missing file and
    // the FIFO below are built.
    const std::string binary = File("bad.onnx", garbage), text = File("bad.onnxtxt", "graph {{");
    EXPECT_EQ(Thrown([&] { QND::ONNXGraph::ParseBinaryFile(binary.c_str()); }),
              std::make_pair(QND_ERROR_PARSE, "Error reading file: " + binary));
    EXPECT_EQ(Thrown([&] { QND::ONNXGraph::ParseTextFile(text.c_str()); }),
              std::make_pair(QND_ERROR_PARSE, std::string("Error parsing file data")));
    const std::string missing = (m_dir / "missing.onnx").string();
    EXPECT_EQ(Thrown([&] { QND::ONNXGraph::ParseBinaryFile(missing.c_str()); }),
              std::make_pair(QND_ERROR_FILE, "Unable to open file: " + missing));
    // A FIFO would block the open; a device would never end.
    const std::string fifo = (m_dir / "fifo.onnx").string();
    // Asserted, because a FIFO that was never made would give the same "Unable to open file" as a
    // missing path, and the next check would pass without testing anything. TearDown removes it
    // with the directory.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(Thrown([&] { QND::ONNXGraph::ParseTextFile(fifo.c_str()); }),
              std::make_pair(QND_ERROR_FILE, "Unable to open file: " + fifo));
    EXPECT_EQ(Thrown([] { QND::ONNXGraph::ParseBinaryFile("/dev/zero"); }),
              std::make_pair(QND_ERROR_FILE, std::string("Unable to open file: /dev/zero")));
}

// Text nested deeper than any model stops at the parser's limit.
TEST_F(QndOnnxImporter, DeeplyNestedTextIsRefused)
{
    // Each round opens four messages and closes none, so 5000 rounds come to 20000 levels. The
    // parser has to give up with a parse error and not use up the stack.
    std::string text;
    for (int i = 0; i < 5000; ++i)
        text += "graph { node { attribute { g { ";
    EXPECT_EQ(Thrown([&] { QND::ONNXGraph::ParseString(text); }).first, QND_ERROR_PARSE);
}

// A model handed over through the public entry: its status and the calling
// thread's last-error text; the out-parameter stays untouched on failure.
std::pair<_qnd_status, std::string> LoadThroughEntry(const void* bytes, size_t size, _qnd_graph_format format)
{
    // A recognisable address that is never dereferenced. Unlike a null pointer it also shows up a
    // loader that clears the out-parameter when it fails.
    _qnd_graph* const untouched = reinterpret_cast<_qnd_graph*>(uintptr_t{0x1234});
    _qnd_graph* graph = untouched;
    const _qnd_status status = qndLoadGraphFromBuffer(bytes, size, format, &graph);
    // Read right after the load and copied into a string before the graph is released, so that no
    // later call can change what is returned. It has to happen on the thread that made the load.
    std::string text = qndGetLastError(nullptr);
    if (status == QND_OK)
        qndReleaseGraph(graph);
    else
        EXPECT_EQ(graph, untouched);
    return {status, text};
}

// Hostile models through the loader as a host hands them over.
TEST_F(QndOnnxImporter, HostileModelsFailWithAStatus)
{
    // The shape {1, 1024} needs 4096 bytes of floats and the tensor brings 2, so using the
    // declared size without a check would read far past the data.
    OnnxModel shortRaw;
    shortRaw.Input("x", {1, 4});
    shortRaw.Initializer("w", {1, 1024}).set_raw_data("ab");
    shortRaw.Node("Add", {"x", "w"}, {"y"});
    OnnxModel axes;
    axes.Input("x");
    Ints(axes.Node("ReduceSum", {"x"}, {"y"}), "axes", {0, 1, 2, 3, 0, 1});
    OnnxModel stride;
    stride.Input("x");
    auto& pool = stride.Node("MaxPool", {"x"}, {"y"});
    Ints(pool, "strides", {1});
    Ints(pool, "kernel_shape", {1});
    OnnxModel rank;
    rank.Input("x", {1, 2, 3, 4, 5, 6});
    rank.Node("Relu", {"x"}, {"y"});
    for (const OnnxModel* model : {&shortRaw, &axes, &stride, &rank}) {
        const std::string bytes = model->Binary();
        const auto [status, text] = LoadThroughEntry(bytes.data(), bytes.size(), QND_GRAPH_FORMAT_ONNX_BINARY);
        // The four models fail in different checks, which use one of these two statuses. Here it
        // counts that an error comes back through the entry together with a text, not which one it
        // is.
        EXPECT_TRUE(status == QND_ERROR_INTERNAL || status == QND_ERROR_BAD_PARAMETER) << text;
        EXPECT_FALSE(text.empty());
    }

    // More bytes than the parsers count, over pages that are never touched.
    const size_t size = (size_t(1) << 31) + 4096;
    // Reserves address space without asking for the memory behind it. The refusal rests on the
    // size alone, so the test stays cheap as long as the check comes before any reading.
    void* pages = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    const std::string tooLarge = "Model of 2147487744 bytes is too large, at most 2147483647 bytes are supported";
    // Both formats have to give the same text, so the limit holds whichever parser would have been
    // chosen.
    for (auto format : {QND_GRAPH_FORMAT_ONNX_BINARY, QND_GRAPH_FORMAT_ONNX_TEXT})
        EXPECT_EQ(LoadThroughEntry(pages, size, format), std::make_pair(QND_ERROR_BAD_PARAMETER, tooLarge));
    munmap(pages, size);
}

// Every model of the published ONNX test data imports or fails with a
// status; those of the operators built here import.
TEST_F(QndOnnxImporter, PublishedTestModels)
{
    const std::filesystem::path root = "/usr/share/libonnx-testdata/data";
    if (!std::filesystem::is_directory(root))
        GTEST_SKIP() << "libonnx-testdata is not installed";
    size_t models = 0, imported = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.path().extension() != ".onnx")
            continue;
        ++models;
        // A model that is refused is no failure of the test as long as it comes with a text.
        // Thrown turns the exception into a status, so the walk goes on with the next file.
        const auto [status, text] = Thrown([&] { QND::LoadGraphFromFile(entry.path().c_str()); });
        if (status == QND_OK)
            ++imported;
        else
            EXPECT_FALSE(text.empty()) << entry.path();
    }
    // Written to the test report for information. How many models import is not fixed, apart from
    // the bounds below.
    RecordProperty("imported", std::to_string(imported) + " of " + std::to_string(models));
    // Guards against a walk that finds hardly any models, in which case the loop above would have
    // checked next to nothing.
    EXPECT_GT(models, 1000u);
    EXPECT_GT(imported, 0u);
    // These four use operators the importer knows, so for them a refusal is an error. A model that
    // the installed data does not contain is passed over.
    for (const char* name : {"test_relu", "test_add", "test_globalaveragepool", "test_conv_with_strides_padding"}) {
        const std::filesystem::path model = root / "node" / name / "model.onnx";
        if (!std::filesystem::exists(model))
            continue;
        EXPECT_EQ(Thrown([&] { QND::LoadGraphFromFile(model.c_str()); }).second, "(no exception)") << name;
    }
}

} // namespace
