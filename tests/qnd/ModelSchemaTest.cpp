// The generated message classes of both model formats read text models, and
// their binary form is the one protoc itself encodes from the same text.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <unistd.h>

#include <google/protobuf/text_format.h>

#include "onnx/onnx.pb.h"
#include "tensorflow_graph.pb.h"

namespace {

// Checks the generated ONNX and TensorFlow graph classes against protoc working from the schema
// files. Each text model is read twice: directly by TextFormat, and through Encode, which has
// protoc turn it into binary that the generated class then parses. The two messages must come out
// equal, so a field number or type that differs between the classes and the schema shows up as a
// mismatch.
constexpr char kOnnxModelText[] = R"(ir_version: 7
opset_import { domain: "" version: 13 }
graph {
  name: "g"
  node { input: "x" input: "w" output: "y" name: "conv" op_type: "Conv"
         attribute { name: "strides" ints: 1 ints: 2 type: INTS } }
  initializer { dims: 1 dims: 3 data_type: 1 name: "w" float_data: 0.5 float_data: -1 float_data: 2 }
  input { name: "x" type { tensor_type { elem_type: 1
          shape { dim { dim_value: 1 } dim { dim_param: "H" } } } } }
  output { name: "y" }
}
)";

// The attributes cover three kinds of value: a type, a tensor and a list.
constexpr char kTfGraphText[] = R"(node {
  name: "c"
  op: "Const"
  attr { key: "dtype" value { type: DT_FLOAT } }
  attr { key: "value" value { tensor { dtype: DT_FLOAT
         tensor_shape { dim { size: 2 } } float_val: 1.5 float_val: 2 } } }
}
node {
  name: "r"
  op: "Relu"
  input: "c"
  attr { key: "T" value { type: DT_HALF } }
  attr { key: "ksize" value { list { i: 1 i: 3 i: 3 i: 1 } } }
}
versions { producer: 27 }
)";

// The process id in the directory name keeps test processes running at the same time out of each
// other's files.
class QndModelSchema : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_dir = std::filesystem::temp_directory_path() / ("qnd_model_schema_" + std::to_string(getpid()));
        std::filesystem::create_directories(m_dir);
    }
    // Runs after a failed ASSERT too, so the files don't outlive the test.
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    // The text encoded by protoc with the given schema.
    std::string Encode(const std::string& text, const char* root, const char* schema, const char* type)
    {
        const auto input = m_dir / "in.txt";
        const auto output = m_dir / "out.bin";
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before protoc reads it.
        std::ofstream(input) << text;
        // protoc reads the text from standard input and writes the binary to standard output, so
        // the command relies on the shell for both redirections. The schema is given under the
        // same root as -I because protoc wants its files inside an import path.
        const std::string command = std::string(QND_PROTOC) + " --encode=" + type + " -I " + root + " " + root + "/" +
                                    schema + " < " + input.string() + " > " + output.string();
        // ASSERT can't be used in a function that returns a value. After a failure the command is
        // printed and the test goes on with whatever the output file holds.
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream in(output, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::filesystem::path m_dir;
};

TEST_F(QndModelSchema, OnnxTextAndBinaryAgree)
{
    onnx::ModelProto model;
    ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(kOnnxModelText, &model));
    ASSERT_EQ(model.graph().node_size(), 1);
    const onnx::NodeProto& node = model.graph().node(0);
    EXPECT_EQ(node.op_type(), "Conv");
    EXPECT_EQ(node.attribute(0).type(), onnx::AttributeProto_AttributeType_INTS);
    // Indexes start at 0, so this is the second stride.
    EXPECT_EQ(node.attribute(0).ints(1), 2);
    EXPECT_EQ(model.graph().initializer(0).float_data(1), -1.0f);
    EXPECT_EQ(model.graph().input(0).type().tensor_type().shape().dim(1).dim_param(), "H");

    const std::string binary = Encode(kOnnxModelText, QND_ONNX_PROTO_ROOT, "onnx/onnx.proto", "onnx.ModelProto");
    onnx::ModelProto decoded;
    ASSERT_TRUE(decoded.ParseFromString(binary));
    // This model has no map fields, so the serialized bytes can be compared as well as the printed
    // text.
    EXPECT_EQ(decoded.SerializeAsString(), model.SerializeAsString());
    EXPECT_EQ(decoded.DebugString(), model.DebugString());
}

TEST_F(QndModelSchema, TensorFlowTextAndBinaryAgree)
{
    tensorflow::GraphDef graph;
    ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(kTfGraphText, &graph));
    ASSERT_EQ(graph.node_size(), 2);
    // attr is a map, so entries are found by key and not by their place in the text.
    const tensorflow::TensorProto& value = graph.node(0).attr().at("value").tensor();
    EXPECT_EQ(value.tensor_shape().dim(0).size(), 2);
    EXPECT_EQ(value.float_val(0), 1.5f);
    EXPECT_EQ(graph.node(1).input(0), "c");
    EXPECT_EQ(graph.node(1).attr().at("T").type(), tensorflow::DT_HALF);
    EXPECT_EQ(graph.node(1).attr().at("ksize").list().i_size(), 4);
    EXPECT_EQ(graph.versions().producer(), 27);

    const std::string binary =
        Encode(kTfGraphText, QND_TF_PROTO_ROOT, "tensorflow_graph.proto", "tensorflow.GraphDef");
    tensorflow::GraphDef decoded;
    ASSERT_TRUE(decoded.ParseFromString(binary));
    // Only the printed text is compared: attr is a map, and the order of map entries in the binary
    // form is not fixed.
    EXPECT_EQ(decoded.DebugString(), graph.DebugString());
    // Field numbers: a node (field 1, length-delimited) leads the binary.
    ASSERT_FALSE(binary.empty());
    // A tag byte is the field number shifted left by three, plus the wire type: (1 << 3) | 2 =
    // 0x0A.
    EXPECT_EQ(static_cast<unsigned char>(binary[0]), 0x0A);
}

} // namespace
