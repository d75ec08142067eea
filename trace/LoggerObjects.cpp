// Object records of a trace: the variables that name created objects, untyped
// object arguments, copies of loaded files and the export comments.

#include "Logger.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "HostFile.h"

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

// Copies the regular file at `path` into `destination`, at most `maxBytes`
// and never more than the size the file had when it was opened (HostFile
// opens it: a pipe or a device is left alone, as is a larger file).
void copyRegularFile(const char* path, std::FILE* destination, uint64_t maxBytes)
{
    const HostFile file(path, maxBytes);
    if (!file.IsOpen())
        return;
    uint64_t remaining = file.Size();
    std::vector<char> buffer(1 << 16);
    while (remaining > 0)
    {
        const ssize_t count =
            ::read(file.Descriptor(), buffer.data(), static_cast<size_t>(std::min<uint64_t>(buffer.size(), remaining)));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        if (std::fwrite(buffer.data(), 1, static_cast<size_t>(count), destination) != static_cast<size_t>(count))
            break;
        remaining -= static_cast<uint64_t>(count);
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

// A handle where an argument of handle type `type` is expected. A handle of
// that kind is its own variable. The replay must compile whatever the host
// passed: a handle of another kind (a camera given as a context) is its own
// variable cast to the expected type, and a handle the trace never saw made
// gets a variable of the expected kind, declared null.
void Logger::writeHandle(const void* handle, const char* type, const char* prefix)
{
    if (!IsTracingRunning())
        return;
    if (!handle)
    {
        printTrace("(%s)NULL", type);
        return;
    }
    const auto found = m_addressTypes.find(handle);
    if (found != m_addressTypes.end() && isHandleKind(found->second) &&
        std::strcmp(kindText(found->second).prefix, prefix) != 0)
    {
        printTrace("(%s)%s", type, variableName(found->second, handle).c_str());
        return;
    }
    std::string name = std::string(prefix) + "_0x" + hex16(handle);
    if (found == m_addressTypes.end() && m_declaredVariables.insert(name).second)
        printVariable("%s %s = NULL;\r\n", type, name.c_str());
    printTrace("%s", name.c_str());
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

    File copy(CreateHostFile((m_folder + fileName).c_str()));
    ++m_dataFileCopyCount;
    if (copy)
        copyRegularFile(path, copy.get(), kMaxCopiedFileBytes);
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
