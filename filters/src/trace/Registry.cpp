/*
 * Keeps an index and a stem for each address in two maps that are filled and erased together here;
 * indices come from one counter that only rises, so registering an address again gives it a new
 * one.
 */
#include "trace/Registry.h"

namespace Trace
{
std::unordered_map<const void*, uint64_t> Indeces;
std::unordered_map<const void*, std::string> Names;

namespace
{
uint64_t Counter = 0;
}

uint64_t RegisterIndex(const void* address, const std::string& stem)
{
    const uint64_t index = Counter++;
    Indeces[address] = index;
    Names[address] = stem;
    return index;
}

uint64_t IndexOf(const void* address, bool keep)
{
    const auto found = Indeces.find(address);
    if (found == Indeces.end())
        return kNoIndex;
    // Copied first, because the erase below invalidates `found`.
    const uint64_t index = found->second;
    if (!keep)
        UnregisterIndex(address);
    return index;
}

std::optional<std::string> NameOf(const void* address)
{
    const auto found = Names.find(address);
    if (found == Names.end())
        return std::nullopt;
    return found->second;
}

void UnregisterIndex(const void* address)
{
    Indeces.erase(address);
    Names.erase(address);
}
} // namespace Trace
