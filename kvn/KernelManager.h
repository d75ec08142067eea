#pragma once

// The kernels an OpenCL device has built, keyed by context, program file,
// kernel name, the checksum of the compile options and, for a program built
// from source texts, a checksum of those texts: the same name built from
// other texts is another kernel. Look-ups, builds and
// removals may come from several threads at once: the map is guarded by one
// mutex, and each key has a build lock of its own, so two threads asking for
// the same kernel build it once while different kernels build in parallel.
// A program built from source texts has a build lock of its own as well, so
// that threads asking for different kernels of one program compile it once:
// the others then load the binary it left in the cache.
#include "kvn/Kernel.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace kvn
{
class DeviceCL;

class KernelManager
{
public:
    KernelManager() = default;
    ~KernelManager() { reset(); }
    KernelManager(const KernelManager&) = delete;
    KernelManager& operator=(const KernelManager&) = delete;

    // The built kernel, building it when needed (from the sources when
    // given, else from the program file under the kernel root, through the
    // binary cache either way); null on failure. useCache false rebuilds:
    // the old record is dropped and the binary cache bypassed.
    const Kernel* query(const DeviceCL* device, const char* file, const char* kernelName, const char* options,
                        const char* const* sources, int32_t nSources, const char* const* dependencies,
                        int32_t nDependencies, bool useCache);
    // True when the kernel is built (from any texts), or its program file has
    // a fresh binary.
    bool find(const DeviceCL* device, const char* file, const char* kernelName, const char* options);
    // Drops the kernel, built from whatever texts, and releases it.
    void remove(const DeviceCL* device, const char* file, const char* kernelName, const char* options);
    // Releases every kernel.
    void reset();

    size_t size() const;

    // "%d%s%s%llx": the context as a signed 32-bit number, the file with
    // ".cl", the kernel name and the options' checksum in hexadecimal (left
    // out when the options are null).
    static std::string makeKey(const DeviceCL* device, const char* file, const char* kernelName, const char* options);
    // makeKey followed by "#" and a 64-bit checksum of the source texts in
    // hexadecimal; makeKey alone without texts.
    static std::string makeKey(const DeviceCL* device, const char* file, const char* kernelName, const char* options,
                               const char* const* sources, int32_t nSources);
    // The options the compiler receives: the default for null, and the
    // optimisation flag on NVIDIA devices.
    static std::string resolveOptions(const DeviceCL* device, const char* options);

private:
    struct Slot
    {
        std::mutex buildMutex;
        std::unique_ptr<Kernel> kernel;
        // Set once the kernel is built; read without the build lock.
        std::atomic<const Kernel*> ready{nullptr};
    };
    std::unique_ptr<Kernel> build(const DeviceCL* device, const char* file, const char* kernelName,
                                  const std::string& options, const char* const* sources, int32_t nSources,
                                  const char* const* dependencies, int32_t nDependencies, bool useCache);

    // The entries of every form of one kernel: the key of makeKey, alone or
    // followed by a source checksum. Called with m_mutex held.
    template <class Visit>
    void forEachForm(const std::string& base, Visit&& visit);
    // The build lock of the program with that binary name.
    std::shared_ptr<std::mutex> programLock(const std::string& binaryPath);

    mutable std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<Slot>> m_kernels;
    // By binary name; guarded by m_mutex.
    std::map<std::string, std::shared_ptr<std::mutex>> m_programLocks;
};
} // namespace kvn
