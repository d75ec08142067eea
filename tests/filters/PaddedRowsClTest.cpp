// Filters on images whose rows lie further apart than a packed row: the
// kernels run on packed copies, so the result is the packed run's byte for
// byte, and the bytes beyond each row stay as they were.

#include <gtest/gtest.h>

#include "FilterRunSupport.h"
#include "GainFilterSupport.h"

#include <interface/Exception.h>

#include <kvn/DeviceCL.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using fwx::uint2;

// Runs filters on an OpenCL device twice, once on packed images and once on images with extra
// bytes after each row, and compares the results byte for byte. The fixture builds the images,
// marks the extra bytes with kSentinel and reads the rows back, counting sentinels that changed. A
// table of cases covers single filters, and two further tests cover joined filters with rectangles
// and a refused allocation. Inputs come from a seeded generator, so a test can rebuild its input
// instead of keeping it. Images have to be created and bound before the filter is enqueued.
constexpr uint8_t kSentinel = 0xA5;

// Sizes are per packed row, and a type other than UINT8 counts as 4 bytes per component. A 13 x 7
// image of three byte components has rows of 39 bytes and, with a pad of 5, a stride of 44. The
// product is widened to 64 bits before the first multiplication.
struct Shape {
    uint32_t width, height, components, type;

    uint64_t RowBytes() const { return uint64_t(width) * components * (type == FWX_COMPONENT_TYPE_UINT8 ? 1 : 4); }
    uint64_t Stride(uint32_t pad) const { return RowBytes() + pad; }
};

// Reproducible packed pixels: bytes, or floats in [0, 1].
Bytes Pattern(const Shape& shape, unsigned seed)
{
    // The engine is seeded anew on each call, so equal shapes and seeds give equal pixels. The
    // tests rely on this when they call Pattern again to compare with an earlier input.
    std::mt19937 engine(seed);
    Bytes bytes(shape.RowBytes() * shape.height);
    if (shape.type == FWX_COMPONENT_TYPE_UINT8) {
        for (uint8_t& b : bytes)
            b = uint8_t(engine() & 0xFF);
    } else {
        std::uniform_real_distribution<float> value(0.0f, 1.0f);
        // The size is a multiple of 4 here because each component takes 4 bytes. The floats go in
        // through memcpy since the vector holds plain bytes.
        for (size_t i = 0; i < bytes.size(); i += sizeof(float)) {
            const float v = value(engine);
            std::memcpy(&bytes[i], &v, sizeof(v));
        }
    }
    return bytes;
}

// The images stay in m_images, so the raw pointers handed out by Padded remain usable while later
// calls add more images.
class PaddedRowsCl : public FilterRunCl {
protected:
    // An image of shape whose rows are pad bytes longer than packed (pad 0:
    // packed, row pitch 0), holding the packed rows of pixels (zeros when
    // empty) and kSentinel beyond each row; wrapped, in an OpenCL buffer of
    // the caller's.
    fwx::Image* Padded(const Shape& shape, uint32_t pad, const Bytes& pixels, bool wrapped = false)
    {
        const uint64_t row = shape.RowBytes();
        const fwx_image_desc desc =
            Desc(shape.width, shape.height, shape.components, shape.type, pad ? uint32_t(row + pad) : 0);
        // Filling everything with the sentinel first leaves the pad bytes marked once the rows are
        // written, those after the last row included. A 13 x 7 float RGBA image with pad 12 has
        // rows of 208 bytes and a stride of 220: 1540 bytes in all, 84 of them sentinels.
        Bytes storage(shape.Stride(pad) * shape.height, kSentinel);
        for (uint32_t y = 0; y < shape.height; ++y) {
            uint8_t* target = &storage[y * shape.Stride(pad)];
            if (pixels.empty())
                std::memset(target, 0, row);
            else
                std::memcpy(target, &pixels[y * row], row);
        }
        if (wrapped) {
            cl_int status = CL_SUCCESS;
            // CL_MEM_COPY_HOST_PTR makes OpenCL copy storage during the call, so the buffer does
            // not depend on this local vector.
            cl_mem mem = __clewCreateBuffer(static_cast<kvn::DeviceCL*>(m_dev)->m_context,
                                            CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, storage.size(), storage.data(),
                                            &status);
            EXPECT_EQ(status, CL_SUCCESS);
            m_images.push_back(fwx::Image::CreateFromOpenClMemory(m_dev, &desc, mem));
            // Gives up the test's own reference, so from here on the buffer lives through the
            // references others hold.
            __clewReleaseMemObject(mem);
        } else {
            m_images.push_back(std::make_unique<fwx::Image>(m_dev, &desc));
            m_images.back()->CreateBuffer(storage.data());
        }
        return m_images.back().get();
    }
    Bytes Storage(fwx::Image& image)
    {
        // Enqueued work may still be running, so the device has to finish before the pixels are
        // read.
        m_dev->waitForCompletion();
        void* address = nullptr;
        image.MapBuffer(1, &address);
        Bytes bytes(image.GetSizeByte());
        // The bytes are copied out while the buffer is mapped, because the address is not to be
        // used after the unmap.
        std::memcpy(bytes.data(), address, bytes.size());
        image.UnMapBuffer(address);
        return bytes;
    }
    // The packed rows of image; every byte beyond a row must still be
    // kSentinel.
    Bytes Rows(fwx::Image& image, const Shape& shape, uint32_t pad)
    {
        const Bytes storage = Storage(image);
        const uint64_t row = shape.RowBytes();
        EXPECT_EQ(storage.size(), shape.Stride(pad) * shape.height);
        Bytes rows(row * shape.height);
        size_t changed = 0;
        // The second condition keeps the loop inside storage when the size check above has failed.
        // That check is an EXPECT because an ASSERT cannot be used in a function that returns a
        // value.
        for (uint32_t y = 0; y < shape.height && (y + 1) * shape.Stride(pad) <= storage.size(); ++y) {
            const uint8_t* source = &storage[y * shape.Stride(pad)];
            std::memcpy(&rows[y * row], source, row);
            // Changed bytes are counted and reported once per image rather than byte by byte.
            for (uint32_t i = 0; i < pad; ++i)
                changed += source[row + i] != kSentinel;
        }
        EXPECT_EQ(changed, 0u) << "bytes beyond the rows were written";
        return rows;
    }
};

