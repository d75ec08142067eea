// Frame buffers on the host and on PoCL: conversions, rectangles, size rules,
// clear, and image-backed frame buffers over a plain OpenCL image.
#include "FrameBufferTestSupport.h"
#include "TarnelTestSupport.h"

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace tarneltest;
using Tarnel::FrameBufferGpuBase;
using Tarnel::FrameBufferHostBase;

namespace
{
constexpr int kFormats[] = {FrameBufferBase::PIXEL_FLOAT4, FrameBufferBase::PIXEL_HALF4, FrameBufferBase::PIXEL_U8X4};

// How far a stored channel may be from what was written, by format.
float tolerance(int format) { return format == 0 ? 0.f : format == 1 ? 1e-3f : 1.f / 255.f; }

void expectNear(const std::vector<float>& got, const std::vector<float>& want, float tol)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], tol) << "channel " << i;
}

// One channel written into a 1 x 1 frame buffer and read back.
float roundTrip(FrameBufferBase& fb, float v)
{
    const float in[4] = {v, v, v, v};
    float out[4] = {};
    fb.write(0, 1, 0, 1, in);
    fb.read(0, 1, 0, 1, out);
    return out[0];
}

// The conversion table of the storage types; the same on both families.
void checkConversions(const std::function<FrameBufferPtr(int)>& make)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        int format;
        float in;
        float out;
    } cases[] = {
        {0, 0.123456f, 0.123456f}, {0, -3e38f, -3e38f},
        {1, 70000.f, inf},         {1, -70000.f, -inf},        {1, 1.f / 3, float(Tarnel::half(1.f / 3))},
        {1, 65504.f, 65504.f},     {2, 1.f, 1.f},              {2, 0.999f, 254 * 0.003921569f},
        {2, 0.5f, 127 * 0.003921569f}, {2, 1.5f, 1.f},          {2, -0.5f, 0.f},
        {2, nan, 0.f},             {2, 0.f, 0.f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " in " << c.in);
        FrameBufferPtr fb = make(c.format);
        EXPECT_EQ(roundTrip(*fb, c.in), c.out);
    }
    FrameBufferPtr half = make(FrameBufferBase::PIXEL_HALF4);
    EXPECT_TRUE(std::isnan(roundTrip(*half, nan)));
    const float negativeZero = roundTrip(*half, -0.f);
    EXPECT_EQ(negativeZero, 0.f);
    EXPECT_TRUE(std::signbit(negativeZero));
}

// Writes a ramp, then one 2 x 1 rectangle at (1, 1) (the frame buffer is at
// least 3 x 2), and checks that only the
// rectangle changed and that empty rectangles move nothing.
void checkRectangles(FrameBufferBase& fb)
{
    const int w = fb.getWidth(), h = fb.getHeight();
    std::vector<float> want = rampImage(w, h);
    writeAll(fb, want);
    const float patch[8] = {0.75f, 0.5f, 0.25f, 1.f, 0.f, 0.25f, 0.5f, 0.75f};
    fb.write(1, 3, 1, 2, patch);
    std::copy(patch, patch + 8, want.begin() + (w + 1) * 4);

    float untouched[4] = {-7.f, -7.f, -7.f, -7.f};
    fb.read(5, 5, 0, h, untouched); // empty: x0 == x1
    fb.read(0, w, 3, 2, untouched); // empty: y0 > y1
    fb.write(2, 2, 0, h, patch);    // empty write
    EXPECT_EQ(untouched[0], -7.f);
    expectNear(readAll(fb), want, tolerance(fb.getPixelFormat()));

    float part[8] = {};
    fb.read(1, 3, 1, 2, part);
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(part[i], patch[i], tolerance(fb.getPixelFormat()));
}
} // namespace

TEST(FrameBufferHost, FormatWordAndKind)
{
    for (int format : kFormats)
    {
        FrameBufferPtr fb = makeHostFrameBuffer(format);
        EXPECT_EQ(fb->getFormat(), 0x1000 | format);
        EXPECT_TRUE(fb->isHost());
        EXPECT_EQ(fb->getPixelFormat(), format);
        EXPECT_EQ(fb->getType(), 8);
        EXPECT_EQ(fb->getMemObject(), nullptr);
    }
}

TEST(FrameBufferHost, Conversions) { checkConversions([](int f) { return makeHostFrameBuffer(f, 1, 1); }); }

