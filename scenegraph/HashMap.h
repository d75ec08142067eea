// The one hash-map type of the scene graph: property sets, the graph's node
// table and the map-valued properties all use it, in every library that
// compiles the scene graph. The set-valued properties use its set form.
#pragma once

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <cstddef>
#include <type_traits>
#include <utility>

namespace ObrinSG {

// Open-addressing flat hash map with the library's default hash.
template <typename Key, typename Value>
using FlatHashMap = absl::flat_hash_map<Key, Value>;

// The same table holding keys only.
template <typename Key>
using FlatHashSet = absl::flat_hash_set<Key>;

// Growing a table in place is not exception-safe in the hash-map library we
// build against: the table records its new capacity before it allocates the
// new storage, so a failed allocation leaves it inconsistent. The scene graph
// therefore never lets an insertion grow a table. Before inserting, the
// helpers below build a larger table from scratch when the insertion could
// need one (a constructor that fails leaves nothing behind), move the entries
// over (which cannot fail) and swap it in. A failed allocation thus leaves the
// map exactly as it was.

// The most entries the library keeps in a table of `capacity` slots (7/8 of
// them) before it grows.
constexpr size_t GrowthLimit(size_t capacity) noexcept { return capacity - capacity / 8; }

// Replaces the table of `map` by one with room for at least `count` entries,
// keeping every entry (a set's keys are copied: they are node pointers and
// other plain values, whose copies cannot fail).
template <typename Map>
void RebuildWithRoom(Map& map, size_t count)
{
    Map grown(count + count / 7 + 1);
    if constexpr (requires { typename Map::mapped_type; }) {
        static_assert(std::is_nothrow_move_constructible_v<typename Map::mapped_type>,
                      "entries must move without failing");
        for (auto& entry : map) grown.try_emplace(entry.first, std::move(entry.second));
    } else {
        static_assert(std::is_nothrow_copy_constructible_v<typename Map::key_type>,
                      "keys must copy without failing");
        for (const auto& key : map) grown.insert(key);
    }
    map.swap(grown);
}

// Makes sure `map` has room for `count` entries without growing in place.
template <typename Map>
void ReserveSafely(Map& map, size_t count)
{
    if (count > GrowthLimit(map.capacity())) RebuildWithRoom(map, count);
}

// Makes sure the next insertion into `map` cannot grow the table in place.
// Tables that never lose entries may fill up to the library's limit. Tables
// that do (`erasesEntries`) may hold erased-entry markers, which use up room
// that size() does not show; they are kept at most half as full, which keeps
// the library on its in-place clean-up path, which allocates nothing.
template <typename Map>
void PrepareInsert(Map& map, bool erasesEntries)
{
    const size_t needed = map.size() + 1;
    const size_t limit = GrowthLimit(map.capacity());
    if (erasesEntries ? 2 * needed <= limit : needed <= limit) return;
    RebuildWithRoom(map, erasesEntries ? 4 * needed : 2 * needed);
}

} // namespace ObrinSG
