#pragma once

// Which fields of a hit record a surface program reads when the CPU
// integrator runs it: a cast needs to fill no more for it.
#include "Core/KernelTypes.h"

#include <cstdint>

namespace TarnelNext
{
// Whether the surface program at byte offset of programs (programBytes long)
// reads of its hit only the point, the normals, the direction and the
// indices (what a lighting fill gives, RayCast/RayCastSimple.h): every node
// it can reach is a constant, a closure combinator or side selection, or a
// diffuse, transparent, pass-through or emissive closure, and its end node
// lies within the programs with every jump landing at or before it.
bool surfaceReadsLightingFieldsOnly(const u8* programs, uint64_t programBytes, uint64_t offset);
} // namespace TarnelNext
