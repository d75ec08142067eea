/*
 * Feeds IES photometric text to the parser and checks the resulting record, the exact error texts,
 * and the image that toImageMap makes from it. Most tests describe a light as a Profile, which
 * dataSection turns into the numeric part of a file and kHeader completes. The text then goes
 * through parse and, for the image tests, through convert, which also hands the pixel buffer back
 * to its allocator. Tests of refused input use parseError or conversionError, which turn the
 * exception into a string to compare.
 */
#include "Ies/IESLightData.h"

#include "Base/Allocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
using Tarnel::float4;
using Tarnel::IESLightData;
using Tarnel::int2;

// Ends with the tilt line, so a data section can be appended directly.
const std::string kHeader = "IESNA:LM-63-2002\n[TEST] sample\n[MANUFAC] maker\nTILT=NONE\n";
// The parser appends the file name it was given, so the tests compare this prefix plus the name.
const char* const kDataError = "Error while reading light data from IES file: ";

// Tests fill this by position, so the order of the members matters. The candela member holds one
// list per horizontal angle, each with one value per vertical angle. Type 1 is the photometric
// type that the conversion tests draw; type 2 is refused.
struct Profile
{
    std::vector<double> vertical;
    std::vector<double> horizontal;
    std::vector<std::vector<double>> candela;
    double multiplier = 1.0;
    double ballast = 1.0;
    double ballastLamp = 1.0;
    int type = 1;
};

// Default stream formatting keeps six significant digits, enough for angles such as 337.5; a value
// with more digits would be rounded in the text. The trailing space matters once the comma test
// replaces spaces.
std::string join(const std::vector<double>& values)
{
    std::ostringstream s;
    for (double v : values)
        s << v << ' ';
    return s.str();
}

// The announced counts come from the two angle vectors, not from the candela lists, so a Profile
// must supply as many lists as it has horizontal angles.
std::string dataSection(const Profile& p)
{
    std::ostringstream s;
    s << "1 1000 " << p.multiplier << ' ' << p.vertical.size() << ' ' << p.horizontal.size()
      << ' ' << p.type << " 2 0.1 0.2 0.3\n"
      << p.ballast << ' ' << p.ballastLamp << " 100\n"
      << join(p.vertical) << '\n'
      << join(p.horizontal) << '\n';
    for (const std::vector<double>& list : p.candela)
        s << join(list) << '\n';
    return s.str();
}

IESLightData parse(const std::string& text, const std::string& name = "")
{
    IESLightData data;
    std::istringstream stream(text);
    data.loadFromData(stream, name);
    return data;
}

// The runtime_error text that parsing `text` raises, or "" when it parses.
std::string parseError(const std::string& text, const std::string& name = "f.ies")
{
    // Only runtime_error is turned into text. Any other exception type, such as bad_alloc, escapes
    // and fails the test.
    try
    {
        parse(text, name);
    }
    catch (const std::runtime_error& e)
    {
        return e.what();
    }
    return "";
}

struct Image
{
    int2 size;
    std::vector<float4> pixels;
    // Rows are stored one after another from y = 0. Reading x alone is enough because convert
    // checks that the three colour channels agree.
    float at(int x, int y) const { return pixels[size_t(y) * size.x + x].x; }
};

Image convert(const IESLightData& data, int width, int height)
{
    Image image{{width, height}, {}};
    // The caller owns the returned buffer. It must go back through DefaultAllocator, and only
    // after the pixels have been copied out.
    float4* pixels = data.toImageMap(image.size);
    image.pixels.assign(pixels, pixels + size_t(width) * height);
    Tarnel::DefaultAllocator::getInstance().deallocate(pixels);
    for (const float4& p : image.pixels)
    {
        // Each pixel is an opaque grey: equal colour channels and alpha 1.
        EXPECT_EQ(p.w, 1.0f);
        EXPECT_EQ(p.x, p.y);
        EXPECT_EQ(p.x, p.z);
    }
    return image;
}

// Interpolating between equal values may move the last bit.
void expectNear(const std::vector<float>& actual, const std::vector<float>& expected)
{
    // A size mismatch ends this helper before the loop can index past the shorter vector, but the
    // calling test goes on.
    ASSERT_EQ(actual.size(), expected.size());
    // The tolerance is relative for expected values above 1 and absolute below: 0.001 for 100, and
    // 0.00001 for 0.
    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-5f * std::max(1.0f, expected[i])) << "at " << i;
}

