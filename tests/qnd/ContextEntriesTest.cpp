// The context, model and tensor entries of the C interface over fakes of
// the bases: the order of each entry's checks, out-parameters left alone on
// failure, the default creator's log line, the back-end checks refusing a
// context of another kind, lifetimes, and every entry reaching its base
// operation.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <Ondrel_Brannox.h>

#include "Thrown.h"
#include "engine/ContextBase.h"
#include "graph/GraphUtils.h"

// Named, not anonymous: the test files are compiled in unity batches.
namespace QndContextEntriesTest {

using QndTest::Printed;

// Reads the text left by the last failing entry. A null pointer is turned into a visible word
// because a std::string must not be built from null.
std::string EntryError()
{
    const char* text = qndGetLastError(nullptr);
    return text ? text : "(null)";
}

// What the fakes were asked to do, in order.
using CallLog = std::vector<std::string>;

// A tensor over plain host memory, so a mapped pointer can really be used. It keeps a reference to
// the log and writes to it when destroyed, so the log must outlive the tensor.
class FakeTensor : public QND::TensorBase
{
public:
    // The base is initialised first, so Info() can be used to size the buffer. For kInfo that is 1
    // * 3 * 4 * 4 floats of 4 bytes, 192 bytes.
    FakeTensor(const _qnd_tensor_info* info, CallLog& log)
        : TensorBase(info)
        , m_log(log)
        , m_data(Info().NumBytes())
    {
    }
    ~FakeTensor() override { m_log.push_back("~Tensor"); }
    // The next map writes the byte size and then fails.
    bool failMap = false;

protected:
    void* DoMap(size_t* size) override
    {
        // The two texts tell whether a place for the size was passed, so a test can see from the
        // log which form of the call arrived.
        m_log.push_back(size ? "Map size" : "Map");
        if (size)
            *size = m_data.size();
        // Fails after the size is written, the worst moment for the entry: it must not have let
        // that size through to the caller's variable.
        if (failMap)
            throw QND::Exception() << "Map failed";
        return m_data.data();
    }
    void DoUnmap(void*) override { m_log.push_back("Unmap"); }

private:
    CallLog& m_log;
    std::vector<unsigned char> m_data;
};

// A model that reads its graph only while being constructed and keeps no reference to it, which
// lets a test release the graph first.
class FakeModel : public QND::ModelBase
{
public:
    FakeModel(const QND::AbstractGraph& graph, CallLog& log)
        : m_log(log)
    {
        // The array is sized from the number of inputs before the names are fetched. The pointers
        // are then copied into strings, so nothing held afterwards points into the graph.
        std::vector<const char*> names(QND::GetGraphNumInputs(graph));
        QND::GetGraphInputNames(graph, names.size(), names.data());
        std::vector<std::pair<std::string, _qnd_tensor_info>> inputs;
        // The two zeros stand for sizes not yet specified and print as question marks. The test
        // sets the full shape before it prepares the model.
        for (const char* name : names)
            inputs.emplace_back(name, _qnd_tensor_info{QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW, {1, 3, 0, 0}});
        SetInitialInputInfo(inputs);
    }
    ~FakeModel() override { m_log.push_back("~Model"); }

protected:
    void DoSetInputInfo(const std::string& name, const _qnd_tensor_info& info) override
    {
        m_log.push_back("SetInputInfo " + name + " " + Printed(info));
    }
    // The names in the table come from the base; only the records are filled in. The same shape
    // goes to every output, and the test expects it back from the output info entry.
    void DoGetInitOutputInfo(InfoTable& outputs) const override
    {
        for (auto& entry : outputs)
            entry.second = {QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW, {1, 8, 2, 2}};
    }
    void DoPrepare(InfoTable&) override { m_log.push_back("Prepare"); }
    // A fixed figure, so the test can tell that the memory entry passes on what the model reports.
    uint64_t DoGetMemoryInfo() const override { return 4096; }
    void DoSetInput(const std::string& name, QND::TensorBase&) override { m_log.push_back("SetInput " + name); }
    void DoSetOutput(const std::string& name, QND::TensorBase&) override { m_log.push_back("SetOutput " + name); }
    void DoInfer() override { m_log.push_back("Infer"); }
    void DoResetStates() override { m_log.push_back("ResetStates"); }

private:
    CallLog& m_log;
};

// A context of a kind other than the OpenCL back end's.
class FakeContext : public QND::ContextBase
{
public:
    explicit FakeContext(CallLog& log)
        : m_log(log)
    {
    }
    ~FakeContext() override { m_log.push_back("~Context"); }

