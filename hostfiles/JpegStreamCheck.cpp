#include "JpegStreamCheck.h"

#include <algorithm>
#include <cstdint>

namespace JpegStreamCheck {

namespace {

constexpr unsigned char kDht = 0xC4;
constexpr unsigned char kSos = 0xDA;
constexpr unsigned char kEoi = 0xD9;
constexpr unsigned char kProgressiveFrame = 0xC2;

// Start-of-frame markers: C0-CF except DHT (C4), JPG (C8) and DAC (CC).
bool StartOfFrame(unsigned char marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}
constexpr unsigned kMaxCodes = 256;

// Markers without a length field: TEM, RSTn, SOI, EOI.
bool Standalone(unsigned char marker)
{
    return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD9);
}

// Bytes past the end read as zeros, as the decoder reads them.
unsigned Get8(const unsigned char* data, size_t size, size_t i)
{
    return i < size ? data[i] : 0;
}

// Bit (class * 4 + slot) of a set of Huffman tables: class 0 for DC, 1 for AC.
unsigned TableBit(unsigned tableClass, unsigned slot)
{
    return 1u << (tableClass * 4 + slot);
}

// Checks the tables of a DHT segment whose length field starts at `at` and
// adds the tables it defines to `defined`.
bool DhtFits(const unsigned char* data, size_t size, size_t at, unsigned& defined)
{
    int64_t remaining = int64_t((Get8(data, size, at) << 8) | Get8(data, size, at + 1)) - 2;
    size_t p = at + 2;
    while (remaining > 0) {
        const unsigned q = Get8(data, size, p++);
        if ((q >> 4) > 1 || (q & 15) > 3)
            return true; // the decoder refuses the segment
        unsigned codes = 0;
        for (int i = 0; i < 16; ++i)
            codes += Get8(data, size, p++);
        if (codes > kMaxCodes)
            return false;
        defined |= TableBit(q >> 4, q & 15);
        p += codes;
        remaining -= 17 + int64_t(codes);
    }
    return true;
}

// The decoder keeps its Huffman tables in memory it does not clear: a scan
// that decodes with a table no DHT segment has defined reads garbage limits
// and indexes far outside the table. Checks the scan header whose length
// field starts at `at` against the tables defined so far. A progressive DC
// scan uses the DC tables (its refinement none), a progressive AC scan the
// AC tables, a sequential scan both.
bool ScanTablesDefined(const unsigned char* data, size_t size, size_t at, bool progressive, unsigned defined)
{
    const unsigned count = Get8(data, size, at + 2);
    if (count < 1 || count > 4)
        return true; // the decoder refuses the scan
    const size_t spectrum = at + 3 + 2 * size_t(count);
    const unsigned spectralStart = Get8(data, size, spectrum);
    const unsigned approximationHigh = Get8(data, size, spectrum + 2) >> 4;
    const bool usesDc = !progressive || (spectralStart == 0 && approximationHigh == 0);
    const bool usesAc = !progressive || spectralStart != 0;
    for (unsigned i = 0; i < count; ++i) {
        const unsigned q = Get8(data, size, at + 4 + 2 * size_t(i));
        const unsigned dc = q >> 4;
        const unsigned ac = q & 15;
        if (dc > 3 || ac > 3)
            return true; // the decoder refuses the scan
        if ((usesDc && !(defined & TableBit(0, dc))) || (usesAc && !(defined & TableBit(1, ac))))
            return false;
    }
    return true;
}

// The decoder takes any run of 0xFF fill bytes before a marker, the start of
// image included: returns the offset after the start-of-image marker, or 0.
size_t AfterStartOfImage(const unsigned char* data, size_t size)
{
    if (data == nullptr || size < 2 || data[0] != 0xFF)
        return 0;
    size_t p = 1;
    while (p < size && data[p] == 0xFF)
        ++p;
    return p < size && data[p] == 0xD8 ? p + 1 : 0;
}

} // namespace

bool LooksLikeJpeg(const unsigned char* data, size_t size)
{
    return AfterStartOfImage(data, size) != 0;
}

bool Acceptable(const unsigned char* data, size_t size)
{
    const size_t start = AfterStartOfImage(data, size);
    if (start == 0)
        return true;
    bool scanSeen = false;
    bool endAfterScan = false;
    bool progressive = false;
    unsigned definedTables = 0;
    uint64_t pixels = 0;
    size_t p = start;
    while (p + 1 < size) {
        if (data[p] != 0xFF) {
            ++p; // entropy-coded data, or junk the decoder skips
            continue;
        }
        size_t m = p + 1;
        while (m < size && data[m] == 0xFF)
            ++m; // fill bytes
        if (m >= size)
            break;
        const unsigned char marker = data[m];
        if (marker == kEoi && scanSeen) {
            endAfterScan = true;
            break;
        }
        if (marker == 0x00 || Standalone(marker)) {
            p = m + 1; // stuffed byte, restart marker, start or end of image
            continue;
        }
        if (marker == kDht && !DhtFits(data, size, m + 1, definedTables))
            return false;
        if (StartOfFrame(marker)) {
            progressive = marker == kProgressiveFrame;
            if (m + 7 < size) {
                const uint64_t height = (uint64_t(data[m + 4]) << 8) | data[m + 5];
                const uint64_t width = (uint64_t(data[m + 6]) << 8) | data[m + 7];
                pixels = std::max(pixels, width * height);
            }
        }
        if (marker == kSos) {
            if (!ScanTablesDefined(data, size, m + 1, progressive, definedTables))
                return false;
            scanSeen = true;
        }
        const size_t length = m + 2 < size ? (size_t(data[m + 1]) << 8) | data[m + 2] : 0;
        // Every segment is skipped by its length, as the decoder does; what
        // follows a scan header is walked byte by byte like junk.
        p = m + 1 + (length < 2 ? 2 : length);
    }
    return endAfterScan && pixels / kMaxPixelsPerByte <= size;
}

} // namespace JpegStreamCheck
