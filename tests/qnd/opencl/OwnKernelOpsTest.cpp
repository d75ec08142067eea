// Broadcast binary operations, reshape and the operations over the back
// end's own kernels on PoCL: kernel definitions and launch sizes of the
// broadcast table, refusals with their texts, and values of small networks
// against host references.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <Ondrel_Brannox.h>

#include "brannox/BuildOpFactory.h"
#include "brannox/Env.h"
#include "brannox/Model.h"
#include "brannox/Tensor.h"
#include "brannox/cl/Calls.h"
#include "brannox/ops/BinaryOp.h"
#include "brannox/ops/ConstOp.h"
#include "brannox/ops/OwnKernelOps.h"
#include "brannox/ops/PlaceholderOp.h"
#include "brannox/ops/ReshapeOp.h"
#include "common/Broadcaster.h"
#include "graph/Graph.h"
#include "ClTestSupport.h"
#include "Thrown.h"

namespace {

namespace CL = QND::Brannox::CL;
using QND::TensorInfo;
using QND::Brannox::Env;
using QND::Brannox::Tensor;
using QndTest::Printed;
using QndTest::Thrown;
using Result = std::pair<_qnd_status, std::string>;
using Node = const QND::GraphNode<QND::Operation>*;

// The dtype is fixed to float32 here, so a test that needs float16 or int32 builds its TensorInfo
// directly.
TensorInfo F32(_qnd_data_layout layout, std::vector<unsigned int> dims)
{
    return TensorInfo(QND_DTYPE_FLOAT32, layout, std::move(dims));
}

// Item i is first + step * i. Series(48, 0, 1) gives 0 to 47, so each value is its own index and a
// wrong read shows where it came from. A step of 0 gives a constant fill for output buffers.
std::vector<float> Series(size_t n, float first, float step)
{
    std::vector<float> values(n);
    for (size_t i = 0; i < n; ++i)
        values[i] = first + step * float(i);
    return values;
}

// Copies the values as raw bytes in host order, the form that ConstParams::data and
// Tensor::host_data take.
std::vector<unsigned char> Ints(const std::vector<int32_t>& values)
{
    std::vector<unsigned char> bytes(values.size() * sizeof(int32_t));
    // The reshape test passes an empty list, and memcpy must not be given null pointers even for
    // zero bytes.
    if (!bytes.empty())
        std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

// Tests use the fixture in two ways. Planning tests describe inputs with Produced or HostInts and
// call Init on a lone operation, so no kernel runs. Value tests build m_graph with Input and
// Const, name the result node "y" and call Infer. Infer gives the graph away, so Reset must come
// before the next graph in the same test.
class QndOwnKernelOps : public QndClTest::DeviceTest
{
protected:
    void SetUp() override
    {
        // A skip or fatal failure in the base only returns from the base's SetUp, so it has to be
        // checked before Reset uses m_queue.
        DeviceTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Reset();
    }

    // Starts a fresh graph and environment. Pointers from Produced, HostInts, Input or Const must
    // not be used afterwards, since their owners are dropped here. Clearing m_inputs restarts the
    // input names at "x0". m_steps is left alone, so step names never repeat within a test.
    void Reset()
    {
        m_graph = QND::Graph<QND::Operation>();
        m_env = std::make_shared<Env>(Env(m_queue).WithMemoryManager());
        m_tensors.clear();
        m_inputs.clear();
    }

    // An operation's output of that description (no buffer), as an input.
    Tensor* Produced(const TensorInfo& info)
    {
        // The vector holds owning pointers, so the returned address stays good while the vector
        // grows, up to the next Reset.
        m_tensors.push_back(std::make_unique<Tensor>(m_env));
        m_tensors.back()->SetInfo(info);
        return m_tensors.back().get();
    }

    // A host int32 tensor of layout C holding `values`.
    Tensor* HostInts(const std::vector<int32_t>& values)
    {
        Tensor* tensor = Produced(TensorInfo(QND_DTYPE_INT32, QND_LAYOUT_C, {values.size()}));
        // An empty list gives a tensor of extent 0 with empty host data, which the reshape test
        // relies on.
        tensor->host_data = Ints(values);
        return tensor;
    }

    // Init inside a planning step of a node of its own.
    template <class Op>
    Result Init(Op& op)
    {
        auto& manager = *m_env->MemoryManager();
        // The planning step belongs to a node of its own.
        QND::PlaceholderParams step;
        // The counter makes each name new, because one test may call Init several times on the
        // same graph, even for the same operation.
        step.name = "step" + std::to_string(m_steps++);
        const auto* node = m_graph.AddNode({}, std::make_unique<QND::Brannox::PlaceholderOp>(step, m_env));
        manager.BeforeAlloc(*node, false);
        // Thrown turns an exception into a status and a text, so AfterAlloc is reached and the
        // planning step is closed even when Init fails.
        Result result = Thrown([&] { op.Init(); });
        manager.AfterAlloc(*node);
        return result;
    }

    // Adds a placeholder and records its values. The name is taken from the size of m_inputs
    // before the push, so the first input is "x0", and Infer feeds entry i to "x" + i. `values`
    // must hold as many items as `info` describes, which Device checks.
    Node Input(const TensorInfo& info, std::vector<float> values)
    {
        QND::PlaceholderParams params;
        params.name = "x" + std::to_string(m_inputs.size());
        params.dtype = info.DataType();
        params.layout = info.Layout();
        params.dims = info.GetDims();
        m_inputs.push_back({info, std::move(values)});
        return m_graph.AddNode({}, std::make_unique<QND::Brannox::PlaceholderOp>(params, m_env));
    }

    // Adds a one-dimensional int32 constant node, used for shapes, sizes and slice bounds that an
    // operation needs during Prepare.
    Node Const(const std::string& name, const std::vector<int32_t>& values)
    {
        QND::ConstParams params;
        params.name = name;
        params.dtype = QND_DTYPE_INT32;
        params.layout = QND_LAYOUT_C;
        params.dims = {unsigned(values.size())};
        params.data = Ints(values);
        return m_graph.AddNode({}, std::make_unique<QND::Brannox::ConstOp>(params, m_env));
    }

    // Prepares and runs the graph whose node "y" is the result; its values
    // in the output's layout, and its description.
    std::vector<float> Infer(TensorInfo* out_info = nullptr)
    {
        // The graph moves into the model, so Infer can be called once per graph. The model is
        // local and dies on return, taking the nodes and their outputs with it.
        QND::Brannox::Model model(std::move(m_graph), m_env);
        const char* outputs[] = {"y"};
        model.SetOutputNames(1, outputs);
        const Result prepared = Thrown([&] { model.Prepare(); });
        EXPECT_EQ(prepared.first, QND_OK) << prepared.second;
        // ASSERT macros cannot be used in a function that returns a value, so a failed Prepare
        // yields an empty vector. Callers check the size before they index into it.
        if (prepared.first != QND_OK)
            return {};
        // The result's shape is known only after Prepare. It is copied out because the caller may
        // want it once the model is gone.
        const TensorInfo out = dynamic_cast<const Tensor&>(*model.GetGraph().GetNode("y")->op->GetOutput()).Info();
        if (out_info)
            *out_info = out;
        // Keeps the input tensors alive until the queue has finished with them.
        std::vector<std::unique_ptr<Tensor>> feeds;
        for (size_t i = 0; i < m_inputs.size(); ++i) {
            feeds.push_back(Device(m_inputs[i].first, m_inputs[i].second));
            model.SetInput(("x" + std::to_string(i)).c_str(), feeds.back()->Handle());
        }
        // The fill value is one that no test expects, so an item the kernel leaves unwritten shows
        // up as a mismatch. Items are handled as floats, so the output must be float32.
        auto result = Device(out, std::vector<float>(out.NumItems(), -12345.0f));
        model.SetOutput("y", result->Handle());
        const Result inferred = Thrown([&] { model.Infer(); });
        EXPECT_EQ(inferred.first, QND_OK) << inferred.second;
        // Waits for the queued kernels before the result buffer is read.
        m_queue.Finish();
        std::vector<float> values(out.NumItems());
        EXPECT_EQ(clEnqueueReadBuffer(m_queue, result->GetBuffer(), CL_TRUE, 0, out.NumBytes(), values.data(), 0,
                                      nullptr, nullptr),
                  CL_SUCCESS);
        return values;
    }

    // Creates a tensor with a device buffer and fills it. The write is blocking, so callers may
    // pass a temporary vector. It copies info.NumBytes() bytes, so `values` must hold
    // info.NumItems() floats.
    std::unique_ptr<Tensor> Device(const TensorInfo& info, const std::vector<float>& values)
    {
        const _qnd_tensor_info c = info;
        auto tensor = std::make_unique<Tensor>(&c, QndClTest::kReadWrite, m_env);
        EXPECT_EQ(values.size(), info.NumItems());
        EXPECT_EQ(clEnqueueWriteBuffer(m_queue, tensor->GetBuffer(), CL_TRUE, 0, info.NumBytes(), values.data(), 0,
                                       nullptr, nullptr),
                  CL_SUCCESS);
        return tensor;
    }

    std::shared_ptr<Env> m_env;
    // Owns the tensors that Produced and HostInts hand out as plain pointers. Operation records
    // refer to them, so they must outlive the operations under test.
    std::vector<std::unique_ptr<Tensor>> m_tensors;
    // Entry i belongs to the placeholder named "x" + i.
    std::vector<std::pair<TensorInfo, std::vector<float>>> m_inputs;
    // The graph being built. Init also adds its step nodes here, and Infer moves it away.
    QND::Graph<QND::Operation> m_graph;
    int m_steps = 0;
};

// Fills the record of a binary operation of type P. The name "y" makes the node the one that Infer
// reads, and it also appears in the error text for an uninitialized operation. The NCHW layout is
// not what decides the result: the broadcast table has a case whose output is NHWC with this same
// record.
template <class P>
P Binary(const QND::Tensor* a, const QND::Tensor* b)
{
    P params;
    params.name = "y";
    params.dtype = QND_DTYPE_FLOAT32;
    params.layout = QND_LAYOUT_NCHW;
    params.input1 = a;
    params.input2 = b;
    return params;
}

// One row of the broadcast table: two input descriptions and what Init must derive from them.
struct BroadcastCase
{
    TensorInfo a, b;
    const char* output;
    const char* options; // after OPERATION(a,b)=a+b
    // The launch covers N * C, H and W, with W rounded up to the local size of 64. For an output
    // of (2, 3, 4, 5) that is {6, 4, 64}.
    std::vector<size_t> global;
};

TEST_F(QndOwnKernelOps, BroadcastTableSetsDefinitionsAndLaunch)
{
    const TensorInfo nchw = F32(QND_LAYOUT_NCHW, {1, 3, 4, 4});
    const TensorInfo c3 = F32(QND_LAYOUT_C, {3});
    // Strides are listed in N, C, H, W order whatever the memory layout. An axis on which the
    // input has extent 1 and the output more gets stride 0, so the same item is read again. C (3)
    // counts as (1, 3, 1, 1): against (1, 3, 4, 4) its H and W strides are 0, while N keeps 3
    // because both extents are 1. HW (4, 5) against two batches of three channels gives {0, 0, 5,
    // 1}. NHWC (1, 4, 4, 3) gives C stride 1, W stride 3, H stride 4 * 3 = 12 and N stride 48.
    const BroadcastCase cases[] = {
        {nchw, c3, "(float32, NCHW, [1, 3, 4, 4])",
         " -D DATA_TYPE=float -D REQUIRE_FP16=0 -D DIMS={1,3,4,4} -D IN1_STRIDES={48,16,4,1} -D IN2_STRIDES={3,1,0,0} "
         "-D OUT_STRIDES={48,16,4,1}",
         {3, 4, 64}},
        {c3, nchw, "(float32, NCHW, [1, 3, 4, 4])",
         " -D DATA_TYPE=float -D REQUIRE_FP16=0 -D DIMS={1,3,4,4} -D IN1_STRIDES={3,1,0,0} -D IN2_STRIDES={48,16,4,1} "
         "-D OUT_STRIDES={48,16,4,1}",
         {3, 4, 64}},
        // Channel-last: read and written at the real NHWC strides.
        {c3, F32(QND_LAYOUT_NHWC, {1, 4, 4, 3}), "(float32, NHWC, [1, 4, 4, 3])",
         " -D DATA_TYPE=float -D REQUIRE_FP16=0 -D DIMS={1,3,4,4} -D IN1_STRIDES={3,1,0,0} -D IN2_STRIDES={48,1,12,3} "
         "-D OUT_STRIDES={48,1,12,3}",
         {3, 4, 64}},
        {F32(QND_LAYOUT_NC, {2, 3}), F32(QND_LAYOUT_NCHW, {2, 3, 4, 5}), "(float32, NCHW, [2, 3, 4, 5])",
         " -D DATA_TYPE=float -D REQUIRE_FP16=0 -D DIMS={2,3,4,5} -D IN1_STRIDES={3,1,0,0} -D IN2_STRIDES={60,20,5,1} "
         "-D OUT_STRIDES={60,20,5,1}",
         {6, 4, 64}},
        {F32(QND_LAYOUT_HW, {4, 5}), F32(QND_LAYOUT_NCHW, {2, 3, 1, 5}), "(float32, NCHW, [2, 3, 4, 5])",
         " -D DATA_TYPE=float -D REQUIRE_FP16=0 -D DIMS={2,3,4,5} -D IN1_STRIDES={0,0,5,1} -D IN2_STRIDES={15,5,0,1} "
         "-D OUT_STRIDES={60,20,5,1}",
         {6, 4, 64}},
        // Two one-item inputs: one item, not an empty launch.
        {F32(QND_LAYOUT_NCHW, {1, 1, 1, 1}), F32(QND_LAYOUT_C, {1}), "(float32, NCHW, [1, 1, 1, 1])",
         " -D DATA_TYPE=float -D REQUIRE_FP16=0 -D DIMS={1,1,1,1} -D IN1_STRIDES={0,0,0,0} -D IN2_STRIDES={0,0,0,0} "
         "-D OUT_STRIDES={0,0,0,0}",
         {1, 1, 64}},
    };
    for (const BroadcastCase& c : cases) {
        SCOPED_TRACE(Printed(c.a) + " + " + Printed(c.b));
        // The inputs have descriptions but no buffers, which is enough because Init plans the
        // kernel and nothing is launched.
        QND::Brannox::BinaryOp<QND::AddParams> op(Binary<QND::AddParams>(Produced(c.a), Produced(c.b)), m_env);
        EXPECT_STREQ(op.Type(), "Add");
        // There is no launcher until Init succeeds. The refusal tests rely on the same null to
        // show that a failed Init left nothing behind.
        EXPECT_EQ(op.Kernel(), nullptr);
        const Result result = Init(op);
        ASSERT_EQ(result.first, QND_OK) << result.second;
        EXPECT_EQ(Printed(dynamic_cast<const Tensor&>(*op.GetOutput()).Info()), c.output);
        // The whole string is compared, so the order and spacing of the definitions are fixed as
        // well as their values.
        EXPECT_EQ(op.Options(), std::string(" -D OPERATION(a,b)=a+b") + c.options);
        ASSERT_NE(op.Kernel(), nullptr);
        EXPECT_EQ(op.Kernel()->GlobalWorkSize(), c.global);
        EXPECT_EQ(op.Kernel()->LocalWorkSize(), (std::vector<size_t>{1, 1, 64}));
    }
}

TEST(QndBroadcaster, OneItemInputsExpandToScalar)
{
    // float16 kernels do not build on every device: the shapes alone.
    const TensorInfo one(QND_DTYPE_FLOAT16, QND_LAYOUT_NCHW, {1, 1, 1, 1});
    const TensorInfo chw(QND_DTYPE_FLOAT16, QND_LAYOUT_CHW, {3, 4, 5});
    // A one-item tensor becomes a scalar with no axes but keeps its data type. That is why all its
    // strides are 0 below.
    EXPECT_EQ(Printed(QND::ExpandToNchw(one)), "(float16, Scalar, [])");
    // The output shape must come out the same for the raw descriptions and for the expanded ones.
    const QND::Broadcaster first(one, chw);
    EXPECT_EQ(first.GetOutputShape(), (std::vector<unsigned int>{1, 3, 4, 5}));
    const QND::Broadcaster expanded(QND::ExpandToNchw(one), QND::ExpandToNchw(chw));
    EXPECT_EQ(expanded.GetOutputShape(), (std::vector<unsigned int>{1, 3, 4, 5}));
    EXPECT_EQ(expanded.GetStridesA(), (std::vector<unsigned int>{0, 0, 0, 0}));
    // CHW (3, 4, 5) is taken as (1, 3, 4, 5), so the N stride is 3 * 4 * 5 = 60, then 4 * 5 = 20,
    // 5 and 1.
    EXPECT_EQ(expanded.GetStridesB(), (std::vector<unsigned int>{60, 20, 5, 1}));
}

// Covers refusals by data type, by layout pair and by extent, then how an operation behaves around
// a failed Init. Refusals are exceptions that carry a status and a text, and the texts are
// compared because they name both inputs.
TEST_F(QndOwnKernelOps, BinaryOperationsRefuseWhatTheyCannotTake)
{
    // Each call uses a new operation, so the null kernel is the result of this Init and not of an
    // earlier one.
    const auto refused = [&](const TensorInfo& a, const TensorInfo& b) {
        QND::Brannox::BinaryOp<QND::MulParams> op(Binary<QND::MulParams>(Produced(a), Produced(b)), m_env);
        const Result result = Init(op);
        EXPECT_EQ(op.Kernel(), nullptr);
        return result;
    };
    const std::string broadcast = "Can't broadcast tensors 1:";
    // Closes the text when the layouts fit but the extents clash. Pairs whose layouts cannot be
    // combined are refused without it.
    const std::string dims = ". Broadcasting dimensions should be equal otherwise one of them must be 1";
    const TensorInfo nchw = F32(QND_LAYOUT_NCHW, {1, 3, 4, 4});
    EXPECT_EQ(refused(TensorInfo(QND_DTYPE_INT32, QND_LAYOUT_C, {3}), TensorInfo(QND_DTYPE_INT32, QND_LAYOUT_C, {3})),
              Result(QND_ERROR_INTERNAL, "Unsupported data type: int32"));
    EXPECT_EQ(refused(F32(QND_LAYOUT_C, {3}), TensorInfo(QND_DTYPE_FLOAT16, QND_LAYOUT_C, {3})),
              Result(QND_ERROR_INTERNAL, "Input data types mismatch: float32 and float16"));
    // The order of the inputs matters: C (3) first with NHWC second is accepted in the broadcast
    // table, but NHWC first with C second is refused.
    EXPECT_EQ(refused(F32(QND_LAYOUT_NHWC, {1, 4, 4, 3}), F32(QND_LAYOUT_C, {3})),
              Result(QND_ERROR_INTERNAL, broadcast + "(float32, NHWC, [1, 4, 4, 3]) 2: (float32, C, [3])"));
    EXPECT_EQ(refused(F32(QND_LAYOUT_HW, {4, 4}), F32(QND_LAYOUT_C, {3})).second,
              broadcast + "(float32, HW, [4, 4]) 2: (float32, C, [3])");
    EXPECT_EQ(refused(F32(QND_LAYOUT_NC, {1, 3}), F32(QND_LAYOUT_CHW, {3, 4, 4})).first, QND_ERROR_INTERNAL);
    // Channels 3 and 2 differ and neither is 1, so neither input can be repeated to match the
    // other.
    EXPECT_EQ(refused(nchw, F32(QND_LAYOUT_NCHW, {1, 2, 4, 4})).second,
              broadcast + "(float32, NCHW, [1, 3, 4, 4]) 2: (float32, NCHW, [1, 2, 4, 4])" + dims);
    // An empty input has nothing to read.
    EXPECT_EQ(refused(nchw, F32(QND_LAYOUT_C, {0})).first, QND_ERROR_INTERNAL);

    // Run before a successful Init is refused, not a null launch.
    QND::Brannox::BinaryOp<QND::AddParams> fresh(Binary<QND::AddParams>(Produced(nchw), Produced(nchw)), m_env);
    EXPECT_EQ(Thrown([&] { fresh.Run(); }), Result(QND_ERROR_INTERNAL, "Operation is not initialized: y"));

    // A failed Init keeps the launcher of the last successful one.
    Tensor* a = Produced(nchw);
    Tensor* b = Produced(F32(QND_LAYOUT_C, {3}));
    QND::Brannox::BinaryOp<QND::SubParams> op(Binary<QND::SubParams>(a, b), m_env);
    ASSERT_EQ(Init(op).first, QND_OK);
    // Comparing this address later shows that the failed Init neither cleared nor replaced the
    // launcher.
    const QND::Brannox::KernelOp* kept = op.Kernel();
    // Changes the input in place, as when an upstream shape changes between two preparations. Init
    // reads the description again, and 2 channels do not broadcast to 3.
    b->SetInfo(F32(QND_LAYOUT_C, {2}));
    EXPECT_EQ(Init(op).first, QND_ERROR_INTERNAL);
    EXPECT_EQ(op.Kernel(), kept);

    // A layout with no NCHW mapping has a status of its own, unlike the internal errors above.
    EXPECT_EQ(Thrown([] { QND::LayoutToNCHWAxes(QND_LAYOUT_OIHW); }),
              Result(QND_ERROR_BAD_LAYOUT, "Incorrect layoutOIHW"));
}

// Host references of the element expressions.
struct ValueCase
{
    std::function<QND::Brannox::OperationBase*(Node, Node, QND::Graph<QND::Operation>&, std::shared_ptr<Env>)> add;
    std::function<float(float, float)> reference;
};

template <class P>
ValueCase Make(std::function<float(float, float)> reference)
{
    return {[](Node a, Node b, QND::Graph<QND::Operation>& graph, std::shared_ptr<Env> env) {
                auto op = std::make_unique<QND::Brannox::BinaryOp<P>>(Binary<P>(a->GetOutput(), b->GetOutput()), env);
                // Taken before the move, since the graph owns the operation from then on.
                auto* raw = op.get();
                graph.AddNode({a, b}, std::move(op));
                return static_cast<QND::Brannox::OperationBase*>(raw);
            },
            std::move(reference)};
}

TEST_F(QndOwnKernelOps, BinaryValuesMatchAHostReference)
{
    const ValueCase cases[] = {
        Make<QND::AddParams>([](float a, float b) { return a + b; }),
        Make<QND::MaxParams>([](float a, float b) { return std::fmax(a, b); }),
        Make<QND::DivParams>([](float a, float b) { return a / b; }),
        Make<QND::PowParams>([](float a, float b) { return std::pow(a, b); }),
        Make<QND::AvgParams>([](float a, float b) { return (a + b) / 2; }),
        Make<QND::SubParams>([](float a, float b) { return a - b; }),
    };
    // NCHW (2, 3, 4, 5) with HW (4, 5), and with C (3) second.
    const TensorInfo big = F32(QND_LAYOUT_NCHW, {2, 3, 4, 5});
    // Runs from 0.25 to 6.2, and the second operand starts at 0.5. All operands are positive, so
    // Div never divides by 0 and Pow never gets a negative base.
    const std::vector<float> big_values = Series(120, 0.25f, 0.05f);
    for (const ValueCase& c : cases) {
        for (const TensorInfo& small : {F32(QND_LAYOUT_HW, {4, 5}), F32(QND_LAYOUT_C, {3})}) {
            SCOPED_TRACE(Printed(small));
            Reset();
            const std::vector<float> small_values = Series(small.NumItems(), 0.5f, 0.1f);
            const Node a = Input(big, big_values);
            const Node b = Input(small, small_values);
            c.add(a, b, m_graph, m_env)->GetOutput();
            const std::vector<float> got = Infer();
            ASSERT_EQ(got.size(), 120u);
            for (uint64_t i = 0; i < 120; ++i) {
                // Splits the flat NCHW index. Item 67 has w = 2, h = 13 % 4 = 1 and ch = 3 % 3 =
                // 0, in the second batch. Its second operand is item 1 * 5 + 2 = 7 of the HW
                // input, or item 0 of the C input.
                const uint64_t w = i % 5, h = i / 5 % 4, ch = i / 20 % 3;
                const float second = small.Layout() == QND_LAYOUT_HW ? small_values[h * 5 + w] : small_values[ch];
                const float expected = c.reference(big_values[i], second);
                // The relative part allows for device rounding in Pow and Div, whose results vary
                // widely in size. The absolute part covers differences near 0 from Sub.
                ASSERT_NEAR(got[i], expected, 1e-5f * std::fabs(expected) + 1e-6f) << "item " << i;
            }
        }
    }
}

TEST_F(QndOwnKernelOps, ReshapeSharesTheBufferAndInfersOneExtent)
{
    struct Case
    {
        // Values of the shape tensor; a negative one stands for the extent to be inferred.
        std::vector<int32_t> shape;
        const char* result; // printed output description, or error text
    };
    // The input has 48 items. A negative extent, -2 as well as -1, becomes 48 divided by the
    // product of the others, so {-2, 16} gives 3. For {1, 5, -1} the division rounds down to 9,
    // and 1 * 5 * 9 = 45 is not 48, so it is refused. The product of three 65536s is 2^48, which
    // would wrap to 0 in 32 bits and must still end as a size mismatch. The layout follows from
    // the number of extents, from C for one to NCHW for four, so five extents are refused although
    // their 48 items fit.
    const Case cases[] = {
        {{1, -1}, "(float32, NC, [1, 48])"},
        {{-1}, "(float32, C, [48])"},
        {{1, 3, 16, -1}, "(float32, NCHW, [1, 3, 16, 1])"},
        {{-2, 16}, "(float32, NC, [3, 16])"},
        {{-1, -1}, "More than one negative dimensions: (-1, -1)"},
        {{1, 5, -1}, "Incompatible tensor sizes: (float32, CHW, [1, 5, 9]) and (float32, NCHW, [1, 3, 4, 4])"},
        {{0, -1}, "Incompatible tensor sizes: "},
        {{65536, 65536, 65536, -1}, "Incompatible tensor sizes: "},
        {{}, "Axes tensor size is 0"},
        {{1, 1, 3, 4, 4}, "Tensor doesn't have shape specified"},
    };
    Tensor* input = Produced(F32(QND_LAYOUT_NCHW, {1, 3, 4, 4}));
    // The input needs a real buffer here, because the output is expected to hold the same one.
    input->buffer = std::make_shared<CL::Buffer>(m_env->Context(), input->Info().NumBytes());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        QND::ReshapeParams params;
        params.name = "r";
        params.input = input;
        params.shape = HostInts(c.shape);
        QND::Brannox::ReshapeOp op(params, m_env);
        const Result result = Init(op);
        const auto& out = dynamic_cast<const Tensor&>(*op.GetOutput());
        // A printed description starts with a parenthesis and none of the error texts do, so the
        // first character tells the two kinds of case apart.
        if (c.result[0] != '(') {
            EXPECT_EQ(result.first, QND_ERROR_INTERNAL);
            // Tests for a prefix, since some table entries give only the start of the text.
            EXPECT_EQ(result.second.rfind(c.result, 0), 0u) << result.second;
            EXPECT_EQ(out.buffer, nullptr);
            continue;
        }
        ASSERT_EQ(result.first, QND_OK) << result.second;
        EXPECT_EQ(Printed(out.Info()), c.result);
        // Compares the shared pointers: the output holds the very same buffer object, not a copy
        // of its contents.
        EXPECT_EQ(out.buffer, input->buffer);
        // Clears the counts left by Init, so that the total covers Run alone.
        CL::Calls::Reset();
        op.Run();
        EXPECT_EQ(CL::Calls::Total(), 0u) << "nothing is enqueued";
    }
    QND::ReshapeParams params;
    params.name = "f";
    params.input = input;
    // A float32 tensor without host data cannot serve as a shape.
    params.shape = Produced(F32(QND_LAYOUT_C, {2}));
    QND::Brannox::ReshapeOp op(params, m_env);
    EXPECT_EQ(Init(op).first, QND_ERROR_INTERNAL);
}

// x -> r = Max(x, x) -> y = Reshape(r); n = Min(x, x) asks for memory
// while y is still to be delivered: it must not get r's.
TEST_F(QndOwnKernelOps, AReshapedBufferIsNotHandedOutWhileStillToBeRead)
{
    const TensorInfo info = F32(QND_LAYOUT_NCHW, {1, 2, 4, 4});
    // Runs from -15.5 to 15.5 in steps of 1 and never hits 0. The squares are exact in float32, so
    // they can be compared with EXPECT_EQ.
    const std::vector<float> in = Series(32, -15.5f, 1.0f);
    const Node x = Input(info, in);
    // In the code r is x * x, so y, which shares r's buffer, must deliver the squares of the
    // input.
    const Node r = m_graph.AddNode(
        {x}, std::make_unique<QND::Brannox::BinaryOp<QND::MulParams>>(
                 [&] {
                     auto params = Binary<QND::MulParams>(x->GetOutput(), x->GetOutput());
                     params.name = "r";
                     return params;
                 }(),
                 m_env));
    const Node shape = Const("shape", {1, -1});
    QND::ReshapeParams reshape;
    reshape.name = "y";
    reshape.input = r->GetOutput();
    reshape.shape = shape->GetOutput();
    m_graph.AddNode({r, shape}, std::make_unique<QND::Brannox::ReshapeOp>(reshape, m_env));
    // n is x - x, zero everywhere. Were it given r's buffer too early, those zeros would replace
    // the squares that y still has to deliver.
    auto neg = Binary<QND::SubParams>(x->GetOutput(), x->GetOutput());
    neg.name = "n";
    m_graph.AddNode({x}, std::make_unique<QND::Brannox::BinaryOp<QND::SubParams>>(neg, m_env));
    // Set up by hand because Infer handles a single output, while this case needs both y and n
    // delivered.
    QND::Brannox::Model model(std::move(m_graph), m_env);
    const char* outputs[] = {"y", "n"};
    model.SetOutputNames(2, outputs);
    ASSERT_EQ(Thrown([&] { model.Prepare(); }).first, QND_OK);
    auto xt = Device(info, in);
    // The two fills differ from what is expected: y starts at 0 but no square is 0, and n starts
    // at 5 but must end at 0. An output that was never written therefore fails.
    auto yt = Device(F32(QND_LAYOUT_NC, {1, 32}), Series(32, 0.0f, 0.0f));
    auto nt = Device(info, Series(32, 5.0f, 0.0f));
    model.SetInput("x0", xt->Handle());
    model.SetOutput("y", yt->Handle());
    model.SetOutput("n", nt->Handle());
    ASSERT_EQ(Thrown([&] { model.Infer(); }).first, QND_OK);
    m_queue.Finish();
    std::vector<float> got(32), zeros(32);
    ASSERT_EQ(clEnqueueReadBuffer(m_queue, yt->GetBuffer(), CL_TRUE, 0, 128, got.data(), 0, nullptr, nullptr),
              CL_SUCCESS);
    for (size_t i = 0; i < 32; ++i)
        EXPECT_EQ(got[i], in[i] * in[i]) << i;
    ASSERT_EQ(clEnqueueReadBuffer(m_queue, nt->GetBuffer(), CL_TRUE, 0, 128, zeros.data(), 0, nullptr, nullptr),
              CL_SUCCESS);
    EXPECT_EQ(zeros, std::vector<float>(32, 0.0f));
}

// With block size 2, four channels fold into one: (1, 8, 2, 3) becomes (1, 2, 4, 6). Both channel
// orders are checked item by item, then block sizes that cannot work.
TEST_F(QndOwnKernelOps, DepthToSpaceMovesChannelBlocksIntoSpace)
{
    const TensorInfo in = F32(QND_LAYOUT_NCHW, {1, 8, 2, 3});
    const std::vector<float> values = Series(48, 0.0f, 1.0f);
    const Node x = Input(in, values);
    QND::DepthToSpaceParams params;
    params.name = "y";
    params.input = x->GetOutput();
    params.block_size = 2;
    m_graph.AddNode({x}, std::make_unique<QND::Brannox::DepthToSpaceOp>(params, m_env));
    TensorInfo out;
    const std::vector<float> got = Infer(&out);
    EXPECT_EQ(Printed(out), "(float32, NCHW, [1, 2, 4, 6])");
    ASSERT_EQ(got.size(), 48u);
    for (int c = 0; c < 8; ++c)
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                // In the default order the input channel is (by * 2 + bx) * 2 + k. Channel 5 gives
                // t = 2 and k = 1, so by = 1 and bx = 0. At y = 1, x = 2 that takes input item 35
                // to output item 46.
                const int t = c / 2, k = c % 2, by = t / 2, bx = t % 2;
                EXPECT_EQ(got[(k * 4 + y * 2 + by) * 6 + x * 2 + bx], values[(c * 2 + y) * 3 + x]);
            }
    // Channel 5 at (y, x) lands in channel 1 at (2y + 1, 2x).
    EXPECT_EQ(got[(1 * 4 + 2 * 1 + 1) * 6 + 2 * 2], values[(5 * 2 + 1) * 3 + 2]);

