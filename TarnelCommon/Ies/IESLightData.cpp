#include "Ies/IESLightData.h"

#include "Base/Allocator.h"
#include "Ies/IrregularFunction.h"
#include "Util/ParseNumber.h"
#include "Util/TextLines.h"
#include "Util/ToString.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include <HostFile.h>

namespace Tarnel
{
namespace
{
const char* const kVersionError = "Unable to read IES version: ";
const char* const kKeywordError = "Error while reading IES keywords from file: ";
const char* const kTiltError =
    "Only IES file with \"TILT=NONE\" are supported, unable to parse file: ";
const char* const kDataError = "Error while reading light data from IES file: ";
const char* const kOpenError = "Unable to open IES file: ";
const char* const kTypeError = "Unsupported photometric type IES data: ";
const char* const kFirstHorizontalError = "Invalid horizontal angles in IES data: ";
const char* const kLastHorizontalError = "Unsupported horizontal angles in IES data: ";
const char* const kInconsistentError = "Inconsistent angle and candela lists in IES data";
const char* const kImageSizeError = "Invalid IES image size: ";

// Single-precision pi / 180, pi and 2 pi, widened: the angle-to-[0, 1] maps.
constexpr double kDegToRad = 0.01745329238474369;
constexpr double kPi = 3.1415927410125732;
constexpr double kTwoPi = 6.2831854820251465;

struct Keyword
{
    std::string name;
    std::string text;
};

// The first occurrence of a name wins; unnamed keywords are dropped.
void storeKeyword(std::map<std::string, std::string>& keywords, const Keyword& k)
{
    if (!k.name.empty())
        keywords.emplace(k.name, k.text);
}

// The tilt line of LM-63: "TILT=" and what follows, at the start of its line.
// Keyword text that mentions tilt ("[OTHER] TILTED") is not the tilt line.
bool isTiltLine(std::string_view line)
{
    const size_t first = line.find_first_not_of(" \t");
    return first != std::string_view::npos && line.substr(first).starts_with("TILT");
}

// Numbers of the data section are separated by white space, commas or both,
// across any line breaks.
bool isSeparator(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\v' || c == '\f' || c == ',';
}

template <typename T>
bool readValue(const char*& p, const char* end, T& value)
{
    while (p != end && isSeparator(*p))
        ++p;
    return parseNumber(p, end, value);
}

// Appends up to `count` numbers, stopping at the end of the text or at
// something that is not a number. Returns how many were appended.
uint32_t readList(const char*& p, const char* end, uint32_t count, std::vector<double>& list)
{
    // Every number takes at least one character and one separator, so the
    // text bounds the reservation whatever the announced count.
    list.reserve(list.size() + std::min<size_t>(count, size_t(end - p) / 2 + 1));
    uint32_t read = 0;
    double value = 0.0;
    while (read < count && readValue(p, end, value))
    {
        list.push_back(value);
        ++read;
    }
    return read;
}

double clamp01(double x) { return std::clamp(x, 0.0, 1.0); }
} // namespace

IESLightData::IESLightData() { reset(); }

void IESLightData::reset()
{
    version = "NONE";
    keywords.clear();
    verticalAngles.clear();
    horizontalAngles.clear();
    candelaValues.clear();
}

bool IESLightData::getLine(std::istream& stream, std::string& line)
{
    std::getline(stream, line);
    if (stream.fail() || stream.bad())
        return false;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

void IESLightData::readLightDataLine(std::stringstream& stream, uint32_t count,
                                     std::vector<double>& list)
{
    if (stream.fail() || stream.eof())
        return;
    const std::streamoff at = stream.tellg();
    const std::string text = stream.str();
    if (at < 0 || size_t(at) > text.size())
        return;
    const char* begin = text.data() + at;
    const char* p = begin;
    const char* end = text.data() + text.size();
    const uint32_t read = readList(p, end, count, list);
    stream.seekg(p - text.data());
    // As stream extraction leaves it: failed when a number was missing, at
    // its end when the text ran out.
    if (read < count)
    {
        while (p != end && isSeparator(*p))
            ++p;
        stream.setstate(p == end ? std::ios::failbit | std::ios::eofbit : std::ios::failbit);
    }
}

void IESLightData::loadFromData(std::istream& stream, const std::string& fileName)
{
    reset();

    std::string text;
    const bool readWhole = readRest(stream, text);
    LineReader lines(text);

    TextLine line{{}, false};
    lines.next(line);
    if (line.text.empty() || line.text.find_first_of("IESNA") == std::string_view::npos)
        throw std::runtime_error(kVersionError + std::string(line.text));
    const size_t colon = line.text.find(':');
    version = std::string(colon == std::string_view::npos ? line.text : line.text.substr(colon + 1));

    // Keyword section: "[NAME] text" lines, "[MORE] text" continuing the
    // previous keyword, up to the tilt line.
    Keyword pending;
    bool tiltFound = false;
    while (lines.next(line))
    {
        if (!line.complete)
            throw std::runtime_error(kKeywordError + fileName);
        if (isTiltLine(line.text))
        {
            storeKeyword(keywords, pending);
            tiltFound = true;
            break;
        }
        const size_t open = line.text.find('[');
        const size_t close = line.text.find(']');
        if (open == std::string_view::npos || close == std::string_view::npos || open >= close)
            continue;
        Keyword k{std::string(line.text.substr(open + 1, close - open - 1)),
                  std::string(line.text.substr(close + 1))};
        if (k.name == "MORE")
            pending.text += k.text;
        else
        {
            storeKeyword(keywords, pending);
            pending = std::move(k);
        }
    }
    if (!tiltFound || line.text.find("TILT=NONE") == std::string_view::npos)
        throw std::runtime_error(kTiltError + fileName);
    if (!readWhole)
        throw std::runtime_error(kDataError + fileName);

    const char* p = text.data() + lines.position();
    const char* end = text.data() + text.size();
    // Every header number must be present, and both angle lists and every
    // candela list must hold exactly the announced count: the conversion
    // reads the ends of both angle lists and one value per vertical angle.
    const bool header =
        readValue(p, end, numberOfLamps) && readValue(p, end, lumensPerLamp) &&
        readValue(p, end, candelaMultiplier) && readValue(p, end, numberOfVerticalAngles) &&
        readValue(p, end, numberOfHorizontalAngles) && readValue(p, end, photometricType) &&
        readValue(p, end, unitsType) && readValue(p, end, width) && readValue(p, end, length) &&
        readValue(p, end, height) && readValue(p, end, ballastFactor) &&
        readValue(p, end, ballastLampPhotometricFactor) && readValue(p, end, inputWatts);
    if (!header || numberOfVerticalAngles == 0 || numberOfHorizontalAngles == 0)
        throw std::runtime_error(kDataError + fileName);

    if (readList(p, end, numberOfVerticalAngles, verticalAngles) != numberOfVerticalAngles ||
        readList(p, end, numberOfHorizontalAngles, horizontalAngles) != numberOfHorizontalAngles)
        throw std::runtime_error(kDataError + fileName);
    for (uint32_t j = 0; j < numberOfHorizontalAngles; ++j)
    {
        std::vector<double> candela;
        if (readList(p, end, numberOfVerticalAngles, candela) != numberOfVerticalAngles)
            throw std::runtime_error(kDataError + fileName);
        candelaValues.push_back(std::move(candela));
    }
}

void IESLightData::load(const std::string& path)
{
    std::string text;
    if (!ReadHostFile(path.c_str(), text))
        throw std::runtime_error(kOpenError + path);
    std::istringstream stream(std::move(text));
    loadFromData(stream, path);
}

float4* IESLightData::toImageMap(const int2& size) const
{
    if (photometricType != 1)
        throw std::runtime_error(kTypeError + ToString(photometricType));
    if (verticalAngles.empty() || horizontalAngles.empty() ||
        candelaValues.size() != horizontalAngles.size())
        throw std::runtime_error(kInconsistentError);
    for (const std::vector<double>& list : candelaValues)
        if (list.size() != verticalAngles.size())
            throw std::runtime_error(kInconsistentError);
    if (size.x < 1 || size.y < 1)
        throw std::runtime_error(kImageSizeError + ToString(int(size.x)) + " x " +
                                 ToString(int(size.y)));

    std::vector<double> V = verticalAngles;
    std::vector<double> H = horizontalAngles;
    std::vector<std::vector<double>> C = candelaValues;

    // Vertical range: make the profile span 0..180 degrees, falling to zero
    // 0.001 degree outside the measured range.
    if (V.front() < 0)
        for (double& v : V)
            v += 90.0;
    if (V.front() > 0)
    {
        V.insert(V.begin(), std::max(0.0, V.front() - 0.001));
        for (std::vector<double>& list : C)
            list.insert(list.begin(), 0.0);
        if (V.front() > 0)
        {
            V.insert(V.begin(), 0.0);
            for (std::vector<double>& list : C)
                list.insert(list.begin(), 0.0);
        }
    }
    if (V.back() < 180)
    {
        V.push_back(std::min(180.0, V.back() + 0.001));
        for (std::vector<double>& list : C)
            list.push_back(0.0);
        if (V.back() < 180)
        {
            V.push_back(180.0);
            for (std::vector<double>& list : C)
                list.push_back(0.0);
        }
    }

    // Horizontal range: start at 0, mirror quadrant and half symmetric
    // profiles, and close the circle at 360 on the first profile.
    if (H.front() == -90.0 || H.front() == 90.0)
    {
        const double h0 = H.front();
        for (double& h : H)
            h -= h0;
    }
    if (H.front() != 0.0)
        throw std::runtime_error(kFirstHorizontalError + ToString(H.front()));
    if (H.size() == 1)
    {
        H.push_back(90.0);
        C.push_back(C[0]);
    }
    const auto mirror = [&H, &C](double about) {
        for (size_t i = H.size() - 1; i-- > 0;)
        {
            H.push_back(about - H[i]);
            C.push_back(C[i]);
        }
    };
    if (H.back() == 90.0)
        mirror(180.0);
    if (H.back() == 180.0)
        mirror(360.0);
    if (H.back() != 360.0)
    {
        const double last = H.back();
        const double prev = H[H.size() - 2];
        if (360.0 - last != last - prev)
            throw std::runtime_error(kLastHorizontalError + ToString(last));
        H.push_back(360.0);
        C.push_back(C[0]);
    }

    const float scale = float(candelaMultiplier * ballastFactor * ballastLampPhotometricFactor);

    // Every vertical profile has the same positions and the horizontal
    // function maps a column to the same profile pair on every row, so the
    // image is resampled separably: each row finds its place among the
    // vertical angles once and evaluates every profile there, each column
    // finds its place among the horizontal angles once, and a pixel blends
    // two of its row's values. The arithmetic is that of evaluating the
    // functions pixel by pixel.
    std::vector<double> verticalPositions(V.size());
    for (size_t k = 0; k < V.size(); ++k)
        verticalPositions[k] = clamp01(V[k] * kDegToRad / kPi);
    const size_t profileCount = C.size();
    const size_t sampleCount = V.size();
    std::vector<double> profileValues(profileCount * sampleCount); // profile after profile
    for (size_t j = 0; j < profileCount; ++j)
        for (size_t k = 0; k < sampleCount; ++k)
            profileValues[j * sampleCount + k] = C[j][k] * scale;

    std::vector<double> horizontalPositions(H.size());
    std::vector<double> profileIndices(H.size());
    for (size_t j = 0; j < H.size(); ++j)
    {
        horizontalPositions[j] = clamp01(H[j] * kDegToRad / kTwoPi);
        profileIndices[j] = double(j);
    }
    const IrregularFunction<double> horizontal(std::move(horizontalPositions),
                                               std::move(profileIndices));

    // Per column: the profile pair and the blend weight.
    struct Column
    {
        size_t lower;
        size_t upper;
        float t;
    };
    std::vector<Column> columns(size_t(size.x));
    const float lastProfile = float(profileCount - 1);
    for (int32_t px = 0; px < size.x; ++px)
    {
        const double u = (float(px) + 0.5f) / float(size.x);
        const double o = horizontal.evaluate(u);
        // The index stays inside the profiles for any ascending angles; the
        // clamp guards records filled by hand.
        float index = std::floor(float(o));
        if (!(index >= 0.0f))
            index = 0.0f;
        else if (index > lastProfile)
            index = lastProfile;
        const size_t i = size_t(index);
        columns[size_t(px)] = {i, std::min(i + 1, profileCount - 1), float(o - index)};
    }

    const uint64_t pixelCount = uint64_t(size.x) * uint64_t(size.y);
    if (pixelCount > SIZE_MAX / sizeof(float4))
        throw std::bad_alloc();
    float4* pixels = static_cast<float4*>(DefaultAllocator::getInstance().allocate(
        size_t(pixelCount) * sizeof(float4), "IESLightData", __LINE__));
    if (!pixels)
        throw std::bad_alloc();

    std::vector<double> rowValues(profileCount);
    for (int32_t py = 0; py < size.y; ++py)
    {
        const double v = (float(py) + 0.5f) / float(size.y);
        const IrregularFunction<double>::Segment segment = IrregularFunction<double>::locate(
            verticalPositions, v);
        for (size_t j = 0; j < profileCount; ++j)
            rowValues[j] = segment.blend(&profileValues[j * sampleCount]);
        float4* row = pixels + uint64_t(py) * uint64_t(size.x);
        for (int32_t px = 0; px < size.x; ++px)
        {
            const Column& c = columns[size_t(px)];
            const float value =
                float((1.0f - c.t) * rowValues[c.lower] + c.t * rowValues[c.upper]);
            row[px] = {value, value, value, 1.0f};
        }
    }
    return pixels;
}
} // namespace Tarnel
