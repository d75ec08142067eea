// The ONNX operators with parsers of their own, on models the tests write:
// the records they fill, the operations they add and their names, the
// forms of Constant, Slice, Resize and Upsample, their refusals, and the
// published node tests of these operators.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "OnnxGraphs.h"
#include "OnnxModels.h"
#include "common/LogStream.h"
#include "graph/LoadGraph.h"
#include "graph/Params.h"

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

// Log output is a process-wide switch, so each test turns it off and TearDown turns it on again,
// which GoogleTest also runs after a failed assertion.
class QndOnnxOwnParsers : public ::testing::Test
{
protected:
    void SetUp() override { QND::LogStream::SetEnabled(false); }
    void TearDown() override { QND::LogStream::SetEnabled(true); }
};

// The output tensor of the named operation, which records point at.
const QND::Tensor* Out(const Graph<AbstractOp>& graph, const std::string& name)
{
    // The lookup is not checked, so the name must be that of an operation in the graph. Tests
    // compare the returned pointer itself: two constants with equal contents still count as
    // different tensors.
    return graph.GetNode(name)->op->GetOutput();
}

// All nodes go into one graph and are found again by their output names, since none is given a
// node name.
TEST_F(QndOnnxOwnParsers, RecordsOfTheAttributeReadingOperators)
{
    OnnxModel m;
    m.Input("x", {1, 3, 8, 8});
    // The four initializers hold the same values; only their tensors' addresses tell them apart,
    // so the pointer comparisons below catch inputs taken in the wrong order.
    for (const char* name : {"s", "b", "mean", "var"})
        m.FloatInitializer(name, {3}, {1, 2, 3});
    m.FloatInitializer("A", {2, 3}, std::vector<float>(6, 1));
    m.FloatInitializer("B", {3, 4}, std::vector<float>(12, 1));
    m.FloatInitializer("C", {2, 4}, std::vector<float>(8, 1));
    // ONNX orders the inputs as data, scale, bias, mean, variance. The record calls the bias
    // offset.
    Float(m.Node("BatchNormalization", {"x", "s", "b", "mean", "var"}, {"bn"}), "epsilon", 1e-3f);
    // Without attributes the record must show ONNX's defaults: alpha and beta 1, nothing
    // transposed.
    m.Node("Gemm", {"A", "B", "C"}, {"gemm"});
    auto& gemmT = m.Node("Gemm", {"A", "B", "C"}, {"gemmT"});
    Int(gemmT, "transB", 1);
    Float(gemmT, "alpha", 0.5f);
    // MatMul has no operation type of its own here: it becomes a Gemm with a null input_c and both
    // factors 1.
    m.Node("MatMul", {"A", "B"}, {"mm"});
    auto& lrn = m.Node("LRN", {"x"}, {"lrn"});
    Int(lrn, "size", 5);
    Float(lrn, "alpha", 1e-4f);
    Float(lrn, "beta", 0.75f);
    Float(lrn, "bias", 2.0f);
    auto& reflect = m.Node("Pad", {"x"}, {"reflect"});
    // ONNX lists the begins of all axes first, then the ends, so rank 4 needs eight values: {0, 0,
    // 1, 1} before and {0, 0, 1, 1} after.
    Ints(reflect, "pads", {0, 0, 1, 1, 0, 0, 1, 1});
    String(reflect, "mode", "reflect");
    auto& wrap = m.Node("Pad", {"x"}, {"wrap"});
    // Uneven on purpose of the check: begins are {0, 0, 0, 2} and ends {0, 0, 3, 0}. Reading the
    // list as begin and end pairs would give begins {0, 0, 0, 3} and fail.
    Ints(wrap, "pads", {0, 0, 0, 2, 0, 0, 3, 0});
    String(wrap, "mode", "constant");
    Float(wrap, "value", 0.5f);
    Int(m.Node("DepthToSpace", {"x"}, {"d2s"}), "blocksize", 2);
    Int(m.Node("SpaceToDepth", {"x"}, {"s2d"}), "blocksize", 4);
    Float(m.Node("Elu", {"x"}, {"elu"}), "alpha", 0.25f);
    Float(m.Node("LeakyRelu", {"x"}, {"leaky"}), "alpha", 0.125f);
    Float(m.Node("ThresholdedRelu", {"x"}, {"thr"}), "alpha", 2.0f);
    auto& selu = m.Node("Selu", {"x"}, {"selu"});
    Float(selu, "alpha", 1.5f);
    Float(selu, "gamma", 1.25f);
    const Graph<AbstractOp> g = Import(m);

    const auto& bn = Record<QND::BatchNormParams>(g, "bn");
    EXPECT_EQ(bn.input, Out(g, "x"));
    EXPECT_EQ(bn.mean, Out(g, "mean"));
    EXPECT_EQ(bn.variance, Out(g, "var"));
    EXPECT_EQ(bn.scale, Out(g, "s"));
    EXPECT_EQ(bn.offset, Out(g, "b"));
    // 1e-3f and 1e-4f are compared with a tolerance of a few units in the last place; values such
    // as 0.5f and 0.75f are exact in binary and are compared exactly.
    EXPECT_FLOAT_EQ(bn.epsilon, 1e-3f);

    const auto& gemm = Record<QND::GemmParams>(g, "gemm");
    EXPECT_EQ(gemm.input_c, Out(g, "C"));
    EXPECT_EQ(gemm.alpha, 1.0f);
    EXPECT_EQ(gemm.beta, 1.0f);
    EXPECT_FALSE(gemm.transpose_a || gemm.transpose_b);
    const auto& transposed = Record<QND::GemmParams>(g, "gemmT");
    EXPECT_TRUE(transposed.transpose_b);
    EXPECT_FALSE(transposed.transpose_a);
    EXPECT_EQ(transposed.alpha, 0.5f);
    const auto& mm = Record<QND::GemmParams>(g, "mm");
    // The record type alone does not prove the operation type, so it is checked as well.
    EXPECT_EQ(g.GetNode("mm")->op->Type(), QND_OP_GEMM);
    EXPECT_EQ(mm.input_a, Out(g, "A"));
    EXPECT_EQ(mm.input_b, Out(g, "B"));
    EXPECT_EQ(mm.input_c, nullptr);
    EXPECT_EQ(mm.alpha, 1.0f);
    EXPECT_EQ(mm.beta, 1.0f);

    const auto& l = Record<QND::LRNParams>(g, "lrn");
    EXPECT_EQ(l.size, 5u);
    EXPECT_FLOAT_EQ(l.alpha, 1e-4f);
    EXPECT_EQ(l.beta, 0.75f);
    EXPECT_EQ(l.bias, 2.0f);
    // The node has no attribute for this field; the import itself must set it.
    EXPECT_TRUE(l.flag);

    const auto& r = Record<QND::PadParams>(g, "reflect");
    EXPECT_EQ(r.mode, uint32_t(QND_PAD_REFLECT));
    // The node gives no value, so the padding value falls back to 0.
    EXPECT_EQ(r.value, 0.0f);
    EXPECT_EQ(r.pads_begin, (std::vector<uint32_t>{0, 0, 1, 1}));
    EXPECT_EQ(r.pads_end, (std::vector<uint32_t>{0, 0, 1, 1}));
    const auto& w = Record<QND::PadParams>(g, "wrap");
    EXPECT_EQ(w.mode, uint32_t(QND_PAD_CONSTANT));
    EXPECT_EQ(w.value, 0.5f);
    EXPECT_EQ(w.pads_begin, (std::vector<uint32_t>{0, 0, 0, 2}));
    EXPECT_EQ(w.pads_end, (std::vector<uint32_t>{0, 0, 3, 0}));

    EXPECT_EQ(Record<QND::DepthToSpaceParams>(g, "d2s").block_size, 2u);
    EXPECT_EQ(Record<QND::SpaceToDepthParams>(g, "s2d").block_size, 4u);
    EXPECT_EQ(Record<QND::EluParams>(g, "elu").alpha, 0.25f);
    EXPECT_EQ(Record<QND::LeakyReluParams>(g, "leaky").alpha, 0.125f);
    EXPECT_EQ(Record<QND::ThresholdedReluParams>(g, "thr").alpha, 2.0f);
    EXPECT_EQ(Record<QND::SeluParams>(g, "selu").alpha, 1.5f);
    EXPECT_EQ(Record<QND::SeluParams>(g, "selu").gamma, 1.25f);
}