// With inPlace set, the source image is also the output but is read back with dst and dstPad, so
// src and dst, and srcPad and dstPad, have to be equal. The setUp lambdas capture nothing, which
// lets them convert to a plain function pointer.
struct Case {
    const char* name;
    unsigned type;
    Shape src, dst;
    uint32_t srcPad, dstPad;
    bool inPlace;
    void (*setUp)(fwx::Filter&);
    bool wrapped = false;
};

const Shape kRgbaF{13, 7, 4, FWX_COMPONENT_TYPE_FLOAT32};
const Shape kRgb8{13, 7, 3, FWX_COMPONENT_TYPE_UINT8};

// For the resampling cases the outSize set by the lambda has to match the dst shape, since the
// output image is created from dst.
const Case kCases[] = {
    {"per-pixel gamma, float RGBA", FWX_IMAGE_FILTER_GAMMA_CORRECTION, kRgbaF, kRgbaF, 12, 12, false,
     [](fwx::Filter& f) { f.SetParameter("gamma", 2.2f); }},
    {"per-pixel gamma, 8-bit RGB at an odd pitch", FWX_IMAGE_FILTER_GAMMA_CORRECTION, kRgb8, kRgb8, 5, 5, false,
     [](fwx::Filter& f) { f.SetParameter("gamma", 0.6f); }},
    {"per-pixel gamma on the caller's OpenCL buffers", FWX_IMAGE_FILTER_GAMMA_CORRECTION, kRgbaF, kRgbaF, 12, 40,
     false, [](fwx::Filter& f) { f.SetParameter("gamma", 2.2f); }, true},
    {"per-pixel gamma in place", FWX_IMAGE_FILTER_GAMMA_CORRECTION, kRgbaF, kRgbaF, 20, 20, true,
     [](fwx::Filter& f) { f.SetParameter("gamma", 2.2f); }},
    {"two-pass Gaussian blur", FWX_IMAGE_FILTER_GAUSSIAN_BLUR, {16, 9, 4, FWX_COMPONENT_TYPE_FLOAT32},
     {16, 9, 4, FWX_COMPONENT_TYPE_FLOAT32}, 16, 16, false,
     [](fwx::Filter& f) {
         f.SetParameter("radius", 2u);
         f.SetParameter("sigma", 1.5f);
     }},
    {"bilinear upscale, padded input", FWX_IMAGE_FILTER_RESAMPLE, kRgbaF, {17, 11, 4, FWX_COMPONENT_TYPE_FLOAT32}, 8, 0,
     false, [](fwx::Filter& f) { f.SetParameter("outSize", uint2{17, 11}); }},
    {"bicubic downscale, padded output", FWX_IMAGE_FILTER_RESAMPLE, kRgbaF, {9, 5, 4, FWX_COMPONENT_TYPE_FLOAT32}, 0, 24,
     false,
     [](fwx::Filter& f) {
         f.SetParameter("interpOperator", 2u);
         f.SetParameter("outSize", uint2{9, 5});
     }},
};

TEST_F(PaddedRowsCl, FiltersGiveThePackedResultAndLeaveTheBytesBeyondEachRow)
{
    auto run = [&](const Case& c, uint32_t srcPad, uint32_t dstPad) {
        fwx::Filter& filter = Make(c.type);
        c.setUp(filter);
        const Bytes input = Pattern(c.src, 3);
        fwx::Image* src = Padded(c.src, srcPad, input, c.wrapped);
        fwx::Image* dst = c.inPlace ? src : Padded(c.dst, dstPad, {}, c.wrapped);
        filter.SetParameterImage("srcBuffer", src);
        filter.SetParameterImage("dstBuffer", dst);
        Enqueue(filter);
        // An in-place run overwrites its input, so the input is compared just for separate images.
        if (!c.inPlace) {
            EXPECT_TRUE(Rows(*src, c.src, srcPad) == input) << "the input changed";
        }
        return Rows(*dst, c.dst, dstPad);
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const Bytes packed = run(c, 0, 0);
        // Guards against two runs that agree because nothing happened: an in-place image left
        // alone would still equal this pattern.
        ASSERT_FALSE(packed == Pattern(c.dst, 3)) << "the filter left its input as it was";
        const Bytes padded = run(c, c.srcPad, c.dstPad);
        // Stops here on unequal sizes, as the loop below indexes both vectors with one counter.
        ASSERT_EQ(padded.size(), packed.size());
        size_t differing = 0;
        for (size_t i = 0; i < packed.size(); ++i)
            differing += padded[i] != packed[i];
        EXPECT_EQ(differing, 0u) << "bytes of " << packed.size() << " differ from the packed run";
    }
}

