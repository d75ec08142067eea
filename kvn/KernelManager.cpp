/*
 * Hands out OpenCL kernels from two levels of records: a Slot per kernel key and a ProgramSlot per
 * program binary name, each with its own build lock. A query finds or creates its Slot under
 * m_mutex, then builds under the Slot's lock, taking the program from its ProgramSlot, the disk
 * cache or a compile. Freshly compiled programs move from m_held to m_released when writeBinaries
 * is called, and are then written by the background thread or the waiting caller. The build locks
 * are taken before m_mutex, never while it is held, so that slow builds do not block other
 * look-ups.
 */
#include "kvn/KernelManager.h"

#include "kvn/BuildFailures.h"
#include "kvn/Checksum.h"
#include "kvn/DeviceCL.h"
#include "kvn/KernelBuilderCL.h"
#include "kvn/KernelCache.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <string_view>
#include <system_error>
#include <vector>

namespace kvn
{
Kernel::~Kernel()
{
    if (m_kernel) __clewReleaseKernel(m_kernel);
}

uint64_t KernelManager::nextGeneration()
{
    // One counter serves all managers, and the first value given out is 1, so 0 can stand for no
    // generation in a caller.
    static std::atomic<uint64_t> counter{0};
    return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::string KernelManager::makeKey(const DeviceCL* device, const char* file, const char* kernelName,
                                   const char* options)
{
    const int32_t context = static_cast<int32_t>(reinterpret_cast<intptr_t>(device ? device->getContext() : nullptr));
    // Context 16, file "blur", kernel "run" and null options give "16blur.clrun"; with options,
    // their checksum follows directly.
    std::string key = std::to_string(context) + (file ? file : "") + ".cl" + (kernelName ? kernelName : "");
    if (options)
    {
        char hex[24];
        std::snprintf(hex, sizeof(hex), "%llx",
                      static_cast<unsigned long long>(checksum(options, static_cast<int64_t>(std::strlen(options)))));
        key += hex;
    }
    return key;
}

std::string KernelManager::makeKey(const DeviceCL* device, const char* file, const char* kernelName,
                                   const char* options, const char* const* sources, int32_t nSources)
{
    std::string key = makeKey(device, file, kernelName, options);
    if (!sources || nSources <= 0) return key;
    // A fast hash: it runs on every look-up, over texts of some hundred
    // kilobytes.
    uint64_t h = 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(nSources);
    for (int32_t i = 0; i < nSources; ++i)
    {
        // A null text counts as an empty one. Multiplying between texts makes their order matter,
        // and adding the length mixes in where one text ends.
        const std::string_view text = sources[i] ? std::string_view(sources[i]) : std::string_view();
        h = (h ^ std::hash<std::string_view>{}(text)) * 0x100000001B3ull + text.size();
    }
    char hex[24];
    std::snprintf(hex, sizeof(hex), "#%llx", static_cast<unsigned long long>(h));
    return key + hex;
}

template <class Visit>
void KernelManager::forEachForm(const std::string& base, Visit&& visit)
{
    // The map is sorted, so the keys that begin with base lie side by side from lower_bound on,
    // and the first key without that prefix ends the walk.
    for (auto it = m_kernels.lower_bound(base); it != m_kernels.end();)
    {
        const std::string& key = it->first;
        if (key.compare(0, base.size(), base) != 0) break;
        // The successor is taken before the visit because the visitor may erase the current entry,
        // as remove does.
        auto next = std::next(it);
        // For base "16blur.clrun" this accepts "16blur.clrun" and "16blur.clrun#a1" but passes
        // over "16blur.clrun2", which belongs to another kernel.
        if (key.size() == base.size() || key[base.size()] == '#') visit(it);
        it = next;
    }
}

std::string KernelManager::resolveOptions(const DeviceCL* device, const char* options)
{
    std::string resolved = options ? options : KernelBuilderCLImpl::kDefaultQueryOptions;
    if (device && device->m_vendor == VENDOR_NVIDIA) resolved += " -cl-nv-opt-level=2";
    return resolved;
}

const Kernel* KernelManager::query(const DeviceCL* device, const char* file, const char* kernelName,
                                   const char* options, const char* const* sources, int32_t nSources,
                                   const char* const* dependencies, int32_t nDependencies, bool useCache)
{
    if (!device || !kernelName) return nullptr;
    // The key uses the options as the caller gave them, before resolveOptions, so that find and
    // remove reach the same entry from the same arguments.
    const std::string key = makeKey(device, file, kernelName, options, sources, nSources);
    std::shared_ptr<Slot> slot;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!useCache && m_kernels.erase(key) != 0) releasing();
        std::shared_ptr<Slot>& entry = m_kernels[key];
        if (!entry) entry = std::make_shared<Slot>();
        // This copy keeps the record alive through the build even if remove or reset takes it out
        // of the map meanwhile.
        slot = entry;
    }

