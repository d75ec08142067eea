// The entry frame: the null-handle answer of every framed entry, the entries
// answered without a context, and the tracing switches.

#include "EntryCalls.h"
#include "KzrTestSupport.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <unistd.h>

#include <EntryTable.h>

namespace fs = std::filesystem;

namespace {

// A fresh, empty folder for one trace.
fs::path TraceFolder(const char* name)
{
    fs::path folder = fs::temp_directory_path() / ("kzr_entry_trace_" + std::to_string(getpid())) / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// Everything the trace files in `folder` hold, concatenated.
std::string TraceText(const fs::path& folder)
{
    std::string text;
    for (const auto& file : fs::directory_iterator(folder)) {
        std::ifstream in(file.path(), std::ios::binary);
        text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return text;
}

// Runs `body` while a trace is written to a fresh folder; returns the trace.
template <class Body>
std::string Traced(const char* name, Body&& body)
{
    const fs::path folder = TraceFolder(name);
    EXPECT_EQ(kzrContextSetParameterByKeyString(nullptr, KZR_CONTEXT_TRACING_PATH, folder.c_str()), KZR_SUCCESS);
    EXPECT_EQ(kzrContextSetParameterByKey1u(nullptr, KZR_CONTEXT_TRACING_ENABLED, 1), KZR_SUCCESS);
    EXPECT_TRUE(KzrContext::g_trace2.IsTracingRunning());
    body();
    EXPECT_EQ(kzrContextSetParameterByKey1u(nullptr, KZR_CONTEXT_TRACING_ENABLED, 0), KZR_SUCCESS);
    EXPECT_FALSE(KzrContext::g_trace2.IsTracingRunning());
    std::string text = TraceText(folder);
    fs::remove_all(folder.parent_path());
    return text;
}

// Every framed entry that checks a handle, called with null arguments: one
// row per entry of the entry table but registration and creation.
struct NullCase
{
    const char* name;
    int (*call)();
};

const NullCase kNullCases[] = {
#define KZR_NULL_CASE_STANDARD(name) NullCase{#name, [] { return int(CallWithNulls(&name)); }},
#define KZR_NULL_CASE_SPECIAL(name) KZR_NULL_CASE_STANDARD(name)
#define KZR_NULL_CASE_DELETE(name) KZR_NULL_CASE_STANDARD(name)
#define KZR_NULL_CASE_UNTRACED(name) KZR_NULL_CASE_STANDARD(name)
#define KZR_NULL_CASE_PLUGIN(name)
#define KZR_ENTRY(name, frame, kind, ...) KZR_NULL_CASE_##frame##_##kind(name)
#define KZR_NULL_CASE_STANDARD_Context KZR_NULL_CASE_STANDARD
#define KZR_NULL_CASE_STANDARD_Scene KZR_NULL_CASE_STANDARD
#define KZR_NULL_CASE_STANDARD_Camera KZR_NULL_CASE_STANDARD
#define KZR_NULL_CASE_STANDARD_Image KZR_NULL_CASE_STANDARD
#define KZR_NULL_CASE_STANDARD_FrameBuffer KZR_NULL_CASE_STANDARD
#define KZR_NULL_CASE_STANDARD_Shape KZR_NULL_CASE_STANDARD
#define KZR_NULL_CASE_STANDARD_Light KZR_NULL_CASE_STANDARD
#define KZR_NULL_CASE_STANDARD_MaterialSystem KZR_NULL_CASE_STANDARD
#define KZR_NULL_CASE_STANDARD_MaterialNode KZR_NULL_CASE_STANDARD
#define KZR_NULL_CASE_STANDARD_PostEffect KZR_NULL_CASE_STANDARD
#define KZR_NULL_CASE_STANDARD_Composite KZR_NULL_CASE_STANDARD
#define KZR_NULL_CASE_STANDARD_Buffer KZR_NULL_CASE_STANDARD
#define KZR_NULL_CASE_STANDARD_HeteroVolume KZR_NULL_CASE_STANDARD
#define KZR_NULL_CASE_STANDARD_Curve KZR_NULL_CASE_STANDARD
#define KZR_NULL_CASE_STANDARD_Grid KZR_NULL_CASE_STANDARD
#define KZR_NULL_CASE_STANDARD_Object KZR_NULL_CASE_STANDARD
#define KZR_NULL_CASE_SPECIAL_Context KZR_NULL_CASE_STANDARD
#define KZR_NULL_CASE_SPECIAL_FrameBufferList KZR_NULL_CASE_STANDARD
#define KZR_NULL_CASE_SPECIAL_None(name)
#define KZR_NULL_CASE_DELETE_Object KZR_NULL_CASE_STANDARD
#define KZR_NULL_CASE_UNTRACED_Context KZR_NULL_CASE_STANDARD
#define KZR_NULL_CASE_PLUGIN_None(name)
#include <KzrEntries.inc>
#undef KZR_ENTRY
};

} // namespace

using EntryFrameTest = KzrTest;

// Every entry that checks a handle answers a null one with -12 before any
// operation runs: no end hook (so no failure line even while tracing) and no
// last-error text anywhere.
TEST_F(EntryFrameTest, NullFirstHandleGivesInvalidParameterWithoutEndHook)
{
    RegisterAB();
    KzrContext* context = CreateContext({0});
    ASSERT_TRUE(context);
    // Untraced, the same answer.
    for (const NullCase& c : kNullCases)
        EXPECT_EQ(c.call(), KZR_ERROR_INVALID_PARAMETER) << c.name;
    EXPECT_EQ(LastError(context), "");
    const std::string trace = Traced("null_handles", [&] {
        for (const NullCase& c : kNullCases)
            EXPECT_EQ(c.call(), KZR_ERROR_INVALID_PARAMETER) << c.name;
        EXPECT_EQ(LastError(context), "");
        // A failing call with a real handle does reach the end hook.
        EXPECT_EQ(kzrContextSetParameterByKey1u(Handle(context), KZR_CONTEXT_LAST_ERROR_MESSAGE, 1),
                  KZR_ERROR_INVALID_PARAMETER);
    });
    EXPECT_EQ(std::size(kNullCases), 214u); // every entry but registration and creation
    // The only failure line is the control call's, with its last error.
    EXPECT_EQ(trace.find("FAILED"), trace.rfind("FAILED"));
    EXPECT_NE(trace.find("// WARNING : kzrContextSetParameterByKey1u FAILED with error : KZR_ERROR_INVALID_PARAMETER"),
              std::string::npos);
    EXPECT_EQ(trace.find("OBEXCEPTION"), std::string::npos); // the failure line names the call and status only
}

// While a trace runs every call is recorded, the queries answered without
// any error handling and the deletions included; calls made before or after
// leave nothing in it.
TEST_F(EntryFrameTest, TracedCallsAreRecordedWhole)
{
    RegisterAB();
    KzrContext* context = CreateContext({0});
    ASSERT_TRUE(context);
    kzr_camera_t camera = nullptr;
    ASSERT_EQ(kzrContextCreateCamera(Handle(context), &camera), KZR_SUCCESS);
    kzr_light_t light = nullptr;
    ASSERT_EQ(kzrContextCreatePointLight(Handle(context), &light), KZR_SUCCESS);
    float focal = 0.0f;
    float power[4] = {};
    ASSERT_EQ(kzrCameraGetInfo(camera, KZR_CAMERA_FOCAL_LENGTH, sizeof focal, &focal, nullptr), KZR_SUCCESS);
    const std::string trace = Traced("queries", [&] {
        EXPECT_EQ(kzrCameraGetInfo(camera, KZR_CAMERA_FOCAL_LENGTH, sizeof focal, &focal, nullptr), KZR_SUCCESS);
        EXPECT_EQ(kzrLightGetInfo(light, KZR_POINT_LIGHT_RADIANT_POWER, sizeof power, power, nullptr), KZR_SUCCESS);
        EXPECT_EQ(kzrCameraGetInfo(camera, KZR_CAMERA_FOCAL_LENGTH, 1, &focal, nullptr), KZR_ERROR_INVALID_PARAMETER);
        EXPECT_EQ(kzrObjectDelete(light), KZR_SUCCESS);
    });
    EXPECT_EQ(kzrObjectDelete(camera), KZR_SUCCESS);
    const auto count = [&](const std::string& text) {
        size_t n = 0;
        for (size_t at = trace.find(text); at != std::string::npos; at = trace.find(text, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("kzrCameraGetInfo("), 2u) << trace;
    EXPECT_EQ(count("kzrLightGetInfo("), 1u) << trace;
    EXPECT_EQ(count("kzrCameraGetInfo FAILED"), 1u) << trace;
    EXPECT_EQ(count("kzrObjectDelete("), 1u) << trace;
    EXPECT_EQ(count("kzrContextCreateCamera("), 0u) << trace;
}

TEST_F(EntryFrameTest, InterfaceVersionIsAnsweredWithoutContext)
{
    uint32_t version = 0;
    size_t size = 0;
    EXPECT_EQ(kzrContextGetInfo(nullptr, KZR_CONTEXT_API_VERSION, 4, &version, &size), KZR_SUCCESS);
    EXPECT_EQ(version, 0x00200107u);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(kzrContextGetInfo(nullptr, KZR_CONTEXT_API_VERSION, 4, &version, nullptr), KZR_SUCCESS);

    uint64_t minor = ~0ull;
    EXPECT_EQ(kzrContextGetInfo(nullptr, KZR_CONTEXT_API_VERSION_MINOR, 8, &minor, &size), KZR_SUCCESS);
    EXPECT_EQ(minor, 0x0000000082EF93E4ull);
    EXPECT_EQ(size, 8u);

    // Too small, no buffer, or another key: the null context is refused.
    version = 7;
    EXPECT_EQ(kzrContextGetInfo(nullptr, KZR_CONTEXT_API_VERSION, 3, &version, &size), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(version, 7u);
    EXPECT_EQ(kzrContextGetInfo(nullptr, KZR_CONTEXT_API_VERSION, 4, nullptr, &size), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(kzrContextGetInfo(nullptr, KZR_CONTEXT_API_VERSION_MINOR, 7, &minor, &size), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(kzrContextGetInfo(nullptr, KZR_CONTEXT_ITERATIONS, 4, &version, &size), KZR_ERROR_INVALID_PARAMETER);
}

TEST_F(EntryFrameTest, TracingSwitchesWorkWithAndWithoutContext)
{
    RegisterAB();
    KzrContext* context = CreateContext({0});
    ASSERT_TRUE(context);

    // Without a context: the folder gets its slash, the switch acts, 0 returns.
    const fs::path folder = TraceFolder("switches");
    std::string path = folder.string();
    ASSERT_NE(path.back(), '/');
    EXPECT_EQ(kzrContextSetParameterByKeyString(nullptr, KZR_CONTEXT_TRACING_PATH, path.c_str()), KZR_SUCCESS);
    EXPECT_EQ(kzrContextSetParameterByKey1u(nullptr, KZR_CONTEXT_TRACING_ENABLED, 1), KZR_SUCCESS);
    EXPECT_TRUE(KzrContext::g_trace2.IsTracingRunning());
    EXPECT_FALSE(fs::is_empty(folder));
    EXPECT_EQ(kzrContextSetParameterByKey1u(nullptr, KZR_CONTEXT_TRACING_ENABLED, 0), KZR_SUCCESS);
    EXPECT_FALSE(KzrContext::g_trace2.IsTracingRunning());

    // With a context: the switch acts and the context stores the value like
    // any parameter.
    const fs::path second = TraceFolder("switches_context");
    EXPECT_EQ(kzrContextSetParameterByKeyString(Handle(context), KZR_CONTEXT_TRACING_PATH, second.c_str()),
              KZR_SUCCESS);
    EXPECT_EQ(Get<SGString>(context, KZR_CONTEXT_TRACING_PATH), second.string());
    EXPECT_EQ(kzrContextSetParameterByKey1u(Handle(context), KZR_CONTEXT_TRACING_ENABLED, 5), KZR_SUCCESS);
    EXPECT_TRUE(KzrContext::g_trace2.IsTracingRunning());
    EXPECT_EQ(Get<SGUInt>(context, KZR_CONTEXT_TRACING_ENABLED), 5u);
    EXPECT_FALSE(fs::is_empty(second));
    EXPECT_EQ(kzrContextSetParameterByKeyString(Handle(context), KZR_CONTEXT_TRACING_PATH, second.c_str()),
              KZR_SUCCESS);
    // Both switches stand in the trace as comments: a replay that made them
    // would start tracing into the folder it reads from.
    const std::string switches = TraceText(second);
    EXPECT_NE(switches.find("//status = kzrContextSetParameterByKey1u(context_0x"), std::string::npos) << switches;
    EXPECT_NE(switches.find(",KZR_CONTEXT_TRACING_ENABLED,(kzr_uint)5);  KZRTRACE_CHECK\r\n"), std::string::npos);
    EXPECT_NE(switches.find("//status = kzrContextSetParameterByKeyString(context_0x"), std::string::npos) << switches;
    EXPECT_EQ(switches.find("\nstatus = kzrContextSetParameterBy"), std::string::npos) << switches;
    EXPECT_EQ(kzrContextSetParameterByKey1u(Handle(context), KZR_CONTEXT_TRACING_ENABLED, 0), KZR_SUCCESS);
    EXPECT_FALSE(KzrContext::g_trace2.IsTracingRunning());
    EXPECT_EQ(Get<SGUInt>(context, KZR_CONTEXT_TRACING_ENABLED), 0u);
    fs::remove_all(folder.parent_path());
}