    // Column-row-depth order: input channel k * 4 + by * 2 + bx.
    Reset();
    const Node crdInput = Input(in, values);
    // The record still points at an output of the first graph, which is gone after Infer, so the
    // input must be set again.
    params.input = crdInput->GetOutput();
    params.mode = 1;
    m_graph.AddNode({crdInput}, std::make_unique<QND::Brannox::DepthToSpaceOp>(params, m_env));
    const std::vector<float> crd = Infer();
    ASSERT_EQ(crd.size(), 48u);
    for (int c = 0; c < 8; ++c)
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                // Here channel 5 gives k = 1, by = 0 and bx = 1. The default order puts it at by =
                // 1, bx = 0, so the two modes cannot be confused.
                const int k = c / 4, by = (c % 4) / 2, bx = c % 2;
                EXPECT_EQ(crd[(k * 4 + y * 2 + by) * 6 + x * 2 + bx], values[(c * 2 + y) * 3 + x]) << c;
            }

    // Ten channels do not divide by 2 * 2 = 4. A block of 0 must be refused before it is used as a
    // divisor. The square of 65536 is 2^32, which would wrap to 0 in 32 bits; the expected text
    // shows it in full.
    for (const uint32_t block : {2u, 0u, 65536u}) {
        QND::DepthToSpaceParams bad;
        bad.name = "b";
        bad.input = Produced(F32(QND_LAYOUT_NCHW, {1, 10, 2, 2}));
        bad.block_size = block;
        QND::Brannox::DepthToSpaceOp op(bad, m_env);
        const Result result = Init(op);
        EXPECT_EQ(op.Kernel(), nullptr);
        if (block == 0)
            EXPECT_EQ(result.first, QND_ERROR_BAD_PARAMETER) << result.second;
        else if (block == 2)
            EXPECT_EQ(result, Result(QND_ERROR_INTERNAL,
                                     "Channels must be evenly divisible by 4: (float32, NCHW, [1, 10, 2, 2])"));
        else
            EXPECT_EQ(result.second.rfind("Channels must be evenly divisible by 4294967296: ", 0), 0u)
                << result.second;
    }
}