TEST(FrameBufferHost, RectanglesKeepTheRest)
{
    for (int format : kFormats)
    {
        SCOPED_TRACE(format);
        FrameBufferPtr fb = makeHostFrameBuffer(format, 5, 4);
        checkRectangles(*fb);
        // A rectangle outside the frame buffer is refused, not written.
        const std::vector<float> before = readAll(*fb);
        std::vector<float> big(6 * 5 * 4, 0.5f);
        fb->write(0, 6, 0, 5, big.data());
        fb->write(-1, 1, 0, 1, big.data());
        EXPECT_EQ(readAll(*fb), before);
    }
}

TEST(FrameBufferHost, SizeRules)
{
    FrameBufferHostBase<Tarnel::float4, Tarnel::pixel_f4> fb(0);
    EXPECT_EQ(fb.getPixels().getCapacity(), 128u);
    EXPECT_EQ(fb.getPixels().getSize(), 0u);

    // Growth keeps the old elements in place, as elements, not rows.
    fb.setSize(4, 4);
    writeAll(fb, rampImage(4, 4));
    fb.setSize(20, 10);
    EXPECT_EQ(fb.getPixels().getSize(), 200u);
    EXPECT_GE(fb.getPixels().getCapacity(), 256u);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(fb.begin()[i].x, i / 64.f);

    // Shrinking keeps the storage; the elements stay.
    const uint64_t capacity = fb.getPixels().getCapacity();
    fb.setSize(2, 2);
    EXPECT_EQ(fb.getPixels().getCapacity(), capacity);
    EXPECT_EQ(fb.begin()[3].x, 3 / 64.f);

    fb.clear();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(fb.begin()[i].w, 0.f);

    // 0 x 0 leaves one element allocated and nothing to clear.
    fb.setSize(0, 0);
    EXPECT_EQ(fb.getPixels().getSize(), 0u);
    EXPECT_EQ(fb.getPixels().getCapacity(), 1u);
    fb.clear();

    // A negative size counts as empty.
    fb.setSize(-3, 4);
    EXPECT_EQ(fb.getWidth(), 0);
    EXPECT_EQ(fb.getPixelCount(), 0u);
}

class FrameBufferDevice : public kvntest::ClFixture
{
protected:
    kvn::Device* device() { return m_device.get(); }
};

TEST_F(FrameBufferDevice, Conversions)
{
    checkConversions([this](int f) { return makeDeviceFrameBuffer(device(), f, 1, 1); });
}

TEST_F(FrameBufferDevice, RectanglesKeepTheRest)
{
    for (int format : kFormats)
    {
        SCOPED_TRACE(format);
        FrameBufferPtr fb = makeDeviceFrameBuffer(device(), format, 5, 4);
        EXPECT_EQ(fb->getFormat(), format);
        EXPECT_NE(fb->getMemObject(), nullptr);
        checkRectangles(*fb);
    }
}

TEST_F(FrameBufferDevice, GrowthReplacesShrinkKeepsTheAllocation)
{
    FrameBufferGpuBase<Tarnel::half4, Tarnel::pixel_half4> fb(device(), 1);
    EXPECT_FALSE(fb.getBuffer()->isAllocated());
    EXPECT_EQ(fb.getBuffer()->m_tag, 6);
    fb.setSize(4, 4);
    EXPECT_EQ(fb.getBuffer()->getByteSize(), 16 * 8);
    EXPECT_EQ(device()->getMemoryPerTag(6), 16 * 8);

    // Growth releases the old storage and allocates the new size under tag 6.
    fb.setSize(8, 8);
    EXPECT_EQ(fb.getBuffer()->getSize(), 64);
    EXPECT_EQ(device()->getMemoryPerTag(6), 64 * 8);
    EXPECT_NE(fb.getMemObject(), nullptr);

    // Shrinking keeps the allocation and indexes with the new width.
    writeAll(fb, std::vector<float>(64 * 4, 0.25f));
    void* grown = fb.getMemObject();
    fb.setSize(3, 2);
    EXPECT_EQ(fb.getMemObject(), grown);
    EXPECT_EQ(fb.getBuffer()->getSize(), 64);
    checkRectangles(fb);

    // Clear zeroes the whole allocation, beyond the 3 x 2 in use.
    fb.clear();
    fb.setSize(8, 8);
    EXPECT_EQ(fb.getMemObject(), grown);
    for (float v : readAll(fb)) EXPECT_EQ(v, 0.f);
}

