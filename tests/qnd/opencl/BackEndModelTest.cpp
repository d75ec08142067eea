// The back-end model on PoCL: networks through the C entries (an ONNX shape
// query, lone graph inputs, two outputs, a second preparation), the float16
// refusal, counting operations that show which nodes run when, node-output
// dumps, injected OpenCL failures and what repeated cycles give back.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include <Ondrel_Brannox.h>

#include "brannox/Model.h"
#include "brannox/Operation.h"
#include "brannox/Tensor.h"
#include "brannox/ops/PlaceholderOp.h"
#include "common/TensorInfo.h"
#include "engine/Alloc.h"
#include "ClTestSupport.h"
#include "EntriesTest.h"
#include "OnnxModels.h"
#include "Thrown.h"

namespace {

namespace CL = QND::Brannox::CL;
namespace fs = std::filesystem;
using QND::Brannox::Env;
using QND::Brannox::Model;
using QndClTest::LastError;
using QndClTest::RefCount;
using QndClTest::ScopedEnv;
using QndTest::Thrown;
using ExecutableGraph = QND::Graph<QND::Operation>;
using ExecutableNode = QND::GraphNode<QND::Operation>;

using QndClTest::FloatBytes;
using QndClTest::kReadWrite;

using QndBackEndModel = QndClTest::EntriesTest;

// 1 * 3 * 4 * 4 = 48 floats, 192 bytes: the sizes used for buffers and checks below.
const _qnd_tensor_info kImage = {QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW, {1, 3, 4, 4}};

TEST_F(QndBackEndModel, OnnxShapeQueryGivesInt32DimensionsInTheCallersBuffer)
{
    // Shape depends on the input's dimensions and not on its data, so the result is known before
    // inference; the test shows that it still reaches the caller's buffer.
    QndTest::OnnxModel onnx;
    onnx.Input("x", {1, 3, 4, 4});
    onnx.Node("Shape", {"x"}, {"dims"}, "dims");
    onnx.Graph().add_output()->set_name("dims");
    const std::string bytes = onnx.Binary();
    _qnd_model* model = nullptr;
    ASSERT_EQ(qndLoadModelFromBuffer(m_qnd, bytes.data(), bytes.size(), QND_GRAPH_FORMAT_ONNX_BINARY, &model), QND_OK)
        << LastError();
    ASSERT_EQ(qndPrepareModel(model), QND_OK) << LastError();

    size_t count = 0;
    ASSERT_EQ(qndGetModelNumOutputs(model, &count), QND_OK);
    ASSERT_EQ(count, 1u);
    const char* name = nullptr;
    ASSERT_EQ(qndGetModelOutputNames(model, 1, &name), QND_OK);
    _qnd_tensor_info info{};
    ASSERT_EQ(qndGetModelOutputInfo(model, name, &info), QND_OK) << LastError();
    // Four dimensions of four bytes each give the 16 bytes of the output tensor. The type is
    // int32, although ONNX defines Shape's result as int64.
    EXPECT_EQ(QndTest::Printed(info), "(int32, C, [4])");

    _qnd_tensor* input = NewTensor(kImage, FloatBytes(48, 1.0f));
    // Filled with a pattern that is no valid answer, so a buffer the inference did not write
    // cannot pass.
    _qnd_tensor* output = NewTensor(info, std::vector<unsigned char>(16, 0xAB));
    ASSERT_EQ(qndSetModelInput(model, "x", input), QND_OK) << LastError();
    ASSERT_EQ(qndSetModelOutput(model, name, output), QND_OK) << LastError();
    ASSERT_EQ(qndInfer(model), QND_OK) << LastError();
    const std::vector<unsigned char> result = Read(output);
    ASSERT_EQ(result.size(), 16u);
    int32_t dims[4] = {};
    // Copied out because the bytes are not int32 objects and must not be read through a cast
    // pointer.
    std::memcpy(dims, result.data(), sizeof dims);
    EXPECT_EQ(std::vector<int32_t>(dims, dims + 4), (std::vector<int32_t>{1, 3, 4, 4}));
    qndReleaseModel(model);
}

TEST_F(QndBackEndModel, LoneInputIsDeliveredAndSurvivesASecondPreparation)
{
    AddPlaceholder("x", kImage);
    _qnd_model* model = CreateModel();
    ASSERT_NE(model, nullptr);
    // Inference before any preparation is a state error, not a crash or an empty result.
    EXPECT_EQ(qndInfer(model), QND_ERROR_BAD_STATE);
    ASSERT_EQ(qndPrepareModel(model), QND_OK) << LastError();
    _qnd_tensor_info info{};
    ASSERT_EQ(qndGetModelOutputInfo(model, "x", &info), QND_OK) << LastError();
    EXPECT_EQ(info, kImage);
    _qnd_memory_info memory{};
    ASSERT_EQ(qndGetModelMemoryInfo(model, &memory), QND_OK);
    // At least the image's own 48 * 4 bytes; the exact figure is left open.
    EXPECT_GE(memory.device_memory_size, 192u);

    const std::vector<unsigned char> first = FloatBytes(48, -3.0f);
    _qnd_tensor* input = NewTensor(kImage, first);
    _qnd_tensor* output = NewTensor(kImage, std::vector<unsigned char>(192, 0));
    // A null name is accepted here, where the model has a single input and a single output.
    ASSERT_EQ(qndSetModelInput(model, nullptr, input), QND_OK) << LastError();
    ASSERT_EQ(qndSetModelOutput(model, nullptr, output), QND_OK) << LastError();
    ASSERT_EQ(qndInfer(model), QND_OK) << LastError();
    EXPECT_EQ(Read(output), first);
    EXPECT_EQ(qndResetModelStates(model), QND_ERROR_UNSUPPORTED);
    EXPECT_EQ(LastError(), "Not implemented");

    // Prepared again: one output operation, the input still bound, the
    // output operation new and without a buffer.
    ASSERT_EQ(qndPrepareModel(model), QND_OK) << LastError();
    // The placeholder and one output operation. A preparation that added to the earlier one
    // instead of replacing it would leave three nodes.
    ASSERT_EQ(GraphOf(model).GetNodes().size(), 2u);
    EXPECT_STREQ(GraphOf(model).GetNodes()[1]->op->Type(), "Output");
    EXPECT_EQ(qndInfer(model), QND_ERROR_INTERNAL);
    EXPECT_EQ(LastError(), "x:Output: Output buffer is not set");
    ASSERT_EQ(qndSetModelOutput(model, nullptr, output), QND_OK) << LastError();
    const std::vector<unsigned char> second = FloatBytes(48, 10.0f);
    // The new values go into the tensor bound before the second preparation, which shows that the
    // binding of the input was kept.
    Write(input, second);
    ASSERT_EQ(qndInfer(model), QND_OK) << LastError();
    EXPECT_EQ(Read(output), second);

    // An output that is no node fails at preparation and leaves the model
    // unprepared.
    const char* missing = "nope";
    // The unknown name is accepted here; it is looked up only at preparation.
    ASSERT_EQ(qndSetModelOutputNames(model, 1, &missing), QND_OK);
    EXPECT_EQ(qndPrepareModel(model), QND_ERROR_INTERNAL);
    EXPECT_EQ(LastError(), "Operation not found: nope. Ensure the graph is valid and topologically sorted");
    // The model could infer a moment ago, so the failed preparation has to withdraw the earlier
    // prepared state as well.
    EXPECT_EQ(qndInfer(model), QND_ERROR_BAD_STATE);
    qndReleaseModel(model);
}

// An operator the importer builds from two nodes (a convolution and its bias
// addition, fused again into one operation) is asked for by its ONNX output
// name: the result holds the bias.
TEST_F(QndBackEndModel, AnOutputNamedByItsOperatorHoldsTheWholeOperator)
{
    QndTest::OnnxModel onnx;
    onnx.Input("x", {1, 1, 2, 2});
    // Two filters of size 1x1 over one channel: output channel 0 is 2x + 10 and channel 1 is 3x +
    // 20.
    onnx.FloatInitializer("W", {2, 1, 1, 1}, {2.0f, 3.0f});
    onnx.FloatInitializer("B", {2}, {10.0f, 20.0f});
    QndTest::Ints(onnx.Node("Conv", {"x", "W", "B"}, {"y"}), "strides", {1, 1});
    onnx.Graph().add_output()->set_name("y");
    const std::string bytes = onnx.Binary();
    _qnd_model* model = nullptr;
    ASSERT_EQ(qndLoadModelFromBuffer(m_qnd, bytes.data(), bytes.size(), QND_GRAPH_FORMAT_ONNX_BINARY, &model), QND_OK)
        << LastError();
    // The importer's own node names are not used: the caller knows nothing but the ONNX name.
    const char* name = "y";
    ASSERT_EQ(qndSetModelOutputNames(model, 1, &name), QND_OK);
    ASSERT_EQ(qndPrepareModel(model), QND_OK) << LastError();
    const _qnd_tensor_info small = {QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW, {1, 1, 2, 2}};
    const _qnd_tensor_info two = {QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW, {1, 2, 2, 2}};
    const float x[4] = {1, 2, 3, 4};
    std::vector<unsigned char> input(sizeof x);
    std::memcpy(input.data(), x, sizeof x);
    _qnd_tensor* output = NewTensor(two, std::vector<unsigned char>(32, 0xCD));
    ASSERT_EQ(qndSetModelInput(model, "x", NewTensor(small, input)), QND_OK) << LastError();
    ASSERT_EQ(qndSetModelOutput(model, "y", output), QND_OK) << LastError();
    ASSERT_EQ(qndInfer(model), QND_OK) << LastError();
    const std::vector<unsigned char> result = Read(output);
    ASSERT_EQ(result.size(), 32u);
    float y[8] = {};
    std::memcpy(y, result.data(), sizeof y);
    // From x = 1, 2, 3, 4 channel 0 is 12, 14, 16, 18 and channel 1 is 23, 26, 29, 32. If the name
    // led to the convolution alone, the result would begin with 2, 4, 6, 8.
    EXPECT_EQ(std::vector<float>(y, y + 8), (std::vector<float>{12, 14, 16, 18, 23, 26, 29, 32}));
    qndReleaseModel(model);
}

TEST_F(QndBackEndModel, TwoOutputsAreWrittenApart)
{
    const _qnd_tensor_info small = {QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW, {1, 1, 2, 2}};
    AddPlaceholder("A", small);
    AddPlaceholder("B", small);
    _qnd_model* model = CreateModel();
    const char* names[] = {"A", "B"};
    ASSERT_EQ(qndSetModelOutputNames(model, 2, names), QND_OK);
    ASSERT_EQ(qndPrepareModel(model), QND_OK) << LastError();
    // Two placeholders and an output operation for each.
    ASSERT_EQ(GraphOf(model).GetNodes().size(), 4u);

    // The two inputs differ, so outputs that were swapped or written to the same buffer would
    // show.
    const std::vector<unsigned char> a = FloatBytes(4, 1.0f), b = FloatBytes(4, 100.0f);
    const std::vector<unsigned char> blank(16, 0xCD);
    _qnd_tensor* out_a = NewTensor(small, blank);
    _qnd_tensor* out_b = NewTensor(small, blank);
    ASSERT_EQ(qndSetModelInput(model, "A", NewTensor(small, a)), QND_OK) << LastError();
    ASSERT_EQ(qndSetModelInput(model, "B", NewTensor(small, b)), QND_OK) << LastError();
    // B is left out on purpose: the inference must be refused and must name the output that has no
    // buffer.
    ASSERT_EQ(qndSetModelOutput(model, "A", out_a), QND_OK) << LastError();
    EXPECT_EQ(qndInfer(model), QND_ERROR_INTERNAL);
    EXPECT_EQ(LastError(), "Output B is not set after preparations");
    ASSERT_EQ(qndSetModelOutput(model, "B", out_b), QND_OK) << LastError();
    ASSERT_EQ(qndInfer(model), QND_OK) << LastError();
    EXPECT_EQ(Read(out_a), a);
    EXPECT_EQ(Read(out_b), b);
    qndReleaseModel(model);
}

TEST_F(QndBackEndModel, Float16IsRefusedWithoutTheExtension)
{
    // States what the test relies on: on a device with the extension the refusal below would not
    // come, and this message tells why.
    ASSERT_FALSE(QND::Brannox::CL::Context(m_context).IsFloat16Supported()) << "PoCL reports cl_khr_fp16 now";
    _qnd_tensor_info half = kImage;
    half.dtype = QND_DTYPE_FLOAT16;
    // The float32 placeholder comes first and passes, so the label in the error must be that of
    // the first float16 node, h1.
    AddPlaceholder("f", kImage);
    AddPlaceholder("h1", half);
    AddPlaceholder("h2", half);
    _qnd_model* model = reinterpret_cast<_qnd_model*>(0x1);
    EXPECT_EQ(qndCreateModelFromGraph(m_qnd, m_graph, &model), QND_ERROR_INTERNAL);
    EXPECT_EQ(LastError(), "h1:Placeholder: float16 (extension cl_khr_fp16) is unsupported by OpenCL");
    EXPECT_EQ(model, reinterpret_cast<_qnd_model*>(0x1));

    // A device listing the extension takes the same graph.
    const char extensions[] = "cl_khr_byte_addressable_store cl_khr_fp16";
    // sizeof includes the terminating zero, which OpenCL counts in the strings it returns.
    CL::Calls::OverrideDeviceInfo(CL_DEVICE_EXTENSIONS, extensions, sizeof extensions);
    model = CreateModel();
    qndReleaseModel(model);
    // Ends the override, so that the last part sees PoCL's real extension list.
    CL::Calls::Reset();

    // The float32 twin passes on PoCL itself.
    qndReleaseGraph(m_graph);
    // The old graph still holds the float16 placeholders. The new one takes its place in the
    // fixture's member, from which CreateModel builds.
    ASSERT_EQ(qndCreateGraph(&m_graph), QND_OK);
    AddPlaceholder("f", kImage);
    AddPlaceholder("h1", kImage);
    model = CreateModel();
    ASSERT_NE(model, nullptr);
    qndReleaseModel(model);
}

// OpenCL failures reach the caller with the call's text, labelled with the
// node when a node made the call; the plan commit is labelled by no node.
TEST_F(QndBackEndModel, InjectedOpenClFailuresAreReported)
{
    AddPlaceholder("x", kImage);
    _qnd_model* model = CreateModel();
    // An injected failure is spent by the call it hits: the preparations and the last inference
    // that follow succeed without a reset.
    CL::Calls::InjectFailure(CL::Call::clCreateBuffer, CL_MEM_OBJECT_ALLOCATION_FAILURE);
    EXPECT_EQ(qndPrepareModel(model), QND_ERROR_INTERNAL);
    EXPECT_EQ(LastError(), "clCreateBuffer failed, status: CL_MEM_OBJECT_ALLOCATION_FAILURE (-4)");
    EXPECT_EQ(qndInfer(model), QND_ERROR_BAD_STATE);
    // Buffer creation succeeds this time, so preparation gets one step further, to the sub-buffers
    // cut from the planned memory.
    CL::Calls::InjectFailure(CL::Call::clCreateSubBuffer, CL_OUT_OF_RESOURCES);
    EXPECT_EQ(qndPrepareModel(model), QND_ERROR_INTERNAL);
    EXPECT_EQ(LastError(), "clCreateSubBuffer failed, status: CL_OUT_OF_RESOURCES (-5)");
    EXPECT_EQ(qndInfer(model), QND_ERROR_BAD_STATE);

    ASSERT_EQ(qndPrepareModel(model), QND_OK) << LastError();
    // The tensors are made before the next injection, so that it hits the inference and not their
    // creation.
    ASSERT_EQ(qndSetModelInput(model, nullptr, NewTensor(kImage, FloatBytes(48, 0.0f))), QND_OK);
    ASSERT_EQ(qndSetModelOutput(model, nullptr, NewTensor(kImage)), QND_OK);
    CL::Calls::InjectFailure(CL::Call::clEnqueueCopyBuffer, CL_OUT_OF_RESOURCES);
    EXPECT_EQ(qndInfer(model), QND_ERROR_INTERNAL);
    EXPECT_EQ(LastError(), "x:Placeholder: clEnqueueCopyBuffer failed, status: CL_OUT_OF_RESOURCES (-5)");
    // The placeholder's copy now passes, and the label moves on to the output operation, whose
    // flush fails.
    CL::Calls::InjectFailure(CL::Call::clFlush, CL_OUT_OF_HOST_MEMORY);
    EXPECT_EQ(qndInfer(model), QND_ERROR_INTERNAL);
    EXPECT_EQ(LastError(), "x:Output: clFlush failed, status: CL_OUT_OF_HOST_MEMORY (-6)");
    // A failed inference leaves the model prepared and its tensors bound, unlike a failed
    // preparation.
    EXPECT_EQ(qndInfer(model), QND_OK) << LastError();
    qndReleaseModel(model);
}

TEST_F(QndBackEndModel, CyclesGiveEverythingBackAndInferenceCreatesNothing)
{
    AddPlaceholder("x", kImage);
    // Taken before the first model exists, so the counts hold none of the references that the
    // cycles take.
    const cl_uint queueRefs = RefCount(m_callerQueue);
    const cl_uint contextRefs = RefCount(static_cast<cl_context>(m_context));
    const std::vector<unsigned char> values = FloatBytes(48, 2.0f);
    for (int cycle = 0; cycle < 20; ++cycle) {
        _qnd_model* model = CreateModel();
        ASSERT_NE(model, nullptr);
        ASSERT_EQ(qndPrepareModel(model), QND_OK) << LastError();
        _qnd_tensor* input = NewTensor(kImage, values);
        _qnd_tensor* output = NewTensor(kImage);
        ASSERT_EQ(qndSetModelInput(model, nullptr, input), QND_OK);
        ASSERT_EQ(qndSetModelOutput(model, nullptr, output), QND_OK);
        // Clears the counts of the set-up, so that what is counted below comes from the two
        // inferences.
        CL::Calls::Reset();
        ASSERT_EQ(qndInfer(model), QND_OK) << LastError();
        ASSERT_EQ(qndInfer(model), QND_OK) << LastError();
        // clFinish stands among the creating calls because inference must not wait for the queue
        // either. Program and kernel creation belong to preparation.
        for (CL::Call call : {CL::Call::clCreateBuffer, CL::Call::clCreateSubBuffer, CL::Call::clCreateProgramWithSource,
                              CL::Call::clCreateProgramWithBinary, CL::Call::clCreateKernel, CL::Call::clFinish})
            EXPECT_EQ(CL::Calls::Count(call), 0u) << CL::CallName(call);
        // Reading comes after the counts are checked, so its own OpenCL calls cannot disturb them.
        EXPECT_EQ(Read(output), values);
        qndReleaseModel(model);
        for (_qnd_tensor* tensor : m_tensors)
            qndReleaseTensor(tensor);
        // Without clearing, the next cycle would release the same handles a second time.
        m_tensors.clear();
    }
    // A single reference lost per cycle would show here as 20 too many.
    EXPECT_EQ(QndClTest::SettledRefCount(m_callerQueue, queueRefs), queueRefs);
    EXPECT_EQ(QndClTest::SettledRefCount(static_cast<cl_context>(m_context), contextRefs), contextRefs);
}

// What the counting operations saw.
struct Counts
{
    int init = 0;
    int prepare = 0;
    int run = 0;
};

// A back-end operation of any type text that counts its steps. Its output
// takes a fixed description; on the device it gets a planned buffer that
// each run fills with `fill`, on the host (int32) host bytes as well.
class CountingOp : public QND::Brannox::OperationBase
{
public:
    // The counts are held by reference and must outlive the operation. With device false the
    // operation gets no device buffer, and its Run only counts.
    CountingOp(std::string name, const char* type, QND::TensorInfo info, std::shared_ptr<Env> env, Counts& counts,
               bool device = true)
        : OperationBase(std::move(env))
        , m_name(std::move(name))
        , m_type(type)
        , m_info(std::move(info))
        , m_counts(counts)
        , m_device(device)
    {
        // Taken from the member, as the parameter has already been moved from.
        m_output.name = m_name;
    }

