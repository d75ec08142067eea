// The back end's element-wise operations on PoCL: the operation frame,
// activation descriptors, bias addition with its checks, negation and the
// exponential and logarithm refusing what they cannot take, and whole ONNX
// networks through the C entries against a host reference.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <Ondrel_Brannox.h>

#include "brannox/Model.h"
#include "brannox/Tensor.h"
#include "brannox/bnx/Calls.h"
#include "brannox/ops/ActivationOp.h"
#include "brannox/ops/BiasAddOp.h"
#include "brannox/ops/NegOp.h"
#include "brannox/ops/PlaceholderOp.h"
#include "brannox/ops/UnaryOp.h"
#include "ClTestSupport.h"
#include "EntriesTest.h"
#include "OnnxModels.h"
#include "Thrown.h"

namespace {

namespace Bnx = QND::Brannox::Bnx;
namespace CL = QND::Brannox::CL;
using QND::Brannox::Env;
using QND::Brannox::Tensor;
using QndClTest::LastError;
using QndTest::Thrown;

// Tensors and operations on a model's environment.
class QndElementwiseOps : public QndClTest::DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_env = std::make_shared<Env>(Env(m_queue).WithMemoryManager());
        // The switch takes no context, so it is not tied to this fixture's objects. TearDown has
        // to turn it on again for the tests that follow.
        qndSetLoggingEnabled(QND_FALSE);
    }
    void TearDown() override
    {
        qndSetLoggingEnabled(QND_TRUE);
        DeviceTest::TearDown();
    }

    // An operation output of that description, as an input of the next one.
    Tensor& Produced(const QND::TensorInfo& info)
    {
        // The tensor has a description and is given no buffer, which is enough for checks made in
        // Init. The reference stays valid as m_tensors grows, because the tensor itself does not
        // move.
        m_tensors.push_back(std::make_unique<Tensor>(m_env));
        m_tensors.back()->SetInfo(info);
        return *m_tensors.back();
    }

    // Init inside a planning step of a node holding `op`.
    template <class Op>
    std::pair<_qnd_status, std::string> Init(std::unique_ptr<Op>& op)
    {
        // The caller's pointer is empty afterwards, since the graph owns the operation. A test
        // that needs it later takes the raw pointer beforehand or goes through m_last.
        Op* raw = op.get();
        const auto* node = m_graph.AddNode({}, std::move(op));
        auto& manager = *m_env->MemoryManager();
        manager.BeforeAlloc(*node, false);
        auto result = Thrown([&] { raw->Init(); });
        // Reached after a refusal too, because Thrown has caught the exception. The next operation
        // of the same test can then open its own step on the same manager.
        manager.AfterAlloc(*node);
        op.reset();
        m_last = raw;
        return result;
    }

    std::shared_ptr<Env> m_env;
    std::vector<std::unique_ptr<Tensor>> m_tensors;
    QND::Graph<QND::Operation> m_graph;
    // Not owned: it points into m_graph, at the operation passed to Init last, whether that
    // succeeded or was refused.
    QND::Operation* m_last = nullptr;
};

// Works for parameter types with a single `input` field. The layout is NCHW whatever the input's
// description says, and the input may be null for an operation that is constructed but not
// initialised.
template <class P>
P Record(const std::string& name, const QND::Tensor* input, _qnd_dtype dtype = QND_DTYPE_FLOAT32)
{
    P params;
    params.name = name;
    params.dtype = dtype;
    params.layout = QND_LAYOUT_NCHW;
    params.input = input;
    return params;
}

// 16 channels of 32 * 32 = 1024 items each. The bias tests rely on both numbers.
const QND::TensorInfo kFeatures(QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW, {1, 16, 32, 32});

TEST_F(QndElementwiseOps, FrameNamesTheOutputAndKnowsOnlyTypeAndLayout)
{
    // A null input will do, because the operation is built and not initialised: the type, name,
    // data type and layout come from the parameters.
    QND::Brannox::ActivationOp<QND::ReluParams, brannoxActivationRelu> relu(Record<QND::ReluParams>("r", nullptr), m_env);
    EXPECT_STREQ(relu.Type(), "Relu");
    EXPECT_EQ(relu.Name(), "r");
    EXPECT_EQ(dynamic_cast<const Tensor&>(*relu.GetOutput()).name, "r");
    const _qnd_tensor_info info = relu.GetInitOutputInfo();
    EXPECT_EQ(info.dtype, QND_DTYPE_FLOAT32);
    EXPECT_EQ(info.layout, QND_LAYOUT_NCHW);
    // The shape depends on the input and is not known before Init, so all of its entries are 0.
    for (unsigned int dim : info.shape)
        EXPECT_EQ(dim, 0u);
    QND::Brannox::ActivationOp<QND::AbsParams, brannoxActivationAbs> abs(Record<QND::AbsParams>("a", nullptr), m_env);
    // Unlike Relu, this type text is the name of the parameter type. Error messages for the
    // operation carry the same text.
    EXPECT_STREQ(abs.Type(), "AbsParams");
}

