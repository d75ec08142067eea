// Creating and deleting objects while many stay alive, beside the same work
// done with plain records: one allocation per object holding a copy of the
// camera's default values, kept in a table of the graph's own hash-map type.
// Each iteration creates `objects` cameras (or records), keeps them all alive,
// then deletes them all; the time per object should not grow with the count.
// The heap bytes each object holds are reported as a counter (glibc's
// allocation statistics, taken outside the timed part).

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstring>
#include <memory>
#include <vector>

#include <Kaltor.h>
#include <KzrContext.h>

#include "support/BareContext.h"

namespace {

int64_t HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return int64_t(info.uordblks + info.hblkhd);
}

void Cameras(benchmark::State& state)
{
    BareContext context;
    const size_t count = size_t(state.range(0));
    std::vector<kzr_camera_t> cameras(count);
    int64_t bytes = 0;
    for (auto _ : state) {
        const int64_t before = HeapInUse();
        for (kzr_camera_t& camera : cameras)
            kzrContextCreateCamera(context.Handle(), &camera);
        state.PauseTiming();
        bytes = HeapInUse() - before;
        state.ResumeTiming();
        for (kzr_camera_t camera : cameras)
            kzrObjectDelete(camera);
    }
    if (context.graph->NodeCount() != 1)
        state.SkipWithError("objects were left behind");
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(count));
    state.counters["bytes_per_object"] = double(bytes) / double(count);
}

void PlainRecords(benchmark::State& state)
{
    SGraph graph;  // only for the template's size
    const size_t valueBytes = PlainCameraRecordBytes(graph);
    const std::vector<unsigned char> defaults(valueBytes, 0);
    const size_t count = size_t(state.range(0));
    std::vector<unsigned char*> records(count);
    ObrinSG::FlatHashMap<unsigned char*, std::unique_ptr<unsigned char[]>> table;
    int64_t bytes = 0;
    for (auto _ : state) {
        const int64_t before = HeapInUse();
        for (unsigned char*& record : records) {
            auto owned = std::make_unique_for_overwrite<unsigned char[]>(valueBytes);
            std::memcpy(owned.get(), defaults.data(), valueBytes);
            record = owned.get();
            table.try_emplace(record, std::move(owned));
        }
        state.PauseTiming();
        bytes = HeapInUse() - before;
        state.ResumeTiming();
        for (unsigned char* record : records)
            table.erase(record);
    }
    benchmark::DoNotOptimize(table.size());
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(count));
    state.counters["bytes_per_object"] = double(bytes) / double(count);
}

BENCHMARK(Cameras)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PlainRecords)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
