#pragma once

// A filter context: the one compute device that the objects made in it run
// on (owned), the folder kernel sources are read from, the folder compiled
// kernels are cached in, and the device scratch buffer that all its filters
// share, with the packed copies its filters run on for images whose rows
// are padded.
#include "engine/ImageStaging.h"
#include "engine/Object.h"
#include "engine/SharedBuffer.h"

#include <memory>
#include <string>

namespace kvn
{
class Device;
}

namespace fwx
{
// The default cache folder, and the folder placed inside a cache folder
// that is set explicitly.
inline constexpr char KernelsCacheDefault[] = "kernelsCache";

class Context : public Object
{
public:
    // Takes ownership of device. The cache path is cachePath as given (no
    // separator added, no check), "kernelsCache" when null; no kernel source
    // folder of its own; the scratch buffer starts unallocated.
    Context(kvn::Device* device, const char* cachePath, int deviceIndex);
    // Frees the scratch buffer, then releases and deletes the device.
    ~Context() override;

    kvn::Device* GetDevice() const { return m_device.get(); }
    const char* GetCachePath() const { return m_cachePath.c_str(); }
    // The first that is not empty: FWX_KERNELS_PATH as read at load, the
    // context's own source folder, the build tree's kernel folder.
    const std::string& GetKernelsPath() const;
    int GetDeviceIndex() const { return m_deviceIndex; }
    SharedBuffer& GetSharedBuffer() { return m_sharedBuffer; }
    ImageStaging& GetImageStaging() { return m_imageStaging; }

    // Null clears the context's own folder. Otherwise path must name a
    // directory: FWX_ERROR_IO_ERROR "Directory not found: <path>" when it
    // cannot be queried, FWX_ERROR_INVALID_PARAMETER when it is no
    // directory; the old value stays on failure. Stored with a trailing
    // separator.
    void SetKernelsSourcePath(const char* path);
    // Null gives "kernelsCache". Otherwise the same checks, and the cache
    // path becomes the folder kernelsCache inside path, with a trailing
    // separator (/tmp gives /tmp/kernelsCache/). The folder itself is made
    // by the device layer when it first builds a program, private to the
    // user.
    void SetKernelsCachePath(const char* path);

    // FWX_KERNELS_PATH as read when the library was loaded, with a trailing
    // separator; empty when unset.
    static const std::string& KernelsPathEnv();
    // The build tree's kernel source folder, with a trailing separator.
    static const std::string& DefaultKernelsPath();

private:
    struct DeviceRelease
    {
        void operator()(kvn::Device* device) const;
    };

    // Declared before the scratch buffers, so that the buffers go first.
    std::unique_ptr<kvn::Device, DeviceRelease> m_device;
    SharedBuffer m_sharedBuffer;
    ImageStaging m_imageStaging;
    std::string m_cachePath;
    std::string m_kernelsSourcePath;
    int m_deviceIndex;
};
} // namespace fwx
