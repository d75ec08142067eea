/*
 * Maps status codes to their names by a linear search through a constant table. The table and its
 * entry macro are private to this code, and StatusName is the way in.
 */
#include "interface/Status.h"

#include <Ferrow.h>

namespace fwx
{
namespace
{
struct StatusEntry
{
    int code;
    const char* name;
};

// The # operator turns the argument into text as it is spelled, so code and name come from one
// word and cannot drift apart.
#define FWX_STATUS_ENTRY(name) {name, #name}
constexpr StatusEntry kStatusNames[] = {
    FWX_STATUS_ENTRY(FWX_SUCCESS),
    FWX_STATUS_ENTRY(FWX_ERROR_OUT_OF_VIDEO_MEMORY),
    FWX_STATUS_ENTRY(FWX_ERROR_INVALID_IMAGE),
    FWX_STATUS_ENTRY(FWX_ERROR_UNSUPPORTED_IMAGE_FORMAT),
    FWX_STATUS_ENTRY(FWX_ERROR_INVALID_GL_TEXTURE),
    FWX_STATUS_ENTRY(FWX_ERROR_INVALID_CL_IMAGE),
    FWX_STATUS_ENTRY(FWX_ERROR_INVALID_OBJECT),
    FWX_STATUS_ENTRY(FWX_ERROR_INVALID_PARAMETER),
    FWX_STATUS_ENTRY(FWX_ERROR_INVALID_CONTEXT),
    FWX_STATUS_ENTRY(FWX_ERROR_INVALID_QUEUE),
    FWX_STATUS_ENTRY(FWX_ERROR_INVALID_FILTER),
    FWX_STATUS_ENTRY(FWX_ERROR_INVALID_FILTER_ARGUMENT_NAME),
    FWX_STATUS_ENTRY(FWX_ERROR_UNIMPLEMENTED),
    FWX_STATUS_ENTRY(FWX_ERROR_INVALID_API_VERSION),
    FWX_STATUS_ENTRY(FWX_ERROR_INTERNAL_ERROR),
    FWX_STATUS_ENTRY(FWX_ERROR_IO_ERROR),
    FWX_STATUS_ENTRY(FWX_ERROR_INVALID_PARAMETER_TYPE),
    FWX_STATUS_ENTRY(FWX_ERROR_UNSUPPORTED),
};
#undef FWX_STATUS_ENTRY
// Adding or removing a row stops the build until this count is changed with it.
static_assert(sizeof(kStatusNames) / sizeof(kStatusNames[0]) == 18, "the interface has 18 status codes");
} // namespace

const char* StatusName(int code)
{
    for (const StatusEntry& entry : kStatusNames)
    {
        if (entry.code == code)
            return entry.name;
    }
    // Reached when no row matches, so callers get a printable text for any int.
    return "UNKNOWN_ERROR";
}
} // namespace fwx