TEST_F(QndElementwiseOps, ActivationDescriptorsCarryTheirCoefficients)
{
    auto elu = Record<QND::EluParams>("e", nullptr);
    elu.alpha = 0.7f;
    auto leaky = Record<QND::LeakyReluParams>("l", nullptr);
    leaky.alpha = 0.2f;
    // Gives the mode followed by the three coefficients. They start at -1, which no expected set
    // contains, so a coefficient the layer did not report would show.
    const auto read = [](const QND::Brannox::Bnx::ActivationDesc& desc) {
        brannoxActivationMode_t mode{};
        double alpha = -1, beta = -1, gamma = -1;
        EXPECT_EQ(brannoxGetActivationDescriptor(desc, &mode, &alpha, &beta, &gamma), brannoxStatusSuccess);
        return std::vector<double>{double(mode), alpha, beta, gamma};
    };
    using namespace QND::Brannox;
    // The descriptor is ready after construction, without Init. The temporary operation lives
    // until the end of the full expression, so its descriptor can be read inside the call.
    EXPECT_EQ(read(ActivationOp<QND::TanhParams, brannoxActivationTanh>(Record<QND::TanhParams>("t", nullptr), m_env)
                       .ActivationDescriptor()),
              (std::vector<double>{2, 1, 1, 0}));
    EXPECT_EQ(read(ActivationOp<QND::ReluParams, brannoxActivationRelu>(Record<QND::ReluParams>("r", nullptr), m_env)
                       .ActivationDescriptor()),
              (std::vector<double>{3, 0, 0, 0}));
    EXPECT_EQ(read(ActivationOp<QND::SigmoidParams, brannoxActivationLogistic>(Record<QND::SigmoidParams>("s", nullptr),
                                                                               m_env)
                       .ActivationDescriptor()),
              (std::vector<double>{1, 0, 0, 0}));
    EXPECT_EQ(read(ActivationOp<QND::AbsParams, brannoxActivationAbs>(Record<QND::AbsParams>("a", nullptr), m_env)
                       .ActivationDescriptor()),
              (std::vector<double>{5, 0, 0, 0}));
    // The coefficient is a float widened to double, and 0.7f widened is not the double 0.7. The
    // expected value has to take the same way to be equal.
    EXPECT_EQ(read(ActivationOp<QND::EluParams, brannoxActivationElu>(elu, m_env).ActivationDescriptor()),
              (std::vector<double>{9, double(0.7f), 0, 0}));
    EXPECT_EQ(read(ActivationOp<QND::LeakyReluParams, brannoxActivationLeakyRelu>(leaky, m_env).ActivationDescriptor()),
              (std::vector<double>{8, double(0.2f), 0, 0}));

    // An activation takes channel-first data only.
    auto op = std::make_unique<ActivationOp<QND::ReluParams, brannoxActivationRelu>>(
        Record<QND::ReluParams>("r", &Produced(QND::TensorInfo(QND_DTYPE_FLOAT32, QND_LAYOUT_NHWC, {1, 4, 4, 3}))),
        m_env);
    // The parameters say NCHW here while the input is NHWC, so the check goes by the input's
    // description and not by the operation's declared layout.
    EXPECT_EQ(Init(op).second, "Tensor data layout is not NCHW: (float32, NHWC, [1, 4, 4, 3])");
}

