// A host makes an inference context on the library's own choice of device
// and moves data through tensors, with the qnd* entries of the shared
// library alone; a second tensor over the first one's OpenCL buffer sees the
// same bytes.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <Ondrel_Brannox.h>

namespace {

std::string HostLastError()
{
    const char* text = qndGetLastError(nullptr);
    return text ? text : "(null)";
}

TEST(QndHostContext, TensorsOnTheDefaultContext)
{
    const char* cpuAsGpu = std::getenv("KVN_CPU_AS_GPU");
    if (!cpuAsGpu || std::string(cpuAsGpu) != "1")
        GTEST_SKIP() << "KVN_CPU_AS_GPU=1 is needed for PoCL's device";
    qndSetLoggingEnabled(QND_FALSE);
    _qnd_context* context = nullptr;
    ASSERT_EQ(qndCreateDefaultContext(nullptr, &context), QND_OK) << HostLastError();

    const _qnd_tensor_info info = {QND_DTYPE_FLOAT32, QND_LAYOUT_NHWC, {1, 2, 2, 3}};
    _qnd_tensor* written = nullptr;
    ASSERT_EQ(qndCreateTensor(context, &info, QND_ACCESS_WRITE, &written), QND_OK) << HostLastError();
    void* data = nullptr;
    size_t size = 0;
    ASSERT_EQ(qndMapTensor(written, &data, &size), QND_OK) << HostLastError();
    ASSERT_EQ(size, 48u);
    std::vector<float> values(12);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = 0.5f * float(i);
    std::memcpy(data, values.data(), size);
    ASSERT_EQ(qndUnmapTensor(written, data), QND_OK) << HostLastError();

    _cl_mem* buffer = nullptr;
    ASSERT_EQ(qndGetClBufferFromTensor(written, &buffer), QND_OK) << HostLastError();
    _qnd_tensor* read = nullptr;
    ASSERT_EQ(qndCreateTensorFromClBuffer(context, buffer, &info, QND_ACCESS_READ, &read), QND_OK) << HostLastError();
    qndReleaseTensor(written);
    qndReleaseContext(context);

    ASSERT_EQ(qndMapTensor(read, &data, nullptr), QND_OK) << HostLastError();
    EXPECT_EQ(std::memcmp(data, values.data(), 48), 0);
    EXPECT_EQ(qndUnmapTensor(read, data), QND_OK) << HostLastError();
    qndReleaseTensor(read);
}

} // namespace
