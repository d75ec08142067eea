#pragma once

// The context parameters the engine publishes to the core: for each key a
// description, a value type and a default.
#include <cstdint>
#include <map>

#include <ParameterDesc.h>

namespace Tarnel
{
// The 94 entries, built on first use and read-only afterwards.
const std::map<uint32_t, ParameterDesc>& contextParameters();

// Inserts a copy of every entry into `parameters`; a key already there keeps
// its own description.
void insertContextParameters(std::map<uint32_t, ParameterDesc>& parameters);
} // namespace Tarnel
