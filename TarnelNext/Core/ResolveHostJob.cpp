/*
 * Turns accumulated sums and sample counts into displayable pixels, tile by tile. makeRule()
 * condenses the options into a PixelRule, resolveTile() walks one tile and resolvePixel() converts
 * each value by its AOV. run() is the pool job: jobs share an atomic tile index, so each tile is
 * resolved once, and different tiles write different pixels, which is why the writes need no lock.
 */
#include "Core/ResolveHostJob.h"

#include "Common/KeyHash.h"
#include "Core/LpeConstants.h"
#include "Core/Options.h"

#include <algorithm>
#include <cmath>

namespace TarnelNext
{
namespace
{
// The filmic tone curve, 0 below 0, clamped to [0, 1].
float filmicToneMap(float c)
{
    // Written as a negated test so that NaN also gives 0. For c = 1 the curve below yields 2.54 /
    // 3.16, about 0.80; large values approach 1.03 and are clamped to 1.
    if (!(c >= 0.0f))
        return 0.0f;
    const float f = c * (2.51f * c + 0.03f) / (c * (2.43f * c + 0.59f) + 0.14f);
    return std::clamp(f, 0.0f, 1.0f);
}

// The colour-table index of an id value: its low 16 bits as a whole number.
uint32_t colorTableIndex(float x)
{
    if (!std::isfinite(x))
        return 0;
    // The remainder is taken before the cast so that huge floats fit the integer: 70000 gives
    // 4464. A negative id wraps, -1 becoming 65535.
    return static_cast<uint32_t>(static_cast<int64_t>(std::fmod(static_cast<double>(x), 65536.0))) & 0xFFFFu;
}
} // namespace

ResolveHostJob::PixelRule ResolveHostJob::makeRule(uint32_t aov, const Options& options, bool noDisplayGamma)
{
    PixelRule rule;
    rule.m_aov = aov;
    const auto it = options.m_internalParameters.find(keyHash("contour.antialiasing"));
    // The threshold is the parameter's complement, 0.25 giving 0.75. As the parameter is below 1,
    // the result is never 0, the value that stands for no threshold; a missing or out-of-range
    // parameter leaves it at 0.
    if (it != options.m_internalParameters.end() && it->second >= 0.0f && it->second < 1.0f)
        rule.m_threshold = 1.0f - it->second;
    rule.m_toneMapping = options.m_toneMapping != 0;
    rule.m_exponent = 1.0f / options.m_displayGamma;
    rule.m_noGamma = noDisplayGamma;
    rule.m_options = &options;
    return rule;
}

float4 ResolveHostJob::resolvePixel(const float4& v, uint32_t n, const PixelRule& rule)
{
    float r = 0.0f, g = 0.0f, b = 0.0f;
    switch (rule.m_aov)
    {
    case AOV_DEPTH:
        // The sum holds base-2 logarithms, so the result is a geometric mean: depths 4 and 16 add
        // up to 2 + 4 = 6, and exp2(6 / 2) is 8.
        if (n != 0)
            r = g = b = std::exp2(v.x / static_cast<float>(n));
        break;
    case AOV_COLOR:
    case AOV_LPE:
    {
        const float inv = n != 0 ? 1.0f / static_cast<float>(n) : 0.0f;
        r = v.x * inv;
        g = v.y * inv;
        b = v.z * inv;
        // Only red is tested and the answer goes to all three channels. Tone mapping still
        // follows, so a 1 from here can end up at about 0.80.
        if (rule.m_threshold != 0.0f)
            r = g = b = r >= rule.m_threshold ? 1.0f : 0.0f;
        if (rule.m_toneMapping)
        {
            r = filmicToneMap(r);
            g = filmicToneMap(g);
            b = filmicToneMap(b);
        }
        break;
    }
    case AOV_MATERIAL_ID:
    case AOV_OBJECT_ID:
        // Ids are looked up as stored, not divided by n; a w of 0 leaves the pixel black.
        if (v.w != 0.0f)
        {
            const float4 c = rule.m_options->getColorTableEntry(colorTableIndex(v.x));
            r = c.x;
            g = c.y;
            b = c.z;
        }
        break;
    case AOV_SHADOW_CATCHER:
        if (v.z != 0.0f && (v.x != 0.0f || v.y != 0.0f))
        {
            // The z terms cancel when y is not 0, leaving x / y. With x = 1, y = 4, z = 4, w = 8,
            // q is 0.25 and s is 0.75; as z is below m = 8, s is scaled by 4 / 8 to 0.375.
            const float q = v.y != 0.0f ? (v.x / v.z) / (v.y / v.z) : v.x / v.z;
            float s = std::clamp(1.0f - q, 0.0f, 1.0f);
            const float m = std::trunc(v.w);
            if (v.z < m && m != 0.0f)
                s = s * v.z / m;
            r = g = b = s;
        }
        break;
    default:
        if (n != 0)
        {
            const float inv = 1.0f / static_cast<float>(n);
            r = v.x * inv;
            g = v.y * inv;
            b = v.z * inv;
        }
        break;
    }
    if (!rule.m_noGamma)
    {
        r = std::pow(r, rule.m_exponent);
        g = std::pow(g, rule.m_exponent);
        b = std::pow(b, rule.m_exponent);
    }
    return {r, g, b, 1.0f};
}

int64_t ResolveHostJob::tileCount(int width, int height)
{
    if (width <= 0 || height <= 0)
        return 0;
    // Rounds up so partial edge tiles count: 1920 x 1080 gives 120 x 68 = 8160 tiles.
    return ((int64_t(width) + kTileSize - 1) / kTileSize) * ((int64_t(height) + kTileSize - 1) / kTileSize);
}

void ResolveHostJob::resolveTile(int64_t tile, const HostFrameBuffer& source, HostFrameBuffer& destination,
                                 const PixelRule& rule)
{
    const int w = source.getWidth();
    const int h = source.getHeight();
    const int dstWidth = destination.getWidth();
    // Must round as tileCount() does, or indices would map to wrong tiles. For a width of 40 there
    // are 3 tiles per row, so tile 4 starts at (16, 16).
    const int64_t tilesX = (int64_t(w) + kTileSize - 1) / kTileSize;
    const int x0 = static_cast<int>(tile % tilesX) * kTileSize;
    const int y0 = static_cast<int>(tile / tilesX) * kTileSize;
    const int x1 = std::min(x0 + kTileSize, w);
    const int y1 = std::min(y0 + kTileSize, h);
    const bool xFlip = rule.m_options->m_xFlip != 0;
    const bool yFlip = rule.m_options->m_yFlip != 0;
    const float4* pixels = source.begin();
    const uint32_t* counts = source.beginCounter();
    float4* out = destination.begin();
    uint32_t* outCounts = destination.beginCounter();
    for (int j = y0; j < y1; ++j)
    {
        const int64_t srcRow = int64_t(h - 1 - j) * w;
        // For a height of 100, j = 0 reads source row 99 and writes row 99, or row 0 with yFlip.
        // Flips mirror within the source's size, so a larger destination keeps its extra rows and
        // columns untouched.
        const int64_t dstRow = int64_t(yFlip ? j : h - 1 - j) * dstWidth;
        for (int i = x0; i < x1; ++i)
        {
            const int64_t s = srcRow + i;
            const int64_t d = dstRow + (xFlip ? w - 1 - i : i);
            out[d] = resolvePixel(pixels[s], counts[s], rule);
            // The stored value is already final, so a count of 1 makes a later division by the
            // count leave it unchanged.
            outCounts[d] = 1;
        }
    }
}

void ResolveHostJob::run(std::atomic<int32_t>* running, std::atomic<int64_t>* nextTile, HostFrameBuffer* destination,
                         bool noDisplayGamma, uint32_t aov, const Options* options, const HostFrameBuffer* source)
{
    const int64_t tiles = tileCount(source->getWidth(), source->getHeight());
    for (int64_t t = nextTile->fetch_add(1); t < tiles; t = nextTile->fetch_add(1))
    {
        const PixelRule rule = makeRule(aov, *options, noDisplayGamma);
        resolveTile(t, *source, *destination, rule);
    }
    // Has to be the last access to shared data: once the count reaches 0, resolveOnHost() may
    // return and end both atomics.
    running->fetch_sub(1);
}
} // namespace TarnelNext
