// The device program of the simple material systems.
#include "Base/Error.h"
#include "ClKernels/KernelSources.h"
#include "Material/SimpleMaterialSystem/SimpleMaterialSystem.h"

namespace Tarnel
{
// Finds the device kernel for a kernel type by using the type as an index into kKernelNames, which
// is why the range check precedes the lookup. Null options are passed on as an empty string.
const kvn::Kernel* SimpleMaterialSystem::getKernel(const kvn::Device* device, KernelType type,
                                                    const char* options) const
{
    if (type >= KERNEL_TYPE_COUNT) ErrorStruct::processError(__FILE__, __LINE__, "0", "not implemented", 5);
    TN_ASSERT(device != nullptr, "device is 0", 5);
    return ClKernels::getProgramKernel(device, ClKernels::KernelProgram::DefaultMaterialSystemKernels,
                                       kKernelNames[type], options ? options : "");
}
} // namespace Tarnel
