#pragma once

// The names of the device memory tags 0 to 6, in tag order, as the memory
// statistics print them.
namespace TarnelNext
{
inline constexpr const char* kMemoryTagNames[] = {"MEM_UNTAGGED", "MEM_OTHERS",   "MEM_SYSTEM",      "MEM_TEXTURE",
                                                  "MEM_GEOMETRY", "MEM_BVH",      "MEM_FRAMEBUFFERS"};
} // namespace TarnelNext
