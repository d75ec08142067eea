/*
 * Gates a surface program on being constant per side, then runs it once per side with a made-up
 * hit and reduces the resulting closures to one emission value.
 */
#include "Integrator/ConstantEmission.h"

#include "Core/KernelLibrary.h"

#include <cstring>

namespace TarnelNext
{
bool materialConstantEmission(const u8* programs, uint64_t programBytes, const MaterialHeader* materials,
                              uint64_t materialCount, const char* aux, u32 materialIdx, float4* emissionOut,
                              const std::unordered_map<uint32_t, MaterialSystem::CustomTextureFunction>& customTextureFuncs)
{
    if (!programs || !materials || materialIdx >= materialCount) return false;
    const uint64_t at = materials[materialIdx].m_surface;
    // An offset below programBytes also keeps the unsigned subtraction in the next test from
    // wrapping, and the cast there needs the alignment.
    if (at >= programBytes || at % alignof(MaterialBits) != 0) return false;
    if (!shaderWeightsConstantPerSide(reinterpret_cast<const MaterialBits*>(programs + at),
                                      (programBytes - at) / sizeof(MaterialBits)))
        return false;
    for (int side = 0; side < 2; ++side)
    {
        ShaderInputs inputs;
        // Zeroed so that inputs not set below have defined values.
        std::memset(&inputs, 0, sizeof inputs);
        inputs.m_ng = float4{0.f, 0.f, 1.f, 0.f};
        inputs.m_ns = inputs.m_ng;
        // Seen from above the face, or from below it.
        inputs.m_inVec = float4{0.f, 0.f, side == 0 ? -1.f : 1.f, 0.f};
        inputs.m_materialIdx = materialIdx;
        ClosureParams closures[MAX_CLOSURES];
        // The null arguments rely on the constancy test above having passed.
        const int n = executeShader(0, nullptr, nullptr, aux, programs, materials, materialIdx, 0.f, 0.f, &inputs,
                                    closures, customTextureFuncs, nullptr);
        // Written only after every rejection, so a false return leaves both entries alone.
        emissionOut[side] = MeshLight_emission(closures, n);
    }
    return true;
}
} // namespace TarnelNext
