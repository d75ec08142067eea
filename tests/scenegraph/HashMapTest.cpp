// The scene graph never lets an insertion grow a hash table in place (which
// the hash-map library cannot undo when the allocation fails): after
// PrepareInsert, an insertion must keep the table's capacity, for tables that
// only grow and for tables that also lose entries, maps and sets alike.
#include <HashMap.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace {

using Map = ObrinSG::FlatHashMap<uint32_t, std::unique_ptr<int>>;

using Set = ObrinSG::FlatHashSet<uint32_t>;

void Insert(Map& map, uint32_t key, int value) { map.try_emplace(key, std::make_unique<int>(value)); }
void Insert(Set& set, uint32_t key, int) { set.insert(key); }

template <typename Table>
void CheckInsertionsNeverGrowTheTableInPlace()
{
    for (bool erases : {false, true}) {
        SCOPED_TRACE(erases ? "with erasures" : "insertions only");
        std::mt19937 rng(1234);
        Table map;
        std::vector<uint32_t> keys;
        uint32_t next = 0;
        size_t rebuilds = 0;
        for (int step = 0; step < 200000; ++step) {
            if (erases && !keys.empty() && rng() % 100 < 48) {
                size_t i = rng() % keys.size();
                map.erase(keys[i]);
                keys[i] = keys.back();
                keys.pop_back();
                continue;
            }
            const size_t before = map.capacity();
            ObrinSG::PrepareInsert(map, erases);
            if (map.capacity() != before) ++rebuilds;
            const size_t prepared = map.capacity();
            const uint32_t key = next++ * 2654435761u;
            Insert(map, key, step);
            keys.push_back(key);
            ASSERT_EQ(map.capacity(), prepared) << "the table grew inside an insertion at step " << step;
        }
        EXPECT_GT(rebuilds, 0u);
        // Entries survive the rebuilds.
        for (uint32_t k : keys) ASSERT_TRUE(map.contains(k));
        EXPECT_EQ(map.size(), keys.size());
    }
}

TEST(HashMap, InsertionsNeverGrowTheTableInPlace)
{
    CheckInsertionsNeverGrowTheTableInPlace<Map>();
    CheckInsertionsNeverGrowTheTableInPlace<Set>();
}

TEST(HashMap, ReserveKeepsEntries)
{
    Map map;
    for (uint32_t k = 0; k < 10; ++k) map.try_emplace(k, std::make_unique<int>(static_cast<int>(k)));
    ObrinSG::ReserveSafely(map, 1000);
    EXPECT_GE(ObrinSG::GrowthLimit(map.capacity()), 1000u);
    for (uint32_t k = 0; k < 10; ++k) EXPECT_EQ(*map.at(k), static_cast<int>(k));
}

} // namespace
