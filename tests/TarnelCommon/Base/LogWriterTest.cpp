/*
 * Exercises the process-wide LogWriter by printing through it and comparing the complete log file.
 * Control runs from setLogPath, which empties the file and switches logging on, through addFilter,
 * which selects categories, to print, which adds the prefix and writes. openLog does the first two
 * steps in a temporary folder of the test. The writer is one shared object, so path and filter
 * persist from call to call until LogFixture resets them.
 */
#include "Base/LogWriter.h"

#include "TestSupport.h"

#include <sys/stat.h>

using namespace Tarnel;
using TarnelTest::LogFixture;

namespace
{
bool fileExists(const std::string& path)
{
    // The keyword struct is required here, because a function of the same name hides the type. A
    // directory counts as existing too.
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}
} // namespace

using LogWriterTest = LogFixture;

TEST_F(LogWriterTest, SilentUntilALogPathIsSet)
{
    LogWriter& log = LogWriter::getInstance();
    // The directory "./" is joined to the file name with another slash, hence the two in a row.
    EXPECT_EQ(log.getLogPath(), ".//tarnel.log");
    EXPECT_EQ(log.getLogDir(), "./");
    EXPECT_FALSE(log.isInitialized());

    const std::string defaultPath = log.getLogPath();
    // The working directory may already hold a log from elsewhere, so the test compares its state
    // before and after instead of demanding that it be absent.
    const bool existed = fileExists(defaultPath);
    const std::string before = existed ? TarnelTest::readFile(defaultPath) : "";
    // With every category on, the unset path is the one thing left that can hold the messages
    // back.
    log.addFilter(LOG_ALL);
    log.print(LOG_BASE, "must not be written\n");
    log.print(LOG_ERROR, "must not be written\n");
    EXPECT_EQ(fileExists(defaultPath), existed);
    if (existed)
    {
        EXPECT_EQ(TarnelTest::readFile(defaultPath), before);
    }
}

TEST_F(LogWriterTest, SettingThePathTruncatesAnOlderLog)
{
    TarnelTest::writeFile(m_dir.file("tarnel.log"), "old contents of an earlier run\n");
    openLog();
    EXPECT_EQ(LogWriter::getInstance().getLogPath(), m_dir.path() + "/tarnel.log");
    EXPECT_EQ(LogWriter::getInstance().getLogDir(), m_dir.path());
    EXPECT_EQ(logText(), "");

    LogWriter::getInstance().print(LOG_BASE, "%d threads executed\n", 4);
    LogWriter::getInstance().print(LOG_IO, "second\n");
    EXPECT_EQ(logText(), " Base:\t4 threads executed\n   Io:\tsecond\n");

    // A second call starts the file afresh; a null directory changes nothing.
    LogWriter::getInstance().setLogPath(m_dir.path().c_str());
    EXPECT_EQ(logText(), "");
    LogWriter::getInstance().print(LOG_IO, "third\n");
    LogWriter::getInstance().setLogPath(nullptr);
    EXPECT_EQ(LogWriter::getInstance().getLogDir(), m_dir.path());
    // The third message survives the null call, so that call neither truncates the file nor moves
    // it.
    EXPECT_EQ(logText(), "   Io:\tthird\n");
}

TEST_F(LogWriterTest, EachCategoryHasItsPrefix)
{
    openLog();
    // Names are padded on the left to five characters so that the colons line up; Volume has six
    // and sticks out by one.
    const struct
    {
        unsigned bit;
        const char* expected;
    } cases[] = {
        {LOG_BASE, " Base:\tm\n"},   {LOG_ERROR, "Error:\tm\n"}, {LOG_DEBUG, "Debug:\tm\n"},
        {LOG_IO, "   Io:\tm\n"},     {LOG_GPU, "  Gpu:\tm\n"},   {LOG_MAT, "  Mat:\tm\n"},
        {LOG_GEOM, " Geom:\tm\n"},   {LOG_TEX, "  Tex:\tm\n"},   {LOG_LIGHT, "Light:\tm\n"},
        {LOG_VOLUME, "Volume:\tm\n"},
    };
    for (const auto& c : cases)
    {
        // Setting the path again empties the file, so each case sees just its own line. The filter
        // chosen by openLog stays in force.
        LogWriter::getInstance().setLogPath(m_dir.path().c_str());
        LogWriter::getInstance().print(c.bit, "m\n");
        EXPECT_EQ(logText(), c.expected) << "category 0x" << std::hex << c.bit;
    }
}

