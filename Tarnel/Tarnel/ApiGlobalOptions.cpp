// The interface's process-wide options: log directory, material-system
// factory, kernel root and texture load formats. They outlive every
// interface object and keep their values until set again.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

#include <Base/LogWriter.h>

#include "Tarnel/Api.h"
#include "Tarnel/ApiEntry.h"
#include "Tarnel/ApiImpl.h"
#include "Tarnel/EngineServices.h"
#include "Tarnel/GlobalOptions.h"

namespace Tarnel
{
namespace
{
// Reports a key that this call no longer serves, with code 123. It does not return: the exception
// ends the option call, and apiEntryVoid keeps the code in the error record.
[[noreturn]] void movedToSetString(const char* message)
{
    ErrorStruct::processError(__FILE__, __LINE__, "0", message, 123);
}

// Texture load format by name; -1 for names that change nothing.
int loadFormat(std::string_view value, bool hdr)
{
    // Values are compared as given, since only keys are lower-cased: "rgba8" gives 2 for low
    // range, while "RGBA8" falls through to -1.
    if (value == "float")
        return 0;
    if (value == "rgba16f")
        return 1;
    if (value == "r16f")
        return 5;
    if (value == "rgba8" || value == "rgba8bc" || value == "r8")
    {
        // The 8-bit formats are refused for high range with code 4 instead of being ignored like
        // an unknown name, so the caller learns of it.
        if (hdr)
            ErrorStruct::processError(__FILE__, __LINE__, "0", "not implemented", 4);
        return value == "rgba8" ? 2 : value == "rgba8bc" ? 3 : 4;
    }
    return -1;
}

const char* loadFormatName(int format, bool hdr)
{
    switch (format)
    {
    case 0: return "float";
    case 1: return "rgba16f";
    case 2: return hdr ? "" : "rgba8";
    case 3: return hdr ? "" : "rgba8bc";
    case 4: return hdr ? "" : "r8";
    default: return "";
    }
}

// The function-local static is built on first use, so the root can be read or set even while other
// static objects are still being initialised.
std::string& kernelRootText()
{
    static std::string root;
    return root;
}

// Owns the text behind the pointer that getGlobalOption returns for "logdir". The next query for
// that key assigns it again, so a caller that needs the path longer must copy it.
std::string s_logPathResult;
} // namespace

const std::string& GlobalOptions::kernelRoot()
{
    return kernelRootText();
}

// Keys match in any case, and an unknown key changes nothing and sets no error. A null value is
// read as empty text, except for "logdir", where it leaves the directory as it was.
void Api::setGlobalOption(const char* key, const char* value)
{
    apiEntryVoid([&] {
        char name[kKeySize];
        lowerKeyOrRefuse(key, name);
        const std::string_view k(name);
        const std::string_view v(value ? value : "");
        if (k == "logdir")
        {
            if (!value)
                return;
            // A path that already exists counts as success. mkdir makes just the last level, so
            // the parent directories must be there. Another failure is logged, and the path is
            // still passed on below.
            if (::mkdir(value, 0775) != 0 && errno != EEXIST)
                LogWriter::getInstance().print(LOG_ERROR, "cannot create the log directory %s\n", value);
            DeviceLayer::setCacheDirectory(value);
            LogWriter::getInstance().setLogPath(value);
        }
        else if (k == "samplertype")
            movedToSetString("moved to setString");
        else if (k == "materialsystem")
        {
            // Any value but exactly "graph", an empty one included, selects the default factory.
            // The ApiImpl constructor reads the factory once, so interface objects that already
            // exist keep their material system.
            if (v == "graph")
            {
                ApiImpl::s_msCreationFunc = &GraphMaterialSystem::create;
                LogWriter::getInstance().print(LOG_BASE, "GraphMaterialSystem enabled\n");
            }
            else
            {
                ApiImpl::s_msCreationFunc = &DefaultMaterialSystem::create;
                LogWriter::getInstance().print(LOG_BASE, "DefaultMaterialSystem enabled\n");
            }
        }
        else if (k == "kernelroot")
            kernelRootText() = std::string(v);
        else if (k == "textureformathdr")
        {
            if (const int format = loadFormat(v, true); format >= 0)
                TextureLoadFormats::s_hdr = format;
        }
        else if (k == "textureformatldr")
        {
            if (const int format = loadFormat(v, false); format >= 0)
                TextureLoadFormats::s_ldr = format;
        }
        else if (k == "ooccachepath")
            movedToSetString("moved to setString()");
        else if (k == "globalmipmapenabled")
            std::fputs("deleted, use set1u(tex,mipmap,1);\n", stdout);
    });
}

// Runs outside apiEntry, so a query leaves the error record untouched, and a null or over-long key
// gives an empty string instead of an error.
const char* Api::getGlobalOption(const char* key)
{
    char name[kKeySize];
    if (!lowerKey(key, name))
        return "";
    const std::string_view k(name);
    if (k == "logdir")
    {
        s_logPathResult = LogWriter::getInstance().getLogPath();
        return s_logPathResult.c_str();
    }
    if (k == "samplertype")
    {
        std::fputs("moved to setString()", stdout);
        return nullptr;
    }
    if (k == "materialsystem")
        return ApiImpl::s_msCreationFunc == &GraphMaterialSystem::create ? "graph" : "default";
    if (k == "textureformathdr")
        return loadFormatName(TextureLoadFormats::s_hdr, true);
    if (k == "textureformatldr")
        return loadFormatName(TextureLoadFormats::s_ldr, false);
    if (k == "globalmipmapenabled")
        std::fputs("deleted, use set1u(tex,mipmap,1);\n", stdout);
    return "";
}

void Api::setGlobalOption(const char*, bool)
{
    s_error.clear();
}
} // namespace Tarnel
