#include "Tarnel/TarnelGlobals.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <Base/LogWriter.h>
#include <kvn/DeviceCL.h>

#include "Renderer/RenderContextNode.h"
#include "Tarnel/Api.h"
#include "Tarnel/ApiImpl.h"

namespace Tarnel
{
std::atomic<bool> TarnelGlobals::s_firstRenderDone{false};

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
// Writes the render context's scene stream to path, replacing the file; a
// file that cannot be opened is skipped. True when the bytes were written.
bool dumpScene(Api& api, Node* renderContext, const char* path)
{
    unsigned long long size = 0;
    uint8_t* bytes = api.serialize(renderContext, &size);
    if (!bytes)
        return false;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    const bool written = file && file.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    Api::freeSerializationMem(bytes);
    return written;
}

// Lowers the largest single allocation of every OpenCL device to megabytes
// (never raises it). Only a positive number of megabytes is applied: an
// override that does not parse or is not positive is ignored.
void capAllocations(Api& api, const char* text)
{
    char* end = nullptr;
    const long megabytes = std::strtol(text, &end, 10);
    if (end == text || megabytes <= 0 || megabytes > INT32_MAX)
        return;
    const uint64_t cap = static_cast<uint64_t>(megabytes) << 20;
    if (ApiImpl* impl = api.getImpl())
        for (kvn::Device* device : impl->getDevices())
            if (auto* cl = dynamic_cast<kvn::DeviceCL*>(device))
                cl->m_maxAllocationSize = std::min(cl->m_maxAllocationSize, cap);
    LogWriter::getInstance().print(LOG_BASE, "kvn max alloc size overwritten: %dMB\n", static_cast<int>(megabytes));
}
} // namespace

int initGlobals()
{
    // Every start-up passes here, while other threads may read the
    // environment; a setenv then is undefined, so the variable is written
    // only while it does not already hold the value.
    if (const char* value = std::getenv("GPU_ADD_CACHE_SIZE"); value && std::strcmp(value, "1") == 0)
        return 0;
    return setenv("GPU_ADD_CACHE_SIZE", "1", 1);
}

bool TarnelGlobals::isProfileEnabled()
{
    return std::getenv("TN_PROFILE") != nullptr;
}

void TarnelGlobals::setFromEnvVariable(bool first, Api* api, Node* renderContext)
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
        if (value == 100 && api && context && dumpScene(*api, renderContext, "./ctxt.bin"))
            log.print(LOG_IO, "Serialized to ctxt.bin.\n");
    }
    if (const char* path = std::getenv("TN_DUMP_BINARY"); path && api && context)
    {
        if (dumpScene(*api, renderContext, path))
            log.print(LOG_IO, "Serialized to %s.\n", path);
    }
    if (context)
        applyContextSwitches(*context);
    if (const char* cap = std::getenv("TN_KVN_MAX_ALLOC_OVERRIDE"); cap && api)
        capAllocations(*api, cap);
    if (const char* mps = std::getenv("TN_USE_MPS"); mps && context)
    {
        GlobalOption& global = context->getGlobalOptions();
        global.m_useMps = std::strtol(mps, nullptr, 0) != 0 ? 1 : 0;
        log.print(LOG_BASE, "UseMPS set to %u via environment variable\n", static_cast<unsigned>(global.m_useMps));
    }
}

void TarnelGlobals::applyContextSwitches(RenderContextNode& contextNode)
{
    LogWriter& log = LogWriter::getInstance();
    RenderContextNode* context = &contextNode;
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
}
} // namespace Tarnel
