/*
 * Defines the process-wide kernel text buffers, which start as empty strings.
 */
#include "World/KernelSettings.h"

namespace Tarnel::KernelSettings
{
char s_clroot[kRootSize] = {};
char s_clCompileOption[kCompileOptionSize] = {};
} // namespace Tarnel::KernelSettings
