#include "Environment.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>

namespace Environment
{
namespace
{
// One cached variable: its own copy of the text, and the value over it.
struct CacheEntry
{
    bool set = false;
    std::string text;
    EnvironmentVariable variable;
};

// Keyed by the name pointer: every caller passes a constant name, so each
// name is read from the environment once. Entries are made once and never
// changed or removed (map nodes do not move), so references to them stay
// valid; the lock covers the first lookups that host threads may make at once.
struct Cache
{
    std::mutex lock;
    std::map<const char*, std::unique_ptr<CacheEntry>> entries;
};

Cache& TheCache()
{
    static Cache cache;
    return cache;
}
} // namespace

bool EnvironmentVariable::AsBoolean(bool defaultValue) const
{
    if (m_value == nullptr)
        return defaultValue;
    static constexpr std::array<std::string_view, 5> kTrueWords = {"1", "y", "yes", "on", "true"};
    std::string lower(m_value);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::find(kTrueWords.begin(), kTrueWords.end(), lower) != kTrueWords.end() ? true : defaultValue;
}

int EnvironmentVariable::AsInteger(int defaultValue, int minimum, int maximum) const
{
    if (m_value == nullptr)
        return defaultValue;
    // Held to the range before it is narrowed to 32 bits, so a number beyond
    // the int range (or beyond long, which strtol saturates) reads as the
    // nearer bound instead of its low 32 bits.
    const long parsed = std::strtol(m_value, nullptr, 10);
    const long held = std::max<long>(minimum, std::min<long>(maximum, parsed));
    return static_cast<int>(held);
}

std::string EnvironmentVariable::AsString(const std::string& defaultValue) const
{
    return m_value == nullptr ? defaultValue : std::string(m_value);
}

const EnvironmentVariable& GetVariable(const char* name)
{
    Cache& cache = TheCache();
    const std::lock_guard<std::mutex> guard(cache.lock);
    auto found = cache.entries.find(name);
    if (found == cache.entries.end())
    {
        auto entry = std::make_unique<CacheEntry>();
        if (const char* value = name ? std::getenv(name) : nullptr)
        {
            entry->set = true;
            entry->text = value;
        }
        entry->variable = EnvironmentVariable(entry->set ? entry->text.c_str() : nullptr);
        found = cache.entries.emplace(name, std::move(entry)).first;
    }
    return found->second->variable;
}

EnvironmentVariable Fetch(const char* name)
{
    return EnvironmentVariable(name ? std::getenv(name) : nullptr);
}
} // namespace Environment
