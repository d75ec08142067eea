// What a filter offers: its type, parameter count and description, and for
// each user parameter its name, type, description and value address.
#include "Logging.h"
#include "engine/Filter.h"
#include "interface/EntryImpl.h"
#include "interface/Exception.h"
#include "interface/ObjectRegistry.h"
#include "tools/StringUtils.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace fwx::api
{
namespace
{
// Null data with a size_ret is the way to ask for a size alone, and size is then not looked at.
// With both null there would be nothing to answer, and a buffer of size 0 could hold nothing.
void CheckInfoArguments(size_t size, const void* data, const size_t* size_ret)
{
    if (!data && !size_ret)
        FWX_RAISE(FWX_ERROR_INVALID_PARAMETER, "Argument data and size_ret are null");
    if (data && size == 0)
        FWX_RAISE(FWX_ERROR_INVALID_PARAMETER, "Argument size is zero");
}

// A number value: its first min(size, sizeof) bytes, its full size reported.
template <class T>
void CopyNumber(const T& value, size_t size, void* data, size_t* size_ret)
{
    // For a 4-byte number, size 2 copies two bytes and size 16 copies four, leaving the other
    // twelve untouched. size_ret gets 4 both times, so a caller can detect a short buffer by
    // comparing it with size.
    if (data)
        std::memcpy(data, &value, std::min(size, sizeof(T)));
    if (size_ret)
        *size_ret = sizeof(T);
}

// Logs the two pointers, not what they point to, so either may be null.
void LogReturned(const char* entry, const char* label, const void* data, const size_t* size_ret)
{
    if (GetLogger().GetLoggingLevel() >= Logger::Debug)
        GetLogger().Log(Logger::Debug, entry, "returned", label, "=", data, "size_ret", "=",
                        static_cast<const void*>(size_ret));
}
} // namespace

void fwxImageFilterGetInfo_impl(fwx_image_filter filter, fwx_uint filter_info, size_t size, void* data,
                                size_t* size_ret)
{
    Filter* target = ValidFilter(filter);
    CheckInfoArguments(size, data, size_ret);
    const char* label = nullptr;
    switch (filter_info)
    {
    case FWX_IMAGE_FILTER_TYPE:
        // The cast fixes the answer at four bytes, whatever type the getter returns.
        CopyNumber(static_cast<uint32_t>(target->GetType()), size, data, size_ret);
        label = "(fwx_image_filter_type*)data";
        break;
    case FWX_IMAGE_FILTER_PARAMETER_COUNT:
        CopyNumber(static_cast<uint32_t>(target->GetParametersCount()), size, data, size_ret);
        label = "(fwx_uint*)data";
        break;
    case FWX_IMAGE_FILTER_DESCRIPTION:
        // CopyInfo takes size_ret before data and size last, unlike CopyNumber; both orders matter
        // when a case is added.
        CopyInfo(target->GetDescription(), size_ret, data, size);
        label = "(fwx_char**)data";
        break;
    default:
        // The raise throws, so the log line after the switch is reached only with a label set.
        FWX_RAISE(FWX_ERROR_INVALID_PARAMETER_TYPE, "Unexpected value of filter_info: %d",
                  static_cast<int>(filter_info));
    }
    LogReturned("fwxImageFilterGetInfo", label, data, size_ret);
}

void fwxParameterGetInfo_impl(fwx_image_filter filter, fwx_uint paramIdx, fwx_uint param_info, size_t size,
                              void* data, size_t* size_ret)
{
    Filter* target = ValidFilter(filter);
    CheckInfoArguments(size, data, size_ret);
    // Checked before the switch, since the cases pass the index straight to the getters. With
    // three parameters 0 to 2 pass; index 3 raises this error even when param_info is wrong too.
    if (paramIdx >= target->GetParametersCount())
        FWX_RAISE_CODE(FWX_ERROR_INVALID_PARAMETER);
    const char* label = nullptr;
    switch (param_info)
    {
    case FWX_PARAMETER_NAME_STRING:
        CopyInfo(target->GetParameterName(paramIdx), size_ret, data, size);
        label = "(fwx_char**)data";
        break;
    case FWX_PARAMETER_TYPE:
        CopyNumber(static_cast<uint32_t>(target->GetParameterType(paramIdx)), size, data, size_ret);
        label = "(fwx_parameter_type*)data";
        break;
    case FWX_PARAMETER_DESCRIPTION:
        // A parameter declared without a description answers "".
        CopyInfo(target->GetParameterDescription(paramIdx), size_ret, data, size);
        label = "(fwx_char**)data";
        break;
    case FWX_PARAMETER_VALUE:
        // The answer is an address: the bytes copied are those of the pointer itself, not of the
        // value behind it, and size_ret gets the pointer's size.
        CopyNumber(target->GetParameterValue(paramIdx), size, data, size_ret);
        label = "(void**)data";
        break;
    default:
        FWX_RAISE(FWX_ERROR_INVALID_PARAMETER_TYPE, "Unexpected value of param_info: %d",
                  static_cast<int>(param_info));
    }
    LogReturned("fwxParameterGetInfo", label, data, size_ret);
}
} // namespace fwx::api