TEST_F(QndElementwiseOps, NegationExpAndLogRefuseIntegers)
{
    const QND::TensorInfo ints(QND_DTYPE_INT32, QND_LAYOUT_NCHW, {1, 2, 2, 2});
    auto neg = std::make_unique<QND::Brannox::NegOp>(Record<QND::NegParams>("n", &Produced(ints), QND_DTYPE_INT32), m_env);
    // Negation has a message of its own, "dtype", where the exponential and the logarithm say
    // "data type". The texts are compared whole, so the two must not be merged unnoticed.
    EXPECT_EQ(Init(neg), std::make_pair(QND_ERROR_INTERNAL, std::string("Unsupported dtype: int32")));
    auto exp = std::make_unique<QND::Brannox::UnaryOp<QND::ExpParams, brannoxTensorOpExp>>(
        Record<QND::ExpParams>("e", &Produced(ints), QND_DTYPE_INT32), m_env);
    EXPECT_EQ(Init(exp), std::make_pair(QND_ERROR_INTERNAL, std::string("Unsupported data type: int32")));
    auto log = std::make_unique<QND::Brannox::UnaryOp<QND::LogParams, brannoxTensorOpLog>>(
        Record<QND::LogParams>("l", &Produced(ints), QND_DTYPE_INT32), m_env);
    EXPECT_EQ(Init(log).second, "Unsupported data type: int32");
    // m_last is the refused logarithm. Its output has no buffer, so the type check comes before
    // any memory is asked for.
    EXPECT_FALSE(dynamic_cast<const Tensor&>(*m_last->GetOutput()).buffer) << "nothing requested";

    // Half data are scaled by the half -1, float data by the float -1.
    const QND::TensorInfo halves(QND_DTYPE_FLOAT16, QND_LAYOUT_NCHW, {1, 2, 2, 2});
    auto half = std::make_unique<QND::Brannox::NegOp>(
        Record<QND::NegParams>("h", &Produced(halves), QND_DTYPE_FLOAT16), m_env);
    // Taken before Init, which empties the unique_ptr. The graph keeps the operation alive for the
    // check below.
    const auto* half_op = half.get();
    ASSERT_EQ(Init(half).first, QND_OK);
    // -1 as a half is 0xBC00: the sign bit, the biased exponent 15 and no fraction. The low byte
    // comes first, and the two bytes a half does not use are 0.
    EXPECT_EQ(half_op->Alpha(), (std::array<unsigned char, 4>{0x00, 0xBC, 0, 0}));
    auto single = std::make_unique<QND::Brannox::NegOp>(Record<QND::NegParams>("f", &Produced(kFeatures)), m_env);
    const auto* single_op = single.get();
    ASSERT_EQ(Init(single).first, QND_OK);
    float factor = 0;
    // The four bytes are copied into a float, as reading them through a float pointer would break
    // the aliasing rules.
    std::memcpy(&factor, single_op->Alpha().data(), sizeof factor);
    EXPECT_EQ(factor, -1.0f);
}

TEST_F(QndElementwiseOps, BiasAdditionChecksItsOperandsFirst)
{
    // Numbers the operations bias0, bias1 and so on, since all of them are added to the same
    // graph.
    int count = 0;
    // Each call builds fresh operands and a fresh operation, so a refusal cannot carry over to the
    // next case.
    const auto bias_add = [&](const QND::TensorInfo& input, const QND::TensorInfo& bias) {
        QND::BiasAddParams params;
        params.name = "bias" + std::to_string(count++);
        params.dtype = input.DataType();
        params.layout = input.Layout();
        params.input = &Produced(input);
        params.bias = &Produced(bias);
        auto op = std::make_unique<QND::Brannox::BiasAddOp>(params, m_env);
        return Init(op);
    };
    const QND::TensorInfo c16(QND_DTYPE_FLOAT32, QND_LAYOUT_C, {16});
    // Each of the four cases breaks one rule and keeps the others: the input's layout, the channel
    // count, the bias's layout, then the data type. The first one has 16 channels in its last
    // dimension, so the count is not what it fails on.
    EXPECT_EQ(bias_add(QND::TensorInfo(QND_DTYPE_FLOAT32, QND_LAYOUT_NHWC, {1, 32, 32, 16}), c16),
              std::make_pair(QND_ERROR_INTERNAL,
                             std::string("Tensor data layout is not NCHW: (float32, NHWC, [1, 32, 32, 16])")));
    EXPECT_EQ(bias_add(kFeatures, QND::TensorInfo(QND_DTYPE_FLOAT32, QND_LAYOUT_C, {8})).second,
              "input and bias channels do not match: input: (float32, NCHW, [1, 16, 32, 32]), bias: (float32, C, [8])");
    EXPECT_EQ(bias_add(kFeatures, QND::TensorInfo(QND_DTYPE_FLOAT32, QND_LAYOUT_HW, {1, 16})).second,
              "Tensor data layout is not C: (float32, HW, [1, 16])");
    EXPECT_EQ(bias_add(kFeatures, QND::TensorInfo(QND_DTYPE_FLOAT16, QND_LAYOUT_C, {16})).second,
              "input and bias data types do not match: input: (float32, NCHW, [1, 16, 32, 32]), bias: (float16, C, [16])");
    // This looks at the last case, the data type mismatch: it is refused before an output buffer
    // is requested.
    EXPECT_FALSE(dynamic_cast<const Tensor&>(*m_last->GetOutput()).buffer) << "nothing requested";

    EXPECT_EQ(Thrown([] { QND::TensorInfo(QND_DTYPE_FLOAT32, QND_LAYOUT_HW, {4, 5}).Channels(); }).second,
              "Tensor of layout HW has no channels dimension (float32, HW, [4, 5])");
    // Without a batch dimension the channels are the first entry, 3. In NCHW they are the second.
    EXPECT_EQ(QND::TensorInfo(QND_DTYPE_FLOAT32, QND_LAYOUT_CHW, {3, 4, 5}).Channels(), 3u);
    EXPECT_EQ(kFeatures.Channels(), 16u);
}

