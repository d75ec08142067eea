#pragma once

// Building the second engine's device programs: a program's path is the
// kernel-source prefix of the device's type followed by the program name,
// its texts are its embedded list, and the device layer keeps the built
// kernels and caches their binaries on disk.
//
// Program files on disk are never read by default. A developer who edits the
// texts names the source tree's top folder (absolute) with
// setDeveloperKernelRoot; a program whose file exists there
// (<root>/TarnelNext/Core/ClKernels/<name>.cl) is then compiled from that
// file instead of the embedded list.
#include "Core/ClKernels/KernelSourceLists.h"

#include <cstdint>
#include <string>

namespace kvn
{
class Device;
class Kernel;
} // namespace kvn

namespace TarnelNext::ClKernels
{
enum class BuildStatus : int32_t
{
    Ok = 0,
    // No device, or a device type that builds no programs (only OpenCL does).
    NoDevice = 1,
    // The program did not build or has no such kernel; the device layer's
    // log has the compiler's messages.
    BuildFailed = 2,
};

// The named kernel of a program on the device. On failure kernel is null
// and the status says why; the failure is also written to the engine log.
BuildStatus getProgramKernel(const kvn::Device* device, Program program, const char* kernelName, const char* options,
                             const kvn::Kernel*& kernel);

// Sets the developer's kernel root: an absolute path to an existing folder,
// or null / "" to read no program files again. A relative or missing folder
// is refused (false) and leaves the setting as it was.
bool setDeveloperKernelRoot(const char* absoluteFolder);

// The path a program is built under on a device type.
std::string programPath(Program program, int32_t deviceType);
} // namespace TarnelNext::ClKernels
