#pragma once

// The OpenCL interface as the back end uses it: version 1.2 (the queue is
// made with clCreateCommandQueue), linked directly against the loader.

#ifndef CL_TARGET_OPENCL_VERSION
#define CL_TARGET_OPENCL_VERSION 120
#endif
#include <CL/cl.h>
