/*
 * Turns OpenCL C source into built programs and keeps their binaries on disk. setFromFile names
 * the cache file, compares file times and tries loadFromCache; failing that, it reads the source,
 * compiles it through setFromStringListsImpl and stores the result with cacheBinaryToFile. Each
 * binary is paired with a check value that is written after it and read before it, so a
 * half-finished update is not taken for a valid entry. The functions keep no state in memory
 * between calls; what persists is in the files.
 */
#include "kvn/KernelBuilderCL.h"

#include "kvn/Checksum.h"
#include "kvn/DeviceCL.h"
#include "kvn/KernelCache.h"
#include "kvn/Log.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <vector>

namespace kvn
{
namespace
{
// Calls the device's build-progress callback with 1 now and 0 at the end of
// the scope, on every path.
class BuildProgress
{
public:
    explicit BuildProgress(const DeviceCL* device) : m_device(device) { notify(1); }
    ~BuildProgress() { notify(0); }
    BuildProgress(const BuildProgress&) = delete;
    BuildProgress& operator=(const BuildProgress&) = delete;

private:
    void notify(int32_t state) const
    {
        // The null test matters because setFromStringListsImpl creates this object before it has
        // checked its device.
        if (m_device && m_device->m_buildCallback) m_device->m_buildCallback(state, m_device->m_callbackData);
    }
    const DeviceCL* m_device;
};

std::string baseName(const char* file)
{
    const char* base = file;
    // Both separators are handled: "dir\sub/fill.cl" loses "dir\" here and "sub/" in the next
    // step, leaving "fill.cl".
    if (const char* slash = std::strrchr(base, '\\')) base = slash + 1;
    if (const char* slash = std::strrchr(base, '/')) base = slash + 1;
    return base;
}

std::string programPath(const char* file, bool appendCl)
{
    std::string path = appendCl ? std::string(file) + ".cl" : std::string(file);
    if (path.size() > 255) path.resize(255);
    return path;
}

void writeCheckValue(const std::string& binaryPath, uint64_t value)
{
    unsigned char bytes[8];
    // Shifting fixes the byte order whatever the host's is: 0x01020304 is stored as 04 03 02 01 00
    // 00 00 00.
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    cachefile::writeFileAtomically(binaryPath + ".check", bytes, sizeof(bytes));
}

uint64_t readCheckValue(const std::string& binaryPath)
{
    std::vector<char> bytes;
    // A short file reads as 0, the same as a missing one, so a truncated check value never
    // validates a binary.
    if (!cachefile::readFile(binaryPath + ".check", bytes) || bytes.size() < 8) return 0;
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value |= static_cast<uint64_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
    return value;
}
} // namespace

uint32_t KernelBuilderCLImpl::hashBin(const void* bytes, unsigned length)
{
    OneAtATimeHash hash;
    hash.add(bytes, length);
    return hash.finish();
}

void KernelBuilderCLImpl::hashString(const void* bytes, unsigned length, char* out)
{
    std::snprintf(out, 9, "%08x", hashBin(bytes, length));
}

void KernelBuilderCLImpl::createDirectory(const std::string& path) { cachefile::createDirectory(path); }

void KernelBuilderCLImpl::getBinaryFileName(const DeviceCL* device, const char* file, const char* options,
                                            const char* const* sources, int32_t nSources, std::string& out)
{
    std::string hash = "0x0";
    if (file && options)
    {
        OneAtATimeHash h;
        h.add(file, std::strlen(file));
        h.add(options, std::strlen(options));
        // Embedded text takes part because it has no file time to compare. For a program on disk
        // setFromFile passes no sources and leaves edits to isProgramFresh.
        for (int32_t i = 0; sources && i < nSources; ++i)
        {
            if (sources[i]) h.add(sources[i], std::strlen(sources[i]));
        }
        char text[16];
        std::snprintf(text, sizeof(text), "%08x", h.finish());
        hash = text;
    }
    char version[24];
    std::snprintf(version, sizeof(version), "%016llX", static_cast<unsigned long long>(device->m_version));
    char name[Device::kNameSize];
    device->getDeviceName(name);
    out = getCacheDirectory() + "/" + baseName(file ? file : "") + "-" + hash + ".v." + version + "." +
          cachefile::sanitizeNameComponent(name) + "." + cachefile::sanitizeNameComponent(device->m_driverVersion) +
          "_64.bin";
}

bool KernelBuilderCLImpl::isFileUpToDate(const std::string& binaryPath, const std::string& sourcePath)
{
    struct stat binary = {}, source = {};
    if (stat(binaryPath.c_str(), &binary) != 0) return false;
    // A binary without its source is accepted, so a program can be loaded from the cache alone.
    if (sourcePath.empty() || stat(sourcePath.c_str(), &source) != 0) return true;
    // Times are compared in whole seconds, so equal ones count as stale: with a binary from second
    // 100, a source from second 100 could have been saved after it, while one from second 99 is
    // older.
    return source.st_mtime < binary.st_mtime;
}

bool KernelBuilderCLImpl::isProgramFresh(const std::string& binaryPath, const std::string& sourceFile,
                                         const char* const* dependencies, int32_t nDependencies)
{
    if (!isFileUpToDate(binaryPath, cachefile::resolveSourcePath(sourceFile))) return false;
    for (int32_t i = 0; dependencies && i < nDependencies; ++i)
    {
        // An included file can change the program without changing the main file's time, so each
        // named dependency is checked. Null entries are skipped, and one that cannot be found does
        // not make the binary stale.
        if (dependencies[i] && !isFileUpToDate(binaryPath, cachefile::resolveSourcePath(dependencies[i])))
            return false;
    }
    return true;
}

std::string KernelBuilderCLImpl::handleBuildError(cl_device_id device, cl_program program, int32_t)
{
    size_t size = 0;
    cl_int status = __clewGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, 0, nullptr, &size);
    // A size the runtime cannot mean would wrap round the terminator's byte.
    if (size == SIZE_MAX) size = 0;
    // The extra zero byte ends the text even if the second query fails, so printing it and
    // converting it to a string stay within the vector.
    std::vector<char> text(size + 1, '\0');
    if (status == CL_SUCCESS && size > 0)
        status = __clewGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, size, text.data(), nullptr);
    log(LOG_CAT_ERROR, "CL Kernel Load Failure: %d\n", static_cast<int>(status));
    log(LOG_CAT_ERROR, "%s\n", text.data());
    std::printf("%s\n", text.data());
    return text.data();
}