// Parsing and conversion both run inside the try, so it is the expected message that tells which
// of them refused the data.
std::string conversionError(const Profile& p)
{
    try
    {
        convert(parse(kHeader + dataSection(p)), 4, 4);
    }
    catch (const std::runtime_error& e)
    {
        return e.what();
    }
    return "";
}

TEST(IESLightDataTest, ReadsHeaderNumbersAnglesAndCandela)
{
    // The trailing numbers are multiplier, ballast factor and ballast-lamp factor; the type keeps
    // its default of 1.
    const IESLightData d = parse(kHeader + dataSection({{0, 45, 90}, {0, 90}, {{1, 2, 3}, {4, 5, 6}},
                                                        2.5, 0.5, 0.75}));
    EXPECT_EQ(d.version, "LM-63-2002");
    EXPECT_EQ(d.numberOfLamps, 1u);
    EXPECT_EQ(d.lumensPerLamp, 1000.0);
    EXPECT_EQ(d.candelaMultiplier, 2.5);
    EXPECT_EQ(d.numberOfVerticalAngles, 3u);
    EXPECT_EQ(d.numberOfHorizontalAngles, 2u);
    EXPECT_EQ(d.photometricType, 1);
    EXPECT_EQ(d.unitsType, 2u);
    EXPECT_EQ(d.width, 0.1);
    EXPECT_EQ(d.length, 0.2);
    EXPECT_EQ(d.height, 0.3);
    EXPECT_EQ(d.ballastFactor, 0.5);
    EXPECT_EQ(d.ballastLampPhotometricFactor, 0.75);
    EXPECT_EQ(d.inputWatts, 100.0);
    EXPECT_EQ(d.verticalAngles, (std::vector<double>{0, 45, 90}));
    EXPECT_EQ(d.horizontalAngles, (std::vector<double>{0, 90}));
    EXPECT_EQ(d.candelaValues, (std::vector<std::vector<double>>{{1, 2, 3}, {4, 5, 6}}));

    // A record that was never loaded has a version of "NONE" and zero counts.
    IESLightData fresh;
    EXPECT_EQ(fresh.version, "NONE");
    EXPECT_EQ(fresh.numberOfVerticalAngles, 0u);
    EXPECT_EQ(fresh.candelaMultiplier, 0.0);
}

TEST(IESLightDataTest, VersionLine)
{
    const std::string rest = "TILT=NONE\n" + dataSection({{0, 90}, {0}, {{1, 1}}});
    // The "IESNA:" prefix is cut off, while a line without the colon is kept whole.
    EXPECT_EQ(parse("IESNA:LM-63-2002\n" + rest).version, "LM-63-2002");
    EXPECT_EQ(parse("IESNA91\n" + rest).version, "IESNA91");
    EXPECT_EQ(parse("IESNA:LM-63-1995\r\n" + rest).version, "LM-63-1995");
    // A keyword line as the first line passes the check and is not a keyword.
    const IESLightData k = parse("[TEST] X\n" + rest);
    EXPECT_EQ(k.version, "[TEST] X");
    EXPECT_TRUE(k.keywords.empty());

    // The message ends with the offending line, so an empty first line and an empty file give the
    // same text.
    EXPECT_EQ(parseError("\n" + rest), "Unable to read IES version: ");
    EXPECT_EQ(parseError("hello world\n" + rest), "Unable to read IES version: hello world");
    EXPECT_EQ(parseError(""), "Unable to read IES version: ");
}

TEST(IESLightDataTest, KeywordsWithMoreLinesAndDuplicates)
{
    // [MORE] appends its text to the keyword before it, giving " A" + " B", and the second
    // [MANUFAC] does not replace the first. [LUMCAT] is stored with an empty value. The line
    // without brackets, the one starting with a closing bracket and the one with an empty name add
    // no entry.
    const IESLightData d =
        parse("IESNA:LM-63-2002\n[MANUFAC] A\n[MORE] B\n[MANUFAC] C\nnot a keyword\n"
              "[LUMCAT]\n][bad]\n[] nameless\nTILT=NONE\n" +
              dataSection({{0, 90}, {0}, {{1, 1}}}));
    EXPECT_EQ(d.keywords,
              (std::map<std::string, std::string>{{"MANUFAC", " A B"}, {"LUMCAT", ""}}));
}

