// Bloom, vertical pass: the thresholded input blurred along y into the
// four-float intermediate (one value per input pixel, rows of the input's
// width). The weights are a Gaussian of sigma r / 3 faded to zero at r,
// raised to the power decay.
static inline float BloomWeight(int j, float rr, float q, float decay)
{
    const float jj = (float)(j * j);
    const float w = exp(-jj / (2.0f * q * q)) * (1.0f - smoothstep(0.0f, rr, jj));
    return pow(w, decay);
}

__kernel void BloomCalcSumKernel(srcBufferType(srcBuffer), __global float4* sumBuffer, float radius, float threshold,
                                 float decay)
{
    int2 coord;
    GET_COORD_OR_RETURN(coord, GET_BUFFER_SIZE(srcBuffer));
    const int2 size = GET_BUFFER_SIZE(srcBuffer);
    const float r = (float)size.x * radius, rr = r * r, q = r / 3.0f;
    const int reach = (int)r;
    float4 sum = (float4)(0.0f);
    for (int j = -reach; j <= reach; ++j) {
        const int y = coord.y + j;
        if ((float)(j * j) >= rr || y < 0 || y >= size.y)
            continue;
        float4 s = convert_float4(ReadPixel(srcBuffer, coord.x, y));
        if (max(s.x, max(s.y, s.z)) < threshold)
            s = (float4)(0.0f);
        sum += BloomWeight(j, rr, q, decay) * s;
    }
    sumBuffer[(size_t)coord.y * (size_t)size.x + (size_t)coord.x] = sum * (1.0f / (sqrt(2.0f * M_PI_F) * q));
}
