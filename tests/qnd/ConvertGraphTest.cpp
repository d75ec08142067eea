// Graph conversion: every built-in type through its converter with its
// fields rewired and on its device, custom types, and failures reported as
// one wrapped internal error with nothing of the compute graph kept.

#include <gtest/gtest.h>

#include <concepts>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "ConversionFixture.h"

namespace {

using QndTest::ConversionTest;
using QndTest::Recording;
using QndTest::RecordedOperation;

// A custom code that no test of this program registers: the factory alone
// decides whether it converts.
constexpr _qnd_op_type kCustomCode = static_cast<_qnd_op_type>(9500);

// Calls f with each tensor field of the record that names an input, in
// record order; the optional ones too.
template <class P, class F>
void ForEachTensorField(P& params, F f)
{
// Tests the type as well as the presence of a field, because records reuse names: strides is a
// tensor in SliceParams but a list of numbers in the convolution records, and only the first may
// reach f. A record without the field makes the requires expression false, so the line vanishes
// for it.
#define QND_TEST_TENSOR_FIELD(field)                                                                               \
    if constexpr (requires { requires std::same_as<std::remove_cvref_t<decltype(params.field)>, const QND::Tensor*>; }) \
        f(params.field);
    QND_TEST_TENSOR_FIELD(input)
    QND_TEST_TENSOR_FIELD(input1)
    QND_TEST_TENSOR_FIELD(input2)
    QND_TEST_TENSOR_FIELD(size)
    QND_TEST_TENSOR_FIELD(weights)
    QND_TEST_TENSOR_FIELD(variable)
    QND_TEST_TENSOR_FIELD(value)
    QND_TEST_TENSOR_FIELD(mean)
    QND_TEST_TENSOR_FIELD(variance)
    QND_TEST_TENSOR_FIELD(scale)
    QND_TEST_TENSOR_FIELD(offset)
    QND_TEST_TENSOR_FIELD(bias)
    QND_TEST_TENSOR_FIELD(shape)
    QND_TEST_TENSOR_FIELD(input_a)
    QND_TEST_TENSOR_FIELD(input_b)
    QND_TEST_TENSOR_FIELD(input_c)
    QND_TEST_TENSOR_FIELD(initial_value)
    QND_TEST_TENSOR_FIELD(axes)
    QND_TEST_TENSOR_FIELD(begin)
    QND_TEST_TENSOR_FIELD(end)
    QND_TEST_TENSOR_FIELD(strides)
#undef QND_TEST_TENSOR_FIELD
    if constexpr (requires { params.inputs.begin(); })
        for (auto& tensor : params.inputs)
            f(tensor);
    // Comes after the inputs list because ConcatParams is read in that order: the joined tensors
    // first, then the axis. An axis that is not a tensor pointer is skipped. List elements are
    // visited as they stand, so an empty list adds no field.
    if constexpr (requires { requires std::same_as<std::remove_cvref_t<decltype(params.axis)>, const QND::Tensor*>; })
        f(params.axis);
}

// The abstract form of the one built-in type that no descriptor builds.
class Relu6Op final : public QND::AbstractOp
{
public:
    // The output tensor is built with the address of this object, so the operation is created on
    // the heap and handed to the graph by pointer.
    explicit Relu6Op(QND::Relu6Params params)
        : m_params(std::move(params))
        , m_output(this)
    {
    }
    const std::string& Name() const override { return m_params.name; }
    _qnd_op_type Type() const override { return QND_OP_RELU6; }
    _qnd_dtype DataType() const override { return m_params.dtype; }
    _qnd_data_layout Layout() const override { return m_params.layout; }
    // Returns the stored record itself; the reference lasts as long as the operation does.
    const QND::BasicParams& GetBasicParams() const override { return m_params; }
    const QND::Tensor* GetOutput() const override { return &m_output; }
    std::string TypeString() const override { return QND::Relu6Params::kType; }

private:
    // Const, so the record cannot be rewired in place through this object.
    const QND::Relu6Params m_params;
    QND::AbstractTensor m_output;
};

// Every kind under its key on the GPU and on the host.
QND::OpFactory EveryKindFactory()
{
    QND::OpFactory factory;
    // The flag given to Recording matches the one in the key. The OnCpu value of a made operation
    // therefore tells which of the two registrations the conversion asked for.
    auto add = [&](const char* kind) {
        factory.RegisterOp(kind, Recording(kind, false), false);
        factory.RegisterOp(kind, Recording(kind, true), true);
    };
// The table is a list of QND_PARAMS_ROW calls, and this definition uses only the record's kType.
// It is undefined right after the include, so that the table can be expanded again below with
// another meaning.
#define QND_PARAMS_ROW(Record, Id, Kind) add(QND::Record::kType);
#include "graph/ParamsTable.def"
#undef QND_PARAMS_ROW
    // Three kinds are registered by hand in addition to the table's rows.
    add(QND::Relu6Params::kType);
    add(QND::FusedConvParams::kType);
    add(QND::FusedGemmParams::kType);
    return factory;
}

// The types made on the host for int32 output: the unary and binary
// families, Concat, Slice and Identity. Shape is there whatever its output.
const std::set<_qnd_op_type> kInt32OnCpu = {
    QND_OP_ABS, QND_OP_ACOS, QND_OP_ASIN, QND_OP_ATAN, QND_OP_CEIL, QND_OP_COS, QND_OP_DEPTH_TO_SPACE, QND_OP_ELU,
    QND_OP_EXP, QND_OP_FLATTEN, QND_OP_FLOOR, QND_OP_LEAKY_RELU, QND_OP_LOG_SOFTMAX, QND_OP_LOG, QND_OP_NEG,
    QND_OP_NOT, QND_OP_RECIP, QND_OP_RELU, QND_OP_RELU6, QND_OP_RSQRT, QND_OP_SELU, QND_OP_SHAPE, QND_OP_SIGMOID,
    QND_OP_SIN, QND_OP_SOFTMAX, QND_OP_SOFTPLUS, QND_OP_SOFTSIGN, QND_OP_SPACE_TO_DEPTH, QND_OP_SQRT, QND_OP_TAN,
    QND_OP_TANH, QND_OP_THRESHOLDED_RELU, QND_OP_TRANSPOSE,
    QND_OP_ADD, QND_OP_AND, QND_OP_AVG, QND_OP_DIV, QND_OP_EQUALS, QND_OP_GREATER, QND_OP_LESS, QND_OP_MUL,
    QND_OP_OR, QND_OP_PRELU, QND_OP_POW, QND_OP_SUB, QND_OP_XOR, QND_OP_MAX, QND_OP_MIN,
    QND_OP_CONCAT, QND_OP_SLICE, QND_OP_IDENTITY};

// Adds to the fixture the check that is run for one operation type at a time. The failure cases
// below take this class by reference, so that plain lambdas in a table can reach its graph and
// helpers.
class QndConvertGraph : public ConversionTest
{
public:
    // x, then an operation "op" of the record type with every tensor field
    // reading x; converted with every kind on offer. Checks the compute
    // node: its kind, its device, each field at x's compute output, and x
    // once per field in its inputs.
    template <class X>
    void ExpectConverts(_qnd_op_type type, _qnd_dtype dtype)
    {
        // One test calls this many times and always uses the names x and op, so each call starts
        // from an empty graph.
        graph = QND::AbstractGraph();
        const Node x = Input("x", dtype);
        auto params = Record<X>("op", dtype);
        size_t fields = 0;
        // The lambda takes the pointer by reference and so writes into the record. The count
        // becomes the expected number of edges: a record with input1 and input2 gives 2, one
        // without tensor fields gives 0.
        ForEachTensorField(params, [&](const QND::Tensor*& field) {
            field = Out(x);
            ++fields;
        });
        std::vector<Node> inputs(fields, x);
        // Add would go through MakeAbstractOp, so Relu6 is wrapped in its own operation class and
        // added to the graph directly.
        if constexpr (std::is_same_v<X, QND::Relu6Params>)
            graph.AddNode(inputs, std::make_unique<Relu6Op>(std::move(params)));
        else
            Add(std::move(params), inputs);

        const QND::ComputeGraph compute = Convert(EveryKindFactory());
        // Exactly two nodes: a record left at its defaults must not be split into several
        // operations. This is an ASSERT because the lookups by name below dereference what they
        // find. It leaves only this helper, so the calling loop goes on with the next type.
        ASSERT_EQ(Names(compute), (std::vector<std::string>{"x", "op"}));
        const RecordedOperation& op = Op(compute, "op");
        EXPECT_STREQ(op.Type(), X::kType);
        // Shape is expected on the host for float32 too. Any other type needs both int32 and
        // membership in the set: Add is on the host for int32 and on the GPU for float32.
        const bool cpu = type == QND_OP_SHAPE || (dtype == QND_DTYPE_INT32 && kInt32OnCpu.count(type) != 0);
        EXPECT_EQ(op.OnCpu(), cpu);
        // This is the output of x in the compute graph, a different tensor from the abstract
        // Out(x) put into the fields above. A field that was left as it was fails the comparison.
        const QND::Tensor* expected = Output(compute, "x");
        size_t rewired = 0;
        ForEachTensorField(op.Params<X>(), [&](const QND::Tensor* field) {
            EXPECT_EQ(field, expected) << "field " << rewired;
            ++rewired;
        });
        // Catches a list that lost or gained elements on the way, which the comparison of each
        // field alone would not show.
        EXPECT_EQ(rewired, fields);
        EXPECT_EQ(InputNames(compute, "op"), std::vector<std::string>(fields, "x"));
    }
};

TEST_F(QndConvertGraph, EveryBuiltInTypeConvertsWithItsInputsRewiredOnItsDevice)
{
    // A set, so that the second data type does not count a type again.
    std::set<_qnd_op_type> converted;
    for (const _qnd_dtype dtype : {QND_DTYPE_FLOAT32, QND_DTYPE_INT32}) {
// Here a row uses the record and the Id, which is pasted onto QND_OP_ to form the enumerator. The
// braces end each SCOPED_TRACE with its row; without them the traces would pile up in one scope.
#define QND_PARAMS_ROW(Record, Id, Kind)                                                                          \
    {                                                                                                              \
        SCOPED_TRACE(std::string(#Id) + (dtype == QND_DTYPE_INT32 ? " int32" : " float32"));                       \
        ExpectConverts<QND::Record>(QND_OP_##Id, dtype);                                                           \
        converted.insert(QND_OP_##Id);                                                                             \
    }
#include "graph/ParamsTable.def"
#undef QND_PARAMS_ROW
        SCOPED_TRACE(dtype);
        ExpectConverts<QND::Relu6Params>(QND_OP_RELU6, dtype);
        converted.insert(QND_OP_RELU6);
    }
    // The first check ties the types covered to the library's own count, so a type missing from
    // the table fails here. The second pins the number itself and has to be changed when a
    // built-in type is added.
    EXPECT_EQ(converted.size(), QND::kNumBuiltInOpTypes);
    EXPECT_EQ(converted.size(), 87u);

    // An empty graph is valid input and gives an empty compute graph, not an error.
    graph = QND::AbstractGraph();
    EXPECT_TRUE(Convert(EveryKindFactory()).GetNodes().empty());
}

TEST_F(QndConvertGraph, FailuresAreWrappedInternalErrorsAndKeepNothing)
{
    const QND::OpFactory backEnd = QndTest::RecordingBackEndFactory();
    const struct
    {
        // The label for the trace, the function that fills an empty graph, and the exact text
        // expected. Each text starts with the node's name and the kind of its record, then gives
        // the cause.
        const char* what;
        std::function<void(QndConvertGraph&)> build;
        std::string message;
    } cases[] = {
        {"int32 division on the host",
         [](QndConvertGraph& t) {
             // An int32 division is looked up under the host key, where this factory has no Div,
             // so the message speaks of a CPU operation. There is no falling back to the GPU.
             const Node a = t.Input("a", QND_DTYPE_INT32);
             t.Binary<QND::DivParams>("d", a, a, QND_DTYPE_INT32);
         },
         "Cannot create d:Div: Unsupported CPU operation: Div"},
        {"a kind the back end lacks",
         [](QndConvertGraph& t) {
             // With float32 the lookup uses the GPU key, and the message says so. The unset
             // input_c is not what fails.
             const Node a = t.Input("a");
             auto gemm = Record<QND::GemmParams>("g");
             gemm.input_a = gemm.input_b = Out(a);
             t.Add(std::move(gemm), {a, a});
         },
         "Cannot create g:Gemm: Unsupported GPU operation: Gemm"},
        {"a reader before what it reads",
         [](QndConvertGraph& t) {
             // The placeholder is made first so that its output can be put into the reader, but it
             // joins the graph second. Moving the owning pointer does not move the operation, so
             // relu.input stays valid. The conversion reaches r while late has no compute node
             // yet.
             auto late = QND::MakeAbstractOp(Record<QND::PlaceholderParams>("late"));
             auto relu = Record<QND::ReluParams>("r");
             relu.input = late->GetOutput();
             t.Add(std::move(relu));
             t.graph.AddNode({}, std::move(late));
         },
         "Cannot create r:Relu: Operation not found: late. Ensure the graph is valid and topologically sorted"},
        {"a record without its input",
         [](QndConvertGraph& t) { t.Add(Record<QND::ReluParams>("r")); },
         "Cannot create r:Relu: Operation input is not an output of the graph"},
        {"a code that names nothing",
         [](QndConvertGraph& t) {
             // A type code without a name is printed as its number, while the Custom before the
             // colon comes from the record.
             t.graph.AddNode({}, QND::MakeAbstractOp(Record<QND::CustomParams>("u"), static_cast<_qnd_op_type>(1130)));
         },
         "Cannot create u:Custom: Unsupported operation type: 1130"},
        {"a custom code without a creator",
         [](QndConvertGraph& t) {
             // The same holds for a code in the custom range that was not registered. A registered
             // one would appear by name, as Custom_9001 does in the custom type test.
             t.graph.AddNode({}, QND::MakeAbstractOp(Record<QND::CustomParams>("u"), kCustomCode));
         },
         "Cannot create u:Custom: Unsupported operation type: 9500"},
        {"a record of another kind",
         [](QndConvertGraph& t) {
             // The type code picks the converter, which then asks for a ReluParams record and
             // finds a CustomParams one.
             t.graph.AddNode({}, QND::MakeAbstractOp(Record<QND::CustomParams>("c"), QND_OP_RELU));
         },
         "Cannot create c:Custom: Requested params for Relu, having params for Custom"},
        {"a name the clip split needs",
         [](QndConvertGraph& t) {
             // A Clip with both limits set is split, and its lower limit becomes a constant called
             // n/min_c. The placeholder of that name is converted first, so the constant collides
             // with it; prev in the message is the node that was there already.
             const Node x = t.Input("x");
             t.Input("n/min_c");
             auto clip = Record<QND::ClipParams>("n");
             clip.input = Out(x);
             clip.min = 0.0f;
             clip.max = 6.0f;
             t.Add(std::move(clip), {x});
         },
         "Cannot create n:Clip: Operation is already in graph: n/min_c:Const, prev: n/min_c:Placeholder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        graph = QND::AbstractGraph();
        c.build(*this);
        const size_t nodes = graph.GetNodes().size();
        // Needs a graph that is not empty, which every build function ensures. The reference
        // points into the graph and stays good because only the conversion runs before it is read
        // again. The copy holds the name from before the conversion.
        const QND::BasicParams& last = graph.GetNodes().back()->op->GetBasicParams();
        const QND::BasicParams copyOfLast = last;
        EXPECT_EQ(Failure(backEnd), std::make_pair(QND_ERROR_INTERNAL, c.message));
        EXPECT_EQ(graph.GetNodes().size(), nodes);
        EXPECT_EQ(last.name, copyOfLast.name);
    }

    // The abstract records still point at abstract outputs after a failure.
    graph = QND::AbstractGraph();
    // The division passes its inputs and fails only for want of a creator. The record in the
    // abstract graph must still hold the abstract output of a, so rewiring has to work on a copy.
    const Node a = Input("a", QND_DTYPE_INT32);
    const Node d = Binary<QND::DivParams>("d", a, a, QND_DTYPE_INT32);
    EXPECT_EQ(Failure(backEnd).first, QND_ERROR_INTERNAL);
    EXPECT_EQ(d->op->GetParams<QND::DivParams>().input1, Out(a));
}

// With the back end's own names: int32 element-wise operations, Concat,
// Slice and Identity run on the host, Shape always, everything else on the
// GPU.
TEST_F(QndConvertGraph, TheBackEndsFactoryTakesAnInt32ShapeComputationOnTheHost)
{
    const Node image = Input("image");
    auto shape = Record<QND::ShapeParams>("shape", QND_DTYPE_INT32, QND_LAYOUT_C);
    shape.input = Out(image);
    const Node dims = Add(std::move(shape), {image});
    // The constant is int32 as well but is not expected on the host: the data type alone does not
    // move an operation there.
    const Node one = Constant("one", {1.0f}, QND_DTYPE_INT32, {1}, QND_LAYOUT_C);
    const Node sum = Binary<QND::AddParams>("sum", dims, one, QND_DTYPE_INT32);
    auto concat = Record<QND::ConcatParams>("concat", QND_DTYPE_INT32, QND_LAYOUT_C);
    // The node's inputs follow the record: the list first, then the axis. That is why {sum, dims,
    // one} is passed to Add.
    concat.inputs = {Out(sum), Out(dims)};
    concat.axis = Out(one);
    const Node joined = Add(std::move(concat), {sum, dims, one});
    auto slice = Record<QND::SliceParams>("slice", QND_DTYPE_INT32, QND_LAYOUT_C);
    slice.input = Out(joined);
    // One constant serves as begin, end and strides, so the slice has three edges to the same
    // node, and they must not be merged.
    slice.begin = slice.end = slice.strides = Out(one);
    const Node sliced = Add(std::move(slice), {joined, one, one, one});
    Unary<QND::IdentityParams>("id", sliced, QND_DTYPE_INT32);
    // The float32 counterparts of id and sum; both must stay off the host list below.
    Unary<QND::IdentityParams>("image_id", image);
    Binary<QND::AddParams>("image_sum", image, image);

    const QND::ComputeGraph compute = Convert(QndTest::RecordingBackEndFactory());
    std::vector<std::string> onCpu;
    for (const QND::ComputeNode* node : compute.GetNodes())
        if (dynamic_cast<const RecordedOperation&>(*node->op).OnCpu())
            onCpu.push_back(node->op->Name());
    // The list follows the order of the compute nodes, so this checks their sequence as well as
    // the device.
    EXPECT_EQ(onCpu, (std::vector<std::string>{"shape", "sum", "concat", "slice", "id"}));
    EXPECT_EQ(InputNames(compute, "concat"), (std::vector<std::string>{"sum", "shape", "one"}));
    EXPECT_EQ(InputNames(compute, "slice"), (std::vector<std::string>{"concat", "one", "one", "one"}));
    EXPECT_EQ(Params<QND::ConcatParams>(compute, "concat").axis, Output(compute, "one"));
}

TEST_F(QndConvertGraph, CustomTypesGoToTheirCreatorWithEveryInputRewired)
{
    const _qnd_op_type custom = kCustomCode;
    const Node a = Input("a");
    const Node b = Input("b");
    auto params = Record<QND::CustomParams>("c");
    // Neither in the order of creation nor free of repeats, so sorting the inputs or dropping
    // duplicates would show.
    params.inputs = {Out(b), Out(a), Out(b)};
    params.attributes = {1, 2, 3};
    // Calls AddNode directly because the Add helper has no parameter for a type code.
    graph.AddNode({b, a, b}, QND::MakeAbstractOp(std::move(params), custom));

    QND::OpFactory factory = QndTest::RecordingBackEndFactory();
    _qnd_op_type seen{};
    // The creator is handed the rewired record and the type code. It writes to the local variable
    // seen, which therefore has to outlive the conversion.
    factory.RegisterCustomOp(custom, [&](const QND::BasicParams& record, _qnd_op_type type) {
        seen = type;
        return std::make_unique<RecordedOperation>(QND::CustomParams::kType, false, record);
    });
    const QND::ComputeGraph compute = Convert(factory);
    EXPECT_EQ(seen, custom);
    EXPECT_EQ(InputNames(compute, "c"), (std::vector<std::string>{"b", "a", "b"}));
    const auto& record = Params<QND::CustomParams>(compute, "c");
    EXPECT_EQ(record.inputs, (std::vector<const QND::Tensor*>{Output(compute, "b"), Output(compute, "a"),
                                                              Output(compute, "b")}));
    EXPECT_EQ(record.attributes, (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(QndConvertGraph, OptionalInputsAndConvolutionFields)
{
    const Node a = Input("a");
    const Node b = Input("b");
    auto gemm = Record<QND::GemmParams>("g");
    // Leaves input_c null. Unlike the missing input of a Relu, which fails the conversion above,
    // this one is optional: it stays null and adds no edge.
    gemm.input_a = Out(a);
    gemm.input_b = Out(b);
    gemm.alpha = 2.0f;
    gemm.transpose_b = true;
    Add(std::move(gemm), {a, b});

    // A node with neither inputs nor edges, whose dims must still come through.
    auto variable = Record<QND::VariableParams>("v");
    variable.dims = {1, 2, 3, 4};
    Add(std::move(variable));

    // Implicit padding: the pads lists are no convolution fields then.
    auto conv = Record<QND::Conv2DTransposeParams>("t");
    conv.input = Out(a);
    conv.weights = Out(b);
    conv.padding_type = QND_PADDING_SAME_UPPER;
    // Set although the padding is implicit, to show that the converted record comes out with both
    // lists empty.
    conv.pads_begin = {9, 9};
    conv.pads_end = {9, 9};
    conv.strides = {2, 2};
    conv.dilations = {1, 1};
    conv.num_groups = 4;
    conv.output_shape = {1, 8, 16, 16};
    conv.output_padding = {1, 0};
    // Copied before conv is moved into the graph below. The two differ only in name and padding
    // type, so the different fate of the pads rests on the padding type alone.
    auto explicitConv = conv;
    explicitConv.name = "e";
    explicitConv.padding_type = QND_PADDING_EXPLICIT;
    Add(std::move(conv), {a, b});
    Add(std::move(explicitConv), {a, b});

    QND::OpFactory factory = QndTest::CapableFactory();
    // Added for the GPU only, under the kinds that the two records above need.
    factory.RegisterOp("Variable", Recording("Variable", false), false);
    factory.RegisterOp("Conv2dTranspose", Recording("Conv2dTranspose", false), false);
    const QND::ComputeGraph compute = Convert(factory);
    EXPECT_EQ(InputNames(compute, "g"), (std::vector<std::string>{"a", "b"}));
    const auto& g = Params<QND::GemmParams>(compute, "g");
    EXPECT_EQ(g.input_c, nullptr);
    EXPECT_EQ(g.alpha, 2.0f);
    EXPECT_TRUE(g.transpose_b);
    EXPECT_TRUE(InputNames(compute, "v").empty());
    EXPECT_EQ(Params<QND::VariableParams>(compute, "v").dims, (std::vector<uint32_t>{1, 2, 3, 4}));

    const auto& t = Params<QND::Conv2DTransposeParams>(compute, "t");
    EXPECT_TRUE(t.pads_begin.empty());
    EXPECT_TRUE(t.pads_end.empty());
    EXPECT_EQ(t.padding_type, QND_PADDING_SAME_UPPER);
    EXPECT_EQ(t.strides, (std::vector<uint32_t>{2, 2}));
    EXPECT_EQ(t.num_groups, 4u);
    EXPECT_EQ(t.output_shape, (std::vector<uint32_t>{1, 8, 16, 16}));
    EXPECT_EQ(t.output_padding, (std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(t.input, Output(compute, "a"));
    EXPECT_EQ(t.weights, Output(compute, "b"));
    // With explicit padding the same {9, 9} lists are kept.
    const auto& e = Params<QND::Conv2DTransposeParams>(compute, "e");
    EXPECT_EQ(e.pads_begin, (std::vector<uint32_t>{9, 9}));
    EXPECT_EQ(e.pads_end, (std::vector<uint32_t>{9, 9}));
}

} // namespace
