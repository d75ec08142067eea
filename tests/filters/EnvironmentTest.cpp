// The environment settings: the three readings of a variable's text, the
// cache that reads each name once, and the library's variables with their
// defaults and ranges (read in forked children, each with its own
// environment and a fresh cache).

#include "FilterTestSupport.h"

#include <Environment.h>
#include <EnvironmentSettings.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using Environment::EnvironmentVariable;

TEST(FerrowEnvironment, IntegerReadingParsesLikeStrtolAndHoldsToTheRange)
{
    struct Case
    {
        const char* text;
        int expected;
    };
    // Default 2, range 0 to 5: the log level's reading.
    const Case cases[] = {
        {nullptr, 2}, {"7", 5}, {"-1", 0}, {"abc", 0}, {"", 0}, {" 3", 3}, {"3x", 3}, {"+4", 4}, {"\t\n1", 1},
        // Beyond 32 bits (and beyond long) the bound is kept, not the low bits.
        {"4294967296", 5}, {"-4294967297", 0}, {"99999999999999999999999", 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EnvironmentVariable(c.text).AsInteger(2, 0, 5), c.expected) << (c.text ? c.text : "unset");
    // An unset variable gives the default unclamped.
    EXPECT_EQ(EnvironmentVariable().AsInteger(9, 0, 5), 9);
    EXPECT_EQ(EnvironmentVariable("2147483648").AsInteger(0, INT_MIN, INT_MAX), INT_MAX);
}

TEST(FerrowEnvironment, BooleanReadingKnowsOnlyTrueWords)
{
    for (const char* yes : {"1", "y", "Y", "yes", "YES", "On", "on", "TRUE", "true", "tRuE"}) {
        EXPECT_TRUE(EnvironmentVariable(yes).AsBoolean(false)) << yes;
        EXPECT_TRUE(EnvironmentVariable(yes).AsBoolean(true)) << yes;
    }
    // Anything else, even the false words, gives the default.
    for (const char* other : {"0", "no", "off", "false", "", " 1", "yes ", "2", "enabled"}) {
        EXPECT_FALSE(EnvironmentVariable(other).AsBoolean(false)) << other;
        EXPECT_TRUE(EnvironmentVariable(other).AsBoolean(true)) << other;
    }
    EXPECT_FALSE(EnvironmentVariable().AsBoolean(false));
    EXPECT_TRUE(EnvironmentVariable().AsBoolean(true));
}

TEST(FerrowEnvironment, StringReadingKeepsAnEmptyText)
{
    EXPECT_EQ(EnvironmentVariable("").AsString("default"), "");
    EXPECT_EQ(EnvironmentVariable("/k/").AsString("default"), "/k/");
    EXPECT_EQ(EnvironmentVariable().AsString("default"), "default");
}

TEST(FerrowEnvironment, CacheReadsEachNamePointerOnceAndKeepsItsOwnCopy)
{
    static const char kName[] = "FERROW_TEST_CACHED_VARIABLE";
    setenv(kName, "first", 1);
    const EnvironmentVariable& entry = Environment::GetVariable(kName);
    ASSERT_NE(entry.Value(), nullptr);
    EXPECT_STREQ(entry.Value(), "first");

    // Neither a new value nor removing the variable reaches the entry, and
    // its text stays readable.
    setenv(kName, "second", 1);
    EXPECT_EQ(&Environment::GetVariable(kName), &entry);
    unsetenv(kName);
    EXPECT_STREQ(Environment::GetVariable(kName).Value(), "first");

    // The key is the pointer: another pointer to the same text reads anew.
    setenv(kName, "third", 1);
    const std::string sameText(kName);
    EXPECT_STREQ(Environment::GetVariable(sameText.c_str()).Value(), "third");
    unsetenv(kName);

    static const char kUnset[] = "FERROW_TEST_NEVER_SET";
    EXPECT_EQ(Environment::GetVariable(kUnset).Value(), nullptr);
    setenv(kUnset, "late", 1);
    EXPECT_EQ(Environment::GetVariable(kUnset).Value(), nullptr);
    unsetenv(kUnset);
}

TEST(FerrowEnvironment, FirstLookupsFromSeveralThreadsShareOneEntry)
{
    static const char kName[] = "FERROW_TEST_THREADED_VARIABLE";
    setenv(kName, "shared", 1);
    std::vector<const EnvironmentVariable*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back([&seen, t] { seen[t] = &Environment::GetVariable(kName); });
    for (std::thread& thread : threads)
        thread.join();
    unsetenv(kName);
    for (const EnvironmentVariable* entry : seen) {
        EXPECT_EQ(entry, seen.front());
        EXPECT_STREQ(entry->Value(), "shared");
    }
}

// One reading of the library's variables in a child with the given
// environment.
std::string InChild(const ChildEnvironment& environment, const std::function<std::string()>& reading)
{
    const ChildOutput child = RunInChild(environment, reading);
    EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) << child.err;
    return child.value;
}

