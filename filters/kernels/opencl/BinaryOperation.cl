// Per-channel lhs OPCODE rhs, alpha included. LHS and RHS (BUFFER or
// VECTOR) select the one kernel the program holds: an image operand gives
// its pixel, a vector operand its four floats.
#ifndef FWX_BINARY_OPERATION_CL
#define FWX_BINARY_OPERATION_CL

// Each kernel writes through WritePixel in its own body, so that it can run
// joined into another filter's kernel.
#if LHS == BUFFER && RHS == BUFFER
__kernel void BinaryOperationBBKernel(srcBufferType(lhsBuffer), srcBufferType(rhsBuffer), dstBufferType(dstBuffer))
{
    int2 coord;
    GET_COORD_OR_RETURN(coord, GET_BUFFER_SIZE(dstBuffer));
    WritePixel(dstBuffer, coord.x, coord.y,
               OPCODE(ReadPixel(lhsBuffer, coord.x, coord.y), ReadPixel(rhsBuffer, coord.x, coord.y)));
}
#elif LHS == BUFFER && RHS == VECTOR
__kernel void BinaryOperationBVKernel(srcBufferType(lhsBuffer), float4 rhsVector, dstBufferType(dstBuffer))
{
    int2 coord;
    GET_COORD_OR_RETURN(coord, GET_BUFFER_SIZE(dstBuffer));
    WritePixel(dstBuffer, coord.x, coord.y, OPCODE(ReadPixel(lhsBuffer, coord.x, coord.y), convert_vec4(rhsVector)));
}
#elif LHS == VECTOR && RHS == BUFFER
__kernel void BinaryOperationVBKernel(float4 lhsVector, srcBufferType(rhsBuffer), dstBufferType(dstBuffer))
{
    int2 coord;
    GET_COORD_OR_RETURN(coord, GET_BUFFER_SIZE(dstBuffer));
    WritePixel(dstBuffer, coord.x, coord.y, OPCODE(convert_vec4(lhsVector), ReadPixel(rhsBuffer, coord.x, coord.y)));
}
#elif LHS == VECTOR && RHS == VECTOR
__kernel void BinaryOperationVVKernel(float4 lhsVector, float4 rhsVector, dstBufferType(dstBuffer))
{
    int2 coord;
    GET_COORD_OR_RETURN(coord, GET_BUFFER_SIZE(dstBuffer));
    WritePixel(dstBuffer, coord.x, coord.y, OPCODE(convert_vec4(lhsVector), convert_vec4(rhsVector)));
}
#else
#error "Internal error: LHS and RHS must each be BUFFER or VECTOR"
#endif

#endif // FWX_BINARY_OPERATION_CL
