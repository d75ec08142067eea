// The files of a trace: fixed texts, record framing, pages, the play list,
// the epilogue and the failure line.

#include "TraceTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tracetest;

namespace
{
const std::string kPlayerHeader = crlf({
    "#include \"kzrTrace_playList.h\"",
    "#include <fstream>",
    "",
    "#include <Kaltor.h>",
    "#include <Math/matrix.h>",
    "#include <Math/mathutils.h>",
    "",
    "#define KZRTRACE_CHECK  CheckObStatus(status);",
    "#define KZRTRACE_DEV 1",
    "",
    "class KzrTracePlayer",
    "{",
    "private:",
    "\tstd::fstream dataFile;",
    "\tvoid* pData1 = 0;",
    "\tvoid* pData2 = 0;",
    "\tvoid* pData3 = 0;",
    "\tvoid* pData4 = 0;",
    "\tvoid* pData5 = 0;",
    "\tvoid* pData6 = 0;",
    "\tvoid* pData7 = 0;",
    "\tvoid* pData8 = 0;",
    "\tvoid* pData9 = 0;",
    "\tstd::vector<void*> ppData1;",
    "\tstd::vector<void*> ppData2;",
    "\tstd::vector<void*> ppData3;",
    "\tstd::vector<void*> ppData4;",
    "\tstd::vector<void*> ppData5;",
    "\tstd::vector<void*> ppData6;",
    "\tstd::vector<void*> ppData7;",
    "\tstd::vector<void*> ppData8;",
    "\tstd::vector<void*> ppData9;",
    "",
    "\tkzr_int status = KZR_SUCCESS;",
    "",
    "\t#include \"kzrTrace_variables.h\"",
    "\tvoid SeekFStream_64(std::fstream& s, unsigned long long pos);",
    "\tvoid ClearPPData();",
    "\tvoid CheckObStatus(kzr_int status);",
    "\t#define KZRTRACINGMACRO__PLAYLIST_BEG  int",
    "\t#define KZRTRACINGMACRO__PLAYLIST_END  ",
    "\tKZRTRACINGMACRO__PLAYLIST;",
    "\t#undef KZRTRACINGMACRO__PLAYLIST_BEG",
    "\t#undef KZRTRACINGMACRO__PLAYLIST_END",
    "public:",
    "\tkzr_int PlayAll();",
    "\tvoid init();",
    "};",
});

const std::string kPlayerSource = crlf({
    "// Trace of Kaltor API calls.",
    "// API version of trace = 0x0000000000200107",
    "// KZR_VERSION_BUILD = 0x0000000082EF93E4",
    "",
    "#include \"kzrTrace_player.h\"",
    "#include \"kzrTrace_playList.h\"",
    "#define KZRTRACINGMACRO__PLAYLIST_BEG  status =",
    "#define KZRTRACINGMACRO__PLAYLIST_END  CheckObStatus(status);  if (status!=KZR_SUCCESS) {return status;} ",
    "kzr_int KzrTracePlayer::PlayAll()",
    "{",
    "\tKZRTRACINGMACRO__PLAYLIST;",
    "\treturn KZR_SUCCESS;",
    "}",
    "#undef KZRTRACINGMACRO__PLAYLIST_BEG",
    "#undef KZRTRACINGMACRO__PLAYLIST_END",
    "",
    "void KzrTracePlayer::init()",
    "{",
    "}",
    "",
    "void KzrTracePlayer::SeekFStream_64(std::fstream& s, unsigned long long pos)",
    "{",
    "\tconst unsigned long long step = 0x010000000;",
    "\ts.seekg(0, std::ios::beg);",
    "\tunsigned long long nbStep = pos / (unsigned long long)step;",
    "\tfor (unsigned long long i = 0; i < nbStep; i++)",
    "\t{",
    "\t\ts.seekg(step, std::ios::cur);",
    "\t}",
    "\tunsigned long long remainder_64 = pos % (unsigned long long)step;",
    "\tlong remainder_32 = remainder_64;",
    "\ts.seekg(remainder_32, std::ios::cur);",
    "}",
    "",
    "void KzrTracePlayer::ClearPPData()",
    "{",
    "\tfor(int i=0; i < ppData1.size(); i++) { if ( ppData1[i] ) free(ppData1[i]); } ppData1.clear();",
    "\tfor(int i=0; i < ppData2.size(); i++) { if ( ppData2[i] ) free(ppData2[i]); } ppData2.clear();",
    "\tfor(int i=0; i < ppData3.size(); i++) { if ( ppData3[i] ) free(ppData3[i]); } ppData3.clear();",
    "\tfor(int i=0; i < ppData4.size(); i++) { if ( ppData4[i] ) free(ppData4[i]); } ppData4.clear();",
    "\tfor(int i=0; i < ppData5.size(); i++) { if ( ppData5[i] ) free(ppData5[i]); } ppData5.clear();",
    "\tfor(int i=0; i < ppData6.size(); i++) { if ( ppData6[i] ) free(ppData6[i]); } ppData6.clear();",
    "\tfor(int i=0; i < ppData7.size(); i++) { if ( ppData7[i] ) free(ppData7[i]); } ppData7.clear();",
    "\tfor(int i=0; i < ppData8.size(); i++) { if ( ppData8[i] ) free(ppData8[i]); } ppData8.clear();",
    "\tfor(int i=0; i < ppData9.size(); i++) { if ( ppData9[i] ) free(ppData9[i]); } ppData9.clear();",
    "}",
    "",
    "",
    "void KzrTracePlayer::CheckObStatus(kzr_int status)",
    "{",
    "\tif ( status != KZR_SUCCESS )",
    "\t{",
    "\t\t//manage error here",
    "\t\tint a = 0;",
    "\t}",
    "}",
    "",
    "",
    "KzrTracePlayer player;",
    "int main()",
    "{",
    "\tplayer.init();",
    "\tkzr_int retCode = player.PlayAll();",
    "\treturn retCode;",
    "}",
});

std::string pageHead(int page)
{
    return crlf({"#include \"kzrTrace_player.h\"", "int KzrTracePlayer::play" + std::to_string(page) + "()", "{"});
}

const std::string kDataOpen = crlf({
    "\tdataFile.open(\"kzrTrace_data.bin\", std::ios::in | std::ios::binary);",
    "\tif ( dataFile.fail() || !dataFile.is_open() ) { CheckObStatus(KZR_ERROR_INTERNAL_ERROR); return "
    "KZR_ERROR_INTERNAL_ERROR; }",
});

const std::string kEpilogue = crlf({
    "\tif ( pData1 ) { free(pData1); pData1=NULL; }",
    "\tif ( pData2 ) { free(pData2); pData2=NULL; }",
    "\tif ( pData3 ) { free(pData3); pData3=NULL; }",
    "\tif ( pData4 ) { free(pData4); pData4=NULL; }",
    "\tif ( pData5 ) { free(pData5); pData5=NULL; }",
    "\tif ( pData6 ) { free(pData6); pData6=NULL; }",
    "\tif ( pData7 ) { free(pData7); pData7=NULL; }",
    "\tif ( pData8 ) { free(pData8); pData8=NULL; }",
    "\tif ( pData9 ) { free(pData9); pData9=NULL; }",
    "\tClearPPData();",
    "\tdataFile.close();",
    "\treturn KZR_SUCCESS;",
    "}",
    "",
    "//End of trace.",
    "",
});

const std::string kPlayListHead = "//files list\r\n#undef KZRTRACINGMACRO__PLAYLIST\r\n#define KZRTRACINGMACRO__PLAYLIST ";

std::string playListEntry(int page)
{
    return "\\\r\nKZRTRACINGMACRO__PLAYLIST_BEG play" + std::to_string(page) + "(); KZRTRACINGMACRO__PLAYLIST_END ";
}
} // namespace

