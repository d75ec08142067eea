#pragma once

// The device-code sources the second engine carries inside the library:
// every .cl file under Core/ClKernels/ and the line rules of the out-of-core
// cache it shares with the first engine, embedded at build time. Most texts
// begin with a #line directive naming their file, so compiler messages point
// into the right source of a concatenated program.
#include "Util/EmbeddedSource.h"

#include <cstddef>
#include <string_view>

namespace TarnelNext::ClKernels
{
using Tarnel::EmbeddedSource;

extern const EmbeddedSource kEmbeddedSources[];
extern const size_t kEmbeddedSourceCount;

// The zero-terminated text of one embedded source; null when there is none
// of that name.
const char* source(std::string_view name);
} // namespace TarnelNext::ClKernels
