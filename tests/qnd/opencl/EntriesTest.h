/*
 * Runs tests against a context built on a command queue that the fixture creates and owns. SetUp
 * makes the queue, then the context on it, then an empty graph; a test adds operations to that
 * graph before it asks CreateModel for a model. Tensors from NewTensor are remembered in a list,
 * so TearDown can release them before the graph, context and queue. Contents pass as raw bytes,
 * which lets tests compare results exactly.
 */
#pragma once

// A fixture for tests that drive models through the C entries: a context
// on a caller's PoCL queue, one graph to fill with operations, tensors made
// and released by the fixture, and host reads and writes through mapping.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <Ondrel_Brannox.h>

#include "brannox/Model.h"
#include "ClTestSupport.h"

namespace QndClTest {

inline const _qnd_access_mode kReadWrite = static_cast<_qnd_access_mode>(310);

// The steps of 0.25 are exact in binary for small values: FloatBytes(3, 1.0f) holds 1, 1.25 and
// 1.5 in 12 bytes.
inline std::vector<unsigned char> FloatBytes(size_t count, float first)
{
    std::vector<float> values(count);
    for (size_t i = 0; i < count; ++i)
        values[i] = first + 0.25f * float(i);
    std::vector<unsigned char> bytes(count * sizeof(float));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

// Graphs, tensors and models through the C entries on a caller's queue.
class EntriesTest : public DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that call, so it is checked
        // here before the device list is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        cl_int status = CL_SUCCESS;
        m_callerQueue = clCreateCommandQueue(m_context, m_context.GetDevices().at(0), 0, &status);
        ASSERT_EQ(status, CL_SUCCESS);
        qndSetLoggingEnabled(QND_FALSE);
        ASSERT_EQ(qndCreateContextFromClQueue(m_callerQueue, &m_qnd), QND_OK) << LastError();
        ASSERT_EQ(qndCreateGraph(&m_graph), QND_OK);
    }
    void TearDown() override
    {
        // Release runs in reverse order of creation. The null checks below cover a SetUp that
        // stopped early.
        for (_qnd_tensor* tensor : m_tensors)
            qndReleaseTensor(tensor);
        if (m_graph)
            qndReleaseGraph(m_graph);
        if (m_qnd)
            qndReleaseContext(m_qnd);
        if (m_callerQueue)
            clReleaseCommandQueue(m_callerQueue);
        qndSetLoggingEnabled(QND_TRUE);
        DeviceTest::TearDown();
    }

    // A failed ASSERT leaves only this helper, not the calling test.
    void AddPlaceholder(const char* name, _qnd_tensor_info info)
    {
        _qnd_op_desc desc{};
        desc.op_type = QND_OP_PLACEHOLDER;
        desc.name = name;
        desc.params.placeholder.tensor_info = info;
        _qnd_op* op = nullptr;
        ASSERT_EQ(qndCreateOperation(m_graph, &desc, &op), QND_OK) << LastError();
    }

    // The model is not recorded by the fixture, so TearDown does not release it.
    _qnd_model* CreateModel()
    {
        _qnd_model* model = nullptr;
        EXPECT_EQ(qndCreateModelFromGraph(m_qnd, m_graph, &model), QND_OK) << LastError();
        return model;
    }

    // The fixture owns the result, so a test must not release it. With empty bytes nothing is
    // written to the tensor.
    _qnd_tensor* NewTensor(const _qnd_tensor_info& info, const std::vector<unsigned char>& bytes = {})
    {
        _qnd_tensor* tensor = nullptr;
        EXPECT_EQ(qndCreateTensor(m_qnd, &info, kReadWrite, &tensor), QND_OK) << LastError();
        m_tensors.push_back(tensor);
        if (!bytes.empty())
            Write(tensor, bytes);
        return tensor;
    }

    void Write(_qnd_tensor* tensor, const std::vector<unsigned char>& bytes)
    {
        void* data = nullptr;
        size_t size = 0;
        ASSERT_EQ(qndMapTensor(tensor, &data, &size), QND_OK) << LastError();
        // The sizes must match exactly, since the copy below takes its length from the mapping and
        // reads that much from the vector.
        ASSERT_EQ(size, bytes.size());
        std::memcpy(data, bytes.data(), size);
        ASSERT_EQ(qndUnmapTensor(tensor, data), QND_OK) << LastError();
    }

    std::vector<unsigned char> Read(_qnd_tensor* tensor)
    {
        void* data = nullptr;
        size_t size = 0;
        EXPECT_EQ(qndMapTensor(tensor, &data, &size), QND_OK) << LastError();
        // The bytes are copied out before unmapping, after which the pointer may no longer be
        // used.
        std::vector<unsigned char> bytes(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
        EXPECT_EQ(qndUnmapTensor(tensor, data), QND_OK) << LastError();
        return bytes;
    }

    // The cast to a reference throws std::bad_cast for another kind of model. The graph reference
    // must not be used after the model is released.
    static const QND::Graph<QND::Operation>& GraphOf(_qnd_model* model)
    {
        return dynamic_cast<QND::Brannox::Model&>(*QND::ModelBase::FromHandle(model)).GetGraph();
    }

    cl_command_queue m_callerQueue = nullptr;
    _qnd_context* m_qnd = nullptr;
    _qnd_graph* m_graph = nullptr;
    std::vector<_qnd_tensor*> m_tensors;
};

} // namespace QndClTest