TEST(TraceFiles, StartWritesTheFixedFilesByteForByte)
{
    TracingLogger trace;
    ASSERT_TRUE(trace->IsTracingRunning());
    EXPECT_EQ(trace.file("kzrTrace_player.h"), kPlayerHeader);
    EXPECT_EQ(trace.file("kzrTrace_player.cpp"), kPlayerSource);
    EXPECT_EQ(trace.file("kzrTrace_variables.h"), "//variables list\r\n");
    EXPECT_EQ(trace.file("kzrTrace_playList.h"), kPlayListHead + playListEntry(1));
    EXPECT_EQ(trace.page(1), pageHead(1) + kDataOpen);
    EXPECT_EQ(trace.file("kzrTrace_data.bin"), "");
}

TEST(TraceFiles, RecordIsFramedAndStopWritesTheEpilogue)
{
    TracingLogger trace;
    trace.record("kzrContextRender", [](Logger& l) { l.TraceArg__kzr_context(address(0x12A4F50)); });
    trace.record("kzrSceneClear", [](Logger& l) {
        l.TraceArg__kzr_scene(nullptr);
        l.TraceArg__COMMA();
        l.TraceArg__kzr_int(3);
    });
    trace->StopTrace();
    EXPECT_FALSE(trace->IsTracingRunning());
    EXPECT_EQ(trace.page(1), pageHead(1) + kDataOpen +
                                 crlf({"status = kzrContextRender(context_0x00000000012A4F50);  KZRTRACE_CHECK",
                                       "status = kzrSceneClear((kzr_scene)NULL,(kzr_int)3);  KZRTRACE_CHECK"}) +
                                 kEpilogue);

    // Stopped: nothing more is written and a second stop changes nothing.
    const std::string stopped = trace.page(1);
    trace.record("kzrContextRender");
    trace->StopTrace();
    EXPECT_EQ(trace.page(1), stopped);
}

