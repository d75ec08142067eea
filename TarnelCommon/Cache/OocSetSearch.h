#ifndef TARNELCOMMON_CACHE_OOCSETSEARCH_H
#define TARNELCOMMON_CACHE_OOCSETSEARCH_H

// The set searches both engines' host caches make, over the `ways` headers of
// one set (`set` points at its first), by the line rules of OocLineRules.h.
// Host only; the header type is the caller's 64-bit unsigned type. Ways are
// reported as indices within the set, kOocNoWay for none.

#include "OocLineRules.h"

#include <cstdint>

namespace Tarnel
{
inline constexpr uint32_t kOocNoWay = 0xFFFFFFFFu;

// The way holding the line of `header`, or kOocNoWay.
template <class Header>
uint32_t oocFindWay(const Header* set, uint32_t ways, uint64_t header)
{
    for (uint32_t way = 0; way < ways; ++way)
        if (oocSameLine(set[way], header)) return way;
    return kOocNoWay;
}

// Scans the ways in order and stops at the first that holds the line of
// `header` (*way = kOocNoWay: nothing to load) or is empty (*way = that way).
// False when every way holds another line.
template <class Header>
bool oocOpenWay(const Header* set, uint32_t ways, uint64_t header, uint32_t* way)
{
    for (uint32_t w = 0; w < ways; ++w)
    {
        if (oocSameLine(set[w], header))
        {
            *way = kOocNoWay;
            return true;
        }
        if (set[w] == 0)
        {
            *way = w;
            return true;
        }
    }
    return false;
}

// The way of a full set to evict: the oldest by age key against the current
// stamp, ties to the lower way, never one loaded in the current pass
// (kOocNoWay when all were).
template <class Header>
uint32_t oocVictimWay(const Header* set, uint32_t ways, uint32_t current)
{
    uint32_t best = (current & 0xFFu) + 255u;
    uint32_t victim = kOocNoWay;
    for (uint32_t way = 0; way < ways; ++way)
    {
        const uint32_t key = oocAgeKey(set[way], current);
        if (key < best)
        {
            best = key;
            victim = way;
        }
    }
    return victim;
}
} // namespace Tarnel

#endif
