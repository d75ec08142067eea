// The recorder class takes its hook declarations from an X-macro list; here a
// list of two entries, with recorders written the way the entry layer's are.

#define KZR_TRACE_HOOK_LIST "KzrTrace2HooksTest.inc"
#include "KzrTrace2.h"

#include "TraceTestSupport.h"

#include <gtest/gtest.h>

#include <type_traits>

using namespace tracetest;

void KzrTrace2::kzrCameraSetFStop_trace_start(kzr_camera_t camera, kzr_float fstop)
{
    if (!IsTracingRunning())
        return;
    FunctionMutexLock();
    printTrace("status = ");
    Trace__FunctionOpen("kzrCameraSetFStop");
    TraceArg__kzr_camera(camera);
    TraceArg__COMMA();
    TraceArg__kzr_float(fstop);
    Trace__FunctionClose();
    FunctionMutexUnlock();
}

void KzrTrace2::kzrCameraSetFStop_trace_end(int status, kzr_camera_t, kzr_float)
{
    if (status == 0)
        return;
    FunctionMutexLock();
    Trace__FunctionFailed(nullptr, "kzrCameraSetFStop", status);
    FunctionMutexUnlock();
}

void KzrTrace2::kzrRegisterPlugin_trace_start(const char*) {}

void KzrTrace2::kzrRegisterPlugin_trace_end(int, const char* path, int pluginId)
{
    if (!IsTracingRunning())
        return;
    FunctionMutexLock();
    Trace__NewObObjectCreated(TRACE_ADDRESS_PLUGIN_ID, reinterpret_cast<const void*>(intptr_t(pluginId)));
    TraceArg__kzr_tarnelPluginID(pluginId);
    printTrace(" = ");
    Trace__FunctionOpen("kzrRegisterPlugin");
    TraceArg__kzr_char_P(path);
    Trace__FunctionClose();
    FunctionMutexUnlock();
}

TEST(TraceRecorder, HooksDeclaredFromTheListWriteThroughTheWriter)
{
    static_assert(std::is_base_of_v<Logger, KzrTrace2>);
    static_assert(std::is_same_v<decltype(&KzrTrace2::kzrCameraSetFStop_trace_end),
                                 void (KzrTrace2::*)(int, kzr_camera_t, kzr_float)>);

    TempFolder folder;
    {
        KzrTrace2 trace;
        trace.SetTracingFolder(folder.path().c_str());
        trace.kzrCameraSetFStop_trace_start(nullptr, 2.8f); // off: nothing
        trace.StartTrace();
        trace.kzrRegisterPlugin_trace_start("libTarnel64.so");
        trace.kzrRegisterPlugin_trace_end(0, "libTarnel64.so", 0);
        kzr_camera_t camera = reinterpret_cast<kzr_camera_t>(uintptr_t(0xCA0));
        trace.kzrCameraSetFStop_trace_start(camera, 2.5f);
        trace.kzrCameraSetFStop_trace_end(-12, camera, 2.5f);
        trace.kzrCameraSetFStop_trace_end(0, camera, 2.5f);
    }
    const std::string page = readFile(folder.path() / "kzrTrace_play1.cpp");
    const std::string expected =
        crlf({"tarnelPluginID_0x0000 = kzrRegisterPlugin((kzr_char*)\"libTarnel64.so\");  KZRTRACE_CHECK",
              "status = kzrCameraSetFStop(camera_0x0000000000000CA0,(kzr_float)2.500000f);  KZRTRACE_CHECK",
              "// WARNING : kzrCameraSetFStop FAILED with error : KZR_ERROR_INVALID_PARAMETER"});
    EXPECT_NE(page.find(expected), std::string::npos) << page;
    // The camera the trace never saw made is declared (null) for the replay.
    EXPECT_EQ(readFile(folder.path() / "kzrTrace_variables.h"),
              "//variables list\r\nkzr_int tarnelPluginID_0x0000 = NULL;\r\n"
              "kzr_camera camera_0x0000000000000CA0 = NULL;\r\n");
}
