#pragma once

// The primitives layer's device sources (kernels/*.cl), embedded into the
// library when it is built.

#include <cstddef>

#include "TarnelCommon/Util/EmbeddedSource.h"

namespace QND::Brannox::Primitives {

using Tarnel::EmbeddedSource;

extern const EmbeddedSource kEmbeddedSources[];
extern const size_t kEmbeddedSourceCount;

} // namespace QND::Brannox::Primitives
