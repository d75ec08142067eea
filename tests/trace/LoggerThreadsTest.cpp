// Records written from several threads, also while another thread switches
// tracing on and off: every record stays whole.

#include "TraceTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <set>
#include <thread>

using namespace tracetest;

namespace
{
constexpr int kThreads = 4;
// Kept a multiple of 100, since the expected number of failure lines is computed as kThreads *
// kCallsPerThread / 100.
constexpr int kCallsPerThread = 1000;

// One recorded call in the way the entry hooks write them: gated, then one
// critical section for the whole record, then a failure line in a second one.
void recordCall(Logger& logger, int thread, int call)
{
    // The gate is read before the mutex is taken, so tracing may be switched off, or off and on
    // again, in between. The calls below must cope with both, and the switching test relies on
    // this window.
    if (logger.IsTracingRunning())
    {
        logger.FunctionMutexLock();
        logger.printTrace("status = ");
        logger.Trace__FunctionOpen("kzrThreadCall");
        logger.TraceArg__kzr_int(thread);
        logger.TraceArg__COMMA();
        logger.TraceArg__kzr_int(call);
        logger.TraceArg__COMMA();
        logger.TraceArg__kzr_float(call * 0.5f);
        logger.TraceArg__COMMA();
        logger.TraceArg__kzr_char_P("a \"quoted\" text");
        logger.Trace__FunctionClose();
        logger.FunctionMutexUnlock();
    }
    // Every hundredth call, starting with 0, reports a failure, whether or not the gate was open.
    // As this is a separate critical section, records of other threads may come between a call and
    // its failure line.
    if (call % 100 == 0)
    {
        logger.FunctionMutexLock();
        logger.Trace__FunctionFailed(nullptr, "kzrThreadCall", -12);
        logger.FunctionMutexUnlock();
    }
}

// The thread and call numbers of a whole record line, or false.
bool parseRecord(const std::string& line, int& thread, int& call)
{
    // Stays 0 unless sscanf gets past the comma after the second number. The %n is not counted in
    // the result, so a result of 2 alone does not prove that the comma was there.
    int used = 0;
    if (std::sscanf(line.c_str(), "status = kzrThreadCall((kzr_int)%d,(kzr_int)%d,%n", &thread, &call, &used) != 2 ||
        used == 0)
        return false;
    const std::string rest = line.substr(size_t(used));
    char expected[128];
    // Builds the float text from integers: call 7 gives 7 / 2 = 3 and 7 % 2 * 5 = 5, hence
    // 3.500000f, and call 8 gives 4.000000f.
    std::snprintf(expected, sizeof(expected), "(kzr_float)%d.%d00000f,(kzr_char*)\"a \\\"quoted\\\" text\");  "
                  "KZRTRACE_CHECK", call / 2, call % 2 * 5);
    // sscanf accepts extra blanks, signs and leading zeros. Rebuilding the start of the line from
    // the parsed numbers rejects them, so the match is exact.
    return rest == expected && line == "status = kzrThreadCall((kzr_int)" + std::to_string(thread) + ",(kzr_int)" +
                                           std::to_string(call) + "," + rest;
}

// Comparing the consumed length with the size of the line makes sure that nothing follows the
// parentheses.
bool isPageFunction(const std::string& line)
{
    int page = 0;
    int used = 0;
    return std::sscanf(line.c_str(), "int KzrTracePlayer::play%d()%n", &page, &used) == 1 && used > 0 &&
           size_t(used) == line.size();
}

// The writer frees pData1 to pData9, one line each.
bool isFreeLine(const std::string& line)
{
    for (int i = 1; i <= 9; ++i)
    {
        const std::string n = std::to_string(i);
        if (line == "\tif ( pData" + n + " ) { free(pData" + n + "); pData" + n + "=NULL; }")
            return true;
    }
    return false;
}

// Every line of a page must be a whole record or one of the writer's own lines.
void checkPage(const std::string& text, std::set<std::pair<int, int>>& seen, bool& duplicate)
{
    // Lines are compared without their line ends. The last entry is the failure line of
    // recordCall, where status -12 appears under its name.
    static const std::set<std::string> fixed = {
        "#include \"kzrTrace_player.h\"",
        "{",
        "}",
        "",
        "//End of trace.",
        "\tClearPPData();",
        "\tdataFile.close();",
        "\treturn KZR_SUCCESS;",
        "\tdataFile.open(\"kzrTrace_data.bin\", std::ios::in | std::ios::binary);",
        "\tif ( dataFile.fail() || !dataFile.is_open() ) { CheckObStatus(KZR_ERROR_INTERNAL_ERROR); return "
        "KZR_ERROR_INTERNAL_ERROR; }",
        "// WARNING : kzrThreadCall FAILED with error : KZR_ERROR_INVALID_PARAMETER",
    };
    for (const std::string& line : splitLines(text))
    {
        int thread = 0;
        int call = 0;
        if (parseRecord(line, thread, call))
        {
            // The set is shared by all pages of a test, so a record repeated on another page is
            // found too. The flag is only ever set here, and the caller must start it at false.
            if (!seen.insert({thread, call}).second)
                duplicate = true;
            continue;
        }
        if (fixed.count(line) || isPageFunction(line) || isFreeLine(line))
            continue;
        // Stops at the first broken line, so one fault does not produce a failure for each line
        // after it.
        ADD_FAILURE() << "broken line: [" << line << "]";
        return;
    }
}

// The length check turns away names that merely begin like a page file.
bool isPageFile(const std::string& name)
{
    int page = 0;
    int used = 0;
    return std::sscanf(name.c_str(), "kzrTrace_play%d.cpp%n", &page, &used) == 1 && size_t(used) == name.size();
}
} // namespace

