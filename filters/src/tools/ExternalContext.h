#pragma once

// Included by the common header of every replay project of a call trace.
// A replay that must hand the library a compute context of the host's own
// (a context made from the caller's OpenCL objects) uses the OCL structure
// of that header on this platform, which owns the replay's OpenCL context,
// device and queue; nothing more is needed here. Platforms whose host
// contexts are not OpenCL add their glue beside this header.
#include <Ferrow.h>
