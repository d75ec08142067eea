#pragma once

// The apply check of the plug-in front end: after an engine interface call
// that can fail, the engine's error code and text are turned into an
// ObException carrying the matching core status.
#include <string>

#include <SGTypes.h>

namespace Tarnel
{
// The core status for an engine error code; codes outside the table give
// KZR_ERROR_INTERNAL_ERROR (-18).
int statusFromEngineCode(int engineCode);

// Returns at once for engine code 0. Otherwise raises
// ObException(file, line, status, message + " ////" [+ " TARNELERROR: " + engineText], node),
// the engine text part only when the text is non-null and not empty.
void ThrowIfFailed(const char* file, int line, int engineCode, const char* engineText,
                   const std::string& message, SGNode* node);
} // namespace Tarnel
