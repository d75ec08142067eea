// Compiling image textures: the mip layout, the build-cache record (written,
// read back instead of compressing, refused when damaged), the RGBA16F
// branch and the compile lock.
#include "TextureTestSupport.h"

#include "../NextTestSupport.h"

#include "Common/CacheIo.h"
#include "Common/Image/SharedExponent.h"
#include "Core/Options.h"
#include "Material/Texture/TextureRecord.h"

#include <Image/DxtCompressor.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace texturetest
{
namespace
{
// Each test gets its own build cache in a fresh directory, so the record counts start at 0 and no
// test reads a record another one wrote.
struct CompileFixture : ::testing::Test
{
    CompileFixture()
    {
        options.m_cacheIo = std::make_unique<CacheIo>();
        options.m_cacheIo->setCustomCacheLocation(cacheDir.path().c_str());
    }
    std::vector<std::string> records() const
    {
        std::vector<std::string> names;
        // Directory iteration has no fixed order, so callers use the count, or a name only while
        // there is a single record.
        for (const auto& e : std::filesystem::directory_iterator(cacheDir.path()))
            if (e.path().filename().string().rfind("tex_", 0) == 0) names.push_back(e.path().filename().string());
        return names;
    }
    std::vector<uint32_t> compiledWords(const Texture& t) const
    {
        // A copy, so it can be compared after a later compile has replaced or freed the texture's
        // own store.
        return {t.beginCompiled(), t.beginCompiled() + t.getCompiledWordCount()};
    }
    // Replaces the record under name with edit(bytes).
    template <typename Edit>
    void rewriteRecord(const std::string& name, Edit edit)
    {
        // The ASSERT macros return from this helper only; the calling test carries on after a
        // failure here.
        CacheIo::DataMash mash;
        ASSERT_TRUE(options.m_cacheIo->load(name, mash));
        std::vector<uint8_t> bytes(&mash.m_bytes[0], &mash.m_bytes[0] + mash.m_bytes.getSize());
        edit(bytes);
        // The old entry goes first, so the outcome does not depend on how store treats a name that
        // already exists.
        std::filesystem::remove(cacheDir.file(name));
        ASSERT_TRUE(options.m_cacheIo->store(name, bytes.data(), bytes.size(), nullptr, 0));
    }

    nexttest::TempDir cacheDir;
    nexttest::TempDir imageDir;
    // Declared after the directories, so it and the cache object it owns are destroyed while both
    // directory objects still exist.
    Options options;
};

TEST(NextTextureMips, LayoutByResolution)
{
    // A compressed texel takes one byte and each side is padded to a multiple of 4, so a level
    // needs width * height / 4 words. For 100 x 100, level 1 is 50 padded to 52, 52 * 52 / 4 = 676
    // words, and level 0 adds 2500 to make 3176. 1 x 1 still fills one block of 4 words. A words
    // value of 0 means that only the level count is checked in the loop.
    struct Case
    {
        int w, h;
        uint32_t maxMip;
        uint32_t offset0;
        uint64_t words;
    } cases[] = {
        {64, 64, 0, 0, 1024}, {100, 100, 1, 676, 3176}, {70, 1000, 1, 36 * 500 / 4, 36 * 500 / 4 + 72 * 1000 / 4},
        {4096, 4096, 5, 0, 0}, {1, 1, 0, 0, 4},
    };
    for (const Case& c : cases)
    {
        const MipLayout l = computeMipLayout({c.w, c.h});
        EXPECT_EQ(l.maxMipLevel, c.maxMip) << c.w << "x" << c.h;
        // Levels are stored smallest first, so the last level starts at word 0 and level 0 comes
        // at the end.
        EXPECT_EQ(l.offsets[l.maxMipLevel], 0u);
        if (c.words)
        {
            EXPECT_EQ(l.offsets[0], c.offset0) << c.w << "x" << c.h;
            EXPECT_EQ(l.totalWords, c.words) << c.w << "x" << c.h;
        }
    }
    // 4096 x 4096: level 5 is 128 x 128 at word 0, level 4 256 x 256 after it.
    const MipLayout big = computeMipLayout({4096, 4096});
    EXPECT_EQ(big.offsets[4], 128u * 128u / 4u);
    // Entries past the last level, here 5, stay 0.
    EXPECT_EQ(big.offsets[6], 0u);
    // A side of 65536 yields an empty layout of zero words instead of a computed one.
    EXPECT_EQ(computeMipLayout({65536, 4}).totalWords, 0u);
}

TEST_F(CompileFixture, SmallTexturesSkipTheCacheLargerOnesUseIt)
{
    // Size decides about caching, not the presence of mips: 65 x 64 has a single level like 64 x
    // 64, yet it writes a record.
    struct Case
    {
        int w, h;
        uint32_t maxMip;
        uint64_t words;
        bool cached;
    } cases[] = {{64, 64, 0, 1024, false}, {100, 100, 1, 3176, true}, {65, 64, 0, 68 * 64 / 4, true}};
    size_t expected = 0;
    for (const Case& c : cases)
    {
        Texture t(TEX_RGBA8, 0);
        t.init();
        t.setRes({c.w, c.h});
        const std::vector<uint8_t> px = patternTexels(c.w, c.h);
        TextureBase::load8(&t, px.data(), 4);
        EXPECT_EQ(t.compile(&options), 0);
        EXPECT_TRUE(t.isCompressed());
        EXPECT_EQ(t.getMaxMipLevel(), c.maxMip) << c.w;
        EXPECT_EQ(t.getCompiledWordCount(), c.words) << c.w;
        // The first mip offset counts words and the raw size counts the bytes of level 0. For 100
        // x 100 that is 4 * 676 + 10000 = 12704 = 4 * 3176, so level 0 ends exactly where the
        // store ends.
        EXPECT_EQ(4 * uint64_t(t.getFirstMipOffset()) + t.getRawSize(), 4 * c.words) << c.w;
        EXPECT_EQ(t.getNativeSize(), 4 * c.words);
        // Records of earlier cases stay in the directory, so the expected count is a running sum.
        expected += c.cached ? 1 : 0;
        EXPECT_EQ(records().size(), expected) << c.w;
    }
}

TEST_F(CompileFixture, MipTexelsAreBoxAveragesOfTheImage)
{
    // Red = x, green = 2 x, blue 50 (one colour line per block), alpha
    // 255 - y on 100 x 100.
    Texture t(TEX_RGBA8, 0);
    t.init();
    t.setRes({100, 100});
    std::vector<uint8_t> px(100 * 100 * 4);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
        {
            uint8_t* p = &px[size_t(y * 100 + x) * 4];
            p[0] = uint8_t(x);
            p[1] = uint8_t(2 * x);
            p[2] = 50;
            p[3] = uint8_t(255 - y);
        }
    TextureBase::load8(&t, px.data(), 4);
    Options plain; // no build cache
    t.compile(&plain);
    ASSERT_EQ(t.getMaxMipLevel(), 1u);
    const auto* level = static_cast<const unsigned int*>(t.beginMip(1));
    // Level 1 is 52 wide after padding, and the whole image is stretched over it, so one of its
    // texels spans 100 / 52, about 1.92, source texels and not 2.
    const float s = 100.f / 52.f;
    int worst = 0;
    for (int o = 0; o < 52; ++o)
        for (int l = 0; l < 52; ++l)
        {
            // Box edges are cut to whole texels: l = 0 covers column 0 alone, l = 1 covers columns
            // 1 and 2. The mean column of the latter is 1.5, so red should be near 1 and green
            // near 3.
            const int x0 = int(float(l) * s), x1 = std::min(100, int(float(l + 1) * s));
            const int y0 = int(float(o) * s), y1 = std::min(100, int(float(o + 1) * s));
            // Texture row y holds source row 99 - y.
            const double sy = 99.0 - (y0 + y1 - 1) / 2.0;
            const double sx = (x0 + x1 - 1) / 2.0;
            const int want[4] = {int(sx), int(2 * sx), 50, int(255 - sy)};
            const Tarnel::u8x4 got = Tarnel::DxtCompressor::decompress(level, {52, 52}, l, o);
            for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(int(got[c]) - want[c]));
        }
    // The margin covers what block compression loses through its 5 and 6 bit endpoints and few
    // steps per block; a wrong box or an unflipped row would drift far beyond it at the image's
    // edges.
    EXPECT_LE(worst, 8);
}

TEST_F(CompileFixture, SameFileAndSettingsReadTheRecordInsteadOfCompressing)
{
    const std::string png = imageDir.file("a.png");
    ASSERT_TRUE(writePng(png, 100, 100));
    Texture first(TEX_RGBA8, 0);
    first.init();
    first.load(png.c_str(), &options);
    first.compile(&options);
    ASSERT_EQ(first.getCompiledWordCount(), 3176u);
    const std::vector<std::string> names = records();
    ASSERT_EQ(names.size(), 1u);

    // Marked words in the record: a texture that shows them did not compress.
    rewriteRecord(names[0], [](std::vector<uint8_t>& b) {
        // The header stays as written, so the record still passes its checks and only the payload
        // gives away where the words came from.
        for (size_t i = kTextureRecordHeaderSize; i < b.size(); ++i) b[i] = 0xA5;
    });
    Texture second(TEX_RGBA8, 1);
    second.init();
    second.load(png.c_str(), &options);
    second.compile(&options);
    ASSERT_EQ(second.getCompiledWordCount(), 3176u);
    EXPECT_EQ(second.beginCompiled()[0], 0xA5A5A5A5u);
    // An empty raw store shows that a record hit leaves no decoded pixels behind; the mip state
    // checked below has to come from the record too.
    EXPECT_EQ(second.getRawStoreSize(), 0u);
    EXPECT_EQ(second.getMaxMipLevel(), 1u);
    EXPECT_TRUE(second.isMipmapped());

    // Another gamma: another entry, built anew.
    Texture third(TEX_RGBA8, 2);
    third.init();
    third.setGamma(2.2f);
    third.load(png.c_str(), &options);
    third.compile(&options);
    EXPECT_NE(third.beginCompiled()[0], 0xA5A5A5A5u);
    EXPECT_EQ(records().size(), 2u);

    // Compiling again with unchanged settings keeps the store.
    const std::vector<uint32_t> before = compiledWords(third);
    third.compile(&options);
    EXPECT_EQ(compiledWords(third), before);
}

TEST_F(CompileFixture, DamagedRecordsAreIgnored)
{
    const std::string png = imageDir.file("b.png");
    ASSERT_TRUE(writePng(png, 100, 100));
    Texture good(TEX_RGBA8, 0);
    good.init();
    good.load(png.c_str(), &options);
    good.compile(&options);
    const std::vector<uint32_t> want = compiledWords(good);
    const std::string name = records().at(0);
    CacheIo::DataMash mash;
    ASSERT_TRUE(options.m_cacheIo->load(name, mash));
    // Each case starts from these bytes, so one damage never adds to another, nor to a record that
    // a previous compile wrote anew.
    const std::vector<uint8_t> original(&mash.m_bytes[0], &mash.m_bytes[0] + mash.m_bytes.getSize());

    auto put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
    // The edits aim at single header fields: version at byte 0, width at 4, last level at 12,
    // first mip offset at 16, type at 44. A width of 60000 would need 60000 * 100 / 4 = 1500000
    // words where the record has 3176, and 40 bytes end before the type field.
    struct Case
    {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> edit;
    } cases[] = {
        {"version 2", [&](std::vector<uint8_t>& b) { put32(b, 0, 2); }},
        {"truncated words", [](std::vector<uint8_t>& b) { b.resize(b.size() - 4); }},
        {"truncated header", [](std::vector<uint8_t>& b) { b.resize(40); }},
        {"maxMip past the layout", [&](std::vector<uint8_t>& b) { put32(b, 12, 3); }},
        {"offset past the words", [&](std::vector<uint8_t>& b) { put32(b, 16, 100000); }},
        {"wider than its words", [&](std::vector<uint8_t>& b) { put32(b, 4, 60000); }},
        {"not an 8-bit type", [&](std::vector<uint8_t>& b) { put32(b, 44, 0); }},
    };
    for (const Case& c : cases)
    {
        rewriteRecord(name, [&](std::vector<uint8_t>& b) {
            b = original;
            c.edit(b);
        });
        Texture t(TEX_RGBA8, 1);
        t.init();
        t.load(png.c_str(), &options);
        t.compile(&options);
        // A refused record must lead to a normal build from the image. Equal words rely on the
        // compressor giving the same result for the same pixels, and the resolution check shows
        // that a refused header leaves no size such as 60000 on the texture.
        EXPECT_EQ(compiledWords(t), want) << c.what;
        EXPECT_TRUE(sameRes(t.getRes(), int2{100, 100})) << c.what;
    }
}

TEST_F(CompileFixture, FloatImagesCompileToConvertedWords)
{
    Texture t(TEX_RGBA16F, 0);
    t.setRes({2, 1});
    const float px[] = {2.f, 1.f, 0.5f, 1.f, 0.f, 0.f, 0.f, 1.f};
    TextureBase::load32(&t, px, 4);
    t.compile(&options);
    EXPECT_FALSE(t.isCompressed());
    // Float images take one shared-exponent word per texel, so 2 x 1 gives 2 words or 8 bytes,
    // with no mips and no cache record.
    ASSERT_EQ(t.getCompiledWordCount(), 2u);
    EXPECT_EQ(t.begin(), t.beginCompiled());
    EXPECT_EQ(t.getRawSize(), 8u);
    EXPECT_TRUE(records().empty());

    // Load-only: reads nothing more and leaves the compiled store alone.
    Texture pending(TEX_RGBA8, 1);
    pending.init();
    pending.load(imageDir.file("missing.png").c_str(), &options);
    options.m_compiling = 1;
    pending.compile(&options);
    options.m_compiling = 0;
    EXPECT_EQ(pending.getCompiledWordCount(), 0u);
    // Nothing to build from: no store, not compressed.
    pending.compile(&options);
    EXPECT_FALSE(pending.isCompressed());
}

TEST_F(CompileFixture, FloatImageReReadIntoAnEightBitTextureCompilesAsFloat)
{
    const std::string path = imageDir.file(std::string("s") + switchingExtension());
    nexttest::writeFile(path, "first");
    // The switch is state shared by all uses of the reader, so the test sets it before the first
    // read and puts it back at the end.
    SwitchingReader::floatMode() = false;
    Texture first(TEX_RGBA8, 0);
    first.init();
    first.load(path.c_str(), &options);
    first.compile(&options);
    ASSERT_EQ(records().size(), 1u);
    // A texture taken from the record has no raw texels. The file then
    // changes into a float image: new flags make compile look again, the
    // changed file misses the record, and the file is read once more.
    Texture second(TEX_RGBA8, 1);
    second.init();
    second.load(path.c_str(), &options);
    second.compile(&options);
    ASSERT_TRUE(second.isCompressed());
    ASSERT_EQ(second.getRawStoreSize(), 0u);
    SwitchingReader::floatMode() = true;
    // The new content differs in length as well as in its bytes from the old one.
    nexttest::writeFile(path, "second");
    second.setIndexed(true);
    second.compile(&options);
    EXPECT_EQ(second.getTextureType(), TEX_RGBA16F);
    EXPECT_FALSE(second.isCompressed());
    // One word per texel and no mip levels: the 8-bit layout of the same image would have 3176
    // words.
    ASSERT_EQ(second.getCompiledWordCount(), 100u * 100u);
    float rgb[3];
    SharedExponent::decode(second.beginCompiled()[0], rgb);
    // Red 2 is more than an 8-bit texel can hold, so reading it back shows that the float pixels
    // arrived.
    EXPECT_FLOAT_EQ(rgb[0], 2.f);
    SwitchingReader::floatMode() = false;
}

TEST_F(CompileFixture, ThrowingCompileFreesTheLock)
{
    Texture t(TEX_RGBA8, 0);
    t.init();
    const std::string path = imageDir.file(std::string("x") + throwingExtension());
    nexttest::writeFile(path, "x");
    // Called outside any throw check: the reader's exception is expected from compile, not from
    // load.
    t.load(path.c_str(), &options);
    EXPECT_ANY_THROW(t.compile(&options));
    // A held lock would make this spin for ever.
    EXPECT_ANY_THROW(t.compile(&options));
}
} // namespace
} // namespace texturetest
