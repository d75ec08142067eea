#pragma once

// Constants of this build of the engine: the version numbers it publishes to
// the core and the texts of the interface's "version" and "commit" queries.
#include <cstdint>

#include <Kaltor.h>

namespace Tarnel
{
// The core interface version the engine is built for, and its build number.
constexpr uint32_t kCoreApiVersion = KZR_VERSION_MAJOR_MINOR_REVISION;
constexpr int64_t kCoreApiBuild = static_cast<int64_t>(static_cast<uint32_t>(KZR_VERSION_BUILD));

// The engine's own version number (major, minor, revision in bytes 2, 1, 0).
constexpr uint32_t kEngineVersion = 0x00010000;
constexpr const char* kEngineVersionText = "1.0.0";
constexpr const char* kEngineCommitText = "kaltor-tarnel";

// The 64-bit stamp the render context keeps per device: the core interface
// version in the upper half, a build identifier in the lower half. The
// device layer writes it into the names of its compiled-kernel cache files.
constexpr uint32_t kBuildIdentifier = kEngineVersion;
constexpr uint64_t kBuildStamp = (static_cast<uint64_t>(kCoreApiVersion) << 32) | kBuildIdentifier;
} // namespace Tarnel
