// Replay arguments of the device, context and queue-control entries.
#include "engine/Context.h"
#include "interface/ObjectRegistry.h"
#include "tools/StringUtils.h"
#include "trace/Record.h"
#include "trace/Registry.h"

namespace Trace
{
namespace
{
// The create entries leave their version parameter unnamed and write this text instead, so the
// recorded number is not used.
const std::string kApiVersion = ToUnquottedString("FWX_API_VERSION");

// Needs a non-null `out_context` in which the call has already stored the handle. The object is
// declared before ToOutAPIObject refers to it, and that order must stay.
std::string NewContext(fwx_context* out_context)
{
    DeclareObject(*out_context, ToString<fwx_context>(), "context");
    return ToOutAPIObject(*out_context);
}
} // namespace

// A braced list is evaluated from left to right, so callers may nest helpers that declare things,
// such as NewContext, and their effects follow argument order.
std::string JoinArguments(std::initializer_list<std::string> texts)
{
    std::string joined;
    for (const std::string& text : texts)
    {
        // The test looks at the text so far, not at the position: "a", "", "b" gives "a, , b", but
        // an empty first text leaves no comma.
        if (!joined.empty())
            joined += ", ";
        joined += text;
    }
    return joined;
}

// The count is declared here and Replay only refers to it, unlike the other entries below, which
// declare their out values inside Replay.
void Before(entry::fwxGetDeviceCount, RecordState&, fwx_uint, fwx_int* deviceCount)
{
    if (deviceCount)
        DeclareOutValue(deviceCount, ToString<int32_t>());
}

std::string Replay(entry::fwxGetDeviceCount, RecordState&, fwx_uint backend_api_type, fwx_int* deviceCount)
{
    return JoinArguments({StringUtils::ToBackendAPIType(backend_api_type), ToOutVariable(deviceCount)});
}

std::string Replay(entry::fwxGetDeviceInfo, RecordState&, fwx_uint backend_api_type, fwx_int device_id,
                   fwx_uint device_info, size_t size, void* data, size_t* size_ret)
{
    if (size_ret)
        DeclareOutValue(size_ret, ToString<uint64_t>());
    // The key decides the shape of `data`: name and vendor are character arrays of `size`, the
    // memory size is a single 64-bit value. The declaration and the reference below must agree on
    // this.
    const bool text = device_info == FWX_DEVICE_NAME || device_info == FWX_DEVICE_VENDOR;
    // A text query with size 0 asks for the length only, so no array is declared.
    if (text && size != 0)
        DeclareOutArray(data, ToString<char>(), size);
    else if (device_info == FWX_DEVICE_MEMORY_SIZE && data)
        DeclareOutValue(data, ToString<uint64_t>());
    return JoinArguments({StringUtils::ToBackendAPIType(backend_api_type), ToString(device_id),
                          StringUtils::ToDeviceInfo(device_info), ToString(uint64_t(size)),
                          text ? ToOutArray(data) : ToOutVariable(data), ToOutVariable(size_ret)});
}

std::string Replay(entry::fwxCreateContext, RecordState&, fwx_ulong, fwx_uint backend_api_type, fwx_int device_id,
                   const fwx_char* cache_path, fwx_context* out_context)
{
    return JoinArguments({kApiVersion, StringUtils::ToBackendAPIType(backend_api_type), ToString(device_id),
                          TextLiteral(cache_path), NewContext(out_context)});
}

std::string Replay(entry::fwxCreateContextFromOpenClContext, RecordState&, fwx_ulong, void*, void*, void*,
                   const fwx_char* cache_path, fwx_context* out_context)
{
    // The three native handles are addresses of the recorded process and mean nothing in another
    // one, so fixed expressions take their places.
    return JoinArguments({kApiVersion, "OCL::Context()()", "OCL::Device()()", "OCL::Queue()()",
                          TextLiteral(cache_path), NewContext(out_context)});
}

std::string Replay(entry::fwxCreateContextSharedWithOpenGl, RecordState&, fwx_ulong, fwx_int device_id,
                   const fwx_char* cache_path, fwx_context* out_context)
{
    return JoinArguments({kApiVersion, ToString(device_id), TextLiteral(cache_path), NewContext(out_context)});
}

std::string Replay(entry::fwxContextGetInfo, RecordState&, fwx_context context, fwx_uint context_info, size_t size,
                   void* data, size_t* size_ret)
{
    if (size_ret)
        DeclareOutValue(size_ret, ToString<uint64_t>());
    // Every key is treated as text here, so `data` needs no choice by key as in fwxGetDeviceInfo.
    if (size != 0)
        DeclareOutArray(data, ToString<char>(), size);
    return JoinArguments({ToInAPIObject(context), StringUtils::ToContextInfo(context_info), ToString(uint64_t(size)),
                          ToOutArray(data), ToOutVariable(size_ret)});
}

// The value of both keys is a folder given as a C string: the replay passes
// the same text.
std::string Replay(entry::fwxContextSetInfo, RecordState&, fwx_context context, fwx_uint context_info, void* data)
{
    const char* path = static_cast<const char*>(data);
    // The parameter is a plain `void*`, to which a string literal does not convert by itself,
    // hence the cast in the written text. Null data becomes "(void*)(nullptr)".
    return JoinArguments({ToInAPIObject(context), StringUtils::ToContextInfo(context_info),
                          std::string("(void*)(") + (path ? TextLiteral(path) : "nullptr") + ")"});
}

std::string Replay(entry::fwxFlushQueue, RecordState&, fwx_command_queue command_queue)
{
    return ToInAPIObject(command_queue);
}

std::string Replay(entry::fwxSyncronizeQueue, RecordState&, fwx_command_queue command_queue)
{
    return ToInAPIObject(command_queue);
}

std::string Replay(entry::fwxObjectDelete, RecordState&, void* obj)
{
    // The name is looked up and kept as a copy before the object is unregistered. An object
    // without a variable gives an empty name and is written as nullptr.
    const std::string variable = VariableOf(obj);
    UnregisterIndex(obj);
    return "(void*)(" + (variable.empty() ? std::string("nullptr") : variable) + ")";
}
} // namespace Trace
