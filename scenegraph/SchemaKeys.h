// Keys of the node schema that have no name in the public interface.
#pragma once

#include <cstdint>

namespace ObrinSG {

// Camera key kept with its type and default for the engines; nothing in the
// core library writes it.
inline constexpr uint32_t kCameraKey204 = 0x204;
// Material node: true leaves the node out of the context's list of created
// material nodes.
inline constexpr uint32_t kMaterialNodeHiddenFromList = 0xFFFFFFF3u;
// Material node: its input keys, in input order.
inline constexpr uint32_t kMaterialNodeInputKeys = 0xFFFFFFF9u;

} // namespace ObrinSG
