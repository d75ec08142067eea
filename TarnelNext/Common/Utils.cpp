/*
 * Answers from a process-wide set of device names, guarded by its mutex, unless an environment
 * variable settles the question first.
 */
#include "Common/Utils.h"

#include "Common/EnvVariable.h"

#include "kvn/Device.h"

#include <mutex>
#include <unordered_set>

namespace TarnelNext
{
namespace
{
struct RtHwNames
{
    std::mutex m_mutex;
    std::unordered_set<std::string> m_names;
};

// Built once, on first use.
RtHwNames& rtHwNames()
{
    static RtHwNames s_names;
    return s_names;
}
} // namespace

bool Utils::hasRtHw(const kvn::Device* device)
{
    // The disabling variable wins when both are set, and either one decides before the device is
    // looked at, even a null one.
    if (EnvVariable::isDefined("TNN_HWI_DISABLE")) return false;
    if (EnvVariable::isDefined("TNN_HWI_DEBUG")) return true;
    if (!device) return false;
    char name[kvn::Device::kNameSize] = {};
    device->getDeviceName(name);
    RtHwNames& names = rtHwNames();
    // Taken after the device query, so the lock covers only the lookup.
    std::lock_guard<std::mutex> lock(names.m_mutex);
    return names.m_names.count(name) != 0;
}

void Utils::setRtHwDeviceNames(const std::vector<std::string>& names)
{
    RtHwNames& set = rtHwNames();
    std::lock_guard<std::mutex> lock(set.m_mutex);
    set.m_names = std::unordered_set<std::string>(names.begin(), names.end());
}
} // namespace TarnelNext
