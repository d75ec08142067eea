// The library's error type: the status names, the raising step and the
// process-wide last error text.

#include <gtest/gtest.h>

#include "FilterTestSupport.h"

#include <interface/Exception.h>
#include <interface/Status.h>

#include <Ferrow.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Unnamed codes next to named ones are included, such as -4 after -3, -13 after -12 and -25 after
// -24, so a lookup by range or nearest entry would fail.
TEST(FerrowStatus, NamesEveryCodeOfTheTableAndNothingElse)
{
    const std::pair<int, const char*> cases[] = {
        {0, "FWX_SUCCESS"},
        {-3, "FWX_ERROR_OUT_OF_VIDEO_MEMORY"},
        {-12, "FWX_ERROR_INVALID_PARAMETER"},
        {-21, "FWX_ERROR_INTERNAL_ERROR"},
        {-22, "FWX_ERROR_IO_ERROR"},
        {-24, "FWX_ERROR_UNSUPPORTED"},
        {-4, "UNKNOWN_ERROR"},
        {-13, "UNKNOWN_ERROR"},
        {1, "UNKNOWN_ERROR"},
        {-25, "UNKNOWN_ERROR"},
    };
    for (const auto& [code, name] : cases)
        EXPECT_STREQ(fwx::StatusName(code), name) << code;
}

// The raise site of the tests below; returns the line it raises at.
int RaiseFormatted(const std::string& text)
{
    try {
        // The raise must stay exactly two lines above the return in the handler, which reports its
        // own line minus 2. A line added between them would shift each location the callers
        // expect.
        FWX_RAISE(FWX_ERROR_IO_ERROR, "Directory not found: %s", text.c_str());
    } catch (const fwx::Exception&) {
        return __LINE__ - 2;
    }
    // Reached only if the raise throws nothing; no recorded location can then match.
    return -1;
}

TEST(FerrowException, CarriesCodeLocationAndMessageAndSetsTheLastError)
{
    // Holds the line of the raise, which must stay two lines below this one.
    const int line = __LINE__ + 2;
    try {
        FWX_RAISE(FWX_ERROR_INVALID_PARAMETER_TYPE, "Parameter type mismatch (expected %u, actual %u)", 0u, 6u);
        FAIL() << "nothing raised";
    } catch (const fwx::Exception& e) {
        EXPECT_EQ(e.code, FWX_ERROR_INVALID_PARAMETER_TYPE);
        // The file is stored as a bare name, without the folders the compiler may have been given.
        EXPECT_STREQ(e.file, "ErrorsTest.cpp");
        EXPECT_EQ(e.line, unsigned(line));
        EXPECT_EQ(e.message, "Parameter type mismatch (expected 0, actual 6)");
        EXPECT_EQ(fwx::Exception::LastErrorMessage(),
                  "Parameter type mismatch (expected 0, actual 6) at ErrorsTest.cpp line " + std::to_string(line));
        EXPECT_EQ(std::string(fwx::Exception::LastErrorMessageText()), fwx::Exception::LastErrorMessage());
    }
}

TEST(FerrowException, CodeNameMessage)
{
    try {
        // No text is given here, so the message is the spelling of the code itself.
        FWX_RAISE_CODE(FWX_ERROR_INVALID_PARAMETER);
    } catch (const fwx::Exception& e) {
        EXPECT_EQ(e.code, -12);
        EXPECT_EQ(e.message, "FWX_ERROR_INVALID_PARAMETER");
    }
}

TEST(FerrowException, MessageIsCutAt255CharactersBeforeTheLocation)
{
    // The fixed words take 21 characters, so 234 of the 300 letters survive the cut. The location
    // is added after it, which makes the whole text longer than 255.
    const std::string path(300, 'p');
    const int line = RaiseFormatted(path);
    const std::string message = ("Directory not found: " + path).substr(0, 255);
    EXPECT_EQ(fwx::Exception::LastErrorMessage(), message + " at ErrorsTest.cpp line " + std::to_string(line));
}

TEST(FerrowException, LastErrorStaysUntilTheNextRaise)
{
    const int line = RaiseFormatted("/nowhere");
    const std::string text = fwx::Exception::LastErrorMessage();
    EXPECT_EQ(text, "Directory not found: /nowhere at ErrorsTest.cpp line " + std::to_string(line));
    // Work that succeeds, and failures of other kinds, leave it alone.
    EXPECT_EQ(fwx::StatusName(-12), std::string("FWX_ERROR_INVALID_PARAMETER"));
    // This exception does not pass through the raise macro, so it cannot write the last error
    // text.
    try {
        throw std::bad_alloc();
    } catch (const std::bad_alloc&) {
    }
    EXPECT_EQ(fwx::Exception::LastErrorMessage(), text);
}

TEST(FerrowException, ThreadsRaisingAtOnceReadWholeTexts)
{
    // Each thread raises its own message and reads the text back: whatever
    // thread wrote last, a reader sees one whole text, never a torn one.
    constexpr int kThreads = 4;
    std::vector<std::thread> threads;
    // Sized before the threads start, and each thread fills its own set, so the sets need no lock.
    std::vector<std::set<std::string>> seen(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &seen] {
            for (int i = 0; i < 500; ++i) {
                try {
                    FWX_RAISE(FWX_ERROR_INTERNAL_ERROR, "thread %d", t);
                } catch (const fwx::Exception&) {
                }
                const std::string text = fwx::Exception::LastErrorMessageText();
                // The location is cut off, leaving just the message to compare.
                seen[size_t(t)].insert(text.substr(0, text.find(" at ")));
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // A whole message is 8 characters, as in "thread 3". That holds while the thread numbers have
    // one digit.
    for (const auto& texts : seen)
        for (const std::string& text : texts)
            EXPECT_TRUE(text.size() == 8 && text.rfind("thread ", 0) == 0) << text;
}

TEST(FerrowException, LastErrorIsEmptyInANewProcess)
{
    // Other tests in this process raise errors and leave their text behind, so the initial state
    // needs a process of its own.
    EXPECT_FRESH_PROCESS_PASSED(RunFreshProcess("FerrowFreshProcess.DISABLED_LastErrorStartsEmpty", {}));
}

TEST(FerrowFreshProcess, DISABLED_LastErrorStartsEmpty)
{
    // The DISABLED_ prefix keeps googletest from running this by default; the check covers a run
    // that includes disabled tests.
    if (!InFreshProcess())
        GTEST_SKIP() << "runs in a process of its own";
    EXPECT_EQ(fwx::Exception::LastErrorMessage(), "");
    EXPECT_STREQ(fwx::Exception::LastErrorMessageText(), "");
}

} // namespace
