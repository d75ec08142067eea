// A kernel whose body the host writes: DECLARATIONS stand ahead of it,
// EXTRA_ARGUMENTS extend its parameters, DEFINED_FUNCTION is its body.
#ifndef DECLARATIONS
#define DECLARATIONS
#endif
#ifndef DEFINED_FUNCTION
#define DEFINED_FUNCTION
#endif
#ifndef EXTRA_ARGUMENTS
#define EXTRA_ARGUMENTS
#endif

DECLARATIONS

// The coordinate default stands in the body, which a joined run copies.
__kernel void UserDefinedKernel(srcBufferType(inputImage), dstBufferType(outputImage) EXTRA_ARGUMENTS)
{
#ifndef GET_COORD
#define GET_COORD(coord) coord = FWX_GLOBAL_COORD(GET_BUFFER_SIZE(outputImage))
#endif
    DEFINED_FUNCTION;
}
