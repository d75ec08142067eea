// Tracing switched on at load by KZRTRACEPATH, and the replay that such a
// trace leaves behind: completed at unload, it compiles and replays the
// recorded values.

#include "TraceTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tracetest;

namespace
{
const char* kVariable = "KZRTRACEPATH";
} // namespace

TEST(TraceEnvironment, ValuesThatLeaveTracingOff)
{
    TempFolder root;
    fs::create_directory(root.path() / "0trace");
    writeFile(root.path() / "plainfile", "x");
    const std::string values[] = {
        "",                                      // empty
        "0",                                     // switched off
        "0" + (root.path() / "0trace").string(), // starts with '0', whatever follows
        (root.path() / "plainfile").string(),    // not a directory
        (root.path() / "missing").string(),      // does not exist
    };
    {
        ScopedEnvironment unset(kVariable, nullptr);
        Logger logger;
        logger.Init();
        EXPECT_FALSE(logger.IsTracingRunning());
    }
    for (const std::string& value : values)
    {
        ScopedEnvironment environment(kVariable, value.c_str());
        Logger logger;
        logger.Init();
        EXPECT_FALSE(logger.IsTracingRunning()) << value;
    }
    EXPECT_TRUE(fs::is_empty(root.path() / "0trace"));
}

TEST(TraceEnvironment, RelativeFolderStartingWithZeroLeavesTracingOff)
{
    TempFolder root;
    fs::create_directory(root.path() / "0trace");
    const auto previous = fs::current_path();
    fs::current_path(root.path());
    {
        ScopedEnvironment environment(kVariable, "0trace");
        Logger logger;
        logger.Init();
        EXPECT_FALSE(logger.IsTracingRunning());
    }
    fs::current_path(previous);
    EXPECT_TRUE(fs::is_empty(root.path() / "0trace"));
}

TEST(TraceEnvironment, FolderFromEnvironmentIsBoundUntilUnload)
{
    TempFolder folder;
    TempFolder other;
    {
        ScopedEnvironment environment(kVariable, folder.path().c_str()); // no trailing slash
        Logger logger;
        logger.Init();
        ASSERT_TRUE(logger.IsTracingRunning());
        EXPECT_TRUE(fs::exists(folder.path() / "kzrTrace_play1.cpp"));

        // The interface can no longer stop, restart or move the trace.
        logger.StopTrace();
        EXPECT_TRUE(logger.IsTracingRunning());
        logger.StartTrace();
        logger.SetTracingFolder(other.path().c_str());
        logger.printTrace("status = ");
        logger.Trace__FunctionOpen("kzrContextRender");
        logger.Trace__FunctionClose();
        EXPECT_FALSE(fs::exists(folder.path() / "kzrTrace_play2.cpp"));
        EXPECT_TRUE(fs::is_empty(other.path()));
        EXPECT_EQ(countOf(readFile(folder.path() / "kzrTrace_play1.cpp"), "kzrContextRender"), 1u);
    }
    // Unloading the writer completes the trace.
    const std::string page = readFile(folder.path() / "kzrTrace_play1.cpp");
    const std::string end = "\treturn KZR_SUCCESS;\r\n}\r\n\r\n//End of trace.\r\n\r\n";
    ASSERT_GE(page.size(), end.size());
    EXPECT_EQ(page.substr(page.size() - end.size()), end);
}

TEST(TraceEnvironment, InitAgainResetsTheWriter)
{
    TempFolder folder;
    Logger logger;
    {
        ScopedEnvironment environment(kVariable, folder.path().c_str());
        logger.Init();
    }
    ASSERT_TRUE(logger.IsTracingRunning());
    ScopedEnvironment unset(kVariable, nullptr);
    logger.Init();
    EXPECT_FALSE(logger.IsTracingRunning());
    // No longer bound: the interface may start a trace again, page numbers from 1.
    logger.SetTracingFolder(folder.path().c_str());
    logger.StartTrace();
    EXPECT_TRUE(logger.IsTracingRunning());
    EXPECT_EQ(readFile(folder.path() / "kzrTrace_playList.h"),
              "//files list\r\n#undef KZRTRACINGMACRO__PLAYLIST\r\n#define KZRTRACINGMACRO__PLAYLIST "
              "\\\r\nKZRTRACINGMACRO__PLAYLIST_BEG play1(); KZRTRACINGMACRO__PLAYLIST_END ");
}

