/*
 * Decides from the bytes alone whether an OpenEXR file is consistent with its own size. Scan()
 * checks the magic and version, then has ReadHeader() fill a Part from each header through one
 * shared Reader, while PartFits() bounds that part and counts its chunks. The reader then stands
 * at the offset table, which must have room for the counted chunks, and in a single-part file
 * ChunksFit() follows each entry. The order matters, because later steps index and divide by
 * values that earlier ones have bounded. An early return leaves the result not acceptable.
 */
#include "ExrHeaderScan.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace ExrHeaderScan {

namespace {

constexpr uint32_t kMagic = 20000630;
constexpr uint32_t kTiledFlag = 0x200;
constexpr uint32_t kLongNamesFlag = 0x400;
constexpr uint32_t kNonImageFlag = 0x800;
constexpr uint32_t kMultiPartFlag = 0x1000;
constexpr int64_t kMaxCoordinate = int64_t(1) << 30;

// Deflate, the strongest of OpenEXR's codecs, expands at most about 1000:1;
// float output doubles half data. Pixels beyond this ratio to the file size
// (plus a small allowance for tiny files) cannot come from a sound file.
constexpr uint64_t kMaxExpansion = 4096;
constexpr uint64_t kExpansionSlack = 16u << 20;

// Works for any host byte order and alignment. The caller must have made sure that four bytes are
// there.
uint32_t Le32(const unsigned char* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Scan lines per chunk of each compression; 0 for an unknown one.
uint64_t LinesPerChunk(unsigned compression)
{
    switch (compression) {
    case 0: // none
    case 1: // RLE
    case 2: return 1; // ZIPS
    case 3: // ZIP
    case 5: return 16; // PXR24
    case 4: // PIZ
    case 6: // B44
    case 7: // B44A
    case 8: return 32; // DWAA
    case 9: return 256; // DWAB
    default: return 0;
    }
}

// Rounds up without forming a + b - 1, which could overflow: 10 by 4 gives 2 + 1 = 3. The divisor
// must not be zero.
uint64_t CeilDiv(uint64_t a, uint64_t b)
{
    return a / b + (a % b != 0);
}

// A cursor over bytes it does not own. The position never passes the size, so Remaining() cannot
// wrap; Here() checks nothing, so callers test Remaining() before they read.
class Reader
{
public:
    Reader(const unsigned char* data, size_t size, size_t maxName)
        : m_data(data)
        , m_size(size)
        , m_maxName(maxName)
    {
    }
    size_t Position() const { return m_position; }
    size_t Remaining() const { return m_size - m_position; }
    bool Skip(uint64_t n)
    {
        if (n > Remaining())
            return false;
        m_position += static_cast<size_t>(n);
        return true;
    }
    // A zero-terminated name of at most the allowed length.
    bool Name(std::string_view& name)
    {
        // The extra byte is for the terminator: with a limit of 31, 32 bytes are searched, so a
        // name of 31 characters passes and one of 32 fails. With nothing left, the search covers
        // no bytes and fails.
        const size_t limit = std::min(Remaining(), m_maxName + 1);
        const void* end = std::memchr(m_data + m_position, 0, limit);
        if (end == nullptr)
            return false;
        const size_t length = static_cast<const unsigned char*>(end) - (m_data + m_position);
        name = std::string_view(reinterpret_cast<const char*>(m_data + m_position), length);
        m_position += length + 1;
        return true;
    }
    const unsigned char* Here() const { return m_data + m_position; }

private:
    const unsigned char* m_data;
    size_t m_size;
    size_t m_maxName;
    size_t m_position = 0;
};

struct Part
{
    bool hasWindow = false;
    bool hasChannels = false;
    bool hasCompression = false;
    bool hasTiles = false;
    int64_t minX = 0, minY = 0, maxX = 0, maxY = 0;
    uint32_t channels = 0;
    unsigned compression = 0;
    uint32_t tileX = 0, tileY = 0;
    unsigned tileMode = 0;
    bool empty = true; // no attribute at all (end of the multi-part headers)
};

bool ReadChannelList(const unsigned char* p, size_t size, Part& part)
{
    // A reader of its own keeps the list inside the attribute's value, so a missing terminator
    // cannot run on into the next attribute.
    Reader list(p, size, 255);
    for (;;) {
        std::string_view name;
        if (!list.Name(name))
            return false;
        // The empty name must be the value's last byte; anything after it refuses the file.
        if (name.empty())
            return list.Remaining() == 0;
        if (list.Remaining() < 16)
            return false;
        const unsigned char* c = list.Here();
        const uint32_t type = Le32(c);
        const int32_t xSampling = static_cast<int32_t>(Le32(c + 8));
        const int32_t ySampling = static_cast<int32_t>(Le32(c + 12));
        if (type > 2 || xSampling < 1 || ySampling < 1)
            return false;
        list.Skip(16);
        ++part.channels;
    }
}

// Reads attributes as name, type, four-byte size and value until an empty name ends the header.
// Unknown attributes are skipped by their size, and a repeated one replaces the earlier value.
bool ReadHeader(Reader& reader, Part& part)
{
    for (;;) {
        std::string_view name;
        if (!reader.Name(name))
            return false;
        if (name.empty())
            return true;
        part.empty = false;
        std::string_view type;
        if (!reader.Name(type) || reader.Remaining() < 4)
            return false;
        const int32_t size = static_cast<int32_t>(Le32(reader.Here()));
        reader.Skip(4);
        // The sign is tested before the conversion: a stored 0xFFFFFFFF reads as -1 and is refused
        // here.
        if (size < 0 || uint64_t(size) > reader.Remaining())
            return false;
        const unsigned char* value = reader.Here();
        if (name == "dataWindow") {
            if (type != "box2i" || size != 16)
                return false;
            // Window corners may be negative, so they are read as signed and kept in 64 bits,
            // where their differences cannot overflow.
            part.minX = static_cast<int32_t>(Le32(value));
            part.minY = static_cast<int32_t>(Le32(value + 4));
            part.maxX = static_cast<int32_t>(Le32(value + 8));
            part.maxY = static_cast<int32_t>(Le32(value + 12));
            part.hasWindow = true;
        } else if (name == "channels") {
            // Reset so that a repeated channel list does not add to the count of the first.
            part.channels = 0;
            if (type != "chlist" || !ReadChannelList(value, size_t(size), part))
                return false;
            part.hasChannels = true;
        } else if (name == "compression") {
            if (type != "compression" || size != 1)
                return false;
            part.compression = value[0];
            part.hasCompression = true;
        } else if (name == "tiles") {
            if (type != "tiledesc" || size != 9)
                return false;
            part.tileX = Le32(value);
            part.tileY = Le32(value + 4);
            part.tileMode = value[8];
            part.hasTiles = true;
        }
        reader.Skip(uint64_t(size));
    }
}

// Levels of a tiled part along one side (rounding down or up).
uint64_t LevelCount(uint64_t side, bool roundUp)
{
    // A side of 5 has three levels rounding down (5, 2, 1) and four rounding up (5, 3, 2, 1).
    uint64_t levels = 1;
    while (side > 1) {
        side = roundUp ? (side + 1) / 2 : side / 2;
        ++levels;
    }
    return levels;
}

uint64_t LevelSide(uint64_t side, uint64_t level, bool roundUp)
{
    // Stops at a side of 1, so the shorter side of a mipmap stays there while the longer one still
    // shrinks.
    for (uint64_t i = 0; i < level && side > 1; ++i)
        side = roundUp ? (side + 1) / 2 : side / 2;
    return side;
}

// The tile grid of a tiled part: its levels and their tile counts.
struct TileGrid
{
    uint64_t width = 0, height = 0;
    uint64_t tileX = 1, tileY = 1;
    unsigned mode = 0; // 0 one level, 1 mipmap, 2 ripmap
    bool roundUp = false;
    uint64_t levelsX = 1, levelsY = 1;

    uint64_t TilesX(uint64_t level) const { return CeilDiv(LevelSide(width, level, roundUp), tileX); }
    uint64_t TilesY(uint64_t level) const { return CeilDiv(LevelSide(height, level, roundUp), tileY); }
    bool HasLevel(uint64_t lx, uint64_t ly) const
    {
        if (mode == 0)
            return lx == 0 && ly == 0;
        // Mipmap levels shrink both sides together, so only equal level numbers exist; a ripmap
        // has every pair.
        if (mode == 1)
            return lx == ly && lx < levelsX;
        return lx < levelsX && ly < levelsY;
    }
    uint64_t Chunks() const
    {
        // For 100 x 50 pixels in 64 x 64 tiles, rounding down, a mipmap has 2 tiles at level 0 and
        // 1 at each of six more, so 8 chunks. As a ripmap it has 8 x 6 = 48.
        uint64_t chunks = 0;
        for (uint64_t ly = 0; ly < (mode == 2 ? levelsY : 1); ++ly)
            for (uint64_t lx = 0; lx < (mode == 0 ? 1 : levelsX); ++lx)
                chunks += TilesX(lx) * TilesY(mode == 1 ? lx : ly);
        return chunks;
    }
};

// The part's pixels and chunk count against the file.
bool PartFits(const Part& part, bool tiled, uint64_t fileSize, uint64_t& chunks, TileGrid& grid)
{
    // Attributes may come in any order, so their presence is tested only after the whole header
    // has been read.
    if (!part.hasWindow || !part.hasChannels || !part.hasCompression || part.channels == 0)
        return false;
    for (int64_t v : {part.minX, part.minY, part.maxX, part.maxY}) {
        if (v < -kMaxCoordinate || v > kMaxCoordinate)
            return false;
    }
    if (part.maxX < part.minX || part.maxY < part.minY)
        return false;
    // Both corners belong to the window: 0 to 1919 is 1920 pixels.
    const uint64_t width = uint64_t(part.maxX - part.minX + 1);
    const uint64_t height = uint64_t(part.maxY - part.minY + 1);
    // A file of 1000 bytes gets 4,096,000 + 16,777,216 = 20,873,216 bytes. At 4 bytes a sample,
    // that allows one channel 5,218,304 pixels.
    const uint64_t budget = fileSize * kMaxExpansion + kExpansionSlack;
    // width, height <= 2^31 + 1 and channels < 2^28 (each takes 18 bytes):
    // the product is checked in steps that cannot overflow.
    const uint64_t samples = uint64_t(part.channels) * 4;
    if (width > budget / height || width * height > budget / samples)
        return false;
    // Must come before the division below and the remainder in ChunksFit(), which would otherwise
    // divide by zero.
    if (LinesPerChunk(part.compression) == 0)
        return false;
    if (tiled) {
        if (!part.hasTiles || part.tileX == 0 || part.tileY == 0 || (part.tileMode & 0xF) > 2)
            return false;
        // A tile can be larger than the picture, so it has to fit the budget on its own.
        if (part.tileX > budget / part.tileY || uint64_t(part.tileX) * part.tileY > budget / samples)
            return false;
        grid.width = width;
        grid.height = height;
        grid.tileX = part.tileX;
        grid.tileY = part.tileY;
        grid.mode = part.tileMode & 0xF;
        // The low four bits hold the level mode and the next bit the rounding: 0x11 is a mipmap
        // that rounds up.
        grid.roundUp = (part.tileMode >> 4) & 1;
        if (grid.mode == 1) {
            grid.levelsX = grid.levelsY = LevelCount(std::max(width, height), grid.roundUp);
        } else if (grid.mode == 2) {
            grid.levelsX = LevelCount(width, grid.roundUp);
            grid.levelsY = LevelCount(height, grid.roundUp);
        }
        chunks = grid.Chunks();
        return true;
    }
    // 100 lines of ZIP make 7 chunks, the last with 4 lines.
    chunks = CeilDiv(height, LinesPerChunk(part.compression));
    return true;
}

int32_t Int32(const unsigned char* p)
{
    return static_cast<int32_t>(Le32(p));
}

// Every chunk the offset table of a single-part file names must lie in the
// file, with coordinates inside the part: a tile's grid position and level,
// or a block's first scan line.
bool ChunksFit(const unsigned char* data, size_t size, size_t tableStart, uint64_t chunks, const Part& part,
               bool tiled, const TileGrid& grid)
{
    // The table itself is read unchecked here; the caller has already made sure that 8 bytes per
    // chunk are present.
    const uint64_t lines = LinesPerChunk(part.compression);
    for (uint64_t i = 0; i < chunks; ++i) {
        const uint64_t offset = uint64_t(Le32(data + tableStart + 8 * i))
            | (uint64_t(Le32(data + tableStart + 8 * i + 4)) << 32);
        // A tile's header is four coordinates and a size, a block's is its first line and a size,
        // each of four bytes.
        const uint64_t headerBytes = tiled ? 20 : 8;
        // The offset is compared with the size before the subtraction, which would wrap for an
        // offset past the end.
        if (offset < tableStart + 8 * chunks || offset > size || size - offset < headerBytes)
            return false;
        const unsigned char* chunk = data + offset;
        int64_t dataSize = 0;
        if (tiled) {
            const int32_t tx = Int32(chunk), ty = Int32(chunk + 4), lx = Int32(chunk + 8), ly = Int32(chunk + 12);
            if (tx < 0 || ty < 0 || lx < 0 || ly < 0 || !grid.HasLevel(uint64_t(lx), uint64_t(ly))
                || uint64_t(tx) >= grid.TilesX(uint64_t(lx)) || uint64_t(ty) >= grid.TilesY(uint64_t(ly)))
                return false;
            dataSize = Int32(chunk + 16);
        } else {
            const int64_t y = Int32(chunk);
            // Blocks are counted from the window's top: with ZIP and a minY of 10 they start at
            // 10, 26, 42, so 20 is refused.
            if (y < part.minY || y > part.maxY || (y - part.minY) % int64_t(lines) != 0)
                return false;
            dataSize = Int32(chunk + 4);
        }
        if (dataSize < 0 || uint64_t(dataSize) > size - offset - headerBytes)
            return false;
    }
    return true;
}

} // namespace

Result Scan(const unsigned char* data, size_t size)
{
    Result result;
    if (data == nullptr || size < 8 || Le32(data) != kMagic)
        return result;
    const uint32_t version = Le32(data + 4);
    if ((version & 0xFF) != 2 || (version & kNonImageFlag))
        return result;
    result.multiPart = (version & kMultiPartFlag) != 0;
    const bool singleTiled = (version & kTiledFlag) != 0;
    Reader reader(data, size, (version & kLongNamesFlag) ? 255 : 31);
    reader.Skip(8);

    uint64_t chunks = 0;
    Part first;
    TileGrid firstGrid;
    for (uint32_t index = 0;; ++index) {
        Part part;
        if (!ReadHeader(reader, part))
            return result;
        // Only a multi-part file ends its headers with an empty one. In a single-part file an
        // empty header goes on to PartFits(), which refuses it for its missing attributes.
        if (result.multiPart && part.empty) {
            if (index == 0)
                return result;
            break;
        }
        // Each part of a multi-part file is tiled if it has a tile description; a single-part file
        // says so in its version flags.
        const bool tiled = result.multiPart ? part.hasTiles : singleTiled;
        uint64_t partChunks = 0;
        TileGrid grid;
        if (!PartFits(part, tiled, size, partChunks, grid))
            return result;
        if (index == 0) {
            // Kept because part and grid end with each round, while ChunksFit() needs them after
            // the loop.
            first = part;
            firstGrid = grid;
            result.tiled = tiled;
            result.channels = part.channels;
            result.width = part.maxX - part.minX + 1;
            result.height = part.maxY - part.minY + 1;
        }
        chunks += partChunks;
        if (!result.multiPart)
            break;
    }
    // The offset tables: 8 bytes per chunk; in a single-part file, each
    // chunk they name is checked as well.
    if (chunks > reader.Remaining() / 8)
        return result;
    result.acceptable =
        result.multiPart || ChunksFit(data, size, reader.Position(), chunks, first, result.tiled, firstGrid);
    return result;
}

} // namespace ExrHeaderScan
