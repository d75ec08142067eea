#include "EnvironmentSettings.h"

namespace Environment
{
namespace
{
// The kernel folder is looked up while the library loads, so the value in
// force is the environment's at load time.
[[maybe_unused]] const EnvironmentVariable& g_kernelsPathAtLoad = GetVariable(kKernelsPath);
} // namespace

std::string KernelsPath()
{
    return GetVariable(kKernelsPath).AsString("");
}

std::string ModelsPath(const std::string& parameterValue)
{
    return GetVariable(kModelsPath).AsString(parameterValue);
}

int AiMinMemGiB(bool halfPrecisionModel)
{
    return GetVariable(kAiMinMem).AsInteger(halfPrecisionModel ? 2 : 4, 0, 128);
}

std::string Home()
{
    return GetVariable(kHome).AsString(".");
}

bool DumpEnabled(const EnvironmentVariable& fetched)
{
    return fetched.AsBoolean(false);
}

std::string DumpPath(const EnvironmentVariable& fetched)
{
    return fetched.AsString(".");
}

int LogLevel(const EnvironmentVariable& fetched)
{
    return fetched.AsInteger(2, 0, 5);
}

bool TracingEnabled(const EnvironmentVariable& fetched)
{
    return fetched.AsBoolean(false);
}

std::string TracingPath(const EnvironmentVariable& fetched)
{
    return fetched.AsString(Home());
}
} // namespace Environment
