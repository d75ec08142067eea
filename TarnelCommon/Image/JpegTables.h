#pragma once
// Constant tables of the baseline JPEG encoder: quantisation bases, the
// example Huffman tables of T.81 Annex K, the zig-zag order and the AAN
// scale factors. Everything here is constexpr so the encoder needs no
// initialisation and no global state.

#include <array>
#include <cstdint>

namespace Tarnel::Jpeg
{

// Luminance quantisation base: Table K.1 of T.81, row by row as printed.
// The encoder uses it as a zig-zag ordered list: value k quantises the
// coefficient at zig-zag position k and is written at place k of the DQT
// segment, so a decoder reproduces exactly the quantisers used.
inline constexpr std::array<uint8_t, 64> kLuminanceBase = {
    16, 11, 10, 16, 24,  40,  51,  61,  //
    12, 12, 14, 19, 26,  58,  60,  55,  //
    14, 13, 16, 24, 40,  57,  69,  56,  //
    14, 17, 22, 29, 51,  87,  80,  62,  //
    18, 22, 37, 56, 68,  109, 103, 77,  //
    24, 35, 55, 64, 81,  104, 113, 92,  //
    49, 64, 78, 87, 103, 121, 120, 101, //
    72, 92, 95, 98, 112, 100, 103, 99,  //
};

// Chrominance quantisation base, zig-zag ordered like the luminance base.
inline constexpr std::array<uint8_t, 64> kChrominanceBase = {
    16,  12,  14,  14, 18, 24,  49,  72,  //
    11,  10,  16,  24, 40, 51,  61,  12,  //
    13,  17,  22,  35, 64, 92,  14,  16,  //
    22,  37,  55,  78, 95, 19,  24,  29,  //
    56,  64,  87,  98, 26, 40,  51,  68,  //
    81,  103, 112, 58, 57, 87,  109, 104, //
    121, 100, 60,  69, 80, 103, 113, 120, //
    103, 55,  56,  62, 77, 92,  101, 99,  //
};

// Natural (row-major) position of each zig-zag position (T.81 Figure A.6).
inline constexpr std::array<uint8_t, 64> kZigZagToNatural = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  //
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28, //
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51, //
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63, //
};

// Zig-zag position z(i) of natural position i, the inverse of the above.
inline constexpr std::array<uint8_t, 64> kNaturalToZigZag = [] {
    std::array<uint8_t, 64> inverse{};
    for (int z = 0; z < 64; ++z)
        inverse[kZigZagToNatural[z]] = static_cast<uint8_t>(z);
    return inverse;
}();

// a(0) = 1, a(k) = sqrt(2) cos(k pi / 16): the scale that the AAN forward DCT
// leaves on its outputs (besides a factor 8), removed by the divisor tables.
inline constexpr std::array<float, 8> kAanScale = {
    1.0f, 1.3870399f, 1.306563f, 1.1758755f, 1.0f, 0.78569496f, 0.5411961f, 0.27589938f,
};

// A Huffman table as a DHT segment carries it: code-length counts for the
// lengths 1..16 and the symbols in order of increasing code length.
struct HuffmanSpec
{
    uint8_t classAndId; // the DHT class/identifier byte
    std::array<uint8_t, 16> counts;
    const uint8_t* symbols;
    int symbolCount;
};

// Table K.3: luminance DC.
inline constexpr uint8_t kLuminanceDcSymbols[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
// Table K.4: chrominance DC.
inline constexpr uint8_t kChrominanceDcSymbols[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

// Table K.5: luminance AC.
inline constexpr uint8_t kLuminanceAcSymbols[] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51,
    0x61, 0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1,
    0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18,
    0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39,
    0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57,
    0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75,
    0x76, 0x77, 0x78, 0x79, 0x7a, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92,
    0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7,
    0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
    0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8,
    0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2,
    0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa,
};

// Table K.6: chrominance AC.
inline constexpr uint8_t kChrominanceAcSymbols[] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07,
    0x61, 0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09,
    0x23, 0x33, 0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25,
    0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38,
    0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56,
    0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74,
    0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89,
    0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5,
    0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba,
    0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6,
    0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2,
    0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa,
};

// The four tables in the order of their DHT segments.
enum HuffmanTableIndex
{
    kLuminanceDc = 0,
    kLuminanceAc = 1,
    kChrominanceDc = 2,
    kChrominanceAc = 3,
};

inline constexpr std::array<HuffmanSpec, 4> kHuffmanSpecs = {{
    {0x00, {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}, kLuminanceDcSymbols, 12},
    {0x10, {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d}, kLuminanceAcSymbols, 162},
    {0x01, {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0}, kChrominanceDcSymbols, 12},
    {0x11, {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77}, kChrominanceAcSymbols, 162},
}};

constexpr int countSum(const std::array<uint8_t, 16>& counts)
{
    int sum = 0;
    for (uint8_t c : counts)
        sum += c;
    return sum;
}
static_assert(sizeof(kLuminanceDcSymbols) == 12 && sizeof(kChrominanceDcSymbols) == 12);
static_assert(sizeof(kLuminanceAcSymbols) == 162 && sizeof(kChrominanceAcSymbols) == 162);
static_assert(countSum(kHuffmanSpecs[0].counts) == 12 && countSum(kHuffmanSpecs[1].counts) == 162);
static_assert(countSum(kHuffmanSpecs[2].counts) == 12 && countSum(kHuffmanSpecs[3].counts) == 162);

// The comment segment's text, written without a terminating zero.
inline constexpr char kComment[] = "Created by Tiny JPEG Encoder";
static_assert(sizeof(kComment) - 1 == 28);

// Size of the output buffer handed to the write function in full chunks.
inline constexpr int kOutputBufferSize = 1023;

} // namespace Tarnel::Jpeg