    {
        // m_mutex is free again here, so only threads that want this same key wait; they then find
        // the kernel set and skip the build.
        std::lock_guard<std::mutex> buildLock(slot->buildMutex);
        if (!slot->kernel)
            slot->kernel = build(device, file, kernelName, resolveOptions(device, options), sources, nSources,
                                 dependencies, nDependencies, useCache);
        if (slot->kernel)
        {
            // Pairs with the acquire load in find, which can thus see a finished kernel without
            // waiting for a build under way.
            slot->ready.store(slot->kernel.get(), std::memory_order_release);
            return slot->kernel.get();
        }
    }
    // A failed build leaves no record: a later query tries again.
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_kernels.find(key);
    // Another thread may have put a new record under this key since, so the entry goes only if it
    // is still the one that failed.
    if (it != m_kernels.end() && it->second == slot) m_kernels.erase(it);
    return nullptr;
}

std::unique_ptr<Kernel> KernelManager::build(const DeviceCL* device, const char* file, const char* kernelName,
                                             const std::string& options, const char* const* sources,
                                             int32_t nSources, const char* const* dependencies, int32_t nDependencies,
                                             bool useCache)
{
    cl_program program = nullptr;
    if (!sources || nSources <= 0)
    {
        if (!KernelBuilderCLImpl::setFromFile(device, file, options.c_str(), true, useCache, dependencies,
                                              nDependencies, program))
            return nullptr;
    }
    else
        program = buildProgram(device, file, options, sources, nSources, dependencies, nDependencies, useCache);
    if (!program) return nullptr;

    cl_int status = CL_SUCCESS;
    cl_kernel kernel = __clewCreateKernel(program, kernelName, &status);
    // The kernel keeps the program alive.
    __clewReleaseProgram(program);
    if (status != CL_SUCCESS || !kernel)
    {
        if (kernel) __clewReleaseKernel(kernel);
        return nullptr;
    }
    return std::make_unique<Kernel>(kernel, kernelName);
}

cl_program KernelManager::buildProgram(const DeviceCL* device, const char* file, const std::string& options,
                                       const char* const* sources, int32_t nSources,
                                       const char* const* dependencies, int32_t nDependencies, bool useCache)
{
    // The binary name also identifies the program in memory and in BuildFailures, so it is
    // computed even when no file name is given and nothing goes to disk.
    std::string binaryPath;
    const bool cacheable = file && file[0] != '\0';
    KernelBuilderCLImpl::getBinaryFileName(device, file ? file : "", options.c_str(), sources, nSources, binaryPath);
    // A program that did not build is not compiled again.
    if (BuildFailures::known(binaryPath)) return nullptr;
    // One thread at a time builds or loads this program; a thread that
    // waited finds the program the first one built (or its failure).
    const std::shared_ptr<ProgramSlot> slot = programSlot(device, binaryPath);
    std::lock_guard<std::mutex> programHold(slot->buildMutex);
    // Checked again because the thread that held the lock until now may have just recorded a
    // failure.
    if (BuildFailures::known(binaryPath)) return nullptr;
    cl_program program = nullptr;
    if (useCache && slot->program)
        program = slot->program;
    else
    {
        if (cacheable)
        {
            const bool fresh = KernelBuilderCLImpl::isProgramFresh(binaryPath, std::string(file) + ".cl",
                                                                   dependencies, nDependencies);
            KernelBuilderCLImpl::createDirectory(getCacheDirectory());
            if (useCache && fresh) program = KernelBuilderCLImpl::loadFromCache(device, binaryPath, options.c_str());
        }
        if (!program)
        {
            std::string buildLog;
            program =
                KernelBuilderCLImpl::setFromStringListsImpl(device, sources, nSources, options.c_str(), &buildLog);
            // Only a failure that left a build log is remembered; one without a log may be tried
            // again by the next query.
            if (!program && !buildLog.empty()) BuildFailures::remember(binaryPath, buildLog);
            // A program loaded from the cache does not get here, so its binary is not written a
            // second time.
            if (program && cacheable) queueBinary(device, program, binaryPath);
        }
        if (!program) return nullptr;
        // The old program is let go only once its replacement exists; a failed rebuild returns
        // above and leaves the record as it was.
        if (slot->program) __clewReleaseProgram(slot->program);
        slot->program = program;
    }
    // One reference for the caller; the record keeps its own.
    __clewRetainProgram(program);
    return program;
}

KernelManager::ProgramSlot::~ProgramSlot()
{
    if (program) __clewReleaseProgram(program);
}

std::shared_ptr<KernelManager::ProgramSlot> KernelManager::programSlot(const DeviceCL* device,
                                                                       const std::string& binaryPath)
{
    const std::string key =
        std::to_string(reinterpret_cast<intptr_t>(device ? device->getContext() : nullptr)) + "|" + binaryPath;
    std::lock_guard<std::mutex> lock(m_mutex);
    std::shared_ptr<ProgramSlot>& entry = m_programs[key];
    if (!entry) entry = std::make_shared<ProgramSlot>();
    return entry;
}

void KernelManager::queueBinary(const DeviceCL* device, cl_program program, const std::string& binaryPath)
{
    // The queue's own reference lets the program outlive its ProgramSlot, for example across a
    // reset; writeOne gives it back after the write.
    __clewRetainProgram(program);
    std::lock_guard<std::mutex> lock(m_writeMutex);
    m_held.push_back({device, program, binaryPath});
}