    // The mode is logged as its number: in the expected logs read access appears as 300 and write
    // access as 320. The line is written before the tensor is built, so a tensor whose
    // construction fails still leaves this trace.
    QND::TensorBase* DoCreateTensor(const _qnd_tensor_info* info, _qnd_access_mode mode) override
    {
        m_log.push_back("CreateTensor " + std::to_string(mode));
        return new FakeTensor(info, m_log);
    }
    // The returned object is the caller's to release; the context keeps no list of what it made.
    // Models and tensors can therefore live on after it.
    QND::ModelBase* DoCreateModel(const QND::Graph<QND::AbstractOp>& graph) override
    {
        m_log.push_back("CreateModel");
        return new FakeModel(graph, m_log);
    }

private:
    CallLog& m_log;
};

const _qnd_tensor_info kInfo = {QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW, {1, 3, 4, 4}};

// Out-parameter values no entry would write.
_qnd_context* const kSentinelContext = reinterpret_cast<_qnd_context*>(0x5e1);
_qnd_model* const kSentinelModel = reinterpret_cast<_qnd_model*>(0x5e2);
_qnd_tensor* const kSentinelTensor = reinterpret_cast<_qnd_tensor*>(0x5e3);
_qnd_graph* const kSentinelGraph = reinterpret_cast<_qnd_graph*>(0x5e4);
_cl_mem* const kSentinelBuffer = reinterpret_cast<_cl_mem*>(0x5e5);

// Supplies a fake context and a graph with the single input x. The log is a member, so it still
// exists when TearDown releases the context and the destructor writes to it.
class QndContextEntries : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Most tests here provoke failures; with logging off these do not reach the error stream,
        // while the last error can still be read.
        qndSetLoggingEnabled(QND_FALSE);
        // From here on the context is owned through its handle and goes away with
        // qndReleaseContext.
        context = QND::MakeHandle(new FakeContext(log));
        ASSERT_EQ(qndCreateGraph(&graph), QND_OK);
        _qnd_op_desc desc{};
        desc.op_type = QND_OP_PLACEHOLDER;
        desc.name = "x";
        desc.params.placeholder.tensor_info = {QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW, {1, 3, 0, 0}};
        _qnd_op* op = nullptr;
        ASSERT_EQ(qndCreateOperation(graph, &desc, &op), QND_OK) << EntryError();
    }
    // Either handle may be null when a test has released it already. A release of null only
    // records an error, so no check is needed, but a test must set the member to null after
    // releasing it.
    void TearDown() override
    {
        qndReleaseGraph(graph);
        qndReleaseContext(context);
        qndSetLoggingEnabled(QND_TRUE);
    }

    CallLog log;
    _qnd_context* context = nullptr;
    _qnd_graph* graph = nullptr;
};

struct Refusal
{
    const char* what;
    // Held as a function so that the table can be built first and the calls made one at a time,
    // with the error text read after each.
    std::function<_qnd_status()> call;
    _qnd_status status;
    std::string text;
};

void ExpectRefusals(const std::vector<Refusal>& refusals)
{
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        // The call and the reading of its text must stay next to each other, since the next
        // failing entry replaces the text.
        EXPECT_EQ(r.call(), r.status);
        EXPECT_EQ(EntryError(), r.text);
    }
}

