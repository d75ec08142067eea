// The contour integrator's host outline pass on a 1920 x 1080 frame at line
// width 1 (object, material and normal criteria) on pools of 1 and 4
// workers, beside OpenCV's morphological gradient (3 x 3 cross) of the same
// object-id image with as many OpenCV threads, in the same iteration.
// "ratio" is the outline pass's time over the gradient's.
#include "Common/FrameBufferHost.h"
#include "Common/KeyHash.h"
#include "Core/KzrBackend.h"
#include "Core/Options.h"
#include "Integrator/IntegratorGpu/ContourPostPass.h"

#include <Base/Thread/ThreadPool.h>

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "../Tarnel/BenchClock.h"

#include <cmath>
#include <random>

namespace
{
using ContourBenchFrameBuffer = TarnelNext::FrameBufferHostBase<TarnelNext::float4, TarnelNext::f4_f4>;

// Boxes of random size, object, material and facing over a background, the
// kind of id image a box scene gives.
void fillBoxes(ContourBenchFrameBuffer& ids, ContourBenchFrameBuffer& materials, ContourBenchFrameBuffer& normals,
               cv::Mat& idImage)
{
    const int w = ids.getWidth(), h = ids.getHeight();
    for (int64_t i = 0; i < int64_t(w) * h; ++i)
    {
        ids.begin()[i] = {-1.0f, 0.0f, 0.0f, 1.0f};
        materials.begin()[i] = {0.0f, 0.0f, 0.0f, 1.0f};
        normals.begin()[i] = {0.0f, 0.0f, 0.0f, 0.0f};
    }
    std::mt19937 rng(7);
    for (int box = 0; box < 200; ++box)
    {
        const int bw = 40 + int(rng() % 300), bh = 40 + int(rng() % 200);
        const int x0 = int(rng() % uint32_t(w - bw)), y0 = int(rng() % uint32_t(h - bh));
        const float material = float(rng() % 8);
        const float a = float(rng() % 628) * 0.01f;
        for (int y = y0; y < y0 + bh; ++y)
            for (int x = x0; x < x0 + bw; ++x)
            {
                const int64_t i = int64_t(y) * w + x;
                ids.begin()[i].x = float(box);
                materials.begin()[i].x = material;
                // Two faces per box: a crease down the middle.
                const float t = x < x0 + bw / 2 ? a : a + 1.2f;
                normals.begin()[i] = {(std::cos(t) + 1.0f) * 0.5f, 0.5f, (std::sin(t) + 1.0f) * 0.5f, 0.0f};
            }
    }
    idImage.create(h, w, CV_32F);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            idImage.at<float>(y, x) = ids.begin()[int64_t(y) * w + x].x;
}

void BM_ContourPostPass1080p(benchmark::State& state)
{
    const int threads = static_cast<int>(state.range(0));
    const int w = 1920, h = 1080;
    ContourBenchFrameBuffer colour, ids, materials, normals;
    for (ContourBenchFrameBuffer* fb : {&colour, &ids, &materials, &normals})
    {
        fb->setSize(w, h);
        fb->clear();
    }
    cv::Mat idImage, gradient;
    fillBoxes(ids, materials, normals, idImage);
    const cv::Mat cross = cv::getStructuringElement(cv::MORPH_CROSS, cv::Size(3, 3));
    const int savedCvThreads = cv::getNumThreads();
    cv::setNumThreads(threads);

    auto* pool = new Tarnel::ThreadPool(threads);
    {
        TarnelNext::Options options;
        options.m_threadPool = pool;
        options.insertAov(8, &ids);
        options.insertAov(3, &materials);
        options.insertAov(6, &normals);
        const RenderTarget target{uint32_t(w), uint32_t(h), 0, 0, &colour};
        double passSeconds = 0, cvSeconds = 0;
        for (auto _ : state)
        {
            const double p = tarnelbench::seconds([&] { TarnelNext::extractContour(target, options, nullptr); });
            const double c = tarnelbench::seconds(
                [&] { cv::morphologyEx(idImage, gradient, cv::MORPH_GRADIENT, cross); });
            benchmark::DoNotOptimize(gradient.data);
            benchmark::DoNotOptimize(colour.begin());
            state.SetIterationTime(p);
            passSeconds += p;
            cvSeconds += c;
        }
        state.counters["opencv_ms"] = benchmark::Counter(cvSeconds * 1e3 / double(state.iterations()));
        state.counters["ratio"] = benchmark::Counter(cvSeconds > 0 ? passSeconds / cvSeconds : 0);
        state.SetItemsProcessed(int64_t(state.iterations()) * w * h);
    }
    pool->removeReference();
    cv::setNumThreads(savedCvThreads);
}
BENCHMARK(BM_ContourPostPass1080p)->Arg(1)->Arg(4)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
} // namespace
