#pragma once

// The device-code sources the engine carries inside the library: every .h
// and .cl file under ClKernels/, embedded at build time. Shared headers are
// the same text the engine compiles as C++; a device program is the
// concatenation of the sources it needs, in dependency order.
#include "Util/EmbeddedSource.h"

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace Tarnel::ClKernels
{
using Tarnel::EmbeddedSource;

extern const EmbeddedSource kEmbeddedSources[];
extern const size_t kEmbeddedSourceCount;

// The text of one embedded source; empty when there is none of that name.
std::string_view source(std::string_view name);

// The sources in the order given, each followed by a newline. Throws
// std::invalid_argument naming the first source that is not embedded.
std::string program(std::initializer_list<std::string_view> names);
} // namespace Tarnel::ClKernels