// A null handle of each kind, given to every entry that converts one.
TEST_F(QndContextEntries, NullHandlesOfEveryKind)
{
    // The out-parameters start at values that are compared but not followed. Had an entry written
    // null or a result before refusing the handle, the checks after the table would show it.
    _qnd_model* model = kSentinelModel;
    _qnd_tensor* tensor = kSentinelTensor;
    _qnd_graph* connected = kSentinelGraph;
    _cl_mem* buffer = kSentinelBuffer;
    _qnd_tensor_info info{};
    // Seven is no count these entries would give here, so an entry that wrote zero would be
    // noticed.
    size_t count = 7;
    void* data = nullptr;
    const char* name = "x";
    const char* names[1] = {};
    _qnd_memory_info memory{};
    const int bytes = 0;
    const std::string badContext = "Bad context handle", badTensor = "Bad tensor handle",
                      badModel = "Bad model parameter", badGraph = "Bad graph handle";
    // The status depends on the kind of handle: a null context or tensor gives the internal error,
    // while a null model, graph or operation counts as a bad parameter.
    const _qnd_status internal = QND_ERROR_INTERNAL, param = QND_ERROR_BAD_PARAMETER;
    ExpectRefusals({
        {"auto-tuning", [&] { return qndSetBrannoxAutoTuningOn(nullptr, QND_TRUE); }, internal, badContext},
        {"load model", [&] { return qndLoadModel(nullptr, "m.onnx", &model); }, internal, badContext},
        {"load model buffer", [&] { return qndLoadModelFromBuffer(nullptr, &bytes, 4, QND_GRAPH_FORMAT_ONNX_BINARY, &model); },
         internal, badContext},
        {"model from graph", [&] { return qndCreateModelFromGraph(nullptr, graph, &model); }, internal, badContext},
        {"tensor", [&] { return qndCreateTensor(nullptr, &kInfo, QND_ACCESS_READ, &tensor); }, internal, badContext},
        {"tensor over buffer", [&] { return qndCreateTensorFromClBuffer(nullptr, buffer, &kInfo, QND_ACCESS_READ, &tensor); },
         internal, badContext},
        {"buffer of tensor", [&] { return qndGetClBufferFromTensor(nullptr, &buffer); }, internal, badTensor},
        {"tensor info", [&] { return qndGetTensorInfo(nullptr, &info); }, internal, badTensor},
        {"map", [&] { return qndMapTensor(nullptr, &data, &count); }, internal, badTensor},
        {"unmap", [&] { return qndUnmapTensor(nullptr, &data); }, internal, badTensor},
        {"num inputs", [&] { return qndGetModelNumInputs(nullptr, &count); }, param, badModel},
        {"num outputs", [&] { return qndGetModelNumOutputs(nullptr, &count); }, param, badModel},
        {"input names", [&] { return qndGetModelInputNames(nullptr, 1, names); }, param, badModel},
        {"output names", [&] { return qndGetModelOutputNames(nullptr, 1, names); }, param, badModel},
        {"input info", [&] { return qndGetModelInputInfo(nullptr, name, &info); }, param, badModel},
        {"set input info", [&] { return qndSetModelInputInfo(nullptr, name, &kInfo); }, param, badModel},
        {"set output names", [&] { return qndSetModelOutputNames(nullptr, 1, &name); }, param, badModel},
        {"prepare", [&] { return qndPrepareModel(nullptr); }, param, badModel},
        {"output info", [&] { return qndGetModelOutputInfo(nullptr, name, &info); }, param, badModel},
        {"memory info", [&] { return qndGetModelMemoryInfo(nullptr, &memory); }, param, badModel},
        {"set input", [&] { return qndSetModelInput(nullptr, name, tensor); }, param, badModel},
        {"set output", [&] { return qndSetModelOutput(nullptr, name, tensor); }, param, badModel},
        {"infer", [&] { return qndInfer(nullptr); }, param, badModel},
        {"reset states", [&] { return qndResetModelStates(nullptr); }, param, badModel},
        {"connect, tail", [&] { return qndConnectGraphs(graph, nullptr, "x", &connected); }, param, badGraph},
        {"connect, head", [&] { return qndConnectGraphs(nullptr, graph, "x", &connected); }, param, badGraph},
        {"operation", [&] { return qndGetOperationDesc(nullptr, nullptr); }, param, "Bad op parameter"},
    });
    EXPECT_EQ(model, kSentinelModel);
    EXPECT_EQ(tensor, kSentinelTensor);
    EXPECT_EQ(connected, kSentinelGraph);
    EXPECT_EQ(buffer, kSentinelBuffer);
    EXPECT_EQ(count, 7u);
    EXPECT_EQ(data, nullptr);

    // Releases return nothing: the conversion's text is the only trace.
    const struct
    {
        std::function<void()> release;
        std::string text;
    } releases[] = {
        {[] { qndReleaseContext(nullptr); }, badContext},
        {[] { qndReleaseTensor(nullptr); }, badTensor},
        {[] { qndReleaseModel(nullptr); }, badModel},
        {[] { qndReleaseGraph(nullptr); }, badGraph},
    };
    for (const auto& r : releases) {
        qndGetLastError(nullptr);
        ASSERT_EQ(qndCreateGraph(nullptr), QND_ERROR_BAD_PARAMETER); // another text first
        r.release();
        EXPECT_EQ(EntryError(), r.text);
    }
    // A call that went past its handle check and reached a fake would have left an entry.
    EXPECT_TRUE(log.empty());
}

