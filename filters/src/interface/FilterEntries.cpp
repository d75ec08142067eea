// Filter creation and the parameter setters.
#include "interface/FilterEntries.h"

#include "Logging.h"
#include "engine/Context.h"
#include "engine/Filter.h"
#include "engine/Image.h"
#include "interface/EntryImpl.h"
#include "interface/Exception.h"
#include "interface/ObjectRegistry.h"
#include "interface/SetterSignatures.h"
#include "tools/StringUtils.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace StringUtils
{
// The table is built once, on the first call, by asking ToFilterType for each number from 1 to
// 255. Type 0 and numbers above 255 therefore find no entry and take the warning path.
std::string ToFilterTypeString(uint32_t type)
{
    // The enumeration names without their prefix; type 50 keeps its whole.
    static const std::map<uint32_t, std::string> names = [] {
        static constexpr char kPrefix[] = "FWX_IMAGE_FILTER_";
        std::map<uint32_t, std::string> table;
        for (uint32_t value = 1; value < 256; ++value)
        {
            // The longer prefix is tested first because it also starts with "FWX_". For type 4 the
            // 17 characters of the prefix go and "GAUSSIAN_BLUR" stays. A name with neither prefix
            // gets no entry, so its type later answers "UNKNOWN".
            std::string name = ToFilterType(value);
            if (name.rfind(kPrefix, 0) == 0)
                table.emplace(value, name.substr(sizeof(kPrefix) - 1));
            else if (name.rfind("FWX_", 0) == 0)
                table.emplace(value, name.substr(4));
        }
        return table;
    }();
    const auto found = names.find(type);
    if (found != names.end())
        return found->second;
    if (GetLogger().GetLoggingLevel() >= Logger::Warn)
        GetLogger().Log(Logger::Warn, "Name for filter type", type, "was not declared");
    return "UNKNOWN";
}
} // namespace StringUtils