TEST(TraceFiles, PageRollsOverAfterTenThousandRecords)
{
    TracingLogger trace;
    for (int i = 0; i < Logger::m_nbInstructionsPerFile + 1; ++i)
        trace.record("kzrCall", [i](Logger& l) { l.TraceArg__kzr_int(i); });

    const std::string first = trace.page(1);
    EXPECT_EQ(countOf(first, "KZRTRACE_CHECK"), 10000u);
    const std::string lastRecord = "status = kzrCall((kzr_int)9999);  KZRTRACE_CHECK\r\n";
    const std::string pageEnd = lastRecord + "\treturn KZR_SUCCESS;\r\n}\r\n";
    ASSERT_GE(first.size(), pageEnd.size());
    EXPECT_EQ(first.substr(first.size() - pageEnd.size()), pageEnd);

    EXPECT_EQ(trace.page(2), pageHead(2) + "status = kzrCall((kzr_int)10000);  KZRTRACE_CHECK\r\n");
    EXPECT_EQ(trace.file("kzrTrace_playList.h"), kPlayListHead + playListEntry(1) + playListEntry(2));
    EXPECT_EQ(splitLines(trace.file("kzrTrace_playList.h")).size(), 5u);

    // Lines outside closed records do not count.
    trace->printTrace("// a comment\r\n");
    trace->Trace__FunctionFailed(nullptr, "kzrCall", -12);
    trace->StopTrace();
    EXPECT_EQ(countOf(trace.page(2), "KZRTRACE_CHECK"), 1u);
    EXPECT_FALSE(std::filesystem::exists(trace.folder.path() / "kzrTrace_play3.cpp"));
}

