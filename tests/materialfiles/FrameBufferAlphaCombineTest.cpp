/*
 * Checks a combine call that writes the first three channels of one four-float-per-pixel buffer,
 * with the first channel of a second buffer as the fourth, into the caller's memory. The tests
 * register buffers in a fake core, make the call and compare both the returned status and the
 * output array. The fake core also logs its calls and counts data reads, which lets the tests
 * prove that mismatched input is refused before pixel data is read or written.
 */
#include <gtest/gtest.h>

#include <vector>

#include "FakeMaterialToolCore.h"
#include "FrameBufferAlphaCombine.h"

namespace {

using Core = FakeMaterialToolCore;

// The count is in pixels while the values rise per float, so Pixels(2, 100) holds 100 to 107.
std::vector<float> Pixels(size_t count, float base)
{
    std::vector<float> data(count * 4);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = base + float(i);
    return data;
}

} // namespace

TEST(FrameBufferAlphaCombine, ColourWithTheFirstChannelOfTheAlphaBuffer)
{
    Core core;
    auto color = core.AddFrameBuffer(2, 1, {0.1f, 0.2f, 0.3f, 0.9f, 0.4f, 0.5f, 0.6f, 0.8f});
    auto alpha = core.AddFrameBuffer(2, 1, {0.25f, 0, 0, 1, 0.75f, 1, 1, 1});
    std::vector<float> out(8, -1.0f);
    ASSERT_EQ(CombineFrameBufferRGBAlpha(core, color, alpha, out.data(), out.size() * sizeof(float)), 0);
    EXPECT_EQ(out, (std::vector<float>{0.1f, 0.2f, 0.3f, 0.25f, 0.4f, 0.5f, 0.6f, 0.75f}));
    // Description, data size, description, data size, then the two reads.
    EXPECT_EQ(core.calls, std::vector<std::string>(6, "FrameBufferGetInfo"));
}

TEST(FrameBufferAlphaCombine, TheSameBufferTwiceUsesItsRedAsAlpha)
{
    Core core;
    auto both = core.AddFrameBuffer(1, 2, {1, 2, 3, 4, 5, 6, 7, 8});
    std::vector<float> out(8);
    ASSERT_EQ(CombineFrameBufferRGBAlpha(core, both, both, out.data(), 32), 0);
    EXPECT_EQ(out, (std::vector<float>{1, 2, 3, 1, 5, 6, 7, 5}));
}

TEST(FrameBufferAlphaCombine, MismatchesWriteNothing)
{
    struct Case
    {
        const char* what;
        kzr_uint cw, ch, aw, ah;
        size_t colorFloats, alphaFloats, outputBytes;
    };
    // A 2 by 2 buffer needs 2 * 2 * 4 floats, 64 bytes, so 60 and 68 each miss by one float. In
    // the last case the pixel count is 2^62 and the byte size 2^66, which wraps to zero in 64
    // bits.
    const Case cases[] = {
        {"output one float too small", 2, 2, 2, 2, 16, 16, 60},
        {"output one float too large", 2, 2, 2, 2, 16, 16, 68},
        {"640 x 480 against 480 x 640", 640, 480, 480, 640, 640 * 480 * 4, 640 * 480 * 4, 640 * 480 * 16},
        {"different heights", 2, 2, 2, 1, 16, 16, 64},
        {"different data sizes", 2, 2, 2, 2, 16, 12, 64},
        {"data not four floats per pixel", 2, 2, 2, 2, 12, 12, 48},
        {"a size that overflows", 0x80000000u, 0x80000000u, 0x80000000u, 0x80000000u, 4, 4, 16},
    };
    for (const Case& c : cases) {
        Core core;
        auto color = core.AddFrameBuffer(c.cw, c.ch, Pixels(c.colorFloats / 4, 0));
        auto alpha = core.AddFrameBuffer(c.aw, c.ah, Pixels(c.alphaFloats / 4, 100));
        core.frameBuffers[0].data.resize(c.colorFloats);
        core.frameBuffers[1].data.resize(c.alphaFloats);
        // One float more than the stated size leaves a guard element behind the output. For 60
        // bytes that is 15 + 1 floats.
        std::vector<float> out(c.outputBytes / sizeof(float) + 1, -7.0f);
        EXPECT_EQ(CombineFrameBufferRGBAlpha(core, color, alpha, out.data(), c.outputBytes),
                  KZR_ERROR_INVALID_PARAMETER)
            << c.what;
        EXPECT_EQ(out, std::vector<float>(out.size(), -7.0f)) << c.what;
        EXPECT_EQ(core.frameBuffers[0].dataReads + core.frameBuffers[1].dataReads, 0) << c.what;
    }
}

TEST(FrameBufferAlphaCombine, FailingQueriesReturnTheirStatus)
{
    Core core;
    auto fb = core.AddFrameBuffer(1, 1, {1, 2, 3, 4});
    float out[4] = {9, 9, 9, 9};
    EXPECT_EQ(CombineFrameBufferRGBAlpha(core, nullptr, fb, out, 16), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(CombineFrameBufferRGBAlpha(core, fb, nullptr, out, 16), KZR_ERROR_INVALID_PARAMETER);
    // Set only after the null handle checks, so those get their status without it.
    core.failing["FrameBufferGetInfo"] = KZR_ERROR_INVALID_OBJECT;
    EXPECT_EQ(CombineFrameBufferRGBAlpha(core, fb, fb, out, 16), KZR_ERROR_INVALID_OBJECT);
    EXPECT_EQ(out[0], 9.0f);
}
