#pragma once

// The kernels an OpenCL device has built, keyed by context, program file,
// kernel name, the checksum of the compile options and, for a program built
// from source texts, a checksum of those texts: the same name built from
// other texts is another kernel. Look-ups, builds and
// removals may come from several threads at once: the map is guarded by one
// mutex, and each key has a build lock of its own, so two threads asking for
// the same kernel build it once while different kernels build in parallel.
// A program built from source texts has a record of its own as well, with a
// build lock: threads asking for different kernels of one program compile it
// once and make their kernels from the program it left there.
//
// A program compiled from source reaches the binary cache later: asking the
// runtime for a program's binary can make it generate native code for every
// kernel of the program, which would stall the first render, and a runtime
// may hold its compiler lock meanwhile, which would stall the launches of
// renders going on. The compiled programs wait until the manager goes (the
// device's release) or until writeBinaries is called, which writes them on
// a background thread or, with wait, before it returns.
#include "kvn/Clew.h"
#include "kvn/Kernel.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace kvn
{
class DeviceCL;

class KernelManager
{
public:
    KernelManager() = default;
    ~KernelManager();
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
    // Releases every kernel and program (after writing the binaries still
    // waiting).
    void reset();
    // Writes the binaries of the programs compiled since the last call to the
    // cache on the manager's background thread; wait also blocks until every
    // binary asked for so far is written.
    void writeBinaries(bool wait);
    // Programs compiled whose binaries are not written yet.
    size_t pendingBinaries() const;

    size_t size() const;

    // Changes whenever a kernel this manager handed out may have been
    // released (remove, reset, a rebuild); unique across the managers of
    // the process, so (device, generation) names one set of live kernels
    // and a caller may keep the pointers it got while the value holds.
    uint64_t generation() const { return m_generation.load(std::memory_order_acquire); }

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
    // A program built from source texts: built once, its kernels made from it.
    struct ProgramSlot
    {
        ~ProgramSlot();
        std::mutex buildMutex;
        cl_program program = nullptr; // guarded by buildMutex
    };
    // The record of the program with that binary name in the device's context.
    std::shared_ptr<ProgramSlot> programSlot(const DeviceCL* device, const std::string& binaryPath);
    // The program of the texts: the one built before, the cached binary, or a
    // new compile (whose binary write is queued). Null on a failure. The
    // caller owns one reference.
    cl_program buildProgram(const DeviceCL* device, const char* file, const std::string& options,
                            const char* const* sources, int32_t nSources, const char* const* dependencies,
                            int32_t nDependencies, bool useCache);

    struct PendingBinary
    {
        const DeviceCL* device;
        cl_program program; // one reference of its own
        std::string path;
    };
    void queueBinary(const DeviceCL* device, cl_program program, const std::string& binaryPath);
    // Takes the released writes one by one and writes them until stopped.
    void writerLoop();
    // Writes one released write taken under the lock; false when none is left.
    bool writeOne(std::unique_lock<std::mutex>& lock);
    void stopWriter();

    static uint64_t nextGeneration();
    void releasing() { m_generation.store(nextGeneration(), std::memory_order_release); }
    std::atomic<uint64_t> m_generation{nextGeneration()};

    mutable std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<Slot>> m_kernels;
    // By context and binary name; guarded by m_mutex.
    std::map<std::string, std::shared_ptr<ProgramSlot>> m_programs;

    // The binary writes: m_held waits for writeBinaries, m_released for the
    // writer thread; m_writing counts writes under way. All under m_writeMutex.
    mutable std::mutex m_writeMutex;
    std::condition_variable m_writeReady;
    std::condition_variable m_writeDone;
    std::deque<PendingBinary> m_held;
    std::deque<PendingBinary> m_released;
    int m_writing = 0;
    bool m_stopWriter = false;
    std::thread m_writer;
};
} // namespace kvn
