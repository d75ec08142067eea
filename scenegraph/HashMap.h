// The one hash-map type of the scene graph: property sets, the graph's node
// table and the map-valued properties all use it, in every library that
// compiles the scene graph.
#pragma once

#include <absl/container/flat_hash_map.h>

namespace ObrinSG {

// Open-addressing flat hash map with the library's default hash.
template <typename Key, typename Value>
using FlatHashMap = absl::flat_hash_map<Key, Value>;

} // namespace ObrinSG