    const std::string& Name() const override { return m_name; }
    const char* Type() const override { return m_type; }
    _qnd_tensor_info GetInitOutputInfo() const override
    {
        // Only the data type and the layout are known this early; the dimensions stay zero until
        // Init sets the full description.
        _qnd_tensor_info info{};
        info.dtype = m_info.DataType();
        info.layout = m_info.Layout();
        return info;
    }
    void Init() override
    {
        ++m_counts.init;
        // The description is set before the buffer is asked for.
        m_output.SetInfo(m_info);
        if (m_device)
            m_output.AllocateBuffer(QND::AllocType::kOutput);
        // Independent of m_device: an int32 operation on the device gets host bytes too. For four
        // dimensions that is 16 zero bytes.
        if (m_info.DataType() == QND_DTYPE_INT32)
            m_output.host_data.assign(m_info.NumBytes(), 0);
    }
    void Prepare() override { ++m_counts.prepare; }
    void Run() override
    {
        // Counted before anything can throw, so a failed run is counted as well.
        ++m_counts.run;
        // Thrown ahead of the write, so the output keeps the values of the run before.
        if (fail_status != QND_OK)
            throw QND::Exception(fail_status) << "boom";
        if (m_device) {
            // The values live in a member, so they stay valid after Run returns even if the write
            // is still queued. For int32 the byte count fits too, as both types take four bytes
            // per item.
            m_fill.assign(m_info.NumItems(), fill);
            m_env->Queue().WriteBuffer(m_output.GetBuffer(), m_fill.data(), m_info.NumBytes());
        }
    }

