// Frame-buffer queries, clearing and filling: what the node answers itself,
// what goes to the engine, and the failures.

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>

#include "OutputsTestSupport.h"

namespace {

using FrameBufferQuery = OutputsTest;

// Failures in these tests, whether the node refuses the call or no engine is set, are expected to
// carry this one source name in the full last error.
constexpr const char* kQuerySource = "Kzr/Kaltor/framebuffer";

TEST_F(FrameBufferQuery, NodeKeysAnswerTheirSizesAndValues)
{
    kzr_framebuffer_t fb = NewFrameBuffer(640, 480, 4, KZR_COMPONENT_TYPE_FLOAT16);
    ASSERT_EQ(kzrObjectSetName(fb, "beauty"), KZR_SUCCESS);

    struct Case
    {
        kzr_framebuffer_info key;
        size_t size;
    };
    // Text keys count the terminating zero: "beauty" needs 6 + 1 = 7 bytes, and an expression that
    // was never set still needs 1.
    for (const Case& c : {Case{KZR_FRAMEBUFFER_FORMAT, 8}, Case{KZR_FRAMEBUFFER_DESC, 8},
                          Case{KZR_FRAMEBUFFER_UNIQUE_ID, 4}, Case{KZR_FRAMEBUFFER_LPE, 1},
                          Case{KZR_FRAMEBUFFER_NAME, 7}}) {
        size_t needed = 0;
        // Size 0 with a null buffer is a pure size query, so it succeeds instead of failing as a
        // buffer that is too short.
        EXPECT_EQ(kzrFrameBufferGetInfo(fb, c.key, 0, nullptr, &needed), KZR_SUCCESS) << c.key;
        EXPECT_EQ(needed, c.size) << c.key;
        // A null size_ret is allowed.
        EXPECT_EQ(kzrFrameBufferGetInfo(fb, c.key, 0, nullptr, nullptr), KZR_SUCCESS) << c.key;
    }

    kzr_framebuffer_format format{};
    ASSERT_EQ(kzrFrameBufferGetInfo(fb, KZR_FRAMEBUFFER_FORMAT, sizeof format, &format, nullptr), KZR_SUCCESS);
    EXPECT_EQ(format.num_components, 4u);
    EXPECT_EQ(format.type, unsigned(KZR_COMPONENT_TYPE_FLOAT16));
    kzr_framebuffer_desc desc{};
    ASSERT_EQ(kzrFrameBufferGetInfo(fb, KZR_FRAMEBUFFER_DESC, sizeof desc, &desc, nullptr), KZR_SUCCESS);
    EXPECT_EQ(desc.fb_width, 640u);
    EXPECT_EQ(desc.fb_height, 480u);
    kzr_uint id = 0;
    ASSERT_EQ(kzrFrameBufferGetInfo(fb, KZR_FRAMEBUFFER_UNIQUE_ID, sizeof id, &id, nullptr), KZR_SUCCESS);
    // UniqueId gives the id as text, so the number is converted before the two are compared.
    EXPECT_EQ(std::to_string(id), UniqueId(fb));

    char text[16];
    // The 'x' fill makes untouched bytes visible. Reading the empty expression changes text[0]
    // only, which shows that the copy has the length of the value and not that of the 16-byte
    // buffer.
    std::memset(text, 'x', sizeof text);
    ASSERT_EQ(kzrFrameBufferGetInfo(fb, KZR_FRAMEBUFFER_LPE, sizeof text, text, nullptr), KZR_SUCCESS);
    EXPECT_EQ(text[0], '\0'); // no expression: a single zero byte
    EXPECT_EQ(text[1], 'x');
    ASSERT_EQ(kzrFrameBufferSetLPE(fb, "C<RS>E"), KZR_SUCCESS);
    size_t written = 0;
    ASSERT_EQ(kzrFrameBufferGetInfo(fb, KZR_FRAMEBUFFER_LPE, sizeof text, text, &written), KZR_SUCCESS);
    EXPECT_STREQ(text, "C<RS>E");
    EXPECT_EQ(written, 7u);
    ASSERT_EQ(kzrFrameBufferGetInfo(fb, KZR_FRAMEBUFFER_NAME, sizeof text, text, nullptr), KZR_SUCCESS);
    EXPECT_STREQ(text, "beauty");
}

TEST_F(FrameBufferQuery, ShortBufferFailsWithAnEmptyMessageAndWritesNothing)
{
    kzr_framebuffer_t fb = NewFrameBuffer(2, 1);
    ASSERT_EQ(kzrObjectSetName(fb, "beauty"), KZR_SUCCESS);
    // A 2 x 1 buffer takes 8 floats, 32 bytes. The engine has them ready, so the pixel case below
    // can fail only because of its size.
    SetEnginePixels(std::vector<float>(8, 1.0f));
    const size_t mark = Mark();
    struct Case
    {
        kzr_framebuffer_info key;
        size_t size;
    };
    // Four of the sizes are one byte short: 7 of 8, 3 of 4, 6 of 7 and 31 of 32. The format gets 4
    // of its 8 bytes, enough for one field, and must still not be filled in part.
    for (const Case& c : {Case{KZR_FRAMEBUFFER_FORMAT, 4}, Case{KZR_FRAMEBUFFER_DESC, 7},
                          Case{KZR_FRAMEBUFFER_UNIQUE_ID, 3}, Case{KZR_FRAMEBUFFER_NAME, 6},
                          Case{KZR_FRAMEBUFFER_DATA, 31}}) {
        unsigned char buffer[64];
        std::memset(buffer, 0xAB, sizeof buffer);
        // Neither this value nor the 0xAB fill may change: a refused query does not report the
        // size it would have needed.
        size_t sizeRet = 12345;
        EXPECT_EQ(kzrFrameBufferGetInfo(fb, c.key, c.size, buffer, &sizeRet), KZR_ERROR_INVALID_PARAMETER) << c.key;
        // The status and the source are recorded for a short buffer, but no text. A caller can
        // tell this case from an unreadable format, which has a message.
        EXPECT_EQ(LastMessage(), "") << c.key;
        EXPECT_TRUE(NamesSource(FullLastError(), kQuerySource)) << FullLastError();
        EXPECT_EQ(sizeRet, 12345u);
        for (unsigned char b : buffer)
            ASSERT_EQ(b, 0xAB) << c.key;
    }
    // The size is compared before the pixels are requested, so even the 31-byte case causes no
    // engine read.
    EXPECT_TRUE(LogSince(mark, "A1 FrameBufferGetData").empty());
}

TEST_F(FrameBufferQuery, PixelSizeFollowsTheFormatAndOnlyHalfAndFloatCanBeRead)
{
    struct Case
    {
        uint32_t components;
        uint32_t type;
        size_t bytesPerPixel;
        kzr_status read;
    };
    // Bytes per pixel are components times component size: 4 x 4 = 16, 4 x 2 = 8, 3 x 4 = 12 and 4
    // x 1 = 4. Types 0 and 7 count as 0 bytes, so their size query succeeds with 0 and only the
    // read is refused.
    const Case cases[] = {
        {4, KZR_COMPONENT_TYPE_FLOAT32, 16, KZR_SUCCESS},
        {4, KZR_COMPONENT_TYPE_FLOAT16, 8, KZR_SUCCESS},
        {3, KZR_COMPONENT_TYPE_FLOAT32, 12, KZR_SUCCESS},
        {4, KZR_COMPONENT_TYPE_UINT8, 4, KZR_ERROR_UNSUPPORTED_IMAGE_FORMAT},
        {4, 0, 0, KZR_ERROR_UNSUPPORTED_IMAGE_FORMAT},
        {4, 7, 0, KZR_ERROR_UNSUPPORTED_IMAGE_FORMAT},
    };
    for (const Case& c : cases) {
        kzr_framebuffer_t fb = NewFrameBuffer(640, 480, c.components, c.type);
        // Starting at 1 means that an expected answer of 0 has to be written by the call.
        size_t needed = 1;
        ASSERT_EQ(kzrFrameBufferGetInfo(fb, KZR_FRAMEBUFFER_DATA, 0, nullptr, &needed), KZR_SUCCESS);
        EXPECT_EQ(needed, 640u * 480u * c.bytesPerPixel) << c.components << " " << c.type;

        // The engine fills the whole buffer with a recognisable pattern.
        std::vector<unsigned char> pattern(needed);
        // The bytes run 3, 10, 17 and so on, and repeat only after 256, so a copy that is cut off
        // or shifted by a few bytes does not match.
        for (size_t i = 0; i < pattern.size(); ++i)
            pattern[i] = static_cast<unsigned char>(i * 7 + 3);
        engineA.SetPixelData(pattern.data(), pattern.size());

        // The extra byte keeps the vector non-empty when needed is 0, so the call gets a real
        // pointer and a sufficient size, and the format alone decides. It also shows that sizeRet
        // is the size of the pixels, not of the buffer.
        std::vector<unsigned char> pixels(needed + 1, 0);
        const size_t mark = Mark();
        size_t sizeRet = 0;
        EXPECT_EQ(kzrFrameBufferGetInfo(fb, KZR_FRAMEBUFFER_DATA, pixels.size(), pixels.data(), &sizeRet), c.read)
            << c.components << " " << c.type;
        if (c.read == KZR_SUCCESS) {
            EXPECT_EQ(sizeRet, needed);
            EXPECT_TRUE(std::equal(pattern.begin(), pattern.end(), pixels.begin()));
            EXPECT_EQ(LogSince(mark, "A1 FrameBufferGetData"),
                      std::vector<std::string>{"A1 FrameBufferGetData fb=" + UniqueId(fb)});
        } else {
            EXPECT_EQ(LastMessage(), "TarnelFrameBuffer: Unsupported framebuffer format");
            EXPECT_TRUE(NamesSource(FullLastError(), kQuerySource));
            EXPECT_TRUE(LogSince(mark, "A1 FrameBufferGetData").empty());
            // For the 8-bit format needed is 1,228,800, so a 0 here means that the refused read
            // left sizeRet alone.
            EXPECT_EQ(sizeRet, 0u);
        }
    }
}

TEST_F(FrameBufferQuery, PixelSizeIsExactBeyond32BitsAndRefusedBeyond64)
{
    // 65536 x 65536 float RGBA pixels are 2^36 bytes: a 32-bit product would
    // wrap to 0.
    kzr_framebuffer_t large = NewFrameBuffer(65536, 65536, 4, KZR_COMPONENT_TYPE_FLOAT32);
    size_t needed = 0;
    ASSERT_EQ(kzrFrameBufferGetInfo(large, KZR_FRAMEBUFFER_DATA, 0, nullptr, &needed), KZR_SUCCESS);
    EXPECT_EQ(needed, size_t{1} << 36);
    // A buffer the host claims to be smaller is refused before the engine writes.
    float small[4];
    EXPECT_EQ(kzrFrameBufferGetInfo(large, KZR_FRAMEBUFFER_DATA, sizeof small, small, nullptr),
              KZR_ERROR_INVALID_PARAMETER);

    const uint32_t most = std::numeric_limits<uint32_t>::max();
    // Three factors of nearly 2^32 and 4 bytes per component come to about 2^98. Here even the
    // size query fails, since there is no correct size to return.
    kzr_framebuffer_t absurd = NewFrameBuffer(most, most, most, KZR_COMPONENT_TYPE_FLOAT32);
    needed = 7;
    EXPECT_EQ(kzrFrameBufferGetInfo(absurd, KZR_FRAMEBUFFER_DATA, 0, nullptr, &needed), KZR_ERROR_INVALID_PARAMETER);
    // The 7 set before the call is still there: no wrapped size leaks out with the error.
    EXPECT_EQ(needed, 7u);
    EXPECT_EQ(LastMessage(), "frame buffer size does not fit in 64 bits");
}

TEST_F(FrameBufferQuery, UnknownKeysAreTheEnginesToAnswer)
{
    kzr_framebuffer_t fb = NewFrameBuffer(2, 2);
    const std::string id = UniqueId(fb);

    // An engine that keeps the interface's defaults answers size 0.
    size_t mark = Mark();
    size_t needed = 99;
    unsigned char buffer[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // A key the node does not know is passed on in two steps, first the size and then the value.
    // Both are logged in that order, even though the size came back as 0.
    ASSERT_EQ(kzrFrameBufferGetInfo(fb, 0x1399, sizeof buffer, buffer, &needed), KZR_SUCCESS);
    EXPECT_EQ(needed, 0u);
    EXPECT_EQ(buffer[0], 1);
    EXPECT_EQ(LogSince(mark, "A1 GetNode"),
              (std::vector<std::string>{"A1 GetNodeInfoSize node=" + id + " key=0x1399",
                                        "A1 GetNodeInfo node=" + id + " key=0x1399 size=8"}));

    // An engine's own answer reaches the host; a short buffer is refused
    // before the engine writes.
    const uint32_t answer[2] = {0xCAFE, 0xF00D};
    // From here on the engine answers this key with 8 bytes, so the 4-byte buffer further down is
    // too short.
    engineA.SetNodeInfo(0x1399, answer, sizeof answer);
    uint32_t got[2] = {};
    ASSERT_EQ(kzrFrameBufferGetInfo(fb, 0x1399, sizeof got, got, &needed), KZR_SUCCESS);
    EXPECT_EQ(needed, sizeof answer);
    EXPECT_EQ(got[0], 0xCAFEu);
    EXPECT_EQ(got[1], 0xF00Du);
    mark = Mark();
    EXPECT_EQ(kzrFrameBufferGetInfo(fb, 0x1399, 4, got, &needed), KZR_ERROR_INVALID_PARAMETER);
    // Only the size request is logged. The value request, which would write 8 bytes into 4, is not
    // made.
    EXPECT_EQ(LogSince(mark, "A1 GetNode"),
              std::vector<std::string>{"A1 GetNodeInfoSize node=" + id + " key=0x1399"});
}

TEST_F(FrameBufferQuery, ClearAndFillGoToTheEngine)
{
    kzr_framebuffer_t fb = NewFrameBuffer(4, 4);
    const std::string id = UniqueId(fb);
    const size_t mark = Mark();
    ASSERT_EQ(kzrFrameBufferClear(fb), KZR_SUCCESS);
    ASSERT_EQ(kzrFrameBufferFillWithColor(fb, 0.25f, 0.5f, 0.75f, 1.0f), KZR_SUCCESS);
    // No value is checked: a NaN goes through.
    ASSERT_EQ(kzrFrameBufferFillWithColor(fb, -1.0f, std::numeric_limits<float>::quiet_NaN(), 0.0f, 2.0f),
              KZR_SUCCESS);
    // A fill reaches the engine as FrameBufferClearWithColor. The four components are passed in
    // order and unclamped, as -1 and 2 show.
    EXPECT_EQ(LogSince(mark, "A1 FrameBuffer"),
              (std::vector<std::string>{"A1 FrameBufferClear fb=" + id,
                                        "A1 FrameBufferClearWithColor fb=" + id + " 0.25 0.5 0.75 1",
                                        "A1 FrameBufferClearWithColor fb=" + id + " -1 nan 0 2"}));

    // Set only now, so the calls above succeed. The engine's status and text must both come out of
    // the C interface unchanged.
    engineA.SetThrow("FrameBufferClear", KZR_ERROR_OUT_OF_VIDEO_MEMORY, "device lost", 1);
    EXPECT_EQ(kzrFrameBufferClear(fb), KZR_ERROR_OUT_OF_VIDEO_MEMORY);
    EXPECT_EQ(LastMessage(), "device lost");
}

TEST_F(FrameBufferQuery, HandlesAreCheckedBeforeTheEngine)
{
    // This is a live object of another type, so the call must look at what the handle refers to
    // and not just whether it is null.
    kzr_composite_t notFb = NewComposite(KZR_COMPOSITE_INVERSE);
    const size_t mark = Mark();
    using Call = std::function<kzr_status(kzr_framebuffer_t)>;
    // The two queries cover both routes, a key the node answers and one the engine answers. The
    // handle check has to come before that choice.
    const Call calls[] = {
        [](kzr_framebuffer_t f) { return kzrFrameBufferClear(f); },
        [](kzr_framebuffer_t f) { return kzrFrameBufferFillWithColor(f, 1, 1, 1, 1); },
        [](kzr_framebuffer_t f) {
            size_t size = 0;
            return kzrFrameBufferGetInfo(f, KZR_FRAMEBUFFER_FORMAT, 0, nullptr, &size);
        },
        [](kzr_framebuffer_t f) {
            size_t size = 0;
            return kzrFrameBufferGetInfo(f, 0x1399, 0, nullptr, &size);
        },
    };
    for (const Call& call : calls) {
        EXPECT_EQ(call(reinterpret_cast<kzr_framebuffer_t>(notFb)), KZR_ERROR_INVALID_PARAMETER);
        EXPECT_EQ(LastMessage(), "invalid argument type");
        EXPECT_TRUE(NamesSource(FullLastError(), kQuerySource));
        EXPECT_EQ(call(nullptr), KZR_ERROR_INVALID_PARAMETER);
    }
    // The failures themselves leave log lines, so the log is not expected to be empty. A line such
    // as "A1 FrameBufferClear" would fail this check.
    for (const std::string& line : LogSince(mark))
        EXPECT_NE(line.find("PropertyChanged type=0 "), std::string::npos) << line; // only last-error notices
}

TEST_F(FrameBufferQuery, WithoutAnEngineOnlyTheNodeAnswers)
{
    kzr_framebuffer_t fb = NewFrameBuffer(2, 1);
    // The frame buffer is created first and stays usable without the engine, for whatever its node
    // can answer alone.
    DropEngine();
    const size_t mark = Mark();

    size_t needed = 0;
    ASSERT_EQ(kzrFrameBufferGetInfo(fb, KZR_FRAMEBUFFER_DATA, 0, nullptr, &needed), KZR_SUCCESS);
    // The pixel size comes from the node's own dimensions and format, 2 x 1 x 16 = 32, so no
    // engine is needed to work it out.
    EXPECT_EQ(needed, 32u);
    ASSERT_EQ(kzrFrameBufferGetInfo(fb, KZR_FRAMEBUFFER_DESC, 0, nullptr, &needed), KZR_SUCCESS);

    // Eight floats are exactly the 32 bytes needed, so the read below is refused for the absent
    // engine and not for its size.
    float pixels[8];
    using Call = std::function<kzr_status()>;
    const Call calls[] = {
        [&] { return kzrFrameBufferGetInfo(fb, KZR_FRAMEBUFFER_DATA, sizeof pixels, pixels, nullptr); },
        [&] { return kzrFrameBufferGetInfo(fb, 0x1399, 0, nullptr, &needed); },
        [&] { return kzrFrameBufferClear(fb); },
        [&] { return kzrFrameBufferFillWithColor(fb, 0, 0, 0, 1); },
        [&] { return kzrFrameBufferSaveToFile(fb, PathOf("out.png").c_str()); },
    };
    // One status and one text serve all these calls. For the unknown key even a size query fails,
    // because only an engine could know the size.
    for (const Call& call : calls) {
        EXPECT_EQ(call(), KZR_ERROR_INVALID_OBJECT);
        EXPECT_EQ(LastMessage(), "No active compute API set");
        EXPECT_TRUE(NamesSource(FullLastError(), kQuerySource));
    }
    // Saving needs the engine's pixels first, so it fails before a file is created.
    EXPECT_FALSE(std::filesystem::exists(PathOf("out.png")));
    EXPECT_TRUE(LogSince(mark, "A1 FrameBuffer").empty());
    EXPECT_TRUE(LogSince(mark, "A1 GetNode").empty());
}

} // namespace
