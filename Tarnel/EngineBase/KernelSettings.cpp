/*
 * Defines the two shared text buffers with their load-time values.
 */
#include "EngineBase/KernelSettings.h"

namespace Tarnel::KernelSettings
{
char s_clroot[kRootSize] = "../";
char s_clCompileOption[kCompileOptionSize] = "-I ../ -w -cl-denorms-are-zero";
} // namespace Tarnel::KernelSettings
