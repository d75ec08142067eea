#pragma once

// Every OpenCL call of the back end goes through Invoke (or DeviceInfo),
// which counts it and can make it fail with a chosen status instead of
// reaching the driver. Tests use the counts to see which calls a step makes
// and the failures to reach error paths that a working device never takes;
// device-information overrides let a test give PoCL another vendor, limit
// or extension list. Nothing is armed unless a test arms it: a normal call
// costs one relaxed atomic increment and one relaxed load.

#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>

#include "brannox/cl/OpenCL.h"

namespace QND::Brannox::CL {

#define QND_CL_CALLS(X)                                                                                                \
    X(clGetPlatformIDs)                                                                                                \
    X(clGetDeviceIDs)                                                                                                  \
    X(clGetDeviceInfo)                                                                                                 \
    X(clCreateContext)                                                                                                 \
    X(clRetainContext)                                                                                                 \
    X(clReleaseContext)                                                                                                \
    X(clGetContextInfo)                                                                                                \
    X(clCreateCommandQueue)                                                                                            \
    X(clRetainCommandQueue)                                                                                            \
    X(clReleaseCommandQueue)                                                                                           \
    X(clGetCommandQueueInfo)                                                                                           \
    X(clEnqueueMapBuffer)                                                                                              \
    X(clEnqueueUnmapMemObject)                                                                                         \
    X(clEnqueueCopyBuffer)                                                                                             \
    X(clEnqueueWriteBuffer)                                                                                            \
    X(clEnqueueNDRangeKernel)                                                                                          \
    X(clFinish)                                                                                                        \
    X(clFlush)                                                                                                         \
    X(clCreateBuffer)                                                                                                  \
    X(clCreateSubBuffer)                                                                                               \
    X(clRetainMemObject)                                                                                               \
    X(clReleaseMemObject)                                                                                              \
    X(clGetMemObjectInfo)                                                                                              \
    X(clCreateProgramWithSource)                                                                                       \
    X(clCreateProgramWithBinary)                                                                                       \
    X(clBuildProgram)                                                                                                  \
    X(clGetProgramBuildInfo)                                                                                           \
    X(clGetProgramInfo)                                                                                                \
    X(clReleaseProgram)                                                                                                \
    X(clCreateKernel)                                                                                                  \
    X(clRetainKernel)                                                                                                  \
    X(clReleaseKernel)                                                                                                 \
    X(clSetKernelArg)

enum class Call : uint32_t {
#define QND_CL_CALL_ENUM(name) name,
    QND_CL_CALLS(QND_CL_CALL_ENUM)
#undef QND_CL_CALL_ENUM
    kCount
};

// The function's name, "clFinish".
const char* CallName(Call call);

namespace Calls {

// Calls made (attempted, injected failures included) since the last Reset.
uint64_t Count(Call call);
// All calls together.
uint64_t Total();

// Zero counts, drop every injected failure and device-information override.
void Reset();

// The calls of `call` after the first `skip` ones fail with `status`
// (`times` of them; 0 for all), without reaching OpenCL. A call returning
// a handle returns null and stores the status in its status argument.
void InjectFailure(Call call, int32_t status, uint64_t skip = 0, uint64_t times = 1);

// clGetDeviceInfo of `param`, for every device, answers `size` bytes of
// `value` (copied) as OpenCL would.
void OverrideDeviceInfo(cl_device_info param, const void* value, size_t size);

template <class T>
void OverrideDeviceInfo(cl_device_info param, const T& value)
{
    static_assert(std::is_trivially_copyable_v<T>);
    OverrideDeviceInfo(param, &value, sizeof value);
}

// A text, with its terminating zero as drivers report it.
inline void OverrideDeviceText(cl_device_info param, const std::string& text)
{
    OverrideDeviceInfo(param, text.c_str(), text.size() + 1);
}

} // namespace Calls

namespace Details {

// Counts the call; true with `status` set when a failure is injected.
bool Intercept(Call call, cl_int& status);

template <class... A>
decltype(auto) LastArg(A&&... args)
{
    return std::get<sizeof...(A) - 1>(std::forward_as_tuple(std::forward<A>(args)...));
}

} // namespace Details

// `function(args...)`, counted and open to injected failures.
template <class R, class... P, class... A>
R Invoke(Call call, R (*function)(P...), A&&... args)
{
    cl_int status = CL_SUCCESS;
    if (Details::Intercept(call, status)) {
        if constexpr (std::is_same_v<R, cl_int>) {
            return status;
        } else {
            // Handle-returning calls end with their cl_int* status argument.
            cl_int* status_out = Details::LastArg(args...);
            if (status_out)
                *status_out = status;
            return R{};
        }
    }
    return function(std::forward<A>(args)...);
}

// clGetDeviceInfo, counted, open to injected failures and overrides.
cl_int DeviceInfo(cl_device_id device, cl_device_info param, size_t size, void* value, size_t* size_ret);

} // namespace QND::Brannox::CL

// QND_CL(clFinish, queue) calls ::clFinish(queue) through the counter.
#define QND_CL(name, ...) ::QND::Brannox::CL::Invoke(::QND::Brannox::CL::Call::name, &::name, __VA_ARGS__)
