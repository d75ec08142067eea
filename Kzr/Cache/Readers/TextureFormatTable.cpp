/*
 * Translates the format descriptions of DXGI, OpenGL and DDS pixel-format blocks into one shared
 * set of format ids. The From functions each search a constant table and return an id, or 0 when
 * nothing matches. That id then leads to the block layout through Find, which the readers use to
 * compute sizes, or to the stored code through CodeOf. An id added to one of the lookup tables
 * also needs a row in kFormats, otherwise Find returns null and the readers treat the format as
 * unknown.
 */
#include "TextureFormatTable.h"

#include <array>
#include <unordered_map>

namespace TextureFormatTable {

namespace {

// Format ids (the shared texture-format numbering). Ids from 1000 up are the
// reader's own for formats that have no code.
enum Id : uint32_t {
    // These numbers are data, not just labels: kCodes below repeats them as plain numbers, so
    // changing a value here would silently detach it from its code.
    BGRA4_UNORM = 3,
    B5G6R5_UNORM = 5,
    BGR5A1_UNORM = 7,
    R8_UNORM = 9,
    R8_SNORM = 10,
    R8_UINT = 13,
    R8_SINT = 14,
    RG8_UNORM = 16,
    RG8_SNORM = 17,
    RG8_UINT = 20,
    RG8_SINT = 21,
    RGB8_UNORM = 23,
    RGB8_SRGB = 29,
    BGR8_UNORM = 30,
    // Reached from GL formats and DDS channel masks. DXGI format 28 maps to RGBA8_UNORM_PACK32
    // instead, and only that one of the two ids has a stored code.
    RGBA8_UNORM = 37,
    RGBA8_SNORM = 38,
    RGBA8_UINT = 41,
    RGBA8_SINT = 42,
    RGBA8_SRGB = 43,
    BGRA8_UNORM = 44,
    BGRA8_SRGB = 50,
    RGBA8_UNORM_PACK32 = 51,
    RGBA8_SNORM_PACK32 = 52,
    RGBA8_UINT_PACK32 = 55,
    RGBA8_SINT_PACK32 = 56,
    RGBA8_SRGB_PACK32 = 57,
    RGB10A2_UNORM = 58,
    RGB10A2_UINT = 62,
    R16_UNORM = 70,
    R16_SNORM = 71,
    R16_UINT = 74,
    R16_SINT = 75,
    R16_SFLOAT = 76,
    RG16_UNORM = 77,
    RG16_SNORM = 78,
    RG16_UINT = 81,
    RG16_SINT = 82,
    RG16_SFLOAT = 83,
    RGBA16_UNORM = 91,
    RGBA16_SNORM = 92,
    RGBA16_UINT = 95,
    RGBA16_SINT = 96,
    RGBA16_SFLOAT = 97,
    R32_UINT = 98,
    R32_SINT = 99,
    R32_SFLOAT = 100,
    RG32_UINT = 101,
    RG32_SINT = 102,
    RG32_SFLOAT = 103,
    RGB32_UINT = 104,
    RGB32_SINT = 105,
    RGB32_SFLOAT = 106,
    RGBA32_UINT = 107,
    RGBA32_SINT = 108,
    RGBA32_SFLOAT = 109,
    RG11B10_UFLOAT = 122,
    RGB9E5_UFLOAT = 123,
    D16_UNORM = 124,
    D32_SFLOAT = 126,
    D24_UNORM_S8_UINT = 129,
    D32_SFLOAT_S8_UINT = 130,
    // The RGB variants of DXT1 come from GL only. They share the 8-byte 4 x 4 block of the RGBA
    // variants but have neither a DXGI format nor a stored code.
    RGB_DXT1_UNORM = 131,
    RGB_DXT1_SRGB = 132,
    RGBA_DXT1_UNORM = 133,
    RGBA_DXT1_SRGB = 134,
    RGBA_DXT3_UNORM = 135,
    RGBA_DXT3_SRGB = 136,
    RGBA_DXT5_UNORM = 137,
    RGBA_DXT5_SRGB = 138,
    R_ATI1N_UNORM = 139,
    R_ATI1N_SNORM = 140,
    RG_ATI2N_UNORM = 141,
    RG_ATI2N_SNORM = 142,
    RGB_BP_UFLOAT = 143,
    RGB_BP_SFLOAT = 144,
    RGBA_BP_UNORM = 145,
    RGBA_BP_SRGB = 146,
    // Formats without a code.
    A8_UNORM = 1000,
    // The X formats have the same texel size as their alpha counterparts, but the fourth channel
    // carries no alpha. A separate id keeps that difference visible to callers.
    BGRX8_UNORM = 1001,
    BGRX8_SRGB = 1002,
    BGRX5_UNORM = 1003,
};

// id, block width, block height, block bytes, DXGI format (0: none).
struct Row
{
    // The initialisers follow the order id, block width, block height, block bytes. Uncompressed
    // formats are blocks of 1 x 1, so the same size arithmetic serves both kinds.
    FormatInfo info;
    // Non-zero values must be unique, because FromDxgi returns the first row that matches.
    uint32_t dxgi;
};

// Block layouts, and the DXGI format that stands for each id.
constexpr Row kFormats[] = {
    {{RGBA32_SFLOAT, 1, 1, 16}, 2},
    {{RGBA32_UINT, 1, 1, 16}, 3},
    {{RGBA32_SINT, 1, 1, 16}, 4},
    {{RGB32_SFLOAT, 1, 1, 12}, 6},
    {{RGB32_UINT, 1, 1, 12}, 7},
    {{RGB32_SINT, 1, 1, 12}, 8},
    {{RGBA16_SFLOAT, 1, 1, 8}, 10},
    {{RGBA16_UNORM, 1, 1, 8}, 11},
    {{RGBA16_UINT, 1, 1, 8}, 12},
    {{RGBA16_SNORM, 1, 1, 8}, 13},
    {{RGBA16_SINT, 1, 1, 8}, 14},
    {{RG32_SFLOAT, 1, 1, 8}, 16},
    {{RG32_UINT, 1, 1, 8}, 17},
    {{RG32_SINT, 1, 1, 8}, 18},
    {{D32_SFLOAT_S8_UINT, 1, 1, 8}, 20},
    {{RGB10A2_UNORM, 1, 1, 4}, 24},
    {{RGB10A2_UINT, 1, 1, 4}, 25},
    {{RG11B10_UFLOAT, 1, 1, 4}, 26},
    {{RGBA8_UNORM_PACK32, 1, 1, 4}, 28},
    {{RGBA8_SRGB_PACK32, 1, 1, 4}, 29},
    {{RGBA8_UINT_PACK32, 1, 1, 4}, 30},
    {{RGBA8_SNORM_PACK32, 1, 1, 4}, 31},
    {{RGBA8_SINT_PACK32, 1, 1, 4}, 32},
    {{RG16_SFLOAT, 1, 1, 4}, 34},
    {{RG16_UNORM, 1, 1, 4}, 35},
    {{RG16_UINT, 1, 1, 4}, 36},
    {{RG16_SNORM, 1, 1, 4}, 37},
    {{RG16_SINT, 1, 1, 4}, 38},
    {{D32_SFLOAT, 1, 1, 4}, 40},
    {{R32_SFLOAT, 1, 1, 4}, 41},
    {{R32_UINT, 1, 1, 4}, 42},
    {{R32_SINT, 1, 1, 4}, 43},
    {{D24_UNORM_S8_UINT, 1, 1, 4}, 45},
    {{RG8_UNORM, 1, 1, 2}, 49},
    {{RG8_UINT, 1, 1, 2}, 50},
    {{RG8_SNORM, 1, 1, 2}, 51},
    {{RG8_SINT, 1, 1, 2}, 52},
    {{R16_SFLOAT, 1, 1, 2}, 54},
    {{D16_UNORM, 1, 1, 2}, 55},
    {{R16_UNORM, 1, 1, 2}, 56},
    {{R16_UINT, 1, 1, 2}, 57},
    {{R16_SNORM, 1, 1, 2}, 58},
    {{R16_SINT, 1, 1, 2}, 59},
    {{R8_UNORM, 1, 1, 1}, 61},
    {{R8_UINT, 1, 1, 1}, 62},
    {{R8_SNORM, 1, 1, 1}, 63},
    {{R8_SINT, 1, 1, 1}, 64},
    {{A8_UNORM, 1, 1, 1}, 65},
    {{RGB9E5_UFLOAT, 1, 1, 4}, 67},
    {{RGBA_DXT1_UNORM, 4, 4, 8}, 71},
    {{RGBA_DXT1_SRGB, 4, 4, 8}, 72},
    {{RGBA_DXT3_UNORM, 4, 4, 16}, 74},
    {{RGBA_DXT3_SRGB, 4, 4, 16}, 75},
    {{RGBA_DXT5_UNORM, 4, 4, 16}, 77},
    {{RGBA_DXT5_SRGB, 4, 4, 16}, 78},
    {{R_ATI1N_UNORM, 4, 4, 8}, 80},
    {{R_ATI1N_SNORM, 4, 4, 8}, 81},
    {{RG_ATI2N_UNORM, 4, 4, 16}, 83},
    {{RG_ATI2N_SNORM, 4, 4, 16}, 84},
    {{B5G6R5_UNORM, 1, 1, 2}, 85},
    {{BGR5A1_UNORM, 1, 1, 2}, 86},
    {{BGRA8_UNORM, 1, 1, 4}, 87},
    {{BGRX8_UNORM, 1, 1, 4}, 88},
    {{BGRA8_SRGB, 1, 1, 4}, 91},
    {{BGRX8_SRGB, 1, 1, 4}, 93},
    {{RGB_BP_UFLOAT, 4, 4, 16}, 95},
    {{RGB_BP_SFLOAT, 4, 4, 16}, 96},
    {{RGBA_BP_UNORM, 4, 4, 16}, 98},
    {{RGBA_BP_SRGB, 4, 4, 16}, 99},
    {{BGRA4_UNORM, 1, 1, 2}, 115},
    // Formats only KTX or DDS pixel-format blocks name.
    {{RGB_DXT1_UNORM, 4, 4, 8}, 0},
    {{RGB_DXT1_SRGB, 4, 4, 8}, 0},
    {{RGBA8_UNORM, 1, 1, 4}, 0},
    {{RGBA8_SNORM, 1, 1, 4}, 0},
    {{RGBA8_UINT, 1, 1, 4}, 0},
    {{RGBA8_SINT, 1, 1, 4}, 0},
    {{RGBA8_SRGB, 1, 1, 4}, 0},
    {{RGB8_UNORM, 1, 1, 3}, 0},
    {{RGB8_SRGB, 1, 1, 3}, 0},
    {{BGR8_UNORM, 1, 1, 3}, 0},
    {{BGRX5_UNORM, 1, 1, 2}, 0},
};

// The 59 pairs (texture format id, stored-GPU-format code); the codes follow
// the order of the DXGI formats, typeless formats left out.
constexpr std::array<std::pair<uint32_t, uint32_t>, 59> kCodes = {{
    {109, 1},  {107, 2},  {108, 3},  {97, 4},   {91, 5},   {95, 6},   {92, 7},   {96, 8},   {103, 9},
    {101, 10}, {102, 11}, {130, 12}, {58, 13},  {62, 14},  {122, 15}, {51, 16},  {57, 17},  {55, 18},
    {52, 19},  {56, 20},  {83, 21},  {77, 22},  {81, 23},  {78, 24},  {82, 25},  {126, 26}, {100, 27},
    {98, 28},  {99, 29},  {129, 30}, {16, 31},  {20, 32},  {17, 33},  {21, 34},  {76, 35},  {124, 36},
    {70, 37},  {74, 38},  {71, 39},  {75, 40},  {9, 41},   {13, 42},  {10, 43},  {14, 44},  {123, 45},
    {133, 46}, {134, 47}, {135, 48}, {136, 49}, {137, 50}, {138, 51}, {139, 52}, {140, 53}, {141, 54},
    {142, 55}, {5, 56},   {7, 57},   {44, 58},  {50, 59},
}};

// GL internal format, format, type (0: any) and the id they stand for.
struct GlRow
{
    // Compared exactly; there is no wildcard for this field, unlike for the next two.
    uint32_t internalFormat;
    // 0 accepts any format. Internal format 0x8058 with GL_BGRA gives BGRA8_UNORM, while other
    // formats fall through to the later rows.
    uint32_t format;
    // 0 accepts any type. Internal format 0x8058 with GL_RGBA gives RGBA8_UNORM_PACK32 for the
    // packed 8_8_8_8_REV type and RGBA8_UNORM for the rest.
    uint32_t type;
    uint32_t id;
};

constexpr uint32_t GL_RGBA = 0x1908;
constexpr uint32_t GL_BGRA = 0x80E1;
// Red sits in the lowest byte of the 32-bit word, so in a little-endian file the bytes run R, G,
// B, A, the same as in DXGI format 28.
constexpr uint32_t GL_UNSIGNED_INT_8_8_8_8_REV = 0x8367;
// Together with GL_BGRA this puts blue in the low five bits and alpha in bit 15, the layout that
// the 0x7C00, 0x03E0, 0x001F, 0x8000 masks describe for DDS. Internal format 0x8057 with any other
// pair matches no row.
constexpr uint32_t GL_UNSIGNED_SHORT_1_5_5_5_REV = 0x8366;

// More specific rows (a format or type given) come before the general ones.
constexpr GlRow kGlFormats[] = {
    {0x8058, GL_BGRA, 0, BGRA8_UNORM},
    {0x8C43, GL_BGRA, 0, BGRA8_SRGB},
    {0x8058, GL_RGBA, GL_UNSIGNED_INT_8_8_8_8_REV, RGBA8_UNORM_PACK32},
    {0x8C43, GL_RGBA, GL_UNSIGNED_INT_8_8_8_8_REV, RGBA8_SRGB_PACK32},
    {0x8057, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, BGR5A1_UNORM},
    {0x8814, 0, 0, RGBA32_SFLOAT},
    {0x8D70, 0, 0, RGBA32_UINT},
    {0x8D82, 0, 0, RGBA32_SINT},
    {0x8815, 0, 0, RGB32_SFLOAT},
    {0x8D71, 0, 0, RGB32_UINT},
    {0x8D83, 0, 0, RGB32_SINT},
    {0x881A, 0, 0, RGBA16_SFLOAT},
    {0x805B, 0, 0, RGBA16_UNORM},
    {0x8D76, 0, 0, RGBA16_UINT},
    {0x8F9B, 0, 0, RGBA16_SNORM},
    {0x8D88, 0, 0, RGBA16_SINT},
    {0x8230, 0, 0, RG32_SFLOAT},
    {0x823C, 0, 0, RG32_UINT},
    {0x823B, 0, 0, RG32_SINT},
    {0x8CAD, 0, 0, D32_SFLOAT_S8_UINT},
    {0x8059, 0, 0, RGB10A2_UNORM},
    {0x906F, 0, 0, RGB10A2_UINT},
    {0x8C3A, 0, 0, RG11B10_UFLOAT},
    {0x8058, 0, 0, RGBA8_UNORM},
    {0x8C43, 0, 0, RGBA8_SRGB},
    {0x8D7C, 0, 0, RGBA8_UINT},
    {0x8F97, 0, 0, RGBA8_SNORM},
    {0x8D8E, 0, 0, RGBA8_SINT},
    {0x8051, 0, 0, RGB8_UNORM},
    {0x8C41, 0, 0, RGB8_SRGB},
    {0x822F, 0, 0, RG16_SFLOAT},
    {0x822C, 0, 0, RG16_UNORM},
    {0x823A, 0, 0, RG16_UINT},
    {0x8F99, 0, 0, RG16_SNORM},
    {0x8239, 0, 0, RG16_SINT},
    {0x8CAC, 0, 0, D32_SFLOAT},
    {0x822E, 0, 0, R32_SFLOAT},
    {0x8236, 0, 0, R32_UINT},
    {0x8235, 0, 0, R32_SINT},
    {0x88F0, 0, 0, D24_UNORM_S8_UINT},
    {0x822B, 0, 0, RG8_UNORM},
    {0x8238, 0, 0, RG8_UINT},
    {0x8F95, 0, 0, RG8_SNORM},
    {0x8237, 0, 0, RG8_SINT},
    {0x822D, 0, 0, R16_SFLOAT},
    {0x81A5, 0, 0, D16_UNORM},
    {0x822A, 0, 0, R16_UNORM},
    {0x8234, 0, 0, R16_UINT},
    {0x8F98, 0, 0, R16_SNORM},
    {0x8233, 0, 0, R16_SINT},
    {0x8229, 0, 0, R8_UNORM},
    {0x8232, 0, 0, R8_UINT},
    {0x8F94, 0, 0, R8_SNORM},
    {0x8231, 0, 0, R8_SINT},
    {0x8C3D, 0, 0, RGB9E5_UFLOAT},
    {0x8D62, 0, 0, B5G6R5_UNORM},
    {0x83F0, 0, 0, RGB_DXT1_UNORM},
    {0x83F1, 0, 0, RGBA_DXT1_UNORM},
    {0x83F2, 0, 0, RGBA_DXT3_UNORM},
    {0x83F3, 0, 0, RGBA_DXT5_UNORM},
    {0x8C4C, 0, 0, RGB_DXT1_SRGB},
    {0x8C4D, 0, 0, RGBA_DXT1_SRGB},
    {0x8C4E, 0, 0, RGBA_DXT3_SRGB},
    {0x8C4F, 0, 0, RGBA_DXT5_SRGB},
    {0x8DBB, 0, 0, R_ATI1N_UNORM},
    {0x8DBC, 0, 0, R_ATI1N_SNORM},
    {0x8DBD, 0, 0, RG_ATI2N_UNORM},
    {0x8DBE, 0, 0, RG_ATI2N_SNORM},
    {0x8E8F, 0, 0, RGB_BP_UFLOAT},
    {0x8E8E, 0, 0, RGB_BP_SFLOAT},
    {0x8E8C, 0, 0, RGBA_BP_UNORM},
    {0x8E8D, 0, 0, RGBA_BP_SRGB},
};

// Puts the first character in the lowest byte, matching how a little-endian read of the file
// yields the code: 'D', 'X', 'T', '1' becomes 0x31545844.
constexpr uint32_t FourCC(char a, char b, char c, char d)
{
    // The casts to uint8_t matter where char is signed: a character above 127 would otherwise be
    // sign-extended and set the higher bytes.
    return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16)
        | (uint32_t(uint8_t(d)) << 24);
}

struct FourCCRow
{
    // Either four packed characters or a small D3DFORMAT number such as 113; both arrive in the
    // same header field, and the small numbers cannot collide with four printable characters.
    uint32_t fourCC;
    // Several codes may share an id. DXT2 and DXT4 are the premultiplied-alpha forms of DXT3 and
    // DXT5, and that difference is not kept.
    uint32_t id;
};

// Four-character and D3DFORMAT codes of DDS files without the DX10 header.
constexpr FourCCRow kFourCCs[] = {
    {FourCC('D', 'X', 'T', '1'), RGBA_DXT1_UNORM},
    {FourCC('D', 'X', 'T', '2'), RGBA_DXT3_UNORM},
    {FourCC('D', 'X', 'T', '3'), RGBA_DXT3_UNORM},
    {FourCC('D', 'X', 'T', '4'), RGBA_DXT5_UNORM},
    {FourCC('D', 'X', 'T', '5'), RGBA_DXT5_UNORM},
    {FourCC('A', 'T', 'I', '1'), R_ATI1N_UNORM},
    {FourCC('B', 'C', '4', 'U'), R_ATI1N_UNORM},
    {FourCC('B', 'C', '4', 'S'), R_ATI1N_SNORM},
    {FourCC('A', 'T', 'I', '2'), RG_ATI2N_UNORM},
    {FourCC('B', 'C', '5', 'U'), RG_ATI2N_UNORM},
    {FourCC('B', 'C', '5', 'S'), RG_ATI2N_SNORM},
    {36, RGBA16_UNORM},
    {110, RGBA16_SNORM},
    {111, R16_SFLOAT},
    {112, RG16_SFLOAT},
    {113, RGBA16_SFLOAT},
    {114, R32_SFLOAT},
    {115, RG32_SFLOAT},
    {116, RGBA32_SFLOAT},
};

// Only says whether the alpha mask counts; it does not select a kind of format by itself.
constexpr uint32_t DDPF_ALPHAPIXELS = 0x1;
constexpr uint32_t DDPF_ALPHA = 0x2;
constexpr uint32_t DDPF_FOURCC = 0x4;
constexpr uint32_t DDPF_RGB = 0x40;
constexpr uint32_t DDPF_LUMINANCE = 0x20000;
constexpr uint32_t DDPF_BUMPDUDV = 0x80000;

// Bit count and channel masks of uncompressed DDS pixel formats.
struct MaskRow
{
    // Holds exactly one flag, since it is compared for equality with the single kind picked in
    // FromDdsPixelFormat, not tested as a bit set.
    uint32_t kind; // DDPF_RGB, DDPF_LUMINANCE, DDPF_ALPHA or DDPF_BUMPDUDV
    uint32_t bitCount;
    // Masks apply to the texel read as a little-endian number, so red 0x00FF0000 with blue
    // 0x000000FF means the bytes run B, G, R. A channel that is absent has mask 0.
    uint32_t red, green, blue, alpha;
    uint32_t id;
};

// No two rows may agree in kind, bit count and all four masks, or the later one could not be
// reached. Rows that differ in alpha alone separate formats with alpha from those without, as
// BGRA8 and BGRX8 do.
constexpr MaskRow kMasks[] = {
    {DDPF_RGB, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000, BGRA8_UNORM},
    {DDPF_RGB, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0, BGRX8_UNORM},
    {DDPF_RGB, 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000, RGBA8_UNORM},
    {DDPF_RGB, 32, 0x000003FF, 0x000FFC00, 0x3FF00000, 0xC0000000, RGB10A2_UNORM},
    {DDPF_RGB, 32, 0x0000FFFF, 0xFFFF0000, 0, 0, RG16_UNORM},
    {DDPF_RGB, 24, 0x00FF0000, 0x0000FF00, 0x000000FF, 0, BGR8_UNORM},
    {DDPF_RGB, 16, 0xF800, 0x07E0, 0x001F, 0, B5G6R5_UNORM},
    {DDPF_RGB, 16, 0x7C00, 0x03E0, 0x001F, 0x8000, BGR5A1_UNORM},
    {DDPF_RGB, 16, 0x7C00, 0x03E0, 0x001F, 0, BGRX5_UNORM},
    {DDPF_RGB, 16, 0x0F00, 0x00F0, 0x000F, 0xF000, BGRA4_UNORM},
    {DDPF_LUMINANCE, 8, 0xFF, 0, 0, 0, R8_UNORM},
    {DDPF_LUMINANCE, 16, 0xFFFF, 0, 0, 0, R16_UNORM},
    {DDPF_LUMINANCE, 16, 0x00FF, 0, 0, 0xFF00, RG8_UNORM},
    {DDPF_ALPHA, 8, 0, 0, 0, 0xFF, A8_UNORM},
    {DDPF_BUMPDUDV, 16, 0x00FF, 0xFF00, 0, 0, RG8_SNORM},
    {DDPF_BUMPDUDV, 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000, RGBA8_SNORM},
};

} // namespace

