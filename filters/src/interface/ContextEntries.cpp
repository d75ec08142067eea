// Contexts on a device of the library's own choosing (plain, or sharing
// with the current OpenGL context) and the context info query.
#include "Logging.h"
#include "engine/Context.h"
#include "interface/ApiVersion.h"
#include "interface/Devices.h"
#include "interface/EntryImpl.h"
#include "interface/Exception.h"
#include "interface/ObjectRegistry.h"
#include "tools/StringUtils.h"

#include <Util/GlInterop.h>
#include <kvn/Device.h>
#include <kvn/DeviceUtils.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace fwx::api
{
namespace
{
// The OpenCL-OpenGL sharing properties of the published extension.
constexpr int64_t kClGlContextKhr = 0x2008;
constexpr int64_t kClGlxDisplayKhr = 0x200A;

// The steps both creators share, from the version check to the new handle.
// `properties` are extra OpenCL context properties (or null).
Context* CreateContext(fwx_ulong api_version, int32_t type, fwx_int device_id, const fwx_char* cache_path,
                       fwx_context* out_context, const int64_t* properties)
{
    CheckApiVersion(api_version);
    if (!out_context)
        FWX_RAISE(FWX_ERROR_INVALID_PARAMETER, "Argument out_context is null");
    const int32_t count = CountDevices(type);
    if (device_id < 0 || device_id >= count)
        FWX_RAISE(FWX_ERROR_INVALID_CONTEXT, "Device %d not available (total number of devices %d)", device_id,
                  count);
    kvn::DeviceUtils::Config config = GpuConfig(device_id);
    config.m_contextProperties = properties;
    // A device made but invalid is released before the failure returns.
    DevicePtr device(kvn::DeviceUtils::allocate(type, config));
    if (!device || !device->isValid())
        FWX_RAISE(FWX_ERROR_INTERNAL_ERROR, "Device object creation failed");
    device->m_version = static_cast<int64_t>(api_version);

    auto context = std::make_unique<Context>(device.get(), cache_path, device_id);
    device.release();
    Context* handle = context.get();
    RegisterObject(context.release());
    *out_context = reinterpret_cast<fwx_context>(handle);
    return handle;
}
} // namespace

void fwxCreateContext_impl(fwx_ulong api_version, fwx_uint backend_api_type, fwx_int device_id,
                           const fwx_char* cache_path, fwx_context* out_context)
{
    Context* context =
        CreateContext(api_version, DeviceTypeOf(backend_api_type), device_id, cache_path, out_context, nullptr);
    if (GetLogger().GetLoggingLevel() >= Logger::Info)
        GetLogger().Log(Logger::Info, "Context created", static_cast<const void*>(context), "api_version", "=",
                        GetVersionString(FWX_API_VERSION), "backend_api_type", "=",
                        StringUtils::ToBackendAPIType(backend_api_type));
}

void fwxCreateContextSharedWithOpenGl_impl(fwx_ulong api_version, fwx_int device_id, const fwx_char* cache_path,
                                           fwx_context* out_context)
{
    void* glContext = nullptr;
    void* glDisplay = nullptr;
    Tarnel::GlInterop::currentContext(glContext, glDisplay);
    const int64_t properties[] = {kClGlContextKhr, reinterpret_cast<int64_t>(glContext), kClGlxDisplayKhr,
                                  reinterpret_cast<int64_t>(glDisplay), 0, 0};
    Context* context =
        CreateContext(api_version, kvn::DEVICE_TYPE_CL, device_id, cache_path, out_context, properties);
    if (GetLogger().GetLoggingLevel() >= Logger::Info)
        GetLogger().Log(Logger::Info, "Context created (shared with GL)", static_cast<const void*>(context),
                        "api_version", "=", GetVersionString(FWX_API_VERSION));
}

void fwxContextGetInfo_impl(fwx_context context, fwx_uint context_info, size_t size, void* data, size_t* size_ret)
{
    Context* target = ValidContext(context);
    if (!data && !size_ret)
        FWX_RAISE(FWX_ERROR_INVALID_PARAMETER, "Argument data and size_ret are null");
    std::string text;
    switch (context_info)
    {
    case FWX_CONTEXT_KERNELS_SOURCE_DIR:
        text = target->GetKernelsPath();
        break;
    case FWX_CONTEXT_KERNELS_CACHE_DIR:
        text = target->GetCachePath();
        break;
    default:
        FWX_RAISE(FWX_ERROR_INVALID_PARAMETER_TYPE, "Unexpected value of context_info: %d",
                  static_cast<int>(context_info));
    }
    // The text with its terminator, cut to the buffer: a short buffer gets
    // the first `size` characters and no terminator.
    const size_t copied = data ? std::min(size, text.size() + 1) : 0;
    if (copied > 0)
        std::memcpy(data, text.c_str(), copied);
    if (size_ret)
        *size_ret = text.size() + 1;
    if (GetLogger().GetLoggingLevel() >= Logger::Debug)
        GetLogger().Log(Logger::Debug, "fwxContextGetInfo", "returned", "(char*)data", "=",
                        text.substr(0, std::min(copied, text.size())), "size_ret", "=",
                        static_cast<const void*>(size_ret));
}
} // namespace fwx::api