    // Public, together with fail_status, so that a test can change them between runs through the
    // pointer from AddCounting.
    float fill = 0.5f;
    _qnd_status fail_status = QND_OK;

private:
    std::string m_name;
    const char* m_type;
    QND::TensorInfo m_info;
    // Refers to the fixture's map, which makes the counts readable by name after the operation has
    // gone into the model.
    Counts& m_counts;
    bool m_device;
    std::vector<float> m_fill;
};

// Builds graphs and models from the C++ classes directly, so that counting operations can stand
// between real placeholders.
class QndCountedModel : public QndClTest::DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        // A fatal failure in the base set-up ends only that function, like a skip, and would
        // otherwise leave no usable queue here.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Models made through the C entries receive an environment of this kind; here the test has
        // to make it, since planned buffers need a memory manager.
        m_env = std::make_shared<Env>(Env(m_queue).WithMemoryManager());
        qndSetLoggingEnabled(QND_FALSE);
    }
    void TearDown() override
    {
        qndSetLoggingEnabled(QND_TRUE);
        DeviceTest::TearDown();
    }

    // The returned pointer serves as input for later nodes and is still used by the tests after
    // the graph has moved into the Model.
    const ExecutableNode* AddPlaceholder(const std::string& name, const QND::TensorInfo& info)
    {
        QND::PlaceholderParams params;
        params.name = name;
        params.dtype = info.DataType();
        params.layout = info.Layout();
        params.dims = info.GetDims();
        return m_graph.AddNode({}, std::make_unique<QND::Brannox::PlaceholderOp>(params, m_env));
    }

    std::pair<const ExecutableNode*, CountingOp*> AddCounting(const std::string& name, const char* type,
                                                              std::vector<const ExecutableNode*> inputs,
                                                              const QND::TensorInfo& info, bool device = true)
    {
        // References into a std::map stay valid while other names are added, which the operations
        // rely on.
        Counts& counts = m_counts[name];
        auto op = std::make_unique<CountingOp>(name, type, info, m_env, counts, device);
        // Taken before ownership goes to the graph. It is good for as long as the graph, or the
        // model the graph is moved into, keeps the node.
        CountingOp* raw = op.get();
        return {m_graph.AddNode(std::move(inputs), std::move(op)), raw};
    }

    // A tensor of the description with a buffer of its own.
    std::unique_ptr<QND::Brannox::Tensor> Caller(const QND::TensorInfo& info)
    {
        const _qnd_tensor_info c = info;
        return std::make_unique<QND::Brannox::Tensor>(&c, kReadWrite, m_env);
    }

    std::shared_ptr<Env> m_env;
    ExecutableGraph m_graph;
    std::map<std::string, Counts> m_counts;
};