// A joined filter's input is bound inside the combined kernel; a rectangle
// leaves the rest of the output as it was, so the output is staged with its
// pixels too.
TEST_F(PaddedRowsCl, JoinedFiltersAndRectanglesRunOnThePackedCopies)
{
    gainfilter::GainRegistration registration;
    const Shape shape{24, 16, 4, FWX_COMPONENT_TYPE_FLOAT32};
    // The inner filter is created in both modes but takes part only when joined. The rectangle is
    // passed by value, so one run cannot alter it for the next.
    auto run = [&](uint32_t pad, bool joined, Math::Rect rect) {
        fwx::Filter& inner = Make(gainfilter::kGainType);
        inner.SetParameter("gain", 2.0f);
        fwx::Filter& outer = Make(gainfilter::kGainType);
        outer.SetParameter("gain", 1.5f);
        outer.AddPreExecCallback(new fwx::CustomCallback([&outer] { outer.processingRect = outer.targetRect; }));
        fwx::Image* src = Padded(shape, pad, Pattern(shape, 5));
        if (joined) {
            inner.SetParameterImage("srcBuffer", src);
            outer.SetParameterJoinedFilter("srcBuffer", &inner);
        } else {
            outer.SetParameterImage("srcBuffer", src);
        }
        // The output starts from another seed than the input, so pixels outside the rectangle are
        // recognisable. If the padded run lost them on the way through the packed copy, its rows
        // would differ from those of the packed run.
        fwx::Image* dst = Padded(shape, pad, Pattern(shape, 6));
        outer.SetParameterImage("dstBuffer", dst);
        outer.Enqueue(rect, nullptr);
        return Rows(*dst, shape, pad);
    };
    for (bool joined : {false, true}) {
        for (const Math::Rect& rect : {Math::Rect::Empty, Math::Rect{8, 8, 15, 15}}) {
            SCOPED_TRACE(std::string(joined ? "joined" : "alone") + (rect.Area() ? ", rectangle" : ""));
            const Bytes packed = run(0, joined, rect);
            ASSERT_FALSE(packed == Pattern(shape, 6));
            // Rows here are 24 * 4 * 4 = 384 bytes, so a pad of 36 gives a stride of 420.
            EXPECT_TRUE(run(36, joined, rect) == packed);
        }
    }
}

TEST_F(PaddedRowsCl, AStagingBufferTheDeviceRefusesFailsTheRunAndLeavesTheOutput)
{
    auto& cl = static_cast<kvn::DeviceCL&>(*m_dev);
    const uint64_t limit = cl.m_maxAllocationSize;
    fwx::Filter& filter = Make(FWX_IMAGE_FILTER_GAMMA_CORRECTION);
    filter.SetParameter("gamma", 2.2f);
    const Bytes input = Pattern(kRgbaF, 9);
    // Both images are created before the limit drops. Each takes 220 * 7 = 1540 bytes, while the
    // lowered limit is 208 * 7 - 1 = 1455.
    filter.SetParameterImage("srcBuffer", Padded(kRgbaF, 12, input));
    fwx::Image* dst = Padded(kRgbaF, 12, {});
    filter.SetParameterImage("dstBuffer", dst);

    // Smaller than one packed copy, so no staging buffer can be had.
    cl.m_maxAllocationSize = kRgbaF.RowBytes() * kRgbaF.height - 1;
    const std::string message = RaisedMessage(FWX_ERROR_OUT_OF_VIDEO_MEMORY, [&] {
        Math::Rect rect = Math::Rect::Empty;
        filter.Enqueue(rect, nullptr);
    });
    // Restored before the checks, so the read-back and the second run work under the device's
    // usual limit.
    cl.m_maxAllocationSize = limit;
    EXPECT_NE(message.find("Failed to allocate"), std::string::npos) << message;
    // The output was created with zero rows, so zeros mean that nothing was written; Rows checks
    // the sentinels as well.
    EXPECT_TRUE(Rows(*dst, kRgbaF, 12) == Bytes(kRgbaF.RowBytes() * kRgbaF.height, 0)) << "the output was written";

    // With memory the same filter runs.
    Enqueue(filter);
    EXPECT_FALSE(Rows(*dst, kRgbaF, 12) == Bytes(kRgbaF.RowBytes() * kRgbaF.height, 0));
}

} // namespace
