#pragma once

// The closure kinds (Tarnel::BrdfType), shared by value with the device code,
// and the gm::brdfIs* predicates that classify them. Both are written once in
// the device-shared header; a set of kinds is a u32 with bit (1 << kind).
#include "ClKernels/MaterialTypes.h"
