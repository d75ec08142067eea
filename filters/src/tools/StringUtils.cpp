/*
 * Turns numeric interface values into text through constant tables, one per enumeration, and
 * formats versions and info-query answers. Most lookups run a linear search through Find, and
 * NameOrNumber turns a miss into decimal digits. Filter types take a binary search instead, which
 * depends on the order asserted below their table. Component types have two forms: the header
 * identifier, or a short kernel word whose switch raises an error for an unknown value.
 * GetVersionString builds on PrintHex, while CopyInfo stands alone and touches only the caller's
 * memory.
 */
#include "StringUtils.h"

#include "interface/Exception.h"

#include <Ferrow.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <sstream>
#include <span>

namespace StringUtils
{
namespace
{
// Pairs a number with a string literal. The literal lives as long as the program, so Find and
// ComponentTypeName can hand out the bare pointer and nobody has to free it.
struct NamedValue
{
    uint32_t value;
    const char* name;
};

// Every entry names a header identifier, so the value and the name come
// from the header itself and cannot drift apart.
#define FWX_NAMED(identifier) NamedValue{static_cast<uint32_t>(identifier), #identifier}

// A lookup compares the number alone, so each enumeration needs its own table. Find scans from the
// front, so entry order is free here and in the other tables, except in kFilterType.
constexpr NamedValue kContextInfo[] = {
    FWX_NAMED(FWX_CONTEXT_KERNELS_SOURCE_DIR),
    FWX_NAMED(FWX_CONTEXT_KERNELS_CACHE_DIR),
};
constexpr NamedValue kImageMapType[] = {
    FWX_NAMED(FWX_IMAGE_MAP_READ),
    FWX_NAMED(FWX_IMAGE_MAP_WRITE),
};
constexpr NamedValue kImageInfo[] = {
    FWX_NAMED(FWX_IMAGE_DESC),
    FWX_NAMED(FWX_IMAGE_DATA_SIZEBYTE),
};
constexpr NamedValue kComputeType[] = {
    FWX_NAMED(FWX_COMPUTE_TYPE_FLOAT),
    FWX_NAMED(FWX_COMPUTE_TYPE_HALF),
};
constexpr NamedValue kFilterInfo[] = {
    FWX_NAMED(FWX_IMAGE_FILTER_TYPE),
    FWX_NAMED(FWX_IMAGE_FILTER_PARAMETER_COUNT),
    FWX_NAMED(FWX_IMAGE_FILTER_DESCRIPTION),
};
constexpr NamedValue kBackendApiType[] = {
    FWX_NAMED(FWX_BACKEND_API_OPENCL),
    FWX_NAMED(FWX_BACKEND_API_METAL),
    FWX_NAMED(FWX_BACKEND_API_DIRECTX12),
};
constexpr NamedValue kDeviceInfo[] = {
    FWX_NAMED(FWX_DEVICE_NAME),
    FWX_NAMED(FWX_DEVICE_VENDOR),
    FWX_NAMED(FWX_DEVICE_MEMORY_SIZE),
};
constexpr NamedValue kParameterInfo[] = {
    FWX_NAMED(FWX_PARAMETER_NAME_STRING),
    FWX_NAMED(FWX_PARAMETER_TYPE),
    FWX_NAMED(FWX_PARAMETER_DESCRIPTION),
    FWX_NAMED(FWX_PARAMETER_VALUE),
};
// Read by ComponentTypeName alone, which passes a miss on as null instead of as decimal digits.
constexpr NamedValue kComponentType[] = {
    FWX_NAMED(FWX_COMPONENT_TYPE_UINT8),
    FWX_NAMED(FWX_COMPONENT_TYPE_FLOAT16),
    FWX_NAMED(FWX_COMPONENT_TYPE_FLOAT32),
};
// Type 0, the catalogue's internal test filter, has no public name.
constexpr NamedValue kFilterType[] = {
    FWX_NAMED(FWX_IMAGE_FILTER_NORMALIZATION),
    FWX_NAMED(FWX_IMAGE_FILTER_GAMMA_CORRECTION),
    FWX_NAMED(FWX_IMAGE_FILTER_RESAMPLE),
    FWX_NAMED(FWX_IMAGE_FILTER_GAUSSIAN_BLUR),
    FWX_NAMED(FWX_IMAGE_FILTER_COLOR_SPACE),
    FWX_NAMED(FWX_IMAGE_FILTER_HUE_SATURATION),
    FWX_NAMED(FWX_IMAGE_FILTER_FILMIC_TONEMAP),
    FWX_NAMED(FWX_IMAGE_FILTER_REINHARD02_TONEMAP),
    FWX_NAMED(FWX_IMAGE_FILTER_EXPONENTIAL_TONEMAP),
    FWX_NAMED(FWX_IMAGE_FILTER_LINEAR_TONEMAP),
    FWX_NAMED(FWX_IMAGE_FILTER_DRAGO_TONEMAP),
    FWX_NAMED(FWX_IMAGE_FILTER_BILATERAL_DENOISE),
    FWX_NAMED(FWX_IMAGE_FILTER_LWR_DENOISE),
    FWX_NAMED(FWX_IMAGE_FILTER_EAW_DENOISE),
    FWX_NAMED(FWX_IMAGE_FILTER_MLAA),
    FWX_NAMED(FWX_IMAGE_FILTER_SOBEL),
    FWX_NAMED(FWX_IMAGE_FILTER_LAPLACE),
    FWX_NAMED(FWX_IMAGE_FILTER_WEIGHTED_SUM),
    FWX_NAMED(FWX_IMAGE_FILTER_MULT),
    FWX_NAMED(FWX_IMAGE_FILTER_SHARPEN),
    FWX_NAMED(FWX_IMAGE_FILTER_MOTION_BUFFER),
    FWX_NAMED(FWX_IMAGE_FILTER_TEMPORAL_ACCUMULATOR),
    FWX_NAMED(FWX_IMAGE_FILTER_SHADOW_CATCHER),
    FWX_NAMED(FWX_IMAGE_FILTER_USER_DEFINED),
    FWX_NAMED(FWX_IMAGE_FILTER_DILATE_ERODE),
    FWX_NAMED(FWX_IMAGE_FILTER_POSTERIZE),
    FWX_NAMED(FWX_IMAGE_FILTER_SPREAD),
    FWX_NAMED(FWX_IMAGE_FILTER_RGB_NOISE),
    FWX_NAMED(FWX_IMAGE_FILTER_MEDIAN_DENOISE),
    FWX_NAMED(FWX_IMAGE_FILTER_MOTION_BLUR),
    FWX_NAMED(FWX_IMAGE_FILTER_EMBOSS),
    FWX_NAMED(FWX_IMAGE_FILTER_FLIP_VERT),
    FWX_NAMED(FWX_IMAGE_FILTER_FLIP_HOR),
    FWX_NAMED(FWX_IMAGE_FILTER_ROTATE),
    FWX_NAMED(FWX_IMAGE_FILTER_RESAMPLE_DYNAMIC),
    FWX_NAMED(FWX_IMAGE_FILTER_AUTOLINEAR_TONEMAP),
    FWX_NAMED(FWX_IMAGE_FILTER_MAXWHITE_TONEMAP),
    FWX_NAMED(FWX_IMAGE_FILTER_PHOTO_LINEAR_TONEMAP),
    FWX_NAMED(FWX_IMAGE_FILTER_REMAP_RANGE),
    FWX_NAMED(FWX_IMAGE_FILTER_PHOTO_TONEMAP),
    FWX_NAMED(FWX_IMAGE_FILTER_BLOOM),
    FWX_NAMED(FWX_IMAGE_FILTER_SCALAR_MULT),
    FWX_NAMED(FWX_CUSTOM_AI_MODEL),
    FWX_NAMED(FWX_IMAGE_FILTER_DEPTH_OF_FIELD),
    FWX_NAMED(FWX_IMAGE_FILTER_NDC_DEPTH),
    FWX_NAMED(FWX_IMAGE_FILTER_CONVERT),
    FWX_NAMED(FWX_IMAGE_FILTER_BGRA_TO_RGBA),
    FWX_NAMED(FWX_IMAGE_FILTER_AI_DENOISE),
    FWX_NAMED(FWX_IMAGE_FILTER_AI_UPSCALE),
    FWX_NAMED(FWX_IMAGE_FILTER_ACES_TONEMAP),
    FWX_NAMED(FWX_IMAGE_FILTER_OPENIMAGE_DENOISE),
    FWX_NAMED(FWX_IMAGE_FILTER_FILMIC_UNCHARTED_TONEMAP),
    FWX_NAMED(FWX_IMAGE_FILTER_ADD),
    FWX_NAMED(FWX_IMAGE_FILTER_MUL),
    FWX_NAMED(FWX_IMAGE_FILTER_SUB),
    FWX_NAMED(FWX_IMAGE_FILTER_DIV),
    FWX_NAMED(FWX_IMAGE_FILTER_MAX),
    FWX_NAMED(FWX_IMAGE_FILTER_MIN),
};
#undef FWX_NAMED

// Adding or removing a filter type has to change this count too, otherwise the build stops.
static_assert(std::size(kFilterType) == 58, "58 filter types have a name");
// ToFilterType's binary search would miss entries in an unordered table, so a new type must go in
// at its value's place, not simply at the end. Equal neighbours would pass this check, and the
// search would then answer the first of them.
static_assert(std::is_sorted(std::begin(kFilterType), std::end(kFilterType),
                             [](const NamedValue& a, const NamedValue& b) { return a.value < b.value; }),
              "the filter types are listed in value order");

// The tables are constant: nothing is filled at run time, so any thread may
// read them at any time.
const char* Find(std::span<const NamedValue> table, uint32_t value)
{
    for (const NamedValue& entry : table)
        if (entry.value == value)
            return entry.name;
    // Null leaves the fallback to the caller.
    return nullptr;
}

std::string NameOrNumber(std::span<const NamedValue> table, uint32_t value)
{
    const char* name = Find(table, value);
    // An unlisted 99 comes back as "99", so a diagnostic still shows which value was passed.
    return name ? std::string(name) : std::to_string(value);
}
} // namespace

std::string ToContextInfo(uint32_t value)
{
    return NameOrNumber(kContextInfo, value);
}

std::string ToImageMapType(uint32_t value)
{
    return NameOrNumber(kImageMapType, value);
}

std::string ToImageInfo(uint32_t value)
{
    return NameOrNumber(kImageInfo, value);
}

std::string ToComponentTypeString(uint32_t componentType)
{
    switch (componentType)
    {
    case FWX_COMPONENT_TYPE_UINT8:
        return "uint";
    case FWX_COMPONENT_TYPE_FLOAT16:
        return "half";
    case FWX_COMPONENT_TYPE_FLOAT32:
        return "float";
    default:
        // No return follows, so this branch relies on the raise leaving the function.
        FWX_RAISE(FWX_ERROR_INTERNAL_ERROR, "Unexpected component type: %u", componentType);
    }
}

std::string ToComputeType(uint32_t value)
{
    return NameOrNumber(kComputeType, value);
}

std::string ToFilterInfo(uint32_t value)
{
    return NameOrNumber(kFilterInfo, value);
}

std::string ToBackendAPIType(uint32_t value)
{
    return NameOrNumber(kBackendApiType, value);
}

std::string ToDeviceInfo(uint32_t value)
{
    return NameOrNumber(kDeviceInfo, value);
}

std::string ToParameterInfo(uint32_t value)
{
    return NameOrNumber(kParameterInfo, value);
}

std::string ToFilterType(uint32_t value)
{
    const auto* end = std::end(kFilterType);
    // The result is the first entry not below `value`: the match itself, the next larger entry
    // when the value falls in a gap, or `end` when it is above them all.
    const auto* found = std::lower_bound(std::begin(kFilterType), end, value,
                                         [](const NamedValue& entry, uint32_t v) { return entry.value < v; });
    // The `end` test must come first, since `end` cannot be dereferenced. The equality test then
    // keeps a value in a gap from taking its larger neighbour's name.
    return found != end && found->value == value ? std::string(found->name) : std::to_string(value);
}

const char* ComponentTypeName(uint32_t value)
{
    return Find(kComponentType, value);
}

void PrintHex(std::ostream& stream, uint64_t value, char fill, std::streamsize width)
{
    // The width holds for the next insertion only, so it needs no reset afterwards, whereas the
    // fill and the flags persist.
    stream.width(width);
    stream.fill(fill);
    // Internal adjustment puts the fill after the prefix: 1 with fill '0' and width 10 gives
    // "0x00000001", where right alignment would give "00000000x1".
    stream.setf(std::ios_base::internal, std::ios_base::adjustfield);
    stream.setf(std::ios_base::hex, std::ios_base::basefield);
    stream.setf(std::ios_base::showbase);
    stream << value;
    // With no base flag set, integers print in decimal again. The internal adjustment stays on the
    // stream.
    stream.unsetf(std::ios_base::basefield | std::ios_base::showbase);
}
} // namespace StringUtils

