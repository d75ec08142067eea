// Failures crossing the C boundary: statuses, the per-thread last-error
// text read through qndGetLastError, the error log line and its switch, and
// the custom translator of foreign exceptions.

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <Ondrel_Brannox.h>

#include "common/ErrorCache.h"
#include "common/Exception.h"
#include "common/LogStream.h"
#include "common/RunSafe.h"

namespace {

std::string LastError()
{
    size_t size = 12345;
    const char* text = qndGetLastError(&size);
    EXPECT_NE(text, nullptr);
    EXPECT_EQ(size, std::string(text).size());
    return text;
}

_qnd_status Fail(const std::string& message, _qnd_status status = QND_ERROR_BAD_STATE)
{
    return QND::RunSafe([&] { throw QND::Exception(status) << message; });
}

struct ForeignError
{
    int code;
};

// The process-wide switches back at their defaults around every case.
class QndErrorFrame : public ::testing::Test
{
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset()
    {
        qndSetLoggingEnabled(QND_TRUE);
        QND::SetCustomExceptionHandler(nullptr);
    }
};

TEST_F(QndErrorFrame, LastErrorIsPerThreadEmptyAtFirstAndKeptAfterSuccess)
{
    std::string fresh = "unset";
    size_t freshSize = 99;
    std::thread([&] { fresh = qndGetLastError(&freshSize); }).join();
    EXPECT_EQ(fresh, "");
    EXPECT_EQ(freshSize, 0u);

    qndSetLoggingEnabled(QND_FALSE);
    EXPECT_EQ(Fail("main thread failure"), QND_ERROR_BAD_STATE);
    EXPECT_EQ(QND::RunSafe([] {}), QND_OK);
    EXPECT_EQ(LastError(), "main thread failure");
    // Without a size pointer the text comes back all the same.
    EXPECT_STREQ(qndGetLastError(nullptr), "main thread failure");

    std::string other;
    std::thread([&] {
        Fail("other thread failure");
        other = qndGetLastError(nullptr);
    }).join();
    EXPECT_EQ(other, "other thread failure");
    EXPECT_EQ(LastError(), "main thread failure");
}

TEST_F(QndErrorFrame, ThreadsFailingAtOnceReadTheirOwnTexts)
{
    qndSetLoggingEnabled(QND_FALSE);
    constexpr int kThreads = 4;
    int mismatches[kThreads] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &mismatches] {
            for (int i = 0; i < 200; ++i) {
                const std::string text = "thread " + std::to_string(t) + " call " + std::to_string(i);
                if (Fail(text) != QND_ERROR_BAD_STATE || text != qndGetLastError(nullptr))
                    ++mismatches[t];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

TEST_F(QndErrorFrame, StatusesOfEachKindOfException)
{
    qndSetLoggingEnabled(QND_FALSE);
    struct Case
    {
        const char* what;
        _qnd_status (*run)();
        _qnd_status status;
        const char* text;
    };
    const Case cases[] = {
        {"QND::Exception keeps its status",
         [] { return QND::RunSafe([] { throw QND::Exception(QND_ERROR_BAD_SHAPE) << "shape " << 3; }); },
         QND_ERROR_BAD_SHAPE, "shape 3"},
        {"QND::Exception without a status is internal",
         [] { return QND::RunSafe([] { throw QND::Exception() << "plain"; }); }, QND_ERROR_INTERNAL, "plain"},
        {"standard exception", [] { return QND::RunSafe([] { throw std::out_of_range("no such key"); }); },
         QND_ERROR_INTERNAL, "no such key"},
        {"allocation failure is internal, not out of memory",
         [] { return QND::RunSafe([] { throw std::bad_alloc(); }); }, QND_ERROR_INTERNAL, "std::bad_alloc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.run(), c.status);
        EXPECT_EQ(LastError(), c.text);
    }
}

TEST_F(QndErrorFrame, FailureIsLoggedAsOneErrorLine)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(Fail("Bad path parameter", QND_ERROR_BAD_PARAMETER), QND_ERROR_BAD_PARAMETER);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: Bad path parameter\n");

    // An exception with no message records and logs the empty text.
    testing::internal::CaptureStderr();
    EXPECT_EQ(QND::RunSafe([] { throw QND::Exception(); }), QND_ERROR_INTERNAL);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: \n");
    EXPECT_EQ(LastError(), "");
}

TEST_F(QndErrorFrame, LoggingOffStillRecords)
{
    qndSetLoggingEnabled(QND_FALSE);
    EXPECT_FALSE(QND::LogStream::IsEnabled());
    testing::internal::CaptureStderr();
    EXPECT_EQ(Fail("quiet failure"), QND_ERROR_BAD_STATE);
    if (QND::LogStream::IsEnabled())
        QND::LogStream(QND::LogLevel::Info) << "not written";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(LastError(), "quiet failure");

    // Any non-zero value switches it back on.
    qndSetLoggingEnabled(static_cast<_qnd_bool>(7));
    EXPECT_TRUE(QND::LogStream::IsEnabled());
}

TEST_F(QndErrorFrame, LogLinesCarryTheirLevel)
{
    const struct
    {
        QND::LogLevel level;
        const char* line;
    } cases[] = {
        {QND::LogLevel::Debug, "DEBUG: a 1\n"},
        {QND::LogLevel::Info, "INFO: a 1\n"},
        {QND::LogLevel::Warn, "WARN: a 1\n"},
        {QND::LogLevel::Error, "ERROR: a 1\n"},
        {static_cast<QND::LogLevel>(7), "Unknown(7): a 1\n"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        QND::LogStream(c.level) << "a " << 1;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
    }
    testing::internal::CaptureStderr();
    QND::LogStream(QND::LogLevel::Info) << static_cast<const char*>(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "INFO: NULL\n");
}

TEST_F(QndErrorFrame, ForeignExceptionWithoutHandlerKeepsTheOldText)
{
    qndSetLoggingEnabled(QND_FALSE);
    Fail("earlier failure");
    qndSetLoggingEnabled(QND_TRUE);
    testing::internal::CaptureStderr();
    EXPECT_EQ(QND::RunSafe([] { throw ForeignError{42}; }), QND_ERROR_INTERNAL);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(LastError(), "earlier failure");
}

TEST_F(QndErrorFrame, CustomHandlerTranslatesForeignExceptions)
{
    qndSetLoggingEnabled(QND_FALSE);
    struct Case
    {
        const char* what;
        void (*handler)();
        const char* text;
    };
    const Case cases[] = {
        {"rethrown as a standard exception",
         [] {
             try {
                 throw;
             } catch (const ForeignError& e) {
                 throw std::runtime_error("foreign " + std::to_string(e.code));
             }
         },
         "foreign 42"},
        {"a QND::Exception from the handler", [] { throw QND::Exception(QND_ERROR_PARSE) << "translated"; },
         "translated"},
        {"a non-standard value from the handler", [] { throw 5; }, "Unknown error"},
        {"a handler that returns records nothing", [] {}, "before"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fail("before");
        QND::SetCustomExceptionHandler(c.handler);
        EXPECT_EQ(QND::RunSafe([] { throw ForeignError{42}; }), QND_ERROR_INTERNAL);
        EXPECT_EQ(LastError(), c.text);
    }
}

TEST_F(QndErrorFrame, UnknownErrorFromTheHandlerIsLogged)
{
    QND::SetCustomExceptionHandler([] { throw 5; });
    testing::internal::CaptureStderr();
    EXPECT_EQ(QND::RunSafe([] { throw ForeignError{1}; }), QND_ERROR_INTERNAL);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: Unknown error\n");
}

TEST_F(QndErrorFrame, VoidFrameRecordsEveryKind)
{
    qndSetLoggingEnabled(QND_FALSE);
    QND::RunSafeVoid([] { throw QND::Exception(QND_ERROR_BAD_PARAMETER) << "Bad graph handle"; });
    EXPECT_EQ(LastError(), "Bad graph handle");
    QND::RunSafeVoid([] { throw std::runtime_error("standard"); });
    EXPECT_EQ(LastError(), "standard");
    QND::RunSafeVoid([] { throw ForeignError{1}; });
    EXPECT_EQ(LastError(), "standard");
    QND::SetCustomExceptionHandler([] { throw 1; });
    QND::RunSafeVoid([] { throw ForeignError{1}; });
    EXPECT_EQ(LastError(), "Unknown error");
    QND::RunSafeVoid([] {});
    EXPECT_EQ(LastError(), "Unknown error");
}

TEST_F(QndErrorFrame, ErrorStreamComposesAndReplacesTheText)
{
    qndSetLoggingEnabled(QND_FALSE);
    Fail("old");
    {
        auto stream = QND::GetErrorStream();
        // The old text is gone as soon as a new one is being composed.
        EXPECT_EQ(QND::GetErrorMessage(), "");
        stream << "code " << -170 << ", name ";
        stream << static_cast<const char*>(nullptr);
    }
    EXPECT_EQ(LastError(), "code -170, name NULL");
    // The composing stream starts empty for the next text.
    QND::HandleStdException(std::runtime_error("next"));
    EXPECT_EQ(LastError(), "next");
}

} // namespace
