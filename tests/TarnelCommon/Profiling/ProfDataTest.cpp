/*
 * Opens and closes ProfLogger scopes on a ProfData, then checks the stored entries, the printed
 * report and the JSON trace. An entry is written by the lifetime of a scope, so the braces in the
 * tests decide order and depth. Tests that read a written trace call openLog() before printJson()
 * and then expect tarnel.json in the fixture's directory. JsonCheck judges the syntax, while
 * string searches judge the content.
 */
#include "Profiling/ProfData.h"
#include "Profiling/ProfLogger.h"

#include "../Base/TestSupport.h"
#include "Base/Thread/ThreadPool.h"
#include "JsonCheck.h"

#include <atomic>
#include <memory>
#include <string>

using namespace Tarnel;
using TarnelTest::JsonCheck;

namespace
{
class ProfDataTest : public TarnelTest::LogFixture
{
protected:
    std::string trace() const { return TarnelTest::readFile(m_dir.file("tarnel.json")); }
    static size_t countOf(const std::string& text, const std::string& what)
    {
        size_t n = 0;
        // The search resumes one character after a match, so overlapping matches would count too;
        // the event markers searched for here cannot overlap.
        for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
        return n;
    }
};

// Opens one scope on whatever slot the worker has.
class ScopeJob : public JobBase
{
public:
    explicit ScopeJob(ProfData* data) : m_data(data) {}
    // The scope closes as run() returns, which is why the slot's depth is expected back at 0 once
    // the pool has finished.
    void run() override { ProfLogger scope(m_data, "Worker"); }

private:
    ProfData* m_data;
};
} // namespace

TEST_F(ProfDataTest, ANullStoreRecordsNothing)
{
    openLog();
    {
        ProfLogger outer(nullptr, "Render");
        ProfLogger inner(nullptr, "RayCast");
    }
    EXPECT_EQ(trace(), "");
}

TEST_F(ProfDataTest, NestedScopesRecordTheirDepths)
{
    std::unique_ptr<ProfData> data(new ProfData());
    {
        ProfLogger outer(data.get(), "Render");
        // The depth counts open scopes, so the outermost one is already at 1, and its entry keeps
        // that value.
        EXPECT_EQ(data->getDepth(0), 1);
        {
            ProfLogger inner(data.get(), "RayCast");
            EXPECT_EQ(data->getDepth(0), 2);
        }
        EXPECT_EQ(data->getDepth(0), 1);
    }
    EXPECT_EQ(data->getDepth(0), 0);
    ASSERT_EQ(data->getCount(0), 2);
    // Entries stand in the order in which scopes open: the outer one comes first although it
    // closes last.
    const ProfData::Entry& outer = (*data)[0];
    const ProfData::Entry& inner = (*data)[1];
    EXPECT_EQ(outer.m_depth, 1);
    EXPECT_EQ(inner.m_depth, 2);
    EXPECT_EQ(outer.m_thread, 0);
    EXPECT_STREQ(outer.m_name, "Render");
    // Not strictly less, since two readings of a clock may be equal.
    EXPECT_LE(outer.m_start, inner.m_start);
    EXPECT_LE(inner.m_end, outer.m_end);

    testing::internal::CaptureStdout();
    data->print();
    const std::string out = testing::internal::GetCapturedStdout();
    // With position 0, rfind() can match only at the very start, which makes this a prefix test.
    EXPECT_EQ(out.rfind("Profile ====\n0 [Render]: ", 0), 0u) << out;
    EXPECT_NE(out.find("\n 1 [RayCast]: "), std::string::npos) << out;
    // The closing line is 13 characters long, its newline included.
    EXPECT_EQ(out.substr(out.size() - 13), "Profile ====\n");
}

TEST_F(ProfDataTest, NamesKeepTheirFirst21Characters)
{
    std::unique_ptr<ProfData> data(new ProfData());
    const struct
    {
        const char* name;
        const char* stored;
    } cases[] = {
        {"abcdefghijklmnopqrstuvwxyz0123", "abcdefghijklmnopqrstu"},
        {"exactly21characters!!", "exactly21characters!!"},
        {"", ""},
    };
    for (const auto& c : cases)
    {
        // Resetting makes the next scope land in entry 0 again, where the check looks.
        data->reset();
        { ProfLogger scope(data.get(), c.name); }
        EXPECT_STREQ((*data)[0].m_name, c.stored);
    }
}

