#pragma once

// Small textures in the kernels' layouts for the fetch tests: headers,
// texel words, BC3 blocks and mip chains laid out in one byte buffer the way
// the material compiler places them (level k at 4 * m_mipDataOffsets[k]).
#include "Core/KernelLibrary.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace nexttest
{
using TarnelNext::TextureNodeHeader;

inline const float kNaN = std::numeric_limits<float>::quiet_NaN();

inline void expectF4(const Tarnel::float4& got, const Tarnel::float4& want, float tol = 1e-6f)
{
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
    EXPECT_NEAR(got.w, want.w, tol);
}

struct TextureSet
{
    std::vector<TextureNodeHeader> m_headers;
    std::vector<char> m_buffer;
    std::vector<char> m_aux;

    // Appends a texture whose data is `bytes`, 16-byte aligned; returns its
    // index.
    uint32_t add(TextureNodeHeader h, const std::vector<uint8_t>& bytes)
    {
        while (m_buffer.size() % 16) m_buffer.push_back(0);
        h.m_dataOffset = uint32_t(m_buffer.size());
        m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.end());
        m_headers.push_back(h);
        return uint32_t(m_headers.size() - 1);
    }
    const TextureNodeHeader& operator[](uint32_t i) const { return m_headers[i]; }
    const char* start(uint32_t i) const { return m_buffer.data() + m_headers[i].m_dataOffset; }
};

inline TextureNodeHeader header(uint32_t type, uint32_t options, int resx, int resy)
{
    TextureNodeHeader h;
    std::memset(&h, 0, sizeof h);
    h.m_type = type;
    h.m_options = options;
    h.m_resx = uint16_t(resx);
    h.m_resy = uint16_t(resy);
    h.m_resLowx = uint16_t(resx);
    h.m_resLowy = uint16_t(resy);
    h.m_gamma = 1.f;
    return h;
}

inline void putU32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    if (b.size() < at + 4) b.resize(at + 4);
    std::memcpy(b.data() + at, &v, 4);
}

// A BC3 block: alpha endpoints and the 16 alpha indices, colour endpoints
// (RGB565) and the 16 colour indices.
inline std::vector<uint8_t> bc3Block(uint8_t a0, uint8_t a1, const uint8_t (&alphaIdx)[16], uint16_t c0, uint16_t c1,
                                     const uint8_t (&colourIdx)[16])
{
    std::vector<uint8_t> b(16, 0);
    b[0] = a0;
    b[1] = a1;
    uint64_t bits = 0;
    for (int k = 0; k < 16; ++k) bits |= uint64_t(alphaIdx[k] & 7) << (3 * k);
    for (int k = 0; k < 6; ++k) b[size_t(2 + k)] = uint8_t(bits >> (8 * k));
    b[8] = uint8_t(c0);
    b[9] = uint8_t(c0 >> 8);
    b[10] = uint8_t(c1);
    b[11] = uint8_t(c1 >> 8);
    uint32_t ci = 0;
    for (int k = 0; k < 16; ++k) ci |= uint32_t(colourIdx[k] & 3) << (2 * k);
    std::memcpy(b.data() + 12, &ci, 4);
    return b;
}

inline Tarnel::float3 uv3(float u, float v)
{
    Tarnel::float3 r;
    r.x = u;
    r.y = v;
    r.z = 0.f;
    return r;
}
} // namespace nexttest
