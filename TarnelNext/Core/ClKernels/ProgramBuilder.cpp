/*
 * Turns a program and kernel name into a built kernel, choosing between two sources of program
 * text. The path from programPath is first tried as a file under the developer's root; if there is
 * none, the embedded texts go to the device layer under that same path. The root is kept by kvn,
 * not here, so a call to setDeveloperKernelRoot affects later lookups by getProgramKernel on any
 * device.
 */
#include "Core/ClKernels/ProgramBuilder.h"

#include "Common/LogWriter.h"

#include "kvn/Device.h"
#include "kvn/DeviceUtils.h"
#include "kvn/KernelCache.h"

#include <filesystem>
#include <system_error>

namespace TarnelNext::ClKernels
{
namespace
{
// The program file under the developer's root, when one is set and the file
// is a regular file inside it; else empty. The prefix's "../" climbs out of
// the working folder of a developer's build, so under the root the path
// starts at the source tree's top.
std::string developerFile(const std::string& path)
{
    const std::string root = kvn::getKernelRoot();
    if (root.empty())
        return {};
    // Each leading "../" goes, however many there are: "../../TarnelNext/Core/a" becomes
    // "TarnelNext/Core/a".
    std::string inTree = path;
    while (inTree.rfind("../", 0) == 0)
        inTree.erase(0, 3);
    const std::string file = (std::filesystem::path(root) / inTree).string();
    // The extension is added for this check only; the caller gets the name without it, in the same
    // form as the embedded path.
    const std::string resolved = kvn::cachefile::resolveSourcePath(file + ".cl");
    std::error_code error;
    if (resolved.empty() || !std::filesystem::is_regular_file(resolved, error))
        return {};
    return file;
}
} // namespace

std::string programPath(Program program, int32_t deviceType)
{
    return kernelPrefixPath().getSourcePath(programName(program), deviceType);
}

BuildStatus getProgramKernel(const kvn::Device* device, Program program, const char* kernelName, const char* options,
                             const kvn::Kernel*& kernel)
{
    // Cleared before any test, so that each failing return leaves the caller a null kernel and not
    // an old one.
    kernel = nullptr;
    if (!device || device->m_type != kvn::DEVICE_TYPE_CL || !kernelName)
    {
        LogWriter::getInstance().print(LOG_ERROR, "%s: no OpenCL device to build %s on\n", programName(program),
                                       kernelName ? kernelName : "(null)");
        return BuildStatus::NoDevice;
    }
    const std::string path = programPath(program, device->m_type);
    const std::string file = developerFile(path);
    if (!file.empty())
        kernel = device->getKernel(file.c_str(), kernelName, options, nullptr, 0, nullptr, 0, true);
    else
    {
        const SourceList sources = programSources(program);
        kernel = device->getKernel(path.c_str(), kernelName, options, sources.m_texts, sources.m_count, nullptr, 0,
                                   true);
    }
    if (kernel)
        return BuildStatus::Ok;
    LogWriter::getInstance().print(LOG_ERROR, "%s: kernel %s did not build\n", programName(program), kernelName);
    return BuildStatus::BuildFailed;
}

bool setDeveloperKernelRoot(const char* absoluteFolder)
{
    if (!absoluteFolder || !*absoluteFolder)
    {
        kvn::setKernelRoot("");
        return true;
    }
    const std::filesystem::path folder(absoluteFolder);
    std::error_code error;
    if (!folder.is_absolute() || !std::filesystem::is_directory(folder, error))
    {
        LogWriter::getInstance().print(LOG_ERROR, "kernel root refused: %s is not an absolute folder\n",
                                       absoluteFolder);
        return false;
    }
    // Normalised by text alone, without following links: "/src/a/../tree" is stored as
    // "/src/tree".
    kvn::setKernelRoot(folder.lexically_normal().string());
    return true;
}
} // namespace TarnelNext::ClKernels
