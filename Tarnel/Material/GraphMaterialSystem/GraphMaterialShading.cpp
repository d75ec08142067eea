// The CPU shading entry points of the graph material system: they run the
// shared closure interpreter and dispatchers on the host.
#include "ClKernels/ClosureDispatch.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"

namespace Tarnel
{
bool GraphMaterialSystem::incrementMaterialDepth(int brdfType, const int4& maxDepth, int4* materialDepth) const
{
    return SharedImplementation::incrementMaterialDepth(brdfType, maxDepth, materialDepth);
}
} // namespace Tarnel