TEST(FerrowEnvironment, LearnedPassMemoryIsHeldTo128GiB)
{
    const auto halfAndFull = [] {
        return std::to_string(Environment::AiMinMemGiB(true)) + "," + std::to_string(Environment::AiMinMemGiB(false));
    };
    EXPECT_EQ(InChild({{Environment::kAiMinMem, nullptr}}, halfAndFull), "2,4");
    EXPECT_EQ(InChild({{Environment::kAiMinMem, "200"}}, halfAndFull), "128,128");
    EXPECT_EQ(InChild({{Environment::kAiMinMem, ""}}, halfAndFull), "0,0");
    EXPECT_EQ(InChild({{Environment::kAiMinMem, "-3"}}, halfAndFull), "0,0");
    EXPECT_EQ(InChild({{Environment::kAiMinMem, "6"}}, halfAndFull), "6,6");
    // Cached: a change after the first reading is not seen.
    EXPECT_EQ(InChild({{Environment::kAiMinMem, "6"}},
                      [] {
                          const int first = Environment::AiMinMemGiB(false);
                          setenv(Environment::kAiMinMem, "9", 1);
                          return std::to_string(first) + "," + std::to_string(Environment::AiMinMemGiB(false));
                      }),
              "6,6");
}

TEST(FerrowEnvironment, PathsAndSwitchesHaveTheirDefaults)
{
    const auto paths = [] {
        return Environment::ModelsPath("param") + "|" +
               Environment::TracingPath(Environment::Fetch(Environment::kTracingPath)) + "|" +
               Environment::DumpPath(Environment::Fetch(Environment::kDumpPath));
    };
    EXPECT_EQ(InChild({{Environment::kModelsPath, nullptr}, {Environment::kTracingPath, nullptr},
                       {Environment::kHome, "/home/h"}, {Environment::kDumpPath, nullptr}},
                      paths),
              "param|/home/h|.");
    EXPECT_EQ(InChild({{Environment::kModelsPath, "/m"}, {Environment::kTracingPath, ""},
                       {Environment::kHome, nullptr}, {Environment::kDumpPath, "/d"}},
                      paths),
              "/m||/d");
    EXPECT_EQ(InChild({{Environment::kTracingPath, nullptr}, {Environment::kHome, nullptr}},
                      [] { return Environment::TracingPath(Environment::Fetch(Environment::kTracingPath)); }),
              ".");

    const auto switches = [] {
        return std::to_string(Environment::DumpEnabled(Environment::Fetch(Environment::kDumpEnabled))) +
               std::to_string(Environment::TracingEnabled(Environment::Fetch(Environment::kTracingEnabled)));
    };
    EXPECT_EQ(InChild({{Environment::kDumpEnabled, "On"}, {Environment::kTracingEnabled, "off"}}, switches), "10");
    EXPECT_EQ(InChild({{Environment::kDumpEnabled, nullptr}, {Environment::kTracingEnabled, "YES"}}, switches), "01");
}

} // namespace
