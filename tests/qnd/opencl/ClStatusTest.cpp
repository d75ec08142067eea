// Status texts and the status check, the device choice over device records
// (no device needed), and the extension-list match.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brannox/cl/Context.h"
#include "brannox/cl/Devices.h"
#include "brannox/cl/Status.h"
#include "ClTestSupport.h"
#include "Thrown.h"

namespace {

namespace CL = QND::Brannox::CL;
using QndClTest::RuntimeError;
using QndTest::Thrown;

TEST(QndClStatus, NamesMatchTheHeaderCodes)
{
    // Each name against the header's value of the same name.
#define QND_STATUS_ROW(name) {name, #name}
    // The macro writes each constant once and gets two things from it: the expanded value from the
    // header, and through # the unexpanded spelling. CL_DEVICE_NOT_FOUND thus becomes {-1,
    // "CL_DEVICE_NOT_FOUND"}, so a row cannot pair a name with the wrong number.
    const struct
    {
        int status;
        const char* name;
    } rows[] = {
        QND_STATUS_ROW(CL_SUCCESS),
        QND_STATUS_ROW(CL_DEVICE_NOT_FOUND),
        QND_STATUS_ROW(CL_COMPILER_NOT_AVAILABLE),
        QND_STATUS_ROW(CL_MEM_OBJECT_ALLOCATION_FAILURE),
        QND_STATUS_ROW(CL_BUILD_PROGRAM_FAILURE),
        QND_STATUS_ROW(CL_MISALIGNED_SUB_BUFFER_OFFSET),
        QND_STATUS_ROW(CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST),
        QND_STATUS_ROW(CL_KERNEL_ARG_INFO_NOT_AVAILABLE),
        QND_STATUS_ROW(CL_INVALID_VALUE),
        QND_STATUS_ROW(CL_INVALID_COMMAND_QUEUE),
        QND_STATUS_ROW(CL_INVALID_BINARY),
        QND_STATUS_ROW(CL_INVALID_KERNEL_NAME),
        QND_STATUS_ROW(CL_INVALID_WORK_DIMENSION),
        QND_STATUS_ROW(CL_INVALID_BUFFER_SIZE),
        QND_STATUS_ROW(CL_INVALID_GLOBAL_WORK_SIZE),
        QND_STATUS_ROW(CL_INVALID_DEVICE_PARTITION_COUNT),
    };
#undef QND_STATUS_ROW
    for (const auto& row : rows)
        EXPECT_STREQ(CL::GetStatusString(row.status), row.name) << row.status;
    // The last two 2.0 codes, beyond the 1.2 header this layer compiles
    // against.
    EXPECT_STREQ(CL::GetStatusString(-69), "CL_INVALID_PIPE_SIZE");
    EXPECT_STREQ(CL::GetStatusString(-70), "CL_INVALID_DEVICE_QUEUE");
    // Codes without a name: three from the gap between -19 and -30, one just past -70, two far
    // below, and two positive ones. Each must still give a readable text, because CheckStatus puts
    // it into its message.
    for (int unknown : {-20, -25, -29, -71, -1001, -9999, 1, 5})
        EXPECT_STREQ(CL::GetStatusString(unknown), "unknown") << unknown;
}

TEST(QndClStatus, CheckThrowsARuntimeErrorNamingTheCall)
{
    EXPECT_NO_THROW(CL::CheckStatus("clFinish(m_queue)", 0));
    // The message keeps the call text only up to its first parenthesis, so "clFlush(a(b))" is
    // reported as clFlush. A code without a name still shows its number, a positive code throws
    // like a negative one, and an empty call text leaves just the leading blank.
    const struct
    {
        const char* call;
        int status;
        const char* message;
    } rows[] = {
        {"clFinish(m_queue)", -36, "clFinish failed, status: CL_INVALID_COMMAND_QUEUE (-36)"},
        {"clCreateBuffer", -61, "clCreateBuffer failed, status: CL_INVALID_BUFFER_SIZE (-61)"},
        {"clFlush(a(b))", -25, "clFlush failed, status: unknown (-25)"},
        {"clFlush", 3, "clFlush failed, status: unknown (3)"},
        {"", -5, " failed, status: CL_OUT_OF_RESOURCES (-5)"},
    };
    // RuntimeError returns "" when nothing is thrown. No expected message is empty, so a missing
    // throw fails here too.
    for (const auto& row : rows)
        EXPECT_EQ(RuntimeError([&] { CL::CheckStatus(row.call, row.status); }), row.message);
}

cl_platform_id Platform(uintptr_t n)
{
    // The handles are plain integers in pointer form, good only for filling records. They must
    // never reach an OpenCL call, which would dereference them.
    return reinterpret_cast<cl_platform_id>(n);
}
cl_device_id Device(uintptr_t n)
{
    return reinterpret_cast<cl_device_id>(n);
}

TEST(QndClDeviceChoice, IndexOverAllPlatforms)
{
    // The second record has the DEFAULT bit beside GPU, so the type has to be tested as a bit
    // mask. A comparison for equality with GPU would drop this record and break index 2 below.
    const std::vector<CL::DeviceRecord> two_gpus = {
        {Platform(1), Device(11), CL_DEVICE_TYPE_GPU},
        {Platform(2), Device(21), CL_DEVICE_TYPE_GPU | CL_DEVICE_TYPE_DEFAULT},
    };
    // The requested index counts from 1, and 0 means the first usable device. The result is a
    // zero-based position in the records, so 0 and 1 both give position 0, and 2 gives position 1.
    EXPECT_EQ(CL::ChooseDevice(two_gpus, 0, false), 0u);
    EXPECT_EQ(CL::ChooseDevice(two_gpus, 1, false), 0u);
    EXPECT_EQ(CL::ChooseDevice(two_gpus, 2, false), 1u);
    const auto bad = Thrown([&] { CL::ChooseDevice(two_gpus, 3, false); });
    EXPECT_EQ(bad.first, QND_ERROR_BAD_PARAMETER);
    EXPECT_EQ(bad.second, "Bad device_idx: 3, devices found: 2");
    // The largest 32-bit value must be refused like any other index past the end, and be printed
    // unsigned rather than as -1.
    const auto huge = Thrown([&] { CL::ChooseDevice(two_gpus, 4294967295u, false); });
    EXPECT_EQ(huge.second, "Bad device_idx: 4294967295, devices found: 2");
}

TEST(QndClDeviceChoice, CpuDevicesOnlyUnderTheSwitch)
{
    // A CPU-only platform listed before a GPU platform.
    const std::vector<CL::DeviceRecord> records = {
        {Platform(1), Device(11), CL_DEVICE_TYPE_CPU},
        {Platform(2), Device(21), CL_DEVICE_TYPE_GPU},
        {Platform(2), Device(22), CL_DEVICE_TYPE_ACCELERATOR},
    };
    // The CPU record is passed over when counting, but the result is still a position in the full
    // list: the first usable device is record 1, not 0.
    EXPECT_EQ(CL::ChooseDevice(records, 1, false), 1u);
    EXPECT_EQ(Thrown([&] { CL::ChooseDevice(records, 2, false); }).second, "Bad device_idx: 2, devices found: 1");
    EXPECT_EQ(CL::ChooseDevice(records, 1, true), 0u);
    EXPECT_EQ(CL::ChooseDevice(records, 2, true), 1u);
    // Three records, yet two devices found: the switch admits the CPU, while the accelerator stays
    // out either way.
    EXPECT_EQ(Thrown([&] { CL::ChooseDevice(records, 3, true); }).second, "Bad device_idx: 3, devices found: 2");

    const std::vector<CL::DeviceRecord> cpu_only = {{Platform(1), Device(11), CL_DEVICE_TYPE_CPU}};
    // With no usable device the error is the internal one, not a bad parameter, since no index
    // could have succeeded.
    for (const auto& records_of : {std::vector<CL::DeviceRecord>{}, cpu_only}) {
        const auto none = Thrown([&] { CL::ChooseDevice(records_of, 0, false); });
        EXPECT_EQ(none.first, QND_ERROR_INTERNAL);
        EXPECT_EQ(none.second, "Unable to find any OpenCL devices");
    }
}

TEST(QndClContext, ExtensionListMatch)
{
    using CL::Details::HasExtension;
    // A string holding one zero character, like the terminator that OpenCL counts in its text
    // sizes. It needs the count constructor, as a literal "\0" would convert to an empty string.
    const std::string z(1, '\0');
    EXPECT_TRUE(HasExtension("cl_khr_fp64 cl_khr_fp16 " + z, "cl_khr_fp16"));
    // The last word without a trailing blank, with or without the zero.
    EXPECT_TRUE(HasExtension("cl_khr_fp64 cl_khr_fp16" + z, "cl_khr_fp16"));
    EXPECT_TRUE(HasExtension("cl_khr_fp16", "cl_khr_fp16"));
    // Only whole words match: here the name is followed by another character, and in the next
    // check it is the tail of a longer word.
    EXPECT_FALSE(HasExtension("cl_khr_fp64 cl_khr_fp16x" + z, "cl_khr_fp16"));
    EXPECT_FALSE(HasExtension("my_cl_khr_fp16 " + z, "cl_khr_fp16"));
    EXPECT_FALSE(HasExtension("", "cl_khr_fp16"));
    EXPECT_FALSE(HasExtension(z, "cl_khr_fp16"));
}

} // namespace
