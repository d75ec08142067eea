// Device compatibility queries, built only on the public calls so that every
// step shows in a running trace.

#include <KaltorDeviceTools.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

// Ties a device to the flag that selects it at context creation and to the context key that holds
// its name. Row order is part of the interface, because a KZR_TOOLS_DEVICE value is used directly
// as the index: device 4 is flag 0x40 with name key 0x12C, and the CPU comes last at 16.
struct DeviceRow
{
    uint32_t creationFlag;
    uint32_t nameKey;
};

// Indexed by KZR_TOOLS_DEVICE.
constexpr std::array<DeviceRow, 17> kDevices = {{
    {0x1, 0x127},    {0x2, 0x128},    {0x4, 0x129},    {0x8, 0x12A},    {0x40, 0x12C},   {0x80, 0x12D},
    {0x100, 0x12E},  {0x200, 0x12F},  {0x800, 0x142},  {0x1000, 0x143}, {0x2000, 0x144}, {0x4000, 0x145},
    {0x8000, 0x146}, {0x10000, 0x147}, {0x20000, 0x148}, {0x40000, 0x149}, {0x10, 0x12B}, // the CPU
}};

constexpr kzr_int kToolsApiVersion = 0x00200107;

// Folds ASCII letters only and ignores the locale; other bytes, including those of UTF-8
// sequences, come back unchanged.
char FoldCase(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

bool strcmp_caseInsensitive(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b) {
        if (FoldCase(*a) != FoldCase(*b))
            return false;
    }
    // The loop stops at the first end of either string, so the two are equal only if both ended
    // there. "abc" against "AB" stops with 'c' against the terminator and gives false.
    return *a == *b;
}

// Tries the fragment at each position of the text, the terminator included. An empty fragment
// therefore matches any text, even an empty one.
bool strstr_caseInsensitive(const char* text, const char* fragment)
{
    const size_t n = std::strlen(fragment);
    for (const char* start = text;; ++start) {
        size_t i = 0;
        // Testing start[i] keeps the comparison from reading past the end of the text when the
        // fragment is longer than what is left.
        while (i < n && start[i] && FoldCase(start[i]) == FoldCase(fragment[i]))
            ++i;
        if (i == n)
            return true;
        if (!*start)
            return false;
    }
}

bool IsDeviceNameWhitelisted(const char* name, KZR_TOOLS_OS os)
{
    // The certified list is supplied by a deployment; this build certifies
    // no device. Whole names that always take part, those of the other
    // maker's processors (left out when `os` is 2), and fragments.
    const std::vector<const char*> wholeNames;
    const std::vector<const char*> otherMakerNames;
    const std::vector<const char*> fragments;
    for (const char* entry : wholeNames) {
        if (strcmp_caseInsensitive(name, entry))
            return true;
    }
    if (os != 2) {
        for (const char* entry : otherMakerNames) {
            if (strcmp_caseInsensitive(name, entry))
                return true;
        }
    }
    for (const char* fragment : fragments) {
        if (strstr_caseInsensitive(name, fragment))
            return true;
    }
    // With the three lists empty no loop body runs and each name ends here.
    return false;
}

namespace {

// Reads the device's name from a live context and judges it. The certification test comes first,
// so with testName set an uncertified name is reported as such before the maker is looked at.
KZR_TOOLS_COMPATIBILITY QueryName(kzr_context_t context, uint32_t nameKey, bool testName, KZR_TOOLS_OS os)
{
    const auto key = static_cast<kzr_context_info>(nameKey);
    size_t size = 0;
    // An absent device has an empty name, which kzrContextGetInfo answers with an error, so it
    // ends as a failed check.
    if (kzrContextGetInfo(context, key, 0, nullptr, &size) != KZR_SUCCESS)
        return KZR_TOOLS_CHECK_FAILED;
    // The extra zero byte keeps the name terminated whatever the reported size counts.
    std::vector<char> name(size + 1, '\0');
    if (kzrContextGetInfo(context, key, size, name.data(), nullptr) != KZR_SUCCESS)
        return KZR_TOOLS_CHECK_FAILED;
    if (testName && !IsDeviceNameWhitelisted(name.data(), os))
        return KZR_TOOLS_NOT_CERTIFIED;
    // These matches are case-sensitive, unlike those against the lists.
    if (std::strstr(name.data(), "Intel") || std::strstr(name.data(), "Iris"))
        return KZR_TOOLS_UNSUPPORTED_DEVICE;
    return KZR_TOOLS_COMPATIBLE;
}

} // namespace

