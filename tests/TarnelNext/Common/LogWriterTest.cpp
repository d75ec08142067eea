#include "Common/EnvVariable.h"
#include "Common/LogWriter.h"

#include "NextTestSupport.h"

#include <cstdio>
#include <string>
#include <unistd.h>

using TarnelNext::EnvVariable;
using TarnelNext::LogWriter;

namespace
{
class NextLogWriterTest : public ::testing::Test
{
protected:
    void SetUp() override { log().reset(); }
    void TearDown() override { log().reset(); }

    static LogWriter& log() { return LogWriter::getInstance(); }
    std::string logText() const { return nexttest::readFile(m_dir.file("tarnelnext.log")); }
    void open(unsigned filter)
    {
        ASSERT_TRUE(log().setLogPath(m_dir.path().c_str()));
        log().resetFilter();
        log().addFilter(filter);
    }

    nexttest::TempDir m_dir;
};
} // namespace

TEST_F(NextLogWriterTest, ConstructionStateAndPaths)
{
    EXPECT_STREQ(log().getLogDir(), "./");
    EXPECT_STREQ(log().getLogPath(), ".//tarnelnext.log");
    EXPECT_EQ(log().getFilter(), 0u);

    // A directory with a final slash gives a doubled slash, and the file is
    // emptied.
    const std::string dir = m_dir.path() + "/";
    {
        FILE* f = std::fopen(m_dir.file("tarnelnext.log").c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("old text", f);
        std::fclose(f);
    }
    ASSERT_TRUE(log().setLogPath(dir.c_str()));
    EXPECT_EQ(std::string(log().getLogPath()), dir + "/tarnelnext.log");
    EXPECT_EQ(std::string(log().getLogDir()), dir);
    EXPECT_TRUE(log().isInitialized());
    EXPECT_EQ(logText(), "");
}

TEST_F(NextLogWriterTest, DirectoriesThatDoNotFitThePathTextAreRefused)
{
    ASSERT_TRUE(log().setLogPath(m_dir.path().c_str()));
    const std::string before = log().getLogPath();
    // "<dir>/tarnelnext.log" needs 15 characters after the directory.
    const std::string fits(LogWriter::kPathSize - 1 - 15, 'd');
    const std::string tooLong(LogWriter::kPathSize - 15, 'd');
    const std::string huge(4096, 'd');
    for (const std::string* dir : {&tooLong, &huge})
    {
        EXPECT_FALSE(log().setLogPath(dir->c_str()));
        EXPECT_EQ(log().getLogPath(), before);
        EXPECT_EQ(log().getLogDir(), m_dir.path());
    }
    EXPECT_FALSE(log().setLogPath(nullptr));
    EXPECT_TRUE(log().setLogPath(fits.c_str())); // a folder that does not exist: nothing is written
    EXPECT_EQ(std::string(log().getLogPath()), fits + "/tarnelnext.log");
}

TEST_F(NextLogWriterTest, PrefixesByCategory)
{
    open(Tarnel::LOG_ALL);
    const struct
    {
        unsigned category;
        const char* expected;
    } cases[] = {
        {1, " Base:\tm\n"},    {2, "Error:\tm\n"}, {8, "   Io:\tm\n"}, {16, "  Gpu:\tm\n"},
        {512, "Volume:\tm\n"}, {0x180, "m\n"},     {0x8000, "m\n"},
    };
    for (const auto& c : cases)
    {
        log().init();
        log().print(c.category, "m\n");
        EXPECT_EQ(logText(), c.expected) << c.category;
    }
}

TEST_F(NextLogWriterTest, NothingIsWrittenBeforeInitOrOutsideTheFilter)
{
    // Not initialised: neither call writes, and printOnce records no key.
    ASSERT_TRUE(log().setLogPath(m_dir.path().c_str()));
    log().reset();
    log().addFilter(Tarnel::LOG_ALL);
    log().print(Tarnel::LOG_BASE, "early\n");
    log().printOnce(3, Tarnel::LOG_BASE, "early once\n");
    EXPECT_EQ(logText(), "");

    open(0);
    for (unsigned bit = 1; bit <= 512; bit <<= 1) log().print(bit, "filtered\n");
    EXPECT_EQ(logText(), "");
    log().addFilter(Tarnel::LOG_IO);
    log().print(Tarnel::LOG_GPU, "gpu\n");
    log().print(Tarnel::LOG_IO, "io %d\n", 5);
    // The key of the uninitialised call was not used.
    log().addFilter(Tarnel::LOG_BASE);
    log().printOnce(3, Tarnel::LOG_BASE, "now once\n");
    EXPECT_EQ(logText(), "   Io:\tio 5\n Base:\tnow once\n");
}

TEST_F(NextLogWriterTest, PrintOnceWritesAKeyOnceAndAFilteredKeyNever)
{
    open(Tarnel::LOG_DEBUG);
    log().printOnce(1, Tarnel::LOG_DEBUG, "first %s\n", "one");
    log().printOnce(1, Tarnel::LOG_DEBUG, "first again\n");
    log().printOnce(2, Tarnel::LOG_MAT, "filtered\n");
    log().addFilter(Tarnel::LOG_MAT);
    log().printOnce(2, Tarnel::LOG_MAT, "filtered, now passing\n");
    log().printOnce(-7, Tarnel::LOG_MAT, "other key\n");
    EXPECT_EQ(logText(), "Debug:\tfirst one\n  Mat:\tother key\n");

    // Keys and filter survive a new log path.
    nexttest::TempDir other;
    ASSERT_TRUE(log().setLogPath(other.path().c_str()));
    log().printOnce(1, Tarnel::LOG_DEBUG, "first in the new file\n");
    log().print(Tarnel::LOG_MAT, "print\n");
    EXPECT_EQ(nexttest::readFile(other.file("tarnelnext.log")), "  Mat:\tprint\n");
}

TEST_F(NextLogWriterTest, VerboseEchoesTheMessageWithoutPrefix)
{
    open(Tarnel::LOG_ALL);
    log().toggleVerbose(true);
    log().toggleVerbose(true); // sets, does not flip
    testing::internal::CaptureStdout();
    log().print(Tarnel::LOG_IO, "echo %d\n", 1);
    log().toggleVerbose(false);
    log().print(Tarnel::LOG_IO, "quiet\n");
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "echo 1\n");
    EXPECT_EQ(logText(), "   Io:\techo 1\n   Io:\tquiet\n");
}

TEST(NextEnvVariable, ReadsSetVariablesAsLeadingIntegers)
{
    const char* name = "TNN_TEST_ENV_VARIABLE";
    const struct
    {
        const char* text;
        int32_t expected;
    } cases[] = {{"12abc", 12}, {"", 0}, {"  -42", -42}, {"+7", 7}, {"abc", 0}, {"4294967297", 1}};
    for (const auto& c : cases)
    {
        setenv(name, c.text, 1);
        int32_t value = 99;
        EXPECT_TRUE(EnvVariable::isDefined(name, &value)) << c.text;
        EXPECT_EQ(value, c.expected) << c.text;
        EXPECT_TRUE(EnvVariable::isDefined(name, nullptr));
    }
    unsetenv(name);
    int32_t value = 99;
    EXPECT_FALSE(EnvVariable::isDefined(name, &value));
    EXPECT_EQ(value, 99);
}
