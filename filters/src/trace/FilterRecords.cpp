// Replay arguments of the filter entries: creation, parameters and the
// filter and parameter info queries.
#include "engine/Filter.h"
#include "interface/FilterEntries.h"
#include "interface/SetterSignatures.h"
#include "tools/StringUtils.h"
#include "trace/Record.h"

#include <type_traits>

namespace Trace
{
namespace
{
// Used by every record below except the creating one, which has to declare its filter before it
// can name it.
std::string Handle(fwx_image_filter filter)
{
    return ToInAPIObject(filter);
}

// The values of a numeric setter: one to four value texts, or the array of
// eight or sixteen.
template <unsigned Count, class... Values>
std::string SetterValues(Values... values)
{
    // Count picks the branch at compile time and the other is not instantiated. With Count 4 each
    // of the four values becomes its own text; with Count 16 the pack goes to ToInArray unchanged,
    // followed by 16 as the element count.
    if constexpr (Count >= 8)
        return ToInArray(values..., Count);
    else
        return JoinArguments({ToString(values)...});
}
} // namespace

// Reads the type out of the object behind the handle, so `filter` must be a live, non-null
// fwx::Filter.
std::string ToObject(fwx_image_filter filter)
{
    return "filter_" + StringUtils::ToFilterTypeString(reinterpret_cast<const fwx::Filter*>(filter)->GetType());
}

std::string Replay(entry::fwxContextCreateImageFilter, RecordState&, fwx_context context, fwx_image_filter_type type,
                   fwx_image_filter* out_effect)
{
    // The stem serves the declaration and the argument text alike, so that both spell the same
    // variable.
    const std::string stem = ToObject(*out_effect);
    // Has to run before the text is built, since the index is known only once the filter is
    // declared. With stem S and index 7 the argument becomes "&S_7".
    const uint64_t index = DeclareObject(*out_effect, ToString<fwx_image_filter>(), stem);
    return JoinArguments({ToInAPIObject(context), StringUtils::ToFilterType(static_cast<uint32_t>(type)),
                          "&" + stem + "_" + std::to_string(index)});
}

// Setter records declare nothing and only format. The texts must keep the entry's parameter order,
// because Record::Statement pastes them as they are between the parentheses of the replayed call.
std::string Replay(entry::fwxImageFilterSetParameter1u, RecordState&, fwx_image_filter filter, const fwx_char* name,
                   fwx_uint value)
{
    return JoinArguments({Handle(filter), TextLiteral(name), ToString(value)});
}

std::string Replay(entry::fwxImageFilterSetParameter3u, RecordState&, fwx_image_filter filter, const fwx_char* name,
                   fwx_uint x, fwx_uint y, fwx_uint z)
{
    return JoinArguments({Handle(filter), TextLiteral(name), ToString(x), ToString(y), ToString(z)});
}

// Drops the parentheses around a list: applied to (int a, int b) it leaves int a, int b.
#define FWX_TRACE_STRIP(...) __VA_ARGS__
// The extra step lets the preprocessor expand `list` to its parenthesised form first. Only then
// does FWX_TRACE_STRIP see an opening parenthesis after its name and act as a macro.
#define FWX_TRACE_PARAMETERS(list) FWX_TRACE_STRIP list
// Makes one Replay overload for each use of the macro in NumericSetters.inc. The body refers to
// `filter` and `name`, so every FWX_SETTER_PARAMETERS_ list has to use exactly these parameter
// names.
#define FWX_NUMERIC_SETTER(entryName, value, element, count)                                                           \
    std::string Replay(entry::entryName, RecordState&, FWX_TRACE_PARAMETERS(FWX_SETTER_PARAMETERS_##count(element)))   \
    {                                                                                                                  \
        return JoinArguments({Handle(filter), TextLiteral(name), SetterValues<count>(FWX_SETTER_VALUES_##count)});     \
    }
#include "interface/NumericSetters.inc"
#undef FWX_NUMERIC_SETTER
#undef FWX_TRACE_PARAMETERS
#undef FWX_TRACE_STRIP

// `count` is used twice: as the length of the array text and as the last argument of the entry.
std::string Replay(entry::fwxImageFilterSetParameterFloatArray, RecordState&, fwx_image_filter filter,
                   const fwx_char* name, const float* array, fwx_uint count)
{
    return JoinArguments({Handle(filter), TextLiteral(name), ToInArray(array, count), ToString(count)});
}

// Handles differ from run to run, so the array is rebuilt from the replay's own image variables.
// Two images a and b give a std::array of length 2 written "{ a, b, }.data()"; the trailing comma
// is valid in a braced list. The temporary array lives until the end of the full expression, which
// covers the replayed call.
std::string Replay(entry::fwxImageFilterSetParameterImageArray, RecordState&, fwx_image_filter filter,
                   const fwx_char* name, const fwx_image* images, fwx_uint count)
{
    // Stays as it is for a null array, while `count` is still written as passed.
    std::string array = "nullptr";
    if (images)
    {
        array = std::string("std::array<") + ToString<fwx_image>() + ", " + std::to_string(count) + ">{ ";
        for (fwx_uint i = 0; i < count; ++i)
            array += ToInAPIObject(images[i]) + ", ";
        array += "}.data()";
    }
    return JoinArguments({Handle(filter), TextLiteral(name), array, ToString(count)});
}

// The object may be a filter to join: it is still passed as an image.
std::string Replay(entry::fwxImageFilterSetParameterImage, RecordState&, fwx_image_filter filter,
                   const fwx_char* name, fwx_image image)
{
    return JoinArguments({Handle(filter), TextLiteral(name), ToInAPIObject(ToString<fwx_image>(), image)});
}

std::string Replay(entry::fwxImageFilterSetParameterString, RecordState&, fwx_image_filter filter,
                   const fwx_char* name, const fwx_char* value)
{
    return JoinArguments({Handle(filter), TextLiteral(name), TextLiteral(value)});
}

std::string Replay(entry::fwxImageFilterClearParameterImage, RecordState&, fwx_image_filter filter,
                   const fwx_char* name)
{
    return JoinArguments({Handle(filter), TextLiteral(name)});
}

std::string Replay(entry::fwxImageFilterSetComputeType, RecordState&, fwx_image_filter filter, fwx_uint compute_type)
{
    return JoinArguments({Handle(filter), StringUtils::ToComputeType(compute_type)});
}

// Out-variables are declared before ToOutVariable or ToOutArray is asked for their text, because
// the statement must refer to something already declared above it.
std::string Replay(entry::fwxImageFilterGetInfo, RecordState&, fwx_image_filter filter, fwx_uint filter_info,
                   size_t size, void* data, size_t* size_ret)
{
    // Remains the data argument when `filter_info` is none of the cases below; nothing is declared
    // then.
    std::string dataText = "nullptr";
    switch (filter_info)
    {
    // Both results get a declaration here even when the caller passed null, through DeclareAbsent.
    case FWX_IMAGE_FILTER_TYPE:
        if (size_ret)
            DeclareOutValue(size_ret, ToString<uint64_t>());
        else
            DeclareAbsent(ToString<uint64_t>(), ToObject(static_cast<const void*>(nullptr)).c_str());
        if (data)
            DeclareOutValue(data, ToString<uint32_t>());
        else
            DeclareAbsent(ToString<uint32_t>(), ToObject(static_cast<const void*>(nullptr)).c_str());
        dataText = ToOutVariable(data);
        break;
    // Unlike the type query, a null pointer gets no declaration.
    case FWX_IMAGE_FILTER_PARAMETER_COUNT:
        if (size_ret)
            DeclareOutValue(size_ret, ToString<uint64_t>());
        if (data)
            DeclareOutValue(data, ToString<uint32_t>());
        dataText = ToOutVariable(data);
        break;
    // The text is declared as an array whose length is the caller's `size`. A call that only asks
    // for the length, with size 0, declares no array.
    case FWX_IMAGE_FILTER_DESCRIPTION:
        if (size_ret)
            DeclareOutValue(size_ret, ToString<uint64_t>());
        if (size != 0)
            DeclareOutArray(data, ToString<char*>(), size);
        dataText = ToOutArray(data);
        break;
    default:
        break;
    }
    // size_t and uint64_t can be distinct types of the same width, as on macOS; the cast picks the
    // 64-bit ToString on every platform.
    return JoinArguments({Handle(filter), StringUtils::ToFilterInfo(filter_info), ToString(uint64_t(size)), dataText,
                          ToOutVariable(size_ret)});
}

std::string Replay(entry::fwxParameterGetInfo, RecordState&, fwx_image_filter filter, fwx_uint paramIdx,
                   fwx_uint param_info, size_t size, void* data, size_t* size_ret)
{
    std::string dataText = "nullptr";
    switch (param_info)
    {
    // Both queries answer with text, so they share the handling of the filter description above.
    case FWX_PARAMETER_NAME_STRING:
    case FWX_PARAMETER_DESCRIPTION:
        if (size_ret)
            DeclareOutValue(size_ret, ToString<uint64_t>());
        if (size != 0)
            DeclareOutArray(data, ToString<char*>(), size);
        dataText = ToOutArray(data);
        break;
    case FWX_PARAMETER_TYPE:
        if (size_ret)
            DeclareOutValue(size_ret, ToString<uint64_t>());
        if (data)
            DeclareOutValue(data, ToString<uint32_t>());
        dataText = ToOutVariable(data);
        break;
    // As with the filter type, null results are declared as absent; the other queries of this
    // entry skip them.
    case FWX_PARAMETER_VALUE:
        if (size_ret)
            DeclareOutValue(size_ret, ToString<uint64_t>());
        else
            DeclareAbsent(ToString<uint64_t>(), ToObject(static_cast<const void*>(nullptr)).c_str());
        if (data)
            DeclareOutValue(data, ToString<void*>());
        else
            DeclareAbsent(ToString<void*>(), ToObject(static_cast<const void*>(nullptr)).c_str());
        dataText = ToOutVariable(data);
        break;
    default:
        break;
    }
    return JoinArguments({Handle(filter), ToString(paramIdx), StringUtils::ToParameterInfo(param_info),
                          ToString(uint64_t(size)), dataText, ToOutVariable(size_ret)});
}
} // namespace Trace
