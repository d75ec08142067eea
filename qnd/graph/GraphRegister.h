#pragma once

// The process-wide registry of custom operation types. Codes are handed out
// from 9001 upward in the order of registration and never reused; entries
// are only added. Every function is safe from several threads at once.

#include <Ondrel_Brannox.h>

namespace QND {

// Registers the type and returns its new code. An empty name is replaced,
// in the caller's record too, by "Custom_" and the code. A name without a
// zero byte in its 32 bytes or a null callback is refused with
// QND_ERROR_BAD_PARAMETER and uses up no code.
_qnd_op_type RegisterGraphOp(_qnd_custom_op_type_spec& spec);

// A copy of the record stored for a registered code; any other code throws
// QND_ERROR_BAD_PARAMETER "Graph operation is not registered: " + its name
// (a code without a name fails as printing it does).
_qnd_custom_op_type_spec GetGraphOpSpec(_qnd_op_type type);

bool IsRegisteredGraphOp(_qnd_op_type type);

} // namespace QND
