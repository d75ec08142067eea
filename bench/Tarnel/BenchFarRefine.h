#pragma once

// OpenSubdiv's Far refiner on its own, the peer of the engines' subdivision
// benchmarks: uniform refinement to `level`, positions and uvs interpolated
// level by level, limit positions and derivatives of the last level: the
// least work a subdivided mesh can cost. `load(p, uv)` fills the base
// level's positions and uvs (both sized for every level).
#include "Math/OsdVertex.h"

#include <opensubdiv/far/primvarRefiner.h>
#include <opensubdiv/far/topologyRefiner.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace tarnelbench
{
// Positions p and uvs uv (arrays of every level, the base level filled)
// interpolated level by level up to the refiner's last level; returns the
// last level's positions.
inline Tarnel::OsdVertex* interpolateLevels(const OpenSubdiv::Far::TopologyRefiner& r,
                                            const OpenSubdiv::Far::PrimvarRefiner& pr, Tarnel::OsdVertex* p,
                                            Tarnel::OsdVertex* uv)
{
    Tarnel::OsdVertex* s = p;
    Tarnel::OsdVertex* su = uv;
    for (int l = 1; l <= r.GetMaxLevel(); ++l)
    {
        Tarnel::OsdVertex* d = s + r.GetLevel(l - 1).GetNumVertices();
        Tarnel::OsdVertex* du = su + r.GetLevel(l - 1).GetNumFVarValues(0);
        pr.Interpolate(l, s, d);
        pr.InterpolateFaceVarying(l, su, du, 0);
        s = d;
        su = du;
    }
    return s;
}

template <typename Load>
void refineWithFarOnly(OpenSubdiv::Far::TopologyRefiner* refiner, int level, Load&& load)
{
    namespace Far = OpenSubdiv::Far;
    using Tarnel::OsdVertex;
    std::unique_ptr<Far::TopologyRefiner> r(refiner);
    Far::TopologyRefiner::UniformOptions o(level);
    o.fullTopologyInLastLevel = true;
    r->RefineUniform(o);
    std::vector<OsdVertex> p(uint64_t(r->GetNumVerticesTotal())), uv(uint64_t(r->GetNumFVarValuesTotal(0)));
    load(p, uv);
    Far::PrimvarRefiner pr(*r);
    OsdVertex* s = interpolateLevels(*r, pr, p.data(), uv.data());
    const auto n = uint64_t(r->GetLevel(level).GetNumVertices());
    std::vector<OsdVertex> lp(n), t1(n), t2(n);
    OsdVertex* a = lp.data();
    OsdVertex* b = t1.data();
    OsdVertex* c = t2.data();
    pr.Limit(s, a, b, c);
    benchmark::DoNotOptimize(lp.data());
    benchmark::DoNotOptimize(t1.data());
}
} // namespace tarnelbench