const QND::TensorInfo kSmall(QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW, {1, 1, 2, 2});
const QND::TensorInfo kDims(QND_DTYPE_INT32, QND_LAYOUT_C, {4});

TEST_F(QndCountedModel, ConstantNodesRunOnceAtPreparation)
{
    // p is the input and k has no inputs. s needs only p's shape and c only k, so k, s and c can
    // be computed at preparation; a needs p's data and must wait for Infer.
    const ExecutableNode* p = AddPlaceholder("p", kSmall);
    const auto [k, kop] = AddCounting("k", "Const", {}, kSmall);
    const auto [s, sop] = AddCounting("s", "Shape", {p}, kDims, false);
    const auto [c, cop] = AddCounting("c", "Relu", {k}, kSmall);
    const auto [a, aop] = AddCounting("a", "Add", {c, p}, kSmall);
    Model model(std::move(m_graph), m_env);

    // The second Prepare belongs to the failure message and is evaluated only if the assertion
    // fails; otherwise the run counts below would be 2.
    ASSERT_EQ(Thrown([&] { model.Prepare(); }).first, QND_OK) << Thrown([&] { model.Prepare(); }).second;
    size_t count = 0;
    model.GetNumOutputs(&count);
    // No output was named, so the model takes the last node, a. The shape node s has no consumer
    // either but is not chosen.
    ASSERT_EQ(count, 1u);
    const char* name = nullptr;
    model.GetOutputNames(1, &name);
    EXPECT_STREQ(name, "a");
    for (const char* computed : {"k", "s", "c"})
        EXPECT_EQ(m_counts[computed].run, 1) << computed;
    EXPECT_EQ(m_counts["a"].run, 0);
    // State 3 marks a node already computed at preparation, and 2 one that is prepared and still
    // has to run at each inference.
    EXPECT_EQ(k->state, 3u);
    EXPECT_EQ(s->state, 3u);
    EXPECT_EQ(c->state, 3u);
    EXPECT_EQ(a->state, 2u);
    EXPECT_EQ(p->state, 2u);
    // The last node is now the output operation that preparation added behind a.
    EXPECT_EQ(model.GetGraph().GetNodes().back()->state, 2u);

    auto input = Caller(kSmall);
    auto output = Caller(kSmall);
    model.SetInput("p", input->Handle());
    model.SetOutput("a", output->Handle());
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(Thrown([&] { model.Infer(); }).first, QND_OK);
    for (const char* computed : {"k", "s", "c"}) {
        EXPECT_EQ(m_counts[computed].run, 1) << computed;
        EXPECT_EQ(m_counts[computed].init, 1) << computed;
        EXPECT_EQ(m_counts[computed].prepare, 1) << computed;
    }
    EXPECT_EQ(m_counts["a"].run, 3);
    // Changing the value after three inferences proves that a really runs again and its new result
    // is delivered.
    aop->fill = 7.0f;
    ASSERT_EQ(Thrown([&] { model.Infer(); }).first, QND_OK);
    void* data = nullptr;
    output->Map(&data, nullptr);
    // The last of the four items, so the whole buffer and not just its start was copied.
    EXPECT_EQ(static_cast<float*>(data)[3], 7.0f);
    output->Unmap(data);

    // A failing operator is reported as the node's failure, whatever its
    // own status.
    aop->fail_status = QND_ERROR_BAD_SHAPE;
    // The operation's QND_ERROR_BAD_SHAPE is replaced by QND_ERROR_INTERNAL, and its text gets the
    // node's name and type in front.
    EXPECT_EQ(Thrown([&] { model.Infer(); }), std::make_pair(QND_ERROR_INTERNAL, std::string("a:Add: boom")));
    EXPECT_EQ(Thrown([&] { model.ResetStates(); }), std::make_pair(QND_ERROR_UNSUPPORTED, std::string("Not implemented")));

    const char* missing = "q";
    model.SetOutputNames(1, &missing);
    EXPECT_EQ(Thrown([&] { model.Prepare(); }),
              std::make_pair(QND_ERROR_INTERNAL,
                             std::string("Operation not found: q. Ensure the graph is valid and topologically sorted")));
}