TEST(TraceFiles, RestartContinuesThePageNumberAndRecordCount)
{
    TracingLogger trace;
    for (int i = 0; i < 3; ++i)
        trace.record("kzrFirst");
    trace->StopTrace();
    trace->StartTrace();
    ASSERT_TRUE(trace->IsTracingRunning());
    EXPECT_EQ(trace.file("kzrTrace_playList.h"), kPlayListHead + playListEntry(2));
    EXPECT_EQ(trace.page(2), pageHead(2) + kDataOpen);
    EXPECT_EQ(countOf(trace.page(1), "kzrFirst"), 3u); // the old page stays
    EXPECT_EQ(trace.file("kzrTrace_variables.h"), "//variables list\r\n");

    // The record count of the page runs on: page 2 holds 10000 - 3 records.
    for (int i = 0; i < Logger::m_nbInstructionsPerFile - 3; ++i)
        trace.record("kzrSecond");
    trace->Trace__FlushAllFiles();
    EXPECT_EQ(countOf(trace.page(2), "kzrSecond"), 9997u);
    EXPECT_EQ(trace.page(3), pageHead(3));
}

TEST(TraceFiles, StartWhileRunningChangesNothing)
{
    TracingLogger trace;
    trace.record("kzrCall");
    trace->StartTrace();
    EXPECT_EQ(countOf(trace.page(1), "kzrCall"), 1u);
    EXPECT_FALSE(std::filesystem::exists(trace.folder.path() / "kzrTrace_play2.cpp"));
}

TEST(TraceFiles, FolderThatCannotBeOpenedLeavesTracingOff)
{
    TempFolder folder;
    Logger logger;
    logger.SetTracingFolder((folder.path() / "missing").c_str());
    logger.StartTrace();
    EXPECT_FALSE(logger.IsTracingRunning());
    logger.printTrace("text");
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

// A pipe where a trace file goes would block its open for ever: the trace
// refuses it and does not start.
TEST(TraceFiles, PipeInPlaceOfATraceFileLeavesTracingOff)
{
    for (const char* name : {"kzrTrace_player.h", "kzrTrace_data.bin"}) {
        SCOPED_TRACE(name);
        TempFolder folder;
        ASSERT_EQ(mkfifo((folder.path() / name).c_str(), 0600), 0);
        Logger logger;
        logger.SetTracingFolder(folder.path().c_str());
        logger.StartTrace();
        EXPECT_FALSE(logger.IsTracingRunning());
        EXPECT_FALSE(std::filesystem::is_regular_file(folder.path() / name));
    }
}

TEST(TraceFiles, PageThatCannotBeOpenedEndsTheTraceSilently)
{
    TracingLogger trace;
    // Later pages go to the new folder, which does not exist.
    trace->SetTracingFolder((trace.folder.path() / "gone").c_str());
    for (int i = 0; i < Logger::m_nbInstructionsPerFile; ++i)
        trace.record("kzrCall");
    EXPECT_FALSE(trace->IsTracingRunning());
    const std::string page = trace.page(1);
    const std::string pageEnd = "status = kzrCall();  KZRTRACE_CHECK\r\n\treturn KZR_SUCCESS;\r\n}\r\n";
    EXPECT_EQ(page.substr(page.size() - pageEnd.size()), pageEnd);
    EXPECT_EQ(countOf(page, "//End of trace."), 0u);
    EXPECT_EQ(trace.file("kzrTrace_playList.h"), kPlayListHead + playListEntry(1) + playListEntry(2));
    trace->StopTrace(); // nothing to stop
    trace->StartTrace();
    EXPECT_FALSE(trace->IsTracingRunning()); // the folder is still missing
}

TEST(TraceFiles, FolderTextKeepsItsSeparator)
{
    TempFolder folder;
    {
        Logger logger;
        // A backslash is kept as the separator: on this system it is part of
        // the file names, which therefore land beside "trace", inside the
        // test's own folder.
        logger.SetTracingFolder((folder.path() / "trace\\").c_str());
        logger.StartTrace();
        EXPECT_TRUE(std::filesystem::exists(folder.path() / "trace\\kzrTrace_player.h"));
    }
    {
        Logger logger;
        logger.SetTracingFolder((folder.path().string() + "/").c_str());
        logger.StartTrace();
        EXPECT_TRUE(std::filesystem::exists(folder.path() / "kzrTrace_player.h"));
    }
}

TEST(TraceFiles, EmptyFolderMeansTheWorkingDirectory)
{
    TempFolder folder;
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(folder.path());
    {
        Logger logger;
        logger.SetTracingFolder("");
        logger.SetTracingFolder(nullptr); // ignored
        logger.StartTrace();
        EXPECT_TRUE(logger.IsTracingRunning());
    }
    std::filesystem::current_path(previous);
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "kzrTrace_play1.cpp"));
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "kzrTrace_data.bin"));
}

