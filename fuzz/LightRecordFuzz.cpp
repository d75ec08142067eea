// libFuzzer target: the scene-stream records of the image-based and mesh
// lights, read at the stream version the first byte picks, then compiled,
// sampled and written back (with the image-based light's device header).
// The sky's record is a fixed block of parameters whose only consumer, the
// model cooking, clamps them; its unit tests cover that, and its 131072-point
// average would slow every run here a hundredfold.
#include "Base/Error.h"
#include "Light/Ibl.h"
#include "Light/MeshLight.h"
#include "Sampling/RandomNumberGenBase.h"

#include "FuzzInputStream.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <stdexcept>

namespace
{
using fuzz::InputStream;

class FixedRng : public Tarnel::RandomNumberGenBase
{
public:
    void next() override {}
    void set(Tarnel::uint2) override {}
    void jump(unsigned) override {}
    float drawNext() override
    {
        m_state = m_state * 1664525u + 1013904223u;
        return static_cast<float>(m_state >> 8) * (1.f / 16777216.f);
    }

private:
    uint32_t m_state = 1;
};

// Reads one light; engine errors and truncation end the read, as they end a
// scene load.
template <typename Light>
bool load(Light& light, const uint8_t* data, size_t size, unsigned version)
{
    InputStream in(data, size);
    try
    {
        light.deserialize(in, version);
        return true;
    }
    catch (const std::out_of_range&)
    {
    }
    catch (const Tarnel::Exception&)
    {
    }
    return false;
}

void exercise(Tarnel::LightBase& light)
{
    FixedRng rng;
    const Tarnel::float4 n = {0.f, 1.f, 0.f, 0.f}, x = {0.1f, 0.2f, 0.3f, 0.f};
    for (int i = 0; i < 8; ++i)
    {
        Tarnel::float4 dir;
        float pdf = 0.f;
        light.sample(n, x, dir, pdf, 0.01f, rng);
        light.getPdf(n, x, dir);
        light.getIntensity(x, dir);
    }
    light.getPower(10.f);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const unsigned version = 6u + (data[0] & 7u); // 6 to 13
    ++data;
    --size;
    try
    {
        {
            Tarnel::Ibl ibl;
            if (load(ibl, data, size, version))
            {
                ibl.compile(nullptr);
                exercise(ibl);
                InputStream out(nullptr, 0);
                ibl.serialize(out);
                ibl.m_shaderIdx = 3;
                ibl.serializeHeader(out, nullptr);
            }
        }
        {
            Tarnel::MeshLight mesh;
            if (load(mesh, data, size, version))
            {
                exercise(mesh);
                InputStream out(nullptr, 0);
                mesh.serialize(out);
            }
        }
    }
    catch (const Tarnel::Exception&)
    {
        // An image too large for the importance map is refused.
    }
    catch (const std::bad_alloc&)
    {
    }
    return 0;
}