// Limits from attributes and from two float initializers give the same
// operation; the initializers become constants first.
TEST_F(QndOnnxOwnParsers, ClipLimitsFromAttributesOrConstants)
{
    OnnxModel attributes;
    attributes.Input("x");
    // The older form of Clip keeps its limits in attributes, the newer one in the second and third
    // inputs.
    auto& clip = attributes.Node("Clip", {"x"}, {"y"});
    Float(clip, "min", 0);
    Float(clip, "max", 6);
    OnnxModel constants;
    constants.Input("x");
    constants.FloatInitializer("lo", {}, {0});
    // ONNX stores FLOAT16 as bit patterns in int32_data. 0x4600 has exponent 17 - 15 = 2 and
    // fraction 512/1024, so it is 1.5 * 4 = 6. The record must hold the limit widened to float.
    constants.Initializer("hi", {}, onnx::TensorProto_DataType_FLOAT16).add_int32_data(0x4600); // 6.0
    constants.Node("Clip", {"x", "lo", "hi"}, {"y"});
    const Graph<AbstractOp> a = Import(attributes), c = Import(constants);
    // Clip lists x alone as its input: the limits are copied into the record, yet their constants
    // stay in the graph.
    EXPECT_EQ(Describe(c), "x:Placeholder() lo:Const() hi:Const() y:Clip(x) ");
    const auto& fromAttributes = Record<QND::ClipParams>(a, "y");
    const auto& fromConstants = Record<QND::ClipParams>(c, "y");
    EXPECT_EQ(fromAttributes.min, 0.0f);
    EXPECT_EQ(fromAttributes.max, 6.0f);
    EXPECT_EQ(fromConstants.min, fromAttributes.min);
    EXPECT_EQ(fromConstants.max, fromAttributes.max);
    EXPECT_EQ(fromConstants.input, Out(c, "x"));
}

TEST_F(QndOnnxOwnParsers, ConcatAxisBecomesAConstant)
{
    // The Concat inputs stand in another order than their declarations and mix graph inputs with a
    // constant, so the expected text shows that the node's own order is kept.
    OnnxModel m;
    m.Input("x");
    m.Input("y");
    // 1 * 3 * 8 * 8 = 192 values.
    m.FloatInitializer("z", {1, 3, 8, 8}, std::vector<float>(192, 1));
    // A negative axis counts from the end: -3 + 4 dimensions = 1, the value the constant must
    // hold.
    Int(m.Node("Concat", {"y", "z", "x"}, {"c"}), "axis", -3);
    const Graph<AbstractOp> g = Import(m);
    // The constant for z is added just before the node that reads it, after both graph inputs. The
    // axis constant takes its name from the node's output and comes last among the inputs.
    EXPECT_EQ(Describe(g), "x:Placeholder() y:Placeholder() z:Const() c/axis:Const() c:Concat(y,z,x,c/axis) ");
    const auto& axis = Record<QND::ConstParams>(g, "c/axis");
    // The 64-bit attribute becomes one 32-bit value, shown in memory order with the low byte
    // first.
    EXPECT_EQ(Hex(axis.data), "01 00 00 00");
    EXPECT_EQ(axis.dtype, QND_DTYPE_INT32);
    EXPECT_EQ(axis.layout, QND_LAYOUT_C);
    // A list of one element, not a scalar, whose dims would be empty.
    EXPECT_EQ(axis.dims, (std::vector<uint32_t>{1}));
}

