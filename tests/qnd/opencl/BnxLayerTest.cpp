// Our primitives layer and its wrappers: status texts and the status check,
// the handle on a PoCL queue (the queue it reports, its reference, failures
// that leave nothing behind) and descriptors read back.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brannox/bnx/Calls.h"
#include "brannox/bnx/Handle.h"
#include "brannox/bnx/Status.h"
#include "brannox/bnx/TensorDesc.h"
#include "brannox/primitives/Brannox.h"
#include "ClTestSupport.h"

namespace {

namespace Bnx = QND::Brannox::Bnx;
using QndClTest::RefCount;
using QndClTest::RuntimeError;

class QndBnxLayer : public QndClTest::DeviceTest
{
protected:
    void SetUp() override
    {
        Bnx::Calls::Reset();
        DeviceTest::SetUp();
    }
    void TearDown() override
    {
        Bnx::Calls::Reset();
        DeviceTest::TearDown();
    }
};

TEST(QndBnxStatus, TextsAndCheck)
{
    const std::vector<std::string> names = {
        "brannoxStatusSuccess",       "brannoxStatusNotInitialized", "brannoxStatusInvalidValue",
        "brannoxStatusBadParm",       "brannoxStatusAllocFailed",    "brannoxStatusInternalError",
        "brannoxStatusNotImplemented", "brannoxStatusUnknownError"};
    for (int status = 0; status < 8; ++status)
        EXPECT_EQ(Bnx::GetStatusString(brannoxStatus_t(status)), names[status]) << status;
    EXPECT_STREQ(Bnx::GetStatusString(brannoxStatus_t(8)), "unknown");
    EXPECT_STREQ(Bnx::GetStatusString(brannoxStatus_t(-1)), "unknown");

    EXPECT_NO_THROW(Bnx::CheckStatus("brannoxDestroy(m_handle)", brannoxStatusSuccess));
    EXPECT_EQ(RuntimeError([] { Bnx::CheckStatus("brannoxCreateWithStream(&m_handle, queue)", brannoxStatusBadParm); }),
              "brannoxCreateWithStream failed, status: brannoxStatusBadParm (3)");
    EXPECT_EQ(RuntimeError([] { Bnx::CheckStatus("brannoxGetStream", brannoxStatus_t(8)); }),
              "brannoxGetStream failed, status: unknown (8)");
}

TEST_F(QndBnxLayer, HandleKeepsItsQueueUntilDestroyed)
{
    brannoxHandle* handle = nullptr;
    EXPECT_EQ(brannoxCreateWithStream(nullptr, m_queue), brannoxStatusBadParm);
    EXPECT_EQ(brannoxCreateWithStream(&handle, nullptr), brannoxStatusBadParm);
    EXPECT_EQ(handle, nullptr);

    const cl_uint before = RefCount(m_queue);
    {
        Bnx::Handle wrapped(m_queue);
        EXPECT_NE(static_cast<brannoxHandle*>(wrapped), nullptr);
        EXPECT_EQ(wrapped.Queue(), static_cast<cl_command_queue>(m_queue));
        EXPECT_EQ(RefCount(m_queue), before + 1);
    }
    EXPECT_EQ(RefCount(m_queue), before);
    EXPECT_EQ(Bnx::Calls::Count(Bnx::Call::brannoxDestroy), 1u);
}

// A failing call is thrown with its text; a handle made before the failure
// is destroyed and the queue's reference given back.
TEST_F(QndBnxLayer, FailedHandleLeavesNothingBehind)
{
    const cl_uint before = RefCount(m_queue);
    Bnx::Calls::InjectFailure(Bnx::Call::brannoxCreateWithStream, brannoxStatusBadParm);
    EXPECT_EQ(RuntimeError([&] { Bnx::Handle handle(m_queue); }),
              "brannoxCreateWithStream failed, status: brannoxStatusBadParm (3)");
    EXPECT_EQ(Bnx::Calls::Count(Bnx::Call::brannoxDestroy), 0u);

    Bnx::Calls::InjectFailure(Bnx::Call::brannoxGetStream, brannoxStatusInternalError);
    EXPECT_EQ(RuntimeError([&] { Bnx::Handle handle(m_queue); }),
              "brannoxGetStream failed, status: brannoxStatusInternalError (5)");
    EXPECT_EQ(Bnx::Calls::Count(Bnx::Call::brannoxDestroy), 1u);
    EXPECT_EQ(RefCount(m_queue), before);
}

TEST(QndBnxDescriptor, SetReadBackAndRefusals)
{
    brannoxTensorDescriptor* desc = nullptr;
    ASSERT_EQ(brannoxCreateTensorDescriptor(&desc), brannoxStatusSuccess);
    const int dims[] = {1, 3, 4, 6};
    const int strides[] = {72, 1, 18, 3};
    ASSERT_EQ(brannoxSetTensorDescriptor(desc, brannoxHalf, 4, dims, strides), brannoxStatusSuccess);

    const int negative[] = {1, -3, 4, 6};
    const int nine[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(brannoxSetTensorDescriptor(desc, brannoxFloat, 4, negative, strides), brannoxStatusBadParm);
    EXPECT_EQ(brannoxSetTensorDescriptor(desc, brannoxFloat, 4, strides, negative), brannoxStatusBadParm);
    EXPECT_EQ(brannoxSetTensorDescriptor(desc, brannoxFloat, 9, nine, nine), brannoxStatusBadParm);
    EXPECT_EQ(brannoxSetTensorDescriptor(desc, brannoxFloat, -1, dims, strides), brannoxStatusBadParm);
    EXPECT_EQ(brannoxSetTensorDescriptor(desc, brannoxDataType_t(3), 4, dims, strides), brannoxStatusBadParm);
    EXPECT_EQ(brannoxSetTensorDescriptor(desc, brannoxFloat, 4, nullptr, strides), brannoxStatusBadParm);
    EXPECT_EQ(brannoxSetTensorDescriptor(nullptr, brannoxFloat, 4, dims, strides), brannoxStatusBadParm);

    // Every refusal left the first description in place.
    brannoxDataType_t type = brannoxInt32;
    int count = 0;
    int readDims[8] = {};
    int readStrides[8] = {};
    ASSERT_EQ(brannoxGetTensorDescriptor(desc, 8, &type, &count, readDims, readStrides), brannoxStatusSuccess);
    EXPECT_EQ(type, brannoxHalf);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(std::vector<int>(readDims, readDims + 4), std::vector<int>(dims, dims + 4));
    EXPECT_EQ(std::vector<int>(readStrides, readStrides + 4), std::vector<int>(strides, strides + 4));
    EXPECT_EQ(brannoxDestroyTensorDescriptor(desc), brannoxStatusSuccess);
    EXPECT_EQ(brannoxCreateTensorDescriptor(nullptr), brannoxStatusBadParm);
}

TEST(QndBnxDescriptor, FailedCreationIsThrown)
{
    Bnx::Calls::Reset();
    Bnx::Calls::InjectFailure(Bnx::Call::brannoxCreateTensorDescriptor, brannoxStatusAllocFailed);
    EXPECT_EQ(RuntimeError([] { Bnx::TensorDesc desc; }),
              "brannoxCreateTensorDescriptor failed, status: brannoxStatusAllocFailed (4)");
    // Nothing was made, so nothing is destroyed.
    EXPECT_EQ(Bnx::Calls::Count(Bnx::Call::brannoxDestroyTensorDescriptor), 0u);
    Bnx::Calls::Reset();
}

} // namespace
