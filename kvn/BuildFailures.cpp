#include "kvn/BuildFailures.h"

#include <map>
#include <mutex>

namespace kvn
{
namespace
{
std::mutex s_mutex;
std::map<std::string, std::string>& failures()
{
    static std::map<std::string, std::string> table;
    return table;
}
thread_local std::string t_lastLog;
} // namespace

void BuildFailures::remember(const std::string& key, const std::string& buildLog)
{
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        failures()[key] = buildLog;
    }
    t_lastLog = buildLog;
}

bool BuildFailures::known(const std::string& key)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    const auto it = failures().find(key);
    if (it == failures().end()) return false;
    t_lastLog = std::string(kEarlierFailure) + it->second;
    return true;
}

std::string BuildFailures::lastLog() { return t_lastLog; }

void BuildFailures::clearLastLog() { t_lastLog.clear(); }

void BuildFailures::forget()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    failures().clear();
}
} // namespace kvn
