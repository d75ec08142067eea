#pragma once

#include <Kaltor.h>

// True for the context parameters a host may not set through the parameter
// setters (device names, the last error, versions, the object lists, ...).
// Creation properties and the core itself may still write them.
bool ContextParameterIsConstantValue(kzr_context_info key);