// Fills the record shared by both resize operations. Coordinate mode, rounding and cubic
// coefficient keep their defaults unless a test sets them afterwards.
template <class P>
P Resize(const QND::Tensor* input, const QND::Tensor* size, _qnd_data_layout layout = QND_LAYOUT_NCHW,
         _qnd_dtype dtype = QND_DTYPE_FLOAT32)
{
    P params;
    params.name = "y";
    params.dtype = dtype;
    params.layout = layout;
    params.input = input;
    params.size = size;
    return params;
}

// Doubles height and width with the default modes, then checks how the size tensor is read and
// which inputs are refused.
TEST_F(QndOwnKernelOps, ResizeSamplesNearestAndBicubic)
{
    const TensorInfo in = F32(QND_LAYOUT_NCHW, {1, 3, 4, 4});
    const std::vector<float> values = Series(48, -2.0f, 0.37f);
    for (const bool nearest : {true, false}) {
        SCOPED_TRACE(nearest ? "nearest" : "bicubic");
        Reset();
        const Node x = Input(in, values);
        const Node size = Const("s", {8, 8});
        if (nearest)
            m_graph.AddNode({x, size}, std::make_unique<QND::Brannox::ResizeNearestOp>(
                                           Resize<QND::ResizeNearestParams>(x->GetOutput(), size->GetOutput()), m_env));
        else
            m_graph.AddNode({x, size}, std::make_unique<QND::Brannox::ResizeBicubicOp>(
                                           Resize<QND::ResizeBicubicParams>(x->GetOutput(), size->GetOutput()), m_env));
        TensorInfo out;
        const std::vector<float> got = Infer(&out);
        EXPECT_EQ(Printed(out), "(float32, NCHW, [1, 3, 8, 8])");
        ASSERT_EQ(got.size(), 192u);
        for (int c = 0; c < 3; ++c)
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) {
                    // Bicubic sources x * 4 / 8 are integers at even x, y.
                    if (!nearest && (x % 2 || y % 2))
                        continue;
                    // Integer division sends output columns 2 and 3 both to input column 1, as
                    // nearest does here. At even positions the cubic weight is 1 on the source
                    // cell and 0 on its neighbours, so bicubic must return the same cell.
                    EXPECT_NEAR(got[(c * 8 + y) * 8 + x], values[(c * 4 + y / 2) * 4 + x / 2], 1e-5f)
                        << c << " " << y << " " << x;
                }
    }

    // Four values in an NHWC output layout: height 8, width 6; the output
    // keeps the input's data type whatever the record says.
    QND::Brannox::ResizeNearestOp four(
        Resize<QND::ResizeNearestParams>(Produced(in), HostInts({1, 8, 6, 3}), QND_LAYOUT_NHWC, QND_DTYPE_FLOAT16),
        m_env);
    ASSERT_EQ(Init(four).first, QND_OK);
    // The record's NHWC only tells where height and width stand among the four values. The result
    // stays NCHW like the input, with C still 3.
    EXPECT_EQ(Printed(dynamic_cast<const Tensor&>(*four.GetOutput()).Info()), "(float32, NCHW, [1, 3, 8, 6])");

    struct Bad
    {
        TensorInfo input;
        std::vector<int32_t> size;
        _qnd_status status;
    };
    // A size with one value, a zero or a negative value is a bad parameter. An NHWC input is an
    // internal error even though its size is valid.
    const Bad bad[] = {
        {in, {8}, QND_ERROR_BAD_PARAMETER},
        {in, {0, 8}, QND_ERROR_BAD_PARAMETER},
        {in, {8, -3}, QND_ERROR_BAD_PARAMETER},
        {F32(QND_LAYOUT_NHWC, {1, 4, 4, 3}), {8, 8}, QND_ERROR_INTERNAL},
    };
    for (const Bad& b : bad) {
        QND::Brannox::ResizeBicubicOp op(Resize<QND::ResizeBicubicParams>(Produced(b.input), HostInts(b.size)), m_env);
        EXPECT_EQ(Init(op).first, b.status);
        EXPECT_EQ(op.Kernel(), nullptr);
    }
}