KZR_API KZR_TOOLS_COMPATIBILITY kzrIsDeviceCompatible(int32_t pluginId, KZR_TOOLS_DEVICE device,
                                                      const char* cachePath, bool testName, KZR_TOOLS_OS os,
                                                      uint32_t extraFlags)
{
    // -1 is what kzrRegisterPlugin returns on failure. The cast makes a negative device value
    // huge, so one comparison guards both ends of the table.
    if (pluginId == -1 || static_cast<uint32_t>(device) >= kDevices.size())
        return KZR_TOOLS_CHECK_FAILED;
    const DeviceRow& row = kDevices[device];
    kzr_context_t context = nullptr;
    const kzr_int plugin = pluginId;
    const kzr_status created =
        kzrCreateContext(kToolsApiVersion, &plugin, 1,
                         static_cast<kzr_creation_flags>(extraFlags | row.creationFlag), nullptr, cachePath, &context);
    if (created == KZR_ERROR_UNSUPPORTED)
        return KZR_TOOLS_UNSUPPORTED_DEVICE;
    if (created != KZR_SUCCESS)
        return KZR_TOOLS_CONTEXT_FAILED;
    // From here on a context exists and must be deleted whatever the answer is. A failed deletion
    // replaces even a good answer.
    KZR_TOOLS_COMPATIBILITY answer = QueryName(context, row.nameKey, testName, os);
    if (kzrObjectDelete(context) != KZR_SUCCESS)
        answer = KZR_TOOLS_CHECK_FAILED;
    return answer;
}

KZR_API KZR_TOOLS_COMPATIBILITY kzrIsDeviceCompatible(const char* pluginPath, KZR_TOOLS_DEVICE device,
                                                      const char* cachePath, bool testName, KZR_TOOLS_OS os,
                                                      uint32_t extraFlags)
{
    return kzrIsDeviceCompatible(kzrRegisterPlugin(pluginPath), device, cachePath, testName, os, extraFlags);
}

// Narrows a mask of creation flags to the devices that pass. With devices 0x13 the rows for 0x1,
// 0x2 and 0x10 are tried; if only 0x2 fails, the result is 0x11. Bits that belong to no row stay
// as given.
KZR_API void kzrAreDevicesCompatible(int32_t pluginId, const char* cachePath, bool testName, uint32_t devices,
                                     uint32_t* result, KZR_TOOLS_OS os)
{
    if (!result)
        return;
    *result = devices;
    for (uint32_t device = 0; device < kDevices.size(); ++device) {
        const uint32_t flag = kDevices[device].creationFlag;
        // The mask is tested first, because each check creates and deletes a whole context.
        if ((devices & flag) && kzrIsDeviceCompatible(pluginId, static_cast<KZR_TOOLS_DEVICE>(device), cachePath,
                                                      testName, os, 0) != KZR_TOOLS_COMPATIBLE)
            *result &= ~flag;
    }
}

KZR_API void kzrAreDevicesCompatible(const char* pluginPath, const char* cachePath, bool testName,
                                     uint32_t devices, uint32_t* result, KZR_TOOLS_OS os)
{
    // The path is registered once, before the call, so all devices share one plugin id. This also
    // happens when result is null.
    kzrAreDevicesCompatible(kzrRegisterPlugin(pluginPath), cachePath, testName, devices, result, os);
}
