// Device queries, the context over the host's OpenCL objects, context
// directories, and flushing and waiting for a queue.
#include "Logging.h"
#include "engine/ClCall.h"
#include "engine/Context.h"
#include "engine/Queue.h"
#include "interface/ApiVersion.h"
#include "interface/Devices.h"
#include "interface/EntryImpl.h"
#include "interface/Exception.h"
#include "interface/ObjectRegistry.h"
#include "tools/StringUtils.h"

#include <kvn/DeviceCL.h>
#include <kvn/DeviceUtils.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace fwx::api
{
namespace
{
// A device the context releases once it owns it (Context::DeviceRelease).
struct DeviceRelease
{
    void operator()(kvn::Device* device) const
    {
        device->release();
        delete device;
    }
};

void LogReturned(const char* function, const char* what, const void* a, const char* other, const void* b)
{
    GetLogger().Log(Logger::Debug, function, "returned", what, "=", a, other, "=", b);
}
} // namespace

void fwxGetDeviceCount_impl(fwx_uint backend_api_type, fwx_int* deviceCount)
{
    if (!deviceCount)
        FWX_RAISE(FWX_ERROR_INVALID_PARAMETER, "Argument deviceCount is null");
    const int32_t count = CountDevices(DeviceTypeOf(backend_api_type));
    *deviceCount = count;
    if (GetLogger().GetLoggingLevel() >= Logger::Debug)
        GetLogger().Log(Logger::Debug, "fwxGetDeviceCount", "returned", "*deviceCount", "=", count);
}

void fwxGetDeviceInfo_impl(fwx_uint backend_api_type, fwx_int device_id, fwx_uint device_info, size_t size, void* data,
                           size_t* size_ret)
{
    if (!data && !size_ret)
        FWX_RAISE(FWX_ERROR_INVALID_PARAMETER, "Argument data and size_ret are null");
    const int32_t type = DeviceTypeOf(backend_api_type);
    const int32_t count = CountDevices(type);
    if (device_id < 0 || device_id >= count)
        FWX_RAISE(FWX_ERROR_INVALID_PARAMETER, "Device %d not available (total number of devices %d)", device_id,
                  count);
    const DevicePtr device(kvn::DeviceUtils::allocate(type, GpuConfig(device_id)));
    if (!device || !device->isValid())
        FWX_RAISE(FWX_ERROR_INTERNAL_ERROR, "Device object creation failed");

    char text[kvn::Device::kNameSize] = {};
    switch (device_info)
    {
    case FWX_DEVICE_NAME:
        device->getDeviceVendor(text);
        if (std::strstr(text, "Orvand"))
            device->getBoardName(text);
        else
            device->getDeviceName(text);
        CopyInfo(text, size_ret, data, size);
        break;
    case FWX_DEVICE_VENDOR:
        device->getDeviceVendor(text);
        CopyInfo(text, size_ret, data, size);
        break;
    case FWX_DEVICE_MEMORY_SIZE:
    {
        const uint64_t memory = static_cast<uint64_t>(device->getTotalMemory());
        if (data)
            std::memcpy(data, &memory, std::min<size_t>(size, sizeof(memory)));
        if (size_ret)
            *size_ret = sizeof(memory);
        break;
    }
    default:
        FWX_RAISE(FWX_ERROR_INVALID_PARAMETER_TYPE, "Unexpected value of device_info: %d",
                  static_cast<int>(device_info));
    }
    if (GetLogger().GetLoggingLevel() >= Logger::Debug)
        LogReturned("fwxGetDeviceInfo", "data", data, "size_ret", size_ret);
}

void fwxCreateContextFromOpenClContext_impl(fwx_ulong api_version, void* context, void* device, void* queue,
                                            const fwx_char* cache_path, fwx_context* out_context)
{
    CheckApiVersion(api_version);
    if (!context)
        FWX_RAISE(FWX_ERROR_INVALID_PARAMETER, "Argument context is null");
    if (!device)
        FWX_RAISE(FWX_ERROR_INVALID_PARAMETER, "Argument device is null");
    if (!queue)
        FWX_RAISE(FWX_ERROR_INVALID_PARAMETER, "Argument queue is null");
    if (!out_context)
        FWX_RAISE(FWX_ERROR_INVALID_PARAMETER, "Argument out_context is null");
    if (!kvn::init(kvn::DEVICE_TYPE_CL))
        FWX_RAISE(FWX_ERROR_INTERNAL_ERROR, "Device object creation failed");

    // The device takes the caller's objects and reads its properties from
    // the caller's device: no device of its own is opened.
    const auto clContext = static_cast<cl_context>(context);
    const auto clQueue = static_cast<cl_command_queue>(queue);
    FWX_CHECK_CL(CallCl(__clewRetainCommandQueue, clQueue), "clRetainCommandQueue((cl_command_queue)queue)");
    const cl_int retained = CallCl(__clewRetainContext, clContext);
    if (retained != CL_SUCCESS)
    {
        CallCl(__clewReleaseCommandQueue, clQueue);
        FWX_CHECK_CL(retained, "clRetainContext((cl_context)context)");
    }
    std::unique_ptr<kvn::DeviceCL, DeviceRelease> shared;
    try
    {
        shared.reset(new kvn::DeviceCL());
    }
    catch (...)
    {
        CallCl(__clewReleaseContext, clContext);
        CallCl(__clewReleaseCommandQueue, clQueue);
        throw;
    }
    shared->adopt(clContext, static_cast<cl_device_id>(device), clQueue);
    if (!shared->isValid())
        FWX_RAISE(FWX_ERROR_INTERNAL_ERROR, "Device object creation failed");
    shared->m_version = static_cast<int64_t>(api_version);
    shared->m_external = true;

    auto created = std::make_unique<Context>(shared.get(), cache_path, -1);
    shared.release();
    Context* handle = created.get();
    RegisterObject(created.release());
    *out_context = reinterpret_cast<fwx_context>(handle);
    if (GetLogger().GetLoggingLevel() >= Logger::Info)
        GetLogger().Log(Logger::Info, "Context created (shared with CL)", static_cast<const void*>(handle),
                        "api_version", "=", GetVersionString(FWX_API_VERSION));
}

void fwxContextSetInfo_impl(fwx_context context, fwx_uint context_info, void* data)
{
    Context* target = ValidContext(context);
    const char* path = static_cast<const char*>(data);
    if (context_info == FWX_CONTEXT_KERNELS_SOURCE_DIR || context_info == FWX_CONTEXT_KERNELS_CACHE_DIR)
        if (!path)
            FWX_RAISE(FWX_ERROR_INVALID_PARAMETER, "Argument data is null");
    switch (context_info)
    {
    case FWX_CONTEXT_KERNELS_SOURCE_DIR:
        target->SetKernelsSourcePath(path);
        if (GetLogger().GetLoggingLevel() >= Logger::Debug)
            GetLogger().Log(Logger::Debug, "Kernels source path set to", path);
        break;
    case FWX_CONTEXT_KERNELS_CACHE_DIR:
        target->SetKernelsCachePath(path);
        if (GetLogger().GetLoggingLevel() >= Logger::Debug)
            GetLogger().Log(Logger::Debug, "Kernels cache path set to", path);
        break;
    default:
        FWX_RAISE(FWX_ERROR_INVALID_PARAMETER_TYPE, "Unexpected value of context_info: %d",
                  static_cast<int>(context_info));
    }
}

void fwxFlushQueue_impl(fwx_command_queue command_queue)
{
    Queue* queue = ValidQueue(command_queue);
    queue->Flush();
    if (GetLogger().GetLoggingLevel() >= Logger::Info)
        GetLogger().Log(Logger::Info, "Queue flushed", static_cast<const void*>(queue));
}

void fwxSyncronizeQueue_impl(fwx_command_queue command_queue)
{
    Queue* queue = ValidQueue(command_queue);
    queue->Syncronize();
    if (GetLogger().GetLoggingLevel() >= Logger::Info)
        GetLogger().Log(Logger::Info, "Queue syncronized", static_cast<const void*>(queue));
}
} // namespace fwx::api