// A model of graph inputs and one operation made by a creator, run once.
class QndElementwiseModel : public QndElementwiseOps
{
protected:
    const QND::GraphNode<QND::Operation>* AddInput(const std::string& name, const QND::TensorInfo& info)
    {
        QND::PlaceholderParams params;
        params.name = name;
        params.dtype = info.DataType();
        params.layout = info.Layout();
        params.dims = info.GetDims();
        return m_graph.AddNode({}, std::make_unique<QND::Brannox::PlaceholderOp>(params, m_env));
    }

    // As many floats are read from the values as the description has items, so the vector must be
    // at least that long. The blocking write is done with it on return.
    std::unique_ptr<Tensor> Filled(const QND::TensorInfo& info, const std::vector<float>& values)
    {
        const _qnd_tensor_info c = info;
        auto tensor = std::make_unique<Tensor>(&c, QndClTest::kReadWrite, m_env);
        EXPECT_EQ(clEnqueueWriteBuffer(m_queue, tensor->GetBuffer(), CL_TRUE, 0, info.NumBytes(), values.data(), 0,
                                       nullptr, nullptr),
                  CL_SUCCESS);
        return tensor;
    }

    std::vector<float> Values(const Tensor& tensor)
    {
        std::vector<float> values(tensor.Info().NumItems());
        // The blocking read returns when the data have arrived. On an in-order queue that includes
        // the commands enqueued before it, so no separate finish is made here.
        EXPECT_EQ(clEnqueueReadBuffer(m_queue, tensor.GetBuffer(), CL_TRUE, 0, tensor.Info().NumBytes(), values.data(),
                                      0, nullptr, nullptr),
                  CL_SUCCESS);
        return values;
    }
};

TEST_F(QndElementwiseModel, BiasIsAddedPerChannel)
{
    const QND::TensorInfo c16(QND_DTYPE_FLOAT32, QND_LAYOUT_C, {16});
    const auto* x = AddInput("x", kFeatures);
    const auto* b = AddInput("b", c16);
    QND::BiasAddParams params;
    params.name = "y";
    params.dtype = QND_DTYPE_FLOAT32;
    params.layout = QND_LAYOUT_NCHW;
    params.input = x->GetOutput();
    params.bias = b->GetOutput();
    auto op = std::make_unique<QND::Brannox::BiasAddOp>(params, m_env);
    // The descriptor is read after the model has run, when the unique_ptr is long empty. The
    // operation itself then belongs to the model's graph.
    const auto* bias_op = op.get();
    m_graph.AddNode({x, b}, std::move(op));
    QND::Brannox::Model model(std::move(m_graph), m_env);
    ASSERT_EQ(Thrown([&] { model.Prepare(); }).first, QND_OK);

    std::vector<float> input(kFeatures.NumItems()), bias(16);
    // The cast to int comes before the subtraction, which would wrap around for an unsigned i % 97
    // below 48. The values lie between -6 and 6 in steps of 0.125.
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = float(int(i % 97) - 48) * 0.125f;
    // The bias steps by 100 from channel to channel, far more than the input's spread of 12, so a
    // bias applied to the wrong channel cannot be mistaken for another input value.
    for (size_t c = 0; c < bias.size(); ++c)
        bias[c] = 100.0f * float(c) - 0.5f;
    auto xt = Filled(kFeatures, input), bt = Filled(c16, bias), yt = Filled(kFeatures, std::vector<float>(input.size()));
    model.SetInput("x", xt->Handle());
    model.SetInput("b", bt->Handle());
    model.SetOutput("y", yt->Handle());
    ASSERT_EQ(Thrown([&] { model.Infer(); }).first, QND_OK);
    const std::vector<float> got = Values(*yt);
    // i / 1024 is the channel of a single batch. Item 2050 is in channel 2: its input is (13 - 48)
    // * 0.125 = -4.375, its bias 199.5 and the sum 195.125. Inputs and biases are multiples of
    // 0.125 of modest size, so the float sums are exact and need no tolerance.
    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_EQ(got[i], input[i] + bias[(i / 1024) % 16]) << i;

    int dims[4] = {}, strides[4] = {}, count = 0;
    brannoxDataType_t type{};
    ASSERT_EQ(brannoxGetTensorDescriptor(bias_op->BiasDescriptor(), 4, &type, &count, dims, strides),
              brannoxStatusSuccess);
    EXPECT_EQ(count, 4);
    // The bias came in as a plain vector of 16. For the addition it is described with its items in
    // the channel dimension and 1 elsewhere, which lets it spread over batch, height and width.
    EXPECT_EQ(std::vector<int>(dims, dims + 4), (std::vector<int>{1, 16, 1, 1}));
    EXPECT_EQ(type, brannoxFloat);
}

