// Build time of the in-place BVH over the boxes of a triangle soup, beside
// embree's own build of a triangle scene (rtcCommitScene at medium quality)
// over the same triangles, both on one thread. The in-place side's time
// includes computing the triangle boxes, as embree's does. Three sizes of
// scattered triangles and of a mesh-like surface (a displaced grid, whose
// neighbouring triangles share vertices and lie close together).
#include "Bvh/InplaceBVH.h"

#include <benchmark/benchmark.h>

#include <embree3/rtcore.h>

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <utility>
#include <vector>

namespace
{
using Tarnel::Aabb;
using Tarnel::InplaceBVH;

struct Mesh
{
    std::vector<float> vertices;    // x, y, z per vertex
    std::vector<unsigned> indices;  // three per triangle
    size_t triangleCount() const { return indices.size() / 3; }
};

enum Shape
{
    kRandom = 0,
    kSurface = 1
};

Mesh randomTriangles(size_t n)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> pos(0.f, 1000.f), edge(-2.f, 2.f);
    Mesh m;
    m.vertices.reserve(9 * n);
    for (size_t t = 0; t < n; ++t)
    {
        const float x = pos(rng), y = pos(rng), z = pos(rng);
        for (int v = 0; v < 3; ++v)
        {
            m.vertices.insert(m.vertices.end(), {x + edge(rng), y + edge(rng), z + edge(rng)});
            m.indices.push_back(unsigned(3 * t + v));
        }
    }
    return m;
}

// A height field of about n triangles: two per grid cell.
Mesh surface(size_t n)
{
    const size_t side = size_t(std::sqrt(double(n) / 2.0)) + 1;
    Mesh m;
    for (size_t j = 0; j <= side; ++j)
        for (size_t i = 0; i <= side; ++i)
        {
            const float x = float(i), z = float(j);
            m.vertices.insert(m.vertices.end(), {x, 8.f * std::sin(x * 0.05f) * std::cos(z * 0.07f), z});
        }
    for (size_t j = 0; j < side && m.triangleCount() < n; ++j)
        for (size_t i = 0; i < side && m.triangleCount() < n; ++i)
        {
            const unsigned a = unsigned(j * (side + 1) + i), b = a + 1, c = a + unsigned(side + 1), d = c + 1;
            m.indices.insert(m.indices.end(), {a, b, c});
            if (m.triangleCount() < n)
                m.indices.insert(m.indices.end(), {b, d, c});
        }
    return m;
}

const Mesh& mesh(int shape, size_t n)
{
    static std::map<std::pair<int, size_t>, Mesh> cache;
    auto it = cache.find({shape, n});
    if (it == cache.end())
        it = cache.emplace(std::make_pair(shape, n), shape == kRandom ? randomTriangles(n) : surface(n)).first;
    return it->second;
}

void BM_InplaceBVHTriangles(benchmark::State& state)
{
    const Mesh& m = mesh(int(state.range(0)), size_t(state.range(1)));
    const size_t n = m.triangleCount();
    const int before = omp_get_max_threads();
    omp_set_num_threads(1);
    std::vector<Aabb> boxes(n);
    std::vector<unsigned> ids(n);
    for (size_t t = 0; t < n; ++t)
        ids[t] = unsigned(t);
    InplaceBVH bvh;
    for (auto _ : state)
    {
        for (size_t t = 0; t < n; ++t)
        {
            const float* a = &m.vertices[3 * size_t(m.indices[3 * t])];
            const float* b = &m.vertices[3 * size_t(m.indices[3 * t + 1])];
            const float* c = &m.vertices[3 * size_t(m.indices[3 * t + 2])];
            boxes[t] = Aabb({std::max({a[0], b[0], c[0]}), std::max({a[1], b[1], c[1]}), std::max({a[2], b[2], c[2]}), 0.f},
                            {std::min({a[0], b[0], c[0]}), std::min({a[1], b[1], c[1]}), std::min({a[2], b[2], c[2]}), 0.f});
        }
        bvh.build(ids.data(), boxes.data(), int(n));
        benchmark::DoNotOptimize(bvh.getNodes().getPtr());
    }
    omp_set_num_threads(before);
    state.SetItemsProcessed(state.iterations() * int64_t(n));
}

void BM_EmbreeTriangleScene(benchmark::State& state)
{
    const Mesh& m = mesh(int(state.range(0)), size_t(state.range(1)));
    RTCDevice device = rtcNewDevice("threads=1");
    RTCScene scene = rtcNewScene(device);
    rtcSetSceneBuildQuality(scene, RTC_BUILD_QUALITY_MEDIUM);
    RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    rtcSetGeometryBuildQuality(geometry, RTC_BUILD_QUALITY_MEDIUM);
    // embree may read 16 bytes at the last vertex: the copy carries padding.
    std::vector<float> vertices = m.vertices;
    vertices.resize(vertices.size() + 4, 0.f);
    rtcSetSharedGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, vertices.data(), 0,
                               3 * sizeof(float), m.vertices.size() / 3);
    rtcSetSharedGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, m.indices.data(), 0,
                               3 * sizeof(unsigned), m.triangleCount());
    rtcCommitGeometry(geometry);
    rtcAttachGeometry(scene, geometry);
    for (auto _ : state)
    {
        // A changed vertex buffer makes the next commit build anew.
        rtcUpdateGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0);
        rtcCommitGeometry(geometry);
        rtcCommitScene(scene);
    }
    rtcReleaseGeometry(geometry);
    rtcReleaseScene(scene);
    rtcReleaseDevice(device);
    state.SetItemsProcessed(state.iterations() * int64_t(m.triangleCount()));
}

void sizes(benchmark::internal::Benchmark* b)
{
    for (int shape : {kRandom, kSurface})
        for (int n : {10000, 100000, 1000000})
            b->Args({shape, n});
    b->ArgNames({"mesh", "triangles"})->Unit(benchmark::kMillisecond)->UseRealTime();
}
BENCHMARK(BM_InplaceBVHTriangles)->Apply(sizes);
BENCHMARK(BM_EmbreeTriangleScene)->Apply(sizes);
} // namespace
