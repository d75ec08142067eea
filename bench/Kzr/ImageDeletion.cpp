// Deleting images while UDIM tile tables name many of them: every tenth image
// is a table naming the next nine as its tiles, and all images are deleted in
// creation order (tables before some of their tiles, after others). The cost
// per deletion must stay flat from 1k to 100k images: deletion looks up the
// tables that name an image instead of visiting every image of the context.

#include <benchmark/benchmark.h>

#include <vector>

#include <Kaltor.h>

#include "support/BareContext.h"

namespace {

void DeleteImagesWithTileTables(benchmark::State& state)
{
    const size_t count = static_cast<size_t>(state.range(0));
    const unsigned char pixel[4] = {1, 2, 3, 4};
    const kzr_image_desc desc{1, 1, 0, 0, 0};
    std::vector<kzr_image_t> images(count);
    for (auto _ : state) {
        state.PauseTiming();
        {
            BareContext context;
            for (size_t i = 0; i < count; ++i) {
                kzrContextCreateImage(context.Handle(), {4, KZR_COMPONENT_TYPE_UINT8}, &desc, pixel, &images[i]);
                if (i % 10 != 0)
                    kzrImageSetUDIM(images[i - i % 10], 1000 + static_cast<kzr_uint>(i % 10), images[i]);
            }
            state.ResumeTiming();

            for (kzr_image_t image : images)
                kzrObjectDelete(image);

            state.PauseTiming();
            if (context.graph->NodeCount() != 1)
                state.SkipWithError("images were left behind");
        } // the context goes outside the measured part
        state.ResumeTiming();
    }
    state.counters["per_deletion"] =
        benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}
BENCHMARK(DeleteImagesWithTileTables)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