// Each row fails at one check while every later argument is bad too, so a
// check made out of order shows as the wrong text; nothing is written.
TEST_F(QndContextEntries, ChecksInOrderAndOutParametersUntouched)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "qnd_context_entries";
    std::filesystem::create_directories(folder);
    const std::string missing = (folder / "missing.onnx").string();
    const std::string graphFile = (folder / "graph.onnx").string();
    // The temporary stream is closed at the end of this statement, so the bytes are on disk before
    // the file is loaded. The file exists, which takes the load beyond the "not found" check and
    // into the importer.
    std::ofstream(graphFile, std::ios::binary) << "not a model";

    _qnd_context* made = kSentinelContext;
    _qnd_model* model = kSentinelModel;
    _qnd_tensor* tensor = kSentinelTensor;
    _qnd_graph* loaded = kSentinelGraph;
    _cl_mem* buffer = kSentinelBuffer;
    // Made directly and not through the context, so it adds no creation line to the log. It is
    // destroyed when the test body ends, after the log has been compared, so "~Tensor" does not
    // show up there.
    auto owned = std::make_unique<FakeTensor>(&kInfo, log);
    _qnd_tensor* fakeTensor = owned->Handle();
    // An invented address, enough to pass the null check on the queue; the null out-parameter then
    // stops the call before the queue could be used.
    _cl_command_queue* queue = reinterpret_cast<_cl_command_queue*>(0x20);
    const char bytes[4] = {1, 2, 3, 4};
    // The zero stands at index 2, the number the expected message names.
    const _qnd_tensor_info unspecified = {QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW, {1, 3, 0, 4}};
    // A value the entries refuse as a format. The number is part of the message, so the text shows
    // that the given value was the one examined.
    const _qnd_graph_format format415 = static_cast<_qnd_graph_format>(415);
    const _qnd_status param = QND_ERROR_BAD_PARAMETER;
    // Neighbouring rows repair one argument at a time. For qndLoadModel a null path with a null
    // model gives the path text, a path with a null model gives the model text, and only with both
    // present is the file looked for.
    ExpectRefusals({
        {"default: context", [&] { return qndCreateDefaultContext(nullptr, nullptr); }, param, "Bad context parameter"},
        {"queue: queue", [&] { return qndCreateContextFromClQueue(nullptr, nullptr); }, param, "Bad queue parameter"},
        {"queue: context", [&] { return qndCreateContextFromClQueue(queue, nullptr); }, param, "Bad context parameter"},
        {"load model: path", [&] { return qndLoadModel(context, nullptr, nullptr); }, param, "Bad path parameter"},
        {"load model: model", [&] { return qndLoadModel(context, missing.c_str(), nullptr); }, param,
         "Bad model parameter"},
        {"load model: file", [&] { return qndLoadModel(context, missing.c_str(), &model); }, QND_ERROR_FILE,
         "Model file not found: " + missing},
        {"load model: folder", [&] { return qndLoadModel(context, folder.c_str(), &model); }, QND_ERROR_FILE,
         "Model file not found: " + folder.string()},
        {"from buffer: buffer", [&] { return qndLoadModelFromBuffer(context, nullptr, 4, format415, nullptr); }, param,
         "Bad buffer parameter"},
        {"from buffer: model", [&] { return qndLoadModelFromBuffer(context, bytes, 4, format415, nullptr); }, param,
         "Bad model parameter"},
        {"from buffer: format", [&] { return qndLoadModelFromBuffer(context, bytes, 4, format415, &model); }, param,
         "Unsupported buffer type: 415"},
        {"from graph: model", [&] { return qndCreateModelFromGraph(context, nullptr, nullptr); }, param,
         "Bad model parameter"},
        {"from graph: graph", [&] { return qndCreateModelFromGraph(context, nullptr, &model); }, param,
         "Bad graph handle"},
        {"tensor: info", [&] { return qndCreateTensor(context, nullptr, QND_ACCESS_READ, nullptr); }, param,
         "Bad info parameter"},
        {"tensor: tensor", [&] { return qndCreateTensor(context, &kInfo, QND_ACCESS_READ, nullptr); }, param,
         "Bad tensor parameter"},
        {"tensor: dims", [&] { return qndCreateTensor(context, &unspecified, QND_ACCESS_READ, &tensor); },
         QND_ERROR_INTERNAL, "Tensor dimension 2 is not specified"},
        {"cl buffer: buffer", [&] { return qndGetClBufferFromTensor(nullptr, nullptr); }, param, "Bad buffer parameter"},
        {"map: data", [&] { return qndMapTensor(fakeTensor, nullptr, nullptr); }, param, "Bad data parameter"},
        {"graph: path", [&] { return qndLoadGraph(nullptr, nullptr); }, param, "Bad path parameter"},
        {"graph: graph", [&] { return qndLoadGraph(missing.c_str(), nullptr); }, param, "Bad graph parameter"},
        {"graph: file", [&] { return qndLoadGraph(missing.c_str(), &loaded); }, QND_ERROR_FILE,
         "Model file not found: " + missing},
        {"graph buffer: buffer", [&] { return qndLoadGraphFromBuffer(nullptr, 4, format415, nullptr); }, param,
         "Bad handle parameter"},
        {"graph buffer: graph", [&] { return qndLoadGraphFromBuffer(bytes, 4, format415, nullptr); }, param,
         "Bad graph parameter"},
        {"graph buffer: format", [&] { return qndLoadGraphFromBuffer(bytes, 4, format415, &loaded); }, param,
         "Unsupported buffer type: 415"},
        {"connect: tail_input", [&] { return qndConnectGraphs(nullptr, nullptr, nullptr, nullptr); }, param,
         "Bad tail_input parameter"},
        {"connect: connected_graph", [&] { return qndConnectGraphs(nullptr, nullptr, "x", nullptr); }, param,
         "Bad connected_graph parameter"},
    });
    // A file the importer refuses.
    EXPECT_NE(qndLoadGraph(graphFile.c_str(), &loaded), QND_OK);
    // The same unreadable file through the model entry: the failure has to come before the context
    // is asked for a model, as the log below confirms.
    EXPECT_NE(qndLoadModel(context, graphFile.c_str(), &model), QND_OK);
    EXPECT_EQ(made, kSentinelContext);
    EXPECT_EQ(model, kSentinelModel);
    EXPECT_EQ(tensor, kSentinelTensor);
    EXPECT_EQ(loaded, kSentinelGraph);
    EXPECT_EQ(buffer, kSentinelBuffer);
    // Only the tensor with an unspecified size reached the fake, and no
    // model was built.
    EXPECT_EQ(log, CallLog({"CreateTensor 300"}));
    // The checks above do not end the test when they fail, so the folder is removed in that case
    // too.
    std::filesystem::remove_all(folder);
}

