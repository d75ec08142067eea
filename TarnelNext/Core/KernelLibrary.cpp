// The out-of-line functions of the host kernel library: the texture fetches,
// SAT_getSum, putPageRequest, execArithmetic and normalmapImpl. This file is
// compiled on its own (never in a unity batch), so that it is the one place
// that sees their bodies.
#define TNN_KERNEL_LIBRARY_OUT_OF_LINE 1
#include "Core/KernelLibrary.h"
