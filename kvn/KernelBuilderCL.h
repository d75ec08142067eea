#pragma once

// Building OpenCL programs and the binary cache files. One program file per
// program, device and driver, beside a ".check" file of 8 bytes (little
// endian) whose low 32 bits are the checksum of the whole binary; a missing
// check file or the value 0 means no entry.
//
// Cache binary name: <cache directory>/<base name of the file>-<program hash
// %08x>.v.<m_version as %016llX>.<device name>.<driver version>_64.bin. The
// program hash covers the file argument, the resolved options and the
// embedded source text, so a changed kernel never finds an old binary.
#include "kvn/Clew.h"

#include <cstdint>
#include <string>

namespace kvn
{
class DeviceCL;

class KernelBuilderCLImpl
{
public:
    // Options used when a caller passes none: " -I ..\..\" through the
    // manager, "-I ..\..\" through setFromFile.
    static constexpr const char* kDefaultQueryOptions = " -I ..\\..\\";
    static constexpr const char* kDefaultFileOptions = "-I ..\\..\\";
    static constexpr int kMaxSources = 128;

    // Builds the program of a file on disk (under the kernel root), taking
    // the cached binary while it is fresh. A program already in `program`
    // stays when the cache has none. False when nothing could be built.
    static bool setFromFile(const DeviceCL* device, const char* file, const char* options, bool appendCl, bool useCache,
                            const char* const* dependencies, int32_t nDependencies, cl_program& program);
    // Compiles the n source strings; null on an error (reported through
    // handleBuildError, whose log goes to buildLog when given).
    static cl_program setFromStringListsImpl(const DeviceCL* device, const char* const* sources, int32_t n,
                                             const char* options, std::string* buildLog = nullptr);
    // The cached program, or null when there is no valid entry or its binary
    // does not build here (the caller then compiles from source).
    static cl_program loadFromCache(const DeviceCL* device, const std::string& binaryPath, const char* options);
    static void cacheBinaryToFile(const DeviceCL* device, cl_program program, const std::string& binaryPath);
    // The cache binary name of a program: file argument, resolved options and
    // the embedded sources (none for a program read from disk).
    static void getBinaryFileName(const DeviceCL* device, const char* file, const char* options,
                                  const char* const* sources, int32_t nSources, std::string& out);
    // False without binary; true when the source does not exist; otherwise
    // true only when the source is strictly older than the binary (seconds).
    static bool isFileUpToDate(const std::string& binaryPath, const std::string& sourcePath);
    // True when the binary is fresh against the program file and every
    // dependency (each resolved under the kernel root).
    static bool isProgramFresh(const std::string& binaryPath, const std::string& sourceFile,
                               const char* const* dependencies, int32_t nDependencies);
    static void createDirectory(const std::string& path);
    // Reports a failed build and returns its log.
    static std::string handleBuildError(cl_device_id device, cl_program program, int32_t flag);

    static uint32_t hashBin(const void* bytes, unsigned length);
    // hashBin printed with "%08x" into out (at least 9 bytes).
    static void hashString(const void* bytes, unsigned length, char* out);
};
} // namespace kvn