// The input position an output position maps to, as ONNX's coordinate
// transformations define it.
double SourcePosition(int x, int in, int out, _qnd_resize_coordinates mode)
{
    // The factor is output over input, so dividing by it goes back to input cells. From 7 cells to
    // 11, half-pixel output 10 maps to 10.5 * 7 / 11 - 0.5, about 6.18. That is past the last
    // cell, 6, so callers must clamp.
    const double scale = double(out) / double(in);
    switch (mode) {
    case QND_RESIZE_HALF_PIXEL:
        return (x + 0.5) / scale - 0.5;
    case QND_RESIZE_ALIGN_CORNERS:
        // The end cells of input and output coincide: output 10 of 11 maps to 10 * 6 / 10 = 6. A
        // single output cell would divide by 0 and takes position 0 instead.
        return out == 1 ? 0.0 : double(x) * (in - 1) / (out - 1);
    case QND_RESIZE_PYTORCH_HALF_PIXEL:
        return out == 1 ? -0.5 : (x + 0.5) / scale - 0.5;
    default:
        // The asymmetric mode ends here: plain scaling without a half-cell shift.
        return x / scale;
    }
}

// The cubic convolution kernel of coefficient a at distance d.
double Cubic(double d, double a)
{
    // The weight depends only on the distance. It is 1 at 0 and reaches 0 at 1 and at 2, so the
    // branches meet without a step. With a = -0.75 it is 0.59375 at 0.5 and -0.09375 at 1.5; the
    // four cells around a midpoint therefore sum to 1.
    d = std::fabs(d);
    if (d <= 1)
        return ((a + 2) * d - (a + 3)) * d * d + 1;
    if (d < 2)
        return ((a * d - 5 * a) * d + 8 * a) * d - 4 * a;
    return 0;
}

