/*
 * Checks the colour conversion of images from single values up to whole pixel buffers. The gamma
 * and OCIO passes share one protocol: createContext prepares the data, canSkip tells whether
 * applying it would change anything, the apply calls convert one pixel, and deleteContext ends the
 * context's life. The last test goes through ImageIo::convert, which picks a pass from the
 * installed configuration, the colour space names and the gamma value, and treats the pixels
 * according to their component type and channel count.
 */
#include "ImageTestSupport.h"

#include "Common/Image/PixelPassGamma.h"
#include "Common/Image/PixelPassOCIO.h"
#include "Common/Image/SharedExponent.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

using TarnelNext::ImageIo;
using TarnelNext::int2;
using TarnelNext::PixelPassBase;
using TarnelNext::PixelPassGamma;
using TarnelNext::PixelPassOCIO;

namespace nextimage
{
namespace
{
// A configuration with an identity pair (linear, alias) and a 2.2 display
// encoding (gamma22 = linear ^ (1 / 2.2)).
const char kConfig[] = R"(ocio_profile_version: 2

roles:
  default: linear
  scene_linear: linear

file_rules:
  - !<Rule> {name: Default, colorspace: default}

displays:
  monitor:
    - !<View> {name: Raw, colorspace: linear}

colorspaces:
  - !<ColorSpace>
    name: linear
    isdata: false

  - !<ColorSpace>
    name: alias
    isdata: false

  - !<ColorSpace>
    name: gamma22
    isdata: false
    from_scene_reference: !<ExponentTransform> {value: [2.2, 2.2, 2.2, 1], direction: inverse}
)";

class ColourPassTest : public nextimage::ImageIoFixture
{
protected:
    // Every call writes the same file name, so a later call replaces the earlier text. The result
    // is used as the path to load.
    std::string writeConfig(const char* text = kConfig)
    {
        return m_dir.Write("config.ocio", Bytes(text, text + std::strlen(text)));
    }
};

unsigned char encodeGamma22(unsigned char v)
{
    // Follows the pass's own steps, including the rounding of f2u: 128 becomes about 0.731 and
    // then 186. Comparisons with OCIO results allow a difference of 1.
    return PixelPassBase::f2u(std::pow(PixelPassBase::u2f(v), 1.0f / 2.2f));
}
} // namespace

TEST(PixelPass, ByteFloatConversions)
{
    // f2u clamps to 0..1 and truncates instead of rounding: 0.999 * 255 = 254.7 gives 254, and 0.5
    // * 255 = 127.5 gives 127. NaN has to end up as 0.
    struct Case
    {
        float in;
        unsigned char out;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Case& c : {Case{1.0f, 255}, Case{0.999f, 254}, Case{-0.5f, 0}, Case{2.0f, 255}, Case{nan, 0},
                          Case{0.0f, 0}, Case{0.5f, 127}})
        EXPECT_EQ(PixelPassBase::f2u(c.in), c.out) << c.in;
    EXPECT_EQ(PixelPassBase::u2f(255), 1.0f);
    EXPECT_EQ(PixelPassBase::u2f(0), 0.0f);
}

TEST(PixelPass, GammaTableAndSkip)
{
    const PixelPassGamma pass(2.2f);
    void* context = pass.createContext(nullptr, nullptr);
    // For the gamma pass the context is a byte table indexed by the input value. Entry 128 is (128
    // / 255) ^ 2.2 * 255 = 55.98, truncated to 55.
    const unsigned char* table = static_cast<const unsigned char*>(context);
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[128], 55);
    EXPECT_EQ(table[255], 255);
    unsigned char rgba[4] = {128, 255, 0, 128};
    pass.applyRgbU(rgba, context);
    EXPECT_EQ(rgba[0], 55);
    EXPECT_EQ(rgba[1], 255);
    EXPECT_EQ(rgba[2], 0);
    EXPECT_EQ(rgba[3], 128); // the fourth byte is never touched
    // Floats are not limited to 1: 4.0 must come out as 4 ^ 2.2, about 21.1, so the float path
    // cannot go through the byte table.
    float rgb[3] = {0.5f, 1.0f, 4.0f};
    pass.applyRgb(rgb, context);
    EXPECT_FLOAT_EQ(rgb[0], std::pow(0.5f, 2.2f));
    EXPECT_FLOAT_EQ(rgb[2], std::pow(4.0f, 2.2f));
    EXPECT_FALSE(pass.canSkip(context));
    pass.deleteContext(context);

    // Skipping depends on the gamma value alone, so no context is needed. The comparison has no
    // tolerance: 0.999999 still counts as a conversion.
    EXPECT_TRUE(PixelPassGamma(1.0f).canSkip(nullptr));
    EXPECT_FALSE(PixelPassGamma(0.999999f).canSkip(nullptr));
}

