// Index buffers of a 1M-triangle grid (1000 x 500 quads split in two): the
// mesh's block-compressed setIndices beside building the plain buffer of one
// int4 per face (16 bytes), in the same iteration. "ratio" is setIndices'
// time over the plain build's; "bytes_per_face" is the compressed size over
// the face count (the plain buffer's is 16).
#include "Core/PolygonMesh.h"

#include <benchmark/benchmark.h>

#include "../Tarnel/BenchClock.h"

#include <vector>

namespace
{
constexpr int kColumns = 1000, kRows = 500;

void BM_SetIndices1MTriangles(benchmark::State& state)
{
    const int vertices = (kColumns + 1) * (kRows + 1);
    const int faces = 2 * kColumns * kRows;
    std::vector<int32_t> indices, corners(static_cast<size_t>(faces), 3);
    indices.reserve(static_cast<size_t>(faces) * 3);
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c)
        {
            const int v = r * (kColumns + 1) + c;
            const int w = v + kColumns + 1;
            indices.insert(indices.end(), {v, v + 1, w + 1, v, w + 1, w});
        }
    auto* mesh = new TarnelNext::PolygonMesh(0);
    mesh->vertices().setSize(3 * uint64_t(vertices));
    std::vector<TarnelNext::int4> plain(static_cast<size_t>(faces));
    double meshSeconds = 0, plainSeconds = 0;
    for (auto _ : state)
    {
        const double m = tarnelbench::seconds([&] {
            mesh->setIndices(TarnelNext::PolygonMesh::INDEX_VTX, indices.data(), corners.data(), faces, 4);
        });
        const double p = tarnelbench::seconds([&] {
            const int32_t* src = indices.data();
            for (int f = 0; f < faces; ++f, src += 3) plain[size_t(f)] = {src[0], src[1], src[2], -1};
            benchmark::DoNotOptimize(plain.data());
        });
        state.SetIterationTime(m);
        meshSeconds += m;
        plainSeconds += p;
    }
    const uint64_t bytes = mesh->getRawIndexBuffer(TarnelNext::PolygonMesh::INDEX_VTX).getSize();
    state.counters["bytes_per_face"] = benchmark::Counter(double(bytes) / faces);
    state.counters["plain_ms"] = benchmark::Counter(plainSeconds * 1e3 / double(state.iterations()));
    state.counters["ratio"] = benchmark::Counter(plainSeconds > 0 ? meshSeconds / plainSeconds : 0);
    state.SetItemsProcessed(int64_t(state.iterations()) * faces);
    mesh->removeReference();
}
BENCHMARK(BM_SetIndices1MTriangles)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
} // namespace
