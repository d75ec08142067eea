// Compilation of image textures: colour conversion, box-filtered mip chain
// from summed-area tables, BC3 blocks, and the build cache that lets a later
// run skip all of it for an unchanged file and unchanged settings.
#include "Material/Texture/Texture.h"
#include "Material/Texture/TextureRecord.h"

#include "Common/CacheIo.h"
#include "Common/Image/ImageIo.h"
#include "Common/LogWriter.h"
#include "Core/Options.h"

#include <Image/DxtCompressor.h>
#include <Profiling/ProfLogger.h>

#include <xxhash.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace TarnelNext
{
namespace
{
// Holds a texture's one-byte compile lock for a scope, also when the scope
// ends in an exception.
class CompileLock
{
public:
    // Spins until the byte was 0 before the exchange. Acquire here pairs with the release in the
    // destructor, so the next holder sees all that the previous one wrote. The lock is not
    // recursive: code running under it must not call compile or getNativeSize on the same texture.
    explicit CompileLock(std::atomic<uint8_t>& lock) : m_lock(lock)
    {
        while (m_lock.exchange(1, std::memory_order_acquire) != 0) std::this_thread::yield();
    }
    ~CompileLock() { m_lock.store(0, std::memory_order_release); }
    CompileLock(const CompileLock&) = delete;
    CompileLock& operator=(const CompileLock&) = delete;

private:
    std::atomic<uint8_t>& m_lock;
};

// Restores the options' load-only flag when the scope ends.
class LoadOnlyScope
{
public:
    // Writes through a const pointer and does not test it, so the caller must pass real options.
    // The flag belongs to the options, not to the texture, and is therefore seen by everything
    // that uses them while the scope lives.
    explicit LoadOnlyScope(const Options* options) : m_options(const_cast<Options*>(options))
    {
        // The previous value is kept rather than assuming 0, so nested scopes unwind properly.
        m_old = m_options->m_compiling;
        m_options->m_compiling = 1;
    }
    ~LoadOnlyScope() { m_options->m_compiling = m_old; }
    LoadOnlyScope(const LoadOnlyScope&) = delete;
    LoadOnlyScope& operator=(const LoadOnlyScope&) = delete;

private:
    Options* m_options;
    int32_t m_old = 0;
};

bool isLoadOnly(const Options* options) { return options && options->m_compiling != 0; }
// The pointer is borrowed; null means no caching, and callers test for that.
CacheIo* cacheOf(const Options* options) { return options ? options->m_cacheIo.get() : nullptr; }
const char* renderingSpace(const Options* options)
{
    return options ? options->m_ocioRenderingColorSpace.c_str() : "";
}

void pushInt(std::string& key, int32_t v)
{
    // The bytes are taken out by shifts, lowest first, so the key is the same whatever the byte
    // order of the host.
    const uint32_t u = uint32_t(v);
    const char bytes[4] = {char(u), char(u >> 8), char(u >> 16), char(u >> 24)};
    key.append(bytes, 4);
}

std::once_flag s_compressorReady;
} // namespace

void Texture::compress(const uint8_t* texels, int2 res, uint32_t* out)
{
    // The block compressor builds tables on first use: once, before anyone.
    std::call_once(s_compressorReady, [] {
        const unsigned char zero[64] = {};
        (void)Tarnel::DxtCompressor::compressBlock(zero);
    });
    const int64_t w = res.x, h = res.y;
    if (w < 1 || h < 1) return;
    unsigned char block[64];
    // Walks whole blocks, left to right and row by row, the order in which get looks them up. out
    // needs room for four words per block, counting partial blocks.
    for (int64_t by = 0; by < ceil4(h); by += 4)
        for (int64_t bx = 0; bx < ceil4(w); bx += 4)
        {
            for (int64_t j = 0; j < 4; ++j)
            {
                const int64_t y = std::min(by + j, h - 1);
                for (int64_t i = 0; i < 4; ++i)
                {
                    // Clamping repeats the last column: at a width of 10, the block starting at 8
                    // takes columns 8, 9, 9, 9. Rows are treated alike.
                    const int64_t x = std::min(bx + i, w - 1);
                    std::memcpy(block + 16 * j + 4 * i, texels + 4 * (y * w + x), 4);
                }
            }
            const uint4 bits = Tarnel::DxtCompressor::compressBlock(block);
            std::memcpy(out, &bits, 16);
            out += 4;
        }
}

uint32_t Texture::computeBuildHash() const
{
    // Fingerprint of the settings a build depends on. The flag word is part of it, so compile has
    // to set the compressed bit before it records the hash, or the next pass would see a
    // difference and build again.
    std::string bytes;
    bytes.append(reinterpret_cast<const char*>(&m_gamma), 4);
    bytes += m_colorSpace;
    bytes.append(reinterpret_cast<const char*>(&m_flags), 4);
    return XXH32(bytes.data(), bytes.size(), 0);
}

void Texture::buildKey(std::string& key, const Options* options) const
{
    key.clear();
    pushInt(key, 1);
    uint32_t gammaBits;
    // Uses the bit pattern of gamma, so even the smallest change gives another key.
    std::memcpy(&gammaBits, &m_gamma, 4);
    pushInt(key, int32_t(gammaBits));
    // Each character takes a full integer, with its sign fixed by the cast because plain char is
    // signed on some platforms and unsigned on others.
    for (char c : m_colorSpace) pushInt(key, int32_t(static_cast<signed char>(c)));
    for (const char* p = renderingSpace(options); *p; ++p) pushInt(key, int32_t(static_cast<signed char>(*p)));
}

void Texture::entryName(std::string& name, const std::string& key) const
{
    name.clear();
    // A hash of 0 stands for no usable file. A texture filled from memory has an empty path and is
    // then named by its texels together with the key.
    const uint32_t hash = m_impl->path.empty() ? 0 : CacheIo::computeHash(m_impl->path.c_str(), key.data(), key.size());
    if (hash != 0)
    {
        // loadImpl forms the name of a file's entry in the same way. Both must stay in step, or
        // entries stored by compile would not be found at load time.
        CacheIo::getFileName(name, hash, "tex_", nullptr);
        return;
    }
    // Supplies a valid address to go with a size of zero when there are no raw texels.
    static const uint8_t kNone = 0;
    const void* raw = m_raw.isEmpty() ? static_cast<const void*>(&kNone) : static_cast<const void*>(&m_raw[0]);
    CacheIo::getFileName(name, raw, m_raw.getSize(), key.data(), key.size(), "tex_", nullptr);
}

void Texture::adoptRecord(const TextureRecord& record, const uint8_t* words)
{
    if (!m_data.setSize(record.wordCount, false))
    {
        // Without memory the store is left empty and the description untouched. compile notices
        // the empty store and builds from the image instead.
        m_data.setSize(0);
        return;
    }
    std::memcpy(&m_data[0], words, record.wordCount * 4);
    m_maxMipLevel = record.maxMipLevel;
    std::memcpy(m_mipDataOffsets, record.offsets, sizeof(m_mipDataOffsets));
    m_textureType = TextureType(record.type);
    // Replaces the whole flag word, the resident bit included. The resolution is not taken over
    // here: loadImpl sets it from the record, and compile has already compared it.
    m_flags = record.flags;
    m_channels = record.channels;
    m_mipmapped = true;
}

bool Texture::readImage(const char* path)
{
    if (!path || !*path) return false;
    const ImageIo& io = ImageIo::getInstance();
    int2 res = {0, 0};
    ImageIo::ImageProps props;
    void* pixels = io.load(path, res, props);
    if (!pixels) return false;
    // Resolution and type must be in place before load8 or load32 run, since both read them from
    // the texture.
    m_res = res;
    if (props.componentType == 1)
    {
        // A provisional choice: load32 turns the texture into RGBA8 when all values sit close to
        // 8-bit steps.
        m_textureType = TEX_RGBA16F;
        TextureBase::load32(this, static_cast<const float*>(pixels), props.channelCount);
    }
    else
    {
        m_textureType = TEX_RGBA8;
        TextureBase::load8(this, static_cast<const uint8_t*>(pixels), props.channelCount);
    }
    io.free(path, pixels);
    // True means that the file was decoded. The raw store can still be empty if the resolution was
    // refused or memory ran out, so callers look at the stores.
    return true;
}

void Texture::loadImpl(const char* path, const Options* options)
{
    m_impl->path = path ? path : "";
    CacheIo* cache = cacheOf(options);
    // The cache is skipped in load-only mode, where the image itself is read. Otherwise a hit
    // fills the compiled store without opening the image, and m_raw remains empty.
    if (!isLoadOnly(options) && cache && !m_impl->path.empty())
    {
        std::string key, name;
        buildKey(key, options);
        const uint32_t hash = CacheIo::computeHash(m_impl->path.c_str(), key.data(), key.size());
        CacheIo::DataMash mash;
        if (hash != 0)
        {
            CacheIo::getFileName(name, hash, "tex_", nullptr);
            TextureRecord record;
            if (cache->load(name, mash) &&
                parseTextureRecord(mash.m_bytes.isEmpty() ? nullptr : &mash.m_bytes[0], mash.m_bytes.getSize(), record))
            {
                init();
                m_res = {record.width, record.height};
                adoptRecord(record, &mash.m_bytes[0] + kTextureRecordHeaderSize);
                // Taken after the flags were adopted, so that compile finds the hash unchanged and
                // does not build again.
                m_impl->buildHash = computeBuildHash();
                return;
            }
        }
    }
    // Remembering the options only after a successful read lets getNativeSize call compile with
    // them later.
    if (readImage(path)) m_impl->options = options;
}

bool Texture::buildMips(const Options* options)
{
    const int64_t w = m_res.x, h = m_res.y;
    if (w < 1 || h < 1) return false;
    const uint64_t n = uint64_t(w) * uint64_t(h);
    // Guards the copy below, which reads four bytes for every texel of the resolution.
    if (m_textureType != TEX_RGBA8 || m_raw.getSize() < 4 * n) return false;
    const MipLayout layout = computeMipLayout(m_res);
    if (layout.totalWords == 0) return false;

    // Conversion works in place, so it is given a copy. The raw texels stay as loaded, and a
    // rebuild with another gamma or colour space starts from them rather than from converted
    // values.
    std::vector<uint8_t> tmp(&m_raw[0], &m_raw[0] + 4 * n);
    ImageIo::ImageProps props;
    props.componentType = 0;
    props.channelCount = 4;
    ImageIo::getInstance().convert(tmp.data(), m_res, props, m_gamma, m_colorSpace.c_str(),
                                   renderingSpace(options));

    if (!m_data.setSize(layout.totalWords, false))
    {
        m_data.setSize(0);
        return false;
    }
    m_maxMipLevel = layout.maxMipLevel;
    std::memcpy(m_mipDataOffsets, layout.offsets, sizeof(m_mipDataOffsets));

    if (layout.maxMipLevel >= 1)
    {
        // Every level k >= 1, all channels, one after another from level 1.
        std::vector<uint64_t> levelStart(layout.maxMipLevel + 2, 0);
        // Running byte offsets at four bytes per texel. For a 16 x 8 image, level 1 is 8 x 4 and
        // takes 128 bytes, so level 2 starts at 128.
        for (uint32_t L = 1; L <= layout.maxMipLevel; ++L)
            levelStart[L + 1] = levelStart[L] + 4 * uint64_t(ceil4(w >> L)) * uint64_t(ceil4(h >> L));
        std::vector<uint8_t> levels(levelStart[layout.maxMipLevel + 1]);
        // One channel's summed-area table at a time. Sums are kept modulo
        // 2^32: a box of any level is at most 34 texels a side, so its sum,
        // a difference of table entries, is exact.
        std::vector<uint32_t> sat(n);
        for (int c = 0; c < 4; ++c)
        {
            for (int64_t y = 0; y < h; ++y)
            {
                uint32_t run = 0;
                const uint64_t row = uint64_t(y * w);
                for (int64_t x = 0; x < w; ++x)
                {
                    run += tmp[4 * (row + uint64_t(x)) + uint64_t(c)];
                    // The row's running sum plus the entry above gives the sum of the rectangle
                    // from the origin to this texel, both edges included.
                    sat[row + uint64_t(x)] = run + (y ? sat[row - uint64_t(w) + uint64_t(x)] : 0u);
                }
            }
            // Entries left of or above the image count as 0, so boxes touching those edges need no
            // special case.
            auto at = [&](int64_t x, int64_t y) -> uint32_t {
                return (x < 0 || y < 0) ? 0u : sat[uint64_t(y * w + x)];
            };
            for (uint32_t L = 1; L <= layout.maxMipLevel; ++L)
            {
                const int64_t cols = ceil4(w >> L), rows = ceil4(h >> L);
                // Level sizes are rounded up to whole blocks, so the ratio need not be a power of
                // two. A width of 100 at level 2 has 25 rounded up to 28 columns, each covering
                // about 3.57 source texels.
                const float sx = float(w) / float(cols), sy = float(h) / float(rows);
                uint8_t* out = &levels[levelStart[L]] + c;
                for (int64_t o = 0; o < rows; ++o)
                {
                    const int64_t y0 = int64_t(float(o) * sy);
                    const int64_t y1 = std::max(y0 + 1, std::min<int64_t>(h, int64_t(float(o + 1) * sy)));
                    for (int64_t l = 0; l < cols; ++l, out += 4)
                    {
                        const int64_t x0 = int64_t(float(l) * sx);
                        // Keeps each box at least one texel wide, which also avoids a division by
                        // zero. With a source width of 2 and 4 columns the ratio is 0.5, and
                        // column 0 would otherwise run from 0 to 0.
                        const int64_t x1 = std::max(x0 + 1, std::min<int64_t>(w, int64_t(float(l + 1) * sx)));
                        // Takes the large rectangle, removes the parts to the left and above, and
                        // adds back the corner removed twice. Intermediate wraparound cancels out
                        // in unsigned arithmetic.
                        const uint32_t sum = at(x1 - 1, y1 - 1) - at(x0 - 1, y1 - 1) - at(x1 - 1, y0 - 1) + at(x0 - 1, y0 - 1);
                        const float v = float(double(sum) / (double(x1 - x0) * double(y1 - y0)));
                        *out = v > 255.f ? 255 : (v > 0.f ? uint8_t(v) : 0);
                    }
                }
            }
        }
        // Frees the table, four bytes per source texel, before compression starts.
        sat = {};
        sat.shrink_to_fit();
        for (uint32_t L = layout.maxMipLevel; L >= 1; --L)
            compress(&levels[levelStart[L]], {int32_t(ceil4(w >> L)), int32_t(ceil4(h >> L))},
                     &m_data[m_mipDataOffsets[L]]);
    }
    // Level 0 comes from the converted full-size copy and not from levels, which holds the reduced
    // levels alone.
    compress(tmp.data(), m_res, &m_data[m_mipDataOffsets[0]]);
    return true;
}

int Texture::compile(const Options* options)
{
    Tarnel::ProfLogger scope(options ? options->m_profData : nullptr, "Texture::compile()");
    CompileLock lock(m_impl->lock);
    // Runs under the lock, so threads arriving together read the file once if that read succeeds.
    if (!isLoaded())
    {
        loadImpl(m_impl->path.c_str(), options);
        LogWriter::getInstance().print(LOG_BASE, "loadImpl %s\n", m_impl->path.c_str());
    }
    // Load-only callers want the texels in place but no build.
    if (isLoadOnly(options)) return 0;

    auto compileFloat = [&] {
        const uint64_t n = uint64_t(std::max(m_res.x, 0)) * uint64_t(std::max(m_res.y, 0));
        // One shared-exponent word per texel. Missing or too few raw texels empty the compiled
        // store instead of leaving old words behind.
        if (n == 0 || m_raw.getSize() < 4 * n || !m_data.setSize(n, false))
        {
            m_data.setSize(0);
        }
        else
        {
            std::memcpy(&m_data[0], &m_raw[0], 4 * n);
            ImageIo::ImageProps props;
            props.componentType = 2;
            props.channelCount = 4;
            ImageIo::getInstance().convert(&m_data[0], m_res, props, m_gamma, m_colorSpace.c_str(),
                                           renderingSpace(options));
        }
        setCompressed(false);
    };

    if (m_textureType == TEX_RGBA16F)
    {
        compileFloat();
        return 0;
    }
    // The remaining types have no compiled form here; with the bit cleared, readers get their raw
    // texels.
    if (m_textureType != TEX_RGBA8)
    {
        setCompressed(false);
        return 0;
    }

    std::string key, name;
    buildKey(key, options);
    entryName(name, key);
    if (m_impl->buildHash != computeBuildHash() || m_data.isEmpty())
    {
        const uint64_t texels = uint64_t(std::max(m_res.x, 0)) * uint64_t(std::max(m_res.y, 0));
        CacheIo* cache = cacheOf(options);
        // The comparison is strict: 64 x 64 texels are built each time, while 65 x 64 go through
        // the cache.
        const bool cached = texels > kTextureCacheMinTexels && cache;
        bool done = false;
        if (cached)
        {
            CacheIo::DataMash mash;
            TextureRecord record;
            if (cache->load(name, mash) &&
                parseTextureRecord(mash.m_bytes.isEmpty() ? nullptr : &mash.m_bytes[0], mash.m_bytes.getSize(),
                                   record) &&
                record.width == m_res.x && record.height == m_res.y)
            {
                adoptRecord(record, &mash.m_bytes[0] + kTextureRecordHeaderSize);
                // Adoption can fail for lack of memory, and then the normal build still has to
                // run.
                done = !m_data.isEmpty();
            }
        }
        if (!done)
        {
            // The raw store is empty when the texture came from the cache at load time. If the
            // settings have changed since, the image has to be read now to build from.
            if (m_raw.isEmpty()) readImage(m_impl->path.c_str());
            if (m_textureType == TEX_RGBA16F)
            {
                // The file now holds a float image.
                compileFloat();
                return 0;
            }
            if (buildMips(options))
            {
                if (cached)
                {
                    TextureRecord record;
                    record.version = kTextureRecordVersion;
                    record.width = m_res.x;
                    record.height = m_res.y;
                    record.maxMipLevel = m_maxMipLevel;
                    std::memcpy(record.offsets, m_mipDataOffsets, sizeof(record.offsets));
                    record.type = int32_t(m_textureType);
                    record.flags = m_flags;
                    record.channels = m_channels;
                    uint8_t header[kTextureRecordHeaderSize];
                    writeTextureRecordHeader(record, header);
                    // Stores the header directly followed by the words, the layout in which
                    // adoptRecord is given them on a hit.
                    cache->store(name, header, sizeof(header), &m_data[0], 4 * m_data.getSize());
                }
                m_mipmapped = true;
            }
        }
    }
    setCompressed(!m_data.isEmpty());
    // Nothing built (no texels yet): the next pass tries again.
    m_impl->buildHash = m_data.isEmpty() ? 0 : computeBuildHash();
    return 0;
}

uint64_t Texture::getNativeSize()
{
    if (m_impl->options)
    {
        // Loads the texels if that has not happened yet, without starting a build. The result
        // therefore counts the compiled words present now, and is 0 before a full compile.
        LoadOnlyScope loadOnly(m_impl->options);
        compile(m_impl->options);
    }
    return 4 * m_data.getSize();
}

void Texture::getNativeData(uint8_t* dst, uint64_t size)
{
    if (!dst || m_data.isEmpty()) return;
    // Copies no more than the caller's buffer or the store holds. A larger buffer keeps its old
    // bytes past the end of the data.
    std::memcpy(dst, &m_data[0], std::min<uint64_t>(size, 4 * m_data.getSize()));
}
} // namespace TarnelNext
