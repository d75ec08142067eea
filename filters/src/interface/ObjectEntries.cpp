// fwxObjectDelete.
#include "Logging.h"
#include "interface/EntryImpl.h"
#include "interface/ObjectRegistry.h"
#include "trace/Tracer.h"

namespace fwx::api
{
void fwxObjectDelete_impl(void* obj)
{
    // A null or unlisted handle raises in DeleteObject, so the log line below is reached only
    // after a successful deletion.
    DeleteObject(obj);
    if (GetLogger().GetLoggingLevel() >= Logger::Info)
        GetLogger().Log(Logger::Info, "Object destroyed", static_cast<const void*>(obj));
}
} // namespace fwx::api