namespace
{
bool lastErrorOf(const void* object, std::string& text)
{
    if (object == address(0x100))
    {
        text = "bad \"value\"\r\nat C:\\path";
        return true;
    }
    return false; // no context, or a context without its node
}

struct FailureCase
{
    const void* object;
    int status;
    std::string expected;
};
} // namespace

TEST(TraceFiles, FailureLineNamesTheStatusAndTheLastError)
{
    const FailureCase cases[] = {
        {nullptr, -12, "// WARNING : kzrShapeSetTransform FAILED with error : KZR_ERROR_INVALID_PARAMETER\r\n"},
        {nullptr, 0, "// WARNING : kzrShapeSetTransform FAILED with error : KZR_SUCCESS\r\n"},
        {nullptr, -23, "// WARNING : kzrShapeSetTransform FAILED with error : KZR_ERROR_UNSUPPORTED\r\n"},
        {nullptr, -1, "// WARNING : kzrShapeSetTransform FAILED with error : KZR_ERROR_COMPUTE_API_NOT_SUPPORTED\r\n"},
        {nullptr, -4, "// WARNING : kzrShapeSetTransform FAILED with error : -4\r\n"},
        {nullptr, 1, "// WARNING : kzrShapeSetTransform FAILED with error : 1\r\n"},
        {address(0x200), -18, "// WARNING : kzrShapeSetTransform FAILED with error : KZR_ERROR_INTERNAL_ERROR\r\n"},
        {address(0x100), -12,
         "// WARNING : kzrShapeSetTransform FAILED with error : KZR_ERROR_INVALID_PARAMETER\r\n"
         "// CONTEXT_LAST_ERROR_MESSAGE = (kzr_char*)\"bad \\\"value\\\"\\r\\nat C:\\\\path\"\r\n"},
    };
    TracingLogger trace;
    trace->SetLastErrorReader(&lastErrorOf);
    for (const FailureCase& c : cases)
    {
        EXPECT_EQ(trace.output(1, [&](Logger& l) { l.Trace__FunctionFailed(c.object, "kzrShapeSetTransform", c.status); }),
                  c.expected)
            << "status " << c.status;
    }
}

TEST(TraceFiles, FailureLineWithoutReaderHasNoLastError)
{
    TracingLogger trace;
    EXPECT_EQ(trace.output(1, [](Logger& l) { l.Trace__FunctionFailed(address(0x100), "kzrX", -12); }),
              "// WARNING : kzrX FAILED with error : KZR_ERROR_INVALID_PARAMETER\r\n");
}

TEST(TraceFiles, NothingIsWrittenWhileTracingIsOff)
{
    TempFolder folder;
    Logger logger;
    logger.SetTracingFolder(folder.path().c_str());
    EXPECT_FALSE(logger.IsTracingRunning());
    logger.FunctionMutexLock();
    logger.printTrace("x");
    logger.printVariable("x");
    logger.Trace__FunctionOpen("kzrCall");
    logger.TraceArg__kzr_float(1.0f);
    logger.Trace__FunctionClose();
    logger.Trace__FunctionFailed(nullptr, "kzrCall", -12);
    logger.Trace__NewObObjectCreated(Logger::TRACE_ADDRESS_SCENE, address(0x10));
    logger.SetupNextRecordPage();
    logger.Trace__FlushAllFiles();
    logger.FunctionMutexUnlock();
    logger.StopTrace();
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}
