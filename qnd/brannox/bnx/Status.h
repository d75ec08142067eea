#pragma once

// Status texts of the primitives layer, and the check every primitives call
// of the back end passes its status through.

#include "brannox/primitives/Brannox.h"

namespace QND::Brannox::Bnx {

// "brannoxStatusSuccess" ... "brannoxStatusUnknownError" for 0 to 7;
// "unknown" for every other value.
const char* GetStatusString(brannoxStatus_t status);

// Returns for status 0. Otherwise throws std::runtime_error with
//     <call up to its first '('> failed, status: <name> (<status>)
void CheckStatus(const char* call, brannoxStatus_t status);

} // namespace QND::Brannox::Bnx
