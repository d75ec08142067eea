#pragma once

// Constants of this build of the second engine.
#include <cstdint>
namespace TarnelNext
{
// The revision text: a letter and nine hexadecimal digits. The build cache
// keeps its files in a folder of this name, so it changes whenever the cache
// file format or the layout of a cached payload changes.
constexpr const char* kRevisionText = "n000000001";
} // namespace TarnelNext

namespace TarnelNext
{
// The build's 32-bit revision number, logged when a back end starts and the
// low half of the build identifier.
constexpr uint32_t kRevisionNumber = 0x00000001u;
// The interface version the engine implements (major, minor, revision).
constexpr uint32_t kInterfaceVersion = 0x00200107u;
// The 64-bit build identifier: the interface version over the revision.
constexpr uint64_t kBuildIdentifier = (uint64_t{kInterfaceVersion} << 32) | kRevisionNumber;
} // namespace TarnelNext
