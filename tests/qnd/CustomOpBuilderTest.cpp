// Operations of types a host registers, built through the C entries: what
// the type's callback is shown, when it runs, and how such an operation
// reads back. Its own program: registrations are process-wide.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <Ondrel_Brannox.h>

namespace {

// What the callback saw, copied while the record was valid.
struct CallbackCall
{
    uint64_t numInputs = 0;
    std::vector<_qnd_tensor_info> infos;
    const void* attributes = nullptr;
    std::vector<unsigned char> attributeBytes;
    uint64_t reserved = 99;
};

std::vector<CallbackCall> g_calls;
size_t g_attributeSize = 0;

_qnd_status RecordCall(const _qnd_custom_op_info* info)
{
    CallbackCall call;
    call.numInputs = info->num_inputs;
    call.infos.assign(info->input_infos, info->input_infos + info->num_inputs);
    call.attributes = info->attributes;
    if (info->attributes) {
        const auto* bytes = static_cast<const unsigned char*>(info->attributes);
        call.attributeBytes.assign(bytes, bytes + g_attributeSize);
    }
    call.reserved = info->reserved;
    g_calls.push_back(call);
    return QND_ERROR_BAD_STATE; // ignored
}

std::string CustomError()
{
    const char* text = qndGetLastError(nullptr);
    return text ? text : "(null)";
}

class QndCustomOps : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qndSetLoggingEnabled(QND_FALSE);
        g_calls.clear();
        ASSERT_EQ(qndCreateGraph(&graph), QND_OK);
        _qnd_custom_op_type_spec spec{};
        std::strcpy(spec.name, "Blend");
        spec.callback = RecordCall;
        ASSERT_EQ(qndRegisterGraphOpType(&spec, &type), QND_OK) << CustomError();
        EXPECT_GT(int(type), 9000);
    }
    void TearDown() override
    {
        qndReleaseGraph(graph);
        qndSetLoggingEnabled(QND_TRUE);
    }

    _qnd_op* Input(const char* name, _qnd_dtype dtype, _qnd_data_layout layout)
    {
        _qnd_op_desc desc{};
        desc.op_type = QND_OP_PLACEHOLDER;
        desc.name = name;
        desc.params.placeholder.tensor_info = {dtype, layout, {1, 2, 3, 4, 5}};
        _qnd_op* op = nullptr;
        EXPECT_EQ(qndCreateOperation(graph, &desc, &op), QND_OK) << CustomError();
        return op;
    }

    _qnd_op_desc Custom(const char* name, uint64_t count, _qnd_op** inputs, const void* attributes = nullptr,
                        uint64_t size = 0)
    {
        _qnd_op_desc desc{};
        desc.op_type = type;
        desc.name = name;
        desc.params.custom = {count, inputs, size, attributes};
        return desc;
    }

    size_t Count()
    {
        size_t count = 0;
        EXPECT_EQ(qndGetNumGraphOperations(graph, &count), QND_OK);
        return count;
    }

    _qnd_graph* graph = nullptr;
    _qnd_op_type type = static_cast<_qnd_op_type>(0);
};

TEST_F(QndCustomOps, CallbackSeesInputsAndTheAttributeCopyOnce)
{
    _qnd_op* inputs[] = {Input("a", QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW),
                         Input("b", QND_DTYPE_FLOAT16, QND_LAYOUT_NHWC)};
    const unsigned char attributes[6] = {1, 2, 3, 4, 5, 6};
    g_attributeSize = sizeof(attributes);
    _qnd_op_desc desc = Custom("blend", 2, inputs, attributes, sizeof(attributes));
    _qnd_op* op = nullptr;
    ASSERT_EQ(qndCreateOperation(graph, &desc, &op), QND_OK) << CustomError();
    ASSERT_NE(op, nullptr);

    ASSERT_EQ(g_calls.size(), 1u);
    const CallbackCall& call = g_calls[0];
    EXPECT_EQ(call.numInputs, 2u);
    ASSERT_EQ(call.infos.size(), 2u);
    EXPECT_EQ(call.infos[0].dtype, QND_DTYPE_FLOAT32);
    EXPECT_EQ(call.infos[0].layout, QND_LAYOUT_NCHW);
    EXPECT_EQ(call.infos[1].dtype, QND_DTYPE_FLOAT16);
    EXPECT_EQ(call.infos[1].layout, QND_LAYOUT_NHWC);
    for (const _qnd_tensor_info& info : call.infos)
        for (uint32_t dim : info.shape)
            EXPECT_EQ(dim, 0u);
    EXPECT_NE(call.attributes, static_cast<const void*>(attributes));
    EXPECT_EQ(call.attributeBytes, std::vector<unsigned char>(attributes, attributes + 6));
    EXPECT_EQ(call.reserved, 0u);

    // Read back as refused, under the records' common custom type name.
    _qnd_op_desc read{};
    EXPECT_EQ(qndGetOperationDesc(op, &read), QND_ERROR_UNSUPPORTED);
    EXPECT_EQ(CustomError(), "Cannot get description for operation: blend:Custom");
    EXPECT_EQ(read.op_type, type);
    EXPECT_EQ(Count(), 3u);
}

TEST_F(QndCustomOps, CallbackRunsBeforeTheGraphChecksAndNotOnEarlierFailures)
{
    _qnd_op* a = Input("a", QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW);
    _qnd_op* nc = Input("nc", QND_DTYPE_FLOAT32, QND_LAYOUT_NC);
    _qnd_op* inputs[] = {a};
    _qnd_op* mixed[] = {a, nc};
    _qnd_op* op = nullptr;

    _qnd_op_desc plain = Custom("plain", 1, inputs);
    ASSERT_EQ(qndCreateOperation(graph, &plain, &op), QND_OK) << CustomError();
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].attributes, nullptr);

    const struct
    {
        _qnd_op_desc desc;
        _qnd_status status;
        const char* message;
        size_t calls;
    } cases[] = {
        // The name is taken: refused by the graph after the callback ran.
        {Custom("plain", 1, inputs), QND_ERROR_INTERNAL,
         "Operation is already in graph: plain:Blend, prev: plain:Blend", 2},
        // No inputs: no data type, again after the callback.
        {Custom("lonely", 0, nullptr), QND_ERROR_INTERNAL, "Unspecified operation output data type", 3},
        {Custom("no array", 2, nullptr), QND_ERROR_BAD_PARAMETER, "Bad inputs parameter", 3},
        {Custom("mixed", 2, mixed), QND_ERROR_INTERNAL, "Cannot convert NCHW layout to NC", 3},
        {Custom(nullptr, 1, inputs), QND_ERROR_BAD_PARAMETER, "Bad name parameter", 3},
    };
    for (const auto& c : cases) {
        _qnd_op* kept = reinterpret_cast<_qnd_op*>(0x1);
        EXPECT_EQ(qndCreateOperation(graph, &c.desc, &kept), c.status) << c.message;
        EXPECT_EQ(CustomError(), c.message);
        EXPECT_EQ(kept, reinterpret_cast<_qnd_op*>(0x1));
        EXPECT_EQ(g_calls.size(), c.calls) << c.message;
    }
    EXPECT_EQ(g_calls[1].numInputs, 1u);
    EXPECT_EQ(g_calls[2].numInputs, 0u);
    EXPECT_EQ(Count(), 3u);
}

} // namespace