#ifdef KZR_TRACE_TEST_CXX
namespace
{
// Stand-ins for the interface that the replay below calls; each checks the
// values that the trace replays and exits with its own code when one differs.
const char* kStubInterface = R"(#pragma once
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
typedef int kzr_int;
typedef unsigned int kzr_uint;
typedef float kzr_float;
typedef char kzr_char;
typedef long long kzr_longlong;
typedef long long kzr_context_properties;
typedef struct kzr_scene_t* kzr_scene;
typedef struct { kzr_uint width, height, depth, row_pitch, slice_pitch; } kzr_image_desc;
#define KZR_SUCCESS 0
#define KZR_ERROR_INTERNAL_ERROR -18
inline void fail(int code) { std::exit(code); }
inline kzr_int kzrCheckFloats(kzr_float a, kzr_float b, kzr_float c, kzr_float d, kzr_float e, kzr_float f)
{
    if (!(std::isinf(a) && a < 0)) fail(10);
    if (!std::isnan(b)) fail(11);
    if (!(std::isinf(c) && c > 0)) fail(12);
    if (d != 0.5f) fail(13);
    if (e != 3.4e38f) fail(14);
    if (f != -1234.5f) fail(15);
    return KZR_SUCCESS;
}
inline kzr_int kzrCheckData(const void* p, size_t n)
{
    if (!p || n != 1000) fail(20);
    for (size_t i = 0; i < n; ++i)
        if (((const unsigned char*)p)[i] != (unsigned char)(i * 7 + 1)) fail(21);
    return KZR_SUCCESS;
}
inline kzr_int kzrCheckLayers(const kzr_int** layers, kzr_int count)
{
    if (count != 3 || !layers) fail(30);
    if (layers[0][0] != 1 || layers[0][2] != 3 || layers[1] != NULL || layers[2][0] != 4) fail(31);
    return KZR_SUCCESS;
}
inline kzr_int kzrCheckNull(const void* p) { if (p) fail(40); return KZR_SUCCESS; }
inline kzr_int kzrMakeScene(kzr_scene* out) { static int scene; *out = (kzr_scene)&scene; return KZR_SUCCESS; }
inline kzr_int kzrUseScene(kzr_scene scene) { if (!scene) fail(50); return KZR_SUCCESS; }
inline kzr_int kzrCheckDesc(const kzr_image_desc* d)
{
    if (!d || d->width != 64 || d->slice_pitch != 5) fail(60);
    return KZR_SUCCESS;
}
inline kzr_int kzrCheckMatrix(const kzr_float* m)
{
    if (m[0] != 1.0f || !std::isinf(m[5]) || !std::isnan(m[10]) || m[15] != 0.25f) fail(70);
    return KZR_SUCCESS;
}
inline kzr_int kzrCheckProperties(const kzr_context_properties* p)
{
    if (p[0] != 1 || p[1] != (1ll << 40) || p[2] != 0) fail(80);
    return KZR_SUCCESS;
}
inline kzr_int kzrCheckText(const kzr_char* text)
{
    if (std::strcmp(text, "a\"b\\c\n\r%d\t") != 0) fail(90);
    return KZR_SUCCESS;
}
)";