// The cell nearest to position v under the rounding mode.
int Nearest(double v, _qnd_resize_rounding rounding, int in)
{
    // The two "prefer" modes differ only at an exact half: 1.5 goes to cell 1 under prefer floor
    // and to cell 2 under prefer ceil.
    const double below = std::floor(v), fraction = v - below;
    double cell = below;
    switch (rounding) {
    case QND_RESIZE_ROUND_PREFER_FLOOR:
        cell = fraction <= 0.5 ? below : below + 1;
        break;
    case QND_RESIZE_ROUND_PREFER_CEIL:
        cell = fraction < 0.5 ? below : below + 1;
        break;
    case QND_RESIZE_CEIL:
        cell = std::ceil(v);
        break;
    // Rounding down needs no further step, as `cell` already holds the floor.
    default:
        break;
    }
    // Positions may fall outside the input. Half-pixel output 0 of 11 from 7 cells lies at about
    // -0.18, whose floor is -1, and it must read cell 0.
    return std::clamp(int(cell), 0, in - 1);
}

// Resizes by factors that put most sources between cells (5 x 7 to
// 3 x 11: down on one axis, up on the other), against the formulas
// evaluated here in double: every coordinate mode, every nearest rounding,
// two cubic coefficients.
TEST_F(QndOwnKernelOps, ResizeAtFractionalPositionsFollowsTheFormulas)
{
    const int H = 5, W = 7;
    const std::vector<float> values = Series(2 * H * W, -1.5f, 0.173f);
    // Coordinates outside the plane are clamped, which repeats the border cells. Cubic sampling
    // needs this near the edges.
    const auto at = [&](int c, int y, int x) {
        return double(values[size_t((c * H + std::clamp(y, 0, H - 1)) * W + std::clamp(x, 0, W - 1))]);
    };
    // Each coordinate mode and each rounding and coefficient once, not all
    // their combinations: every case is a kernel build of its own.
    struct Variant
    {
        _qnd_resize_coordinates mode;
        bool nearest;
        // Read only when `nearest` is true; the cubic cases leave it at the default.
        _qnd_resize_rounding rounding;
        // The cubic coefficient, read only when `nearest` is false.
        float a;
    };
    const Variant variants[] = {
        {QND_RESIZE_HALF_PIXEL, true, QND_RESIZE_ROUND_PREFER_FLOOR, 0},
        {QND_RESIZE_HALF_PIXEL, true, QND_RESIZE_ROUND_PREFER_CEIL, 0},
        {QND_RESIZE_HALF_PIXEL, true, QND_RESIZE_FLOOR, 0},
        {QND_RESIZE_HALF_PIXEL, true, QND_RESIZE_CEIL, 0},
        {QND_RESIZE_ASYMMETRIC, true, QND_RESIZE_ROUND_PREFER_FLOOR, 0},
        {QND_RESIZE_ALIGN_CORNERS, true, QND_RESIZE_ROUND_PREFER_CEIL, 0},
        {QND_RESIZE_PYTORCH_HALF_PIXEL, true, QND_RESIZE_FLOOR, 0},
        {QND_RESIZE_HALF_PIXEL, false, QND_RESIZE_ROUNDING_DEFAULT, -0.75f},
        {QND_RESIZE_ASYMMETRIC, false, QND_RESIZE_ROUNDING_DEFAULT, -0.75f},
        {QND_RESIZE_ALIGN_CORNERS, false, QND_RESIZE_ROUNDING_DEFAULT, -0.75f},
        {QND_RESIZE_PYTORCH_HALF_PIXEL, false, QND_RESIZE_ROUNDING_DEFAULT, -0.75f},
        {QND_RESIZE_HALF_PIXEL, false, QND_RESIZE_ROUNDING_DEFAULT, -0.5f},
    };
    const int OH = 3, OW = 11;
    for (const Variant& v : variants) {
        const _qnd_resize_coordinates mode = v.mode;
        SCOPED_TRACE("mode " + std::to_string(mode) +
                     (v.nearest ? " nearest " + std::to_string(v.rounding) : " cubic " + std::to_string(v.a)));
        Reset();
        const Node x = Input(F32(QND_LAYOUT_NCHW, {1, 2, unsigned(H), unsigned(W)}), values);
        const Node size = Const("s", {OH, OW});
        if (v.nearest) {
            auto params = Resize<QND::ResizeNearestParams>(x->GetOutput(), size->GetOutput());
            params.coordinates = mode;
            params.rounding = v.rounding;
            m_graph.AddNode({x, size}, std::make_unique<QND::Brannox::ResizeNearestOp>(params, m_env));
        } else {
            auto params = Resize<QND::ResizeBicubicParams>(x->GetOutput(), size->GetOutput());
            params.coordinates = mode;
            params.cubic_coeff_a = v.a;
            m_graph.AddNode({x, size}, std::make_unique<QND::Brannox::ResizeBicubicOp>(params, m_env));
        }
        const std::vector<float> got = Infer();
        ASSERT_EQ(got.size(), size_t(2 * OH * OW));
        for (int c = 0; c < 2; ++c)
            for (int oy = 0; oy < OH; ++oy)
                for (int ox = 0; ox < OW; ++ox) {
                    const double sy = SourcePosition(oy, H, OH, mode), sx = SourcePosition(ox, W, OW, mode);
                    double want = 0;
                    if (v.nearest) {
                        want = at(c, Nearest(sy, v.rounding, H), Nearest(sx, v.rounding, W));
                    } else {
                        // Sums the 4 x 4 cells around the source position; cells farther out have
                        // weight 0. For output column 0 in half-pixel mode sx is about -0.18, so
                        // x0 is -1 and the columns run from -2 to 1, with -2 and -1 read as column
                        // 0.
                        const int y0 = int(std::floor(sy)), x0 = int(std::floor(sx));
                        for (int p = y0 - 1; p <= y0 + 2; ++p)
                            for (int q = x0 - 1; q <= x0 + 2; ++q)
                                want += Cubic(sy - p, v.a) * Cubic(sx - q, v.a) * at(c, p, q);
                    }
                    // The tolerance covers the gap between the kernel's float arithmetic and the
                    // double reference.
                    EXPECT_NEAR(got[size_t((c * OH + oy) * OW + ox)], want, 1e-4)
                        << c << " " << oy << " " << ox;
                }
    }
}