// An identity-like operation whose output is its input's buffer, kept
// alive through the plan (Retain) unless told not to.
class SharingOp : public QND::Brannox::OperationWithParams<QND::IdentityParams>
{
public:
    SharingOp(QND::IdentityParams params, std::shared_ptr<Env> env, bool retain)
        : OperationWithParams(std::move(params), std::move(env))
        , m_retain(retain)
    {
    }
    void Init() override
    {
        const Tensor& input = *QND::Brannox::GetImpl(m_params.input);
        m_output.SetInfo(input.Info());
        // Copying the shared pointer keeps the buffer object alive but tells the memory plan
        // nothing. Without the Retain below the plan may give the same memory to a later
        // operation.
        m_output.buffer = input.buffer;
        if (m_retain)
            m_env->MemoryManager()->Retain(m_output.buffer);
    }

private:
    bool m_retain;
};

// x -> r = Relu(x) -> s shares r; n = Neg(x) asks for a buffer after s, while
// s is still to be delivered. Only the retained buffer keeps n out of it.
TEST_F(QndElementwiseModel, ASharedBufferLivesAsLongAsItsSharer)
{
    // The second round leaves the Retain out on purpose, to show that the first one passes because
    // of it and not because the plan happens to keep the buffers apart.
    for (const bool retain : {true, false}) {
        SCOPED_TRACE(retain);
        // The graph of the first round went into its model, so the second starts from an empty
        // one.
        m_graph = QND::Graph<QND::Operation>();
        const QND::TensorInfo info(QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW, {1, 2, 4, 4});
        const auto* x = AddInput("x", info);
        const auto* r = m_graph.AddNode(
            {x}, std::make_unique<QND::Brannox::ActivationOp<QND::ReluParams, brannoxActivationRelu>>(
                     Record<QND::ReluParams>("r", x->GetOutput()), m_env));
        m_graph.AddNode(
            {r}, std::make_unique<SharingOp>(Record<QND::IdentityParams>("s", r->GetOutput()), m_env, retain));
        m_graph.AddNode({x}, std::make_unique<QND::Brannox::NegOp>(Record<QND::NegParams>("n", x->GetOutput()), m_env));
        QND::Brannox::Model model(std::move(m_graph), m_env);
        const char* outputs[] = {"s", "n"};
        model.SetOutputNames(2, outputs);
        ASSERT_EQ(Thrown([&] { model.Prepare(); }).first, QND_OK);
        std::vector<float> input(32);
        // -15.5 to 15.5 without zero, so Relu and negation give different values at each index.
        for (size_t i = 0; i < input.size(); ++i)
            input[i] = float(i) - 15.5f;
        auto xt = Filled(info, input), st = Filled(info, std::vector<float>(32)), nt = Filled(info, std::vector<float>(32));
        model.SetInput("x", xt->Handle());
        model.SetOutput("s", st->Handle());
        model.SetOutput("n", nt->Handle());
        ASSERT_EQ(Thrown([&] { model.Infer(); }).first, QND_OK);
        std::vector<float> relu(32), neg(32);
        for (size_t i = 0; i < input.size(); ++i) {
            relu[i] = input[i] < 0 ? 0.0f : input[i];
            neg[i] = -input[i];
        }
        // The negation is right in both rounds, because its own output is written last. The damage
        // of a missing Retain is seen in s alone.
        EXPECT_EQ(Values(*nt), neg);
        // For the first input, -15.5, s holds 0 when the buffer was retained and 15.5 when the
        // negation took it over before s was delivered.
        if (retain)
            EXPECT_EQ(Values(*st), relu);
        else
            EXPECT_EQ(Values(*st), neg) << "without the retain, the negation reuses the shared memory";
        // A new environment brings a new memory manager, so the second round plans from nothing.
        // The first round uses the one from SetUp.
        m_env = std::make_shared<Env>(Env(m_queue).WithMemoryManager());
    }
}

