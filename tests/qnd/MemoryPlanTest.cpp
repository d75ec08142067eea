// The first-fit pool and the memory planner: placements row by row,
// merges, lifetimes derived from the graph, several pools, failures and
// the hand-over to the back end (a fake of set alignment and capacity).

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/LogStream.h"
#include "engine/MemoryManager.h"
#include "engine/MemoryPool.h"
#include "Thrown.h"
#include "FakeOperation.h"

namespace {

using QND::Alloc;
using QND::AllocType;
using QND::MemoryPool;
using QndTest::Printed;
using QndTest::Thrown;
using GNode = QND::GraphNode<QND::Operation>;

using FakeOp = QndTest::FakeOperation;

// A back end whose buffers align to `alignment` bytes and hold at most
// `capacity`; it keeps what a commit hands over.
class FakeManager : public QND::MemoryManager
{
public:
    FakeManager(size_t alignment, size_t capacity)
        : m_alignment(alignment)
        , m_capacity(capacity)
    {
    }

    // What the last commit handed over, one size per pool.
    std::vector<size_t> pool_sizes;
    std::vector<Alloc> allocs;
    // Lets a test show that a failed plan never reached the back end.
    int commits = 0;
    int releases = 0;

protected:
    // Rounds up to a multiple of the alignment: 101 with alignment 4 becomes 104. Near the largest
    // size_t the sum wraps and the result is smaller than the request, which the planner has to
    // notice.
    size_t DoAlignSize(size_t size) const override { return (size + m_alignment - 1) / m_alignment * m_alignment; }
    size_t DoGetMaxAllocSize() const override { return m_capacity; }
    void DoCommitAllocs(const std::vector<size_t>& sizes, const std::vector<Alloc>& planned) override
    {
        ++commits;
        pool_sizes = sizes;
        allocs = planned;
    }
    void DoReleaseAllocs() override { ++releases; }

private:
    size_t m_alignment;
    size_t m_capacity;
};

// One reservation or retention of a node's set-up.
struct Use
{
    AllocType type;
    size_t size;          // 0: retain the reservation of index `retain`
    // Counts the reservations of the whole plan, not those of one node, so a node can retain an
    // output that an earlier node reserved.
    size_t retain = 0;
};

struct NodeSpec
{
    const char* name;
    std::vector<int> inputs; // positions of earlier nodes
    std::vector<Use> uses;
};

struct Planned
{
    QND::Graph<QND::Operation> graph;
    // In the order of the specs, so a position in NodeSpec::inputs finds its node here.
    std::vector<const GNode*> nodes;
};

// Builds the graph and runs the planning steps the back end would run.
void Plan(Planned& planned, FakeManager& manager, const std::vector<NodeSpec>& specs)
{
    // Inputs are looked up among the nodes already added, so a spec may name only earlier ones.
    for (const NodeSpec& spec : specs) {
        std::vector<const GNode*> inputs;
        for (int i : spec.inputs)
            inputs.push_back(planned.nodes[i]);
        planned.nodes.push_back(planned.graph.AddNode(inputs, std::make_unique<FakeOp>(spec.name)));
    }
    // Starts a new plan. One test sends a second graph through the same manager after a failed
    // commit, and nothing of the first may remain.
    manager.ReleaseAllocs();
    for (size_t j = 0; j < specs.size(); ++j) {
        // Opens the step of one node. Reservations are accepted only between this call and
        // AfterAlloc, and they are booked to that node.
        manager.BeforeAlloc(*planned.nodes[j], false);
        for (const Use& use : specs[j].uses) {
            // Size 0 marks a retention, so a reservation of zero bytes cannot be written as a Use;
            // a later test makes that call directly.
            if (use.size == 0)
                manager.RetainAlloc(use.retain);
            else
                manager.ReserveAlloc(use.size, use.type);
        }
        manager.AfterAlloc(*planned.nodes[j]);
    }
}

// Writes the pool as one line, so that a row of a table can hold its whole state: the ranges by
// offset, then the three counters.
std::string Layout(const MemoryPool& pool)
{
    std::ostringstream text;
    for (const MemoryPool::Chunk& chunk : pool.Chunks()) {
        // The last range, the unused end of the pool, has no size of its own and is marked by 0.
        text << chunk.offset << ":";
        if (chunk.size == 0)
            text << "open";
        else
            text << chunk.size << (chunk.IsFree() ? "free" : "busy");
        text << " ";
    }
    // The size is the furthest end ever reached, the best figure is the peak of bytes busy at
    // once, and the worst is the sum of all reservations placed. None of them falls when memory is
    // released.
    text << "| " << pool.Size() << " " << pool.BestMemoryInUse() << " " << pool.WorstMemoryInUse();
    return text.str();
}

// The requested and the aligned size are equal, so the pool tests see no rounding.
Alloc Reservation(size_t size)
{
    return Alloc{AllocType::kOutput, size, size, 0, 0, nullptr};
}

TEST(QndMemoryPool, WorkedExampleRowByRow)
{
    // A capacity of 100 bytes, as pool number 0.
    MemoryPool pool(100, 0);
    QND::Node node;
    Alloc a = Reservation(30), b = Reservation(20), c = Reservation(10), d = Reservation(25), e = Reservation(60);
    const struct
    {
        bool allocate;
        // The same record serves for allocation and release, because Allocate writes the chosen
        // place into it.
        Alloc* alloc;
        bool result;
        const char* layout;
    } rows[] = {
        {true, &a, true, "0:30busy 30:open | 30 30 30"},
        {true, &b, true, "0:30busy 30:20busy 50:open | 50 50 50"},
        {false, &a, true, "0:30free 30:20busy 50:open | 50 50 50"},
        {true, &c, true, "0:10busy 10:20free 30:20busy 50:open | 50 50 60"},
        {true, &d, true, "0:10busy 10:20free 30:20busy 50:25busy 75:open | 75 55 85"},
        {false, &b, true, "0:10busy 10:40free 50:25busy 75:open | 75 55 85"},
        {true, &e, false, "0:10busy 10:40free 50:25busy 75:open | 75 55 85"},
        // Freeing the range before the open end merges into it; both
        // neighbours free merge into one.
        {false, &d, true, "0:10busy 10:open | 75 55 85"},
        {false, &c, true, "0:open | 75 55 85"},
        {true, &e, true, "0:60busy 60:open | 75 60 145"},
    };
    // c takes the first 10 bytes of a's old range and leaves 20. d needs 25, so it skips that gap
    // and starts at 50. e needs 60, but the gap has 40 and the end only 25 of the 100, so it is
    // refused and the state does not change. Once d and c are released, the open end reaches back
    // to 0 and e fits.
    for (const auto& row : rows) {
        const bool result = row.allocate ? pool.Allocate(*row.alloc, node) : pool.Release(*row.alloc, node);
        EXPECT_EQ(result, row.result);
        EXPECT_EQ(Layout(pool), row.layout);
    }
    // Release leaves the place in the record: d was freed long ago and still says 50.
    EXPECT_EQ(c.offset, 0u);
    EXPECT_EQ(d.offset, 50u);
}

TEST(QndMemoryPool, CapacityMergesAndOtherPools)
{
    QND::Node node;
    MemoryPool exact(64, 3);
    Alloc whole = Reservation(64), more = Reservation(65);
    // One byte over the capacity is refused without a trace, while an exact fit is accepted below.
    EXPECT_FALSE(exact.Allocate(more, node));
    EXPECT_EQ(Layout(exact), "0:open | 0 0 0");
    EXPECT_TRUE(exact.Allocate(whole, node));
    // The pool writes its own number into the reservation, which later tells it which ones to
    // release.
    EXPECT_EQ(whole.pool, 3u);
    Alloc one = Reservation(1);
    EXPECT_FALSE(exact.Allocate(one, node));
    Alloc empty = Reservation(0);
    // A range of size 0 means the open end, so an empty reservation is an error and not a refusal
    // that would send the planner to another pool.
    EXPECT_EQ(Thrown([&] { exact.Allocate(empty, node); }).first, QND_ERROR_INTERNAL);

    // A free range between two free ranges: one range spans all three.
    MemoryPool pool(100, 0);
    Alloc a = Reservation(10), b = Reservation(10), c = Reservation(10), d = Reservation(10);
    for (Alloc* alloc : {&a, &b, &c, &d})
        ASSERT_TRUE(pool.Allocate(*alloc, node));
    // Freeing a and c first leaves b between two free ranges.
    pool.Release(a, node);
    pool.Release(c, node);
    EXPECT_EQ(Layout(pool), "0:10free 10:10busy 20:10free 30:10busy 40:open | 40 40 40");
    pool.Release(b, node);
    EXPECT_EQ(Layout(pool), "0:30free 30:10busy 40:open | 40 40 40");
    // An exact fit later in the list is not preferred over an earlier range.
    Alloc small = Reservation(5);
    EXPECT_TRUE(pool.Allocate(small, node));
    // The 5 bytes come off the front of the merged 30, and the other 25 stay free.
    EXPECT_EQ(small.offset, 0u);

    // Another pool's reservation is not released here.
    Alloc foreign = Reservation(10);
    // Its offset 0 is also that of a busy range here. The pool number differs, so Release returns
    // false and the range stays busy.
    foreign.pool = 1;
    EXPECT_FALSE(pool.Release(foreign, node));
    EXPECT_EQ(Layout(pool), "0:5busy 5:25free 30:10busy 40:open | 40 40 45");
}

TEST(QndMemoryManager, ChainReusesTheFirstOutput)
{
    FakeManager manager(16, 1000);
    Planned planned;
    const size_t s = 64;
    // B is placed while A's output is still being read, so it goes to 64. After B has run nobody
    // needs A's output, and C takes offset 0 again.
    Plan(planned, manager,
         {{"A", {}, {{AllocType::kOutput, s}}},
          {"B", {0}, {{AllocType::kOutput, s}}},
          {"C", {1}, {{AllocType::kOutput, s}}}});
    // The planner reports its totals on stderr. Three outputs of 64 bytes give a worst case of
    // 192, and two at a time give 128.
    testing::internal::CaptureStderr();
    manager.CommitAllocs(planned.graph);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(manager.pool_sizes, (std::vector<size_t>{2 * s}));
    EXPECT_EQ(manager.GetMemoryInfo(), 2 * s);
    ASSERT_EQ(manager.allocs.size(), 3u);
    EXPECT_EQ(manager.allocs[0].offset, 0u);
    EXPECT_EQ(manager.allocs[1].offset, s);
    EXPECT_EQ(manager.allocs[2].offset, 0u);
    EXPECT_NE(log.find("Memory: allocated: 128, best: 128, worst: 192"), std::string::npos) << log;
    // The records keep the placements.
    EXPECT_EQ(manager.Nodes()[1].allocs[0].offset, s);
}

TEST(QndMemoryManager, LifetimesDecidePlacements)
{
    // A multiple of the alignment 16, so rounding does not change the expected figures.
    const size_t s = 32;
    const struct
    {
        const char* name;
        std::vector<NodeSpec> specs;
        std::vector<size_t> pools;
        // One offset per reservation in the order made. A retention adds no entry, so the retained
        // case has three nodes but two offsets.
        std::vector<size_t> offsets;
    } cases[] = {
        // Scratch of consecutive nodes shares one place.
        {"scratch", {{"A", {}, {{AllocType::kInternal, s}}}, {"B", {}, {{AllocType::kInternal, s}}}}, {s}, {0, 0}},
        // A doubled input is released once: D then reuses A's space alone.
        {"doubled input",
         {{"A", {}, {{AllocType::kOutput, s}}},
          {"B", {0, 0}, {{AllocType::kOutput, s}}},
          {"C", {1}, {{AllocType::kOutput, s}}},
          {"D", {2}, {{AllocType::kOutput, s}}}},
         {2 * s},
         {0, s, 0, s}},
        // B's output is A's, retained: A's output is never released, so C's
        // output goes after it.
        {"retained output",
         {{"A", {}, {{AllocType::kOutput, s}}},
          {"B", {0}, {{AllocType::kOutput, 0, 0}}},
          {"C", {1}, {{AllocType::kOutput, 2 * s}}}},
         {3 * s},
         {0, s}},
        // A node nobody reads gives its output back at once.
        {"unread",
         {{"A", {}, {{AllocType::kOutput, s}}}, {"B", {}, {{AllocType::kOutput, s}}}},
         {s},
         {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeManager manager(16, 1000);
        Planned planned;
        // In the retained case A holds bytes 0 to 31 to the end, so C's 64 bytes start at 32 and
        // the pool grows to 96.
        Plan(planned, manager, c.specs);
        // The switch is global, so it is turned back on right after the commit.
        QND::LogStream::SetEnabled(false);
        manager.CommitAllocs(planned.graph);
        QND::LogStream::SetEnabled(true);
        EXPECT_EQ(manager.pool_sizes, c.pools);
        std::vector<size_t> offsets;
        for (const Alloc& alloc : manager.allocs)
            offsets.push_back(alloc.offset);
        EXPECT_EQ(offsets, c.offsets);
    }
}

TEST(QndMemoryManager, PoolsFailuresAndPreconditions)
{
    // Off for the whole test and on again near its end, since later tests read the log.
    QND::LogStream::SetEnabled(false);
    {
        // Pool 1 is made when pool 0 refuses; pool 0 is still tried first.
        FakeManager manager(1, 100);
        Planned planned;
        // a fills 80 of 100 bytes, so b's 60 open pool 1. Once b is done a is released, and c goes
        // to offset 0 of pool 0. d reads c, which must therefore stay, so d follows at offset 10.
        Plan(planned, manager,
             {{"a", {}, {{AllocType::kOutput, 80}}},
              {"b", {0}, {{AllocType::kOutput, 60}}},
              {"c", {1}, {{AllocType::kOutput, 10}}},
              {"d", {2, 1}, {{AllocType::kOutput, 5}}}});
        manager.CommitAllocs(planned.graph);
        std::vector<std::pair<size_t, size_t>> placed;
        for (const Alloc& alloc : manager.allocs)
            placed.emplace_back(alloc.pool, alloc.offset);
        EXPECT_EQ(placed, (std::vector<std::pair<size_t, size_t>>{{0, 0}, {1, 0}, {0, 0}, {0, 10}}));
        // Pool 0 keeps the 80 bytes it once needed, although c and d use only 15 of them.
        EXPECT_EQ(manager.pool_sizes, (std::vector<size_t>{80, 60}));
        EXPECT_EQ(manager.GetMemoryInfo(), 140u);
    }
    {
        // An oversized reservation: nothing handed over, total kept.
        FakeManager manager(4, 100);
        Planned planned;
        // 101 bytes round up to 104, more than even an empty pool can hold, so a further pool
        // would not help.
        Plan(planned, manager, {{"a", {}, {{AllocType::kOutput, 101}}}});
        const auto [status, text] = Thrown([&] { manager.CommitAllocs(planned.graph); });
        EXPECT_EQ(status, QND_ERROR_OUT_OF_MEMORY);
        EXPECT_EQ(text, "a:Fake: Failed to allocate memory, size: 104, pool size: 0");
        EXPECT_EQ(manager.commits, 0);
        EXPECT_EQ(manager.GetMemoryInfo(), 0u);

        Planned second;
        // x is placed first, 90 bytes rounded to 92, and the message for y gives that as the pool
        // size. The failure of the first plan leaves no mark on this one.
        Plan(second, manager, {{"x", {}, {{AllocType::kOutput, 90}}}, {"y", {0}, {{AllocType::kOutput, 101}}}});
        const auto [status2, text2] = Thrown([&] { manager.CommitAllocs(second.graph); });
        EXPECT_EQ(text2, "y:Fake: Failed to allocate memory, size: 104, pool size: 92");
    }
    {
        FakeManager manager(4, 100);
        Planned planned;
        Plan(planned, manager, {{"a", {}, {{AllocType::kInternal, 8}}}});
        // Plan has closed the step of its last node, so there is no node to book this to.
        const auto [status, text] = Thrown([&] { manager.ReserveAlloc(4, AllocType::kOutput); });
        EXPECT_EQ(status, QND_ERROR_INTERNAL);
        EXPECT_EQ(text, "Unexpected memory allocation");
        // Opens a step again, this time marked constant, so that the calls below fail for their
        // own reasons and not for want of a step.
        manager.BeforeAlloc(*planned.nodes[0], true);
        EXPECT_TRUE(manager.IsConstOp());
        const struct
        {
            // The lambdas have different types, so the table needs a common wrapper.
            std::function<void()> call;
            const char* text;
        } refused[] = {
            {[&] { manager.ReserveAlloc(0, AllocType::kOutput); }, "Unexpected memory allocation of 0 bytes for a:Fake"},
            {[&] { manager.ReserveAlloc(4, AllocType::kUnmanaged); }, "Unexpected unmanaged memory allocation for a:Fake"},
            {[&] { manager.RetainAlloc(0); }, "Trying to retain internal allocation of a:Fake"},
            {[&] { manager.RetainAlloc(1); }, "Trying to retain unknown allocation"},
            // Aligning the largest size wraps around.
            {[&] { manager.ReserveAlloc(~size_t(0), AllocType::kOutput); },
             "Memory allocation of 18446744073709551615 bytes cannot be aligned for a:Fake"},
        };
        // Index 0 is the internal reservation Plan made, and scratch memory cannot be retained.
        // Index 1 is unknown, which shows that the two refused reservations before it were not
        // recorded.
        for (const auto& r : refused) {
            const auto [s, t] = Thrown(r.call);
            EXPECT_EQ(s, QND_ERROR_INTERNAL);
            EXPECT_EQ(t, r.text);
        }
        // An open step cannot be committed.
        EXPECT_EQ(Thrown([&] { manager.CommitAllocs(planned.graph); }).first, QND_ERROR_INTERNAL);
    }
    QND::LogStream::SetEnabled(true);

    Alloc retained{AllocType::kOutput, 10, 16, 0, 32, nullptr};
    // Requested size, aligned size in brackets, then the offset: 10 bytes rounded to 16 at 32.
    EXPECT_EQ(Printed(retained), "output 10[16]@32");
    // A value outside the enumeration prints its number, so a log line stays readable.
    EXPECT_EQ(Printed(AllocType(7)), "unknown(7)");
}

} // namespace
