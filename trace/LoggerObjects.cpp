// Object records of a trace: the variables that name created objects, untyped
// object arguments, copies of loaded files and the export comments.

#include "Logger.h"

#include <cstring>
#include <vector>

namespace
{
struct KindText
{
    const char* type;
    const char* prefix;
};

KindText kindText(int type)
{
    switch (type)
    {
#define KZR_TRACE_HANDLE_KIND(value, KIND, ctype, prefix) \
    case value: return {#ctype, #prefix};
#define KZR_TRACE_PLUGIN_KIND(value, KIND, ctype, prefix) \
    case value: return {#ctype, #prefix};
#include "TraceObjectKinds.inc"
#undef KZR_TRACE_HANDLE_KIND
#undef KZR_TRACE_PLUGIN_KIND
    default: return {"kzr_???", "???"};
    }
}

bool isHandleKind(int type)
{
    switch (type)
    {
#define KZR_TRACE_HANDLE_KIND(value, KIND, ctype, prefix) case value:
#define KZR_TRACE_PLUGIN_KIND(value, KIND, ctype, prefix)
#include "TraceObjectKinds.inc"
#undef KZR_TRACE_HANDLE_KIND
#undef KZR_TRACE_PLUGIN_KIND
        return true;
    default: return false;
    }
}

std::string hex16(const void* address)
{
    return Logger::n2hexstr(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(address)), 16);
}

// The extension of `path` (the text after its last '.'), or false when the
// path has none: shorter than 3 characters, or no '.' after its last folder
// separator.
bool pathExtension(const char* path, std::string& extension)
{
    const size_t length = std::strlen(path);
    if (length < 3)
        return false;
    for (size_t i = length; i-- > 0;)
    {
        if (path[i] == '.')
        {
            extension.assign(path + i + 1);
            return true;
        }
        if (path[i] == '/' || path[i] == '\\')
            return false;
    }
    return false;
}
} // namespace

std::string Logger::variableName(TRACE_ADDRESS_TYPE type, const void* address) const
{
    if (type == TRACE_ADDRESS_PLUGIN_ID && address == nullptr)
        return "tarnelPluginID_0x0000";
    return std::string(kindText(type).prefix) + "_0x" + hex16(address);
}

void Logger::Trace__NewObObjectCreated(TRACE_ADDRESS_TYPE type, const void* address)
{
    if (!IsTracingRunning())
        return;
    if (type != TRACE_ADDRESS_PLUGIN_ID)
        m_addressTypes[address] = type;
    std::string name = variableName(type, address);
    if (m_declaredVariables.count(name))
    {
        printTrace("%s = NULL;", name.c_str());
        return;
    }
    printVariable("%s %s = NULL;\r\n", kindText(type).type, name.c_str());
    m_declaredVariables.insert(std::move(name));
}

void Logger::TraceArg__kzr_undef(const void* object)
{
    if (!IsTracingRunning())
        return;
    if (!object)
    {
        printTrace("NULL");
        return;
    }
    const auto found = m_addressTypes.find(object);
    if (found == m_addressTypes.end())
        printTrace("(??]????_0x%s", hex16(object).c_str());
    else if (isHandleKind(found->second))
        printTrace("%s", variableName(found->second, object).c_str());
    else
        printTrace("(?]???_0x%s", hex16(object).c_str());
}

void Logger::ImportFileInTraceFolders(const char* path, std::string& fileName)
{
    if (!IsTracingRunning() || !path)
        return;
    std::string extension;
    fileName = "kzrTrace_dataFile_" + std::to_string(m_dataFileCopyCount);
    if (pathExtension(path, extension))
        fileName += "." + extension;

    File source(std::fopen(path, "rb"));
    File copy(std::fopen((m_folder + fileName).c_str(), "wb"));
    ++m_dataFileCopyCount;
    if (!source || !copy)
        return;
    std::vector<char> buffer(1 << 16);
    size_t count;
    while ((count = std::fread(buffer.data(), 1, buffer.size(), source.get())) > 0)
        if (std::fwrite(buffer.data(), 1, count, copy.get()) != count)
            break;
}

void Logger::Trace__kzrContextSetAOV(const void* context, uint32_t aov, const void* framebuffer)
{
    if (!IsTracingRunning() || aov != 0)
        return;
    m_contextColorFramebuffer[context] = framebuffer;
}

void Logger::Trace__CommentPossibilityExport_contex(const void* context)
{
    if (!IsTracingRunning())
        return;
    printTrace("//kzrFrameBufferSaveToFile(");
    const auto found = m_contextColorFramebuffer.find(context);
    if (found != m_contextColorFramebuffer.end())
        TraceArg__kzr_framebuffer(found->second);
    else
        printTrace("unknownFrameBuffer");
    printTrace(", \"img_%05d.png\"); // <-- uncomment if you want export image\r\n\r\n", m_imageExportCount);
    ++m_imageExportCount;
}