// OpenCL failures while a node is set up or computed at preparation carry
// the node; the model stays unprepared and prepares again afterwards.
TEST_F(QndCountedModel, PreparationFailuresNameTheNode)
{
    // k feeds nothing, yet it is set up and computed at preparation, which gives both failures
    // below a constant to hit.
    const ExecutableNode* p = AddPlaceholder("p", kSmall);
    AddCounting("k", "Const", {}, kSmall);
    AddCounting("a", "Add", {p}, kSmall);
    Model model(std::move(m_graph), m_env);
    const struct
    {
        CL::Call call;
        const char* message;
    } cases[] = {
        // The constant's own buffer is made in its Init.
        {CL::Call::clCreateBuffer, "k:Const: clCreateBuffer failed, status: CL_OUT_OF_RESOURCES (-5)"},
        // The constant runs once its preparation is done.
        {CL::Call::clEnqueueWriteBuffer, "k:Const: clEnqueueWriteBuffer failed, status: CL_OUT_OF_RESOURCES (-5)"},
    };
    for (const auto& c : cases) {
        CL::Calls::InjectFailure(c.call, CL_OUT_OF_RESOURCES);
        // The first case fails in the set-up of k. The second gets through set-up and planning,
        // and fails when k's Run writes its fill values.
        EXPECT_EQ(Thrown([&] { model.Prepare(); }), std::make_pair(QND_ERROR_INTERNAL, std::string(c.message)));
        EXPECT_EQ(Thrown([&] { model.Infer(); }).first, QND_ERROR_BAD_STATE);
        // Leaves nothing injected for the next case or for the successful preparation after the
        // loop.
        CL::Calls::Reset();
    }
    ASSERT_EQ(Thrown([&] { model.Prepare(); }).first, QND_OK);
    // p, k, a and one output operation: the two failed attempts have left no extra output
    // operations behind.
    EXPECT_EQ(model.GetGraph().GetNodes().size(), 4u);
}