namespace fwx::api
{
namespace
{
// Gives handles and typed pointers one common type, so that a log line receives an address
// whatever the pointer refers to.
const void* Address(const void* pointer)
{
    return pointer;
}

// The common checks of the setters: a filter handle, then a name.
Filter* Checked(fwx_image_filter filter, const char* name)
{
    // The handle comes first: a call with a bad handle and a null name raises the filter error,
    // not the name error.
    Filter* target = ValidFilter(filter);
    if (!name)
        FWX_RAISE_CODE(FWX_ERROR_INVALID_FILTER_ARGUMENT_NAME);
    return target;
}

// Asked before each debug line, so that its arguments, such as the string from Indexed, are only
// built when the level calls for them.
bool Debug()
{
    return GetLogger().GetLoggingLevel() >= Logger::Debug;
}

// "NAME[" as one word, so that the line reads NAME[COUNT].
std::string Indexed(const char* name)
{
    // The setters log before they check their arguments, so a null name can arrive here; building
    // a std::string from null would be undefined.
    return std::string(name ? name : "") + "[";
}

// The numeric setters: one to four values by value, eight or sixteen from
// an array that is checked before it is read.
template <class T, size_t N, class... V>
void SetNumeric(fwx_image_filter filter, const char* name, V... values)
{
    // N selects the branch at compile time, and only that branch is instantiated: the array code
    // needs T to have begin(), which a plain number lacks.
    if constexpr (N >= 8)
    {
        static_assert(sizeof...(V) == 1, "arrays come as one pointer");
        // The pack holds exactly one pointer, and the comma fold unwraps it.
        const auto* array = (values, ...);
        if (Debug())
            GetLogger().Log(Logger::Debug, "Set array", Indexed(name), N, "]", "=", Address(array), "for filter",
                            Address(filter));
        Filter* target = Checked(filter, name);
        if (!array)
            FWX_RAISE(FWX_ERROR_INVALID_PARAMETER, "Argument array is null");
        // The values are copied into a local T before the filter sees them, so the host's array is
        // read only during this call. T must have room for N elements.
        T value;
        std::copy_n(array, N, value.begin());
        target->SetParameter(name, ParameterValue(value));
    }
    else if constexpr (N == 1)
    {
        if (Debug())
            GetLogger().Log(Logger::Debug, "Set parameter", name, "=", values..., "for filter", Address(filter));
        // The pack has one element here. The cast to T makes the stored type follow the setter's
        // row and not the type of the argument.
        Checked(filter, name)->SetParameter(name, ParameterValue(static_cast<T>(values)...));
    }
    else
    {
        if (Debug())
            GetLogger().Log(Logger::Debug, "Set parameter", name, "={", values..., "}", "for filter",
                            Address(filter));
        // Brace initialisation refuses narrowing at compile time, so a row whose element type does
        // not fit T fails to build instead of losing digits.
        Checked(filter, name)->SetParameter(name, ParameterValue(T{values...}));
    }
}

// An image handle that a filter may hold: a listed image or filter.
Object* ImageOrFilter(const void* handle)
{
    // An unlisted handle and a listed object of another kind raise the same error. Callers rely on
    // the result being one of the two kinds when they cast it.
    Object* object = FindObject(handle);
    if (!object || (object->kind != Object::Kind::Image && object->kind != Object::Kind::Filter))
        FWX_RAISE_CODE(FWX_ERROR_INVALID_IMAGE);
    return object;
}
} // namespace

void ImageFilterSetParameterImage(fwx_image_filter filter, const char* name, fwx_image image)
{
    // Both handles are resolved before anything is bound, so a bad image leaves the filter's input
    // as it was. The object's kind then decides the cast: a filter handle passed as fwx_image is
    // joined as an input, not bound as an image.
    Filter* target = Checked(filter, name);
    Object* object = ImageOrFilter(image);
    if (object->kind == Object::Kind::Image)
        target->SetParameterImage(name, static_cast<Image*>(object));
    else
        target->SetParameterJoinedFilter(name, static_cast<Filter*>(object));
}

void fwxContextCreateImageFilter_impl(fwx_context context, fwx_image_filter_type type, fwx_image_filter* out_effect)
{
    Context* owner = ValidContext(context);
    if (!out_effect)
        FWX_RAISE(FWX_ERROR_INVALID_PARAMETER, "Argument out_effect is null");
    if (!owner->GetDevice())
        FWX_RAISE(FWX_ERROR_INVALID_CONTEXT, "Device object is null");
    // The unique_ptr holds the filter until registration, and the raw handle is taken first
    // because release() empties it. out_effect is written only after RegisterObject returns, so a
    // failure up to there leaves the caller's variable untouched.
    auto filter = std::make_unique<Filter>(owner, static_cast<unsigned>(type));
    Filter* handle = filter.get();
    RegisterObject(filter.release());
    *out_effect = reinterpret_cast<fwx_image_filter>(handle);
    if (GetLogger().GetLoggingLevel() >= Logger::Info)
        GetLogger().Log(Logger::Info, "Filter created", Address(handle), "type", "=",
                        StringUtils::ToFilterType(static_cast<uint32_t>(type)));
}

void fwxImageFilterSetParameter1u_impl(fwx_image_filter filter, const fwx_char* name, fwx_uint value)
{
    if (Debug())
        GetLogger().Log(Logger::Debug, "Set parameter", name, "=", value, "for filter", Address(filter));
    // The cast fixes the stored type as a 32-bit unsigned number.
    Checked(filter, name)->SetParameter(name, ParameterValue(static_cast<uint32_t>(value)));
}

void fwxImageFilterSetParameter3u_impl(fwx_image_filter filter, const fwx_char* name, fwx_uint x, fwx_uint y,
                                       fwx_uint z)
{
    if (Debug())
        GetLogger().Log(Logger::Debug, "Set parameter", name, "={", x, y, z, "}", "for filter", Address(filter));
    Checked(filter, name)->SetParameter(name, ParameterValue(uint3{x, y, z}));
}

void fwxImageFilterSetParameterFloatArray_impl(fwx_image_filter filter, const fwx_char* name, const float* array,
                                               fwx_uint count)
{
    if (Debug())
        GetLogger().Log(Logger::Debug, "Set array", Indexed(name), count, "]", "=", Address(array), "for filter",
                        Address(filter));
    Filter* target = Checked(filter, name);
    if (count > 0 && !array)
        FWX_RAISE(FWX_ERROR_INVALID_PARAMETER, "Argument array is null");
    // A null array gets here only with count 0; null plus 0 is valid in C++ and gives an empty
    // list. Otherwise the floats are copied, and the host may reuse its array after the call.
    FloatList values(array, array + count);
    target->SetParameter(name, ParameterValue(std::move(values)));
}

void fwxImageFilterSetParameterImageArray_impl(fwx_image_filter filter, const fwx_char* name,
                                               const fwx_image* images, fwx_uint count)
{
    if (Debug())
        GetLogger().Log(Logger::Debug, "Set images", Indexed(name), count, "]", "=", Address(images), "for filter",
                        Address(filter));
    Filter* target = Checked(filter, name);
    if (count > 0 && !images)
        FWX_RAISE(FWX_ERROR_INVALID_PARAMETER, "Argument images is null");
    // Every handle is resolved before the filter is touched: with three images of which the last
    // is bad, the raise comes before SetParameterImageArray and the earlier binding stays.
    std::vector<Object*> objects;
    objects.reserve(count);
    for (fwx_uint i = 0; i < count; ++i)
        objects.push_back(ImageOrFilter(images[i]));
    target->SetParameterImageArray(name, objects.data(), count);
}

void fwxImageFilterSetParameterImage_impl(fwx_image_filter filter, const fwx_char* name, fwx_image image)
{
    if (Debug())
        GetLogger().Log(Logger::Debug, "Set image", name, "=", Address(image), "for filter", Address(filter));
    ImageFilterSetParameterImage(filter, name, image);
}

void fwxImageFilterSetParameterString_impl(fwx_image_filter filter, const fwx_char* name, const fwx_char* value)
{
    if (Debug())
        GetLogger().Log(Logger::Debug, "Set parameter", name, "=", value, "for filter", Address(filter));
    Filter* target = Checked(filter, name);
    if (!value)
        FWX_RAISE(FWX_ERROR_INVALID_PARAMETER, "Argument value is null");
    // Copies the characters, so the host's string need not outlive the call. The null check has to
    // come first, as std::string cannot be built from null.
    target->SetParameter(name, ParameterValue(std::string(value)));
}

void fwxImageFilterClearParameterImage_impl(fwx_image_filter filter, const fwx_char* name)
{
    if (Debug())
        GetLogger().Log(Logger::Debug, "Clear image", name, "for filter", Address(filter));
    Filter* target = Checked(filter, name);
    // As a std::string the name is compared by content; comparing the raw pointers would compare
    // addresses. Clearing "srcBuffer" or "dstBuffer" succeeds without changing the filter, but a
    // bad handle or null name has already raised by then.
    const std::string key = name;
    if (key == "srcBuffer" || key == "dstBuffer")
        return;
    target->SetParameterImage(name, nullptr);
}

// Each row of the included list becomes one entry: value is the T and count the N of SetNumeric.
// count is also pasted into the two signature macro names, so a row must give it as a literal
// number, not as a constant or an expression.
#define FWX_NUMERIC_SETTER(entry, value, element, count)                                                           \
    void entry##_impl FWX_SETTER_PARAMETERS_##count(element)                                                       \
    {                                                                                                              \
        SetNumeric<value, count>(filter, name, FWX_SETTER_VALUES_##count);                                         \
    }
#include "interface/NumericSetters.inc"
#undef FWX_NUMERIC_SETTER

void fwxImageFilterSetComputeType_impl(fwx_image_filter filter, fwx_uint compute_type)
{
    if (Debug())
        GetLogger().Log(Logger::Debug, "Set", "compute_type", "=", StringUtils::ToComputeType(compute_type),
                        "for filter", Address(filter));
    // This setter takes no name, so it validates the handle alone instead of going through
    // Checked.
    ValidFilter(filter)->SetComputeType(compute_type);
}
} // namespace fwx::api