TEST(PixelPass, SharedExponentWords)
{
    // Filled with 7 so that the zeros must come from decode, since word 0 has to write all three
    // channels.
    float rgb[3] = {7.0f, 7.0f, 7.0f};
    TarnelNext::SharedExponent::decode(0, rgb);
    EXPECT_EQ(rgb[0] + rgb[1] + rgb[2], 0.0f);
    // The low byte is the exponent with a bias of 128 and the others are mantissas in 256ths: 0x80
    // / 256 * 2 ^ (0x81 - 128) = 0.5 * 2 = 1. Red is in the top byte.
    TarnelNext::SharedExponent::decode(0x80808081u, rgb);
    for (float v : rgb)
        EXPECT_EQ(v, 1.0f);

    struct Case
    {
        float rgb[3];
        uint32_t word;
    };
    // Infinity, and 3e38 whose exponent byte would have to be 256, do not fit in eight bits. Both
    // must give the largest word, whatever the other channels hold.
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {{1.0f, 1.0f, 1.0f}, 0x80808081u},
        {{0.0f, 0.0f, 0.0f}, 0u},
        {{1e-33f, 0.0f, 0.0f}, 0u},    // below the smallest encodable
        {{-1.0f, nan, 0.0f}, 0u},      // negative and NaN count as 0
        {{0.5f, 0.25f, 0.0f}, 0x80400080u},
        {{inf, 1.0f, 1.0f}, 0xFFFFFFFFu}, // saturates instead of wrapping the exponent
        {{3e38f, 0.0f, 0.0f}, 0xFFFFFFFFu},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TarnelNext::SharedExponent::encode(c.rgb), c.word) << std::hex << c.word;

    // Mantissas of the largest channel's exponent round-trip exactly.
    const float exact[3] = {0.75f, 0.5f, 0.0078125f};
    // The largest channel, 0.75, sets exponent byte 0x80, so one mantissa step is 1 / 256. The
    // values are then 192, 128 and 2 steps, all whole numbers, which is why equality can be exact.
    float back[3];
    TarnelNext::SharedExponent::decode(TarnelNext::SharedExponent::encode(exact), back);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(back[k], exact[k]) << k;
}

TEST_F(ColourPassTest, OcioPassInitAndContexts)
{
    PixelPassOCIO pass;
    EXPECT_FALSE(pass.hasConfig());
    // Without a configuration nothing converts.
    void* none = pass.createContext("linear", "gamma22");
    // A context made without a configuration is still valid to pass on: it reports that it can be
    // skipped, and applying it leaves the pixel as it was.
    EXPECT_TRUE(pass.canSkip(none));
    float rgb[3] = {0.5f, 0.5f, 0.5f};
    pass.applyRgb(rgb, none);
    EXPECT_EQ(rgb[0], 0.5f);
    pass.deleteContext(none);
    // Deleting a null context must be accepted.
    pass.deleteContext(nullptr);

    EXPECT_FALSE(pass.init(m_dir.Path("missing.ocio").c_str()));
    // The text has an unclosed bracket, so the file exists but cannot be parsed. Both kinds of
    // failure return false and do not throw.
    EXPECT_FALSE(pass.init(writeConfig("ocio_profile_version: [").c_str()));
    EXPECT_FALSE(pass.hasConfig());
    ASSERT_TRUE(pass.init(writeConfig().c_str()));
    // A failed init keeps the configuration it had.
    EXPECT_FALSE(pass.init(m_dir.Path("missing.ocio").c_str()));
    ASSERT_TRUE(pass.hasConfig());

    // The two spaces have different names but the same definition, so the skip has to come from
    // the transform and not from comparing names.
    void* identity = pass.createContext("linear", "alias");
    EXPECT_TRUE(pass.canSkip(identity));
    pass.deleteContext(identity);

    void* encode = pass.createContext("linear", "gamma22");
    EXPECT_FALSE(pass.canSkip(encode));
    pass.applyRgb(rgb, encode);
    // rgb still holds 0.5 from the start of the test, because the pass without a configuration did
    // not change it. The expected value is about 0.73.
    EXPECT_NEAR(rgb[0], std::pow(0.5f, 1.0f / 2.2f), 1e-4f);
    unsigned char bytes[4] = {128, 0, 255, 9};
    pass.applyRgbU(bytes, encode);
    EXPECT_NEAR(bytes[0], encodeGamma22(128), 1);
    EXPECT_EQ(bytes[1], 0);
    EXPECT_EQ(bytes[2], 255);
    // The fourth byte is not a colour and must survive the conversion.
    EXPECT_EQ(bytes[3], 9);
    pass.deleteContext(encode);

    // Unlike a failed init, an unknown colour space is reported by an exception, so there is no
    // context to delete.
    EXPECT_ANY_THROW(pass.createContext("linear", "no such space"));
}