// The connector's own failure reaches the caller after the entry's checks,
// and the out-parameter stays as it was.
TEST_F(QndContextEntries, ConnectingAnEmptyHeadFails)
{
    _qnd_graph* connected = kSentinelGraph;
    _qnd_graph* empty = nullptr;
    // A valid handle to a graph without operations, so the null checks pass and the refusal comes
    // from the joining itself.
    ASSERT_EQ(qndCreateGraph(&empty), QND_OK);
    ExpectRefusals({
        {"connect", [&] { return qndConnectGraphs(empty, graph, "x", &connected); }, QND_ERROR_INTERNAL,
         "Graph is empty"},
    });
    EXPECT_EQ(connected, kSentinelGraph);
    // The fixture does not know about this graph, so the test releases it.
    qndReleaseGraph(empty);
}

// The default creator logs its call before any check; the parameters print
// as the record or as NULL.
TEST_F(QndContextEntries, DefaultCreatorLogsItsCallFirst)
{
    // Undoes the fixture's setting for this test, since the log line is what is being looked at.
    qndSetLoggingEnabled(QND_TRUE);
    testing::internal::CaptureStderr();
    EXPECT_EQ(qndCreateDefaultContext(nullptr, nullptr), QND_ERROR_BAD_PARAMETER);
    // The whole text is compared, so the order counts: the line for the call comes first and the
    // error second. A null record prints as NULL and a null out-parameter as 0.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "INFO: qndCreateDefaultContext(params=NULL, context=0)\nERROR: Bad context parameter\n");
    EXPECT_EQ(EntryError(), "Bad context parameter");

    _qnd_context* made = kSentinelContext;
    const _qnd_context_params params = {2};
    testing::internal::CaptureStderr();
    const _qnd_status status = qndCreateDefaultContext(&params, &made);
    const std::string logged = testing::internal::GetCapturedStderr();
    // Only the start is compared, because the printed address varies and the error line of the
    // failed call follows it.
    EXPECT_EQ(logged.rfind("INFO: qndCreateDefaultContext(params=(device_idx: 2), context=0x", 0), 0u) << logged;
    EXPECT_NE(status, QND_OK);
    // The call got past its parameter checks and failed later on, and even so the caller's
    // variable was not written.
    EXPECT_EQ(made, kSentinelContext);

    // Logging off: the call is not logged, the failure still recorded.
    qndSetLoggingEnabled(QND_FALSE);
    testing::internal::CaptureStderr();
    EXPECT_EQ(qndCreateDefaultContext(nullptr, nullptr), QND_ERROR_BAD_PARAMETER);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(Printed(params), "(device_idx: 2)");
}