std::string GetVersionString(uint64_t version)
{
    // The top byte needs no mask because the shift leaves nothing above it. For 0x0106000100000001
    // the three fields are 1, 6 and 1, giving "1.6.1.".
    std::string text = std::to_string(version >> 56) + "." + std::to_string((version >> 48) & 0xffu) + "." +
                       std::to_string((version >> 32) & 0xffffu) + ".";
    std::ostringstream build;
    // Width 10 covers the two prefix characters and eight digits, the most a 32-bit build can
    // need. Build 0 has no prefix and comes out as ten zeros.
    StringUtils::PrintHex(build, version & 0xffffffffu, '0', 10);
    return text + build.str();
}

void CopyInfo(const char* text, size_t* sizeOut, void* buffer, size_t size)
{
    const size_t length = text ? std::strlen(text) : 0;
    if (buffer != nullptr && size >= 1)
    {
        // The size test above keeps `size - 1` from wrapping round at 0. "hello" with size 4
        // copies 3 characters, stores "hel" and its terminator, and still reports 6.
        const size_t copied = std::min(length, size - 1);
        // A null text has length 0 and must not reach memcpy, which requires valid pointers even
        // for zero bytes.
        if (copied > 0)
            std::memcpy(buffer, text, copied);
        static_cast<char*>(buffer)[copied] = '\0';
    }
    // This is the full need, whatever was copied, so a caller can ask with a null buffer first,
    // allocate that many bytes and ask again.
    if (sizeOut != nullptr)
        *sizeOut = length + 1;
}
