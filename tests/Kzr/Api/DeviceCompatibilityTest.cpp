// Device compatibility through the test engine, whose CPU is named
// "Test CPU". Every test context is deleted again:
// the fixture checks that no engine instance is left.

#include <KaltorDeviceTools.h>

#include "../KzrTestSupport.h"

namespace {

constexpr KZR_TOOLS_OS kOs{};

class DeviceCompatibility : public KzrTest
{
protected:
    int Register() { return kzrRegisterPlugin(TEST_ENGINE_A); }
};

TEST_F(DeviceCompatibility, AnswersPerDevice)
{
    const int id = Register();
    ASSERT_GE(id, 0);
    struct Case
    {
        const char* what;
        int plugin;
        uint32_t device;
        bool testName;
        KZR_TOOLS_COMPATIBILITY answer;
    };
    const Case cases[] = {
        {"named CPU, no name test", id, KZR_TOOLS_DEVICE_CPU, false, KZR_TOOLS_COMPATIBLE},
        {"named CPU, empty certified list", id, KZR_TOOLS_DEVICE_CPU, true, KZR_TOOLS_NOT_CERTIFIED},
        {"device beyond the CPU", id, 17, false, KZR_TOOLS_CHECK_FAILED},
        {"no plug-in", -1, KZR_TOOLS_DEVICE_CPU, false, KZR_TOOLS_CHECK_FAILED},
        {"unknown plug-in id", id + 40, KZR_TOOLS_DEVICE_CPU, false, KZR_TOOLS_CONTEXT_FAILED},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kzrIsDeviceCompatible(c.plugin, static_cast<KZR_TOOLS_DEVICE>(c.device), nullptr, c.testName, kOs,
                                        0),
                  c.answer)
            << c.what;
        EXPECT_EQ(engineA.GetLiveCount(), 0) << c.what;
    }
    EXPECT_EQ(kzrIsDeviceCompatible(TEST_ENGINE_A, KZR_TOOLS_DEVICE_CPU, nullptr, false, kOs, 0),
              KZR_TOOLS_COMPATIBLE);
    EXPECT_EQ(kzrIsDeviceCompatible("/nonexistent/libNoEngine.so", KZR_TOOLS_DEVICE_CPU, nullptr, false, kOs, 0),
              KZR_TOOLS_CHECK_FAILED);
}

TEST_F(DeviceCompatibility, MaskKeepsCompatibleDevicesAndForeignBits)
{
    const int id = Register();
    ASSERT_GE(id, 0);
    struct Case
    {
        uint32_t devices;
        uint32_t expected;
    };
    // 0x10 the CPU; 0x20 and 0x400 name no device and are copied as they are.
    const Case cases[] = {{0x10, 0x10}, {0x20, 0x20}, {0x430, 0x430}, {0, 0}};
    for (const Case& c : cases) {
        uint32_t result = 0xDEAD;
        kzrAreDevicesCompatible(id, nullptr, false, c.devices, &result, kOs);
        EXPECT_EQ(result, c.expected) << std::hex << c.devices;
    }
    // With the name test the CPU is not certified (the list is empty).
    uint32_t certified = 0;
    kzrAreDevicesCompatible(id, nullptr, true, 0x430, &certified, kOs);
    EXPECT_EQ(certified, 0x420u);
    uint32_t result = 0;
    kzrAreDevicesCompatible("/nonexistent/libNoEngine.so", nullptr, false, 0x11, &result, kOs);
    EXPECT_EQ(result, 0u); // every device bit cleared
    EXPECT_EQ(engineA.GetLiveCount(), 0);
}

} // namespace