TEST_F(FrameBufferDevice, NeverSizedIsEmpty)
{
    FrameBufferGpuBase<Tarnel::float4, Tarnel::pixel_f4> fb(device(), 0);
    EXPECT_TRUE(fb.isInteropBuffer());
    EXPECT_EQ(fb.getMemObject(), nullptr);
    float pixel[4] = {1.f, 2.f, 3.f, 4.f};
    fb.write(0, 1, 0, 1, pixel);
    fb.read(0, 1, 0, 1, pixel);
    fb.clear();
    fb.acquireInteropBuffer();
    fb.releaseInteropBuffer();
    EXPECT_EQ(pixel[0], 1.f);
    EXPECT_FALSE(fb.getBuffer()->isAllocated());
    EXPECT_EQ(device()->getMemoryPerTag(6), 0);

    // A size the device refuses (64 GiB) leaves an empty 0 x 0 frame buffer.
    tarneltest::EngineLog log;
    fb.setSize(1 << 16, 1 << 16);
    EXPECT_EQ(fb.getWidth(), 0);
    EXPECT_EQ(fb.getHeight(), 0);
    EXPECT_FALSE(fb.getBuffer()->isAllocated());
    fb.read(0, 1, 0, 1, pixel);
    EXPECT_EQ(pixel[0], 1.f);
    EXPECT_NE(log.text().find("CL Memory Allocation Failure"), std::string::npos) << log.text();
}

TEST_F(FrameBufferDevice, ImageBacked)
{
    const int w = 5, h = 4;
    FrameBufferGpuBase<Tarnel::float4, Tarnel::pixel_f4> fb(device(), 0);
    fb.adoptImage(makeClImage(cl(), w, h), w, h);
    ASSERT_NE(fb.getMemObject(), nullptr);
    EXPECT_TRUE(fb.isInteropBuffer());

    // Without OpenGL sharing acquire and release have nothing to do.
    fb.acquireInteropBuffer();
    checkRectangles(fb);
    fb.releaseInteropBuffer();

    fb.clear();
    for (float v : readAll(fb)) EXPECT_EQ(v, 0.f);

    // A non-empty size gives ordinary storage and releases the image.
    fb.setSize(3, 2);
    EXPECT_FALSE(fb.isInteropBuffer());
    EXPECT_EQ(fb.getBuffer()->getSize(), 6);
    checkRectangles(fb);
}

// Device work that fails reaches the caller as false with a code and a text
// in the engine's error record, and the caller's pixels stay as they were:
// launches and mappings on a device whose queue refuses every command, and a
// staging buffer the device cannot give (an image frame buffer said to be
// 65536 x 65536).
TEST_F(FrameBufferDevice, DeviceFailuresAreReported)
{
    using Tarnel::s_error;
    const int w = 5, h = 4;
    // Takes the device's command queue away for the scope: every enqueue
    // then fails with CL_INVALID_COMMAND_QUEUE.
    struct NoQueue
    {
        explicit NoQueue(kvn::DeviceCL& device) : m_device(device), m_queue(device.m_commandQueue)
        {
            device.m_commandQueue = nullptr;
        }
        ~NoQueue() { m_device.m_commandQueue = m_queue; }
        kvn::DeviceCL& m_device;
        cl_command_queue m_queue;
    };
    struct Case
    {
        const char* name;
        bool image;
        bool queue;
        int side;
        int code;
        const char* text;
    } cases[] = {
        {"image, launch refused", true, false, 0, 1, "could not be launched"},
        {"linear, mapping refused", false, false, 0, 1, "could not be mapped"},
        {"image, staging buffer refused", true, true, 1 << 16, 2, "could not be allocated"},
    };
    tarneltest::EngineLog log;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FrameBufferGpuBase<Tarnel::float4, Tarnel::pixel_f4> fb(device(), 0);
        if (c.image)
            fb.adoptImage(makeClImage(cl(), w, h), c.side ? c.side : w, c.side ? c.side : h);
        else
            fb.setSize(w, h);
        std::vector<std::function<bool(float*)>> operations = {
            [&](float* p) { return fb.read(0, 1, 0, 1, p); },
            [&](float* p) { return fb.write(0, 1, 0, 1, p); },
        };
        // An image clear launches a kernel (a linear clear only enqueues).
        if (c.image && !c.side) operations.push_back([&](float*) { return fb.clear(); });
        for (const auto& operation : operations)
        {
            float pixel[4] = {1.f, 2.f, 3.f, 4.f};
            s_error.clear();
            {
                std::unique_ptr<NoQueue> noQueue(c.queue ? nullptr : new NoQueue(cl()));
                EXPECT_FALSE(operation(pixel));
            }
            EXPECT_EQ(s_error.m_code, c.code);
            EXPECT_NE(std::string(s_error.m_message).find(c.text), std::string::npos) << s_error.m_message;
            EXPECT_EQ(pixel[0], 1.f);
        }
    }
    s_error.clear();
}
