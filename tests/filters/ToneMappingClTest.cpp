// The tone-mapping filters on the OpenCL device: their parameter tables,
// each kernel against a host evaluation of its formula, and the reduction
// chain of the automatic operators.

#include <gtest/gtest.h>

#include "FilterRunSupport.h"

#include <catalogue/Reduction.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <variant>

namespace {

// One expected parameter of one filter type. The alternative held by `value` decides how the row
// is checked: a float row compares float values, an unsigned row 32-bit integers, so the suffix of
// each default in the table matters. The bounds are doubles and are converted to the parameter's
// own type before the comparison.
struct ParameterRow {
    unsigned type;
    const char* name;
    std::variant<float, unsigned> value;
    // When false, a float row skips its bounds and `lo` and `hi` mean nothing. The unsigned rows
    // compare their bounds without asking, which works because each unsigned row in the table is
    // ranged.
    bool ranged;
    double lo, hi;
    const char* description;
};

// Every user parameter of the tone-mapping and colour types, in order.
const ParameterRow kTable[] = {
    {7, "exposure", 0.0f, true, -10, 10, "Exposure adjustment"},
    {7, "contrast", 1.0f, true, 0, 10, "Contrast adjustment"},
    {7, "applyToneMap", 0u, true, 0, 1, "Apply tone map if set to true"},
    {8, "gamma", 2.2f, true, 0, 5, "Gamma correction coefficient"},
    {8, "preScale", 1.0f, true, 0, 10, ""},
    {8, "postScale", 1.2f, true, 0, 10, ""},
    {8, "burn", 3.75f, true, 0, 10, ""},
    {9, "gamma", 2.2f, true, 0, 5, "Gamma correction coefficient"},
    {9, "exposure", 0.0f, true, -10, 10, "Exposure adjustment"},
    {9, "intensity", 1.0f, true, 0, 100, "Intensity adjustment"},
    {10, "key", 1.0f, true, 0, 10000,
     "Linear coefficient by which the brightness of the image is multiplied. out = key * in"},
    {11, "bias", 1.0f, false, 0, 0, ""},
    {11, "avLum", 0.0f, false, 0, 0, "Average image luminance."},
    {11, "maxLum", 0.1f, false, 0, 0, "Maximum image luminance."},
    {37, "gamma", 2.2f, true, 0, 5, "Gamma correction coefficient"},
    {39, "gamma", 2.2f, true, 0, 5, "Gamma correction coefficient"},
    {39, "exposureTime", 0.125f, true, 0, 100, ""},
    {39, "sensitivity", 1.0f, true, 0, 100, ""},
    {39, "fstop", 1.0f, true, 0, 100, ""},
    {41, "gamma", 1.0f, true, 0, 5, "Gamma correction coefficient"},
    {41, "exposureTime", 0.125f, true, 0, 100, ""},
    {41, "sensitivity", 1.0f, true, 0, 100, ""},
    {41, "fstop", 1.0f, true, 0.00001, 100, ""},
    {41, "focalL", 1.0f, true, 0.1, 10, ""},
    {41, "vignette", 0.0f, true, 0, 1, ""},
    {41, "saturation", 0.5f, true, 0, 1, ""},
    {41, "lighten", 0.5f, true, 0, 10, ""},
    {41, "darken", 0.5f, true, 0, 10, ""},
    {41, "ISO", 100u, true, 100, 2000, ""},
    {41, "useclampN", 1u, true, 0, 1, ""},
    {41, "whitepoint", 0.0f, false, 0, 0, ""}, // four floats, checked below
    {41, "useISO", 0u, true, 0, 1, ""},
    {65, "exposure", 0.0f, true, -10, 10, "Exposure adjustment"},
    {79, "A", 0.15f, true, 0, 1, "A"},
    {79, "B", 0.5f, true, 0, 1, "B"},
    {79, "C", 0.1f, true, 0, 1, "C"},
    {79, "D", 0.2f, true, 0, 1, "D"},
    {79, "E", 0.02f, true, 0, 1, "E"},
    {79, "F", 0.3f, true, 0, 1, "F"},
    {79, "W", 11.2f, true, 1, 20, "W"},
    {79, "exposure", 1.0f, true, -10, 10, "Exposure adjustment"},
    {79, "gamma", 2.2f, true, 0, 5, "Gamma correction coefficient"},
    {2, "gamma", 1.0f, true, 0, 5, "Gamma correction coefficient"},
    {5, "srcColorSpace", 1u, true, 1, 4,
     "The color space of the source image. By default FWX_COLOR_SPACE_SRGB used.Currently supported: "
     "FWX_COLOR_SPACE_SRGB, FWX_COLOR_SPACE_ADOBE_RGB, FWX_COLOR_SPACE_REC2020 and FWX_COLOR_SPACE_DCIP3"},
    {5, "dstColorSpace", 1u, true, 1, 4,
     "The color space of the destination image. By default FWX_COLOR_SPACE_SRGB used.Currently supported: "
     "FWX_COLOR_SPACE_SRGB, FWX_COLOR_SPACE_ADOBE_RGB, FWX_COLOR_SPACE_REC2020 and FWX_COLOR_SPACE_DCIP3"},
    {6, "saturation", 1.0f, false, 0, 0,
     "Saturation is the \"colorfulness of an area judged in proportion to its brightness\"which in effect is the "
     "perceived freedom from whitishness of the light coming from the area"},
    {6, "hue", 0.0f, true, -180, 180,
     "the degree to which a stimulus can be described as similar to or different from stimuli thatare described "
     "as red, green, blue, and yellow"},
    {6, "value", 1.0f, false, 0, 0, "Value of color"},
    {27, "levels", 1u, true, 1, 65536, "The number of colors which will remain in the output image"},
    {29, "level", 0.5f, true, 0, 1, "The percentage of pixels that will be randomly replaced by a random color."},
    {40, "srcRangeAuto", 1u, true, 0, 1, "Find input range automatically"},
    {40, "srcLo", 0.0f, false, 0, 0, "Input range minimum value"},
    {40, "srcHi", 1.0f, false, 0, 0, "Input range maximum value"},
    {40, "dstLo", 0.0f, false, 0, 0, "Output range minimum value"},
    {40, "dstHi", 1.0f, false, 0, 0, "Output range maximum value"},
};

// This list, not the parameter table, drives the test, so a type with rows above but no entry here
// would go unchecked. Types 1 and 38 have an entry here and no rows, which asserts that they
// expose no parameters.
const std::pair<unsigned, const char*> kDescriptions[] = {
    {7, "Filmic tone mapping"},
    {8, "Reinhard02 tone mapping"},
    {9, "Exponential tone mapping"},
    {10, "Linear tone mapping"},
    {11, "Drago tone mapping"},
    {37, "Auto-Linear tone mapping"},
    {38, "Max-White tone mapping"},
    {39, "Photo-linear tone mapping"},
    {41, "Photo tone mapping"},
    {65, "Academy Color Encoding System (ACES) tone mapping"},
    {79, "Filmic uncharted tone mapping"},
    {1, "Divide all color component by alpha value"},
    {2, "Performs gamma correction for input image."},
    {5, "Image color space changing."},
    {6, "Hue-saturation tool. Adjust hue, saturation"},
    {27, ""},
    {29, "Randomize a fraction of pixel"},
    {40, "Remap image from one range to another"},
};

using ToneMappingCl = FilterRunCl;

// Each type's rows are picked out of the shared table in table order, and row i is then compared
// with user parameter i. Moving a row within its type therefore changes the expectation, while
// mixing the types does not. The filters have not run yet, so the hidden sizes that a reduction
// adds later are not in the count.
TEST_F(ToneMappingCl, ParameterTablesInOrderWithDefaultsRangesAndDescriptions)
{
    for (const auto& [type, description] : kDescriptions) {
        SCOPED_TRACE(type);
        fwx::Filter& filter = Make(type);
        EXPECT_STREQ(filter.GetDescription(), description);
        std::vector<const ParameterRow*> rows;
        for (const ParameterRow& row : kTable)
            if (row.type == type)
                rows.push_back(&row);
        // Fatal on purpose of the next loop: it indexes the filter's parameters by row number, so
        // a shorter list must end the test before the first access.
        ASSERT_EQ(filter.GetParametersCount(), rows.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            const ParameterRow& row = *rows[i];
            SCOPED_TRACE(row.name);
            const auto& p = filter.GetUserParameters()[i];
            EXPECT_EQ(p->name, row.name);
            EXPECT_STREQ(p->description, row.description);
            // The variant cannot hold four floats, so this parameter is compared here and its 0.0f
            // in the table is not looked at. The `continue` keeps it away from the float branch
            // below.
            if (std::string(row.name) == "whitepoint") {
                EXPECT_EQ(p->GetValue<fwx::float4>(), (fwx::float4{1, 1, 1, 1}));
                EXPECT_EQ(p->hasRange, 0u);
                continue;
            }
            EXPECT_EQ(p->hasRange != 0, row.ranged);
            if (const float* f = std::get_if<float>(&row.value)) {
                // Defaults are compared exactly because both sides are plain floats. The bounds go
                // through a double to float conversion (0.00001, for example), so they get a
                // comparison that allows a few units in the last place.
                EXPECT_EQ(p->GetValue<float>(), *f);
                if (row.ranged) {
                    EXPECT_FLOAT_EQ(fwx::GetValue<float>(p->Min()), float(row.lo));
                    EXPECT_FLOAT_EQ(fwx::GetValue<float>(p->Max()), float(row.hi));
                }
            } else {
                EXPECT_EQ(p->GetValue<uint32_t>(), std::get<unsigned>(row.value));
                EXPECT_EQ(fwx::GetValue<uint32_t>(p->Min()), unsigned(row.lo));
                EXPECT_EQ(fwx::GetValue<uint32_t>(p->Max()), unsigned(row.hi));
            }
        }
    }
}

// ---- Per-pixel operators against the formulas ------------------------------

constexpr uint32_t kSide = 16;

using Setter = std::function<void(fwx::Filter&)>;
// out = f(s, x, y) for one pixel.
using Reference = std::function<void(const float* s, float* out, int x, int y)>;

// One run of one filter type: `set` changes the parameters that differ from their defaults, and
// `reference` computes the expected pixel. A reference has to write all four channels, since alpha
// is compared along with the colour.
struct PixelCase {
    const char* name;
    unsigned type;
    Setter set;
    Reference reference;
};

// The constant term e / f makes black map to black: at x = 0 the fraction is d * e / (d * f),
// which is e / f again. With d = 0.2, e = 0.02 and f = 0.3 both parts are 0.0667 and the result is
// 0.
float Uncharted(double x, double a, double b, double c, double d, double e, double f)
{
    return float((x * (a * x + c * b) + d * e) / (x * (a * x + b) + d * f) - e / f);
}

// Host evaluation of type 41 for the settings made by PhotoSetter. The stages follow one another:
// vignette and exposure give one scale per pixel, then white balance, saturation, the optional
// gamma, the lighten curve and the darken blend. The stages are not interchangeable, because the
// last three are not linear.
void PhotoReference(const float* s, float* o, int x, int y, bool useIso)
{
    // These repeat the values in PhotoSetter in double precision. A value changed in one place has
    // to change in the other, or both photo cases fail.
    const double gamma = 2.0, time = 0.5, sens = 2.0, fstop = 2.0, focal = 3.0, vignette = 0.5, saturation = 0.3,
                 lighten = 0.7, darken = 0.4, iso = 200;
    const double wp[3] = {0.9, 1.0, 1.1};
    // The centre is pixel (8, 8) for a side of 16, not the point between the middle pixels. That
    // pixel has r2 = 0, which is why the divisions by r2 below are guarded, and the corners are
    // not equally far away: 128 for (0, 0), 98 for (15, 15).
    const double cx = kSide >> 1, cy = kSide >> 1;
    const double f = (fstop + 0.1 * (focal - 1)) / fstop;
    const double a2 = (cx * f) * (cx * f), b2 = (cy * f) * (cy * f);
    const double dx2 = (cx - x) * (cx - x), dy2 = (cy - y) * (cy - y), r2 = dx2 + dy2;
    const double cos2 = r2 > 0 ? dx2 / r2 : 0;
    // The squared radius of an ellipse in the direction of the pixel. The image is square here, so
    // a2 = b2 = 8.8 * 8.8 = 77.44 and the angle drops out. At (0, 0) the falloff is 0.5 / 77.44 *
    // 128 = 0.826, leaving v = 0.174.
    const double r2max = b2 / (1 - (1 - b2 / a2) * cos2);
    const double v = 1 - std::clamp(r2 > 0 ? vignette / r2max * r2 : 0.0, 0.0, 1.0);
    const double f2 = fstop * fstop;
    const double q = v * v * M_PI / 4 * 0.9 * f2 * f2 / ((1 + f2) * (1 + f2));
    const double h = q * time * sens / f2;
    // The two modes differ in how the exposure becomes a factor. At the centre h is about 0.113,
    // so the ISO branch gives 0.113 * 200 / 100 = 0.226 and the other one 1.131 / 0.214 = 5.28.
    const double scale = useIso ? h * iso / 100 : h * 10 / std::pow(118.0 / 255.0, gamma);
    const double w[3] = {1 / wp[0], 1 / wp[1], 1 / wp[2]};
    // Dividing by the luminance of the three gains keeps the white balance from changing
    // brightness: an input of (1, 1, 1) still has luminance 1 after it.
    const double lw = 0.2126 * w[0] + 0.7152 * w[1] + 0.0722 * w[2];
    double c[3];
    for (int i = 0; i < 3; ++i)
        c[i] = s[i] * w[i] / lw;
    // At a saturation of 0.5, t is 1 and the matrix is the identity apart from -0.001 terms in the
    // last row; at 0 every row is the same grey weighting. Here t = 0.6, and all nine coefficients
    // are positive, so non-negative input stays non-negative for the square root further down.
    const double t = 2 * saturation;
    double d[3] = {(0.299 + 0.701 * t) * c[0] + (0.587 - 0.587 * t) * c[1] + (0.114 - 0.114 * t) * c[2],
                   (0.299 - 0.299 * t) * c[0] + (0.587 + 0.413 * t) * c[1] + (0.114 - 0.114 * t) * c[2],
                   (0.299 - 0.3 * t) * c[0] + (0.587 - 0.588 * t) * c[1] + (0.114 + 0.886 * t) * c[2]};
    // In this mode gamma is applied to the colour before the scale. In the other mode gamma enters
    // through the scale alone, so applying it here as well would count it twice.
    if (useIso)
        for (double& e : d)
            e = std::pow(std::clamp(e, 0.0, 10000.0), 1 / gamma);
    for (double& e : d) {
        e *= scale;
        // Small values pass almost unchanged and large ones approach a slope of `lighten`. For e =
        // 1 the result is 1.7 / 2 = 0.85; a lighten of 1 would make the step an identity.
        e = e * (1 + e * lighten) / (1 + e);
    }
    const double ex = 2 * darken + 1;
    // Taken before the loop so that all three channels blend with the same weight, although the
    // loop overwrites `d`. For a grey of 0.25 the weight is 0.5 and the result is 0.125 + 0.0825 *
    // 0.5 = 0.166.
    const double i = std::sqrt(0.2126 * d[0] + 0.7152 * d[1] + 0.0722 * d[2]);
    for (int k = 0; k < 3; ++k) {
        if (i < 1)
            d[k] = d[k] * i + std::pow(std::max(0.0, d[k]), ex) * (1 - i);
        o[k] = float(std::max(0.0, d[k]));
    }
    o[3] = s[3];
}

// Returns a setter that holds the mode by value, so it stays usable in the static case table after
// this function has returned. The parameter useclampN is left at its default.
Setter PhotoSetter(unsigned useIso)
{
    return [useIso](fwx::Filter& f) {
        f.SetParameter("gamma", 2.0f);
        f.SetParameter("exposureTime", 0.5f);
        f.SetParameter("sensitivity", 2.0f);
        f.SetParameter("fstop", 2.0f);
        f.SetParameter("focalL", 3.0f);
        f.SetParameter("vignette", 0.5f);
        f.SetParameter("saturation", 0.3f);
        f.SetParameter("lighten", 0.7f);
        f.SetParameter("darken", 0.4f);
        f.SetParameter("ISO", 200u);
        f.SetParameter("whitepoint", fwx::float4{0.9f, 1.0f, 1.1f, 1.0f});
        f.SetParameter("useISO", useIso);
    };
}

// A number in a reference that its setter does not mention is a default from the parameter table,
// such as the gamma of 2.2 in the exponential case. A changed default therefore breaks cases here
// as well as the table test.
const PixelCase kPixelCases[] = {
    {"filmic defaults", 7, [](fwx::Filter&) {},
     [](const float* s, float* o, int, int) {
         // With exposure 0, contrast 1 and the tone map off, the colour comes through unchanged.
         // Alpha does not: this operator writes 1 whatever the input held.
         std::copy(s, s + 3, o);
         o[3] = 1;
     }},
    {"filmic curve", 7,
     [](fwx::Filter& f) {
         f.SetParameter("exposure", 0.5f);
         f.SetParameter("contrast", 1.5f);
         f.SetParameter("applyToneMap", 1u);
     },
     [](const float* s, float* o, int, int) {
         const double e = std::pow(2.0, 0.5);
         for (int c = 0; c < 3; ++c) {
             // Contrast turns around 0.5 and may go negative: an input of 0.1 gives 0.5 - 0.6 =
             // -0.1, which is cut to 0 before the curve. An input of 0.5 is moved by the exposure
             // alone, to 0.707.
             const double x = std::max(0.0, (0.5 + (s[c] - 0.5) * 1.5) * e);
             o[c] = float(std::clamp(x * (2.51 * x + 0.03) / ((2.43 * x + 0.59) * x + 0.14), 0.0, 1.0));
         }
         o[3] = 1;
     }},
    {"exponential", 9,
     [](fwx::Filter& f) {
         f.SetParameter("exposure", 1.0f);
         f.SetParameter("intensity", 2.0f);
     },
     [](const float* s, float* o, int, int) {
         // Alpha takes the same curve as the colour here. An input of 0.5 gives p = 1 and 1 / 3
         // before gamma, and no input can exceed 0.5 at that point.
         for (int c = 0; c < 4; ++c) {
             const double p = s[c] * 2.0;
             o[c] = float(p / (p * 2 + 1));
         }
         Gamma(o, 2.2);
     }},
    {"linear key 1", 10, [](fwx::Filter&) {}, [](const float* s, float* o, int, int) { std::copy(s, s + 4, o); }},
    {"linear key 3", 10, [](fwx::Filter& f) { f.SetParameter("key", 3.0f); },
     [](const float* s, float* o, int, int) {
         for (int c = 0; c < 3; ++c)
             o[c] = s[c] * 3;
         o[3] = s[3];
     }},
    {"drago", 11,
     [](fwx::Filter& f) {
         f.SetParameter("bias", 0.85f);
         f.SetParameter("avLum", 0.4f);
         f.SetParameter("maxLum", 2.0f);
     },
     [](const float* s, float* o, int, int) {
         const double lw = Luminance(s), n = 2.0 / 0.4, d = std::log10(n + 1), b = std::log(0.85) / std::log(0.5);
         // At the maximum luminance y equals n, so the power is 1, `i` is ln 10 and `l` becomes
         // exactly 1. A pixel of luminance 2.0 thus ends at luminance 1, and the darker ones
         // follow the logarithm with the bias exponent.
         const double y = lw / 0.4, i = std::log(2 + 8 * std::pow(y / n, b)), l = (std::log(1 + y) / i) / d;
         for (int c = 0; c < 3; ++c)
             o[c] = float(s[c] / lw * l);
         o[3] = s[3];
     }},
    {"photo linear", 39,
     [](fwx::Filter& f) {
         f.SetParameter("exposureTime", 0.25f);
         f.SetParameter("fstop", 2.0f);
     },
     [](const float* s, float* o, int, int) {
         // The factor 1 is the default sensitivity, 4.0 the square of the f-stop and 2.2 the
         // default gamma. The product is about 2.21.
         const double k = 0.65 * 0.25 * 1 / 4.0 * 10 / std::pow(118.0 / 255.0, 2.2);
         for (int c = 0; c < 3; ++c)
             o[c] = float(s[c] * k);
         o[3] = s[3];
     }},
    {"photo useISO 1", 41, PhotoSetter(1), [](const float* s, float* o, int x, int y) { PhotoReference(s, o, x, y, true); }},
    {"photo useISO 0", 41, PhotoSetter(0),
     [](const float* s, float* o, int x, int y) { PhotoReference(s, o, x, y, false); }},
    {"aces", 65, [](fwx::Filter& f) { f.SetParameter("exposure", 1.5f); },
     [](const float* s, float* o, int, int) {
         const double e = std::pow(2.0, 1.5);
         const double p[3] = {s[0] * e, s[1] * e, s[2] * e};
         const double in[3][3] = {{0.59719, 0.35458, 0.04823}, {0.07600, 0.90834, 0.01566}, {0.02840, 0.13383, 0.83777}};
         const double out[3][3] = {
             {1.60475, -0.53108, -0.07367}, {-0.10208, 1.10813, -0.00605}, {-0.00327, -0.07276, 1.07602}};
         double c[3];
         for (int r = 0; r < 3; ++r) {
             const double x = in[r][0] * p[0] + in[r][1] * p[1] + in[r][2] * p[2];
             // The curve is slightly negative at black, -0.000090537 / 0.238081 = -0.0004, so the
             // clamp after the second matrix is needed at its lower end too. The results go to a
             // separate array because every output row reads all three of them.
             c[r] = (x * (x + 0.0245786) - 0.000090537) / (x * (0.983729 * x + 0.4329510) + 0.238081);
         }
         for (int r = 0; r < 3; ++r)
             o[r] = float(std::clamp(out[r][0] * c[0] + out[r][1] * c[1] + out[r][2] * c[2], 0.0, 1.0));
         // Alpha is multiplied by the exposure factor as well, and it is not clamped, so it can
         // exceed 1.
         o[3] = float(s[3] * e);
     }},
    {"uncharted", 79, [](fwx::Filter&) {},
     [](const float* s, float* o, int, int) {
         const double white = Uncharted(11.2, 0.15, 0.5, 0.1, 0.2, 0.02, 0.3);
         for (int c = 0; c < 4; ++c)
             o[c] = float(Uncharted(2.0 * s[c], 0.15, 0.5, 0.1, 0.2, 0.02, 0.3) / white);
         Gamma(o, 2.2);
         // Has to follow Gamma: the loop ran the curve over alpha too, and this puts the input
         // value back.
         o[3] = s[3];
     }},
};

// The input goes up to 2 so that the clamps and the upper parts of the curves are reached. All
// cases share the same pixels, and the linear index is turned back into a position for the photo
// cases: i = 17 is x = 1, y = 1.
TEST_F(ToneMappingCl, PixelOperatorsMatchTheirFormulas)
{
    const Pixels input = RandomPixels(kSide * kSide, 0.0f, 2.0f);
    for (const PixelCase& c : kPixelCases) {
        SCOPED_TRACE(c.name);
        fwx::Filter& filter = Make(c.type);
        c.set(filter);
        const Pixels output = Run(filter, input, kSide, kSide);
        Pixels expected(input.size());
        for (uint32_t i = 0; i < kSide * kSide; ++i)
            c.reference(&input[4 * i], &expected[4 * i], int(i % kSide), int(i / kSide));
        ExpectNear(output, expected, 1e-5);
        // The comparison with a tolerance would accept a value slightly outside the range, so the
        // clamp of this operator is checked exactly. Alpha is left out because it may be above 1.
        if (c.type == 65)
            for (size_t i = 0; i < output.size(); ++i)
                if (i % 4 != 3) {
                    EXPECT_GE(output[i], 0.0f);
                    EXPECT_LE(output[i], 1.0f);
                }
    }
}

TEST_F(ToneMappingCl, UseIsoRecompilesThePass)
{
    fwx::Filter& filter = Make(41);
    const Pixels input = RandomPixels(kSide * kSide, 0.0f, 1.0f);
    const Pixels off = Run(filter, input, kSide, kSide);
    filter.SetParameter("useISO", 1u);
    // Asked between the parameter change and the next run, because the run is what rebuilds the
    // pass. The final comparison then shows that the new mode reached the kernel.
    EXPECT_TRUE(filter.GetPasses().front()->NeedsRebuild());
    fwx::Image* dst = MakeImage(kSide, kSide);
    filter.SetParameterImage("dstBuffer", dst);
    Enqueue(filter);
    EXPECT_NE(Read(*dst), off);
}

// ---- Reductions -------------------------------------------------------------

TEST(ReductionShape, LevelsOfTheChain)
{
    struct Case {
        uint64_t pixels;
        unsigned levels;
    };
    // Each level reduces its input by a factor of 256, so the cases sit on both sides of 256,
    // 65536 and 2^24. A full HD image has 2073600 pixels, which become 8100, then 32, then 1:
    // three levels. A single pixel still takes one level.
    for (const Case& c : {Case{1, 1}, Case{256, 1}, Case{257, 2}, Case{65536, 2}, Case{65537, 3},
                          Case{1920 * 1080, 3}, Case{uint64_t(1) << 24, 3}, Case{(uint64_t(1) << 24) + 1, 4}}) {
        SCOPED_TRACE(c.pixels);
        EXPECT_EQ(fwx::catalogue::ShapeOf(c.pixels).levels, c.levels);
    }
}

struct ReductionCase {
    uint32_t width, height;
    unsigned levels;
};

// Runs types 37 (sum) and 38 (maximum) over the same pixels, with sizes chosen to give one, two
// and three levels, and reads the reduced value back from the filter. For type 37 the reduction is
// checked and not the final image.
TEST_F(ToneMappingCl, SumAndMaximumChainsMatchDoublePrecision)
{
    for (const ReductionCase& c :
         {ReductionCase{16, 16, 1}, ReductionCase{257, 1, 2}, ReductionCase{1920, 1080, 3}}) {
        SCOPED_TRACE(c.width);
        const Pixels input = RandomPixels(size_t(c.width) * c.height, 0.0f, 1.0f, c.width);
        double sum[4] = {0, 0, 0, 0};
        double top[4] = {-1e30, -1e30, -1e30, -1e30};
        for (size_t i = 0; i < input.size(); ++i) {
            sum[i % 4] += input[i];
            top[i % 4] = std::max(top[i % 4], double(input[i]));
        }
        for (unsigned type : {37u, 38u}) {
            SCOPED_TRACE(type);
            fwx::Filter& filter = Make(type);
            const Pixels output = Run(filter, input, c.width, c.height);
            // One pass per level, and one more that applies the result to the image.
            ASSERT_EQ(filter.GetPasses().size(), c.levels + 1);
            // Two hidden sizes per level, one for the result.
            EXPECT_EQ(filter.GetParametersCount(), (type == 37 ? 1u : 0u) + 2 * c.levels + 1);
            const Pixels reduced = SharedFloats(filter, 2, 4);
            for (int k = 0; k < 4; ++k) {
                const double expected = type == 37 ? sum[k] : top[k];
                // The tolerance is relative above 1 and absolute below. A channel of the largest
                // image sums to about 1036800, which allows an error near 10, while a maximum
                // below 1 must agree within 0.00001.
                EXPECT_NEAR(reduced[k], expected, 1e-5 * std::max(1.0, expected)) << "channel " << k;
            }
            if (type == 38) {
                // Division by the largest colour channel value.
                const double m = std::max({top[0], top[1], top[2]});
                // Starting from a copy of the input leaves alpha as it was, since the division
                // applies to the colour channels.
                Pixels expected = input;
                for (size_t i = 0; i < expected.size(); ++i)
                    if (i % 4 != 3)
                        expected[i] = float(input[i] * (1.0 / m));
                ExpectNear(output, expected, 1e-6);
            }
        }
    }
}

// Follows the life of the pass list: empty before the first run, built by it, kept by a second run
// with nothing changed, and rebuilt when images of another size are set.
TEST_F(ToneMappingCl, ReinhardKeepsItsPassesUntilTheOutputChanges)
{
    const Pixels grey(16 * 16 * 4, 0.25f);
    fwx::Filter& filter = Make(8);
    EXPECT_TRUE(filter.GetPasses().empty());
    const Pixels output = Run(filter, grey, 16, 16);
    // Constant grey c: Lavg = c, so every colour channel is scaled alike.
    const double c = 0.25, yw = 0.1 * 3.75, scale = 1.2 * 0.1 / c * (1 + c / (yw * yw)) / (1 + c);
    // With the numbers of this case the scale is 1.0667, so 0.25 becomes 0.2667 and then about
    // 0.548 after the gamma of 2.2.
    const float expected = float(std::pow(c * scale, 1 / 2.2));
    for (size_t i = 0; i < output.size(); ++i)
        EXPECT_NEAR(output[i], i % 4 == 3 ? 0.25f : expected, 1e-5) << i;
    const auto passes = filter.GetPasses();
    ASSERT_EQ(passes.size(), 2u);
    // Four user parameters, then two hidden sizes for the single level and one for the result.
    EXPECT_EQ(filter.GetParametersCount(), 4u + 3u);

    Enqueue(filter);
    EXPECT_EQ(filter.GetPasses(), passes);

    filter.SetParameterImage("srcBuffer", MakeImage(300, 300, RandomPixels(300 * 300, 0, 1).data()));
    filter.SetParameterImage("dstBuffer", MakeImage(300, 300));
    // Setting the images just marks the filter; the pass list changes at the next run.
    EXPECT_EQ(filter.passRebuild, 1);
    Enqueue(filter);
    // 90000 pixels: three levels.
    EXPECT_EQ(filter.GetPasses().size(), 4u);
    // The hidden sizes are replaced and not added to the earlier ones: 2 * 3 + 1 = 7 for three
    // levels, where piling up would give 4 + 3 + 7. The user parameters must still come first with
    // their names.
    EXPECT_EQ(filter.GetParametersCount(), 4u + 7u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NE(std::string(filter.GetParameterName(i)), "");
}

// Sum and maximum are both 0 here, and a plain division by them would give NaN, which fails the
// exact comparison. The 400 pixels need two levels, and the alpha of 0.5 shows that it is passed
// through and not cleared.
TEST_F(ToneMappingCl, AutomaticOperatorsLeaveBlackBlack)
{
    Pixels black(20 * 20 * 4, 0.0f);
    for (size_t i = 3; i < black.size(); i += 4)
        black[i] = 0.5f;
    for (unsigned type : {37u, 38u}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(Run(Make(type), black, 20, 20), black);
    }
}

} // namespace

namespace {

// Divisions the operators leave unguarded: Drago's default average of 0, a
// zero Reinhard average, remap with hi = lo.
TEST_F(ToneMappingCl, UnguardedDivisionsGiveNonFiniteColour)
{
    const Pixels grey(8 * 8 * 4, 0.5f);
    Pixels black(8 * 8 * 4, 0.0f);
    fwx::Filter& remap = Make(40);
    // The automatic range has to be off, so that the equal limits set below are the ones used; the
    // grey input then gives 0 / 0.
    remap.SetParameter("srcRangeAuto", 0u);
    remap.SetParameter("srcLo", 0.5f);
    remap.SetParameter("srcHi", 0.5f);
    // Gamma 1: a gamma clamp would fold the non-finite value into range.
    fwx::Filter& reinhard = Make(8);
    reinhard.SetParameter("gamma", 1.0f);
    const std::pair<fwx::Filter*, const Pixels*> cases[] = {{&Make(11), &grey}, {&reinhard, &black}, {&remap, &grey}};
    for (const auto& [filter, input] : cases) {
        SCOPED_TRACE(filter->GetType());
        const Pixels output = Run(*filter, *input, 8, 8);
        for (size_t i = 0; i < output.size(); ++i) {
            // Infinity and NaN both count, since which of them appears depends on the numerator.
            // Alpha is not part of the expectation.
            if (i % 4 != 3) {
                EXPECT_FALSE(std::isfinite(output[i])) << i;
            }
        }
    }
}

} // namespace
