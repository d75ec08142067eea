#pragma once

// The context parameters the second engine publishes to the core: for each
// of its 114 keys a description, a value type and a default.
#include <ParameterDesc.h>

#include <cstdint>
#include <map>

namespace RendererTarnelNext
{
// The table, built once on first use (also when first used from several
// threads at once) and read-only afterwards.
const std::map<uint32_t, ParameterDesc>& contextParameters();
} // namespace RendererTarnelNext
