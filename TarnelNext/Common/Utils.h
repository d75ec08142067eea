#pragma once

// Device questions of the second engine.
#include <string>
#include <vector>

namespace kvn
{
class Device;
}

namespace TarnelNext
{
class Utils
{
public:
    // Whether the device has ray-intersection hardware, which selects the
    // hardware ray caster: false when TNN_HWI_DISABLE is set, else true when
    // TNN_HWI_DEBUG is set, else whether the device's name is, as a whole
    // text, one of the names of setRtHwDeviceNames. A null device has none.
    static bool hasRtHw(const kvn::Device* device);

    // Replaces the device names that count as having ray-intersection
    // hardware (none until set).
    static void setRtHwDeviceNames(const std::vector<std::string>& names);
};
} // namespace TarnelNext
