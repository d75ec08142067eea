// The C interface as a host drives it: the frame (statuses, last error,
// DEBUG and ERROR lines), the object registry and deletion in any order,
// version checks, device queries, the context over the host's OpenCL
// objects, images, filters with their setters, and queues.

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "EngineTestSupport.h"
#include "FilterDeviceSupport.h"
#include "InterfaceFixture.h"
#include "GainFilterSupport.h"

#include <Logging.h>
#include <engine/Context.h>
#include <engine/Filter.h>
#include <engine/Queue.h>
#include <interface/Exception.h>
#include <interface/FilterEntries.h>
#include <interface/ObjectRegistry.h>
#include <tools/StringUtils.h>

#include <kvn/DeviceCL.h>

#include <Ferrow.h>
#include <Ferrow_cl.h>
#include <Ferrow_gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

// Every line of the program is logged: the level is read once, at the first
// logging site, which no code reaches before this initialiser.
// (A child run of the program, RunChild below, keeps the level its parent
// gave it.)
const bool g_debugLevel = [] {
    // The variable is set only by RunChild, so its absence marks the parent run. The last argument
    // of setenv overwrites a level exported by the shell, so tests that compare DEBUG output don't
    // depend on the caller's environment.
    if (!std::getenv("FERROW_CHILD_LEVEL"))
        setenv("FWX_LOG_LEVEL", "5", 1);
    return true;
}();

// Builds the text the library logs for a pointer: the word nullptr for null, otherwise lower-case
// hex without padding. DebugLinesAreExact and NumericSetterDebugLines paste the result into whole
// expected lines, so a change of format here breaks both.
std::string Hex(const void* p)
{
    if (!p)
        return "nullptr";
    char text[32];
    std::snprintf(text, sizeof(text), "0x%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)));
    return text;
}

// Asks the exception class directly and returns a string of its own, so a later failing call can't
// change a text that a test has already fetched.
std::string LastError()
{
    return fwx::Exception::LastErrorMessage();
}

// Error messages end with " at " and a source position that moves with every edit, so the tests
// compare only the stable front part. rfind from position 0 can match at the very start only and
// doesn't scan the rest of the text.
bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.rfind(prefix, 0) == 0;
}

// Packs a version as the interface takes it: major from bit 56, minor from bit 48, patch from bit
// 32, build in the low 32 bits. Version(1, 6, 2, 0) gives 0x0106000200000000. The fields aren't
// masked, so a value too large for its field would spill into the next one.
uint64_t Version(uint64_t major, uint64_t minor, uint64_t patch, uint64_t build)
{
    return (major << 56) | (minor << 48) | (patch << 32) | build;
}

// A filter type whose parameters cover every setter: a float list, one and
// three unsigned values, a text, an object and an object list. No pass and
// no rectangle support.
constexpr unsigned kParamsType = 3;
// Runs as the builder of kParamsType once the fixture's SetUp has registered it. The literal types
// choose each parameter's value type: 0u makes "count" unsigned, and the cast null makes "mask" an
// object. "values" starts with one element, so a later set to an empty list is a visible change.
void BuildParams(fwx::Filter& filter)
{
    filter.description = "Parameters";
    filter.AddUserParameter(std::make_shared<fwx::FilterParameter>("values", fwx::FloatList{1.0f}, ""));
    filter.AddUserParameter(std::make_shared<fwx::FilterParameter>("count", 0u, ""));
    filter.AddUserParameter(std::make_shared<fwx::FilterParameter>("size3", fwx::uint3{0, 0, 0}, ""));
    filter.AddUserParameter(std::make_shared<fwx::FilterParameter>("label", std::string("none"), ""));
    filter.AddUserParameter(std::make_shared<fwx::FilterParameter>("mask", static_cast<fwx::Object*>(nullptr), ""));
    filter.AddUserParameter(std::make_shared<fwx::FilterParameter>("layers", fwx::ObjectList{}, ""));
}

// A handle is the object's own address, so the cast is all it takes. Nothing is looked up in the
// registry here: the argument must be a live filter handle.
fwx::Filter* F(fwx_image_filter filter)
{
    return reinterpret_cast<fwx::Filter*>(filter);
}

// This program run again with only `test`, FWX_LOG_LEVEL and
// FERROW_CHILD_LEVEL set to `level`.
childprocess::ChildRun RunChild(const std::string& test, int level)
{
    // Both variables carry the level for different readers: the logger takes FWX_LOG_LEVEL, while
    // FERROW_CHILD_LEVEL stops the child's static initialiser from forcing level 5 and tells the
    // tests they run in a child.
    const std::string value = std::to_string(level);
    return childprocess::RunChild(test, {{"FWX_LOG_LEVEL", value}, {"FERROW_CHILD_LEVEL", value}});
}

// Counts lines that begin with the prefix. The same text in the middle of a line doesn't count,
// and a last line without a newline still does. Each comparison adds 0 or 1.
size_t Lines(const std::string& text, const std::string& prefix)
{
    size_t count = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        count += StartsWith(line, prefix);
    return count;
}

TEST(FerrowInterfaceFrame, LogLevelIsDebugForTheWholeProgram)
{
    ASSERT_TRUE(g_debugLevel);
    // In a child the level is whatever the parent chose, so the fixed value 5 holds for the parent
    // alone.
    if (!std::getenv("FERROW_CHILD_LEVEL")) {
        EXPECT_EQ(GetLogger().GetLoggingLevel(), 5);
    }
}

// The child's part of the next test: a fresh process's last error, then two
// failing calls (one after the version lines).
TEST(FerrowInterfaceChild, FailingCalls)
{
    // Started on its own this test would prove nothing, because its printed lines are checked by
    // the parent, so it skips unless RunChild has set the variable.
    if (!std::getenv("FERROW_CHILD_LEVEL"))
        GTEST_SKIP() << "run by FerrowInterfaceFrame.LinesFollowTheLogLevel";
    // Printed before the first failing call, so the brackets must be empty. The parent looks for
    // exactly "last error []".
    std::printf("last error [%s]\n", fwxGetLastErrorMessage());
    std::fflush(stdout);
    EXPECT_EQ(fwxFlushQueue(nullptr), FWX_ERROR_INVALID_QUEUE);
    fwx_context context = nullptr;
    // The version is accepted, which writes the version lines, and then the device lookup fails
    // because this backend has no devices. The returned code speaks of the context while the last
    // error keeps the device text.
    EXPECT_EQ(fwxCreateContext(FWX_API_VERSION, FWX_BACKEND_API_METAL, 0, nullptr, &context),
              FWX_ERROR_INVALID_CONTEXT);
    std::printf("last error [%s]\n", fwxGetLastErrorMessage());
    std::fflush(stdout);
}

// Runs the child once per level and counts its lines. The expected thresholds are 1 for MSG, 2 for
// ERROR, 4 for INFO and 5 for DEBUG; ERROR lines are looked for on stderr and the others on
// stdout. At level 4, for instance, the child must give two ERROR lines, one INFO line, one MSG
// line and no DEBUG line.
TEST(FerrowInterfaceFrame, LinesFollowTheLogLevel)
{
    // If the whole program is started with the child variable set, this test would otherwise start
    // six more processes with levels of its own.
    if (std::getenv("FERROW_CHILD_LEVEL"))
        GTEST_SKIP() << "only the parent runs children";
    const std::string version = GetVersionString(FWX_API_VERSION);
    for (int level = 0; level <= 5; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        const childprocess::ChildRun run = RunChild("FerrowInterfaceChild.FailingCalls", level);
        // The child's own EXPECTs count as well: if it failed, its output isn't worth counting, so
        // both streams are shown and the test stops.
        ASSERT_TRUE(run.Succeeded()) << run.out << run.err;
        EXPECT_NE(run.out.find("last error []\n"), std::string::npos) << run.out;
        // Checked at every level, 0 included: the last error is recorded even when the level keeps
        // its ERROR line from being written.
        EXPECT_NE(run.out.find("last error [Device 0 not available (total number of devices 0) at "), std::string::npos);
        // Two lines because the child makes two failing calls. Only one of them carries the queue
        // code, which the last check of the loop counts separately.
        EXPECT_EQ(Lines(run.err, "[ERROR@FWX]: "), level >= 2 ? 2u : 0u) << run.err;
        EXPECT_EQ(Lines(run.out, "[DEBUG@FWX]: "), level >= 5 ? 2u : 0u) << run.out;
        EXPECT_EQ(Lines(run.out, "[DEBUG@FWX]: fwxFlushQueue called (with args: command_queue=nullptr)"),
                  level >= 5 ? 1u : 0u);
        EXPECT_EQ(Lines(run.out, "[INFO @FWX]: Requested FWX API version: " + version), level >= 4 ? 1u : 0u);
        EXPECT_EQ(Lines(run.out, "[MSG  @FWX]: Loaded FWX API version: " + version), level >= 1 ? 1u : 0u);
        EXPECT_EQ(Lines(run.err, "[ERROR@FWX]: FWX_ERROR_INVALID_QUEUE at file "), level >= 2 ? 1u : 0u);
    }
}

TEST(FerrowInterfaceFrame, ErrorCodeTexts)
{
    // The unknown codes are picked around the known ones: -4 and -13 are gaps inside the range, 1
    // and -25 lie just outside its two ends.
    const struct {
        int code;
        const char* text;
    } rows[] = {{0, "FWX_SUCCESS"},
                {-12, "FWX_ERROR_INVALID_PARAMETER"},
                {-24, "FWX_ERROR_UNSUPPORTED"},
                {-21, "FWX_ERROR_INTERNAL_ERROR"},
                {-4, "UNKNOWN_ERROR"},
                {-13, "UNKNOWN_ERROR"},
                {1, "UNKNOWN_ERROR"},
                {-25, "UNKNOWN_ERROR"}};
    for (const auto& row : rows)
        EXPECT_STREQ(fwxGetErrorCodeString(row.code), row.text) << row.code;
    // The description of a code is the same text as its name, for known and unknown codes alike.
    // The range from -40 to 5 reaches past both ends of the known codes.
    for (int code = -40; code <= 5; ++code)
        EXPECT_STREQ(fwxGetErrorCodeDescription(code), fwxGetErrorCodeString(code)) << code;
}

