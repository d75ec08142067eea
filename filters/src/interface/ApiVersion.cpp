#include "interface/ApiVersion.h"

#include "Logging.h"
#include "interface/Exception.h"
#include "tools/StringUtils.h"

#include <Ferrow.h>

namespace fwx::api
{
namespace
{
struct Version
{
    long long major;
    long long minor;
    long long patch;
};

Version Unpack(uint64_t version)
{
    return {static_cast<long long>(version >> 56), static_cast<long long>((version >> 48) & 0xffu),
            static_cast<long long>((version >> 32) & 0xffffu)};
}
} // namespace

void CheckApiVersion(uint64_t requested)
{
    if (GetLogger().GetLoggingLevel() >= Logger::Info)
        GetLogger().Log(Logger::Info, "Requested FWX API version:", GetVersionString(requested));
    const Version own = Unpack(FWX_API_VERSION);
    const Version asked = Unpack(requested);
    if (asked.major != own.major || asked.minor != own.minor || asked.patch > own.patch)
        FWX_RAISE(FWX_ERROR_INVALID_API_VERSION,
                  "Loaded FWX module version (%lli.%lli.%lli) is incompatible with requested version "
                  "(%lli.%lli.%lli).",
                  own.major, own.minor, own.patch, asked.major, asked.minor, asked.patch);
    if (GetLogger().GetLoggingLevel() >= Logger::Msg)
        GetLogger().Log(Logger::Msg, "Loaded FWX API version:", GetVersionString(FWX_API_VERSION));
}
} // namespace fwx::api
