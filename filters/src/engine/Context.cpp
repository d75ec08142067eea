/*
 * Keeps a context's device, scratch buffers and kernel folders. The source folder is chosen anew
 * at each query from up to three candidates, with an empty string meaning that a candidate is
 * absent. The setters check a folder before they store it, and the destructor empties the buffers
 * while the device still exists.
 */
#include "engine/Context.h"

#include "EnvironmentSettings.h"
#include "engine/FileUtils.h"
#include "interface/Exception.h"

#include <Ferrow.h>
#include <kvn/Device.h>

#include <sys/stat.h>

#ifndef FERROW_DEFAULT_KERNELS_PATH
#define FERROW_DEFAULT_KERNELS_PATH "kernels/opencl/"
#endif

namespace fwx
{
namespace
{
// Raises unless path names an existing directory.
void CheckDirectory(const char* path)
{
    struct stat info = {};
    if (stat(path, &info) != 0)
        FWX_RAISE(FWX_ERROR_IO_ERROR, "Directory not found: %s", path);
    if (!S_ISDIR(info.st_mode))
        FWX_RAISE_CODE(FWX_ERROR_INVALID_PARAMETER);
}

// The variable is read while the library loads, before any context exists.
[[maybe_unused]] const std::string& g_kernelsPathEnvAtLoad = Context::KernelsPathEnv();
} // namespace

const std::string& Context::KernelsPathEnv()
{
    // Evaluated at the first call and then fixed. Joining with an empty part adds the trailing
    // separator but leaves an empty path empty, which GetKernelsPath relies on to skip it.
    static const std::string path = JoinPath(Environment::KernelsPath(), "");
    return path;
}

const std::string& Context::DefaultKernelsPath()
{
    static const std::string path = JoinPath(FERROW_DEFAULT_KERNELS_PATH, "");
    return path;
}

Context::Context(kvn::Device* device, const char* cachePath, int deviceIndex)
    : Object(Kind::Context), m_device(device), m_sharedBuffer(device), m_imageStaging(device),
      m_cachePath(cachePath ? cachePath : KernelsCacheDefault), m_deviceIndex(deviceIndex)
{
}

Context::~Context()
{
    m_imageStaging.Reset();
    m_sharedBuffer.Reset();
}

void Context::DeviceRelease::operator()(kvn::Device* device) const
{
    // This runs from the destructor of the owning pointer, where an escaping exception would end
    // the process.
    try
    {
        device->release();
        delete device;
    }
    catch (...)
    {
        // A context goes whatever its device says.
    }
}

const std::string& Context::GetKernelsPath() const
{
    if (!KernelsPathEnv().empty())
        return KernelsPathEnv();
    if (!m_kernelsSourcePath.empty())
        return m_kernelsSourcePath;
    return DefaultKernelsPath();
}

void Context::SetKernelsSourcePath(const char* path)
{
    if (!path)
    {
        m_kernelsSourcePath.clear();
        return;
    }
    CheckDirectory(path);
    m_kernelsSourcePath = JoinPath("", path);
}

void Context::SetKernelsCachePath(const char* path)
{
    if (!path)
    {
        m_cachePath = KernelsCacheDefault;
        return;
    }
    CheckDirectory(path);
    // The inner join gives the folder its trailing separator, the outer one appends the cache
    // folder and a separator of its own.
    m_cachePath = JoinPath(JoinPath("", path), KernelsCacheDefault);
}
} // namespace fwx
