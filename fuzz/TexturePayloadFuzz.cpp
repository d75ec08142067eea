// libFuzzer target: a texture payload of a scene stream (both layouts) read
// into uncompressed kinds and the block-compressed kind, then looked up,
// mipmapped and written back.
#include "Texture/Texture.h"
#include "Texture/TextureBc.h"

#include "FuzzInputStream.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace
{
using fuzz::InputStream;

template <typename Tex>
void exercise(const uint8_t* data, size_t size, unsigned version)
{
    Tex t;
    InputStream in(data, size);
    try
    {
        t.deserialize(in, version);
    }
    catch (const std::out_of_range&)
    {
    }
    const float probes[] = {0.f, 0.5f, 1.f, -3.25f, 1e30f};
    for (uint32_t options : {6u, 9u, 0x12u, 0x22u, 0x41u, 0x82u, 2u})
    {
        t.m_options = options;
        for (float p : probes)
            t.fetch(p, 1.f - p, 0);
        t.get(-1, 5, 0);
    }
    t.toggleMipmap(true);
    t.compile();
    t.fetchLerp(0.3f, 0.7f, 1.5f);
    t.serialize(in);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const unsigned version = size && (data[0] & 1u) ? 1u : 2u;
    exercise<Tarnel::Texture2DFloat4>(data + (size ? 1 : 0), size ? size - 1 : 0, version);
    exercise<Tarnel::Texture2DR8>(data + (size ? 1 : 0), size ? size - 1 : 0, version);
    exercise<Tarnel::TextureBc>(data + (size ? 1 : 0), size ? size - 1 : 0, version);
    return 0;
}
