/*
 * Drives ErrorStruct::processError directly, and once through TN_ASSERT, and checks what a failed
 * assertion leaves behind: the code in the exception, the text in the global s_error and the text
 * in the log. failWith turns the throw into a return value, so a test can go on to inspect
 * s_error. Tests that read logText call openLog first, because LogFixture resets the writer before
 * each test.
 */
#include "Base/Error.h"

#include "TestSupport.h"

using namespace Tarnel;
using TarnelTest::LogFixture;

namespace
{
// Calls processError and returns the code of the exception it throws.
int failWith(const char* file, int line, const char* condition, const char* message, int code)
{
    try
    {
        ErrorStruct::processError(file, line, condition, message, code);
    }
    catch (const Exception& e)
    {
        return e.getCode();
    }
    ADD_FAILURE() << "processError returned or threw something else";
    return -1;
}
} // namespace

using ErrorTest = LogFixture;

TEST_F(ErrorTest, AssertionTextGoesToTheRecordAndTheLog)
{
    openLog();
    s_error.m_code = 77;
    EXPECT_EQ(failWith("Api.cpp", 923, "0", "moved to setString", 123), 123);

    // The condition "0" comes out as "(0)": processError adds the parentheses and quotes itself.
    const std::string expected = "TN_ASSERT failed: Api.cpp:923 \"(0)\" [moved to setString]";
    EXPECT_STREQ(s_error.m_message, expected.c_str());
    // The code of the record belongs to the caller that catches the exception.
    EXPECT_EQ(s_error.m_code, 77);
    // Compares the whole file, so no line break may follow the closing bracket.
    EXPECT_EQ(logText(), "Error:\t" + expected);
}

TEST_F(ErrorTest, AnEmptyOrMissingMessageAddsNoBrackets)
{
    // The cast gives both elements the type const char*; a bare nullptr would leave the list
    // without a common type.
    for (const char* message : {"", static_cast<const char*>(nullptr)})
    {
        EXPECT_EQ(failWith("a.cpp", 7, "x > 0", message, 5), 5);
        EXPECT_STREQ(s_error.m_message, "TN_ASSERT failed: a.cpp:7 \"(x > 0)\"");
    }
}

TEST_F(ErrorTest, CodeZeroStillThrows)
{
    EXPECT_EQ(failWith("a.cpp", 1, "0", "m", 0), 0);
}

TEST_F(ErrorTest, TooLongTextsAreReplacedInTheRecordOnly)
{
    openLog();
    const std::string message(3000, 'm');
    failWith("f.cpp", 1, "c", message.c_str(), 5);
    EXPECT_STREQ(s_error.m_message, "<Error Message Too Long>");
    // Finding the message with its closing bracket shows that the log got all 3000 characters.
    EXPECT_NE(logText().find(message + "]"), std::string::npos);
}

TEST_F(ErrorTest, TheLongestTextThatFitsIs2046Characters)
{
    const std::string head = "TN_ASSERT failed: f.cpp:1 \"(c)\" [";
    for (size_t total : {size_t(2046), size_t(2047)})
    {
        // The head has 33 characters and the closing bracket one more, so the message gets 2046 -
        // 33 - 1 = 2012 characters, then 2013.
        const std::string message(total - head.size() - 1, 'q');
        failWith("f.cpp", 1, "c", message.c_str(), 5);
        const std::string text = head + message + "]";
        ASSERT_EQ(text.size(), total);
        if (total == 2046)
            EXPECT_EQ(std::string(s_error.m_message), text);
        else
            EXPECT_STREQ(s_error.m_message, "<Error Message Too Long>");
    }
}

TEST_F(ErrorTest, PercentSignsAreLoggedLiterally)
{
    openLog();
    // Used as a format string, this text would make %s, %n and %d fetch arguments that were never
    // passed.
    failWith("f.cpp", 2, "n % 2 == 0", "100% done %s %n %d", 4);
    EXPECT_EQ(logText(), "Error:\tTN_ASSERT failed: f.cpp:2 \"(n % 2 == 0)\" [100% done %s %n %d]");
}

TEST_F(ErrorTest, AssertMacroPassesTheConditionText)
{
    int value = 3;
    EXPECT_NO_THROW(TN_ASSERT(value == 3, "fine", 4));
    try
    {
        TN_ASSERT(value == 4, "wrong value", 4);
        FAIL() << "no exception";
    }
    catch (const Exception& e)
    {
        EXPECT_EQ(e.getCode(), 4);
    }
    const std::string text = s_error.m_message;
    // The directory in front of the file name depends on the build and the line number moves with
    // edits, so neither is compared.
    EXPECT_NE(text.find("ErrorTest.cpp:"), std::string::npos);
    EXPECT_NE(text.find("\"(value == 4)\" [wrong value]"), std::string::npos);
}

TEST_F(ErrorTest, ClearEmptiesTheRecord)
{
    failWith("f.cpp", 2, "0", "x", 4);
    // Set by hand, since processError leaves m_code alone and clear would otherwise have nothing
    // to undo.
    s_error.m_code = 4;
    s_error.clear();
    EXPECT_EQ(s_error.m_code, TN_NO_ERROR);
    EXPECT_STREQ(s_error.m_message, "");
}
