// The device program of the simple material systems.
#include "Base/Error.h"
#include "ClKernels/KernelSources.h"
#include "Material/SimpleMaterialSystem/SimpleMaterialSystem.h"
#include "World/KernelSettings.h"
#include "kvn/Device.h"

#include <string>

namespace Tarnel
{
const kvn::Kernel* SimpleMaterialSystem::getKernel(const kvn::Device* device, KernelType type,
                                                    const char* options) const
{
    if (type >= KERNEL_TYPE_COUNT) ErrorStruct::processError(__FILE__, __LINE__, "0", "not implemented", 5);
    TN_ASSERT(device != nullptr, "device is 0", 5);
    const std::string path = std::string(KernelSettings::s_clroot) + ClKernels::kDefaultMaterialPath;
    return device->getKernel(path.c_str(), kKernelNames[type], options ? options : "",
                             ClKernels::defaultMaterialSources(), ClKernels::kDefaultMaterialSourceCount, nullptr, 0,
                             true);
}
} // namespace Tarnel
