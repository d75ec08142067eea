/*
 * Gives tests a fixture that owns every image and filter they make, plus host functions for
 * inputs, reference values and comparison. The usual path is Make, then Run, which binds fresh
 * images, enqueues, waits and returns the output; SharedFloats can then look at a buffer bound to
 * the last pass. Returned pointers and references stay valid until TearDown, since the vectors
 * hold owning pointers and growing them does not move the objects.
 */
#pragma once

// Catalogue filters run on the OpenCL device: float RGBA fixtures in,
// results read back, and host references of the formulas to compare with.
#include "EngineTestSupport.h"
#include "FilterDeviceSupport.h"

#include <engine/Context.h>
#include <engine/Filter.h>
#include <engine/FilterPass.h>
#include <engine/Image.h>
#include <engine/InternalParameter.h>

#include <kvn/Device.h>

#include <Ferrow.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

using Pixels = std::vector<float>;

class FilterRunCl : public FerrowClFixture
{
protected:
    void SetUp() override
    {
        FerrowClFixture::SetUp();
        if (IsSkipped() || HasFailure())
            return;
        m_dev = FerrowClFixture::m_device.get();
        m_context = std::make_unique<fwx::Context>(FerrowClFixture::m_device.release(), KVN_TEST_KERNEL_CACHE, 0);
    }
    void TearDown() override
    {
        // Filters go before the images whose plain pointers were bound to them, and both go while
        // the context still exists.
        m_filters.clear();
        m_images.clear();
    }

    fwx::Image* MakeImage(uint32_t width, uint32_t height, const void* data = nullptr)
    {
        const fwx_image_desc desc = Desc(width, height, 4, FWX_COMPONENT_TYPE_FLOAT32);
        m_images.push_back(std::make_unique<fwx::Image>(m_dev, &desc));
        m_images.back()->CreateBuffer(data);
        return m_images.back().get();
    }
    Pixels Read(fwx::Image& image)
    {
        // Waiting here lets a test read an image straight after its own enqueue.
        m_dev->waitForCompletion();
        void* address = nullptr;
        image.MapBuffer(1, &address);
        Pixels values(image.GetSizeByte() / sizeof(float));
        std::memcpy(values.data(), address, image.GetSizeByte());
        image.UnMapBuffer(address);
        return values;
    }
    fwx::Filter& Make(unsigned type)
    {
        m_filters.push_back(std::make_unique<fwx::Filter>(m_context.get(), type));
        return *m_filters.back();
    }
    // Binds new images of width x height (src filled from pixels) and runs.
    Pixels Run(fwx::Filter& filter, const Pixels& pixels, uint32_t width, uint32_t height)
    {
        // pixels must hold width * height * 4 floats. Both images stay allocated until TearDown,
        // so repeated runs add up.
        filter.SetParameterImage("srcBuffer", MakeImage(width, height, pixels.data()));
        fwx::Image* dst = MakeImage(width, height);
        filter.SetParameterImage("dstBuffer", dst);
        Enqueue(filter);
        return Read(*dst);
    }
    void Enqueue(fwx::Filter& filter)
    {
        Math::Rect rect = Math::Rect::Empty;
        filter.Enqueue(rect, nullptr);
        m_dev->waitForCompletion();
    }
    // The first `floats` floats of the shared buffer as the pass argument
    // `index` of the filter's last pass binds it.
    Pixels SharedFloats(fwx::Filter& filter, size_t index, size_t floats)
    {
        m_dev->waitForCompletion();
        // An index past the last argument throws through at().
        fwx::InternalParameter* argument = filter.GetPasses().back()->GetArguments().at(index);
        void* address = nullptr;
        argument->MapBuffer(&address);
        // The count is not compared with the buffer's size; the caller must stay within it.
        Pixels values(floats);
        std::memcpy(values.data(), address, floats * sizeof(float));
        argument->UnMapBuffer(address);
        return values;
    }

    kvn::Device* m_dev = nullptr;
    std::unique_ptr<fwx::Context> m_context;
    std::vector<std::unique_ptr<fwx::Image>> m_images;
    std::vector<std::unique_ptr<fwx::Filter>> m_filters;
};

// Reproducible RGBA pixels with every channel in [lo, hi].
inline Pixels RandomPixels(size_t count, float lo, float hi, unsigned seed = 7)
{
    // The fixed default seed repeats the same pixels on each call, so two inputs meant to differ
    // need different seeds.
    std::mt19937 engine(seed);
    std::uniform_real_distribution<float> value(lo, hi);
    Pixels pixels(count * 4);
    for (float& v : pixels)
        v = value(engine);
    return pixels;
}

// Element-wise |a - b| <= tolerance * max(1, |b|).
inline void ExpectNear(const Pixels& actual, const Pixels& expected, double tolerance)
{
    ASSERT_EQ(actual.size(), expected.size());
    size_t shown = 0;
    for (size_t i = 0; i < actual.size(); ++i) {
        // Relative above 1, absolute below: with tolerance 0.001, an expected 200 allows 0.2 and
        // an expected 0.01 allows 0.001.
        const double scale = std::max(1.0, std::fabs(double(expected[i])));
        // Written as a negated <= so that NaN counts as a mismatch. The counter moves only on
        // mismatches, which limits the report to the first eight.
        if (!(std::fabs(double(actual[i]) - expected[i]) <= tolerance * scale) && shown++ < 8)
            ADD_FAILURE() << "element " << i << " (pixel " << i / 4 << ", channel " << i % 4 << "): " << actual[i]
                          << " != " << expected[i];
    }
}

// The weights add up to 1, so a grey pixel keeps its value; alpha is ignored.
inline double Luminance(const float* p) { return 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]; }
inline void Gamma(float* p, double g)
{
    // Returns before the clamp, so with g of 1 negative or very large values stay as they are.
    if (g == 1.0)
        return;
    // Alpha is left alone. The clamp keeps pow from giving NaN for negatives: with g = 2, 0.25
    // becomes 0.5 and -4 becomes 0.
    for (int c = 0; c < 3; ++c)
        p[c] = float(std::pow(std::clamp(double(p[c]), 0.0, 10000.0), 1.0 / g));
}