TEST(IESLightDataTest, TiltLine)
{
    const std::string data = dataSection({{0, 90}, {0}, {{1, 1}}});
    const std::string tiltError =
        "Only IES file with \"TILT=NONE\" are supported, unable to parse file: f.ies";
    EXPECT_EQ(parseError("IESNA:LM-63-2002\nTILT=INCLUDE\n1\n1\n0\n1\n" + data), tiltError);
    // Only the tilt line itself ends the keywords: keyword text that
    // mentions tilt is an ordinary keyword...
    const IESLightData d =
        parse("IESNA:LM-63-2002\n[A] a\n[OTHER] TILTED\n  TILT=NONE\r\n" + data);
    EXPECT_EQ(d.keywords, (std::map<std::string, std::string>{{"A", " a"}, {"OTHER", " TILTED"}}));
    // The numbers are found directly after the indented line, so leading blanks and a carriage
    // return do not stop it from counting as the tilt line.
    EXPECT_EQ(d.candelaValues, (std::vector<std::vector<double>>{{1, 1}}));
    // ...even when it reads like one, so the file still needs its own.
    EXPECT_EQ(parseError("IESNA:LM-63-2002\n[OTHER] TILT=NONE\n" + data), tiltError);
    EXPECT_EQ(parseError("IESNA:LM-63-2002\n[OTHER] TILT=NONE\nTILT=INCLUDE\n" + data), tiltError);
    EXPECT_EQ(parseError("IESNA:LM-63-2002\n[A] a\n"), tiltError);
    // Only the final newline differs from the case before: here the stream ends in the middle of a
    // keyword line, which is reported as a read error and not as a missing tilt line.
    EXPECT_EQ(parseError("IESNA:LM-63-2002\n[A] a"),
              "Error while reading IES keywords from file: f.ies");
}

TEST(IESLightDataTest, CrLfAndCommasParseAlike)
{
    const Profile p{{0, 22.5, 45, 67.5, 90}, {0, 45, 90}, {{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10},
                                                           {11, 12, 13, 14, 15}}};
    const std::string plain = kHeader + dataSection(p);
    std::string crlf;
    for (char c : plain)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    std::string commas;
    // The space that join leaves after the last value becomes a comma too, so a list ends in "90,"
    // and a newline, which must not read as an empty value.
    for (char c : dataSection(p))
        commas += c == ' ' ? std::string(",") : std::string(1, c);

    const IESLightData a = parse(plain);
    // The third text mixes "1000, 1" and "5 ,3", where a comma with a blank on either side is one
    // separator. substr(12) drops the 12 characters "1 1000 1 5 3" that the mixed text replaces,
    // so it depends on how dataSection begins.
    for (const std::string& text : {crlf, kHeader + commas, kHeader + "1,1000, 1,5 ,3" +
                                                               dataSection(p).substr(12)})
    {
        const IESLightData b = parse(text);
        EXPECT_EQ(b.version, a.version);
        EXPECT_EQ(b.keywords, a.keywords);
        EXPECT_EQ(b.verticalAngles, a.verticalAngles);
        EXPECT_EQ(b.horizontalAngles, a.horizontalAngles);
        EXPECT_EQ(b.candelaValues, a.candelaValues);
        EXPECT_EQ(b.inputWatts, a.inputWatts);
    }
}

