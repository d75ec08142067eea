#pragma once

// The closure kinds (Tarnel::BrdfType) and the gm::brdfIs* predicates that
// classify them. The host enumeration lives in the common library
// (Base/BrdfType.h), which the second engine reads too; the device-shared
// header carries the same list for the device programs and checks it against
// the host's. A set of kinds is a u32 with bit (1 << kind).
#include "ClKernels/MaterialTypes.h"
