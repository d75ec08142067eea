// The process-wide objects of the core library, built by the load-time
// initialisers of this one file, in this order, before any entry can run,
// and destroyed in the reverse order at unload:
//   1. the compositing-input and post-effect parameter names,
//   2. the plug-in manager, then the call tracer, which then reads
//      KZRTRACEPATH (so that a trace named there records the first call),
//   3. the material-input and context-parameter names.
// The plug-in mutex is constant-initialised and usable before all of them.
// The MaterialX category table belongs to the material-file reader.

#include <string>

#include "KzrContext.h"
#include "StartupTables.h"

namespace {

// The tracer's failure lines show the last error of the context that owns
// the failing call's handle.
bool ReadLastError(const void* object, std::string& text)
{
    const SGNode* node = static_cast<const SGNode*>(object);
    if (!node || !node->context)
        return false;
    const SGNode* contextNode = node->context->GetContextNode();
    if (!contextNode)
        return false;
    const ObrinSG::IProperty* property = contextNode->properties.Find(KZR_CONTEXT_LAST_ERROR_MESSAGE);
    if (!property || property->GetTypeId() != ObrinSG::TypeIdOf<SGString>())
        return false;
    text = static_cast<const ObrinSG::Property<SGString>*>(property)->value;
    return true;
}

} // namespace

constinit std::mutex KzrContext::g_pluginManager_mutex;

PluginManager KzrContext::g_pluginManager;
KzrTrace2 KzrContext::g_trace2;

namespace {

const bool g_traceInitialised = [] {
    KzrContext::g_trace2.SetLastErrorReader(&ReadLastError);
    KzrContext::g_trace2.Init();
    return true;
}();

} // namespace
