#pragma once

// TarnelNext::MaterialUtils: host-only reads of a material's node graph (the
// GraphMaterialDesc with its ShaderNodeBase roots, not the compiled program):
// the transmission estimate the worlds store in each shape's node header,
// the closures of the volume graph, and a small host BSDF set over one
// ClosureParams record (codes 1 Lambert, 2 isotropic GGX reflection,
// 3 ideal mirror). Stateless; the graph is only read.
#include "Core/KernelTypes.h"

#define TNN_MATERIAL_UTILS_API __attribute__((visibility("default")))

namespace TarnelNext
{
struct ClosureParams;

namespace MaterialUtils
{
// The device buffers a texture fetch reads, in this order.
struct Buffers
{
    const TextureNodeHeader* m_textureNodeHeaders; // 64 bytes per entry
    const char* m_textureBuffer;                   // indexed by the headers' m_dataOffset
    const char* m_auxBuffer;                       // u32 tile lists of UDIM textures
};

// How much light the material lets through. A null material gives 0 and
// leaves the flags alone; a volume or a diffuse refraction sets
// needsEvaluation and gives 0; exact stays true only when nothing
// refractive (beyond plain transparency) was met.
float4 estimateTransmission(const void* material, bool* needsEvaluation, bool* exact);

// The closures (kind and weight) of the volume graph, at most capacity of
// them, in walk order; the count written.
TNN_MATERIAL_UTILS_API int getClosuresVolume(const void* material, const ShaderInputs& inputs, Buffers* buffers,
                                             ClosureParams* closures, int capacity);

TNN_MATERIAL_UTILS_API float4 eval(const ClosureParams& closure, const ShaderInputs& inputs, float* unused);
// Reads xi[0] and xi[1]; returns the weight and writes direction and pdf
// (untouched for unknown codes).
TNN_MATERIAL_UTILS_API float4 sample(const ClosureParams& closure, const ShaderInputs& inputs, const float* xi,
                                     float4& direction, float& pdf);
TNN_MATERIAL_UTILS_API float pdf(const ClosureParams& closure, const ShaderInputs& inputs);
} // namespace MaterialUtils
} // namespace TarnelNext
