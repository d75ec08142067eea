#pragma once

// TarnelNext::RayCastCurve: the curve ray caster of devices without
// ray-intersection hardware (and of the CPU integrator): binary BVH blocks
// walked by intersect_curve, on the device by RayCastCurveKernel and on the
// host by castRay.
#include "RayCast/RayCastCurveBase.h"

namespace TarnelNext
{
class RayCastCurve : public RayCastCurveBase
{
public:
    explicit RayCastCurve(const kvn::Device* device) : RayCastCurveBase(device) {}

    int bvhMode() const override { return 0; }

protected:
    void addProgramDefinitions(kvn::CompileOptions& options) const override
    {
        options.addDefinition("S_CURVE_IMPLEMENTATION");
    }
};
} // namespace TarnelNext
