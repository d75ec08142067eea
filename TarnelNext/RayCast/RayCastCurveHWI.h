#pragma once

// TarnelNext::RayCastCurveHWI: the curve ray caster of devices with
// ray-intersection hardware: four-wide BVH blocks walked by
// intersect_curve_hwi, one node-intersection operation per node. The host
// cast always runs the operation's reference model; the device program
// carries the model too (USE_REFERENCE_IMPL), since no device here has the
// instruction.
#include "RayCast/RayCastCurveBase.h"

namespace TarnelNext
{
class RayCastCurveHWI : public RayCastCurveBase
{
public:
    // Reads TNN_HWI_DEBUG (defined or not) into the debug flag.
    explicit RayCastCurveHWI(const kvn::Device* device);

    int bvhMode() const override { return 1; }
    bool debug() const { return m_debug; }

protected:
    void addProgramDefinitions(kvn::CompileOptions& options) const override;

private:
    bool m_debug;
};
} // namespace TarnelNext
