// The host kernel library in its inner loops, each beside a peer in the same
// iteration; "ratio" is the kernel library's time over the peer's.
// - Corner indices of a 1M-triangle grid through the per-face compressed
//   index blocks (Scene_decompressIdx) against a flat array of four indices
//   per face, in face order and in a shuffled (hit-like) order; "bytes/face"
//   is the size of the compressed buffer per face (16 for the flat array).
// - Correlated multi-jittered draws (getRandom, getRandom2 over RngState)
//   against the common library's RandomNumberCmj at the same grid size.
#include "Core/KernelLibrary.h"

#include <Sampling/RandomNumberCmj.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include "../Tarnel/BenchClock.h"

namespace
{
using namespace TarnelNext;

constexpr uint32_t kGrid = 708; // 707 x 707 quads, two triangles each: about 1M faces

template <typename T>
void append(std::vector<uint8_t>& b, T v)
{
    const size_t at = b.size();
    b.resize(at + sizeof v);
    std::memcpy(b.data() + at, &v, sizeof v);
}

struct Mesh
{
    std::vector<int4> flat;           // corners per face, the fourth -1
    std::vector<uint8_t> block;       // FaceHeader, face types, compressed positions
    uint32_t faces = 0;
    size_t compressedBytes = 0;
};

Mesh makeGrid()
{
    Mesh m;
    for (uint32_t y = 0; y + 1 < kGrid; ++y)
        for (uint32_t x = 0; x + 1 < kGrid; ++x)
        {
            const int v = int(y * kGrid + x);
            m.flat.push_back({v, v + 1, v + int(kGrid), -1});
            m.flat.push_back({v + 1, v + int(kGrid) + 1, v + int(kGrid), -1});
        }
    m.faces = uint32_t(m.flat.size());
    const uint32_t blocks = (m.faces + 63) / 64;
    m.block.resize(16 + m.faces, FACE_TRIANGLE);
    m.block.resize((m.block.size() + 3) / 4 * 4);
    const size_t start = m.block.size();
    m.block.resize(start + 4 * size_t(blocks));
    for (uint32_t b = 0; b < blocks; ++b)
    {
        const uint32_t offset = uint32_t(m.block.size() - start);
        std::memcpy(m.block.data() + start + 4 * b, &offset, 4);
        const size_t codes = m.block.size();
        m.block.resize(codes + 256);
        std::vector<uint32_t> table;
        for (uint32_t l = 0; l < 64 && 64 * b + l < m.faces; ++l)
            for (int k = 0; k < 4; ++k)
            {
                const uint32_t v = uint32_t(m.flat[64 * b + l][k]);
                const auto it = std::find(table.begin(), table.end(), v);
                m.block[codes + 4 * l + size_t(k)] = uint8_t(it - table.begin());
                if (it == table.end()) table.push_back(v);
            }
        for (uint32_t v : table) append(m.block, v);
    }
    m.compressedBytes = m.block.size() - start;
    const uint32_t header[4] = {16u, uint32_t(start), TN_INVALID_IDX, TN_INVALID_IDX};
    std::memcpy(m.block.data(), header, sizeof header);
    return m;
}

void BM_FaceIndices(benchmark::State& state)
{
    static const Mesh mesh = makeGrid();
    std::vector<uint32_t> order(mesh.faces);
    std::iota(order.begin(), order.end(), 0u);
    if (state.range(0)) std::shuffle(order.begin(), order.end(), std::mt19937(1));
    const uint32_t vtx = Scene_loadU32(mesh.block.data() + 4);
    double oursSeconds = 0, flatSeconds = 0;
    for (auto _ : state)
    {
        int sum = 0;
        oursSeconds += tarnelbench::seconds([&] {
            for (uint32_t f : order)
            {
                const int4 i = Scene_decompressIdx(f, vtx, mesh.block.data());
                sum += i.x + i.y + i.z + i.w;
            }
        });
        benchmark::DoNotOptimize(sum);
        flatSeconds += tarnelbench::seconds([&] {
            for (uint32_t f : order)
            {
                const int4 i = mesh.flat[f];
                sum += i.x + i.y + i.z + i.w;
            }
        });
        benchmark::DoNotOptimize(sum);
    }
    state.counters["ratio"] = oursSeconds / flatSeconds;
    state.counters["faces/s"] =
        benchmark::Counter(double(state.iterations()) * double(mesh.faces) / oursSeconds);
    state.counters["bytes/face"] = double(mesh.compressedBytes) / double(mesh.faces);
}
BENCHMARK(BM_FaceIndices)->Arg(0)->Arg(1)->ArgName("shuffled")->Unit(benchmark::kMillisecond);

// One pixel's samples: 4096 samples of ten dimensions each (five 1D and five
// 2D draws), the integrators' pattern of use.
void BM_CmjDraws(benchmark::State& state)
{
    constexpr uint32_t kSamples = 4096;
    double oursSeconds = 0, peerSeconds = 0;
    for (auto _ : state)
    {
        float sum = 0.f;
        oursSeconds += tarnelbench::seconds([&] {
            RngState s;
            s.m_seed = make_uint2(0u, 0x1234u);
            for (uint32_t c = 0; c < kSamples; ++c)
            {
                cmjJump(c, &s);
                for (int d = 0; d < 5; ++d)
                {
                    const float2 xy = getRandom2(&s);
                    sum += getRandom(&s) + xy.x + xy.y;
                }
            }
        });
        benchmark::DoNotOptimize(sum);
        peerSeconds += tarnelbench::seconds([&] {
            Tarnel::RandomNumberCmj peer({0u, 0x1234u}, CMJ_GRID_SIZE);
            for (uint32_t c = 0; c < kSamples; ++c)
            {
                peer.jump(c);
                for (int d = 0; d < 5; ++d)
                {
                    const Tarnel::float2 xy = peer.draw2d();
                    sum += peer.draw() + xy.x + xy.y;
                }
            }
        });
        benchmark::DoNotOptimize(sum);
    }
    state.counters["ratio"] = oursSeconds / peerSeconds;
    state.counters["draws/s"] = benchmark::Counter(double(state.iterations()) * kSamples * 10 / oursSeconds);
}
BENCHMARK(BM_CmjDraws)->Unit(benchmark::kMillisecond);
} // namespace