cl_program KernelBuilderCLImpl::setFromStringListsImpl(const DeviceCL* device, const char* const* sources, int32_t n,
                                                       const char* options, std::string* buildLog)
{
    BuildProgress progress(device);
    if (!device || !device->isValid() || !sources || n <= 0 || n > kMaxSources) return nullptr;
    std::vector<size_t> lengths(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
    {
        if (!sources[i]) return nullptr;
        lengths[static_cast<size_t>(i)] = std::strlen(sources[i]);
    }
    cl_int status = CL_SUCCESS;
    std::string text;
    // A build that fails without a single diagnostic failed in the compiler's
    // own machinery (its cache folder is shared with other processes building
    // at the same moment), not in the source: it is tried once more.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        status = CL_SUCCESS;
        cl_program program = __clewCreateProgramWithSource(device->m_context, static_cast<cl_uint>(n),
                                                           const_cast<const char**>(sources), lengths.data(), &status);
        if (status == CL_SUCCESS && program)
            status = __clewBuildProgram(program, 1, &device->m_deviceId, options, nullptr, nullptr);
        if (status == CL_SUCCESS && program) return program;
        if (!program)
        {
            log(LOG_CAT_ERROR, "CL Kernel Load Failure: %d\n", static_cast<int>(status));
            break;
        }
        text = handleBuildError(device->m_deviceId, program, 0);
        __clewReleaseProgram(program);
        // Only a silent build failure leads to the second attempt: a log containing "error" blames
        // the source, and any other status ends the loop at once.
        if (status != CL_BUILD_PROGRAM_FAILURE || text.find("error") != std::string::npos) break;
    }
    // A failure without text still gives the caller something to show, for example "OpenCL status
    // -11" for CL_BUILD_PROGRAM_FAILURE.
    if (buildLog) *buildLog = text.empty() ? "OpenCL status " + std::to_string(status) : text;
    return nullptr;
}