TEST_F(QndCountedModel, AGraphWithoutNodesHasNoOutputToChoose)
{
    // The default output is the last node, which does not exist here, so preparation has to refuse
    // instead of reading past an empty list.
    Model model(ExecutableGraph{}, m_env);
    EXPECT_EQ(Thrown([&] { model.Prepare(); }),
              std::make_pair(QND_ERROR_INTERNAL, std::string("The model has no nodes to take an output from")));
}

// Dumps go into a folder of the test's own; "Written: " lines are read from
// standard error.
class QndModelDumps : public QndCountedModel
{
protected:
    void SetUp() override
    {
        QndCountedModel::SetUp();
        std::string pattern = (fs::temp_directory_path() / "qnd_dump_test_XXXXXX").string();
        // mkdtemp writes the generated name over the X's in place, so it gets the string's own
        // buffer and the string then holds the real path.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override
    {
        // Empty if the folder could not be made; then there is nothing of the test's own to
        // delete.
        if (!m_dir.empty())
            fs::remove_all(m_dir);
        QndCountedModel::TearDown();
    }

    std::vector<std::string> Files() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_dir))
            names.push_back(entry.path().filename().string());
        // The order of a directory iterator is unspecified, so names are sorted before tests
        // compare whole lists.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path m_dir;
};