void KernelManager::writeBinaries(bool wait)
{
    std::unique_lock<std::mutex> lock(m_writeMutex);
    if (!m_held.empty())
    {
        for (PendingBinary& item : m_held) m_released.push_back(std::move(item));
        m_held.clear();
        // The thread starts with the first call that has something to write and does not wait;
        // later calls reuse it.
        if (!wait && !m_writer.joinable())
        {
            try
            {
                m_writer = std::thread(&KernelManager::writerLoop, this);
            }
            catch (const std::system_error&)
            {
                // No thread to be had: the caller writes the binaries now.
                wait = true;
            }
        }
        if (!wait) m_writeReady.notify_one();
    }
    if (!wait) return;
    // The caller writes what the background thread has not taken yet.
    while (writeOne(lock)) {}
    // The queue is empty by now, but another thread may still be writing an item it took earlier.
    m_writeDone.wait(lock, [this] { return m_writing == 0; });
}

size_t KernelManager::pendingBinaries() const
{
    std::lock_guard<std::mutex> lock(m_writeMutex);
    return m_held.size() + m_released.size() + static_cast<size_t>(m_writing);
}

bool KernelManager::writeOne(std::unique_lock<std::mutex>& lock)
{
    // The lock must be held on entry and is held again on return. It is released during the write
    // so that queueBinary and pendingBinaries need not wait for the runtime or the disk.
    if (m_released.empty()) return false;
    PendingBinary item = std::move(m_released.front());
    m_released.pop_front();
    // Raised before the unlock, so that an item that has left the queue still counts as pending.
    ++m_writing;
    lock.unlock();
    KernelBuilderCLImpl::cacheBinaryToFile(item.device, item.program, item.path);
    __clewReleaseProgram(item.program);
    lock.lock();
    --m_writing;
    m_writeDone.notify_all();
    return true;
}

void KernelManager::writerLoop()
{
    std::unique_lock<std::mutex> lock(m_writeMutex);
    for (;;)
    {
        // The predicate is tested before sleeping, so work released before the thread got here is
        // not missed.
        m_writeReady.wait(lock, [this] { return m_stopWriter || !m_released.empty(); });
        if (m_stopWriter) return;
        writeOne(lock);
    }
}

void KernelManager::stopWriter()
{
    {
        // Setting the flag under the lock keeps it from falling between the writer's test and its
        // sleep. The join must come after the unlock, since the writer needs this mutex to wake up
        // and leave.
        std::lock_guard<std::mutex> lock(m_writeMutex);
        m_stopWriter = true;
    }
    m_writeReady.notify_all();
    if (m_writer.joinable()) m_writer.join();
    std::lock_guard<std::mutex> lock(m_writeMutex);
    // Cleared after the join so that a thread started later does not stop at once.
    m_stopWriter = false;
}

bool KernelManager::find(const DeviceCL* device, const char* file, const char* kernelName, const char* options)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        bool built = false;
        forEachForm(makeKey(device, file, kernelName, options), [&](auto it) {
            built = built || it->second->ready.load(std::memory_order_acquire) != nullptr;
        });
        if (built) return true;
    }
    if (!device || !file) return false;
    // Only a program read from disk has a name without its sources.
    std::string binaryPath;
    KernelBuilderCLImpl::getBinaryFileName(device, file, resolveOptions(device, options).c_str(), nullptr, 0,
                                           binaryPath);
    return KernelBuilderCLImpl::isFileUpToDate(binaryPath, cachefile::resolveSourcePath(std::string(file) + ".cl"));
}

void KernelManager::remove(const DeviceCL* device, const char* file, const char* kernelName, const char* options)
{
    // Declared before the lock and so destroyed after it: the kernels held only here are released
    // once m_mutex is free. reset orders its locals the same way.
    std::vector<std::shared_ptr<Slot>> dropped;
    std::lock_guard<std::mutex> lock(m_mutex);
    forEachForm(makeKey(device, file, kernelName, options), [&](auto it) {
        dropped.push_back(std::move(it->second));
        m_kernels.erase(it);
    });
    if (!dropped.empty()) releasing();
}

KernelManager::~KernelManager()
{
    // reset drains the write queue first, because the writer leaves without taking more items once
    // told to stop. The thread must be joined before m_writer is destroyed, or the process would
    // terminate.
    reset();
    stopWriter();
}

void KernelManager::reset()
{
    // The binaries of what was compiled are kept.
    writeBinaries(true);
    std::map<std::string, std::shared_ptr<Slot>> dropped;
    std::map<std::string, std::shared_ptr<ProgramSlot>> programs;
    std::lock_guard<std::mutex> lock(m_mutex);
    dropped.swap(m_kernels);
    // A build still running holds its own reference to its program's record.
    programs.swap(m_programs);
    releasing();
}

size_t KernelManager::size() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Includes records whose kernel is still being built.
    return m_kernels.size();
}
} // namespace kvn
