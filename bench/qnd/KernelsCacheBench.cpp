// Storing and loading a kernel's binaries for two devices of 8 MB each
// through the kernel cache (temporary file, checks, rename; size checks
// before reading) against writing and reading the same file format with
// plain fwrite and fread. Each side runs interleaved in one loop, so the
// ratios are taken under the same machine load. The cache folder lives in a
// folder of the benchmark's own, given as HOME.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/KernelsCache.h"

namespace {

namespace fs = std::filesystem;

// 8 << 20 is 8,388,608 bytes. The type is 64 bits wide like the lengths in the file format.
constexpr uint64_t kEntryBytes = uint64_t(8) << 20;

// Owns a temporary folder and points HOME at it for the whole process. It has to exist before the
// first cache call, so that the cache does not land in the user's real home; the destructor
// deletes the folder with its contents.
class BenchHome
{
public:
    BenchHome()
    {
        std::string pattern = (fs::temp_directory_path() / "qnd_cache_bench_XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so the path is copied to m_home only
        // afterwards.
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        m_home = pattern;
        ::setenv("HOME", pattern.c_str(), 1);
    }
    ~BenchHome() { fs::remove_all(m_home); }
    const fs::path& Path() const { return m_home; }

private:
    fs::path m_home;
};

QND::Binaries TwoDevices()
{
    QND::Binaries set(2);
    // The lengths are set before the addresses are asked for, the same order as in PlainRead.
    set.GetLengths() = {kEntryBytes, kEntryBytes};
    const auto addresses = set.GetAddresses();
    for (uint64_t i = 0; i < kEntryBytes; ++i) {
        addresses[0][i] = static_cast<unsigned char>(i * 7);
        addresses[1][i] = static_cast<unsigned char>(i * 13);
    }
    return set;
}

// Writes the count, then all lengths, then the data. For two devices that is 8 + 16 bytes of
// header and 16,777,216 bytes of binaries.
void PlainWrite(const std::string& path, const QND::Binaries& set)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    const uint64_t count = set.Count();
    std::fwrite(&count, 8, 1, file);
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t length = set.GetLength(i);
        std::fwrite(&length, 8, 1, file);
    }
    const auto addresses = set.GetAddresses();
    for (uint64_t i = 0; i < count; ++i)
        std::fwrite(addresses[i], 1, set.GetLength(i), file);
    std::fclose(file);
}

// Reads back in the order PlainWrite used. The count sizes the set, and the lengths must be in
// place before the data is read into it.
QND::Binaries PlainRead(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    uint64_t count = 0;
    std::fread(&count, 8, 1, file);
    QND::Binaries set(count);
    std::fread(set.GetLengths().data(), 8, count, file);
    const auto addresses = set.GetAddresses();
    for (uint64_t i = 0; i < count; ++i)
        std::fread(addresses[i], 1, set.GetLength(i), file);
    std::fclose(file);
    return set;
}

void StoreAndLoadVsFwriteFread(benchmark::State& state)
{
    // The library may call this function several times while it settles the iteration count. Being
    // static, the folder is made once and removed at process exit.
    static BenchHome home;
    const QND::Binaries set = TwoDevices();
    const std::string plain = (home.Path() / "plain.bin").string();

    using Clock = std::chrono::steady_clock;
    double store = 0.0, load = 0.0, fwriteSeconds = 0.0, freadSeconds = 0.0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        QND::KernelsCache::Store("Bench", 1, set);
        const auto t1 = Clock::now();
        const QND::Binaries loaded = QND::KernelsCache::Load("Bench", 1, 2);
        benchmark::DoNotOptimize(loaded.Count());
        const auto t2 = Clock::now();
        PlainWrite(plain, set);
        const auto t3 = Clock::now();
        const QND::Binaries read = PlainRead(plain);
        benchmark::DoNotOptimize(read.Count());
        const auto t4 = Clock::now();
        // Checked after the last time stamp, so it costs no measured time, and before the sums, so
        // a failed iteration adds nothing to them.
        if (loaded.Count() != 2 || loaded.GetLength(1) != kEntryBytes) {
            state.SkipWithError("the cache missed");
            break;
        }
        const double seconds[4] = {std::chrono::duration<double>(t1 - t0).count(),
                                   std::chrono::duration<double>(t2 - t1).count(),
                                   std::chrono::duration<double>(t3 - t2).count(),
                                   std::chrono::duration<double>(t4 - t3).count()};
        store += seconds[0];
        load += seconds[1];
        fwriteSeconds += seconds[2];
        freadSeconds += seconds[3];
        // Only the cache's own store and load make up the reported time; the plain file calls
        // enter through the ratios alone.
        state.SetIterationTime(seconds[0] + seconds[1]);
    }
    // Four entries pass per iteration, two stored and two loaded: 33,554,432 bytes, matching the
    // manual time.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(4 * kEntryBytes));
    state.counters["ratio_store_vs_fwrite"] = fwriteSeconds > 0.0 ? store / fwriteSeconds : 0.0;
    state.counters["ratio_load_vs_fread"] = freadSeconds > 0.0 ? load / freadSeconds : 0.0;
}
BENCHMARK(StoreAndLoadVsFwriteFread)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
