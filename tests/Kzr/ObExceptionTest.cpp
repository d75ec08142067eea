#include <gtest/gtest.h>

#include <ObException.h>

TEST(ObException, DecoratedTextAppendsFileLineAndCode)
{
    const ObException e("/src/Kzr/Kaltor/KzrContext.cpp", 1219, -12, "null object", nullptr);
    EXPECT_EQ(e.GetDecoratedText(),
              "null object  //// OBEXCEPTION : FILE=/src/Kzr/Kaltor/KzrContext.cpp LINE=1219 ERROR=-12 ////");
    EXPECT_STREQ(e.what(), "null object");
    EXPECT_EQ(e.GetErrorCode(), -12);
}

TEST(ObException, EmptyMessageStartsWithTheBlanks)
{
    int object = 0;
    const ObException e("f.cpp", -3, -2147483647 - 1, "", &object);
    EXPECT_EQ(e.GetDecoratedText(), "  //// OBEXCEPTION : FILE=f.cpp LINE=-3 ERROR=-2147483648 ////");
    EXPECT_STREQ(e.what(), "");
}

TEST(ObException, MessageIsKeptByteForByte)
{
    const std::string message("line\r\nwith \0 zero", 17);
    const ObException e("a", 1, -18, message, nullptr);
    EXPECT_EQ(std::string(e.what()), "line\r\nwith ");
    EXPECT_EQ(e.GetDecoratedText().substr(0, message.size()), message);
}

TEST(ObException, KzrThrowRecordsThisSourcePosition)
{
    try {
        KZR_THROW(-8, "Unsupported image format", nullptr);
    } catch (const ObException& e) {
        const std::string expected = std::string("Unsupported image format  //// OBEXCEPTION : FILE=") + __FILE__ +
                                     " LINE=" + std::to_string(__LINE__ - 3) + " ERROR=-8 ////";
        EXPECT_EQ(e.GetDecoratedText(), expected);
        return;
    }
    FAIL() << "nothing thrown";
}
