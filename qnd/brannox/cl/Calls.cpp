/*
 * Routes OpenCL calls through one process-wide seam that counts them and can fail them, and lets
 * tests replace device-information answers. A device query passes up to three stages: an injected
 * failure, a replaced answer, then the driver. Reset clears counts, failures and replaced answers
 * together.
 */
#include "brannox/cl/Calls.h"

#include <cstring>
#include <map>
#include <vector>

#include "common/utils/CallSeam.h"

namespace QND::Brannox::CL {

namespace {

constexpr size_t kCalls = size_t(Call::kCount);

// Built from the call list and indexed by the Call value, so the list's order has to match the
// enumeration's.
const char* const kCallNames[kCalls] = {
#define QND_CL_CALL_NAME(name) #name,
    QND_CL_CALLS(QND_CL_CALL_NAME)
#undef QND_CL_CALL_NAME
};

using Seam = CallSeam<Call, cl_int, kCalls>;

Seam& TheSeam()
{
    static Seam seam;
    return seam;
}

// Device-information answers a test put in place of the driver's, kept
// under the seam's lock.
std::map<cl_device_info, std::vector<unsigned char>>& DeviceInfoOverrides()
{
    static std::map<cl_device_info, std::vector<unsigned char>> overrides;
    return overrides;
}

} // namespace

const char* CallName(Call call)
{
    // kCount and anything above it fall outside the table and give "unknown".
    return size_t(call) < kCalls ? kCallNames[size_t(call)] : "unknown";
}

namespace Calls {

uint64_t Count(Call call) { return TheSeam().Count(call); }

uint64_t Total() { return TheSeam().Total(); }

void Reset()
{
    TheSeam().Reset([] { DeviceInfoOverrides().clear(); });
}

void InjectFailure(Call call, int32_t status, uint64_t skip, uint64_t times)
{
    TheSeam().Inject(call, status, skip, times);
}

void OverrideDeviceInfo(cl_device_info param, const void* value, size_t size)
{
    TheSeam().Locked([&] {
        const auto* bytes = static_cast<const unsigned char*>(value);
        // Copies the bytes, so the caller's value need not outlive the call; a second override of
        // the same parameter replaces the first.
        DeviceInfoOverrides()[param].assign(bytes, bytes + size);
        return true;
    });
}

} // namespace Calls

namespace Details {

bool Intercept(Call call, cl_int& status) { return TheSeam().Intercept(call, status); }

} // namespace Details

cl_int DeviceInfo(cl_device_id device, cl_device_info param, size_t size, void* value, size_t* size_ret)
{
    cl_int status = CL_SUCCESS;
    // Comes first so that queries answered by an override are counted too, and an injected failure
    // wins over an override.
    if (Details::Intercept(Call::clGetDeviceInfo, status))
        return status;
    Seam& seam = TheSeam();
    if (seam.Armed()) {
        // CL_SUCCESS comes back both for a parameter without an override and for one answered from
        // the map; this flag tells them apart.
        bool overridden = false;
        status = seam.Read([&] {
            const auto found = DeviceInfoOverrides().find(param);
            if (found == DeviceInfoOverrides().end())
                return CL_SUCCESS;
            overridden = true;
            const std::vector<unsigned char>& bytes = found->second;
            // Follows clGetDeviceInfo's own contract: for an 8-byte answer, a 4-byte destination
            // gets CL_INVALID_VALUE with nothing written, and a null `value` skips the copy and
            // just reports 8 through `size_ret`.
            if (value && size < bytes.size())
                return CL_INVALID_VALUE;
            if (value && !bytes.empty())
                std::memcpy(value, bytes.data(), bytes.size());
            if (size_ret)
                *size_ret = bytes.size();
            return CL_SUCCESS;
        });
        if (overridden)
            return status;
    }
    return ::clGetDeviceInfo(device, param, size, value, size_ret);
}

} // namespace QND::Brannox::CL