// The two entries that need the OpenCL back end's own context refuse any
// other kind, before looking at their other arguments.
TEST_F(QndContextEntries, BackEndEntriesRefuseAContextOfAnotherKind)
{
    _qnd_tensor* tensor = kSentinelTensor;
    // The first row passes null for the buffer, info and out-parameter as well, yet the text is
    // about the context. That shows the kind of context is settled first.
    ExpectRefusals({
        {"tensor over buffer", [&] { return qndCreateTensorFromClBuffer(context, nullptr, nullptr, QND_ACCESS_READ, nullptr); },
         QND_ERROR_INTERNAL, "Context is not created with qndCreateContextFromClQueue"},
        {"tensor over buffer, out", [&] { return qndCreateTensorFromClBuffer(context, nullptr, &kInfo, QND_ACCESS_READ, &tensor); },
         QND_ERROR_INTERNAL, "Context is not created with qndCreateContextFromClQueue"},
        {"auto-tuning on", [&] { return qndSetBrannoxAutoTuningOn(context, QND_TRUE); }, QND_ERROR_INTERNAL,
         "Bad context value"},
        {"auto-tuning off", [&] { return qndSetBrannoxAutoTuningOn(context, QND_FALSE); }, QND_ERROR_INTERNAL,
         "Bad context value"},
    });
    EXPECT_EQ(tensor, kSentinelTensor);
    // The fake is not asked for a tensor: the refusal comes before any of its operations runs.
    EXPECT_TRUE(log.empty());
}

// A model does not keep its graph, nor a tensor its context.
TEST_F(QndContextEntries, ModelOutlivesItsGraphAndTensorItsContext)
{
    _qnd_model* model = nullptr;
    ASSERT_EQ(qndCreateModelFromGraph(context, graph, &model), QND_OK) << EntryError();
    _qnd_tensor* tensor = nullptr;
    ASSERT_EQ(qndCreateTensor(context, &kInfo, QND_ACCESS_WRITE, &tensor), QND_OK) << EntryError();
    // The graph is the caller's, unchanged.
    size_t count = 0;
    ASSERT_EQ(qndGetNumGraphOperations(graph, &count), QND_OK);
    // Only the placeholder from SetUp; building the model added nothing to the graph.
    EXPECT_EQ(count, 1u);

    qndReleaseGraph(graph);
    // Cleared so that TearDown does not release the same graph again; the context below is treated
    // alike.
    graph = nullptr;
    qndReleaseContext(context);
    context = nullptr;
    // "~Context" appears while the model and the tensor are still there, so neither of them holds
    // the context back.
    EXPECT_EQ(log, CallLog({"CreateModel", "CreateTensor 320", "~Context"}));

    const char* names[1] = {};
    ASSERT_EQ(qndGetModelInputNames(model, 1, names), QND_OK) << EntryError();
    // The graph that first held this name is gone, so the text must come from storage of the
    // model's own.
    EXPECT_STREQ(names[0], "x");
    _qnd_tensor_info info{};
    ASSERT_EQ(qndGetTensorInfo(tensor, &info), QND_OK) << EntryError();
    EXPECT_EQ(Printed(info), Printed(kInfo));
    void* data = nullptr;
    // The place for the size is optional. With null the fake logs "Map" and not "Map size".
    ASSERT_EQ(qndMapTensor(tensor, &data, nullptr), QND_OK) << EntryError();
    EXPECT_EQ(qndUnmapTensor(tensor, data), QND_OK);

    qndReleaseModel(model);
    qndReleaseTensor(tensor);
    EXPECT_EQ(log, CallLog({"CreateModel", "CreateTensor 320", "~Context", "Map", "Unmap", "~Model", "~Tensor"}));
}