TEST(IESLightDataTest, HeaderCountsMustMatchTheData)
{
    // Header: lamps lumens multiplier nV nH type units w l h, ballast factor watts.
    const std::string header = "1 1000 1 ";
    // Completes a header once the two counts are put before it: type 1, units 2, no dimensions,
    // both factors 1 and 100 watts.
    const std::string tail = " 1 2 0 0 0\n1 1 100\n";
    // Several counts are chosen for how they could slip through. 4294967298 is 2^32 + 2, so cut to
    // 32 bits it would become 2 and match the two angles given. A count of -1 must not turn into a
    // huge unsigned one. The huge counts must end in the ordinary data error: a failed allocation
    // would raise bad_alloc, which parseError does not catch.
    const struct
    {
        const char* name;
        std::string data;
    } cases[] = {
        {"missing header number", "1 1000 1 2 1 1 2 0 0 0\n1 1\n"},
        {"header only", header + "2 1" + tail},
        {"short vertical list", header + "3 1" + tail + "0 90\n"},
        {"short horizontal list", header + "2 2" + tail + "0 90\n0\n"},
        {"short candela list", header + "2 2" + tail + "0 90\n0 90\n1 1\n1\n"},
        {"missing candela list", header + "2 2" + tail + "0 90\n0 90\n1 1\n"},
        {"non-number", header + "2 1" + tail + "0 x\n0\n1 1\n"},
        {"zero vertical angles", header + "0 1" + tail + "0\n"},
        {"zero horizontal angles", header + "1 0" + tail + "0\n"},
        {"negative count", header + "-1 1" + tail + "0 90\n0\n1 1\n"},
        {"huge counts", header + "4294967295 4294967295" + tail + "0 90\n0\n1 1\n"},
        {"count overflows 32 bits", header + "4294967298 1" + tail + "0 90\n0\n1 1\n"},
        {"number out of range", header + "2 1" + tail + "0 1e999\n0\n1 1\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseError(kHeader + c.data, "f.ies"), std::string(kDataError) + "f.ies")
            << c.name;

    // Extra values after the announced lists are ignored; no final newline
    // is needed.
    const IESLightData d = parse(kHeader + header + "2 1" + tail + "0 90\n0\n1 2 3 4");
    EXPECT_EQ(d.candelaValues, (std::vector<std::vector<double>>{{1, 2}}));
    // Line breaks do not separate the lists, only the counts do: with counts 2 and 1, "0 90 0 7 8"
    // splits into vertical 0 90, horizontal 0 and candela 7 8.
    EXPECT_EQ(parse(kHeader + header + "2 1" + tail + "0 90 0 7 8").candelaValues[0],
              (std::vector<double>{7, 8}));
}

TEST(IESLightDataTest, LoadFromFile)
{
    const std::string path =
        (std::filesystem::temp_directory_path() / "ies-load-test.ies").string();
    {
        // The inner scope closes and flushes the file before load opens it, and binary mode writes
        // the newlines unchanged on every platform.
        std::ofstream file(path, std::ios::binary);
        file << kHeader << dataSection({{0, 90}, {0}, {{5, 6}}});
    }
    IESLightData d;
    d.load(path);
    EXPECT_EQ(d.candelaValues, (std::vector<std::vector<double>>{{5, 6}}));
    EXPECT_EQ(d.keywords.at("MANUFAC"), " maker");
    // With the file gone, the same path serves as the missing file below.
    std::remove(path.c_str());

    try
    {
        d.load(path);
        FAIL() << "a missing file loaded";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_EQ(std::string(e.what()), "Unable to open IES file: " + path);
    }
}

TEST(IESLightDataTest, VerticalPadding)
{
    // Rows sample vertical angles 11.25, 33.75, ..., 168.75.
    const auto rows = [](const Profile& p) {
        // Row y samples the middle of its band, (y + 0.5) * 180 / 8 degrees.
        const Image image = convert(parse(kHeader + dataSection(p)), 3, 8);
        std::vector<float> column;
        for (int y = 0; y < 8; ++y)
        {
            for (int x = 1; x < 3; ++x)
                EXPECT_NEAR(image.at(x, y), image.at(0, y), 1e-4f); // one horizontal angle
            column.push_back(image.at(0, y));
        }
        return column;
    };
    // The rows at 11.25 to 78.75 degrees lie within the measured 0 to 90, and the row at 101.25 is
    // the first one beyond it.
    expectNear(rows({{0, 45, 90}, {0}, {{100, 100, 100}}}),
              (std::vector<float>{100, 100, 100, 100, 0, 0, 0, 0}));
    expectNear(rows({{90, 135, 180}, {0}, {{100, 100, 100}}}),
              (std::vector<float>{0, 0, 0, 0, 100, 100, 100, 100}));
    // All eight rows are lit only if -90 to 90 is shifted to 0 to 180; unshifted, the lower half
    // would be dark.
    expectNear(rows({{-90, 0, 90}, {0}, {{100, 100, 100}}}),
              (std::vector<float>(8, 100.0f)));
    // Values are candela times multiplier, ballast and ballast-lamp factors,
    // not normalised.
    expectNear(rows({{0, 180}, {0}, {{10, 10}}, 2.0, 0.5, 3.0}), (std::vector<float>(8, 30.0f)));
    // A measured range 20..160: zero outside, ramping 0.001 degree past it.
    const std::vector<float> inner = rows({{20, 160}, {0}, {{50, 50}}});
    // The first row at 11.25 and the last at 168.75 lie outside the range, while 33.75 and 146.25
    // lie inside.
    expectNear(inner, (std::vector<float>{0, 50, 50, 50, 50, 50, 50, 0}));
}

TEST(IESLightDataTest, HorizontalSymmetries)
{
    // Columns sample horizontal angles 22.5, 67.5, ..., 337.5 (width 8).
    const auto columns = [](const Profile& p, int width = 8) {
        // Column x samples (x + 0.5) * 360 / width degrees and interpolates between neighbouring
        // profiles. With 100 at 0 and 200 at 90 degrees, 22.5 gives 100 + 0.25 * 100 = 125 and
        // 67.5 gives 175. At width 4 the samples are 45, 135, 225 and 315, so profiles of 100, 200
        // and 300 at 0, 90 and 180 give 150 and 250, then the mirrored 250 and 150.
        const Image image = convert(parse(kHeader + dataSection(p)), width, 2);
        std::vector<float> row;
        // One row is enough, since every candela list used here repeats a single value over the
        // vertical angles.
        for (int x = 0; x < width; ++x)
            row.push_back(image.at(x, 0));
        return row;
    };
    // 0, 90 mirrors to profiles 0, 1, 0, 1, 0 at 0, 90, 180, 270, 360.
    expectNear(columns({{0, 180}, {0, 90}, {{100, 100}, {200, 200}}}),
              (std::vector<float>{125, 175, 175, 125, 125, 175, 175, 125}));
    // 90..270 shifts to 0..180 and mirrors: 270 takes the profile of 90.
    expectNear(columns({{0, 180}, {90, 180, 270}, {{100, 100}, {200, 200}, {300, 300}}}, 4),
              (std::vector<float>{150, 250, 250, 150}));
    // -90..90 shifts the same way.
    expectNear(columns({{0, 180}, {-90, 0, 90}, {{100, 100}, {200, 200}, {300, 300}}}, 4),
              (std::vector<float>{150, 250, 250, 150}));
    // A 22.5 degree grid closes at 360 on the first profile.
    Profile grid{{0, 180}, {}, {}};
    // Sixteen angles from 0 to 337.5, with no profile given for 360.
    for (int j = 0; j < 16; ++j)
    {
        grid.horizontal.push_back(22.5 * j);
        grid.candela.push_back({10.0 * j, 10.0 * j});
    }
    // Each column falls midway between two profiles: 5 between 0 and 10, and so on up to 145. The
    // last, at 348.75 degrees, lies between 150 at 337.5 and the first profile's 0 at 360, hence
    // 75.
    expectNear(columns(grid, 16), (std::vector<float>{5, 15, 25, 35, 45, 55, 65, 75, 85, 95, 105,
                                                     115, 125, 135, 145, 75}));
    // One horizontal angle: every column equal.
    expectNear(columns({{0, 180}, {0}, {{40, 40}}}), (std::vector<float>(8, 40.0f)));
}

TEST(IESLightDataTest, UnsupportedData)
{
    // The "Unsupported" messages quote the last horizontal angle, and the "Invalid" ones further
    // down quote the first.
    EXPECT_EQ(conversionError({{0, 180}, {0, 10, 350}, {{1, 1}, {1, 1}, {1, 1}}}),
              "Unsupported horizontal angles in IES data: 350");
    EXPECT_EQ(conversionError({{0, 180}, {0, 100, 200}, {{1, 1}, {1, 1}, {1, 1}}}),
              "Unsupported horizontal angles in IES data: 200");
    EXPECT_EQ(conversionError({{0, 180}, {45, 90}, {{1, 1}, {1, 1}}}),
              "Invalid horizontal angles in IES data: 45");
    EXPECT_EQ(conversionError({{0, 180}, {-45.5, 90}, {{1, 1}, {1, 1}}}),
              "Invalid horizontal angles in IES data: -45.5");
    Profile typeB{{0, 180}, {0}, {{1, 1}}};
    typeB.type = 2;
    EXPECT_EQ(conversionError(typeB), "Unsupported photometric type IES data: 2");

    // Records that no parse produced, and image sizes without pixels.
    IESLightData unloaded;
    // Setting the type to 1 rules out the photometric type as the reason, leaving the empty lists
    // to be refused.
    unloaded.photometricType = 1;
    EXPECT_THROW(unloaded.toImageMap({4, 4}), std::runtime_error);
    IESLightData uneven = parse(kHeader + dataSection({{0, 180}, {0, 90}, {{1, 1}, {2, 2}}}));
    // The second list now has one value for two vertical angles, so the conversion has to compare
    // list lengths before it indexes them.
    uneven.candelaValues[1].pop_back();
    EXPECT_THROW(uneven.toImageMap({4, 4}), std::runtime_error);
    const IESLightData good = parse(kHeader + dataSection({{0, 180}, {0}, {{1, 1}}}));
    // This record does convert at a proper size, so only the width of 0 and then the height of -1
    // can be what is refused.
    EXPECT_THROW(good.toImageMap({0, 4}), std::runtime_error);
    EXPECT_THROW(good.toImageMap({4, -1}), std::runtime_error);
    EXPECT_EQ(good.verticalAngles, (std::vector<double>{0, 180})); // the record is unchanged
}
} // namespace
