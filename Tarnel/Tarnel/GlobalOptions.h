#pragma once

// Process-wide values set through Api::setGlobalOption that other parts of
// the engine read.
#include <string>

namespace Tarnel
{
struct GlobalOptions
{
    // The directory kernel sources are read from ("kernelroot"); empty: the
    // embedded sources.
    static const std::string& kernelRoot();
};
} // namespace Tarnel
