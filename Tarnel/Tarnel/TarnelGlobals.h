#pragma once

// Readers of the engine's environment switches. Nothing is cached: every
// call reads the environment again.
namespace Tarnel
{
class TarnelGlobals
{
public:
    // True when "TN_PROFILE" is defined, whatever its value (empty too).
    static bool isProfileEnabled();
};
} // namespace Tarnel