TEST_F(LogWriterTest, CategoriesWithoutANameGetNoPrefix)
{
    openLog();
    // The filter lets this bit through although it has no name, so the message arrives bare.
    LogWriter::getInstance().print(0x800, "plain\n");
    EXPECT_EQ(logText(), "plain\n");
    EXPECT_EQ(LogWriter::getCategoryName(0), nullptr);
    EXPECT_EQ(LogWriter::getCategoryName(0x400), nullptr);
    // Several bits: the index is the sum of their positions (0 + 1 -> Error).
    EXPECT_STREQ(LogWriter::getCategoryName(0x3), "Error");
}

TEST_F(LogWriterTest, TheFilterDecidesWhatIsWritten)
{
    openLog(0);
    LogWriter& log = LogWriter::getInstance();
    for (unsigned bit = 1; bit <= LOG_VOLUME; bit <<= 1) log.print(bit, "x\n");
    EXPECT_EQ(logText(), "");

    log.addFilter(LOG_GEOM);
    // Adds to the filter: the bit set by the call before stays on.
    log.addFilter(LOG_TEX);
    EXPECT_EQ(log.getFilter(), unsigned(LOG_GEOM | LOG_TEX));
    log.print(LOG_BASE, "no\n");
    log.print(LOG_TEX, "yes\n");
    EXPECT_EQ(logText(), "  Tex:\tyes\n");

    log.resetFilter();
    EXPECT_EQ(log.getFilter(), 0u);
    log.print(LOG_TEX, "no\n");
    // Same text as before the reset: the last message was dropped, and the file was not emptied.
    EXPECT_EQ(logText(), "  Tex:\tyes\n");
}

TEST_F(LogWriterTest, AnUnwritableFolderDropsMessagesSilently)
{
    LogWriter& log = LogWriter::getInstance();
    const std::string missing = m_dir.file("no/such/folder");
    log.setLogPath(missing.c_str());
    log.addFilter(LOG_ALL);
    // Tells that a path was set, not that a file can be opened there.
    EXPECT_TRUE(log.isInitialized());
    log.print(LOG_ERROR, "dropped\n");
    EXPECT_FALSE(fileExists(missing + "/tarnel.log"));

    // Logging stays on: once the folder exists, messages arrive.
    std::filesystem::create_directories(missing);
    // The folder did not exist when the path was set, so print has to open the file itself and
    // cannot depend on one opened by setLogPath.
    log.print(LOG_ERROR, "kept\n");
    EXPECT_EQ(TarnelTest::readFile(missing + "/tarnel.log"), "Error:\tkept\n");
}

TEST_F(LogWriterTest, MessagesFromManyThreadsStayWhole)
{
    openLog();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i) LogWriter::getInstance().print(LOG_DEBUG, "t%d m%d\n", t, i);
        });
    for (std::thread& th : threads) th.join();

    // Read after the joins, when all writers are done. The order of lines from different threads
    // is left open.
    std::istringstream lines(logText());
    std::string line;
    int count = 0;
    while (std::getline(lines, line))
    {
        ++count;
        // rfind with position 0 tests for a prefix: a message cut into by another would start a
        // line with something else.
        EXPECT_EQ(line.rfind("Debug:\tt", 0), 0u) << line;
    }
    // 4 threads with 50 messages each.
    EXPECT_EQ(count, 200);
}