// The pointer refers to the constant table, so it stays valid for the whole run and must not be
// freed. Id 0 has no row and gives null, which is how a failed lookup reaches the readers.
const FormatInfo* Find(uint32_t id)
{
    for (const Row& row : kFormats) {
        if (row.info.id == id)
            return &row.info;
    }
    return nullptr;
}

uint32_t FromDxgi(uint32_t dxgiFormat)
{
    // 0 marks rows without a DXGI format. Without this test, looking up 0 would return the first
    // of those rows, RGB_DXT1_UNORM.
    if (dxgiFormat == 0)
        return 0;
    for (const Row& row : kFormats) {
        if (row.dxgi == dxgiFormat)
            return row.info.id;
    }
    // Typeless DXGI formats end here too, since the table has no rows for them.
    return 0;
}

uint32_t FromGl(uint32_t internalFormat, uint32_t format, uint32_t type)
{
    for (const GlRow& row : kGlFormats) {
        // The first matching row wins, so the order of kGlFormats is part of the logic: a general
        // row placed ahead of a specific one with the same internal format would hide it.
        if (row.internalFormat == internalFormat && (row.format == 0 || row.format == format)
            && (row.type == 0 || row.type == type))
            return row.id;
    }
    return 0;
}

// The four-character code decides alone when its flag is set; otherwise kind, bit count and masks
// must all match a row.
uint32_t FromDdsPixelFormat(uint32_t flags, uint32_t fourCC, uint32_t bitCount, uint32_t redMask,
                            uint32_t greenMask, uint32_t blueMask, uint32_t alphaMask)
{
    if (flags & DDPF_FOURCC) {
        for (const FourCCRow& row : kFourCCs) {
            if (row.fourCC == fourCC)
                return row.id;
        }
        // The masks are not consulted after an unknown code, because they describe nothing in a
        // file that uses one.
        return 0;
    }
    // Picks one kind when several flags are set, in this order of preference. Flags of 0x20001
    // select DDPF_LUMINANCE and let the alpha mask count, so 16 bits with masks 0x00FF and 0xFF00
    // give RG8_UNORM. Kind 0 matches no row.
    const uint32_t kind = (flags & DDPF_RGB) ? DDPF_RGB
        : (flags & DDPF_LUMINANCE)            ? DDPF_LUMINANCE
        : (flags & DDPF_BUMPDUDV)             ? DDPF_BUMPDUDV
        : (flags & DDPF_ALPHA)                ? DDPF_ALPHA
                                              : 0;
    // Without DDPF_ALPHAPIXELS the alpha mask of a colour format carries nothing.
    const uint32_t alpha = (kind == DDPF_ALPHA || kind == DDPF_BUMPDUDV || (flags & DDPF_ALPHAPIXELS)) ? alphaMask : 0;
    // With 32 bits and the BGRA masks, flags 0x41 keep alpha 0xFF000000 and give BGRA8_UNORM;
    // flags 0x40 clear it and give BGRX8_UNORM. Red 0x000000FF, green 0x0000FF00 and blue
    // 0x00FF0000 without alpha match nothing and give 0.
    for (const MaskRow& row : kMasks) {
        if (row.kind == kind && row.bitCount == bitCount && row.red == redMask && row.green == greenMask
            && row.blue == blueMask && row.alpha == alpha)
            return row.id;
    }
    return 0;
}

// Chains with the other lookups: DXGI format 71 gives id 133 through FromDxgi, and 133 gives code
// 46 here.
uint32_t CodeOf(uint32_t id)
{
    // Built on the first call and only read afterwards; the language makes that first
    // initialisation run once even if threads arrive together.
    static const std::unordered_map<uint32_t, uint32_t> codes(kCodes.begin(), kCodes.end());
    const auto it = codes.find(id);
    // Codes start at 1, so 0 clearly means that there is none. That covers id 0 and also known
    // formats that kCodes does not list, such as RGB32_SFLOAT or BGRA4_UNORM, so a result of 0
    // does not mean that Find would fail.
    return it == codes.end() ? 0 : it->second;
}

} // namespace TextureFormatTable
