/*
 * Translates core material input numbers into uber parameter numbers from one fixed table. The
 * pairs are loaded into an ordered map during static initialisation, and both lookup functions
 * read that same const map.
 */
#include "Core/KzrPlugin/UberInputMap.h"

#include <utility>

namespace RendererTarnelNext
{
namespace
{
// (core input, parameter), in the order they are inserted.
constexpr std::pair<uint32_t, uint32_t> kUberInputs[46] = {
    {0x910, 0},  {0x927, 1},  {0x911, 2},  {0x912, 3},  {0x913, 4},  {0x928, 5},  {0x914, 6},  {0x915, 7},
    {0x916, 8},  {0x917, 9},  {0x918, 10}, {0x919, 12}, {0x929, 11}, {0x91A, 13}, {0x92A, 14}, {0x91B, 15},
    {0x91C, 16}, {0x92B, 17}, {0x91D, 18}, {0x92C, 19}, {0x92D, 20}, {0x92E, 21}, {0x91E, 22}, {0x92F, 23},
    {0x91F, 24}, {0x920, 25}, {0x921, 26}, {0x922, 27}, {0x923, 28}, {0x930, 29}, {0x931, 30}, {0x932, 31},
    {0x933, 32}, {0x934, 33}, {0x924, 34}, {0x925, 35}, {0x935, 36}, {0x926, 37}, {0x937, 39}, {0x938, 40},
    {0x939, 41}, {0x93A, 38}, {0x93B, 42}, {0x93C, 43}, {0x93D, 44}, {0x2C, 45},
};

std::map<uint32_t, uint32_t> buildUberInputMap()
{
    std::map<uint32_t, uint32_t> map;
    // emplace keeps the first pair if an input is listed twice.
    for (const auto& [input, parameter] : kUberInputs)
        map.emplace(input, parameter);
    return map;
}

const std::map<uint32_t, uint32_t> s_uberInputMap = buildUberInputMap();
} // namespace

const std::map<uint32_t, uint32_t>& uberInputMap()
{
    return s_uberInputMap;
}

// Callers must test for kNoUberParameter before using the result: 0x911 gives 2, while 0x936 is
// not in the table and gives that marker.
uint32_t uberParameter(uint32_t input)
{
    const auto it = s_uberInputMap.find(input);
    return it == s_uberInputMap.end() ? kNoUberParameter : it->second;
}
} // namespace RendererTarnelNext