TEST_F(ColourPassTest, ConvertPicksThePassAndTheData)
{
    // Two pixels whose fourth bytes, 128 and 7, differ from what the gamma table would give, so a
    // converted alpha would show up.
    const Bytes rgba = {128, 128, 128, 128, 0, 255, 128, 7};
    ImageIo::ImageProps bytes4{0, 4};
    // Gamma 1.0 without a configuration changes nothing; 2.2 maps 128 to 55.
    Bytes data = rgba;
    // The names are given but no configuration is installed, so the choice falls on the gamma
    // pass, which 1.0 makes a no-op.
    m_io.convert(data.data(), int2{2, 1}, bytes4, 1.0f, "linear", "gamma22");
    EXPECT_EQ(data, rgba);
    m_io.convert(data.data(), int2{2, 1}, bytes4, 2.2f, "", "");
    EXPECT_EQ(data, (Bytes{55, 55, 55, 128, 0, 255, 55, 7}));

    // Float data and fewer than three channels are left alone.
    std::vector<float> floats = {0.5f, 0.5f, 0.5f};
    // The component type 1 marks floats here; a gamma of 2.2 would otherwise have turned 0.5 into
    // about 0.22.
    m_io.convert(floats.data(), int2{1, 1}, ImageIo::ImageProps{1, 3}, 2.2f, "", "");
    EXPECT_EQ(floats[0], 0.5f);
    data = rgba;
    // The same eight bytes are now read as four pixels of two channels.
    m_io.convert(data.data(), int2{4, 1}, ImageIo::ImageProps{0, 2}, 2.2f, "", "");
    EXPECT_EQ(data, rgba);

    // Shared-exponent words go through the float form.
    uint32_t words[2] = {0x80808081u, 0u};
    // 1.0 and 0 are fixed points of any positive gamma, so both words must survive decoding and
    // encoding unchanged.
    m_io.convert(words, int2{2, 1}, ImageIo::ImageProps{2, 4}, 2.2f, "", "");
    EXPECT_EQ(words[0], 0x80808081u);
    EXPECT_EQ(words[1], 0u);
    words[0] = 0x80808080u; // 0.5 each
    m_io.convert(words, int2{1, 1}, ImageIo::ImageProps{2, 4}, 2.0f, "", "");
    // 0.5 ^ 2 = 0.25 keeps mantissa 0x80 and lowers the exponent byte from 0x80 to 0x7F.
    EXPECT_EQ(words[0], 0x8080807Fu); // 0.25 each

    // An installed configuration is used when both names are given.
    EXPECT_FALSE(m_io.configureOCIO(m_dir.Path("missing.ocio").c_str()));
    EXPECT_FALSE(m_io.hasOCIO());
    ASSERT_TRUE(m_io.configureOCIO(writeConfig().c_str()));
    // A failed call must leave the installed configuration in place, as the next check confirms.
    EXPECT_FALSE(m_io.configureOCIO(m_dir.Path("missing.ocio").c_str()));
    ASSERT_TRUE(m_io.hasOCIO());
    data = rgba;
    m_io.convert(data.data(), int2{2, 1}, bytes4, 2.2f, "linear", "alias");
    // The gamma pass would have turned 128 into 55, so unchanged data also proves that the
    // configuration was chosen over the gamma of 2.2.
    EXPECT_EQ(data, rgba); // identity: skipped
    m_io.convert(data.data(), int2{2, 1}, bytes4, 2.2f, "linear", "gamma22");
    // About 186 where the gamma pass gives 55: the configuration encodes, while the gamma value
    // decodes.
    EXPECT_NEAR(data[0], encodeGamma22(128), 1);
    EXPECT_EQ(data[3], 128);
    EXPECT_EQ(data[5], 255);
    // An empty name falls back to the gamma pass.
    data = rgba;
    m_io.convert(data.data(), int2{2, 1}, bytes4, 2.2f, "linear", "");
    EXPECT_EQ(data[0], 55);
    // With both names given there is no fallback to gamma: an unknown space throws out of convert.
    EXPECT_ANY_THROW(m_io.convert(data.data(), int2{2, 1}, bytes4, 2.2f, "linear", "nowhere"));

    EXPECT_TRUE(m_io.configureOCIO(""));
    EXPECT_FALSE(m_io.hasOCIO());
    EXPECT_TRUE(m_io.configureOCIO(nullptr));
}
} // namespace nextimage