TEST_F(QndOnnxOwnParsers, ConstantValueForms)
{
    using Setup = std::function<void(onnx::NodeProto&)>;
    // Each case sets the attributes of one Constant node and gives the record expected from them.
    // Integers always end up as 32-bit values, even from 64-bit attributes or tensors.
    const struct
    {
        const char* label;
        Setup value;
        _qnd_dtype dtype;
        _qnd_data_layout layout;
        std::vector<uint32_t> dims;
        // Bytes in memory order, low byte first: 0.5f is 0x3F000000 and reads 00 00 00 3F, while
        // -2 is 0xFFFFFFFE and reads FE FF FF FF.
        std::string bytes;
    } cases[] = {
        {"value_float", [](onnx::NodeProto& n) { Float(n, "value_float", 0.5f); }, QND_DTYPE_FLOAT32,
         QND_LAYOUT_SCALAR, {}, "00 00 00 3F"},
        {"value_floats", [](onnx::NodeProto& n) { Floats(n, "value_floats", {1, -2}); }, QND_DTYPE_FLOAT32,
         QND_LAYOUT_C, {2}, "00 00 80 3F 00 00 00 C0"},
        {"value_int", [](onnx::NodeProto& n) { Int(n, "value_int", -1); }, QND_DTYPE_INT32, QND_LAYOUT_SCALAR, {},
         "FF FF FF FF"},
        {"value_ints", [](onnx::NodeProto& n) { Ints(n, "value_ints", {1, -2, 3}); }, QND_DTYPE_INT32, QND_LAYOUT_C,
         {3}, "01 00 00 00 FE FF FF FF 03 00 00 00"},
        {"value of rank 4",
         [](onnx::NodeProto& n) {
             auto& t = QndTest::Tensor(n, "value");
             t.set_data_type(onnx::TensorProto_DataType_FLOAT);
             for (int64_t d : {1, 3, 2, 2})
                 t.add_dims(d);
             // 1 * 3 * 2 * 2 = 12 floats of 4 bytes make 48. This case takes the raw_data path,
             // where the other tensor cases use the typed fields; rank 4 is what brings the NCHW
             // layout.
             t.set_raw_data(std::string(48, '\0'));
         },
         QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW, {1, 3, 2, 2}, Hex(std::vector<uint8_t>(48, 0))},
        {"INT64 value",
         [](onnx::NodeProto& n) {
             auto& t = QndTest::Tensor(n, "value");
             t.set_data_type(onnx::TensorProto_DataType_INT64);
             t.add_dims(2);
             t.add_int64_data(64);
             // -64 narrows from 64 to 32 bits as 0xFFFFFFC0, so eight source bytes per value
             // become four.
             t.add_int64_data(-64);
         },
         QND_DTYPE_INT32, QND_LAYOUT_C, {2}, "40 00 00 00 C0 FF FF FF"},
        {"value before value_float",
         [](onnx::NodeProto& n) {
             // This attribute comes first in the node, but the tensor must win: the result is 1,
             // not 9. With no dims the tensor is a scalar.
             Float(n, "value_float", 9);
             auto& t = QndTest::Tensor(n, "value");
             t.set_data_type(onnx::TensorProto_DataType_FLOAT);
             t.add_float_data(1);
         },
         QND_DTYPE_FLOAT32, QND_LAYOUT_SCALAR, {}, "00 00 80 3F"},
    };
    for (const auto& c : cases) {
        // A fresh model for each case lets all of them use the same output name.
        OnnxModel m;
        // The Constant does not read x. The import has an error for graphs without inputs, so the
        // graph is given one.
        m.Input("x");
        c.value(m.Node("Constant", {}, {"k"}));
        const Graph<AbstractOp> g = Import(m);
        const auto& k = Record<QND::ConstParams>(g, "k");
        // The label tells which row failed, as the rows share these lines.
        EXPECT_EQ(k.dtype, c.dtype) << c.label;
        EXPECT_EQ(k.layout, c.layout) << c.label;
        EXPECT_EQ(k.dims, c.dims) << c.label;
        EXPECT_EQ(Hex(k.data), c.bytes) << c.label;
    }
}