// Whole ONNX networks x -> op -> y on (2, 3, 4, 5) through the C entries.
class QndElementwiseNets : public QndClTest::EntriesTest
{
};

struct NetCase
{
    const char* op_type;
    float alpha; // 0: no attribute
    // Computed in double and rounded to float once, right before the comparison.
    std::function<double(double)> reference;
};

TEST_F(QndElementwiseNets, OnnxActivationsMatchTheReference)
{
    // Elu and LeakyRelu use the coefficient as the float stored in the model, widened to double:
    // 0.2f is not the double 0.2, and the difference would enter the reference.
    const std::vector<NetCase> cases = {
        {"Relu", 0, [](double x) { return x < 0 ? 0.0 : x; }},
        {"Sigmoid", 0, [](double x) { return 1 / (1 + std::exp(-x)); }},
        {"Tanh", 0, [](double x) { return std::tanh(x); }},
        {"Elu", 0.5f, [](double x) { return x < 0 ? double(0.5f) * std::expm1(x) : x; }},
        {"LeakyRelu", 0.2f, [](double x) { return x < 0 ? double(0.2f) * x : x; }},
        {"Exp", 0, [](double x) { return std::exp(x); }},
        {"Log", 0, [](double x) { return std::log(x); }},
        {"Neg", 0, [](double x) { return -x; }},
    };
    const _qnd_tensor_info info = {QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW, {2, 3, 4, 5}};
    std::vector<float> input(120);
    // The inputs go from -3 to about 2.95 in steps of 0.05. Both branches of the piecewise
    // functions are reached, and the logarithm gets negative values, for which the reference is
    // NaN.
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = -3.0f + 0.05f * float(i);
    std::vector<unsigned char> input_bytes(input.size() * 4);
    std::memcpy(input_bytes.data(), input.data(), input_bytes.size());

    for (const NetCase& c : cases) {
        SCOPED_TRACE(c.op_type);
        QndTest::OnnxModel onnx;
        onnx.Input("x", {2, 3, 4, 5});
        auto& node = onnx.Node(c.op_type, {"x"}, {"y"}, "y");
        // The attribute is written for the two operations that have a coefficient, so the others
        // are loaded from a node without attributes.
        if (c.alpha != 0)
            QndTest::Float(node, "alpha", c.alpha);
        onnx.Graph().add_output()->set_name("y");
        const std::string bytes = onnx.Binary();
        _qnd_model* model = nullptr;
        ASSERT_EQ(qndLoadModelFromBuffer(m_qnd, bytes.data(), bytes.size(), QND_GRAPH_FORMAT_ONNX_BINARY, &model),
                  QND_OK)
            << LastError();
        std::vector<unsigned char> first;
        // The same model is prepared and run twice. The second round must repeat the first byte
        // for byte, so leftovers of the first preparation would show.
        for (int preparation = 0; preparation < 2; ++preparation) {
            ASSERT_EQ(qndPrepareModel(model), QND_OK) << LastError();
            _qnd_tensor* x = NewTensor(info, input_bytes);
            // Four 0xFF bytes read as NaN, which equals no number, so an output item left
            // unwritten cannot match a numeric reference.
            _qnd_tensor* y = NewTensor(info, std::vector<unsigned char>(480, 0xFF));
            ASSERT_EQ(qndSetModelInput(model, "x", x), QND_OK) << LastError();
            ASSERT_EQ(qndSetModelOutput(model, "y", y), QND_OK) << LastError();
            // Counting starts after binding, so the zeros below are about the ten inferences
            // alone: buffers and sub-buffers have to exist by then, and an inference must not wait
            // for the queue.
            CL::Calls::Reset();
            for (int i = 0; i < 10; ++i)
                ASSERT_EQ(qndInfer(model), QND_OK) << LastError();
            EXPECT_EQ(CL::Calls::Count(CL::Call::clCreateBuffer), 0u);
            EXPECT_EQ(CL::Calls::Count(CL::Call::clCreateSubBuffer), 0u);
            EXPECT_EQ(CL::Calls::Count(CL::Call::clFinish), 0u);
            const std::vector<unsigned char> result = Read(y);
            if (preparation == 0) {
                first = result;
                std::vector<float> got(120);
                std::memcpy(got.data(), result.data(), result.size());
                for (size_t i = 0; i < input.size(); ++i) {
                    const float expected = float(c.reference(input[i]));
                    // NaN is handled first, as it equals nothing, itself included. Equality comes
                    // before the tolerance because two equal infinities have a NaN difference and
                    // would fail a nearness check.
                    if (std::isnan(expected)) {
                        EXPECT_TRUE(std::isnan(got[i])) << input[i];
                    } else if (got[i] != expected) {
                        // The tolerance is absolute up to a magnitude of 1 and relative above it:
                        // exp(2.95) is about 19.1, which allows about 0.00019.
                        EXPECT_NEAR(got[i], expected, 1e-5 * std::max(1.0f, std::fabs(expected))) << input[i];
                    }
                }
            } else {
                // Compared as bytes, so NaN results count as equal when their bits are.
                EXPECT_EQ(result, first);
            }
        }
        qndReleaseModel(model);
    }
}

