/*
 * Gives the core's material input constants short, typed names inside their own namespace, so that
 * a table can write COLOR or UV_SCALE without the long prefix.
 */
#pragma once

// Short names of the core material input keys for the per-type input tables.
#include <cstdint>

#include <Kaltor.h>

namespace Tarnel::MaterialInputKey
{
// Each value is taken from Kaltor.h and not repeated as a number, so the two cannot drift apart.
constexpr uint32_t COLOR = KZR_MATERIAL_INPUT_COLOR, COLOR0 = KZR_MATERIAL_INPUT_COLOR0,
                   COLOR1 = KZR_MATERIAL_INPUT_COLOR1, NORMAL = KZR_MATERIAL_INPUT_NORMAL,
                   ROUGHNESS = KZR_MATERIAL_INPUT_ROUGHNESS, IOR = KZR_MATERIAL_INPUT_IOR,
                   CAUSTICS = KZR_MATERIAL_INPUT_CAUSTICS, UV = KZR_MATERIAL_INPUT_UV,
                   WEIGHT = KZR_MATERIAL_INPUT_WEIGHT, INVEC = KZR_MATERIAL_INPUT_INVEC,
                   ROTATION = KZR_MATERIAL_INPUT_ROTATION, ZAXIS = KZR_MATERIAL_INPUT_ZAXIS,
                   XAXIS = KZR_MATERIAL_INPUT_XAXIS, UV_SCALE = KZR_MATERIAL_INPUT_UV_SCALE,
                   SCALE = KZR_MATERIAL_INPUT_SCALE, DATA = KZR_MATERIAL_INPUT_DATA;
} // namespace Tarnel::MaterialInputKey
