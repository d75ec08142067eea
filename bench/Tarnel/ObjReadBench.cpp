// Reading OBJ text: a 512 x 512 grid of quads with positions, texture
// coordinates and normals (about 18 MB) through the engine's OBJ reader, and
// the same text through a plain stream reader of the kind a host might write
// (std::istringstream with operator>>) as the peer. Counters: bytes per
// second, and the ratio of the peer's time to the reader's (above 1: the
// reader is faster).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "MeshIo/ObjReader.h"

namespace
{
// Quads per side; the grid has 513 x 513 = 263,169 vertices and 512 x 512 = 262,144 faces.
constexpr int kGrid = 512;

// Built on the first call and kept until exit, so later calls cost nothing; callers must fetch it
// before their timed loop.
const std::string& gridText()
{
    static const std::string text = [] {
        std::string t;
        char line[128];
        for (int y = 0; y <= kGrid; ++y)
            for (int x = 0; x <= kGrid; ++x)
            {
                // Each vertex writes its position, texture coordinate and normal together, so one
                // index is valid for all three lists.
                std::snprintf(line, sizeof line, "v %.6f %.6f %.6f\nvt %.6f %.6f\nvn 0.0000 1.0000 0.0000\n",
                              x * 0.01, 0.0, y * 0.01, x / double(kGrid), y / double(kGrid));
                t += line;
            }
        t += "g grid\n";
        for (int y = 0; y < kGrid; ++y)
            for (int x = 0; x < kGrid; ++x)
            {
                // OBJ indices start at 1, and j is the vertex one row below i. For x = y = 0, i is
                // 1 and j is 514, so the face runs round the quad as 1, 2, 515, 514.
                const int i = y * (kGrid + 1) + x + 1;
                const int j = i + kGrid + 1;
                std::snprintf(line, sizeof line, "f %d/%d/%d %d/%d/%d %d/%d/%d %d/%d/%d\n", i, i, i, i + 1, i + 1,
                              i + 1, j + 1, j + 1, j + 1, j, j, j);
                t += line;
            }
        return t;
    }();
    return text;
}

class CountingTarget : public Tarnel::ObjReaderTarget
{
public:
    void readMaterialLibrary(std::string_view) override {}
    Tarnel::Node* findMaterial(const char*) override { return nullptr; }
    Tarnel::Node* makeMesh(const Tarnel::ObjMeshArrays& m, Tarnel::Node*, const std::string&) override
    {
        // Added, not assigned, so the total holds even if the text arrives as several meshes.
        faces += m.corners.size();
        return nullptr;
    }
    void setSubdivision(Tarnel::Node*, const Tarnel::ObjSubdivision&) override {}
    size_t faces = 0;
};

// The text is not const because fmemopen takes a writable pointer, though mode "r" only reads. The
// stream works on the string's own storage, so the string must stay alive and unchanged until
// fclose.
size_t readWithEngine(std::string& text)
{
    CountingTarget target;
    std::FILE* file = fmemopen(text.data(), text.size(), "r");
    Tarnel::ObjReader reader(target, 0.f, true);
    reader.read(file);
    std::fclose(file);
    return target.faces;
}

// The peer: statements read with operator>>, corner words split at slashes.
size_t readWithStreams(const std::string& text)
{
    // The stream copies the whole text, and that copy counts in the peer's time.
    std::istringstream in(text);
    std::vector<float> positions, uvs, normals;
    std::vector<int> corners;
    size_t faces = 0;
    for (std::string line; std::getline(in, line);)
    {
        std::istringstream words(line);
        std::string key;
        words >> key;
        float a = 0, b = 0, c = 0;
        if (key == "v" || key == "vn")
        {
            words >> a >> b >> c;
            (key == "v" ? positions : normals).insert((key == "v" ? positions : normals).end(), {a, b, c});
        }
        else if (key == "vt")
        {
            words >> a >> b;
            uvs.insert(uvs.end(), {a, b});
        }
        else if (key == "f")
        {
            for (std::string corner; words >> corner;)
            {
                int v = 0, t = 0, n = 0;
                // sscanf stops at the first part that does not match, leaving the rest at 0, which
                // becomes -1 below: "7" gives 6, -1, -1.
                std::sscanf(corner.c_str(), "%d/%d/%d", &v, &t, &n);
                corners.insert(corners.end(), {v - 1, t - 1, n - 1});
            }
            ++faces;
        }
    }
    return faces;
}

template <class Read>
double seconds(Read&& read)
{
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(read());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ObjReaderGrid(benchmark::State& state)
{
    std::string text = gridText();
    double engine = 0.0, peer = 0.0;
    for (auto _ : state)
    {
        engine += seconds([&] { return readWithEngine(text); });
        // The peer runs while the benchmark clock is paused, so the reported time and byte rate
        // are the reader's alone; the ratio therefore needs the separate sums kept by seconds().
        state.PauseTiming();
        peer += seconds([&] { return readWithStreams(text); });
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    state.counters["peer_over_reader"] = peer / engine;
    // One more read after the loop, outside the timing, supplies the count.
    state.counters["faces"] = double(readWithEngine(text));
}
BENCHMARK(BM_ObjReaderGrid)->Unit(benchmark::kMillisecond);
} // namespace