TEST(FerrowInterfaceFrame, DeleteOfNullOrUnknownObjectsFailsWithItsTextAndLeavesTheLastError)
{
    // Both streams are captured because the DEBUG line goes to stdout and the ERROR line to
    // stderr. Both captures are ended before the first check on the texts, so a failing check
    // prints normally.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(fwxObjectDelete(nullptr), FWX_ERROR_INVALID_PARAMETER);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(StartsWith(LastError(), "Argument obj is null at ")) << LastError();
    // The DEBUG line comes before the check that fails; the ERROR line names
    // the message, the file and the line.
    EXPECT_EQ(out, "[DEBUG@FWX]: fwxObjectDelete called (with args: obj=nullptr)\n");
    const std::string errorLine = "[ERROR@FWX]: Argument obj is null at file ObjectRegistry.cpp line ";
    // Must stop the test on a mismatch: the next line cuts the text at the prefix's length and
    // parses a number from there, which would throw on a shorter or different text.
    ASSERT_TRUE(StartsWith(err, errorLine)) << err;
    EXPECT_GT(std::stoi(err.substr(errorLine.size())), 0);
    EXPECT_EQ(err.back(), '\n');

    // The address of a local variable is not null but is in no registry, so this passes the null
    // check and reaches the lookup.
    int unknown = 0;
    EXPECT_EQ(fwxObjectDelete(&unknown), FWX_ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(StartsWith(LastError(), "Object not found at ")) << LastError();

    // A success changes nothing.
    fwx_int count = -1;
    EXPECT_EQ(fwxGetDeviceCount(FWX_BACKEND_API_METAL, &count), FWX_SUCCESS);
    EXPECT_TRUE(StartsWith(LastError(), "Object not found at "));
}

// Uses no fixture, so no context exists while it runs. The refused and accepted rows together give
// the rule for the loaded version 1.6.1: major and minor must be equal, the patch may be lower but
// not higher, and the build is ignored. So 1.6.0 passes and 1.6.2 doesn't.
TEST(FerrowInterfaceFrame, VersionIsCheckedBeforeAnyArgument)
{
    const std::string expected = "Loaded FWX module version (1.6.1) is incompatible with requested version (";
    const struct {
        uint64_t version;
        const char* text;
    } refused[] = {{Version(1, 6, 2, 0), "1.6.2"}, {Version(1, 5, 1, 0), "1.5.1"},
                   {Version(1, 7, 0, 0), "1.7.0"}, {Version(2, 6, 1, 0), "2.6.1"}};
    for (const auto& row : refused) {
        // Every pointer is null, yet the version error comes back, which shows that the version is
        // looked at before the arguments.
        EXPECT_EQ(fwxCreateContextFromOpenClContext(row.version, nullptr, nullptr, nullptr, nullptr, nullptr),
                  FWX_ERROR_INVALID_API_VERSION);
        // The closing ")." is part of the compared text, so the message must end the version after
        // the patch number and not print a build.
        EXPECT_TRUE(StartsWith(LastError(), expected + row.text + ").")) << LastError();
    }
    // Accepted versions (any build) go on to the null checks.
    int dummy = 0;
    for (uint64_t version : {Version(1, 6, 0, 0), Version(1, 6, 1, 0xdeadbeef), uint64_t(FWX_API_VERSION)}) {
        // Only the device is null; the other two arguments just need some non-null address, so the
        // message must name the device. The call fails before the address of the int could serve
        // as an OpenCL object.
        EXPECT_EQ(fwxCreateContextFromOpenClContext(version, &dummy, nullptr, &dummy, nullptr, nullptr),
                  FWX_ERROR_INVALID_PARAMETER);
        EXPECT_TRUE(StartsWith(LastError(), "Argument device is null at ")) << LastError();
    }
    // Neither a refused version nor a null argument may leave an object registered.
    EXPECT_TRUE(fwx::g_fwxObjects.empty());
}

TEST(FerrowInterfaceDevices, BackendsWithoutDevicesAndBadQueries)
{
    // Backends without devices, and the undefined value 7, are not an error for the count: it
    // succeeds and writes 0. The variable starts at -1 to show that it was written.
    for (fwx_uint backend : {1u, 2u, 7u}) {
        fwx_int count = -1;
        EXPECT_EQ(fwxGetDeviceCount(backend, &count), FWX_SUCCESS);
        EXPECT_EQ(count, 0);
        size_t size = 0;
        // With a total of 0 even index 0 is out of range, so a query that asks only for the size
        // fails too.
        EXPECT_EQ(fwxGetDeviceInfo(backend, 0, FWX_DEVICE_NAME, 0, nullptr, &size), FWX_ERROR_INVALID_PARAMETER);
        EXPECT_TRUE(StartsWith(LastError(), "Device 0 not available (total number of devices 0) at "));
    }
    EXPECT_EQ(fwxGetDeviceCount(FWX_BACKEND_API_OPENCL, nullptr), FWX_ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(StartsWith(LastError(), "Argument deviceCount is null at "));
    // One of the two outputs may be null but not both, because the call would then have nowhere to
    // put an answer.
    EXPECT_EQ(fwxGetDeviceInfo(FWX_BACKEND_API_OPENCL, 0, FWX_DEVICE_NAME, 8, nullptr, nullptr),
              FWX_ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(StartsWith(LastError(), "Argument data and size_ret are null at "));
}

// A shared context over the OpenCL objects of the fixture's device, and a
// registry emptied after every test.
class FerrowInterface : public FerrowContextFixture {
protected:
    void SetUp() override
    {
        // The base class runs first, since it provides m_ctx and the device. The builder must then
        // be registered before a test asks for Filter(kParamsType).
        FerrowContextFixture::SetUp();
        fwx::SetFilterBuilder(kParamsType, BuildParams);
    }
    void TearDown() override
    {
        // The base class deletes the objects first, and only then is the builder taken away. A
        // retired context is one whose handle is gone while other objects still need its device,
        // so a count above zero here means that some object outlived the test.
        FerrowContextFixture::TearDown();
        EXPECT_EQ(fwx::RetiredContextCount(), 0u);
        fwx::SetFilterBuilder(kParamsType, nullptr);
    }

    // Makes a float image with four components per pixel, so data must hold width * height * 4
    // floats; the length isn't checked. A failure is recorded with EXPECT, because ASSERT can't
    // leave a function that returns a value, and the caller then gets null.
    fwx_image Image(uint32_t width, uint32_t height, const std::vector<float>* data = nullptr)
    {
        const fwx_image_desc desc = Desc(width, height, 4, FWX_COMPONENT_TYPE_FLOAT32);
        fwx_image image = nullptr;
        EXPECT_EQ(fwxContextCreateImage(m_ctx, &desc, data ? data->data() : nullptr, &image), FWX_SUCCESS)
            << LastError();
        return image;
    }
    // Returns a copy, so a list fetched earlier doesn't follow later attaches or detaches. The
    // cast is unchecked: queue must be a live queue handle.
    static std::vector<fwx::Queue::Entry> Entries(fwx_command_queue queue)
    {
        return reinterpret_cast<fwx::Queue*>(queue)->Entries();
    }
    cl_uint RefCount(cl_context context)
    {
        // The status of the query isn't looked at; count starts at 0, so a failed query shows up
        // as a count of 0.
        cl_uint count = 0;
        __clewGetContextInfo(context, CL_CONTEXT_REFERENCE_COUNT, sizeof(count), &count, nullptr);
        return count;
    }
    // Commands still in flight hold the queue too: they finish first.
    cl_uint RefCount(cl_command_queue queue)
    {
        __clewFinish(queue);
        cl_uint count = 0;
        __clewGetCommandQueueInfo(queue, CL_QUEUE_REFERENCE_COUNT, sizeof(count), &count, nullptr);
        return count;
    }
    // The runtime drops the references of finished commands (to the queue,
    // and through their buffers and events to the context) on its own
    // threads, a moment after the finish returns: the count is read until it
    // reaches the expected value or two seconds have passed.
    template <class Handle>
    cl_uint SettledRefCount(Handle handle, cl_uint expected)
    {
        // Returns the last count read, whether it settled or not, so the caller's EXPECT prints
        // the real number when the wait runs out. The handle's type picks the RefCount overload,
        // and the one for queues also finishes the queue on each read.
        cl_uint count = RefCount(handle);
        for (int i = 0; i < 400 && count != expected; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            count = RefCount(handle);
        }
        return count;
    }
    // Valid only while m_ctx names a live context; the tests that delete m_ctx must not call it in
    // between.
    kvn::Device* ContextDevice() { return reinterpret_cast<fwx::Context*>(m_ctx)->GetDevice(); }

    // As a member it is constructed with the fixture and destroyed after TearDown, so it is still
    // there while TearDown deletes gain filters.
    gainfilter::GainRegistration m_gain;
};

// Each call looks up its handle and answers with the code of the kind it expects, not of the kind
// it was given: an image passed as a queue gives the queue's code. The same holds for a handle
// that has been deleted.
TEST_F(FerrowInterface, HandlesOfAnotherKindOrDeletedGiveTheExpectedKindsCode)
{
    fwx_image image = Image(8, 8);
    fwx_image_filter filter = Filter(gainfilter::kGainType);
    fwx_command_queue queue = Queue();
    EXPECT_EQ(fwxFlushQueue(reinterpret_cast<fwx_command_queue>(image)), FWX_ERROR_INVALID_QUEUE);
    EXPECT_TRUE(StartsWith(LastError(), "FWX_ERROR_INVALID_QUEUE at "));
    EXPECT_EQ(fwxSyncronizeQueue(reinterpret_cast<fwx_command_queue>(m_ctx)), FWX_ERROR_INVALID_QUEUE);
    EXPECT_EQ(fwxFlushQueue(queue), FWX_SUCCESS);
    EXPECT_EQ(fwxSyncronizeQueue(queue), FWX_SUCCESS);
    void* mapped = nullptr;
    // The output pointer is not written on failure, so mapped must still be null.
    EXPECT_EQ(fwxImageMap(reinterpret_cast<fwx_image>(filter), FWX_IMAGE_MAP_READ, &mapped), FWX_ERROR_INVALID_IMAGE);
    EXPECT_EQ(mapped, nullptr);
    // The variable filter is the wrong-kind context and the output at once. The failing call has
    // to leave it alone, because the deletes below still use it.
    EXPECT_EQ(fwxContextCreateImageFilter(reinterpret_cast<fwx_context>(filter), FWX_IMAGE_FILTER_GAUSSIAN_BLUR,
                                          &filter),
              FWX_ERROR_INVALID_CONTEXT);

    // Deleting one object leaves the others valid and in creation order;
    // a second delete finds nothing.
    EXPECT_EQ(fwxObjectDelete(filter), FWX_SUCCESS);
    // The creation order was context, image, filter, queue, so without the filter the other three
    // must remain in that order.
    const std::vector<fwx::Object*> expected = {reinterpret_cast<fwx::Object*>(m_ctx),
                                                reinterpret_cast<fwx::Object*>(image),
                                                reinterpret_cast<fwx::Object*>(queue)};
    EXPECT_EQ(fwx::g_fwxObjects, expected);
    EXPECT_EQ(fwxObjectDelete(filter), FWX_ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(StartsWith(LastError(), "Object not found at "));
    // "gain" is a name this filter type had, but the stale handle is refused before any name is
    // looked up.
    EXPECT_EQ(fwxImageFilterSetParameter1u(filter, "gain", 1), FWX_ERROR_INVALID_FILTER);
}

// Compares the whole of stdout, so an extra, missing or reordered line fails it. Three of the six
// calls fail on purpose; their ERROR lines go to stderr and don't appear in the expected text.
TEST_F(FerrowInterface, DebugLinesAreExact)
{
    fwx_command_queue queue = Queue();
    fwx_image_filter filter = Filter(kParamsType);
    const float values[] = {1.0f, 2.0f};
    // Taken before the capture starts because the expected lines contain the addresses of these
    // very objects.
    const std::string q = Hex(queue), f = Hex(filter), a = Hex(values);

    testing::internal::CaptureStdout();
    EXPECT_EQ(fwxFlushQueue(queue), FWX_SUCCESS);
    EXPECT_EQ(fwxImageFilterSetParameter3u(filter, "size3", 1, 2, 3), FWX_SUCCESS);
    EXPECT_EQ(fwxImageFilterSetParameterFloatArray(filter, "values", values, 2), FWX_SUCCESS);
    // The line "Set compute_type=7" is expected although the value is refused: the setter logs
    // first and checks afterwards.
    EXPECT_EQ(fwxImageFilterSetComputeType(filter, 7), FWX_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(fwxCommandQueueAttachImageFilterRect(queue, filter, nullptr, nullptr, 8, 16, 24, 32),
              FWX_ERROR_INVALID_IMAGE);
    EXPECT_EQ(fwxGetDeviceCount(7, nullptr), FWX_ERROR_INVALID_PARAMETER);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "[DEBUG@FWX]: fwxFlushQueue called (with args: command_queue=" + q + ")\n"
                   "[INFO @FWX]: Queue flushed " + q + "\n"
                   "[DEBUG@FWX]: Set parameter size3={1 2 3} for filter " + f + "\n"
                   "[DEBUG@FWX]: Set array values[2]=" + a + " for filter " + f + "\n"
                   "[DEBUG@FWX]: Set compute_type=7 for filter " + f + "\n"
                   "[DEBUG@FWX]: fwxCommandQueueAttachImageFilterRect called (with args: command_queue=" + q +
                   " image_filter=" + f + " input_image=nullptr output_image=nullptr rect={8 16 24 32})\n"
                   "[DEBUG@FWX]: fwxGetDeviceCount called (with args: backend_api_type=7 deviceCount=nullptr)\n");
    EXPECT_TRUE(StartsWith(LastError(), "Argument deviceCount is null at "));
}

TEST_F(FerrowInterface, SharedContextGivesBackTheCallersReferencesInEitherDeletionOrder)
{
    // These baselines include the references held by the fixture's own context. Deleting that
    // context must therefore bring each count down by exactly one, and every later round must
    // return to that lower number.
    const cl_uint contextRefs = RefCount(cl().m_context);
    const cl_uint queueRefs = RefCount(cl().m_commandQueue);
    EXPECT_EQ(fwxObjectDelete(m_ctx), FWX_SUCCESS);
    EXPECT_EQ(SettledRefCount(cl().m_context, contextRefs - 1), contextRefs - 1);
    EXPECT_EQ(SettledRefCount(cl().m_commandQueue, queueRefs - 1), queueRefs - 1);

    for (bool contextFirst : {true, false}) {
        SCOPED_TRACE(contextFirst ? "context first" : "context last");
        // Writes into m_ctx because the helpers Image, Filter and Queue create their objects in
        // that context.
        ASSERT_EQ(fwxCreateContextFromOpenClContext(FWX_API_VERSION, cl().m_context, cl().m_deviceId,
                                                    cl().m_commandQueue, nullptr, &m_ctx),
                  FWX_SUCCESS);
        // The null cache path passed above selects the default folder name.
        EXPECT_STREQ(reinterpret_cast<fwx::Context*>(m_ctx)->GetCachePath(), "kernelsCache");
        EXPECT_EQ(ContextDevice()->m_version, static_cast<int64_t>(FWX_API_VERSION));
        // A context made over the caller's objects has no place in the device list, hence -1.
        // CreateContextOpensTheChosenOpenClDevice expects 0 for a context opened by index.
        EXPECT_EQ(reinterpret_cast<fwx::Context*>(m_ctx)->GetDeviceIndex(), -1);
        fwx_image image = Image(16, 8);
        fwx_image_filter filter = Filter(gainfilter::kGainType);
        fwx_command_queue queue = Queue();
        if (contextFirst) {
            // The handle goes at once; the device stays for the objects.
            EXPECT_EQ(fwxObjectDelete(m_ctx), FWX_SUCCESS);
            EXPECT_EQ(fwxContextSetInfo(m_ctx, FWX_CONTEXT_KERNELS_SOURCE_DIR, nullptr), FWX_ERROR_INVALID_CONTEXT);
            // The context handle is already invalid here, yet attaching, mapping and unmapping
            // must still work, since the image, queue and filter keep the device alive between
            // them.
            EXPECT_EQ(fwxCommandQueueAttachImageFilter(queue, filter, image, image), FWX_SUCCESS) << LastError();
            void* mapped = nullptr;
            EXPECT_EQ(fwxImageMap(image, FWX_IMAGE_MAP_WRITE, &mapped), FWX_SUCCESS);
            EXPECT_EQ(fwxImageUnmap(image, mapped), FWX_SUCCESS);
            EXPECT_EQ(fwxObjectDelete(image), FWX_SUCCESS);
            EXPECT_EQ(fwxObjectDelete(queue), FWX_SUCCESS);
            // The filter alone keeps the device and its reference.
            EXPECT_EQ(fwx::RetiredContextCount(), 1u);
            // Asks for more than the baseline and not for an exact number, because commands that
            // have just finished may still hold references of their own for a moment.
            EXPECT_GT(RefCount(cl().m_context), contextRefs - 1);
            EXPECT_GT(RefCount(cl().m_commandQueue), queueRefs - 1);
            EXPECT_EQ(fwxObjectDelete(filter), FWX_SUCCESS);
        } else {
            EXPECT_EQ(fwxObjectDelete(image), FWX_SUCCESS);
            EXPECT_EQ(fwxObjectDelete(filter), FWX_SUCCESS);
            EXPECT_EQ(fwxObjectDelete(queue), FWX_SUCCESS);
            EXPECT_EQ(fwxObjectDelete(m_ctx), FWX_SUCCESS);
        }
        EXPECT_TRUE(fwx::g_fwxObjects.empty());
        EXPECT_EQ(fwx::RetiredContextCount(), 0u);
        EXPECT_EQ(SettledRefCount(cl().m_context, contextRefs - 1), contextRefs - 1);
        EXPECT_EQ(SettledRefCount(cl().m_commandQueue, queueRefs - 1), queueRefs - 1);
    }
    // In both rounds m_ctx has been deleted by now. The stale handle is dropped so that teardown
    // doesn't meet it.
    m_ctx = nullptr;
}

TEST_F(FerrowInterface, SharedContextReadsTheCallersDeviceAndNeedsNoDefaultGpu)
{
    // With the switch off this machine has no GPU to open: the context is
    // made over the caller's objects alone.
    kvntest::ScopedEnv noGpu("KVN_CPU_AS_GPU", nullptr);
    fwx_context context = nullptr;
    ASSERT_EQ(fwxCreateContextFromOpenClContext(FWX_API_VERSION, cl().m_context, cl().m_deviceId,
                                                cl().m_commandQueue, nullptr, &context),
              FWX_SUCCESS)
        << LastError();
    // The cast is unchecked and relies on the context having been made from OpenCL objects, which
    // gives it an OpenCL device.
    const auto& shared = *static_cast<kvn::DeviceCL*>(reinterpret_cast<fwx::Context*>(context)->GetDevice());
    // The handles must be the caller's own and not newly opened ones. The properties below must
    // equal those of the fixture's device, although this context was given only the handles.
    EXPECT_EQ(shared.m_context, cl().m_context);
    EXPECT_EQ(shared.m_commandQueue, cl().m_commandQueue);
    EXPECT_EQ(shared.m_deviceId, cl().m_deviceId);
    EXPECT_TRUE(shared.m_external);
    EXPECT_STREQ(shared.m_deviceName, cl().m_deviceName);
    EXPECT_EQ(shared.m_maxAllocationSize, cl().m_maxAllocationSize);
    EXPECT_EQ(shared.m_totalMemory, cl().m_totalMemory);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(shared.m_maxWorkItemSizes[i], cl().m_maxWorkItemSizes[i]) << i;
    EXPECT_EQ(fwxObjectDelete(context), FWX_SUCCESS);
}

// Covers the three ways to ask: the size alone, a full copy and a copy cut to the buffer. The size
// reported is the full one in each case, so a caller can tell that a value was cut.
TEST_F(FerrowInterface, DeviceInfoCopiesCutValuesAndOpensNoDeviceThatStaysOpen)
{
    fwx_int count = 0;
    ASSERT_EQ(fwxGetDeviceCount(FWX_BACKEND_API_OPENCL, &count), FWX_SUCCESS);
    ASSERT_GE(count, 1);

    uint64_t memory = 0;
    size_t size = 0;
    ASSERT_EQ(fwxGetDeviceInfo(0, 0, FWX_DEVICE_MEMORY_SIZE, 8, &memory, &size), FWX_SUCCESS);
    EXPECT_EQ(size, 8u);
    EXPECT_GT(memory, 0u);
    // The filler shows where the copy stops: with room for 4 bytes the first four equal those of
    // the full value, the fifth is still 0xAA, and the size still says 8.
    unsigned char low[8] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    size = 0;
    ASSERT_EQ(fwxGetDeviceInfo(0, 0, FWX_DEVICE_MEMORY_SIZE, 4, low, &size), FWX_SUCCESS);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(std::memcmp(low, &memory, 4), 0);
    EXPECT_EQ(low[4], 0xAA);

    char name[kvn::Device::kNameSize];
    cl().getDeviceName(name);
    size = 0;
    // A text's size counts its terminator, hence the length plus one.
    ASSERT_EQ(fwxGetDeviceInfo(0, 0, FWX_DEVICE_NAME, 0, nullptr, &size), FWX_SUCCESS);
    EXPECT_EQ(size, std::strlen(name) + 1);
    std::vector<char> cut(4, 'x');
    // A cut device name stays terminated: three bytes hold two characters and the zero, and the
    // fourth byte keeps its 'x'. The cut cache folder in fwxContextGetInfo behaves differently and
    // gets no terminator.
    ASSERT_EQ(fwxGetDeviceInfo(0, 0, FWX_DEVICE_NAME, 3, cut.data(), nullptr), FWX_SUCCESS);
    EXPECT_EQ(std::string(cut.data()), std::string(name, 2));
    EXPECT_EQ(cut[3], 'x');
    char vendor[kvn::Device::kNameSize], answer[kvn::Device::kNameSize];
    cl().getDeviceVendor(vendor);
    ASSERT_EQ(fwxGetDeviceInfo(0, 0, FWX_DEVICE_VENDOR, sizeof(answer), answer, nullptr), FWX_SUCCESS);
    EXPECT_STREQ(answer, vendor);

    // Bad keys fail after the device was opened; the leak check at exit
    // sees any device they left behind.
    for (fwx_uint key : {0u, 4u}) {
        EXPECT_EQ(fwxGetDeviceInfo(0, 0, key, 8, &memory, &size), FWX_ERROR_INVALID_PARAMETER_TYPE);
        EXPECT_TRUE(StartsWith(LastError(), "Unexpected value of device_info: " + std::to_string(key) + " at "));
    }
    // The two nearest indices outside the valid range, which runs from 0 to count - 1.
    for (fwx_int index : {-1, count}) {
        EXPECT_EQ(fwxGetDeviceInfo(0, index, FWX_DEVICE_NAME, 8, name, &size), FWX_ERROR_INVALID_PARAMETER);
        EXPECT_TRUE(StartsWith(LastError(), "Device " + std::to_string(index) + " not available (total number of "
                                                "devices " + std::to_string(count) + ") at "));
    }
}

TEST_F(FerrowInterface, ContextDirectories)
{
    // The folder given is a parent: "/tmp" becomes "/tmp/kernelsCache/". The cast is needed
    // because the parameter is a pointer to non-const data.
    EXPECT_EQ(fwxContextSetInfo(m_ctx, FWX_CONTEXT_KERNELS_CACHE_DIR, const_cast<char*>("/tmp")), FWX_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<fwx::Context*>(m_ctx)->GetCachePath(), "/tmp/kernelsCache/");
    EXPECT_EQ(fwxContextSetInfo(m_ctx, FWX_CONTEXT_KERNELS_SOURCE_DIR, const_cast<char*>("/no/such/dir")),
              FWX_ERROR_IO_ERROR);
    // The data is null as well, but the unknown key is what gets reported.
    EXPECT_EQ(fwxContextSetInfo(m_ctx, 3, nullptr), FWX_ERROR_INVALID_PARAMETER_TYPE);
    EXPECT_TRUE(StartsWith(LastError(), "Unexpected value of context_info: 3 at "));
}

// Goes through the image calls with several bad arguments at once to fix which one is reported,
// then wraps OpenCL memory. After each refused creation the output variable and the registry must
// be as they were.
TEST_F(FerrowInterface, ImagesCheckArgumentsInOrderAndWrapOnlyTheirContextsMemory)
{
    // The variable holds its own address as a marker: it isn't null and no image can have it, so a
    // write by a failing call would be noticed.
    fwx_image image = reinterpret_cast<fwx_image>(&image);
    EXPECT_EQ(fwxContextCreateImage(m_ctx, nullptr, nullptr, nullptr), FWX_ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(StartsWith(LastError(), "Argument out_image is null at "));
    EXPECT_EQ(fwxContextCreateImage(m_ctx, nullptr, nullptr, &image), FWX_ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(StartsWith(LastError(), "Argument image_desc is null at "));
    // 2^20 by 2^20 pixels of 16 bytes come to 2^44 bytes, which is 16 TiB, so the description is
    // well formed but the allocation has to fail.
    const fwx_image_desc unusable = Desc(1u << 20, 1u << 20, 4, FWX_COMPONENT_TYPE_FLOAT32);
    EXPECT_EQ(fwxContextCreateImage(m_ctx, &unusable, nullptr, &image), FWX_ERROR_INTERNAL_ERROR);
    EXPECT_TRUE(StartsWith(LastError(), "Image creation failed at "));
    EXPECT_EQ(image, reinterpret_cast<fwx_image>(&image));
    EXPECT_EQ(fwx::g_fwxObjects.size(), 1u);

    const std::vector<float> pixels(4 * 4 * 4, 0.5f);
    image = Image(4, 4, &pixels);
    void* mapped = nullptr;
    EXPECT_EQ(fwxImageMap(image, 7, &mapped), FWX_ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(StartsWith(LastError(), "Unexpected value of map_type: 7 at "));
    EXPECT_EQ(mapped, nullptr);
    ASSERT_EQ(fwxImageMap(image, FWX_IMAGE_MAP_WRITE, &mapped), FWX_SUCCESS);
    // Mapping for writing must still show the pixels given at creation, so a host can change some
    // of them and keep the rest.
    EXPECT_EQ(std::memcmp(mapped, pixels.data(), pixels.size() * sizeof(float)), 0);
    // The refused call must leave the mapping open, because the valid unmap below still needs it.
    EXPECT_EQ(fwxImageUnmap(image, nullptr), FWX_ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(StartsWith(LastError(), "Argument ptr is null at "));
    EXPECT_EQ(fwxImageUnmap(image, mapped), FWX_SUCCESS);
    EXPECT_EQ(fwxImageMap(image, FWX_IMAGE_MAP_READ, nullptr), FWX_ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(StartsWith(LastError(), "Argument data is null at "));

    const fwx_image_desc desc = Desc(4, 4, 4, FWX_COMPONENT_TYPE_FLOAT32);
    fwx_image wrapped = nullptr;
    EXPECT_EQ(fwxContextCreateImageFromOpenClMemory(m_ctx, nullptr, nullptr, &wrapped), FWX_ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(StartsWith(LastError(), "Argument image_desc is null at "));
    cl_int status = CL_SUCCESS;
    // 256 bytes is exactly what the description needs: 4 x 4 pixels, 4 components, 4 bytes each.
    cl_mem own = __clewCreateBuffer(cl().m_context, CL_MEM_READ_WRITE, 256, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    EXPECT_EQ(fwxContextCreateImageFromOpenClMemory(m_ctx, &desc, own, nullptr), FWX_ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(StartsWith(LastError(), "Argument out_image is null at "));
    ASSERT_EQ(fwxContextCreateImageFromOpenClMemory(m_ctx, &desc, own, &wrapped), FWX_SUCCESS) << LastError();
    EXPECT_TRUE(reinterpret_cast<fwx::Image*>(wrapped)->IsInterop());

    // Memory of another OpenCL context is refused before anything is made.
    cl_context other = __clewCreateContext(nullptr, 1, &cl().m_deviceId, nullptr, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    // The second context is on the same device and the buffer has the right size, so the context
    // is the only thing that can be wrong with this memory.
    cl_mem foreign = __clewCreateBuffer(other, CL_MEM_READ_WRITE, 256, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    fwx_image refused = nullptr;
    const size_t before = fwx::g_fwxObjects.size();
    EXPECT_EQ(fwxContextCreateImageFromOpenClMemory(m_ctx, &desc, foreign, &refused), FWX_ERROR_INVALID_CONTEXT);
    EXPECT_TRUE(StartsWith(LastError(), "CL context mismatch at "));
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(fwx::g_fwxObjects.size(), before);

    // The wrapping image goes before the buffer under it. Deleting it doesn't use up the test's
    // own reference to the buffer, which is released separately below.
    EXPECT_EQ(fwxObjectDelete(wrapped), FWX_SUCCESS);
    __clewReleaseMemObject(foreign);
    __clewReleaseMemObject(own);
    __clewReleaseContext(other);
}

TEST_F(FerrowInterface, FilterCreationAndCommonSetterChecks)
{
    fwx_image_filter filter = reinterpret_cast<fwx_image_filter>(&filter);
    const size_t before = fwx::g_fwxObjects.size();
    EXPECT_EQ(fwxContextCreateImageFilter(m_ctx, static_cast<fwx_image_filter_type>(25), &filter),
              FWX_ERROR_UNSUPPORTED);
    EXPECT_TRUE(StartsWith(LastError(), "Filter type 25 is either invalid or not implemented at "));
    EXPECT_EQ(filter, reinterpret_cast<fwx_image_filter>(&filter));
    EXPECT_EQ(fwx::g_fwxObjects.size(), before);
    EXPECT_EQ(fwxContextCreateImageFilter(m_ctx, FWX_IMAGE_FILTER_RESAMPLE, nullptr), FWX_ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(StartsWith(LastError(), "Argument out_effect is null at "));

    filter = Filter(kParamsType);
    // Filter and name are both null and the filter's code comes back, so the filter is checked
    // first. The next call has a valid filter and reaches the name check.
    EXPECT_EQ(fwxImageFilterSetParameter1u(nullptr, nullptr, 1), FWX_ERROR_INVALID_FILTER);
    EXPECT_EQ(fwxImageFilterSetParameter1u(filter, nullptr, 1), FWX_ERROR_INVALID_FILTER_ARGUMENT_NAME);
    EXPECT_TRUE(StartsWith(LastError(), "FWX_ERROR_INVALID_FILTER_ARGUMENT_NAME at "));
    EXPECT_EQ(fwxImageFilterSetParameter1u(filter, "count", 9), FWX_SUCCESS);
    EXPECT_EQ(F(filter)->FindUserParameter("count")->GetValue<uint32_t>(), 9u);
    EXPECT_EQ(fwxImageFilterSetParameter3u(filter, "size3", 4, 5, 6), FWX_SUCCESS);
    EXPECT_EQ(F(filter)->FindUserParameter("size3")->GetValue<fwx::uint3>(), (fwx::uint3{4, 5, 6}));
    EXPECT_EQ(fwxImageFilterSetParameter1u(filter, "missing", 1), FWX_ERROR_INVALID_FILTER_ARGUMENT_NAME);
    EXPECT_TRUE(StartsWith(LastError(), "Filter parameter missing not found for filter " + Hex(filter)));
    EXPECT_EQ(fwxImageFilterSetComputeType(filter, 2), FWX_ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(StartsWith(LastError(), "Unexpected compute type: 2 at "));
    EXPECT_EQ(fwxImageFilterSetComputeType(filter, FWX_COMPUTE_TYPE_HALF), FWX_SUCCESS);

    // Texts and float lists are copies; a null text is refused and leaves
    // the parameter as it was.
    EXPECT_EQ(fwxImageFilterSetParameterString(filter, "label", "first"), FWX_SUCCESS);
    EXPECT_EQ(fwxImageFilterSetParameterString(filter, "label", nullptr), FWX_ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(StartsWith(LastError(), "Argument value is null at "));
    EXPECT_EQ(F(filter)->FindUserParameter("label")->GetValue<std::string>(), "first");
    float values[] = {3.0f, 4.0f};
    EXPECT_EQ(fwxImageFilterSetParameterFloatArray(filter, "values", values, 2), FWX_SUCCESS);
    // Changing the caller's array after the call must not show in the parameter: it still holds 3
    // and 4.
    values[0] = 9.0f;
    EXPECT_EQ(F(filter)->FindUserParameter("values")->GetValue<fwx::FloatList>(), (fwx::FloatList{3.0f, 4.0f}));
    // A null array is fine with a count of 0 and empties the list. With a count of 3 it is
    // refused.
    EXPECT_EQ(fwxImageFilterSetParameterFloatArray(filter, "values", nullptr, 0), FWX_SUCCESS);
    EXPECT_TRUE(F(filter)->FindUserParameter("values")->GetValue<fwx::FloatList>().empty());
    EXPECT_EQ(fwxImageFilterSetParameterFloatArray(filter, "values", nullptr, 3), FWX_ERROR_INVALID_PARAMETER);
}

TEST_F(FerrowInterface, ImageParametersTakeListedImagesOrFiltersOnly)
{
    fwx_image_filter filter = Filter(kParamsType);
    fwx_image_filter other = Filter(gainfilter::kGainType);
    fwx_image image = Image(8, 8);
    fwx_image dead = Image(8, 8);
    fwx_command_queue queue = Queue();
    // Deleted only after all the other objects exist, so that no later object can be given the
    // same address and make the stale handle valid again.
    ASSERT_EQ(fwxObjectDelete(dead), FWX_SUCCESS);
    // These refer to the parameters inside the filter, so they show each change at once and are
    // valid only as long as the filter lives.
    const fwx::FilterParameter& mask = *F(filter)->FindUserParameter("mask");
    const fwx::FilterParameter& layers = *F(filter)->FindUserParameter("layers");

    EXPECT_EQ(fwxImageFilterSetParameterImage(filter, "mask", reinterpret_cast<fwx_image>(queue)),
              FWX_ERROR_INVALID_IMAGE);
    EXPECT_EQ(fwxImageFilterSetParameterImage(filter, "mask", dead), FWX_ERROR_INVALID_IMAGE);
    EXPECT_EQ(fwxImageFilterSetParameterImage(filter, "mask", image), FWX_SUCCESS);
    EXPECT_EQ(mask.GetImage(), reinterpret_cast<fwx::Image*>(image));
    // An image parameter also takes a filter through the same call. That joins the two, which
    // IsJoined reports.
    EXPECT_EQ(fwxImageFilterSetParameterImage(filter, "mask", reinterpret_cast<fwx_image>(other)), FWX_SUCCESS);
    EXPECT_EQ(mask.GetObj(), reinterpret_cast<fwx::Object*>(other));
    EXPECT_TRUE(F(filter)->IsJoined());
    // A filter can't be its own input, and the refusal carries the filter's code, not the image's.
    EXPECT_EQ(fwxImageFilterSetParameterImage(filter, "mask", reinterpret_cast<fwx_image>(filter)),
              FWX_ERROR_INVALID_FILTER);

    // "srcBuffer" and "dstBuffer" are never cleared; a longer name is just
    // a name.
    ASSERT_EQ(fwxImageFilterSetParameterImage(filter, "srcBuffer", image), FWX_SUCCESS);
    // Reports success although nothing is cleared, and the next line shows the image still in
    // place.
    EXPECT_EQ(fwxImageFilterClearParameterImage(filter, "srcBuffer"), FWX_SUCCESS);
    EXPECT_EQ(F(filter)->SrcBuffer()->GetImage(), reinterpret_cast<fwx::Image*>(image));
    EXPECT_EQ(fwxImageFilterClearParameterImage(filter, "srcBufferX"), FWX_ERROR_INVALID_FILTER_ARGUMENT_NAME);
    EXPECT_EQ(fwxImageFilterClearParameterImage(filter, "mask"), FWX_SUCCESS);
    EXPECT_EQ(mask.GetObj(), nullptr);

    // Arrays: a null array with elements, then every element checked
    // against the registry before anything is set.
    EXPECT_EQ(fwxImageFilterSetParameterImageArray(filter, "layers", nullptr, 2), FWX_ERROR_INVALID_PARAMETER);
    const struct {
        fwx_image bad;
        const char* what;
    } bad[] = {{nullptr, "null"}, {dead, "deleted"}, {reinterpret_cast<fwx_image>(queue), "queue"},
               {reinterpret_cast<fwx_image>(m_ctx), "context"}};
    for (const auto& row : bad) {
        // The bad handle comes second, after a valid image. The list must still be empty
        // afterwards, so a refused array isn't stored even in part.
        const fwx_image list[] = {image, row.bad};
        EXPECT_EQ(fwxImageFilterSetParameterImageArray(filter, "layers", list, 2), FWX_ERROR_INVALID_IMAGE) << row.what;
        EXPECT_TRUE(StartsWith(LastError(), "FWX_ERROR_INVALID_IMAGE at ")) << row.what;
        EXPECT_TRUE(layers.GetValue<fwx::ObjectList>().empty()) << row.what;
    }
    const fwx_image good[] = {image, reinterpret_cast<fwx_image>(other)};
    EXPECT_EQ(fwxImageFilterSetParameterImageArray(filter, "layers", good, 2), FWX_SUCCESS) << LastError();
    EXPECT_EQ(layers.GetValue<fwx::ObjectList>(),
              (fwx::ObjectList{reinterpret_cast<fwx::Object*>(image), reinterpret_cast<fwx::Object*>(other)}));
}

// Deleting an object has to reach every place that points to it: queue entries, source and
// destination, single parameters and the slots of lists. Otherwise a later run would use a dead
// address.
TEST_F(FerrowInterface, DeletingAnImageOrFilterClearsWhatHoldsIt)
{
    fwx_image_filter holder = Filter(kParamsType);
    fwx_image_filter joined = Filter(gainfilter::kGainType);
    fwx_image image = Image(8, 8);
    fwx_command_queue queue = Queue();
    ASSERT_EQ(fwxCommandQueueAttachImageFilter(queue, joined, image, image), FWX_SUCCESS);
    ASSERT_EQ(fwxCommandQueueAttachImageFilter(queue, holder, reinterpret_cast<fwx_image>(joined), image), FWX_SUCCESS);
    ASSERT_EQ(fwxImageFilterSetParameterImage(holder, "mask", image), FWX_SUCCESS);
    const fwx_image list[] = {image, reinterpret_cast<fwx_image>(joined), image};
    ASSERT_EQ(fwxImageFilterSetParameterImageArray(holder, "layers", list, 3), FWX_SUCCESS);

    ASSERT_EQ(fwxObjectDelete(joined), FWX_SUCCESS);
    // Both filters were attached. The entry of the deleted one goes, while the holder's entry
    // stays although its input is gone.
    ASSERT_EQ(Entries(queue).size(), 1u);
    EXPECT_EQ(Entries(queue)[0].filter, F(holder));
    EXPECT_EQ(F(holder)->SrcBuffer()->GetObj(), nullptr);
    EXPECT_FALSE(F(holder)->IsJoined());
    fwx::Object* const img = reinterpret_cast<fwx::Object*>(image);
    // The list keeps its length and only the slot of the deleted object turns null: {image,
    // joined, image} becomes {image, null, image}. Deleting the image below empties the two other
    // slots as well.
    EXPECT_EQ(F(holder)->FindUserParameter("layers")->GetValue<fwx::ObjectList>(), (fwx::ObjectList{img, nullptr, img}));

    ASSERT_EQ(fwxObjectDelete(image), FWX_SUCCESS);
    EXPECT_EQ(F(holder)->DstBuffer()->GetObj(), nullptr);
    EXPECT_EQ(F(holder)->FindUserParameter("mask")->GetObj(), nullptr);
    EXPECT_EQ(F(holder)->FindUserParameter("layers")->GetValue<fwx::ObjectList>(),
              (fwx::ObjectList{nullptr, nullptr, nullptr}));
}

// Rectangles come in as position and size and are stored as corners with the far edge included.
// {8, 16, 16, 8} is stored as {8, 16, 23, 23}, because 8 + 16 - 1 and 16 + 8 - 1 are both 23.
TEST_F(FerrowInterface, AttachStoresRectanglesAndChecksTheirAlignment)
{
    fwx_image_filter filter = Filter(kParamsType);
    fwx_image in = Image(32, 32), out = Image(32, 32);
    fwx_command_queue queue = Queue();
    // The first and last rows have a zero width or height. Such a rectangle is empty, so its
    // unaligned position is accepted, and its far edge lies before the near one: x 3 with width 0
    // gives 2.
    const struct {
        uint32_t x, y, w, h;
        Math::Rect stored;
    } accepted[] = {
        {3, 5, 0, 4, {3, 5, 2, 8}},
        {8, 16, 16, 8, {8, 16, 23, 23}},
        {7, 7, 5, 0, {7, 7, 11, 6}},
    };
    ASSERT_EQ(fwxCommandQueueAttachImageFilter(queue, filter, in, out), FWX_SUCCESS);
    for (const auto& row : accepted)
        ASSERT_EQ(fwxCommandQueueAttachImageFilterRect(queue, filter, in, out, row.x, row.y, row.w, row.h),
                  FWX_SUCCESS);
    const std::vector<fwx::Queue::Entry> entries = Entries(queue);
    ASSERT_EQ(entries.size(), 4u);
    // Attaching without a rectangle stores the empty one.
    EXPECT_EQ(entries[0].rect, Math::Rect::Empty);
    for (size_t i = 0; i < std::size(accepted); ++i)
        EXPECT_EQ(entries[i + 1].rect, accepted[i].stored) << i;

    // Refused: the queue keeps its entries, the filter its new images.
    fwx_image other = Image(32, 32);
    // Only x is unaligned here. The images are assigned before the rectangle is checked, so the
    // filter keeps the new input although the queue gains no entry.
    EXPECT_EQ(fwxCommandQueueAttachImageFilterRect(queue, filter, other, out, 4, 0, 16, 16),
              FWX_ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(StartsWith(LastError(), "Rectangle must be either empty, or aligned by 8 at "));
    EXPECT_EQ(Entries(queue).size(), 4u);
    EXPECT_EQ(F(filter)->SrcBuffer()->GetObj(), reinterpret_cast<fwx::Object*>(other));

    fwx_image small = Image(16, 16);
    // The output must match the input's size: 16 x 16 is refused for an input of 32 x 32.
    EXPECT_EQ(fwxCommandQueueAttachImageFilter(queue, filter, in, small), FWX_ERROR_INVALID_IMAGE);
    EXPECT_EQ(fwxCommandQueueAttachImageFilter(reinterpret_cast<fwx_command_queue>(filter), filter, in, out),
              FWX_ERROR_INVALID_QUEUE);
    EXPECT_EQ(fwxCommandQueueAttachImageFilter(queue, reinterpret_cast<fwx_image_filter>(queue), in, out),
              FWX_ERROR_INVALID_FILTER);
    EXPECT_EQ(fwxCommandQueueAttachImageFilter(queue, filter, nullptr, out), FWX_ERROR_INVALID_IMAGE);
    EXPECT_EQ(fwxCommandQueueAttachImageFilter(queue, filter, in, reinterpret_cast<fwx_image>(filter)),
              FWX_ERROR_INVALID_FILTER);

    // A filter without rectangle support fails when it runs.
    EXPECT_EQ(fwxContextExecuteCommandQueue(m_ctx, queue, nullptr, nullptr, nullptr), FWX_ERROR_UNIMPLEMENTED);
    // Attaching a rectangle to such a filter succeeded above; the missing support is reported only
    // when the queue is executed.
    EXPECT_TRUE(StartsWith(LastError(), "Rectangle processing not supported by filter " + Hex(filter)));
}

TEST_F(FerrowInterface, QueuesDetachExecuteAndCallBack)
{
    // Holds its own address so that a write by one of the failing creations below would show.
    fwx_command_queue queue = reinterpret_cast<fwx_command_queue>(&queue);
    const size_t before = fwx::g_fwxObjects.size();
    EXPECT_EQ(fwxContextCreateCommandQueue(m_ctx, nullptr), FWX_ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(StartsWith(LastError(), "Argument command_queue is null at "));
    EXPECT_EQ(fwxContextCreateCommandQueue(nullptr, &queue), FWX_ERROR_INVALID_CONTEXT);
    EXPECT_EQ(queue, reinterpret_cast<fwx_command_queue>(&queue));
    EXPECT_EQ(fwx::g_fwxObjects.size(), before);

    queue = Queue();
    int calls = 0;
    // A lambda without captures converts to the plain function pointer the interface takes, so the
    // counter has to travel through the data argument.
    auto callback = [](void* data) -> void* {
        ++*static_cast<int*>(data);
        return nullptr;
    };
    // An empty queue runs successfully and still calls back once. The null time pointer means that
    // no timing is wanted.
    EXPECT_EQ(fwxContextExecuteCommandQueue(m_ctx, queue, callback, &calls, nullptr), FWX_SUCCESS);
    EXPECT_EQ(calls, 1);
    // With a wrong context the call fails before the callback, so the counter stays at 1.
    EXPECT_EQ(fwxContextExecuteCommandQueue(reinterpret_cast<fwx_context>(queue), queue, callback, &calls, nullptr),
              FWX_ERROR_INVALID_CONTEXT);
    EXPECT_EQ(calls, 1);

    fwx_image_filter filter = Filter(gainfilter::kGainType);
    fwx_image image = Image(16, 16);
    // Detaching a filter that isn't in the queue is an error and not a silent success.
    EXPECT_EQ(fwxCommandQueueDetachImageFilter(queue, filter), FWX_ERROR_INVALID_PARAMETER);
    ASSERT_EQ(fwxCommandQueueAttachImageFilter(queue, filter, image, image), FWX_SUCCESS);
    ASSERT_EQ(fwxCommandQueueAttachImageFilter(queue, filter, image, image), FWX_SUCCESS);
    // Starts at 5 to show that the run time is added to what is there: if it were stored instead,
    // a short run would leave a value below 5.
    float time = 5.0f;
    EXPECT_EQ(fwxContextExecuteCommandQueue(m_ctx, queue, callback, &calls, &time), FWX_SUCCESS) << LastError();
    EXPECT_EQ(calls, 2);
    EXPECT_GE(time, 5.0f);
    EXPECT_EQ(fwxSyncronizeQueue(queue), FWX_SUCCESS);
    // One detach removes both entries of the filter. The filter itself keeps its images, as the
    // last line of the test shows.
    EXPECT_EQ(fwxCommandQueueDetachImageFilter(queue, filter), FWX_SUCCESS);
    EXPECT_TRUE(Entries(queue).empty());
    EXPECT_EQ(F(filter)->SrcBuffer()->GetObj(), reinterpret_cast<fwx::Object*>(image));
}

// A host joins one catalogue filter into another by attaching the first as
// the second's input: one run gives what two runs one after the other give.
// (Type 2 is the test gain filter in this program, so the pair is two
// exponential tone mappers.)
TEST_F(FerrowInterface, ACatalogueFilterAttachedAsTheInputOfAnotherRunsJoined)
{
    const uint32_t width = 16, height = 8;
    std::vector<float> pixels(size_t(width) * height * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = 0.05f + 0.9f * float(i % 37) / 36.0f;
    // Both ways use the same settings, one changed parameter per filter, so any difference in the
    // result comes from the joining alone.
    auto run = [&](bool joined) {
        fwx_image in = Image(width, height, &pixels), middle = Image(width, height), out = Image(width, height);
        fwx_image_filter inner = Filter(FWX_IMAGE_FILTER_EXPONENTIAL_TONEMAP);
        fwx_image_filter outer = Filter(FWX_IMAGE_FILTER_EXPONENTIAL_TONEMAP);
        EXPECT_EQ(fwxImageFilterSetParameter1f(inner, "exposure", 0.5f), FWX_SUCCESS);
        EXPECT_EQ(fwxImageFilterSetParameter1f(outer, "gamma", 1.8f), FWX_SUCCESS);
        fwx_command_queue queue = Queue();
        if (joined) {
            // The joined inner filter is never attached to the queue, so its source is set by
            // name. Only the outer filter is queued, with the inner one as its input.
            EXPECT_EQ(fwxImageFilterSetParameterImage(inner, "srcBuffer", in), FWX_SUCCESS);
            EXPECT_EQ(fwxCommandQueueAttachImageFilter(queue, outer, reinterpret_cast<fwx_image>(inner), out),
                      FWX_SUCCESS);
        } else {
            EXPECT_EQ(fwxCommandQueueAttachImageFilter(queue, inner, in, middle), FWX_SUCCESS);
            EXPECT_EQ(fwxCommandQueueAttachImageFilter(queue, outer, middle, out), FWX_SUCCESS);
        }
        EXPECT_EQ(fwxContextExecuteCommandQueue(m_ctx, queue, nullptr, nullptr, nullptr), FWX_SUCCESS) << LastError();
        EXPECT_EQ(fwxSyncronizeQueue(queue), FWX_SUCCESS);
        void* mapped = nullptr;
        std::vector<float> result(pixels.size());
        EXPECT_EQ(fwxImageMap(out, FWX_IMAGE_MAP_READ, &mapped), FWX_SUCCESS);
        // A failed mapping is already recorded above. The guard avoids copying from null and
        // leaves the result at zero.
        if (mapped)
            std::memcpy(result.data(), mapped, result.size() * sizeof(float));
        EXPECT_EQ(fwxImageUnmap(out, mapped), FWX_SUCCESS);
        return result;
    };
    const std::vector<float> separate = run(false);
    const std::vector<float> joined = run(true);
    // If the filters passed the pixels through unchanged, comparing the two ways would prove
    // nothing, so the output must differ from the input first.
    ASSERT_NE(separate, pixels);
    for (size_t i = 0; i < joined.size(); ++i)
        ASSERT_NEAR(joined[i], separate[i], 1e-6f) << i;
}

// Makes, runs and deletes a whole set of objects a thousand times. The registry size and the
// device's used memory must then equal the values read before the loop. ASSERT inside the loop
// stops at the first bad cycle.
TEST_F(FerrowInterface, ThousandGainCyclesLeaveNothingBehind)
{
    const size_t objects = fwx::g_fwxObjects.size();
    const int64_t memory = ContextDevice()->getUsedMemory();
    const uint32_t width = 24, height = 16;
    const std::vector<float> pixels(size_t(width) * height * 4, 0.25f);
    for (int cycle = 0; cycle < 1000; ++cycle) {
        fwx_image in = Image(width, height, &pixels), out = Image(width, height);
        fwx_image_filter gain = Filter(gainfilter::kGainType);
        fwx_command_queue queue = Queue();
        // The factor changes with each cycle, from 0 to 6 and round again, so a result left over
        // from the previous cycle can't pass. Cycle 6 must give 1.5 and cycle 7 must give 0.
        const float factor = float(cycle % 7);
        // Type 0 is float, the type of the value that the next line passes.
        ASSERT_EQ(F(gain)->FindUserParameter("gain")->type, 0u);
        F(gain)->SetParameter("gain", factor);
        ASSERT_EQ(fwxCommandQueueAttachImageFilter(queue, gain, in, out), FWX_SUCCESS) << LastError();
        ASSERT_EQ(fwxContextExecuteCommandQueue(m_ctx, queue, nullptr, nullptr, nullptr), FWX_SUCCESS) << LastError();
        ASSERT_EQ(fwxSyncronizeQueue(queue), FWX_SUCCESS);
        void* mapped = nullptr;
        ASSERT_EQ(fwxImageMap(out, FWX_IMAGE_MAP_READ, &mapped), FWX_SUCCESS);
        const float* result = static_cast<const float*>(mapped);
        // The first and the last float of the image are checked, so a run that stops short is
        // noticed too.
        ASSERT_FLOAT_EQ(result[0], 0.25f * factor);
        ASSERT_FLOAT_EQ(result[pixels.size() - 1], 0.25f * factor);
        ASSERT_EQ(fwxImageUnmap(out, mapped), FWX_SUCCESS);
        // Deleted in a different order each time.
        const std::vector<void*> order = cycle % 2 ? std::vector<void*>{gain, in, out, queue}
                                                   : std::vector<void*>{queue, out, in, gain};
        for (void* object : order)
            ASSERT_EQ(fwxObjectDelete(object), FWX_SUCCESS);
    }
    EXPECT_EQ(fwx::g_fwxObjects.size(), objects);
    EXPECT_EQ(ContextDevice()->getUsedMemory(), memory);
}

TEST_F(FerrowInterface, CreateContextOpensTheChosenOpenClDevice)
{
    // With the switch set, a CPU device counts as a GPU. The inner block below turns it off to see
    // the device disappear.
    kvntest::ScopedEnv gpu("KVN_CPU_AS_GPU", "1");
    // A copy of the whole registry, compared after all the refused creations: none of them may
    // add, drop or reorder an object.
    const std::vector<fwx::Object*> objects = fwx::g_fwxObjects;
    // Its own address serves as the marker again. It goes into nearly every failing creation below
    // and must come out unchanged.
    fwx_context kept = reinterpret_cast<fwx_context>(&kept);
    const std::string refused = "Loaded FWX module version (1.6.1) is incompatible with requested version (";
    const struct {
        uint64_t version;
        const char* text;
    } versions[] = {{Version(1, 6, 2, 0), "1.6.2"}, {Version(1, 5, 9, 1), "1.5.9"}, {Version(1, 7, 1, 0), "1.7.1"},
                    {Version(2, 6, 1, 0), "2.6.1"}};
    for (const auto& row : versions) {
        // A bad version wins over a null out-pointer.
        EXPECT_EQ(fwxCreateContext(row.version, 0, 0, nullptr, nullptr), FWX_ERROR_INVALID_API_VERSION);
        EXPECT_TRUE(StartsWith(LastError(), refused + row.text + ").")) << LastError();
        // The creator that shares with OpenGL applies the same version check and must leave its
        // output alone too.
        EXPECT_EQ(fwxCreateContextSharedWithOpenGl(row.version, 0, nullptr, &kept), FWX_ERROR_INVALID_API_VERSION);
    }
    EXPECT_EQ(fwxCreateContext(FWX_API_VERSION, 0, 0, nullptr, nullptr), FWX_ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(StartsWith(LastError(), "Argument out_context is null at "));
    for (fwx_uint backend : {1u, 2u, 7u}) {
        EXPECT_EQ(fwxCreateContext(FWX_API_VERSION, backend, 0, nullptr, &kept), FWX_ERROR_INVALID_CONTEXT);
        EXPECT_TRUE(StartsWith(LastError(), "Device 0 not available (total number of devices 0) at "));
    }
    fwx_int count = 0;
    ASSERT_EQ(fwxGetDeviceCount(FWX_BACKEND_API_OPENCL, &count), FWX_SUCCESS);
    ASSERT_GE(count, 1);
    for (fwx_int index : {-1, count}) {
        EXPECT_EQ(fwxCreateContext(FWX_API_VERSION, 0, index, nullptr, &kept), FWX_ERROR_INVALID_CONTEXT);
        EXPECT_TRUE(StartsWith(LastError(), "Device " + std::to_string(index) + " not available (total number of "
                                                "devices " + std::to_string(count) + ") at "));
        EXPECT_EQ(fwxCreateContextSharedWithOpenGl(FWX_API_VERSION, index, nullptr, &kept), FWX_ERROR_INVALID_CONTEXT);
    }
    {
        // Without the switch PoCL's CPU device is no GPU.
        kvntest::ScopedEnv noGpu("KVN_CPU_AS_GPU", nullptr);
        // The switch is read anew on each call, so the count drops to 0 at once. The end of the
        // block brings the device back, which the successful creation below needs.
        EXPECT_EQ(fwxGetDeviceCount(FWX_BACKEND_API_OPENCL, &count), FWX_SUCCESS);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(fwxCreateContext(FWX_API_VERSION, 0, 0, nullptr, &kept), FWX_ERROR_INVALID_CONTEXT);
        EXPECT_TRUE(StartsWith(LastError(), "Device 0 not available (total number of devices 0) at "));
    }
    EXPECT_EQ(kept, reinterpret_cast<fwx_context>(&kept));
    EXPECT_EQ(fwx::g_fwxObjects, objects);

    fwx_context context = nullptr;
    // Asks for 1.6.0 with build 7. The device keeps the version that was requested, not the loaded
    // one, as the check below shows.
    ASSERT_EQ(fwxCreateContext(Version(1, 6, 0, 7), FWX_BACKEND_API_OPENCL, 0, nullptr, &context), FWX_SUCCESS)
        << LastError();
    const auto* made = reinterpret_cast<fwx::Context*>(context);
    EXPECT_EQ(made->GetDeviceIndex(), 0);
    EXPECT_EQ(made->GetDevice()->m_version, static_cast<int64_t>(Version(1, 6, 0, 7)));
    EXPECT_EQ(fwx::g_fwxObjects.back(), made);

    // The cache folder "kernelsCache": whole, cut without a terminator, or
    // only its size.
    size_t size = 0;
    // With a null buffer only the size is written: 12 characters and the terminator make 13.
    EXPECT_EQ(fwxContextGetInfo(context, FWX_CONTEXT_KERNELS_CACHE_DIR, 0, nullptr, &size), FWX_SUCCESS);
    EXPECT_EQ(size, 13u);
    char text[16];
    std::memset(text, 'x', sizeof(text));
    size = 0;
    EXPECT_EQ(fwxContextGetInfo(context, FWX_CONTEXT_KERNELS_CACHE_DIR, 13, text, &size), FWX_SUCCESS);
    EXPECT_STREQ(text, "kernelsCache");
    EXPECT_EQ(size, 13u);
    std::memset(text, 'x', sizeof(text));
    // Six bytes take "kernel" and no terminator, so the two bytes after it are still 'x'. A caller
    // with a short buffer has to terminate the text itself.
    EXPECT_EQ(fwxContextGetInfo(context, FWX_CONTEXT_KERNELS_CACHE_DIR, 6, text, nullptr), FWX_SUCCESS);
    EXPECT_EQ(std::string(text, 8), "kernelxx");
    std::memset(text, 'x', sizeof(text));
    size = 0;
    // A size of 0 copies nothing even with a buffer at hand, but the full size is still reported.
    EXPECT_EQ(fwxContextGetInfo(context, FWX_CONTEXT_KERNELS_CACHE_DIR, 0, text, &size), FWX_SUCCESS);
    EXPECT_EQ(text[0], 'x');
    EXPECT_EQ(size, 13u);
    EXPECT_EQ(fwxContextGetInfo(context, FWX_CONTEXT_KERNELS_SOURCE_DIR, sizeof(text), nullptr, &size), FWX_SUCCESS);
    EXPECT_EQ(size, made->GetKernelsPath().size() + 1);
    EXPECT_EQ(fwxContextGetInfo(context, 3, sizeof(text), text, &size), FWX_ERROR_INVALID_PARAMETER_TYPE);
    EXPECT_TRUE(StartsWith(LastError(), "Unexpected value of context_info: 3 at "));
    // The key is unknown as well, but having no place for the answer is checked first.
    EXPECT_EQ(fwxContextGetInfo(context, 3, sizeof(text), nullptr, nullptr), FWX_ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(StartsWith(LastError(), "Argument data and size_ret are null at "));

    // A wrong-kind or deleted handle gives the context's code.
    fwx_command_queue queue = Queue();
    EXPECT_EQ(fwxContextGetInfo(reinterpret_cast<fwx_context>(queue), 2, 0, nullptr, &size),
              FWX_ERROR_INVALID_CONTEXT);
    ASSERT_EQ(fwxObjectDelete(context), FWX_SUCCESS);
    EXPECT_EQ(fwxContextGetInfo(context, 2, 0, nullptr, &size), FWX_ERROR_INVALID_CONTEXT);
    EXPECT_TRUE(StartsWith(LastError(), "FWX_ERROR_INVALID_CONTEXT at "));

    // Without a current OpenGL context the shared creator still makes a
    // context (the properties carry null objects).
    ASSERT_EQ(fwxCreateContextSharedWithOpenGl(FWX_API_VERSION, 0, KVN_TEST_KERNEL_CACHE, &context), FWX_SUCCESS)
        << LastError();
    EXPECT_TRUE(reinterpret_cast<fwx::Context*>(context)->GetDevice()->isValid());
}

// Each thread has its own interface context and command queue over the one OpenCL context, while
// the object registry is shared by them all. The threads only write down what went wrong; the
// assertions run on the main thread.
TEST_F(FerrowInterface, ThreadsWithContextsOfTheirOwnRunSideBySide)
{
    constexpr int kThreads = 4;
    // One slot per thread, made before the threads start. Each thread writes its own slot only, so
    // no lock is needed.
    std::vector<std::string> failures(kThreads);
    auto work = [&](int index) {
        std::string& failure = failures[size_t(index)];
        cl_int status = CL_SUCCESS;
        cl_command_queue clQueue = __clewCreateCommandQueue(cl().m_context, cl().m_deviceId, 0, &status);
        fwx_context context = nullptr;
        // FWX_SUCCESS is 0, so a non-zero result counts as failure here and in the chain below.
        if (status != CL_SUCCESS || fwxCreateContextFromOpenClContext(FWX_API_VERSION, cl().m_context, cl().m_deviceId,
                                                                      clQueue, KVN_TEST_KERNEL_CACHE, &context)) {
            failure = "no context";
            return;
        }
        const fwx_image_desc desc = Desc(16, 8, 4, FWX_COMPONENT_TYPE_FLOAT32);
        // The pixels carry the thread's number. No gain is set, and the same number is expected
        // back, so a mix-up between threads shows as a wrong pixel.
        const std::vector<float> pixels(16 * 8 * 4, float(index));
        for (int cycle = 0; cycle < 40 && failure.empty(); ++cycle) {
            fwx_image in = nullptr, out = nullptr;
            fwx_image_filter gain = nullptr;
            fwx_command_queue queue = nullptr;
            void* mapped = nullptr;
            // The chain stops at the first failing call. Handles not yet made stay null, and the
            // delete loop below passes over them.
            if (fwxContextCreateImage(context, &desc, pixels.data(), &in) ||
                fwxContextCreateImage(context, &desc, nullptr, &out) ||
                fwxContextCreateImageFilter(context, static_cast<fwx_image_filter_type>(gainfilter::kGainType),
                                            &gain) ||
                fwxContextCreateCommandQueue(context, &queue) ||
                fwxCommandQueueAttachImageFilter(queue, gain, in, out) ||
                fwxContextExecuteCommandQueue(context, queue, nullptr, nullptr, nullptr) ||
                fwxSyncronizeQueue(queue) || fwxImageMap(out, FWX_IMAGE_MAP_READ, &mapped)) {
                failure = "cycle " + std::to_string(cycle) + " failed";
            } else {
                if (static_cast<const float*>(mapped)[5] != float(index))
                    failure = "wrong pixel";
                fwxImageUnmap(out, mapped);
            }
            // Deleting the context first: its objects keep its device.
            fwxObjectDelete(context);
            context = nullptr;
            for (void* object : std::vector<void*>{gain, queue, in, out})
                if (object && fwxObjectDelete(object))
                    failure = "delete failed";
            // No new context is made after the last of the 40 cycles, because nothing would use
            // it. If making one fails, context stays null and the loop ends on the recorded
            // failure.
            if (cycle + 1 < 40 && fwxCreateContextFromOpenClContext(FWX_API_VERSION, cl().m_context, cl().m_deviceId,
                                                                    clQueue, KVN_TEST_KERNEL_CACHE, &context))
                failure = "no context";
        }
        // Reached with a live context only when a failure ended the loop early; after a full run
        // it is null.
        if (context)
            fwxObjectDelete(context);
        __clewReleaseCommandQueue(clQueue);
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back(work, i);
    // All threads must have finished before their slots are read below.
    for (std::thread& thread : threads)
        thread.join();
    for (int i = 0; i < kThreads; ++i)
        EXPECT_EQ(failures[size_t(i)], "") << "thread " << i;
    // Only the fixture's context may be left in the registry, and no deleted context may still
    // wait for its objects.
    EXPECT_EQ(fwx::g_fwxObjects.size(), 1u);
    EXPECT_EQ(fwx::RetiredContextCount(), 0u);
}

// A filter type with one parameter per numeric value type, named "p" and
// the type number; p0 is ranged to 0..5.
constexpr unsigned kNumericType = 6;
void BuildNumeric(fwx::Filter& filter)
{
    filter.description = "Numbers";
    // Takes the overload with a range, which SetParameter1f meets at the end of
    // NumericSettersSetTheirOwnTypeOnly: 9 is stored as 5.
    filter.AddUserParameter<float>("p0", 1.0f, 0.0f, 5.0f, "ranged float");
    // The order must follow the type numbers from 1 to 17, because the tests use a type number as
    // the index into the filter's parameters. 0u stands at type 6 and 0 at type 12, so the suffix
    // matters.
    const fwx::ParameterValue zeros[] = {fwx::float2{}, fwx::float3{}, fwx::float4{}, fwx::float8{}, fwx::float16{},
                                         0u,            fwx::uint2{},  fwx::uint3{},  fwx::uint4{},  fwx::uint8{},
                                         fwx::uint16{}, 0,             fwx::int2{},   fwx::int3{},   fwx::int4{},
                                         fwx::int8{},   fwx::int16{}};
    for (const fwx::ParameterValue& zero : zeros)
        filter.AddUserParameter(
            std::make_shared<fwx::FilterParameter>("p" + std::to_string(zero.Type()), zero, ""));
}

// One row per numeric setter: the type it sets, its element count, and a
// call that passes `values` (count elements of its kind) by value or as the
// array.
struct NumericSetter {
    const char* entry;
    uint32_t type;
    size_t count;
    fwx_int (*set)(fwx_image_filter, const char*, const void*);
};
template <class E>
const E* As(const void* values)
{
    return static_cast<const E*>(values);
}
// Types 6 and 8 have no row here; their setters, 1u and 3u, are exercised in
// FilterCreationAndCommonSetterChecks. Up to four elements are read from the array and passed by
// value, so those rows need real values. The rows for 8 and 16 hand the pointer on and can be
// tried with null.
const NumericSetter kNumericSetters[] = {
    {"1f", 0, 1, [](fwx_image_filter f, const char* n, const void* v) { return fwxImageFilterSetParameter1f(f, n, As<float>(v)[0]); }},
    {"2f", 1, 2, [](fwx_image_filter f, const char* n, const void* v) { auto a = As<float>(v); return fwxImageFilterSetParameter2f(f, n, a[0], a[1]); }},
    {"3f", 2, 3, [](fwx_image_filter f, const char* n, const void* v) { auto a = As<float>(v); return fwxImageFilterSetParameter3f(f, n, a[0], a[1], a[2]); }},
    {"4f", 3, 4, [](fwx_image_filter f, const char* n, const void* v) { auto a = As<float>(v); return fwxImageFilterSetParameter4f(f, n, a[0], a[1], a[2], a[3]); }},
    {"8f", 4, 8, [](fwx_image_filter f, const char* n, const void* v) { return fwxImageFilterSetParameter8f(f, n, As<float>(v)); }},
    {"16f", 5, 16, [](fwx_image_filter f, const char* n, const void* v) { return fwxImageFilterSetParameter16f(f, n, As<float>(v)); }},
    {"2u", 7, 2, [](fwx_image_filter f, const char* n, const void* v) { auto a = As<fwx_uint>(v); return fwxImageFilterSetParameter2u(f, n, a[0], a[1]); }},
    {"4u", 9, 4, [](fwx_image_filter f, const char* n, const void* v) { auto a = As<fwx_uint>(v); return fwxImageFilterSetParameter4u(f, n, a[0], a[1], a[2], a[3]); }},
    {"8u", 10, 8, [](fwx_image_filter f, const char* n, const void* v) { return fwxImageFilterSetParameter8u(f, n, As<fwx_uint>(v)); }},
    {"16u", 11, 16, [](fwx_image_filter f, const char* n, const void* v) { return fwxImageFilterSetParameter16u(f, n, As<fwx_uint>(v)); }},
    {"1i", 12, 1, [](fwx_image_filter f, const char* n, const void* v) { return fwxImageFilterSetParameter1i(f, n, As<fwx_int>(v)[0]); }},
    {"2i", 13, 2, [](fwx_image_filter f, const char* n, const void* v) { auto a = As<fwx_int>(v); return fwxImageFilterSetParameter2i(f, n, a[0], a[1]); }},
    {"3i", 14, 3, [](fwx_image_filter f, const char* n, const void* v) { auto a = As<fwx_int>(v); return fwxImageFilterSetParameter3i(f, n, a[0], a[1], a[2]); }},
    {"4i", 15, 4, [](fwx_image_filter f, const char* n, const void* v) { auto a = As<fwx_int>(v); return fwxImageFilterSetParameter4i(f, n, a[0], a[1], a[2], a[3]); }},
    {"8i", 16, 8, [](fwx_image_filter f, const char* n, const void* v) { return fwxImageFilterSetParameter8i(f, n, As<fwx_int>(v)); }},
    {"16i", 17, 16, [](fwx_image_filter f, const char* n, const void* v) { return fwxImageFilterSetParameter16i(f, n, As<fwx_int>(v)); }},
};

// Sixteen values of the setter's element kind: floats 0.25, 0.5, ...;
// unsigned 1, 2, ...; signed -1, -2, ...
std::vector<uint32_t> NumericValues(uint32_t type)
{
    // All three element kinds are 32 bits wide, so one vector of words can hold any of them as a
    // bit pattern.
    std::vector<uint32_t> words(16);
    for (size_t i = 0; i < words.size(); ++i) {
        // The types come in three groups of six: 0 to 5 are float, 6 to 11 unsigned and 12 to 17
        // signed.
        if (type <= 5) {
            const float value = 0.25f * float(i + 1);
            // Copies the bits, since an assignment would convert the number: 0.25 must be stored
            // as 0x3E800000, not as 0.
            std::memcpy(&words[i], &value, sizeof(value));
        } else if (type <= 11) {
            words[i] = uint32_t(i + 1);
        } else {
            words[i] = uint32_t(-int32_t(i + 1));
        }
    }
    return words;
}

// Tries each setter on all 18 parameters. It may change only the one of its own type, and every
// refusal must leave the old bytes in place. The rejected handles, names and arrays follow for
// each setter.
TEST_F(FerrowInterface, NumericSettersSetTheirOwnTypeOnly)
{
    fwx::SetFilterBuilder(kNumericType, BuildNumeric);
    // The destructor takes the builder away on every way out, including an ASSERT that returns
    // from the middle of the test.
    struct Unregister {
        ~Unregister() { fwx::SetFilterBuilder(kNumericType, nullptr); }
    } unregister;
    fwx_image_filter filter = Filter(kNumericType);
    fwx_image_filter deleted = Filter(kNumericType);
    ASSERT_EQ(fwxObjectDelete(deleted), FWX_SUCCESS);
    ASSERT_EQ(F(filter)->GetParametersCount(), 18u);
    // Copies the raw bytes of one parameter, so that the state before and after a refused call can
    // be compared without knowing its type.
    auto bytesOf = [&](uint32_t type) {
        const auto& p = F(filter)->GetUserParameters()[type];
        const auto* data = static_cast<const unsigned char*>(p->GetDataPtr());
        return std::vector<unsigned char>(data, data + p->size);
    };

    for (const NumericSetter& row : kNumericSetters) {
        SCOPED_TRACE(row.entry);
        const std::vector<uint32_t> values = NumericValues(row.type);
        const std::string own = "p" + std::to_string(row.type);
        ASSERT_EQ(row.set(filter, own.c_str(), values.data()), FWX_SUCCESS) << LastError();
        // Every element has 4 bytes, so the 3f row compares 12 bytes. The 1f row sets 0.25, which
        // lies inside the range of p0 and isn't clamped.
        EXPECT_EQ(std::memcmp(F(filter)->GetParameterValue(row.type), values.data(), row.count * 4), 0);

        // Every other numeric type refuses it, naming both types, and keeps
        // its value.
        for (uint32_t other = 0; other < 18; ++other) {
            if (other == row.type)
                continue;
            const std::string name = "p" + std::to_string(other);
            const std::vector<unsigned char> before = bytesOf(other);
            EXPECT_EQ(row.set(filter, name.c_str(), values.data()), FWX_ERROR_INVALID_PARAMETER_TYPE);
            // The first number is the parameter's type, the second the setter's: 1f on p12 gives
            // "expected 12, actual 0".
            EXPECT_TRUE(StartsWith(LastError(), "Parameter type mismatch (expected " + std::to_string(other) +
                                                    ", actual " + std::to_string(row.type) + ") at "))
                << LastError();
            EXPECT_EQ(bytesOf(other), before);
        }

        // The filter is checked first, then the name, then an array.
        for (fwx_image_filter bad : {static_cast<fwx_image_filter>(nullptr), deleted,
                                     reinterpret_cast<fwx_image_filter>(m_ctx)}) {
            // The name is null too, and the filter's code still wins. The three handles are null,
            // deleted, and of the wrong kind.
            EXPECT_EQ(row.set(bad, nullptr, values.data()), FWX_ERROR_INVALID_FILTER);
            EXPECT_TRUE(StartsWith(LastError(), "FWX_ERROR_INVALID_FILTER at ")) << LastError();
        }
        EXPECT_EQ(row.set(filter, nullptr, values.data()), FWX_ERROR_INVALID_FILTER_ARGUMENT_NAME);
        EXPECT_TRUE(StartsWith(LastError(), "FWX_ERROR_INVALID_FILTER_ARGUMENT_NAME at ")) << LastError();
        EXPECT_EQ(row.set(filter, "missing", values.data()), FWX_ERROR_INVALID_FILTER_ARGUMENT_NAME);
        // Only the setters for 8 and 16 elements take a pointer. For the shorter ones the table
        // itself would read through the null.
        if (row.count >= 8) {
            EXPECT_EQ(row.set(filter, own.c_str(), nullptr), FWX_ERROR_INVALID_PARAMETER);
            EXPECT_TRUE(StartsWith(LastError(), "Argument array is null at ")) << LastError();
            EXPECT_EQ(std::memcmp(F(filter)->GetParameterValue(row.type), values.data(), row.count * 4), 0);
        }
    }

    // The first example of the family rule, and the caller's array is copied.
    EXPECT_EQ(fwxImageFilterSetParameter1i(filter, "p0", 1), FWX_ERROR_INVALID_PARAMETER_TYPE);
    EXPECT_TRUE(StartsWith(LastError(), "Parameter type mismatch (expected 0, actual 12) at "));
    float matrix[16] = {};
    // One element is set to 2 for the call and changed to 7 afterwards. The parameter must still
    // read 2.
    matrix[5] = 2.0f;
    ASSERT_EQ(fwxImageFilterSetParameter16f(filter, "p5", matrix), FWX_SUCCESS);
    matrix[5] = 7.0f;
    EXPECT_EQ(F(filter)->FindUserParameter("p5")->GetValue<fwx::float16>()[5], 2.0f);
    // Out of range: clamped, and still a success.
    EXPECT_EQ(fwxImageFilterSetParameter1f(filter, "p0", 9.0f), FWX_SUCCESS);
    EXPECT_EQ(F(filter)->FindUserParameter("p0")->GetValue<float>(), 5.0f);
}

// The text depends on the setter: one value is printed plainly, up to four in braces, and an array
// only as its length and address. Floats have six decimals, so 0.5 appears as 0.500000.
TEST_F(FerrowInterface, NumericSetterDebugLines)
{
    fwx::SetFilterBuilder(kNumericType, BuildNumeric);
    struct Unregister {
        ~Unregister() { fwx::SetFilterBuilder(kNumericType, nullptr); }
    } unregister;
    fwx_image_filter filter = Filter(kNumericType);
    const fwx_int eight[8] = {};
    const std::string f = Hex(filter), a = Hex(eight);
    testing::internal::CaptureStdout();
    EXPECT_EQ(fwxImageFilterSetParameter1f(filter, "p0", 0.5f), FWX_SUCCESS);
    EXPECT_EQ(fwxImageFilterSetParameter2u(filter, "p7", 3, 4), FWX_SUCCESS);
    EXPECT_EQ(fwxImageFilterSetParameter4i(filter, "p15", -1, 2, -3, 4), FWX_SUCCESS);
    EXPECT_EQ(fwxImageFilterSetParameter8i(filter, "p16", eight), FWX_SUCCESS);
    // Filter and array are both null, and the line is still written before the filter is refused.
    // Both print as nullptr.
    EXPECT_EQ(fwxImageFilterSetParameter16u(nullptr, "p11", nullptr), FWX_ERROR_INVALID_FILTER);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "[DEBUG@FWX]: Set parameter p0=0.500000 for filter " + f + "\n"
                   "[DEBUG@FWX]: Set parameter p7={3 4} for filter " + f + "\n"
                   "[DEBUG@FWX]: Set parameter p15={-1 2 -3 4} for filter " + f + "\n"
                   "[DEBUG@FWX]: Set array p16[8]=" + a + " for filter " + f + "\n"
                   "[DEBUG@FWX]: Set array p11[16]=nullptr for filter nullptr\n");
}

TEST_F(FerrowInterface, UnbuiltTypesRegisterNothing)
{
    // Type numbers for which no filter can be made, some between valid numbers and some far beyond
    // them. Each must be refused with its number in the message, leave the output null and add
    // nothing to the registry.
    std::vector<unsigned> refused = {25, 64, 86, 1000};
    for (unsigned t : {42u, 47u, 55u, 61u, 66u, 77u})
        refused.push_back(t);
    const size_t before = fwx::g_fwxObjects.size();
    for (unsigned type : refused) {
        fwx_image_filter filter = nullptr;
        EXPECT_EQ(fwxContextCreateImageFilter(m_ctx, static_cast<fwx_image_filter_type>(type), &filter),
                  FWX_ERROR_UNSUPPORTED);
        EXPECT_TRUE(StartsWith(LastError(), "Filter type " + std::to_string(type) +
                                                " is either invalid or not implemented at "));
        EXPECT_EQ(filter, nullptr);
    }
    EXPECT_EQ(fwx::g_fwxObjects.size(), before);
}

TEST(FerrowInterfaceNames, ShortFilterTypeNames)
{
    EXPECT_EQ(StringUtils::ToFilterTypeString(4), "GAUSSIAN_BLUR");
    EXPECT_EQ(StringUtils::ToFilterTypeString(50), "CUSTOM_AI_MODEL");
    EXPECT_EQ(StringUtils::ToFilterTypeString(85), "MIN");
    // The capture starts only after the known names, so the expected output holds just the
    // warnings of the two unknown types. Each such lookup returns "UNKNOWN" and writes one line.
    testing::internal::CaptureStdout();
    EXPECT_EQ(StringUtils::ToFilterTypeString(0), "UNKNOWN");
    EXPECT_EQ(StringUtils::ToFilterTypeString(25), "UNKNOWN");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[WARN @FWX]: Name for filter type 0 was not declared\n"
                                                       "[WARN @FWX]: Name for filter type 25 was not declared\n");
}

} // namespace
