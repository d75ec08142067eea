#pragma once

// The back end's own device sources (this folder's *.cl), embedded into the
// library when it is built.

#include <cstddef>

#include "TarnelCommon/Util/EmbeddedSource.h"

namespace QND::Brannox::Kernels {

using Tarnel::EmbeddedSource;

extern const EmbeddedSource kEmbeddedSources[];
extern const size_t kEmbeddedSourceCount;

} // namespace QND::Brannox::Kernels
