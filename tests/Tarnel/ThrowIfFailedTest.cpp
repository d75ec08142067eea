/*
 * Checks how an engine error code becomes an ObException: the status it maps to, the text it
 * carries and the decorated form with file, line and status. Code 0 is the one value that must not
 * throw.
 */
#include <gtest/gtest.h>

#include <ObException.h>

#include "Renderer/ThrowIfFailed.h"
#include "TarnelTestSupport.h"

namespace
{
TEST(ThrowIfFailed, EngineCodeToStatusTable)
{
    // Codes outside 1 to 17, such as 18, 123 and -1, fall back to -18, which some codes inside the
    // range share.
    const struct
    {
        int engineCode;
        int status;
    } cases[] = {{1, -18}, {2, -3},   {3, -19},  {4, -12},  {5, -18},  {6, -8},   {7, -18},
                 {8, -18}, {9, -18},  {10, -21}, {11, -23}, {12, -25}, {13, -26}, {14, -27},
                 {15, -28}, {16, -24}, {17, -29}, {18, -18}, {123, -18}, {-1, -18}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.engineCode);
        EXPECT_EQ(Tarnel::statusFromEngineCode(c.engineCode), c.status);
        tarneltest::expectObException([&] { Tarnel::ThrowIfFailed("f.cpp", 7, c.engineCode, "bad", "msg", nullptr); },
                                      c.status, "msg //// TARNELERROR: bad");
    }
}

TEST(ThrowIfFailed, CodeZeroReturns)
{
    EXPECT_NO_THROW(Tarnel::ThrowIfFailed("f.cpp", 1, 0, "ignored", "msg", nullptr));
}

TEST(ThrowIfFailed, MessageFormat)
{
    // Null and empty engine text give the same result: the separator stays, without a trailing
    // space or tag.
    const struct
    {
        const char* engineText;
        const char* expected;
    } cases[] = {
        {"no device", "TarnelContext: can't apply the setting //// TARNELERROR: no device"},
        {"", "TarnelContext: can't apply the setting ////"},
        {nullptr, "TarnelContext: can't apply the setting ////"},
    };
    for (const auto& c : cases)
    {
        try
        {
            Tarnel::ThrowIfFailed("Renderer.cpp", 42, 4, c.engineText, "TarnelContext: can't apply the setting",
                                  nullptr);
            // Reached only if the call returns, which would otherwise pass unnoticed.
            ADD_FAILURE() << "no exception";
        }
        catch (const ObException& e)
        {
            EXPECT_STREQ(e.what(), c.expected);
            // The status is the mapped one: engine code 4 appears as -12.
            EXPECT_EQ(e.GetDecoratedText(),
                      std::string(c.expected) + "  //// OBEXCEPTION : FILE=Renderer.cpp LINE=42 ERROR=-12 ////");
        }
    }
}
} // namespace
