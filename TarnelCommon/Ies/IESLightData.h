#pragma once

// An IES LM-63 photometric profile: the file's version, keywords, header
// numbers, angle lists and candela grid, and its conversion into an intensity
// image (rows: vertical angle 0..180 degrees, columns: horizontal angle
// 0..360 degrees).
#include "Math/VectorTypes.h"

#include <cstdint>
#include <istream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace Tarnel
{
class IESLightData
{
public:
    IESLightData();

    // Version "NONE", keywords and lists emptied; numbers keep their values.
    void reset();

    // Reads one line up to a newline into `line` and drops one trailing
    // carriage return. False when the read leaves the stream failed or bad.
    static bool getLine(std::istream& stream, std::string& line);

    // Appends up to `count` numbers from `stream` to `list`, stopping early
    // at the end of the text or at something that is not a number.
    static void readLightDataLine(std::stringstream& stream, uint32_t count,
                                  std::vector<double>& list);

    // Parses a whole IES text; `fileName` only appears in error texts.
    // Throws std::runtime_error on malformed input, including header counts
    // that the data section does not fill.
    void loadFromData(std::istream& stream, const std::string& fileName);

    // Opens `path` in binary mode and parses it.
    void load(const std::string& path);

    // Samples the profile into size.x * size.y pixels (value, value, value,
    // 1), row after row, allocated through the default allocator and owned by
    // the caller. Throws std::runtime_error on data it cannot convert.
    float4* toImageMap(const int2& size) const;

    std::string version;
    std::map<std::string, std::string> keywords;
    uint32_t numberOfLamps = 0;
    double lumensPerLamp = 0.0;
    double candelaMultiplier = 0.0;
    uint32_t numberOfVerticalAngles = 0;
    uint32_t numberOfHorizontalAngles = 0;
    int32_t photometricType = 0;
    uint32_t unitsType = 0;
    double width = 0.0;
    double length = 0.0;
    double height = 0.0;
    double ballastFactor = 0.0;
    double ballastLampPhotometricFactor = 0.0;
    double inputWatts = 0.0;
    std::vector<double> verticalAngles;
    std::vector<double> horizontalAngles;
    std::vector<std::vector<double>> candelaValues;
};
} // namespace Tarnel
