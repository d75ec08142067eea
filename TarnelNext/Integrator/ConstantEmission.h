#pragma once

// TarnelNext::materialConstantEmission: the test both integrators use to
// treat a light face's material as a constant: where its surface program's
// weights are the same at every point of a face side, one run per side
// stands for the run at each light sample.
#include "Core/KernelTypes.h"
#include "Material/MaterialSystem.h"

#include <cstdint>
#include <unordered_map>

namespace TarnelNext
{
// The radiance material materialIdx emits on the front (emissionOut[0]) and
// the back side (emissionOut[1]) of a face, where its program's weights are
// the same at every point of a side; false otherwise (emissionOut untouched).
// programs holds programBytes bytes of MaterialBits records, materials the
// materialCount headers that index them; aux may be null, as such a program
// reads nothing of the scene.
bool materialConstantEmission(const u8* programs, uint64_t programBytes, const MaterialHeader* materials,
                              uint64_t materialCount, const char* aux, u32 materialIdx, float4* emissionOut,
                              const std::unordered_map<uint32_t, MaterialSystem::CustomTextureFunction>& customTextureFuncs);
} // namespace TarnelNext
