#include "Ies/IESLightData.h"

#include "Base/Allocator.h"
#include "Ies/IrregularFunction.h"
#include "Util/ToString.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <new>
#include <stdexcept>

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

// The rest of the stream with every comma turned into a blank, so that
// numbers may be separated by blanks, commas or both. (Dropping the commas
// instead would merge "1,2" into the number 12.)
std::string readDataText(std::istream& stream, const std::string& fileName)
{
    std::string text;
    char buffer[4096];
    while (stream)
    {
        stream.read(buffer, sizeof(buffer));
        const std::streamsize got = stream.gcount();
        for (std::streamsize i = 0; i < got; ++i)
            text.push_back(buffer[i] == ',' ? ' ' : buffer[i]);
    }
    if (stream.bad() || !stream.eof())
        throw std::runtime_error(kDataError + fileName);
    return text;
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
    for (uint32_t i = 0; i < count && !stream.eof() && !stream.fail(); ++i)
    {
        double value = 0.0;
        stream >> value;
        if (stream.fail())
            break; // no number here: the caller sees the short list
        list.push_back(value);
    }
}

void IESLightData::loadFromData(std::istream& stream, const std::string& fileName)
{
    reset();

    std::string line;
    getLine(stream, line);
    if (line.empty() || line.find_first_of("IESNA") == std::string::npos)
        throw std::runtime_error(kVersionError + line);
    const size_t colon = line.find(':');
    version = colon == std::string::npos ? line : line.substr(colon + 1);

    // Keyword section: "[NAME] text" lines, "[MORE] text" continuing the
    // previous keyword, up to the TILT line.
    Keyword pending;
    bool tiltFound = false;
    while (getLine(stream, line))
    {
        if (stream.rdstate() != std::ios::goodbit)
            throw std::runtime_error(kKeywordError + fileName);
        if (line.find("TILT") != std::string::npos)
        {
            storeKeyword(keywords, pending);
            tiltFound = true;
            break;
        }
        const size_t open = line.find('[');
        const size_t close = line.find(']');
        if (open == std::string::npos || close == std::string::npos || open >= close)
            continue;
        Keyword k{line.substr(open + 1, close - open - 1), line.substr(close + 1)};
        if (k.name == "MORE")
            pending.text += k.text;
        else
        {
            storeKeyword(keywords, pending);
            pending = std::move(k);
        }
    }
    if (!tiltFound || line.find("TILT=NONE") == std::string::npos)
        throw std::runtime_error(kTiltError + fileName);

    std::stringstream data(readDataText(stream, fileName));
    data >> numberOfLamps >> lumensPerLamp >> candelaMultiplier >> numberOfVerticalAngles >>
        numberOfHorizontalAngles >> photometricType >> unitsType >> width >> length >> height >>
        ballastFactor >> ballastLampPhotometricFactor >> inputWatts;
    // Every header number must be present, and both angle lists and every
    // candela list must hold exactly the announced count: the conversion
    // reads the ends of both angle lists and one value per vertical angle.
    if (data.fail() || numberOfVerticalAngles == 0 || numberOfHorizontalAngles == 0)
        throw std::runtime_error(kDataError + fileName);

    readLightDataLine(data, numberOfVerticalAngles, verticalAngles);
    if (verticalAngles.size() != numberOfVerticalAngles)
        throw std::runtime_error(kDataError + fileName);
    readLightDataLine(data, numberOfHorizontalAngles, horizontalAngles);
    if (horizontalAngles.size() != numberOfHorizontalAngles)
        throw std::runtime_error(kDataError + fileName);
    for (uint32_t j = 0; j < numberOfHorizontalAngles; ++j)
    {
        std::vector<double> candela;
        readLightDataLine(data, numberOfVerticalAngles, candela);
        if (candela.size() != numberOfVerticalAngles)
            throw std::runtime_error(kDataError + fileName);
        candelaValues.push_back(std::move(candela));
    }
}

void IESLightData::load(const std::string& path)
{
    std::ifstream file(path, std::ios::in | std::ios::binary);
    if (!file.is_open())
        throw std::runtime_error(kOpenError + path);
    loadFromData(file, path);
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

    std::vector<double> verticalPositions(V.size());
    for (size_t k = 0; k < V.size(); ++k)
        verticalPositions[k] = clamp01(V[k] * kDegToRad / kPi);
    std::vector<IrregularFunction<double>> profiles;
    profiles.reserve(C.size());
    for (const std::vector<double>& list : C)
    {
        std::vector<double> values(list.size());
        for (size_t k = 0; k < list.size(); ++k)
            values[k] = list[k] * scale;
        profiles.emplace_back(verticalPositions, std::move(values));
    }
    std::vector<double> horizontalPositions(H.size());
    std::vector<double> profileIndices(H.size());
    for (size_t j = 0; j < H.size(); ++j)
    {
        horizontalPositions[j] = clamp01(H[j] * kDegToRad / kTwoPi);
        profileIndices[j] = double(j);
    }
    const IrregularFunction<double> horizontal(std::move(horizontalPositions),
                                               std::move(profileIndices));

    const uint64_t pixelCount = uint64_t(size.x) * uint64_t(size.y);
    if (pixelCount > SIZE_MAX / sizeof(float4))
        throw std::bad_alloc();
    float4* pixels = static_cast<float4*>(DefaultAllocator::getInstance().allocate(
        size_t(pixelCount) * sizeof(float4), "IESLightData", __LINE__));
    if (!pixels)
        throw std::bad_alloc();

    const float lastProfile = float(profiles.size() - 1);
    for (int32_t py = 0; py < size.y; ++py)
    {
        const double v = (float(py) + 0.5f) / float(size.y);
        for (int32_t px = 0; px < size.x; ++px)
        {
            const double u = (float(px) + 0.5f) / float(size.x);
            const double o = horizontal.evaluate(u);
            // The index stays inside the profiles for any ascending angles;
            // the clamp guards records filled by hand.
            float index = std::floor(float(o));
            if (!(index >= 0.0f))
                index = 0.0f;
            else if (index > lastProfile)
                index = lastProfile;
            const size_t i = size_t(index);
            const float t = float(o - index);
            const double a = profiles[i].evaluate(v);
            const double b = profiles[std::min(i + 1, profiles.size() - 1)].evaluate(v);
            const float value = float((1.0f - t) * a + t * b);
            pixels[uint64_t(py) * uint64_t(size.x) + uint64_t(px)] = {value, value, value, 1.0f};
        }
    }
    return pixels;
}
} // namespace Tarnel
