#pragma once

// OpenCL status codes as texts, and the check every OpenCL call of the back
// end passes its status through.

namespace QND::Brannox::CL {

// "CL_SUCCESS", "CL_INVALID_VALUE", ... as spelled in the OpenCL 2.0
// headers, for 0, -1 to -19 and -30 to -70; "unknown" for every other code.
const char* GetStatusString(int status);

// Returns for status 0. Otherwise throws std::runtime_error with
//     <call up to its first '('> failed, status: <name> (<status>)
// e.g. "clCreateBuffer failed, status: CL_INVALID_BUFFER_SIZE (-61)".
void CheckStatus(const char* call, int status);

} // namespace QND::Brannox::CL
