#pragma once

// The read-only name tables of the core library, built at load
// (StartupTables.cpp) and never changed afterwards, so that any number of
// threads may read them. Keys are lower case: readers lower-case a copy of
// the caller's name before the look-up.

#include <cctype>
#include <map>
#include <string>
#include <unordered_map>

#include <Kaltor.h>

// Post-effect parameter names of the name-keyed post-effect setters.
extern const std::map<std::string, kzr_post_effect_info> g_postEffectParameterNames;
// Compositing input names of the name-keyed composite setters; each value is
// the key under which the compositing node stores that input.
extern const std::map<std::string, kzr_composite_info> g_compositeInputNames;
// Material input names of the string-keyed material-node setters.
extern const std::unordered_map<std::string, kzr_material_node_input> g_materialInputNames;
// Context parameter names of the string-keyed context setters.
extern const std::unordered_map<std::string, kzr_context_info> g_contextParameterNames;

// The value of `name` in `table` after lower-casing a copy of it byte by byte;
// false when the table lacks it (or `name` is null).
template <class Table, class Value>
bool LookUpLowerCase(const Table& table, const char* name, Value& value)
{
    if (!name)
        return false;
    std::string lowered(name);
    for (char& c : lowered)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto found = table.find(lowered);
    if (found == table.end())
        return false;
    value = found->second;
    return true;
}

// True when some name of `table` maps to `value`.
template <class Table, class Value>
bool TableHasValue(const Table& table, const Value& value) noexcept
{
    for (const auto& entry : table) {
        if (entry.second == value)
            return true;
    }
    return false;
}
