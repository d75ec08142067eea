#pragma once

// OpenCL calls that the engine makes itself, outside the device layer: each
// goes through the device layer's run-time entry points, and a status other
// than 0 raises FWX_ERROR_INTERNAL_ERROR with the call's text, " returned "
// and the status.
#include "interface/Exception.h"

#include <Ferrow.h>
#include <kvn/Clew.h>

namespace fwx
{
// The entry point's status; an entry point the loaded OpenCL library does
// not have answers CL_INVALID_OPERATION instead of being called.
template <class Function, class... Args>
cl_int CallCl(Function* entry, Args... args)
{
    if (!entry)
        return CL_INVALID_OPERATION;
    return entry(args...);
}
} // namespace fwx

// Raises when `status` (an expression) is not CL_SUCCESS; `text` is the
// call as the message names it.
#define FWX_CHECK_CL(status, text)                                                                                     \
    do                                                                                                                 \
    {                                                                                                                  \
        const cl_int fwxClStatus_ = (status);                                                                          \
        if (fwxClStatus_ != CL_SUCCESS)                                                                                \
            FWX_RAISE(FWX_ERROR_INTERNAL_ERROR, "%s returned %d", (text), static_cast<int>(fwxClStatus_));             \
    } while (false)
