// The rewrites of graph conversion: the split leaky ReLU, the clip split,
// the fused convolutions and Gemm, and minimum and maximum into a clip;
// each with the neighbours that must make it decline.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "ConversionFixture.h"

namespace {

using QndTest::ConversionTest;

using NameList = std::vector<std::string>;

// Builds small abstract graphs by name, converts them with a chosen factory and reads the compute
// graph back through names, kinds and recorded params. The helpers here add the Max, Mul and raw
// constant nodes that the patterns need. Nodes enter the graph in the order of the calls, and the
// expected name lists follow that order, so moving a builder call in a test can change both the
// match and the list.
class QndOpFusion : public ConversionTest
{
public:
    // A Max of the record's own layout and data type, to tell them apart
    // from its inputs'.
    Node Max(const std::string& name, Node first, Node second)
    {
        // The leaky ReLU test below relies on float16 and NHWC here: its merged node must report
        // these two, which shows that they were taken from the Max and not from x or the constant.
        auto params = Record<QND::MaxParams>(name, QND_DTYPE_FLOAT16, QND_LAYOUT_NHWC);
        // Each input is given twice, as an output tensor in the params and as a node in the list
        // passed to Add. The tests check both routes, so the two must name the same nodes in the
        // same order.
        params.input1 = Out(first);
        params.input2 = Out(second);
        return Add(std::move(params), {first, second});
    }

    Node Mul(const std::string& name, Node first, Node second) { return Binary<QND::MulParams>(name, first, second); }

    // A float32 constant of the raw bytes given.
    Node RawConstant(const std::string& name, std::vector<uint8_t> data)
    {
        // The bytes are stored as given, with no check against the item size. That lets a test
        // make a constant whose data is too short, such as two bytes where a float32 takes four.
        auto params = Record<QND::ConstParams>(name, QND_DTYPE_FLOAT32, QND_LAYOUT_SCALAR);
        params.data = std::move(data);
        return Add(std::move(params));
    }

