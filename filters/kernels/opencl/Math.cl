// Weighted sums and products of up to six images, per channel including
// alpha. INPUTS_NUM images follow the filter's own input and output, then
// (for the sum) INPUTS_NUM weights.
#ifndef INPUTS_NUM
#define INPUTS_NUM 0
#endif
#if INPUTS_NUM > 6
#error "Internal error: too many inputs (at most 6 images)"
#endif

// The term macro is defined in each body, which a joined run copies.

__kernel void WeightedSumKernel(srcBufferType(srcBuffer), dstBufferType(dstBuffer)
#if INPUTS_NUM > 0
    , IMAGE_ARRAY(inputImage, INPUTS_NUM), FLOAT_ARRAY(weight, INPUTS_NUM)
#endif
)
{
#define FWX_TERM(i) convert_float4(ReadPixel(inputImage##i, coord.x, coord.y))
    int2 coord;
    GET_COORD_OR_RETURN(coord, GET_BUFFER_SIZE(dstBuffer));
    float4 sum = (float4)(0.0f);
#if INPUTS_NUM > 0
    sum += weight0 * FWX_TERM(0);
#endif
#if INPUTS_NUM > 1
    sum += weight1 * FWX_TERM(1);
#endif
#if INPUTS_NUM > 2
    sum += weight2 * FWX_TERM(2);
#endif
#if INPUTS_NUM > 3
    sum += weight3 * FWX_TERM(3);
#endif
#if INPUTS_NUM > 4
    sum += weight4 * FWX_TERM(4);
#endif
#if INPUTS_NUM > 5
    sum += weight5 * FWX_TERM(5);
#endif
    WritePixel(dstBuffer, coord.x, coord.y, sum);
#undef FWX_TERM
}

__kernel void MultiplicationKernel(srcBufferType(srcBuffer), dstBufferType(dstBuffer)
#if INPUTS_NUM > 0
    , IMAGE_ARRAY(inputImage, INPUTS_NUM)
#endif
)
{
#define FWX_TERM(i) convert_float4(ReadPixel(inputImage##i, coord.x, coord.y))
    int2 coord;
    GET_COORD_OR_RETURN(coord, GET_BUFFER_SIZE(dstBuffer));
    float4 product = (float4)(1.0f);
#if INPUTS_NUM > 0
    product *= FWX_TERM(0);
#endif
#if INPUTS_NUM > 1
    product *= FWX_TERM(1);
#endif
#if INPUTS_NUM > 2
    product *= FWX_TERM(2);
#endif
#if INPUTS_NUM > 3
    product *= FWX_TERM(3);
#endif
#if INPUTS_NUM > 4
    product *= FWX_TERM(4);
#endif
#if INPUTS_NUM > 5
    product *= FWX_TERM(5);
#endif
    WritePixel(dstBuffer, coord.x, coord.y, product);
#undef FWX_TERM
}