// Host threads, each with a context of its own, load, prepare and run the
// same network at the same time and each gets its own right answer.
TEST_F(QndElementwiseNets, ThreadsEachRunTheirOwnModel)
{
    QndTest::OnnxModel onnx;
    onnx.Input("x", {1, 2, 4, 4});
    onnx.Node("Relu", {"x"}, {"y"}, "y");
    onnx.Graph().add_output()->set_name("y");
    const std::string bytes = onnx.Binary();
    const _qnd_tensor_info info = {QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW, {1, 2, 4, 4}};
    constexpr int kThreads = 4;
    // One string for each thread. The vector is not resized while they run and each thread writes
    // its own element, so no lock is needed. An empty string means success.
    std::vector<std::string> failures(kThreads);
    std::vector<std::thread> threads;
    // The index is captured by value, because the loop changes it while threads are running. The
    // rest is shared by reference and outlives them, since all are joined below.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            const auto fail = [&](const char* step) { failures[t] = std::string(step) + ": " + LastError(); };
            cl_int status = CL_SUCCESS;
            cl_command_queue queue = clCreateCommandQueue(m_context, m_context.GetDevices().at(0), 0, &status);
            _qnd_context* context = nullptr;
            _qnd_model* model = nullptr;
            // The handles start as null because the releases at the end run on each path: a step
            // that fails early leaves the later handles as they are here.
            _qnd_tensor *x = nullptr, *y = nullptr;
            void* data = nullptr;
            if (qndCreateContextFromClQueue(queue, &context) != QND_OK)
                fail("context");
            else if (qndLoadModelFromBuffer(context, bytes.data(), bytes.size(), QND_GRAPH_FORMAT_ONNX_BINARY, &model) !=
                     QND_OK)
                fail("load");
            else if (qndPrepareModel(model) != QND_OK)
                fail("prepare");
            else if (qndCreateTensor(context, &info, QndClTest::kReadWrite, &x) != QND_OK ||
                     qndCreateTensor(context, &info, QndClTest::kReadWrite, &y) != QND_OK)
                fail("tensors");
            else if (qndMapTensor(x, &data, nullptr) != QND_OK)
                fail("map");
            else {
                // Odd items are positive and even ones negative or zero, scaled by the thread's
                // number: for t = 1, item 3 holds 6 and item 4 holds -8. After Relu they are 6 and
                // 0, and the odd items differ between threads, so an answer from another thread's
                // model would be noticed.
                for (int i = 0; i < 32; ++i)
                    static_cast<float*>(data)[i] = float((i % 2 ? 1 : -1) * (t + 1) * i);
                // The mapping has to end before the inference: OpenCL leaves a kernel's reads of a
                // region mapped for writing undefined.
                if (qndUnmapTensor(x, data) != QND_OK || qndSetModelInput(model, "x", x) != QND_OK ||
                    qndSetModelOutput(model, "y", y) != QND_OK)
                    fail("bind");
                // Stops at the first failure, so that its message is the one kept.
                for (int round = 0; round < 5 && failures[t].empty(); ++round)
                    if (qndInfer(model) != QND_OK)
                        fail("infer");
                if (failures[t].empty() && qndMapTensor(y, &data, nullptr) == QND_OK) {
                    for (int i = 0; i < 32; ++i)
                        if (static_cast<float*>(data)[i] != (i % 2 ? float((t + 1) * i) : 0.0f))
                            failures[t] = "value " + std::to_string(i);
                    qndUnmapTensor(y, data);
                }
            }
            qndReleaseTensor(x);
            qndReleaseTensor(y);
            qndReleaseModel(model);
            qndReleaseContext(context);
            if (queue)
                clReleaseCommandQueue(queue);
        });
    // All threads have to be finished before their strings are read, and before the bytes and
    // descriptions they share go out of scope.
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(failures[t], "") << t;
}

