#pragma once

// The OpenCL programs of the filters (every .cl file of filters/kernels/
// opencl), embedded into the library at build time, so that no kernel is
// ever read from disk. A pass's program list takes each program as a
// one-element array of texts: {cl::common(), 1} first, then the filter's own.
#include "Util/EmbeddedSource.h"

#include <cstddef>
#include <string_view>

namespace cl
{
using Tarnel::EmbeddedSource;

extern const EmbeddedSource kEmbeddedSources[];
extern const size_t kEmbeddedSourceCount;

// The one-element text array of the program called name (its file name
// without ".cl"); null when there is none. The storage lives as long as the
// library.
const char** Program(std::string_view name);

// The kernel header every program is compiled after.
inline const char** common()
{
    return Program("common");
}
} // namespace cl