TEST_F(QndModelDumps, EveryRunNodeWritesItsDeviceOutput)
{
    // 1 * 3 * 8 * 8 = 192 floats, which makes a dump of 768 bytes.
    const QND::TensorInfo image(QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW, {1, 3, 8, 8});
    const std::string prefix = (m_dir / "d").string();
    // Holds until the end of the test, so preparation and inference both see the prefix.
    ScopedEnv dump("QND_NODE_OUTPUT_DUMP_PREFIX", prefix.c_str());
    const ExecutableNode* p = AddPlaceholder("p", image);
    const auto [k, kop] = AddCounting("k", "Const", {}, image);
    AddCounting("s", "Relu", {p}, QND::TensorInfo(QND_DTYPE_INT32, QND_LAYOUT_NCHW, {1, 3, 8, 8}));
    // The slash in the name would point into a subfolder; the file name expected below has an
    // underscore in its place.
    const auto [ab, abop] = AddCounting("a/b", "Add", {k, p}, image);
    abop->fill = 3.5f;
    Model model(std::move(m_graph), m_env);

    ::testing::internal::CaptureStderr();
    const auto prepared = Thrown([&] { model.Prepare(); });
    const std::string preparation = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(prepared.first, QND_OK) << prepared.second;
    // Only k runs at preparation, so its dump must be the only one so far.
    EXPECT_EQ(Files(), std::vector<std::string>{"d_k_NCHW_1,3,8,8.bin"});
    EXPECT_EQ(preparation, "Written: " + prefix + "_k_NCHW_1,3,8,8.bin\n");
    // Removed so that a second dump of k during the inference would show up in the next listing.
    fs::remove(m_dir / "d_k_NCHW_1,3,8,8.bin");

    auto input = Caller(image);
    auto output = Caller(image);
    model.SetInput("p", input->Handle());
    model.SetOutput("a/b", output->Handle());
    ::testing::internal::CaptureStderr();
    // The result is kept and asserted after the capture has ended, so that a failure message is
    // not swallowed by it.
    const auto inferred = Thrown([&] { model.Infer(); });
    const std::string inference = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(inferred.first, QND_OK) << inferred.second;
    // The int32 node and the computed constant are not written.
    EXPECT_EQ(Files(), (std::vector<std::string>{"d_a_b_NCHW_1,3,8,8.bin", "d_p_NCHW_1,3,8,8.bin"}));
    // Searched for and not compared whole, since the dump of p writes a line of its own.
    EXPECT_NE(inference.find("Written: " + prefix + "_a_b_NCHW_1,3,8,8.bin\n"), std::string::npos);
    std::ifstream file(m_dir / "d_a_b_NCHW_1,3,8,8.bin", std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // 192 values of 4 bytes: the file holds the raw floats with no header.
    ASSERT_EQ(bytes.size(), 768u);
    std::vector<float> values(192);
    std::memcpy(values.data(), bytes.data(), bytes.size());
    // 3.5 was set on this operation alone; k keeps the default 0.5, so a dump taken from the wrong
    // buffer would differ.
    EXPECT_EQ(values, std::vector<float>(192, 3.5f));
}

TEST_F(QndModelDumps, AnUnwritableDumpIsOnlyWarnedAbout)
{
    // The folder "missing" is never created, so the dump file cannot be opened.
    const std::string prefix = (m_dir / "missing" / "d").string();
    ScopedEnv dump("QND_NODE_OUTPUT_DUMP_PREFIX", prefix.c_str());
    const ExecutableNode* p = AddPlaceholder("p", kSmall);
    AddCounting("a", "Add", {p}, kSmall);
    Model model(std::move(m_graph), m_env);
    // No constant node is in this graph, so nothing is dumped at preparation and the warning has
    // to come from the inference.
    ASSERT_EQ(Thrown([&] { model.Prepare(); }).first, QND_OK);
    auto input = Caller(kSmall);
    auto output = Caller(kSmall);
    model.SetInput("p", input->Handle());
    model.SetOutput("a", output->Handle());
    // The fixture turned logging off, which would hide the warning this test looks for.
    qndSetLoggingEnabled(QND_TRUE);
    ::testing::internal::CaptureStderr();
    const auto inferred = Thrown([&] { model.Infer(); });
    const std::string inference = ::testing::internal::GetCapturedStderr();
    // Dumps are an aid for debugging: failing to write one must not fail the inference.
    EXPECT_EQ(inferred.first, QND_OK) << inferred.second;
    EXPECT_EQ(inference.find("Written: "), std::string::npos);
    EXPECT_NE(inference.find("WARN: Unable to write node output dump " + prefix + "_a_NCHW_1,1,2,2.bin\n"),
              std::string::npos)
        << inference;
    // This would also list "missing" if the dump code had created the folder.
    EXPECT_TRUE(Files().empty());
}

} // namespace
