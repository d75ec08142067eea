#pragma once

// The boundary rule a mesh names (0 none, 1 edges and corners, 2 edges only)
// as OpenSubdiv's vertex boundary interpolation, in both engines; any other
// number is no boundary interpolation.
#include <opensubdiv/sdc/options.h>

#include <cstdint>

namespace Tarnel
{
inline OpenSubdiv::Sdc::Options::VtxBoundaryInterpolation osdBoundaryRule(uint32_t rule)
{
    using Options = OpenSubdiv::Sdc::Options;
    switch (rule)
    {
    case 1: return Options::VTX_BOUNDARY_EDGE_AND_CORNER;
    case 2: return Options::VTX_BOUNDARY_EDGE_ONLY;
    default: return Options::VTX_BOUNDARY_NONE;
    }
}
} // namespace Tarnel