// Softplus is log(1 + exp(x)). Computed directly, exp(1e30) overflows to infinity, but the result
// must be x itself. At -1e30 the result must be exactly 0.
TEST_F(QndOwnKernelOps, SoftplusIsFiniteAtBothEnds)
{
    const TensorInfo in = F32(QND_LAYOUT_NCHW, {1, 1, 1, 6});
    const std::vector<float> values = {0.0f, 1e30f, -1e30f, 1.0f, -1.0f, 20.0f};
    const Node x = Input(in, values);
    QND::SoftplusParams params;
    params.name = "y";
    params.input = x->GetOutput();
    m_graph.AddNode({x}, std::make_unique<QND::Brannox::SoftplusOp>(params, m_env));
    const std::vector<float> got = Infer();
    ASSERT_EQ(got.size(), 6u);
    EXPECT_NEAR(got[0], std::log(2.0f), 1e-6f);
    EXPECT_EQ(got[1], 1e30f);
    EXPECT_EQ(got[2], 0.0f);
    EXPECT_NEAR(got[3], std::log1p(std::exp(1.0f)), 1e-6f);
    EXPECT_NEAR(got[4], std::log1p(std::exp(-1.0f)), 1e-6f);
    // The exact value exceeds 20 by about 2e-9, which is far below float32 resolution at that
    // size.
    EXPECT_NEAR(got[5], 20.0f, 1e-5f);

    QND::SoftplusParams nhwc;
    nhwc.name = "n";
    nhwc.input = Produced(F32(QND_LAYOUT_NHWC, {1, 2, 2, 3}));
    QND::Brannox::SoftplusOp op(nhwc, m_env);
    EXPECT_EQ(Init(op).second.rfind("Tensor data layout is not NCHW", 0), 0u);
}

