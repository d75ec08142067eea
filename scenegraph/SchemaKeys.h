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
// IES light: the shared array holding the copies of the profile text and file
// path that its KZR_IES_LIGHT_IMAGE_DESC points at; added by the first profile
// call, not part of the template.
inline constexpr uint32_t kIesLightProfileCopies = 0xFFFFFFF0u;

} // namespace ObrinSG
