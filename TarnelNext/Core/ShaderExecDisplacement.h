#pragma once

// The displacement build of the material interpreter: the kernel text
// s_ShaderExec compiled for the host with CPU_DISPLACEMENT_EVAL. Image
// textures come from a map of texture objects (bilinear at level 0) and the
// value the program leaves above the root weight is returned through
// displacementOut (zero when the program pushes none); mesh displacement
// uses its x component.
#include "Core/KernelLibrary.h"

namespace TarnelNext
{
class TextureBase;

int shaderExec(int gIdx, const tnMap<u32, TextureBase*>& UID2Texture, float4* displacementOut,
               const MaterialBits* gBits, u32 materialFlag, ShaderInputs* inputs, ClosureParams* closuresOut,
               float cMipOffset, float xi, const tnMap<u32, CustomTextureFunc>& customTextureFuncMap, void* oocArgs);
} // namespace TarnelNext
