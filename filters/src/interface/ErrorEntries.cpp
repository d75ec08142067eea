// The three entries that answer error texts. They run no frame: nothing is
// traced, logged or locked, and they never fail.
#include "interface/Exception.h"
#include "interface/Status.h"

#include <Ferrow.h>

extern "C" FWX_API const fwx_char* fwxGetLastErrorMessage(void)
{
    try
    {
        return ::fwx::Exception::LastErrorMessageText();
    }
    catch (...)
    {
        // No memory for the calling thread's copy: an empty text.
        return "";
    }
}

extern "C" FWX_API const fwx_char* fwxGetErrorCodeString(fwx_int code)
{
    return ::fwx::StatusName(code);
}

extern "C" FWX_API const fwx_char* fwxGetErrorCodeDescription(fwx_int code)
{
    return ::fwx::StatusName(code);
}
