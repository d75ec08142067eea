// Building the curve BVH of 100k random hair segments: per-segment frustum
// boxes and the binary tree (CurveBVH), and its four-wide form. The counter
// "ns_per_segment" is the time per segment; "builder_ratio" compares the
// whole curve build with the binary builder alone over the same boxes.
#include "Core/KernelTypes.h"
#include "Core/Utils/CurveUtils/CurveBVH.h"
#include "Core/Utils/CurveUtils/CurveBVH4.h"
#include "RayCast/FatBVH.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>

namespace curvebench
{
using namespace TarnelNext;

constexpr uint32_t kSegments = 100000;

template <typename F>
double seconds(F&& f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Strands of four segments growing from a unit sphere, slightly bent.
Tarnel::Array<Curve> makeHair(uint32_t n)
{
    Tarnel::Array<Curve> curves;
    curves.setSize(n, false);
    // The fixed seed gives both benchmarks below the same strands on every run.
    std::mt19937 rng(3);
    std::normal_distribution<float> g(0.f, 1.f);
    std::uniform_real_distribution<float> u(-0.02f, 0.02f);
    float4 p{0, 0, 0, 0}, dir{0, 0, 1, 0};
    for (uint32_t i = 0; i < n; ++i)
    {
        // Every fourth segment roots a new strand: the normalised direction doubles as a point on
        // the unit sphere, so growth starts at the surface.
        if (i % 4 == 0)
        {
            dir = normalize3(float4{g(rng), g(rng), g(rng), 0.f});
            p = dir;
        }
        Curve& c = curves[i];
        for (int k = 0; k < 4; ++k)
        {
            // The control points lie 0, 0.05, 0.10 and 0.15 along dir, and the last factor is zero
            // at both ends. Up to rounding, a segment therefore ends where the next one starts, at
            // p + dir * 0.15; jitter on the ends would tear the strand.
            const float4 q = p + dir * (0.05f * float(k)) + float4{u(rng), u(rng), u(rng), 0.f} * float(k > 0 && k < 3);
            // w runs from 0 to 1 along the whole strand: segment 1 covers 0.25 to 0.25 + 3/12 =
            // 0.5, which is where segment 2 begins.
            c.m_cp[k] = float4{q.x, q.y, q.z, float(i % 4) * 0.25f + float(k) / 12.f};
        }
        c.m_rs[0] = 0.004f;
        c.m_rs[1] = 0.003f;
        c.m_strandid = i / 4;
        p = p + dir * 0.15f;
    }
    CurveBVH::calculateBoundingCylinder(curves.getPtr(), n);
    return curves;
}

void BM_CurveBvhBuild100kSegments(benchmark::State& state)
{
    const Tarnel::Array<Curve> curves = makeHair(kSegments);
    double mine = 0, builder = 0;
    for (auto _ : state)
    {
        // The tree is local to the lambda, so its destruction is timed too, as it is for the
        // reference tree below.
        mine += seconds([&] {
            CurveBVH bvh(&curves);
            benchmark::DoNotOptimize(bvh.bytes());
        });
        // Pausing keeps the reference build out of the library's reported time; seconds() still
        // measures it with its own clock.
        state.PauseTiming();
        {
            CurveBVH boxes(&curves);
            Tarnel::Array<FatBVH::LeafNode, 0> leaves;
            leaves.setSize(kSegments, false);
            for (uint32_t i = 0; i < kSegments; ++i)
                leaves[i] = FatBVH::LeafNode{i, 0, 0, 0};
            builder += seconds([&] {
                FatBVH tree;
                tree.build(leaves.getPtr(), boxes.getAabbs().getPtr(), int(kSegments), false);
                benchmark::DoNotOptimize(tree.getNodeBytes());
            });
        }
        state.ResumeTiming();
    }
    const double iterations = double(state.iterations());
    // A 0.05 s build gives 0.05 / 100000 * 1e9 = 500 ns.
    state.counters["ns_per_segment"] = mine / iterations / kSegments * 1e9;
    state.counters["builder_ratio"] = builder > 0 ? mine / builder : 0;
}
BENCHMARK(BM_CurveBvhBuild100kSegments)->Unit(benchmark::kMillisecond);

void BM_CurveBvh4Conversion100kSegments(benchmark::State& state)
{
    const Tarnel::Array<Curve> curves = makeHair(kSegments);
    // Built once outside the loop, so that only the conversion is timed.
    const CurveBVH bvh(&curves);
    double spent = 0;
    for (auto _ : state)
        spent += seconds([&] {
            CurveBVH4 wide;
            wide.build(bvh.getTree());
            benchmark::DoNotOptimize(wide.bytes());
        });
    state.counters["ns_per_segment"] = spent / double(state.iterations()) / kSegments * 1e9;
}
BENCHMARK(BM_CurveBvh4Conversion100kSegments)->Unit(benchmark::kMillisecond);
} // namespace curvebench
