#pragma once

// The one seam for interface calls whose engine subsystem is not part of
// this build: volumes and sparse grids. Such a call fails with code 5 ("not
// implemented") and names itself in the error record. Each subsystem
// replaces its call sites when it lands.
namespace Tarnel
{
namespace PendingSubsystems
{
[[noreturn]] void unavailable(const char* what);
} // namespace PendingSubsystems
} // namespace Tarnel