TEST_F(QndElementwiseNets, AbsoluteValueAndAFailingLibraryCall)
{
    // A context of the test's own, so the OpenCL context's references can
    // be counted without it.
    qndReleaseContext(m_qnd);
    // Taken while no library context exists. The last check of the test expects the count to
    // return to this number.
    const cl_uint contextRefs = QndClTest::RefCount(static_cast<cl_context>(m_context));
    ASSERT_EQ(qndCreateContextFromClQueue(m_callerQueue, &m_qnd), QND_OK) << LastError();
    const _qnd_tensor_info info = {QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW, {2, 3, 4, 5}};
    AddPlaceholder("x", info);
    _qnd_op* x = nullptr;
    // The graph holds the placeholder alone at this point, so asking for one operation gives x.
    ASSERT_EQ(qndGetGraphOperations(m_graph, 1, &x), QND_OK);
    _qnd_op_desc desc{};
    desc.op_type = QND_OP_ABS;
    desc.name = "y";
    desc.params.unary.input = x;
    _qnd_op* y = nullptr;
    ASSERT_EQ(qndCreateOperation(m_graph, &desc, &y), QND_OK) << LastError();
    _qnd_model* model = CreateModel();
    ASSERT_EQ(qndPrepareModel(model), QND_OK) << LastError();
    const std::vector<unsigned char> input = QndClTest::FloatBytes(120, -15.0f);
    _qnd_tensor* out = NewTensor(info);
    ASSERT_EQ(qndSetModelInput(model, "x", NewTensor(info, input)), QND_OK);
    ASSERT_EQ(qndSetModelOutput(model, "y", out), QND_OK);
    ASSERT_EQ(qndInfer(model), QND_OK) << LastError();
    std::vector<float> in(120), got(120);
    std::memcpy(in.data(), input.data(), input.size());
    const std::vector<unsigned char> bytes = Read(out);
    std::memcpy(got.data(), bytes.data(), bytes.size());
    // The absolute value just clears the sign and involves no rounding, so exact equality is
    // right.
    for (size_t i = 0; i < in.size(); ++i)
        EXPECT_EQ(got[i], std::fabs(in[i])) << i;

    Bnx::Calls::Reset();
    // The failure applies to one call: the inference right after it succeeds with no reset in
    // between. A failed run therefore leaves the prepared model usable.
    Bnx::Calls::InjectFailure(Bnx::Call::brannoxActivationForward, brannoxStatusBadParm);
    EXPECT_EQ(qndInfer(model), QND_ERROR_INTERNAL);
    // The message is built from the operation's name, its type text and the layer's own error.
    EXPECT_EQ(LastError(), "y:AbsParams: brannoxActivationForward failed, status: brannoxStatusBadParm (3)");
    EXPECT_EQ(qndInfer(model), QND_OK) << LastError();
    Bnx::Calls::Reset();
    qndReleaseModel(model);

    // The layer's kernels go with the context's handle.
    for (_qnd_tensor* tensor : m_tensors)
        qndReleaseTensor(tensor);
    // The handles are released already, so they must not stay in the fixture's list for another
    // release.
    m_tensors.clear();
    // Queued commands can hold references too, so the queue is drained before the counts are
    // compared.
    clFinish(m_callerQueue);
    // Model and tensors are gone, yet the OpenCL context still has more references than at the
    // start. These belong to the library context, which keeps them until its own release.
    EXPECT_GT(QndClTest::RefCount(static_cast<cl_context>(m_context)), contextRefs);
    // Clears the counts so that the single brannoxDestroy below belongs to the release of the
    // context and to nothing before it.
    Bnx::Calls::Reset();
    qndReleaseContext(m_qnd);
    // The fixture's member is cleared, so the released handle is not used again.
    m_qnd = nullptr;
    EXPECT_EQ(Bnx::Calls::Count(Bnx::Call::brannoxDestroy), 1u);
    EXPECT_EQ(QndClTest::SettledRefCount(static_cast<cl_context>(m_context), contextRefs), contextRefs);
}

} // namespace