TEST_F(QndOnnxOwnParsers, ConvTransposeRecordsAndForwardedBias)
{
    OnnxModel m;
    m.Input("x", {1, 3, 8, 8});
    // Transposed convolution weights are input channels, output channels per group, height, width:
    // 3 inputs and 2 outputs here, hence a bias of two values and 3 * 2 * 3 * 3 = 54 weights.
    m.FloatInitializer("W", {3, 2, 3, 3}, std::vector<float>(54, 1));
    m.FloatInitializer("Bias", {2}, {1, 2});
    Ints(m.Node("ConvTranspose", {"x", "W"}, {"plain"}), "strides", {2, 2});
    Ints(m.Node("ConvTranspose", {"x", "W", "Bias"}, {"y"}), "strides", {1, 1});
    // Relu asks for y but must read the sum with the bias, so the import has to redirect the name
    // for later nodes.
    m.Node("Relu", {"y"}, {"r"});
    auto& same = m.Node("ConvTranspose", {"x", "W"}, {"same"});
    Ints(same, "strides", {2, 2});
    // auto_pad and pads are both given; auto_pad wins, and the pads in the record stay empty.
    String(same, "auto_pad", "SAME_UPPER");
    Ints(same, "pads", {1, 1, 1, 1});
    Ints(same, "output_shape", {64, 64});
    Ints(same, "output_padding", {1, 0});
    // Two different values, so that a swap of height and width would show.
    Ints(same, "dilations", {2, 3});
    Int(same, "group", 3);
    auto& padded = m.Node("ConvTranspose", {"x", "W"}, {"padded"});
    Ints(padded, "strides", {1, 1});
    // Begins come first, then ends: {1, 2} and {3, 4}.
    Ints(padded, "pads", {1, 2, 3, 4});
    const Graph<AbstractOp> g = Import(m);

    // W appears once although four nodes read it, and Bias only just before the node that needs
    // it. The convolution itself never lists the bias; a separate BiasAdd does.
    EXPECT_EQ(Describe(g), "x:Placeholder() W:Const() plain:Conv2dTranspose(x,W) Bias:Const() y:Conv2dTranspose(x,W) "
                           "y/BiasAdd:BiasAdd(y,Bias) r:Relu(y/BiasAdd) same:Conv2dTranspose(x,W) "
                           "padded:Conv2dTranspose(x,W) ");
    // The operator's output name stands for the bias addition's result.
    EXPECT_EQ(g.ResolveName("y"), "y/BiasAdd");
    // Without a bias nothing is added, so the name stands for the convolution itself.
    EXPECT_EQ(g.ResolveName("plain"), "plain");
    // The layout is set by the use as convolution weights; a plain constant of rank 4 gets NCHW,
    // as ConstantValueForms shows.
    EXPECT_EQ(Record<QND::ConstParams>(g, "W").layout, QND_LAYOUT_OIHW);
    const auto& plain = Record<QND::Conv2DTransposeParams>(g, "plain");
    EXPECT_EQ(g.GetNode("plain")->op->Type(), QND_OP_CONV_2D_TRANSPOSE);
    // The node sets strides only, so the rest are defaults: one group, explicit padding of zero,
    // dilations of 1.
    EXPECT_EQ(plain.num_groups, 1u);
    EXPECT_EQ(plain.padding_type, QND_PADDING_EXPLICIT);
    EXPECT_EQ(plain.pads_begin, (std::vector<uint32_t>{0, 0}));
    EXPECT_EQ(plain.pads_end, (std::vector<uint32_t>{0, 0}));
    EXPECT_EQ(plain.strides, (std::vector<uint32_t>{2, 2}));
    EXPECT_EQ(plain.dilations, (std::vector<uint32_t>{1, 1}));
    // Absent lists stay empty and are not filled with zeros, so a reader can tell them from given
    // ones.
    EXPECT_TRUE(plain.output_shape.empty() && plain.output_padding.empty());
    const auto& s = Record<QND::Conv2DTransposeParams>(g, "same");
    EXPECT_EQ(s.padding_type, QND_PADDING_SAME_UPPER);
    EXPECT_TRUE(s.pads_begin.empty() && s.pads_end.empty());
    EXPECT_EQ(s.output_shape, (std::vector<uint32_t>{64, 64}));
    EXPECT_EQ(s.output_padding, (std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(s.dilations, (std::vector<uint32_t>{2, 3}));
    EXPECT_EQ(s.num_groups, 3u);
    const auto& p = Record<QND::Conv2DTransposeParams>(g, "padded");
    EXPECT_EQ(p.pads_begin, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(p.pads_end, (std::vector<uint32_t>{3, 4}));
}

TEST_F(QndOnnxOwnParsers, ReshapeBecomesFlattenOnlyForZeroMinusOne)
{
    OnnxModel m;
    m.Input("x", {1, 3, 8, 8});
    // 0 keeps the first dimension and -1 takes all that remains, so 1x3x8x8 becomes 1x192, which
    // is what Flatten does.
    m.Int64Initializer("flat", {2}, {0, -1});
    // Gives the same 1x192 for this input, but stays a Reshape: the choice goes by the values in
    // the list, not by the resulting shape.
    m.Int64Initializer("keep1", {2}, {1, -1});
    m.Int64Initializer("zero4", {2}, {0, 4});
    // Starts with 0, -1 but has a third value, so a check of the first two values alone would
    // wrongly choose Flatten.
    m.Int64Initializer("three", {3}, {0, -1, 8});
    m.Node("Reshape", {"x", "flat"}, {"f"});
    m.Node("Reshape", {"x", "keep1"}, {"r1"});
    m.Node("Reshape", {"x", "zero4"}, {"r2"});
    m.Node("Reshape", {"x", "three"}, {"r3"});
    m.Node("Shape", {"x"}, {"sh"});
    // 7 is INT64 in ONNX's type enumeration, which the import turns into INT32; 10 below is
    // FLOAT16.
    Int(m.Node("Cast", {"sh"}, {"cast"}), "to", 7);
    // The shape is computed in the graph and cannot be examined, so this stays a Reshape.
    // RefusedNodes shows that a shape taken straight from Shape, without the Cast, is refused.
    m.Node("Reshape", {"x", "cast"}, {"r4"});
    Int(m.Node("Cast", {"x"}, {"half"}), "to", 10);
    const Graph<AbstractOp> g = Import(m);
    // The constant flat is still added although Flatten reads only x.
    EXPECT_EQ(Describe(g), "x:Placeholder() flat:Const() f:Flatten(x) keep1:Const() r1:Reshape(x,keep1) zero4:Const() "
                           "r2:Reshape(x,zero4) three:Const() r3:Reshape(x,three) sh:Shape(x) cast:Cast(sh) "
                           "r4:Reshape(x,cast) half:Cast(x) ");
    EXPECT_EQ(g.GetNode("cast")->op->DataType(), QND_DTYPE_INT32);
    EXPECT_EQ(g.GetNode("half")->op->DataType(), QND_DTYPE_FLOAT16);
    EXPECT_EQ(Record<QND::FlattenParams>(g, "f").input, Out(g, "x"));
}

TEST_F(QndOnnxOwnParsers, SliceForms)
{
    OnnxModel m;
    m.Input("x", {1, 3, 8, 8});
    auto& attributes = m.Node("Slice", {"x"}, {"s"});
    Ints(attributes, "starts", {0});
    // The largest 64-bit value is the usual way to say "to the end". It must be clamped to the
    // 32-bit maximum and not refused, unlike out-of-range values in other operators.
    Ints(attributes, "ends", {std::numeric_limits<int64_t>::max()});
    Ints(attributes, "axes", {1});
    auto& noAxes = m.Node("Slice", {"x"}, {"n"});
    // The 64-bit minimum is clamped likewise. Two starts without axes apply to the first two axes.
    Ints(noAxes, "starts", {std::numeric_limits<int64_t>::min(), 1});
    Ints(noAxes, "ends", {-1, 4});
    // All four hold the value 1, so only the tensors' addresses can reveal a mix-up of the inputs.
    for (const char* name : {"st", "en", "ax", "sp"})
        m.Int64Initializer(name, {1}, {1});
    // ONNX orders these inputs as starts, ends, axes, steps; the operation built from them lists
    // axes first, then starts, ends and strides.
    m.Node("Slice", {"x", "st", "en", "ax", "sp"}, {"five"});
    const Graph<AbstractOp> g = Import(m);
    // The attribute form gets a constant for each list, named after the node's output, and strides
    // that ONNX's attribute form lacks. Without axes no n/axes is made; the input is left out.
    EXPECT_EQ(Describe(g), "x:Placeholder() s/axes:Const() s/starts:Const() s/ends:Const() s/strides:Const() "
                           "s:Slice(x,s/axes,s/starts,s/ends,s/strides) n/starts:Const() n/ends:Const() "
                           "n/strides:Const() n:Slice(x,n/starts,n/ends,n/strides) st:Const() en:Const() ax:Const() "
                           "sp:Const() five:Slice(x,ax,st,en,sp) ");
    const auto bytes = [&](const char* name) { return Hex(Record<QND::ConstParams>(g, name).data); };
    EXPECT_EQ(bytes("s/axes"), "01 00 00 00");
    EXPECT_EQ(bytes("s/starts"), "00 00 00 00");
    // 0x7FFFFFFF, the 32-bit maximum, in memory order.
    EXPECT_EQ(bytes("s/ends"), "FF FF FF 7F");
    EXPECT_EQ(bytes("s/strides"), "01 00 00 00");
    EXPECT_EQ(bytes("n/starts"), "00 00 00 80 01 00 00 00");
    // One stride of 1 for each start, so two here and one for s.
    EXPECT_EQ(bytes("n/strides"), "01 00 00 00 01 00 00 00");
    EXPECT_EQ(Record<QND::ConstParams>(g, "n/ends").layout, QND_LAYOUT_C);
    // A null pointer marks the missing axes; code that reads the record must allow for it.
    EXPECT_EQ(Record<QND::SliceParams>(g, "n").axes, nullptr);
    const auto& five = Record<QND::SliceParams>(g, "five");
    EXPECT_EQ(five.begin, Out(g, "st"));
    EXPECT_EQ(five.end, Out(g, "en"));
    EXPECT_EQ(five.axes, Out(g, "ax"));
    EXPECT_EQ(five.strides, Out(g, "sp"));
}

TEST_F(QndOnnxOwnParsers, ResizeAndUpsample)
{
    OnnxModel m;
    m.Input("x", {1, 3, 32, 32});
    // The sizes come from a Constant node, since Resize needs an operation already in the graph.
    // An initializer that no earlier node has turned into a constant is refused, as the row with
    // sz in RefusedNodes shows.
    auto& sizes = QndTest::Tensor(m.Node("Constant", {}, {"sizes"}), "value");
    sizes.set_data_type(onnx::TensorProto_DataType_INT64);
    sizes.add_dims(4);
    for (int64_t size : {1, 3, 64, 64})
        sizes.add_int64_data(size);
    // The empty names keep the places of roi and scales, so that sizes is input 3.
    String(m.Node("Resize", {"x", "", "", "sizes"}, {"near"}), "mode", "nearest");
    // Nothing in the graph defines roi or scales. The node still imports, because only x and the
    // sizes are looked up.
    String(m.Node("Resize", {"x", "roi", "scales", "sizes"}, {"cubic"}), "mode", "cubic");
    // Without a mode the import takes nearest, ONNX's default.
    m.Node("Resize", {"x", "", "", "sizes"}, {"default"});
    auto& up = m.Node("Upsample", {"x"}, {"y"});
    // Only the first four scales count, one for each dimension; the 7 must be ignored.
    Floats(up, "scales", {1, 1, 2, 2, 7});
    String(up, "mode", "nearest"); // any other is refused
    const Graph<AbstractOp> g = Import(m);
    // Upsample becomes a Resize whose size is computed in the graph: shape {1, 3, 32, 32} times
    // scale {1, 1, 2, 2} is {1, 3, 64, 64}. The Shape and Scale operations are named after the
    // input, the Size after the output.
    EXPECT_EQ(Describe(g), "x:Placeholder() sizes:Const() near:ResizeNearest(x,sizes) cubic:ResizeBicubic(x,sizes) "
                           "default:ResizeNearest(x,sizes) x/Shape:Shape(x) x/Scale:Const() "
                           "y/Size:Mul(x/Shape,x/Scale) y:ResizeNearest(x,y/Size) ");
    const auto& scale = Record<QND::ConstParams>(g, "x/Scale");
    // The float scales are stored as 32-bit integers, so that they can multiply the shape.
    EXPECT_EQ(Hex(scale.data), "01 00 00 00 01 00 00 00 02 00 00 00 02 00 00 00");
    EXPECT_EQ(scale.dims, (std::vector<uint32_t>{4}));
    EXPECT_EQ(Record<QND::ResizeNearestParams>(g, "y").size, Out(g, "y/Size"));
}

TEST_F(QndOnnxOwnParsers, AxesLists)
{
    OnnxModel m;
    m.Input("x", {1, 3, 8, 8});
    // Moves the channels from second to last place, so the layout of the result must change from
    // NCHW to NHWC.
    Ints(m.Node("Transpose", {"x"}, {"t"}), "perm", {0, 2, 3, 1});
    // -4 + 4 dimensions = 0, the axis the record must hold.
    Ints(m.Node("Squeeze", {"x"}, {"sq"}), "axes", {-4});
    // Here the input has rank 3, and a new first axis brings it back to rank 4 and to the NCHW
    // layout.
    Ints(m.Node("Unsqueeze", {"sq"}, {"un"}), "axes", {0});
    const Graph<AbstractOp> g = Import(m);
    EXPECT_EQ(g.GetNode("t")->op->Layout(), QND_LAYOUT_NHWC);
    EXPECT_EQ(Record<QND::SqueezeParams>(g, "sq").axes, (std::vector<uint32_t>{0}));
    EXPECT_EQ(Record<QND::UnsqueezeParams>(g, "un").axes, (std::vector<uint32_t>{0}));
    EXPECT_EQ(g.GetNode("un")->op->Layout(), QND_LAYOUT_NCHW);
}

TEST_F(QndOnnxOwnParsers, RefusedNodes)
{
    using Setup = std::function<void(onnx::NodeProto&)>;
    // For rows whose node is refused without any attribute.
    const Setup none = [](onnx::NodeProto&) {};
    // Each row is one bad node, with the status and message its import must give. Some numbers lie
    // just outside 32 bits and would look valid if cut off: 4294967296 would become 0, 4294967297
    // would become 1 and 4294967298 would become 2. The import must report the full value.
    const struct
    {
        const char* op;
        std::vector<const char*> inputs;
        Setup attributes;
        _qnd_status status;
        // The message after the common "Error parsing y (operator): ", which the loop puts in
        // front.
        std::string text;
    } cases[] = {
        {"BatchNormalization", {"x", "lo", "lo", "lo", "lo"}, none, QND_ERROR_INTERNAL, "Attribute not found: epsilon"},
        {"BatchNormalization", {"x", "lo", "lo", "lo"}, [](onnx::NodeProto& n) { Float(n, "epsilon", 1); },
         QND_ERROR_INTERNAL, "Expected 5 inputs, got 4: x, lo, lo, lo"},
        {"Cast", {"x"}, [](onnx::NodeProto& n) { Int(n, "to", 11); }, QND_ERROR_INTERNAL,
         "Unsupported ONNX data type: 11"},
        {"Cast", {"x"}, [](onnx::NodeProto& n) { Int(n, "to", 4294967297); }, QND_ERROR_INTERNAL,
         "Unsupported ONNX data type: 4294967297"},
        {"Clip", {"x", "lo"}, none, QND_ERROR_BAD_PARAMETER, "Bad abstract operation handle"},
        {"Clip", {"x", "ilo", "ilo"}, none, QND_ERROR_INTERNAL, "Unsupported dtype: int32"},
        {"Clip", {"x", "sh", "sh"}, none, QND_ERROR_INTERNAL, "Requested params for Const, having params for Shape"},
        {"Clip", {"x"}, [](onnx::NodeProto& n) { Float(n, "min", 0); }, QND_ERROR_INTERNAL,
         "Attribute not found: max"},
        {"Concat", {"x", "x"}, [](onnx::NodeProto& n) { Int(n, "axis", 4); }, QND_ERROR_BAD_PARAMETER,
         "Axis value 4 is out of the range: [-4, 4)"},
        {"Concat", {"x", "x"}, [](onnx::NodeProto& n) { Int(n, "axis", -5); }, QND_ERROR_BAD_PARAMETER,
         "Axis value -5 is out of the range: [-4, 4)"},
        {"Constant", {},
         [](onnx::NodeProto& n) {
             // The sparse value decides even though a usable value_float follows, so the node is
             // refused and does not fall back to the float.
             QndTest::AddAttribute(n, "sparse_value", onnx::AttributeProto_AttributeType_SPARSE_TENSOR);
             Float(n, "value_float", 1);
         },
         QND_ERROR_UNSUPPORTED, "Sparse tensor is not supported"},
        {"Constant", {}, [](onnx::NodeProto& n) { Int(n, "value_int", 4294967296); }, QND_ERROR_INTERNAL,
         "Could not apply narrow cast for 4294967296"},
        {"Constant", {}, [](onnx::NodeProto& n) { Ints(n, "value_ints", {1, -2147483649}); }, QND_ERROR_INTERNAL,
         "Could not apply narrow cast for -2147483649"},
        {"Constant", {}, [](onnx::NodeProto& n) { String(n, "value_string", "a"); }, QND_ERROR_UNSUPPORTED,
         "String tensor is not supported "},
        {"Constant", {}, [](onnx::NodeProto& n) { Float(n, "alpha", 1); }, QND_ERROR_BAD_PARAMETER,
         "Constant has no value attribute"},
        {"Constant", {},
         [](onnx::NodeProto& n) {
             // The dims promise two floats but no data field is filled. The tensor gets a name
             // because the message quotes it.
             auto& t = QndTest::Tensor(n, "value");
             t.set_name("tv");
             t.set_data_type(onnx::TensorProto_DataType_FLOAT);
             t.add_dims(2);
         },
         QND_ERROR_INTERNAL, "Tensor tv does not have data"},
        // Without strides: ONNX's default of 1; an attribute of no meaning here is refused.
        {"ConvTranspose", {"x", "W"}, [](onnx::NodeProto& n) { Int(n, "foo", 1); }, QND_ERROR_UNSUPPORTED,
         "Unsupported attribute of y (ConvTranspose): foo = 1"},
        {"ConvTranspose", {"x"}, [](onnx::NodeProto& n) { Ints(n, "strides", {1, 1}); }, QND_ERROR_BAD_PARAMETER,
         "Expected at least 2 inputs, got 1: x"},
        {"ConvTranspose", {"x", "W"}, [](onnx::NodeProto& n) { Ints(n, "strides", {2}); }, QND_ERROR_BAD_PARAMETER,
         "Expected at least 2 values in strides, got 1"},
        {"ConvTranspose", {"x", "W"},
         [](onnx::NodeProto& n) { Ints(n, "strides", {1, 1}); Ints(n, "dilations", {1}); }, QND_ERROR_BAD_PARAMETER,
         "Expected at least 2 values in dilations, got 1"},
        {"ConvTranspose", {"x", "W"},
         [](onnx::NodeProto& n) { Ints(n, "strides", {1, 1}); Ints(n, "output_shape", {64}); },
         QND_ERROR_BAD_PARAMETER, "Expected at least 2 values in output_shape, got 1"},
        {"ConvTranspose", {"x", "W"},
         [](onnx::NodeProto& n) { Ints(n, "strides", {1, 1}); Ints(n, "output_padding", {}); },
         QND_ERROR_BAD_PARAMETER, "Expected at least 2 values in output_padding, got 0"},
        {"ConvTranspose", {"x", "W"}, [](onnx::NodeProto& n) { Ints(n, "strides", {1, -1}); }, QND_ERROR_INTERNAL,
         "Could not apply narrow cast for -1"},
        {"Gemm", {"W", "W"}, none, QND_ERROR_INTERNAL, "Expected 3 inputs, got 2: W, W"},
        {"LRN", {"x"},
         [](onnx::NodeProto& n) { Int(n, "size", 3); Float(n, "alpha", 1); Float(n, "beta", 1); },
         QND_ERROR_INTERNAL, "Attribute not found: bias"},
        {"Pad", {"x"}, [](onnx::NodeProto& n) { Ints(n, "pads", {0, 0, 1, 1, 1, 1}); }, QND_ERROR_BAD_PARAMETER,
         "Bad num_dims parameter: 6, expected: 8"},
        {"Pad", {"x"}, none, QND_ERROR_BAD_PARAMETER, "Bad num_dims parameter: 0, expected: 8"},
        {"Pad", {"x"}, [](onnx::NodeProto& n) { Ints(n, "pads", {0, 0, 1, 1, 0, 0, 1, -1}); }, QND_ERROR_INTERNAL,
         "Could not apply narrow cast for -1"},
        {"Pad", {"x", "lo"}, none, QND_ERROR_INTERNAL, "Expected 1 inputs, got 2: x, lo"},
        {"Reshape", {"x", "sh"}, none, QND_ERROR_INTERNAL, "Requested params for Const, having params for Shape"},
        {"Resize", {"x", "", "", "isz"}, [](onnx::NodeProto& n) { String(n, "mode", "linear"); },
         QND_ERROR_BAD_PARAMETER, "Unsupported interpolation mode: linear"},
        {"Resize", {"x", "", ""}, none, QND_ERROR_BAD_PARAMETER, "Input #3 not found, the node has 3 inputs"},
        {"Resize", {"x", "", "", "sz"}, none, QND_ERROR_INTERNAL,
         "Operation not found: sz. Ensure the graph is valid and topologically sorted"},
        {"Resize", {"x", "", "", "fsz"}, none, QND_ERROR_BAD_PARAMETER, "Unsupported sizes dtype: float32"},
        {"Resize", {"x", "", "", "nsz"}, none, QND_ERROR_BAD_PARAMETER, "Unsupported sizes layout: NC"},
        {"Slice", {"x"}, [](onnx::NodeProto& n) { Ints(n, "starts", {0, 0}); Ints(n, "ends", {1}); },
         QND_ERROR_INTERNAL, "Attributes \"starts\" size: 2 and \"ends\" size: 1 mismatch."},
        {"Slice", {"x"}, [](onnx::NodeProto& n) { Ints(n, "ends", {1}); }, QND_ERROR_BAD_PARAMETER,
         "Attribute not found: starts"},
        {"Slice", {"x"}, [](onnx::NodeProto& n) { Ints(n, "starts", {1}); }, QND_ERROR_BAD_PARAMETER,
         "Attribute not found: ends"},
        {"Slice", {"x", "st", "en"}, none, QND_ERROR_BAD_PARAMETER, "Bad abstract operation handle"},
        {"Slice", {"x", "st", "en", "st"}, none, QND_ERROR_BAD_PARAMETER, "Bad abstract operation handle"},
        {"Squeeze", {"x"}, [&](onnx::NodeProto& n) { Ints(n, "axes", {0, 1, 2, 3, 0, 1}); }, QND_ERROR_BAD_PARAMETER,
         "Too many values: 6, at most 5"},
        {"Unsqueeze", {"x"}, [&](onnx::NodeProto& n) { Ints(n, "axes", {0, 1, 2, 3, 4, 5}); },
         QND_ERROR_BAD_PARAMETER, "Too many values: 6, at most 5"},
        {"Transpose", {"x"}, [&](onnx::NodeProto& n) { Ints(n, "perm", {0, 1, 2, 3, 4, 5}); },
         QND_ERROR_BAD_PARAMETER, "Too many values: 6, at most 5"},
        {"Squeeze", {"x"}, [&](onnx::NodeProto& n) { Ints(n, "axes", {0, 4294967298}); }, QND_ERROR_INTERNAL,
         "Could not apply narrow cast for 4294967298"},
        {"Upsample", {"x"}, [](onnx::NodeProto& n) { Floats(n, "scales", {1, 1, 1.5f, 2}); }, QND_ERROR_INTERNAL,
         "Could not apply narrow cast for 1.5"},
        {"Upsample", {"x"}, [](onnx::NodeProto& n) { Floats(n, "scales", {1, 2, 2}); }, QND_ERROR_BAD_PARAMETER,
         "Expected at least 4 scales, got 3"},
        {"Upsample", {"x", "sh"}, [](onnx::NodeProto& n) { Floats(n, "scales", {1, 1, 2, 2}); },
         QND_ERROR_INTERNAL, "Expected 1 inputs, got 2: x, sh"},
        {"Upsample", {"x"}, [](onnx::NodeProto& n) { Floats(n, "scales", {1, 1, 2, 2}); }, QND_ERROR_INTERNAL,
         "Operation is already in graph: x/Shape:Shape, prev: x/Shape:Shape"},
        {"Elu", {"x"}, none, QND_ERROR_INTERNAL, "Attribute not found: alpha"},
        {"LeakyRelu", {"x"}, none, QND_ERROR_INTERNAL, "Attribute not found: alpha"},
        {"ThresholdedRelu", {"x"}, none, QND_ERROR_INTERNAL, "Attribute not found: alpha"},
        {"Selu", {"x"}, [](onnx::NodeProto& n) { Float(n, "alpha", 1); }, QND_ERROR_INTERNAL,
         "Attribute not found: gamma"},
        {"DepthToSpace", {"x"}, none, QND_ERROR_INTERNAL, "Attribute not found: blocksize"},
        {"Squeeze", {"x"}, none, QND_ERROR_INTERNAL, "Attribute not found: axes"},
    };
    for (const auto& c : cases) {
        // The rows share no state: each gets its own model with the same set of helper tensors and
        // nodes, and the bad node comes last so that it can refer to them all.
        OnnxModel m;
        // Rank 4 sets the limits in several messages: axes in [-4, 4) and 2 * 4 = 8 pads.
        m.Input("x", {1, 3, 8, 8});
        m.FloatInitializer("lo", {}, {0});
        // A limit of a type Clip does not take, where lo has the right one.
        m.Initializer("ilo", {}, onnx::TensorProto_DataType_INT32).add_int32_data(0);
        m.FloatInitializer("W", {3, 2, 1, 1}, std::vector<float>(6, 1));
        // Proper size values, but no node before the bad one reads them, so no operation named sz
        // exists when Resize looks for it.
        m.Int64Initializer("sz", {4}, {1, 3, 16, 16});
        m.Int64Initializer("st", {1}, {0});
        m.Int64Initializer("en", {1}, {1});
        // A value known only when the graph runs, for operators that need a constant.
        m.Node("Shape", {"x"}, {"sh"});
        // Sizes of a good type and layout, so that the row using them is refused for its mode
        // alone.
        Ints(m.Node("Constant", {}, {"isz"}), "value_ints", {1, 3, 16, 16});
        // The same sizes as floats, to be refused for their type.
        Floats(m.Node("Constant", {}, {"fsz"}), "value_floats", {1, 3, 16, 16});
        auto& nsz = QndTest::Tensor(m.Node("Constant", {}, {"nsz"}), "value");
        nsz.set_data_type(onnx::TensorProto_DataType_INT64);
        // The same four values as a 2x2 tensor: rank 2 gets the layout NC, where Resize wants a
        // plain list.
        nsz.add_dims(2);
        nsz.add_dims(2);
        for (int64_t v : {1, 3, 16, 16})
            nsz.add_int64_data(v);
        // A first Upsample over x: a second one repeats its Shape's name.
        Floats(m.Node("Upsample", {"x"}, {"up"}), "scales", {1, 1, 1, 1});
        // Built by hand because the row keeps its inputs in a vector, which the builder's
        // initializer_list parameter cannot take.
        auto& node = *m.Graph().add_node();
        node.set_op_type(c.op);
        for (const char* input : c.inputs)
            node.add_input(input);
        node.add_output("y");
        c.attributes(node);
        // Compares the status and the whole message at once, so a change in wording also fails the
        // test.
        EXPECT_EQ(ImportError(m), std::make_pair(c.status, std::string("Error parsing y (") + c.op + "): " + c.text))
            << c.op << " " << c.text;
    }
}

// The parsers of the operators built here, by operator name.
const std::set<std::string>& OwnOperators()
{
    // Built on the first call and shared afterwards. PublishedNodeTests uses it both to choose
    // models and to check their errors, so an operator missing here is not covered by that test.
    static const std::set<std::string> kOperators = {
        "BatchNormalization", "Cast", "Clip", "Concat", "Constant", "ConvTranspose", "DepthToSpace", "Elu",
        "Gemm", "LeakyRelu", "LRN", "MatMul", "Pad", "Reshape", "Resize", "Selu", "Slice", "SpaceToDepth",
        "Squeeze", "ThresholdedRelu", "Transpose", "Unsqueeze", "Upsample"};
    return kOperators;
}

// Every published node test whose nodes are all of these operators (or
// translated by the families) imports, or fails with one of the texts
// these parsers and their neighbours give; none reports an operator built
// here as not implemented.
TEST_F(QndOnnxOwnParsers, PublishedNodeTests)
{
    const std::filesystem::path root = "/usr/share/libonnx-testdata/data/node";
    if (!std::filesystem::is_directory(root))
        GTEST_SKIP() << "libonnx-testdata is not installed";
    // Beginnings of accepted messages. They are compared with the text after the node's label, so
    // an entry must match from the first character of that part.
    const char* const known[] = {
        "Expected ",                     // input and list counts
        "Attribute not found: ",         // required attributes, schema defaults not applied
        "Could not apply narrow cast for ",
        "Unsupported ONNX data type: ",
        "Requested params for Const, having params for ", // limits and shapes computed in the graph
        "Unsupported dtype: ",
        "Bad abstract operation handle", // input counts the record cannot carry
        "Bad num_dims parameter: ",
        "Bad num_inputs parameter: ",    // Transpose of a lower rank than its NCHW graph input
        "Layout is unsupported ",
        "Unsupported interpolation mode: ",
        "Unsupported sizes ",
        "Operation not found: ",         // initializers no earlier node made constants, empty names
        "Input #",                       // Resize without sizes
        "Attributes \"starts\"",
        "Sparse tensor is not supported",
        "String tensor is not supported ",
        "Too many values: ",
        "Axis value ",
        "Unsupported attribute type: ",
        "Not implemented: ",             // other operators of the same model
        "More than 1 output is unsupported",
        "Tensor ",                       // tensors without data or with a zero size
        "Graph inputs are not specified",
        "Input ",                        // graph inputs of rank over five
    };
    size_t tested = 0, imported = 0;
    for (const auto& entry : std::filesystem::directory_iterator(root)) {
        const std::filesystem::path path = entry.path() / "model.onnx";
        // This copy serves only to read the operator types; the loader below reads the file again
        // by itself.
        onnx::ModelProto model;
        {
            // The inner block closes the file before the loader opens it. Entries without a
            // readable model are passed over and not counted.
            std::ifstream file(path, std::ios::binary);
            if (!file || !model.ParseFromIstream(&file))
                continue;
        }
        // One node of these operators is enough to select the model. Its other nodes may be of
        // operators the import lacks, which is why "Not implemented: " is among the accepted
        // texts.
        bool ours = false;
        for (const onnx::NodeProto& node : model.graph().node())
            ours = ours || OwnOperators().count(node.op_type()) != 0;
        if (!ours)
            continue;
        ++tested;
        const auto [status, text] = Thrown([&] { QND::LoadGraphFromFile(path.c_str()); });
        if (status == QND_OK) {
            ++imported;
            continue;
        }
        // Checked apart from the list, since that list accepts the same message for other
        // operators.
        for (const std::string& op : OwnOperators())
            EXPECT_EQ(text.find("Not implemented: " + op), std::string::npos) << path;
        // Cuts off the node's label: "Error parsing y (Pad): Bad num_dims parameter: 0" leaves
        // "Bad num_dims parameter: 0", the 3 being the length of the separator. A text without a
        // label is compared whole.
        const size_t label = text.find("): ");
        const std::string inner = label == std::string::npos ? text : text.substr(label + 3);
        bool recognised = false;
        for (const char* prefix : known)
            recognised = recognised || inner.rfind(prefix, 0) == 0;
        EXPECT_TRUE(recognised) << path << ": " << text;
    }
    // Goes into the test report as a figure to follow; the number of imported models is not fixed
    // by an assertion.
    RecordProperty("imported", std::to_string(imported) + " of " + std::to_string(tested));
    // Without these two checks an empty or unreadable directory would pass, as the loop would have
    // nothing to fail on.
    EXPECT_GT(tested, 100u);
    EXPECT_GT(imported, 0u);
    // Node tests that import whole.
    for (const char* name : {"test_concat_2d_axis_0", "test_matmul_2d", "test_leakyrelu", "test_selu", "test_elu"}) {
        const std::filesystem::path model = root / name / "model.onnx";
        // A model that the installed data does not contain is left out without failing.
        if (std::filesystem::exists(model)) {
            // Compares the text and not the status, so that a failure prints the import's own
            // message.
            EXPECT_EQ(Thrown([&] { QND::LoadGraphFromFile(model.c_str()); }).second, "(no exception)") << name;
        }
    }
}

} // namespace