// A host's whole road through the model and tensor entries reaches each
// base operation, and the results reach the caller.
TEST_F(QndContextEntries, EveryModelAndTensorEntryReachesItsOperation)
{
    // The order of calls below matters: input info and output names are set before the
    // preparation, output info is read after it, and both tensors are bound before the model runs.
    _qnd_model* model = nullptr;
    ASSERT_EQ(qndCreateModelFromGraph(context, graph, &model), QND_OK) << EntryError();
    _qnd_tensor *input = nullptr, *output = nullptr;
    const _qnd_tensor_info outputInfo = {QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW, {1, 8, 2, 2}};
    ASSERT_EQ(qndCreateTensor(context, &kInfo, QND_ACCESS_WRITE, &input), QND_OK) << EntryError();
    ASSERT_EQ(qndCreateTensor(context, &outputInfo, QND_ACCESS_READ, &output), QND_OK) << EntryError();

    size_t count = 0;
    ASSERT_EQ(qndGetModelNumInputs(model, &count), QND_OK);
    EXPECT_EQ(count, 1u);
    _qnd_tensor_info info{};
    ASSERT_EQ(qndGetModelInputInfo(model, "x", &info), QND_OK);
    // The sizes left at zero by the fake's constructor print as question marks until the full
    // shape is set on the next line.
    EXPECT_EQ(Printed(info), "(float32, NCHW, [1, 3, ?, ?])");
    ASSERT_EQ(qndSetModelInputInfo(model, "x", &kInfo), QND_OK) << EntryError();
    const char* outputName = "y";
    // The output name is the host's choice and is returned by the name entry before the model is
    // prepared.
    ASSERT_EQ(qndSetModelOutputNames(model, 1, &outputName), QND_OK) << EntryError();
    ASSERT_EQ(qndGetModelNumOutputs(model, &count), QND_OK);
    EXPECT_EQ(count, 1u);
    const char* names[1] = {};
    ASSERT_EQ(qndGetModelOutputNames(model, 1, names), QND_OK) << EntryError();
    EXPECT_STREQ(names[0], "y");
    // Output info exists only once the model is prepared; asking earlier is a matter of state and
    // not of a bad argument.
    EXPECT_EQ(qndGetModelOutputInfo(model, "y", &info), QND_ERROR_BAD_STATE);
    ASSERT_EQ(qndPrepareModel(model), QND_OK) << EntryError();
    ASSERT_EQ(qndGetModelOutputInfo(model, "y", &info), QND_OK) << EntryError();
    EXPECT_EQ(Printed(info), Printed(outputInfo));
    _qnd_memory_info memory{};
    ASSERT_EQ(qndGetModelMemoryInfo(model, &memory), QND_OK);
    EXPECT_EQ(memory.device_memory_size, 4096u);
    ASSERT_EQ(qndSetModelInput(model, "x", input), QND_OK) << EntryError();
    // The base refuses to run while output y has no tensor. The fake is not reached, which is why
    // "Infer" stands only once in the final log.
    EXPECT_EQ(qndInfer(model), QND_ERROR_INTERNAL);
    EXPECT_EQ(EntryError(), "Output y is not set after preparations");
    ASSERT_EQ(qndSetModelOutput(model, "y", output), QND_OK) << EntryError();
    ASSERT_EQ(qndInfer(model), QND_OK) << EntryError();
    ASSERT_EQ(qndResetModelStates(model), QND_OK) << EntryError();

    void* data = nullptr;
    size_t size = 0;
    ASSERT_EQ(qndMapTensor(output, &data, &size), QND_OK) << EntryError();
    EXPECT_NE(data, nullptr);
    // 1 * 8 * 2 * 2 floats of 4 bytes make 128.
    EXPECT_EQ(size, 128u);
    ASSERT_EQ(qndUnmapTensor(output, data), QND_OK);
    // A null pointer is refused before the back end is asked, so the final log has a single
    // "Unmap".
    EXPECT_EQ(qndUnmapTensor(output, nullptr), QND_ERROR_INTERNAL);

    // A map that fails after the back end wrote the size leaves both of the
    // caller's variables as they were.
    static_cast<FakeTensor*>(QND::TensorBase::FromHandle(output))->failMap = true;
    // Both variables get values that a successful map would not give: data points at a local
    // variable and the size is 5, not 128. An entry that passed on the back end's early write
    // would change the 5.
    data = &size;
    size = 5;
    EXPECT_EQ(qndMapTensor(output, &data, &size), QND_ERROR_INTERNAL);
    EXPECT_EQ(EntryError(), "Map failed");
    EXPECT_EQ(data, &size);
    EXPECT_EQ(size, 5u);

    qndReleaseTensor(input);
    qndReleaseTensor(output);
    qndReleaseModel(model);
    // The log shows what got through to the fakes. The refused run and the refused unmap are
    // missing, and the second "Map size" has no "Unmap" after it because that map failed.
    EXPECT_EQ(log, CallLog({"CreateModel", "CreateTensor 320", "CreateTensor 300",
                            "SetInputInfo x (float32, NCHW, [1, 3, 4, 4])", "Prepare", "SetInput x", "SetOutput y",
                            "Infer", "ResetStates", "Map size", "Unmap", "Map size", "~Tensor", "~Tensor", "~Model"}));
}

