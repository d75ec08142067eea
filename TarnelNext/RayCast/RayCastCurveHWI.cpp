#include "RayCast/RayCastCurveHWI.h"

#include <cstdlib>

namespace TarnelNext
{
RayCastCurveHWI::RayCastCurveHWI(const kvn::Device* device)
    : RayCastCurveBase(device)
    , m_debug(std::getenv("TNN_HWI_DEBUG") != nullptr)
{
}

void RayCastCurveHWI::addProgramDefinitions(kvn::CompileOptions& options) const
{
    options.addDefinition("S_CURVE_HWI_IMPLEMENTATION");
    options.addDefinition("ENABLE_CURVE_HWI");
    // No device here has the node-intersection instruction: the program
    // always carries its reference model (with or without the debug flag).
    options.addDefinition("USE_REFERENCE_IMPL");
}
} // namespace TarnelNext