TEST_F(ProfDataTest, AFullSlotOverwritesItsLastEntry)
{
    std::unique_ptr<ProfData> data(new ProfData());
    // Taken before anything is recorded, so that a reallocation during the loop would show as a
    // changed address.
    const ProfData::Entry* first = &(*data)[0];
    // A slot holds 2048 entries. Scopes s0 to s2046 fill entries 0 to 2046; the remaining 53,
    // s2047 to s2099, all land in entry 2047, where the last one stays.
    for (int i = 0; i < 2100; ++i)
    {
        const std::string name = "s" + std::to_string(i);
        ProfLogger scope(data.get(), name.c_str());
    }
    EXPECT_EQ(data->getCount(0), 2048);
    EXPECT_EQ(&(*data)[0], first); // recording never moved the storage
    EXPECT_STREQ((*data)[2046].m_name, "s2046");
    EXPECT_STREQ((*data)[2047].m_name, "s2099");

    openLog();
    data->printJson();
    const std::string text = trace();
    EXPECT_TRUE(JsonCheck::isValid(text));
    // One begin and one end event per stored entry, so overwritten scopes leave no unpaired event
    // behind.
    EXPECT_EQ(countOf(text, "\"ph\": \"B\""), 2048u);
    EXPECT_EQ(countOf(text, "\"ph\": \"E\""), 2048u);
}

TEST_F(ProfDataTest, AnEmptyTraceHoldsOnlyTheDummyEvent)
{
    openLog();
    std::unique_ptr<ProfData> data(new ProfData());
    data->printJson();
    // The dummy event carries no trailing comma, because JSON allows none before the closing
    // bracket.
    EXPECT_EQ(trace(), "{\"traceEvents\": [\n"
                       "{\"cat\": \"PERF\", \"pid\": 0, \"tid\": 0, \"ts\": 0, \"ph\": \"I\", "
                       "\"name\": \"dummy\", \"args\": {}}\n"
                       "]}\n");
    EXPECT_TRUE(JsonCheck::isValid(trace()));
    EXPECT_NE(logText().find(" Base:\tProfiled Data written to " + m_dir.path() + "/tarnel.json\n"),
              std::string::npos);
}

TEST_F(ProfDataTest, TheTraceIsValidJsonWhateverTheNames)
{
    openLog();
    std::unique_ptr<ProfData> data(new ProfData());
    {
        ProfLogger a(data.get(), "World::hasChanged");
        // At 17 characters this name is below the limit of 21, so nothing is cut and the quote,
        // the backslash and the tab all have to be escaped.
        ProfLogger b(data.get(), "quote\" back\\ tab\t");
    }
    data->printJson();
    const std::string text = trace();
    EXPECT_TRUE(JsonCheck::isValid(text)) << text;
    EXPECT_NE(text.find("{\"cat\": \"PERF\", \"pid\": 0, \"tid\": 0, \"ts\": "), std::string::npos);
    EXPECT_NE(text.find("\"ph\": \"B\", \"name\": \"World::hasChanged\", \"args\": {}},\n"),
              std::string::npos);
    EXPECT_NE(text.find("\"name\": \"quote\\\" back\\\\ tab\\u0009\""), std::string::npos);
    // A check of the checker: if it accepted a trailing comma, the positive results above would
    // prove less.
    EXPECT_FALSE(JsonCheck::isValid("{\"a\": [1,]}"));
}

TEST_F(ProfDataTest, OnlyWorkers0To14OfAPoolAreRecorded)
{
    std::unique_ptr<ProfData> data(new ProfData());
    // The store is created outside the lambda because the jobs hold a bare pointer to it. A
    // failing ASSERT inside leaves just the lambda, so the counts below are still checked.
    TarnelTest::runWithTimeout([&] {
        std::unique_ptr<ThreadPool> pool(new ThreadPool(20, 0));
        ASSERT_TRUE(pool->m_impl);
        for (int i = 0; i < 20; ++i) pool->pushBack(new ScopeJob(data.get()), i);
        pool->start();
        pool->waitForCompletion();
    });
    // Slot 0 is where the tests without a pool record; no worker may write there, even with more
    // workers than slots.
    EXPECT_EQ(data->getCount(0), 0);
    for (int slot = 1; slot < ProfData::kMaxSlots; ++slot)
    {
        ASSERT_EQ(data->getCount(slot), 1) << slot;
        EXPECT_EQ(data->get(0, slot).m_thread, slot);
        EXPECT_EQ(data->get(0, slot).m_depth, 1);
        EXPECT_EQ(data->getDepth(slot), 0);
    }
}

TEST_F(ProfDataTest, AnOverlongTracePathWritesNothing)
{
    // The 600-character directory name makes the path too long for the trace; printJson() has to
    // return without leaving a file in the fixture's directory.
    const std::string longDir = m_dir.path() + "/" + std::string(600, 'd');
    LogWriter::getInstance().setLogPath(longDir.c_str());
    std::unique_ptr<ProfData> data(new ProfData());
    data->printJson();
    EXPECT_EQ(trace(), "");
}
