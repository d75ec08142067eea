#pragma once

// Calls `entry` with every argument value-initialised: null handles, null
// pointers, zero numbers.
template <class R, class... P>
R CallWithNulls(R (*entry)(P...))
{
    return entry(P{}...);
}