cl_program KernelBuilderCLImpl::loadFromCache(const DeviceCL* device, const std::string& binaryPath,
                                              const char* options)
{
    if (!cachefile::mayLoadFrom(getCacheDirectory())) return nullptr;
    const uint64_t stored = readCheckValue(binaryPath);
    if (stored == 0) return nullptr;
    std::vector<char> binary;
    if (!cachefile::readFile(binaryPath, binary) || binary.empty()) return nullptr;
    const uint64_t computed = static_cast<uint64_t>(checksum(binary.data(), static_cast<int64_t>(binary.size())));
    if (computed != stored)
    {
        std::printf("kvn::checksum doesn't match %llx : %llx\n", static_cast<unsigned long long>(computed),
                    static_cast<unsigned long long>(stored));
        return nullptr;
    }
    const size_t size = binary.size();
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(binary.data());
    // Two results come back: status for the call itself and binaryStatus for this device's binary.
    // When only the second reports a failure it is copied into status, so the log line at the end
    // names the cause.
    cl_int binaryStatus = CL_SUCCESS, status = CL_SUCCESS;
    cl_program program =
        __clewCreateProgramWithBinary(device->m_context, 1, &device->m_deviceId, &size, &bytes, &binaryStatus, &status);
    if (status == CL_SUCCESS && binaryStatus == CL_SUCCESS && program)
        status = __clewBuildProgram(program, 1, &device->m_deviceId, options, nullptr, nullptr);
    else if (status == CL_SUCCESS)
        status = binaryStatus;
    if (status == CL_SUCCESS && program)
    {
        log(LOG_CAT_DEBUG, "Cached file loaded %s\n", binaryPath.c_str());
        return program;
    }
    // A binary that does not build here is no cache entry: the caller
    // compiles from source and writes the cache again.
    if (program)
    {
        handleBuildError(device->m_deviceId, program, 0);
        __clewReleaseProgram(program);
    }
    log(LOG_CAT_ERROR, "Cached binary %s does not load (%s); compiling from source\n", binaryPath.c_str(),
        clewErrorString_tarnel(status));
    return nullptr;
}

void KernelBuilderCLImpl::cacheBinaryToFile(const DeviceCL* device, cl_program program, const std::string& binaryPath)
{
    size_t size = 0;
    if (__clewGetProgramInfo(program, CL_PROGRAM_BINARY_SIZES, sizeof(size), &size, nullptr) != CL_SUCCESS || size == 0)
    {
        log(LOG_CAT_ERROR, "Program binary for %s not available; not cached\n", binaryPath.c_str());
        return;
    }
    std::vector<unsigned char> binary(size);
    // One device per program means one size and one pointer are enough. The query fills the memory
    // that the pointers lead to, and its size argument is that of the pointer array, not of the
    // binary.
    unsigned char* slots[1] = {binary.data()};
    if (__clewGetProgramInfo(program, CL_PROGRAM_BINARIES, sizeof(slots), slots, nullptr) != CL_SUCCESS)
    {
        log(LOG_CAT_ERROR, "Program binary for %s not available; not cached\n", binaryPath.c_str());
        return;
    }
    (void)device;
    if (!cachefile::writeFileAtomically(binaryPath, binary.data(), binary.size()))
    {
        log(LOG_CAT_ERROR, "Cached file %s could not be written\n", binaryPath.c_str());
        return;
    }
    log(LOG_CAT_DEBUG, "Cached file created %s\n", binaryPath.c_str());
    // Comes last, once the binary is in place. If the process stops in between, an older check
    // value does not fit the new binary and loadFromCache refuses the pair.
    writeCheckValue(binaryPath, static_cast<uint32_t>(checksum(binary.data(), static_cast<int64_t>(binary.size()))));
}

bool KernelBuilderCLImpl::setFromFile(const DeviceCL* device, const char* file, const char* options, bool appendCl,
                                      bool useCache, const char* const* dependencies, int32_t nDependencies,
                                      cl_program& program)
{
    // Resolved before the cache name is made, so null and the spelled-out default share one cache
    // file.
    if (!options) options = kDefaultFileOptions;
    if (!device || !file) return false;
    const std::string source = programPath(file, appendCl);
    // When this goes on to compile, setFromStringListsImpl opens its own scope inside this one, so
    // the callback sees 1, 1, 0, 0.
    BuildProgress progress(device);

    std::string binaryPath;
    getBinaryFileName(device, file, options, nullptr, 0, binaryPath);
    const bool fresh = isProgramFresh(binaryPath, source, dependencies, nDependencies);
    createDirectory(getCacheDirectory());
    if (useCache && fresh)
    {
        if (cl_program cached = loadFromCache(device, binaryPath, options))
        {
            // The old program is released only once its replacement is in hand, so a cache miss
            // leaves the caller's program usable.
            if (program) __clewReleaseProgram(program);
            program = cached;
            return true;
        }
    }
    if (program) return true;

    // Program files are read only under the configured kernel root.
    const std::string path = cachefile::resolveSourcePath(source);
    std::vector<char> text;
    if (path.empty() || !cachefile::readFile(path, text))
    {
        log(LOG_CAT_DEBUG, "Kernel not found %s\n", source.c_str());
        std::fflush(stdout);
        return false;
    }
    // setFromStringListsImpl measures each source with strlen, so the file's bytes need a
    // terminator.
    text.push_back('\0');
    const char* sources[1] = {text.data()};
    program = setFromStringListsImpl(device, sources, 1, options);
    if (!program) return false;
    // Runs even when useCache is false, which renews the entry for later callers that do use it. A
    // failure here is only logged, since the program is already built.
    cacheBinaryToFile(device, program, binaryPath);
    return true;
}
} // namespace kvn