TEST_F(QndOwnKernelOps, StridedSliceReadsTheSelectedItems)
{
    const TensorInfo in = F32(QND_LAYOUT_NCHW, {1, 3, 8, 8});
    const std::vector<float> values = Series(192, 0.0f, 1.0f);
    struct Case
    {
        // One value per axis in N, C, H, W order. Ends are exclusive.
        std::vector<int32_t> begins, ends, strides;
        const char* out;
        // The input rows and columns that the slice should pick, written out by hand so that the
        // check does not repeat the operation's arithmetic.
        std::vector<int> rows, cols;
    };
    // In the first case rows 1 to 7 in steps of 2 make 4 and columns 0 to 7 in steps of 3 make 3.
    // In the second, begin -2 counts from the end of 8 rows and becomes 6, and end 100 is cut to
    // 8, which leaves rows 6 and 7.
    const Case cases[] = {
        {{0, 0, 1, 0}, {1, 3, 8, 8}, {1, 1, 2, 3}, "(float32, NCHW, [1, 3, 4, 3])", {1, 3, 5, 7}, {0, 3, 6}},
        {{0, 0, -2, 0}, {1, 3, 100, 8}, {1, 1, 1, 4}, "(float32, NCHW, [1, 3, 2, 2])", {6, 7}, {0, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        Reset();
        const Node x = Input(in, values);
        const Node b = Const("b", c.begins), e = Const("e", c.ends), s = Const("s", c.strides);
        QND::SliceParams params;
        params.name = "y";
        params.dtype = QND_DTYPE_FLOAT32;
        params.layout = QND_LAYOUT_NCHW;
        params.input = x->GetOutput();
        params.begin = b->GetOutput();
        params.end = e->GetOutput();
        params.strides = s->GetOutput();
        m_graph.AddNode({x, b, e, s}, std::make_unique<QND::Brannox::SliceOp>(params, m_env));
        TensorInfo out;
        const std::vector<float> got = Infer(&out);
        EXPECT_EQ(Printed(out), c.out);
        // Built channel by channel, then by row and column, which is the order of the NCHW output.
        std::vector<float> expected;
        for (int ch = 0; ch < 3; ++ch)
            for (const int row : c.rows)
                for (const int col : c.cols)
                    expected.push_back(values[(ch * 8 + row) * 8 + col]);
        EXPECT_EQ(got, expected);
    }

    // The output keeps the input's data type; a step of 0 is refused.
    QND::SliceParams typed;
    typed.name = "t";
    typed.dtype = QND_DTYPE_FLOAT16;
    typed.layout = QND_LAYOUT_NCHW;
    typed.input = Produced(in);
    // One value for a tensor of four axes slices N alone; the other axes are kept whole, as the
    // expected [1, 3, 8, 8] shows.
    typed.begin = HostInts({0});
    typed.end = HostInts({1});
    typed.strides = HostInts({1});
    QND::Brannox::SliceOp kept(typed, m_env);
    ASSERT_EQ(Init(kept).first, QND_OK);
    EXPECT_EQ(Printed(dynamic_cast<const Tensor&>(*kept.GetOutput()).Info()), "(float32, NCHW, [1, 3, 8, 8])");
    QND::SliceParams zero;
    zero.name = "z";
    zero.dtype = QND_DTYPE_FLOAT32;
    zero.layout = QND_LAYOUT_NCHW;
    zero.input = Produced(in);
    zero.begin = HostInts({0});
    zero.end = HostInts({1});
    zero.strides = HostInts({0});
    QND::Brannox::SliceOp op(zero, m_env);
    EXPECT_EQ(Init(op).first, QND_ERROR_BAD_PARAMETER);
}

// The output takes over the input's description and data unchanged: the shared buffer for a device
// tensor, the bytes for a host tensor.
TEST_F(QndOwnKernelOps, TransposePassesItsInputThrough)
{
    Tensor* input = Produced(F32(QND_LAYOUT_NCHW, {1, 3, 4, 5}));
    input->buffer = std::make_shared<CL::Buffer>(m_env->Context(), input->Info().NumBytes());
    QND::TransposeParams params;
    params.name = "t";
    params.input = input;
    QND::Brannox::TransposeOp op(params, m_env);
    ASSERT_EQ(Init(op).first, QND_OK);
    const auto& out = dynamic_cast<const Tensor&>(*op.GetOutput());
    EXPECT_EQ(out.buffer, input->buffer);
    EXPECT_EQ(out.Info(), input->Info());
    // This input has host data and no buffer, so the values themselves must be carried over for
    // later operations that read them while planning.
    params.input = HostInts({4, -5});
    QND::Brannox::TransposeOp ints(params, m_env);
    ASSERT_EQ(Init(ints).first, QND_OK);
    EXPECT_EQ(dynamic_cast<const Tensor&>(*ints.GetOutput()).host_data, Ints({4, -5}));
}

// An operation that is written but not registered under its key would pass the tests above, since
// they construct the classes directly. EXPECT is used so that one run reports all missing keys.
TEST(QndOwnKernelFactory, DeviceMapHoldsTheOwnKernelOperations)
{
    // Built without a device: only the maps are read.
    const auto factory = QND::Brannox::BuildOpFactory(nullptr);
    for (const char* key : {"Add", "Avg", "Div", "Max", "Min", "Mul", "Pow", "Sub", "Reshape", "DepthToSpace",
                            "ResizeBicubic", "ResizeNearest", "Slice", "Softplus", "Transpose"})
        EXPECT_TRUE(factory.IsRegisteredOp(key, false)) << key;
}

} // namespace
