#pragma once

// The names of the library's status codes, in one table: the texts that the
// error-text entries answer and that errors whose message is a code's name
// carry.
namespace fwx
{
// The FWX_* name of a status code ("FWX_ERROR_INVALID_PARAMETER" for -12),
// "UNKNOWN_ERROR" for a value without one. The text is static.
const char* StatusName(int code);
} // namespace fwx
