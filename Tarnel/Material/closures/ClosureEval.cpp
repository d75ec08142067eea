// The CPU build of the closure interpreter (its body is compiled here), and
// the CPU side of the operations in which the interpreter's two builds
// differ: image textures through the texture system, buffer samplers through
// the data-buffer list, the shape's user id and the hash of shape random.
#define CLOSURE_EVAL_IMPLEMENTATION
#include "Material/closures/ClosureEval.h"

#include "DataBuffer/DataBuffer.h"
#include "Sampling/Tea.h"
#include "Shape/ShapeBase.h"
#include "Texture/TextureBase.h"
#include "Texture/TextureSystem/TextureSystemBase.h"

#include <cmath>

namespace Tarnel
{
namespace SharedImplementation
{
float4 closureEvalImageTexture(const ShaderInputs* in, int index, float4 uv, CLOSURE_EVAL_RESOURCES)
{
    (void)dataBuffers;
    (void)dataBufferCount;
    const float4 magenta = make_float4(1.f, 0.f, 1.f, 0.f);
    const TextureBase* tex = (index >= 0 && textureSystem) ? textureSystem->get(index) : nullptr;
    if (!tex) return magenta;
    float lod = tex->computeLod(make_float2(float(in->m_rayDiffX[0]), float(in->m_rayDiffX[1])),
                                make_float2(float(in->m_rayDiffY[0]), float(in->m_rayDiffY[1])));
    float4 c = tex->fetchLerp(uv.x, 1.f - uv.y, lod);
    float gamma = tex->m_gamma > 0.f ? tex->m_gamma : textureSystem->m_textureGamma;
    if (gamma > 0.f)
    {
        c.x = std::pow(c.x, gamma);
        c.y = std::pow(c.y, gamma);
        c.z = std::pow(c.z, gamma);
    }
    return c;
}

bool closureEvalBufferSample(uint32_t index, float4 uv, float4* out, CLOSURE_EVAL_RESOURCES)
{
    (void)textureSystem;
    if (!dataBuffers || index >= dataBufferCount || !dataBuffers[index]) return false;
    const DataBuffer* b = dataBuffers[index];
    uint64_t channels = b->m_components > 0 ? uint64_t(b->m_components) : 1u;
    uint64_t elements = b->m_bytes.getSize() / (4u * channels);
    if (elements == 0) return false;
    float f = std::floor(uv.x);
    uint64_t i = !(f > 0.f) ? 0u : (f >= float(elements - 1) ? elements - 1 : uint64_t(f));
    *out = b->get(i);
    return true;
}

uint32_t closureEvalShapeUserId(const ShaderInputs* in, CLOSURE_EVAL_RESOURCES)
{
    (void)textureSystem;
    (void)dataBuffers;
    (void)dataBufferCount;
    return in->m_shape ? uint32_t(in->m_shape->m_shapeId) : 0xFFFFu;
}

uint2 closureEvalShapeHash(uint2 seed) { return drawTEA_uint2(seed); }
} // namespace SharedImplementation
} // namespace Tarnel