    std::vector<std::string> Kinds(const QND::ComputeGraph& compute) const
    {
        // The kinds come in node order, so entry i belongs to entry i of Names() for the same
        // graph.
        std::vector<std::string> kinds;
        for (const QND::ComputeNode* node : compute.GetNodes())
            kinds.push_back(node->op->Type());
        return kinds;
    }
};

// Const, Mul(Const, x), Max(Mul, x): one LeakyRelu for a one-element
// slope in [0, 1]; anything else keeps the three nodes.
TEST_F(QndOpFusion, LeakyReluSplitOnlyForItsExactPattern)
{
    // This factory offers neither a native clip nor a fused convolution, so the rewrite under test
    // can't be hidden by one of those.
    const QND::OpFactory factory = QndTest::RecordingBackEndFactory();
    const NameList plain = {"x", "c", "m", "mx", "after"};
    // The merged node keeps the name of the Max, the last of the three, so that nodes reading "mx"
    // still find their input.
    const NameList split = {"x", "mx", "after"};
    const struct
    {
        const char* what;
        // A function and not a node, because the constant has to be created inside the graph that
        // the loop sets up afresh for each row.
        std::function<Node(QndOpFusion&)> constant;
        bool mulSwapped;
        bool maxSwapped;
        NameList names;
        // Compared only in the rows that expect the split; the others carry 0 as a filler.
        float alpha;
    } cases[] = {
        {"float32 0.1", [](QndOpFusion& t) { return t.Constant("c", {0.1f}); }, false, false, split, 0.1f},
        {"float16 0.5, dims {1, 1}",
         [](QndOpFusion& t) { return t.Constant("c", {0.5f}, QND_DTYPE_FLOAT16, {1, 1}); }, false, false, split, 0.5f},
        {"slope 1", [](QndOpFusion& t) { return t.Constant("c", {1.0f}); }, false, false,
         split, 1.0f},
        {"Max(x, Mul)", [](QndOpFusion& t) { return t.Constant("c", {0.1f}); }, false, true, plain, 0},
        {"Mul(x, Const)", [](QndOpFusion& t) { return t.Constant("c", {0.1f}); }, true, false, plain, 0},
        {"slope above 1", [](QndOpFusion& t) { return t.Constant("c", {1.5f}); }, false, false, plain, 0},
        {"negative slope", [](QndOpFusion& t) { return t.Constant("c", {-0.2f}); }, false, false, plain, 0},
        {"not a number", [](QndOpFusion& t) { return t.Constant("c", {NAN}); }, false, false, plain, 0},
        {"one slope per channel",
         [](QndOpFusion& t) { return t.Constant("c", {0.1f, 0.2f}, QND_DTYPE_FLOAT32, {2}); }, false, false, plain, 0},
        {"fewer bytes than one item", [](QndOpFusion& t) { return t.RawConstant("c", {0xCD, 0xCC}); }, false, false,
         plain, 0},
        {"no bytes", [](QndOpFusion& t) { return t.RawConstant("c", {}); }, false, false, plain, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every row reuses the names x, c, m and mx, so each starts from an empty graph.
        graph = QND::AbstractGraph();
        const Node x = Input("x");
        const Node constant = c.constant(*this);
        // The constant is created before the Mul in either form; only the operand order changes. A
        // Mul(x, Const) has the same value but isn't matched, as its row shows.
        const Node m = c.mulSwapped ? Mul("m", x, constant) : Mul("m", constant, x);
        const Node mx = c.maxSwapped ? Max("mx", x, m) : Max("mx", m, x);
        // A reader behind the pattern shows whether the result is still wired up under the name
        // "mx" after the rewrite.
        Unary("after", mx);

        const QND::ComputeGraph compute = Convert(factory);
        // The name lists must agree before anything is looked up by name, hence an assertion that
        // ends the test.
        ASSERT_EQ(Names(compute), c.names);
        EXPECT_EQ(InputNames(compute, "after"), NameList{"mx"});
        // The expected list also decides which checks run: a row that isn't to be split needs only
        // its Max to have survived.
        if (c.names != split) {
            EXPECT_STREQ(Op(compute, "mx").Type(), "Max");
            continue;
        }
        const auto& leaky = Params<QND::LeakyReluParams>(compute, "mx");
        EXPECT_STREQ(Op(compute, "mx").Type(), "LeakyRelu");
        EXPECT_FALSE(Op(compute, "mx").OnCpu());
        // Exact comparison works for the float16 row too, since 0.5 has an exact half-precision
        // form. A slope such as 0.1 would come back rounded from float16.
        EXPECT_EQ(leaky.alpha, c.alpha);
        EXPECT_EQ(leaky.dtype, QND_DTYPE_FLOAT16);
        EXPECT_EQ(leaky.layout, QND_LAYOUT_NHWC);
        // The merged node reads x directly. A pointer to the output of the Mul would refer to a
        // node that is no longer in the compute graph.
        EXPECT_EQ(leaky.input, Output(compute, "x"));
        EXPECT_EQ(InputNames(compute, "mx"), NameList{"x"});
    }

    // Fewer than three nodes from the constant on.
    graph = QND::AbstractGraph();
    const Node x = Input("x");
    Mul("m", Constant("c", {0.1f}), x);
    // The list ends after c and m, so there is no third node to test; the match has to give up
    // there and leave both nodes as they are.
    EXPECT_EQ(Names(Convert(factory)), (NameList{"x", "c", "m"}));

    // A slope of another data type is an error, not a plain constant.
    graph = QND::AbstractGraph();
    const Node y = Input("y");
    // The rest of the pattern is exact, so the slope really is read. The error is reported under
    // c, the node at which the match starts, although c alone would not have needed its value as a
    // slope.
    const Node c = Constant("c", {1.0f}, QND_DTYPE_INT32);
    Max("mx", Mul("m", c, y), y);
    EXPECT_EQ(Failure(factory), std::make_pair(QND_ERROR_INTERNAL, std::string("Cannot create c:Const: Unsupported dtype: int32")));
}

// Without a native clip: max(min(x, max), min) under the clip's name.
TEST_F(QndOpFusion, ClipSplitsIntoMinimumAndMaximumUnlessOffered)
{
    const Node x = Input("x", QND_DTYPE_FLOAT16);
    // The record's float16 and NHWC should reappear in the generated nodes, which are checked for
    // them below.
    auto clip = Record<QND::ClipParams>("n", QND_DTYPE_FLOAT16, QND_LAYOUT_NHWC);
    clip.input = Out(x);
    clip.min = 0.0f;
    clip.max = 6.0f;
    Unary("after", Add(std::move(clip), {x}));

    const QND::ComputeGraph compute = Convert(QndTest::RecordingBackEndFactory());
    // Both constants come before the Min and the Max that read them. The outer Max takes over the
    // plain name "n", so "after" finds its input without being changed; the inner nodes get names
    // derived from it.
    ASSERT_EQ(Names(compute), (NameList{"x", "n/min_c", "n/max_c", "n/min", "n", "after"}));
    EXPECT_EQ(Kinds(compute), (NameList{"Placeholder", "Const", "Const", "Min", "Max", "Relu"}));
    // The constants are named after the node they feed, not after the bound they hold: n/min_c
    // feeds the Min and so holds the upper bound 6, while n/max_c holds the lower bound 0.
    for (const auto& [name, value] : {std::make_pair("n/min_c", 6.0f), std::make_pair("n/max_c", 0.0f)}) {
        const auto& constant = Params<QND::ConstParams>(compute, name);
        EXPECT_EQ(constant.dtype, QND_DTYPE_FLOAT16) << name;
        EXPECT_EQ(constant.layout, QND_LAYOUT_SCALAR) << name;
        EXPECT_TRUE(constant.dims.empty()) << name;
        EXPECT_EQ(QND::GetFloatScalar(constant.data, QND_DTYPE_FLOAT16), value) << name;
        // One float16 item takes two bytes, so the bound was stored in the clip's own data type
        // and not as a four-byte float32.
        EXPECT_EQ(constant.data.size(), 2u) << name;
    }
    // With x = 9 the inner node gives min(9, 6) = 6 and the outer one max(6, 0) = 6; with x = -2
    // they give -2 and then 0.
    const auto& min = Params<QND::MinParams>(compute, "n/min");
    EXPECT_EQ(min.input1, Output(compute, "x"));
    EXPECT_EQ(min.input2, Output(compute, "n/min_c"));
    EXPECT_EQ(min.layout, QND_LAYOUT_NHWC);
    const auto& max = Params<QND::MaxParams>(compute, "n");
    EXPECT_EQ(max.input1, Output(compute, "n/min"));
    EXPECT_EQ(max.input2, Output(compute, "n/max_c"));
    EXPECT_EQ(max.dtype, QND_DTYPE_FLOAT16);
    EXPECT_EQ(InputNames(compute, "n"), (NameList{"n/min", "n/max_c"}));
    EXPECT_EQ(InputNames(compute, "after"), NameList{"n"});
    // The cast is to a reference, so a node of any other class would throw std::bad_cast and fail
    // the test, not just skip the check.
    for (const QND::ComputeNode* node : compute.GetNodes())
        EXPECT_FALSE(dynamic_cast<const QndTest::RecordedOperation&>(*node->op).OnCpu());

    // The same abstract graph is converted a second time, so conversion must leave it unchanged.
    // With a factory that has a clip, the node passes through with its bounds intact.
    const QND::ComputeGraph native = Convert(QndTest::CapableFactory());
    ASSERT_EQ(Names(native), (NameList{"x", "n", "after"}));
    const auto& kept = Params<QND::ClipParams>(native, "n");
    EXPECT_EQ(kept.input, Output(native, "x"));
    EXPECT_EQ(std::make_pair(kept.min, kept.max), std::make_pair(0.0f, 6.0f));
}

// Adds the three inputs that the convolution tests share. The fields refer to nodes of the current
// graph, so a test that replaces the graph must run SetUp() again before it uses them.
class QndConvFusion : public QndOpFusion
{
public:
    void SetUp() override
    {
        QndOpFusion::SetUp();
        // The order x, w, b fixes the start of every expected name list below. All three stay in
        // the compute graph as placeholders, even b where no bias addition reads it.
        x = Input("x");
        w = Input("w", QND_DTYPE_FLOAT32, QND_LAYOUT_OIHW);
        b = Input("b", QND_DTYPE_FLOAT32, QND_LAYOUT_C);
    }

    // Conv, BiasAdd(Conv, b), Const alpha, Mul(Const, BiasAdd), Max(Mul, second)
    // where `second` is the BiasAdd unless given.
    void FiveNodes(float alpha, bool maxReadsBias = true)
    {
        // The five nodes are added one directly after the other: conv, bias, c, m, mx.
        const Node conv = Conv("conv", x, w);
        const Node bias = BiasAdd("bias", conv, b);
        const Node m = Mul("m", Constant("c", {alpha}), bias);
        // With false the Max compares the scaled sum with x and not with the sum itself. That is
        // no leaky ReLU any more, though the node types and their order are the same.
        Binary<QND::MaxParams>("mx", m, maxReadsBias ? bias : x);
    }

    void ExpectFused(const QND::ComputeGraph& compute, const std::string& name, bool withBias, _qnd_op_type activation)
    {
        // `name` is that of the last folded node, which the fused node inherits: "bias", "mx" or
        // the activation's own name.
        EXPECT_STREQ(Op(compute, name).Type(), "FusedConv");
        const auto& fused = Params<QND::FusedConvParams>(compute, name);
        EXPECT_EQ(fused.input, Output(compute, "x"));
        EXPECT_EQ(fused.weights, Output(compute, "w"));
        // Without a bias the field is null and the input list is shorter by one as well; no empty
        // slot is kept for it.
        EXPECT_EQ(fused.bias, withBias ? Output(compute, "b") : nullptr);
        // An activation of zero is what callers pass when nothing but the bias was folded in.
        EXPECT_EQ(fused.activation.type, activation);
        EXPECT_EQ(fused.strides, (std::vector<uint32_t>{1, 1}));
        EXPECT_EQ(InputNames(compute, name), withBias ? (NameList{"x", "w", "b"}) : (NameList{"x", "w"}));
    }

    Node x = nullptr;
    Node w = nullptr;
    Node b = nullptr;
};

TEST_F(QndConvFusion, BiasAdditionFoldsIntoTheConvolution)
{
    BiasAdd("bias", Conv("conv", x, w), b);
    // The empty list leaves no activation fusable by type, so whatever is folded here is due to
    // the bias rule alone.
    const QND::ComputeGraph compute = Convert(QndTest::CapableFactory({}));
    EXPECT_EQ(Names(compute), (NameList{"x", "w", "b", "bias"}));
    ExpectFused(compute, "bias", true, static_cast<_qnd_op_type>(0));
    const auto& fused = Params<QND::FusedConvParams>(compute, "bias");
    // FLT_MAX is the value both parameters keep when no activation supplies them. It tells "not
    // given" apart from a real 0.
    EXPECT_EQ(fused.activation.alpha, FLT_MAX);
    EXPECT_EQ(fused.activation.gamma, FLT_MAX);

    // A later reader of the convolution's own output keeps it apart: the
    // fused node would not have that output.
    Unary("late", graph.GetNode("conv"));
    // The graph has gained one node since the first conversion, so the different result is due to
    // the second reader alone.
    const QND::ComputeGraph kept = Convert(QndTest::CapableFactory({}));
    EXPECT_EQ(Names(kept), (NameList{"x", "w", "b", "conv", "bias", "late"}));
    EXPECT_STREQ(Op(kept, "conv").Type(), "Conv");
    EXPECT_EQ(InputNames(kept, "late"), NameList{"conv"});
}

TEST_F(QndConvFusion, SplitLeakyReluFoldsWithTheBias)
{
    // The graph has eight nodes: x, w, b and the five of the pattern. The five become one
    // FusedConv named "mx", which leaves four.
    FiveNodes(0.2f);
    const QND::ComputeGraph compute = Convert(QndTest::CapableFactory({}));
    EXPECT_EQ(Names(compute), (NameList{"x", "w", "b", "mx"}));
    // This folds although the factory was given no fusable activations: the five-node pattern
    // doesn't depend on that list.
    ExpectFused(compute, "mx", true, QND_OP_LEAKY_RELU);
    EXPECT_EQ(Params<QND::FusedConvParams>(compute, "mx").activation.alpha, 0.2f);
    EXPECT_EQ(Params<QND::FusedConvParams>(compute, "mx").activation.gamma, FLT_MAX);

    // Without a fused convolution: the convolution, the bias addition and the
    // split's one LeakyRelu.
    const QND::ComputeGraph unfused = Convert(QndTest::RecordingBackEndFactory());
    // The two rewrites are separate. Here c, m and mx still merge into a LeakyRelu, while conv and
    // bias stay on their own.
    EXPECT_EQ(Names(unfused), (NameList{"x", "w", "b", "conv", "bias", "mx"}));
    EXPECT_EQ(Kinds(unfused).back(), "LeakyRelu");
}

TEST_F(QndConvFusion, BrokenFiveNodePatternsFallBackToTheBiasFusion)
{
    // A failed long match must still leave the shorter one a chance: conv and bias merge under the
    // name "bias", and c, m and mx follow unmerged.
    const NameList fallback = {"x", "w", "b", "bias", "c", "m", "mx"};
    const NameList kinds = {"Placeholder", "Placeholder", "Placeholder", "FusedConv", "Const", "Mul", "Max"};
    // The first pair breaks the wiring, as the Max reads x; the second breaks the slope range, as
    // 2 is above 1. Either fault also rules out the three-node LeakyRelu, so the Const, Mul and
    // Max remain in both.
    for (const auto& [alpha, maxReadsBias] : {std::make_pair(0.2f, false), std::make_pair(2.0f, true)}) {
        SCOPED_TRACE(alpha);
        graph = QND::AbstractGraph();
        // x, w and b still refer to the replaced graph until SetUp() creates them anew, so this
        // must come before FiveNodes().
        SetUp();
        FiveNodes(alpha, maxReadsBias);
        const QND::ComputeGraph compute = Convert(QndTest::CapableFactory({}));
        EXPECT_EQ(Names(compute), fallback);
        EXPECT_EQ(Kinds(compute), kinds);
        ExpectFused(compute, "bias", true, static_cast<_qnd_op_type>(0));
    }
}

TEST_F(QndConvFusion, FusableActivationsFoldWhenTheyReadTheLastFoldedNode)
{
    const struct
    {
        const char* what;
        std::function<void(QndConvFusion&)> build;
        NameList names;
        // The name of the node expected to be a FusedConv; empty if the convolution has to stay a
        // plain one.
        std::string fused;
        bool withBias;
        _qnd_op_type activation;
    } cases[] = {
        {"Conv, BiasAdd, Relu(BiasAdd)",
         [](QndConvFusion& t) { t.Unary("relu", t.BiasAdd("bias", t.Conv("conv", t.x, t.w), t.b)); },
         {"x", "w", "b", "relu"}, "relu", true, QND_OP_RELU},
        {"Conv, BiasAdd, Relu(other)",
         [](QndConvFusion& t) {
             // The Relu directly follows the bias addition in the list but reads x. Being next is
             // not enough; it must also consume the last folded output.
             t.BiasAdd("bias", t.Conv("conv", t.x, t.w), t.b);
             t.Unary("relu", t.x);
         },
         {"x", "w", "b", "bias", "relu"}, "bias", true, static_cast<_qnd_op_type>(0)},
        {"Conv, BiasAdd, Relu(BiasAdd), Tanh(BiasAdd): the sum has a second reader",
         [](QndConvFusion& t) {
             // The Relu does read the sum, but folding it would remove the output that the Tanh
             // needs. The fusion therefore stops at the bias, and both activations read the fused
             // node.
             const auto sum = t.BiasAdd("bias", t.Conv("conv", t.x, t.w), t.b);
             t.Unary("relu", sum);
             t.Unary<QND::TanhParams>("tanh", sum);
         },
         {"x", "w", "b", "bias", "relu", "tanh"}, "bias", true, static_cast<_qnd_op_type>(0)},
        {"Conv, Sigmoid(Conv)",
         [](QndConvFusion& t) { t.Unary<QND::SigmoidParams>("sig", t.Conv("conv", t.x, t.w)); },
         {"x", "w", "b", "sig"}, "sig", false, QND_OP_SIGMOID},
        {"Conv, Tanh(Conv): not fusable",
         [](QndConvFusion& t) { t.Unary<QND::TanhParams>("tanh", t.Conv("conv", t.x, t.w)); },
         {"x", "w", "b", "conv", "tanh"}, "", false, static_cast<_qnd_op_type>(0)},
        {"Conv, Relu(x)",
         [](QndConvFusion& t) {
             // The same wiring test without a bias: the Relu is next in the list but doesn't read
             // the convolution, so nothing is folded.
             t.Conv("conv", t.x, t.w);
             t.Unary("relu", t.x);
         },
         {"x", "w", "b", "conv", "relu"}, "", false, static_cast<_qnd_op_type>(0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        graph = QND::AbstractGraph();
        SetUp();
        c.build(*this);
        // The default factory accepts Relu and Sigmoid as fusable but not Tanh, which the rows
        // above depend on.
        const QND::ComputeGraph compute = Convert(QndTest::CapableFactory());
        EXPECT_EQ(Names(compute), c.names);
        if (c.fused.empty())
            EXPECT_STREQ(Op(compute, "conv").Type(), "Conv");
        else
            ExpectFused(compute, c.fused, c.withBias, c.activation);
    }
}

TEST_F(QndConvFusion, ActivationParametersComeFromTheActivation)
{
    auto selu = Record<QND::SeluParams>("selu");
    // A depthwise convolution takes part in the fusion too, and the result has the same FusedConv
    // type as for a plain one.
    const Node conv = Conv<QND::Conv2DDepthwiseParams>("conv", x, w);
    selu.input = Out(BiasAdd("bias", conv, b));
    selu.alpha = 1.67f;
    selu.gamma = 1.05f;
    // The node is looked up by name because the result of BiasAdd() was used up in taking its
    // output tensor above.
    Add(std::move(selu), {graph.GetNode("bias")});

    const QND::ComputeGraph compute = Convert(QndTest::CapableFactory({QND_OP_SELU}));
    EXPECT_EQ(Names(compute), (NameList{"x", "w", "b", "selu"}));
    ExpectFused(compute, "selu", true, QND_OP_SELU);
    const auto& fused = Params<QND::FusedConvParams>(compute, "selu");
    // The values differ from each other and from FLT_MAX, so swapped or unset parameters would
    // show.
    EXPECT_EQ(fused.activation.alpha, 1.67f);
    EXPECT_EQ(fused.activation.gamma, 1.05f);
    EXPECT_EQ(fused.num_groups, 1u);

    // A fusable type without a parameter mapping fails the conversion.
    graph = QND::AbstractGraph();
    SetUp();
    const Node plainConv = Conv("conv", x, w);
    // The Add reads the convolution with both operands. It is still one reader, so the fold is
    // attempted and gets as far as asking for the activation's parameters, which an Add doesn't
    // have.
    Binary<QND::AddParams>("add", plainConv, plainConv);
    EXPECT_EQ(Failure(QndTest::CapableFactory({QND_OP_ADD})),
              std::make_pair(QND_ERROR_INTERNAL, std::string("Cannot create conv:Conv: Unsupported activation type: Add")));
}

TEST_F(QndConvFusion, BiasAdditionOfLayoutCIsRefused)
{
    // The layout passed here is that of the bias addition's record, not of b. The result is an
    // error for the whole conversion and not a fallback to separate nodes; it is reported under
    // conv, where the match starts.
    BiasAdd("bias", Conv("conv", x, w), b, QND_LAYOUT_C);
    EXPECT_EQ(Failure(QndTest::CapableFactory()),
              std::make_pair(QND_ERROR_INTERNAL,
                             std::string("Cannot create conv:Conv: Cannot fuse bias addition bias of layout C into a "
                                         "convolution")));
}

TEST_F(QndOpFusion, GemmFoldsAFusableActivationOnlyIntoAFusedGemm)
{
    const Node a = Input("a");
    const Node bIn = Input("b");
    auto gemm = Record<QND::GemmParams>("g");
    gemm.input_a = Out(a);
    gemm.input_b = Out(bIn);
    // Gemm has an alpha of its own beside the one of the activation. The checks below keep them
    // apart: 0.5 must land in fused.alpha, while activation.alpha stays at FLT_MAX.
    gemm.alpha = 0.5f;
    const Node g = Add(std::move(gemm), {a, bIn});
    Unary<QND::SigmoidParams>("s", g);

    const QND::ComputeGraph compute = Convert(QndTest::CapableFactory());
    // As with convolutions, the fused node takes the name of the activation, so g disappears.
    EXPECT_EQ(Names(compute), (NameList{"a", "b", "s"}));
    EXPECT_STREQ(Op(compute, "s").Type(), "FusedGemm");
    const auto& fused = Params<QND::FusedGemmParams>(compute, "s");
    EXPECT_EQ(fused.activation.type, QND_OP_SIGMOID);
    EXPECT_EQ(fused.activation.alpha, FLT_MAX);
    EXPECT_EQ(fused.activation.gamma, FLT_MAX);
    EXPECT_EQ(fused.alpha, 0.5f);
    EXPECT_EQ(fused.input_a, Output(compute, "a"));
    EXPECT_EQ(InputNames(compute, "s"), (NameList{"a", "b"}));

    // A factory with Gemm and the fusable Sigmoid but no fused Gemm.
    QND::OpFactory noFusedGemm = QndTest::RecordingBackEndFactory();
    // The Sigmoid is registered as fusable, so the lack of a FusedGemm is the one thing that keeps
    // g and s apart. Had the fold been tried regardless, the conversion would have asked for an
    // operation the factory doesn't have.
    noFusedGemm.RegisterOp("Gemm", QndTest::Recording("Gemm", false), false);
    noFusedGemm.RegisterFuseOp(QND_OP_SIGMOID);
    EXPECT_EQ(Names(Convert(noFusedGemm)), (NameList{"a", "b", "g", "s"}));
}

// Min(x, 6), Const 0, Max(Min, 0) and the mirrored form become one Clip
// [0, 6]; the constant that no longer feeds anything is dropped.
TEST_F(QndOpFusion, MinimumAndMaximumBecomeAClipOnlyWhenExact)
{
    const struct
    {
        const char* what;
        std::function<void(QndOpFusion&)> build;
        NameList names; // the compute graph
    } cases[] = {
        {"Min(x, 6), 0, Max(Min, 0)",
         [](QndOpFusion& t) {
             // The list is x, c6, min, c0, max. One constant lies between the two bounds, and it
             // is the bound of the outer node.
             const Node x = t.Input("x");
             const Node min = t.Binary<QND::MinParams>("min", x, t.Constant("c6", {6.0f}));
             t.Unary("after", t.Max("max", min, t.Constant("c0", {0.0f})));
         },
         {"x", "max", "after"}},
        {"Max(0, x), 6, Min(6, Max)",
         [](QndOpFusion& t) {
             const Node x = t.Input("x");
             // The mirrored row also varies what must not matter: the constant is the first
             // operand, and one bound is float16 while the other is float32. The clip is named
             // after the outer node, here "min".
             const Node max = t.Max("max", t.Constant("c0", {0.0f}, QND_DTYPE_FLOAT16), x);
             t.Unary("after", t.Binary<QND::MinParams>("min", t.Constant("c6", {6.0f}), max));
         },
         {"x", "min", "after"}},
        {"a shared inner constant",
         [](QndOpFusion& t) {
             const Node x = t.Input("x");
             // The Add at the end reads c6 as well, so the constant feeds more than the minimum.
             // The whole rewrite is declined; no clip is formed with c6 left beside it.
             const Node c6 = t.Constant("c6", {6.0f});
             const Node min = t.Binary<QND::MinParams>("min", x, c6);
             t.Binary<QND::AddParams>("after", t.Max("max", min, t.Constant("c0", {0.0f})), c6);
         },
         {"x", "c6", "min", "c0", "max", "after"}},
        {"inverted bounds",
         [](QndOpFusion& t) {
             const Node x = t.Input("x");
             // max(min(x, 0), 6) is 6 for every x: x = 3 gives 0 and then 6. As a clip it would
             // have a lower bound of 6 above an upper bound of 0, so the nodes are kept.
             const Node min = t.Binary<QND::MinParams>("min", x, t.Constant("c0", {0.0f}));
             t.Unary("after", t.Max("max", min, t.Constant("c6", {6.0f})));
         },
         {"x", "c0", "min", "c6", "max", "after"}},
        {"a node between that is not the outer bound",
         [](QndOpFusion& t) {
             const Node x = t.Input("x");
             const Node c0 = t.Constant("c0", {0.0f});
             const Node min = t.Binary<QND::MinParams>("min", x, t.Constant("c6", {6.0f}));
             // c9 has no reader, yet it lies where the outer bound is expected, and the real bound
             // c0 was created before the minimum. Unread as it is, c9 stays in the result.
             t.Constant("c9", {9.0f});
             t.Unary("after", t.Max("max", min, c0));
         },
         {"x", "c0", "c6", "min", "c9", "max", "after"}},
        {"a bound without a whole item",
         [](QndOpFusion& t) {
             const Node x = t.Input("x");
             // Two bytes are half a float32. The bound can't be read, and here that means
             // declining without an error.
             const Node min = t.Binary<QND::MinParams>("min", x, t.RawConstant("c6", {0, 0}));
             t.Unary("after", t.Max("max", min, t.Constant("c0", {0.0f})));
         },
         {"x", "c6", "min", "c0", "max", "after"}},
        {"both inputs scalar",
         [](QndOpFusion& t) {
             // With two scalar constants under the Min, neither operand is clearly the value to be
             // clipped.
             const Node c1 = t.Constant("c1", {1.0f});
             const Node min = t.Binary<QND::MinParams>("min", c1, t.Constant("c6", {6.0f}));
             t.Max("max", min, t.Constant("c0", {0.0f}));
         },
         {"c1", "c6", "min", "c0", "max"}},
        {"one node after the minimum",
         [](QndOpFusion& t) {
             const Node x = t.Input("x");
             // The list ends one node after the minimum, too early for a constant and an outer
             // bound.
             t.Unary("after", t.Binary<QND::MinParams>("min", x, t.Constant("c6", {6.0f})));
         },
         {"x", "c6", "min", "after"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        graph = QND::AbstractGraph();
        c.build(*this);
        const QND::ComputeGraph compute = Convert(QndTest::CapableFactory());
        EXPECT_EQ(Names(compute), c.names);
        // Three names mark a row that expects a clip. A new declining row must therefore not have
        // exactly three names, or the clip checks below would run on it.
        if (c.names.size() != 3)
            continue;
        const std::string& clipName = c.names[1];
        EXPECT_STREQ(Op(compute, clipName).Type(), "Clip");
        const auto& clip = Params<QND::ClipParams>(compute, clipName);
        EXPECT_EQ(std::make_pair(clip.min, clip.max), std::make_pair(0.0f, 6.0f));
        EXPECT_EQ(clip.input, Output(compute, "x"));
        // The layout is that of the outer node in the abstract graph, which in the first row is
        // the NHWC set by Max().
        EXPECT_EQ(clip.layout, graph.GetNode(clipName)->op->Layout());
        EXPECT_EQ(InputNames(compute, clipName), NameList{"x"});
        EXPECT_EQ(InputNames(compute, "after"), NameList{clipName});
    }

    // With the back end's factory a minimum is a minimum.
    graph = QND::AbstractGraph();
    // The first row did become a clip above, so keeping all six nodes here is due to the factory.
    cases[0].build(*this);
    EXPECT_EQ(Names(Convert(QndTest::RecordingBackEndFactory())), (NameList{"x", "c6", "min", "c0", "max", "after"}));

    // A scalar bound that is not a constant is an error.
    graph = QND::AbstractGraph();
    const Node x = Input("x");
    // The scalar layout makes this input look like the bound of the minimum. Its value is then
    // requested as constant data, which a placeholder can't supply, and the conversion fails under
    // the name "min".
    const Node min = Binary<QND::MinParams>("min", x, Input("s", QND_DTYPE_FLOAT32, QND_LAYOUT_SCALAR));
    Max("max", min, Constant("c0", {0.0f}));
    EXPECT_EQ(Failure(QndTest::CapableFactory()),
              std::make_pair(QND_ERROR_INTERNAL,
                             std::string("Cannot create min:Min: Requested params for Const, having params for "
                                         "Placeholder")));
}

} // namespace
