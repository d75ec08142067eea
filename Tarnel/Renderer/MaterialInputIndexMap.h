#pragma once

// The engine input index of a core material input: shader nodes and the uber
// material address their inputs by a small index, the core by input key.
#include <cstdint>

namespace Tarnel
{
constexpr uint32_t kNoMaterialInputIndex = 0xFFFFFFFFu;

// The engine index of input `input` of a material node of type `type`;
// kNoMaterialInputIndex when the type has no entry or the entry lacks the input.
uint32_t GetTarnelPropertyIndexFromKZR(uint32_t type, uint32_t input);
} // namespace Tarnel