// Host threads, each with its own context, graph, models and tensors, run
// the entries at once and read their own failures.
TEST(QndContextEntriesThreads, EachThreadWithItsOwnContext)
{
    qndSetLoggingEnabled(QND_FALSE);
    constexpr int kThreads = 4, kRounds = 50;
    // Both vectors get their full size before the threads start and do not grow later. A thread
    // writes only the element of its own index, so no lock is needed.
    std::vector<std::string> failures(kThreads);
    std::vector<int> done(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &failures, &done] {
            // One log per thread, because the fakes write to it without locking. It is declared
            // before the context and so still exists when the context is released.
            CallLog log;
            _qnd_context* context = QND::MakeHandle(new FakeContext(log));
            _qnd_graph* graph = nullptr;
            const std::string name = "x" + std::to_string(t);
            _qnd_op_desc desc{};
            desc.op_type = QND_OP_PLACEHOLDER;
            // The descriptor holds only the pointer, so name must stay alive until the operation
            // has been created.
            desc.name = name.c_str();
            desc.params.placeholder.tensor_info = kInfo;
            _qnd_op* op = nullptr;
            // Returning early leaves this thread's count of rounds short, which the checks after
            // the join report together with its index.
            if (qndCreateGraph(&graph) != QND_OK || qndCreateOperation(graph, &desc, &op) != QND_OK)
                return;
            for (int round = 0; round < kRounds; ++round) {
                _qnd_model* model = nullptr;
                _qnd_tensor* tensor = nullptr;
                const char* names[1] = {};
                void* data = nullptr;
                if (qndCreateModelFromGraph(context, graph, &model) != QND_OK ||
                    qndCreateTensor(context, &kInfo, QND_ACCESS_READ, &tensor) != QND_OK ||
                    qndGetModelInputNames(model, 1, names) != QND_OK || names[0] != name ||
                    qndMapTensor(tensor, &data, nullptr) != QND_OK || qndUnmapTensor(tensor, data) != QND_OK)
                    return;
                const std::string missing = "missing" + std::to_string(t) + ".onnx";
                // The variable already holds a live model here. Since a failed load leaves the
                // out-parameter alone, it still names that model when it is released below.
                if (qndLoadModel(context, missing.c_str(), &model) != QND_ERROR_FILE)
                    return;
                // The file name carries the thread's index, so a text that came from another
                // thread's failure would be seen in the final comparison.
                failures[t] = EntryError();
                qndReleaseTensor(tensor);
                qndReleaseModel(model);
                // Counted after the releases, so only a round that went through to its end adds to
                // the total.
                ++done[t];
            }
            qndReleaseGraph(graph);
            qndReleaseContext(context);
        });
    // The joins must come before the results are read: they guarantee that the writes of the
    // threads are finished and visible here.
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(done[t], kRounds) << "thread " << t;
        EXPECT_EQ(failures[t], "Model file not found: missing" + std::to_string(t) + ".onnx");
    }
    // Switched back once the threads have ended, so that none of their expected failures is
    // printed.
    qndSetLoggingEnabled(QND_TRUE);
}

} // namespace QndContextEntriesTest
