#pragma once

// Creation settings of devices and the static functions that make, destroy
// and query devices without holding one; kvn::init / kvn::quit bring a back
// end up and down.
#include <cstdint>

namespace kvn
{
class Device;
class SyncObject;

// Back end of a device. Callers may also pass 2 and 3: the dispatching
// functions accept them, DeviceUtils::allocate makes no device for them, and
// 3 selects ";" as compile-option separator.
enum DeviceType : int32_t
{
    DEVICE_TYPE_CL = 0,
    DEVICE_TYPE_HOST = 10,
};

// Vendor bits, compared with a mask.
enum DeviceVendor : uint32_t
{
    VENDOR_ORVAND = 1,
    VENDOR_INTEL = 2,
    VENDOR_NVIDIA = 4,
    VENDOR_APPLE = 8,
    VENDOR_OTHER = 0x80000000u,
    VENDOR_ALL = 0xFFFFFFFFu,
};

class DeviceUtils
{
public:
    struct Config
    {
        // 0 asks for a GPU device, any other value for a CPU device.
        enum DeviceType : int32_t
        {
            DEVICE_GPU = 0,
            DEVICE_CPU = 1,
        };
        using BuildCallback = void (*)(int32_t state, void* userData);

        DeviceType m_type = DEVICE_GPU;
        // Index among all devices that pass the vendor mask, in platform
        // order; an index past the end takes the last device.
        int32_t m_deviceIdx = 0;
        // Platforms whose vendor bit is not in the mask are skipped.
        uint32_t m_vendor = VENDOR_ALL;
        // Extra OpenCL context properties: key/value pairs ended by a zero key.
        const int64_t* m_contextProperties = nullptr;
        // Called with 1 when a kernel program build begins and 0 when it ends.
        BuildCallback m_buildCallback = nullptr;
        void* m_callbackData = nullptr;
        // Bit 0: buffers skip the free-memory and maximum-size checks.
        uint32_t m_flags = 0;
    };
    static constexpr uint32_t kFlagSkipMemoryChecks = 1;

    // Makes and initialises a device of the type (null for types other than
    // 0 and 10). A device that found no usable OpenCL device is still
    // returned: test isValid().
    static Device* allocate(int32_t type, Config config);
    // Releases and destroys the device unless it is marked external.
    static void deallocate(Device* device);
    // Devices of the kind that pass the vendor mask (type 0); 1 for other types.
    static int32_t getNDevices(int32_t type, Config::DeviceType kind, uint32_t vendorMask);
    // Compute units: asked from an OpenCL device; otherwise looked up by
    // device name in a small table of the maker's GPUs, 20 when not found.
    static int32_t getNCUs(const Device* device);

    static void waitForCompletion(const Device* device);
    static void waitForCompletion(SyncObject* sync);
    static bool isComplete(SyncObject* sync);
    static void flush(const Device* device);

    // The engines cap the number of devices they use at this count.
    static constexpr int32_t kMaxDevices = 30;
};

// For type 0 starts the OpenCL back end (true when OpenCL is loaded); other
// types return false and do nothing. Balanced by as many quit calls.
bool init(int32_t type);
void quit(int32_t type);
} // namespace kvn
