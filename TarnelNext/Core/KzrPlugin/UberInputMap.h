#pragma once

// The uber material's inputs as principled-material parameters: from a core
// material input to the parameter number (0 to 45) it sets. Built when the
// library loads and never changed.
#include <cstdint>
#include <map>

namespace RendererTarnelNext
{
// The parameter an input without an entry is sent as.
constexpr uint32_t kNoUberParameter = 0xFFFFFFFFu;

const std::map<uint32_t, uint32_t>& uberInputMap();

// The parameter of a core input, or kNoUberParameter.
uint32_t uberParameter(uint32_t input);
} // namespace RendererTarnelNext