// With tracing on throughout, nothing may be lost: 4 threads with 1000 calls each must give 4000
// different records and 40 failure lines, all on page 1.
TEST(TraceThreads, FourThreadsRecordWholeRecords)
{
    TracingLogger trace;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&trace, t] {
            for (int i = 0; i < kCallsPerThread; ++i)
                recordCall(*trace, t, i);
        });
    for (std::thread& thread : threads)
        thread.join();
    // Stopped only after the joins, so that the records of all threads are in the page before it
    // is closed and read.
    trace->StopTrace();

    std::set<std::pair<int, int>> seen;
    bool duplicate = false;
    checkPage(trace.page(1), seen, duplicate);
    EXPECT_FALSE(duplicate);
    // The set drops repeats, so this size together with the missing duplicate means that each call
    // was recorded exactly once.
    EXPECT_EQ(seen.size(), size_t(kThreads * kCallsPerThread));
    EXPECT_EQ(countOf(trace.page(1), "FAILED"), size_t(kThreads * kCallsPerThread / 100));
}

TEST(TraceThreads, SwitchingTracingWhileThreadsRecord)
{
    TracingLogger trace;
    std::atomic<bool> recording{true};
    std::thread switcher([&] {
        while (recording.load())
        {
            // Stop comes before start, so the loop always leaves a trace running when it ends, and
            // the final StopTrace below closes the last page.
            trace->StopTrace();
            trace->StartTrace();
        }
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&trace, t] {
            for (int i = 0; i < kCallsPerThread; ++i)
                recordCall(*trace, t, i);
        });
    for (std::thread& thread : threads)
        thread.join();
    // Cleared only after the recording threads are done, so tracing keeps switching for as long as
    // they write.
    recording.store(false);
    switcher.join();
    trace->StopTrace();

    std::set<std::pair<int, int>> seen;
    bool duplicate = false;
    int pages = 0;
    for (const auto& entry : fs::directory_iterator(trace.folder.path()))
    {
        const std::string name = entry.path().filename().string();
        if (isPageFile(name))
        {
            ++pages;
            const std::string text = readFile(entry.path());
            checkPage(text, seen, duplicate);
            // Every trace was stopped: each page ends with the epilogue.
            const std::string end = "}\r\n\r\n//End of trace.\r\n\r\n";
            // Must hold before the next line, where the subtraction would wrap around for a
            // shorter text and substr would throw.
            ASSERT_GE(text.size(), end.size()) << name;
            EXPECT_EQ(text.substr(text.size() - end.size()), end) << name;
        }
    }
    EXPECT_GT(pages, 1);
    EXPECT_FALSE(duplicate);
    // An upper bound only, since calls made while tracing is off are dropped.
    EXPECT_LE(seen.size(), size_t(kThreads * kCallsPerThread));
}

TEST(TraceThreads, StartWaitsForARecordInProgress)
{
    TempFolder folder;
    Logger logger;
    logger.SetTracingFolder(folder.path().c_str());

    // A record begun while tracing was off still holds the mutex, so a trace
    // cannot start under it and receive the record's remaining lines unlocked.
    logger.FunctionMutexLock();
    std::atomic<bool> started{false};
    // StartTrace has to block in this thread until the main thread releases the mutex, and the
    // flag shows when it returned.
    std::thread starter([&] {
        logger.StartTrace();
        started.store(true);
    });
    // Gives the other thread time to reach StartTrace. Should it be late, the checks below still
    // hold, because the start cannot finish before the unlock.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(started.load());
    EXPECT_FALSE(logger.IsTracingRunning());
    // Tracing is still off here, so this text is dropped and must not appear in the page that is
    // opened afterwards.
    logger.printTrace("partial record");
    logger.FunctionMutexUnlock();
    starter.join();
    EXPECT_TRUE(logger.IsTracingRunning());
    logger.Trace__FlushAllFiles();
    EXPECT_EQ(countOf(readFile(folder.path() / "kzrTrace_play1.cpp"), "partial"), 0u);

    // An unlock without a lock of this thread is ignored.
    logger.FunctionMutexUnlock();
    // Stopping must still work after the stray unlock.
    logger.StopTrace();
    EXPECT_FALSE(logger.IsTracingRunning());
}
