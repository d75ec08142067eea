#include "Tarnel/TarnelGlobals.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <Base/LogWriter.h>

#include "Renderer/RenderContextNode.h"
#include "Tarnel/Api.h"

namespace Tarnel
{
bool TarnelGlobals::s_firstRenderDone = false;

namespace
{
// The stage masks of the "TN_MODE" words (matched exactly, lower case).
struct ModeWord
{
    const char* word;
    uint32_t stage;
};
constexpr ModeWord kModes[] = {
    {"normal", 3}, {"uv", 4}, {"ao", 0x10000}, {"diffuse", 0x102}, {"wireframe", 6},
};
} // namespace

bool TarnelGlobals::isProfileEnabled()
{
    return std::getenv("TN_PROFILE") != nullptr;
}

void TarnelGlobals::setFromEnvVariable(bool first, Api*, Node* renderContext)
{
    LogWriter& log = LogWriter::getInstance();
    auto* context = dynamic_cast<RenderContextNode*>(renderContext);

    if (const char* debug = std::getenv("TN_DEBUG"))
    {
        const long value = std::strtol(debug, nullptr, 10);
        if (value == 2 && context)
            context->getOptions().m_stage = 0xFFFF;
        if (value == 1 && first)
        {
            log.setLogPath("./cache/");
            Api::setLogFilter(0x7FFFFFFF);
            log.print(LOG_BASE, "Log filter set from env. variable.\n");
        }
    }
    if (!context)
        return;
    GlobalOption& global = context->getGlobalOptions();
    if (const char* path = std::getenv("TN_OOC_CACHE_PATH"))
    {
        global.m_oocCachePath = path;
        global.m_oocCacheOnDisk = 1;
        if (global.m_oocCacheSize == 0)
            global.m_oocCacheSize = 50;
        Api::setLogFilter(0x7FFFFFFF);
        log.print(LOG_BASE, "OocCachePath Overwritten: %s (%d%% cache)\n", path,
                  static_cast<int>(global.m_oocCacheSize));
    }
    if (const char* size = std::getenv("TN_OOC_TEX_CACHE"))
    {
        const int megabytes = std::clamp(static_cast<int>(std::strtol(size, nullptr, 10)), 0, 4096);
        global.m_oocCacheSize = static_cast<uint32_t>(megabytes);
        log.print(LOG_BASE, "ooctexcache Overwritten: %dMB cache\n", megabytes);
    }
    if (const char* mode = std::getenv("TN_MODE"))
    {
        for (const ModeWord& m : kModes)
            if (std::strcmp(mode, m.word) == 0)
                context->getOptions().m_stage = m.stage;
    }
    if (const char* mps = std::getenv("TN_USE_MPS"))
    {
        global.m_useMps = std::strtol(mps, nullptr, 0) != 0 ? 1 : 0;
        log.print(LOG_BASE, "UseMPS set to %u via environment variable\n", static_cast<unsigned>(global.m_useMps));
    }
}
} // namespace Tarnel