void recordReplay(Logger& l)
{
    auto call = [&l](const char* name, const std::function<void()>& arguments) {
        l.FunctionMutexLock();
        l.printTrace("status = ");
        l.Trace__FunctionOpen(name);
        arguments();
        l.Trace__FunctionClose();
        l.FunctionMutexUnlock();
    };
    const float inf = std::numeric_limits<float>::infinity();
    call("kzrCheckFloats", [&] {
        l.TraceArg__kzr_float(-inf);
        l.TraceArg__COMMA();
        l.TraceArg__kzr_float(std::numeric_limits<float>::quiet_NaN());
        l.TraceArg__COMMA();
        l.TraceArg__kzr_float(inf);
        l.TraceArg__COMMA();
        l.TraceArg__kzr_float(0.5f);
        l.TraceArg__COMMA();
        l.TraceArg__kzr_float(3.4e38f);
        l.TraceArg__COMMA();
        l.TraceArg__kzr_float(-1234.5f);
    });

    unsigned char bytes[1000];
    for (size_t i = 0; i < sizeof(bytes); ++i)
        bytes[i] = static_cast<unsigned char>(i * 7 + 1);
    l.TraceArg_Prepare__DATA(bytes, 12, "pData2"); // a first blob moves the offset of the next
    l.TraceArg_Prepare__DATA(bytes, sizeof(bytes), "pData1");
    call("kzrCheckData", [&] {
        l.TraceArg_Use__DATA_const_void_P("pData1");
        l.TraceArg__COMMA();
        l.TraceArg__size_t(sizeof(bytes));
    });
    l.TraceArg_Prepare__DATA(nullptr, 0, "pData1");
    call("kzrCheckNull", [&] { l.TraceArg_Use__DATA_const_void_P("pData1"); });

    const int layer0[] = {1, 2, 3};
    const int layer2[] = {4};
    const void* layers[] = {layer0, nullptr, layer2};
    const unsigned long long sizes[] = {sizeof(layer0), 0, sizeof(layer2)};
    l.TraceArg_Prepare__PDATA(layers, sizes, 3, "ppData1");
    call("kzrCheckLayers", [&] {
        l.TraceArg_Use__DATA_const_kzr_int_PP("ppData1.size() > 0 ? &ppData1[0] : NULL");
        l.TraceArg__COMMA();
        l.TraceArg__kzr_int(3);
    });

    const void* scene = address(0x10);
    l.Trace__NewObObjectCreated(Logger::TRACE_ADDRESS_SCENE, scene);
    call("kzrMakeScene", [&] { l.printTrace("&scene_0x%s", Logger::n2hexstr<uint64_t>(0x10, 16).c_str()); });
    l.Trace__NewObObjectCreated(Logger::TRACE_ADDRESS_SCENE, scene); // re-created: reset, then created again
    call("kzrMakeScene", [&] { l.printTrace("&scene_0x%s", Logger::n2hexstr<uint64_t>(0x10, 16).c_str()); });
    call("kzrUseScene", [&] { l.TraceArg__kzr_undef(scene); });
    l.Trace__CommentPossibilityExport_contex(address(0x20));

    const uint32_t desc[5] = {64, 32, 1, 256, 5};
    struct Desc
    {
        uint32_t width, height, depth, rowPitch, slicePitch;
    } imageDesc{desc[0], desc[1], desc[2], desc[3], desc[4]};
    l.TraceArg_Prepare__kzr_image_desc_P(&imageDesc);
    call("kzrCheckDesc", [&] { l.TraceArg_Use__kzr_image_desc_P(&imageDesc); });

    float matrix[16] = {};
    matrix[0] = 1.0f;
    matrix[5] = inf;
    matrix[10] = std::numeric_limits<float>::quiet_NaN();
    matrix[15] = 0.25f;
    l.TraceArg_Prepare__kzr_float_P16(matrix);
    call("kzrCheckMatrix", [&] { l.TraceArg_Use__kzr_float_P16(matrix); });

    const int64_t properties[] = {1, int64_t(1) << 40, 0};
    l.TraceArg_Prepare__kzr_context_properties_P(properties);
    call("kzrCheckProperties", [&] { l.TraceArg_Use__kzr_context_properties_P(properties); });

    call("kzrCheckText", [&] { l.TraceArg__kzr_char_P("a\"b\\c\n\r%d\t"); });
    l.Trace__FunctionFailed(nullptr, "kzrCheckText", -12);
}
} // namespace

TEST(TraceEnvironment, TraceCompletedAtUnloadCompilesAndReplays)
{
    TempFolder folder;
    {
        ScopedEnvironment environment(kVariable, folder.path().c_str());
        Logger logger;
        logger.Init();
        ASSERT_TRUE(logger.IsTracingRunning());
        recordReplay(logger);
    }
    TempFolder stubs;
    fs::create_directories(stubs.path() / "Math");
    writeFile(stubs.path() / "Kaltor.h", kStubInterface);
    writeFile(stubs.path() / "Math" / "matrix.h", "#pragma once\n#include <vector>\n");
    writeFile(stubs.path() / "Math" / "mathutils.h", "#pragma once\n#include <limits>\n");

    const std::string build = std::string("cd '") + folder.path().string() + "' && " + KZR_TRACE_TEST_CXX +
                              " -std=c++17 -w -I'" + stubs.path().string() +
                              "' kzrTrace_player.cpp kzrTrace_play1.cpp -o replay 2> build.log";
    const int built = std::system(build.c_str());
    ASSERT_EQ(built, 0) << readFile(folder.path() / "build.log");

    const int replayed = std::system(("cd '" + folder.path().string() + "' && ./replay").c_str());
    ASSERT_TRUE(WIFEXITED(replayed));
    EXPECT_EQ(WEXITSTATUS(replayed), 0) << readFile(folder.path() / "kzrTrace_play1.cpp");
}
#endif
