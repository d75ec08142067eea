// Bloom, horizontal pass: the intermediate blurred along x with the same
// weights, scaled by weight and added to the input; alpha 1.
static inline float BloomWeight(int j, float rr, float q, float decay)
{
    const float jj = (float)(j * j);
    const float w = exp(-jj / (2.0f * q * q)) * (1.0f - smoothstep(0.0f, rr, jj));
    return pow(w, decay);
}

__kernel void BloomWriteSumKernel(__global const float4* sumBuffer, srcBufferType(srcBuffer),
                                  dstBufferType(dstBuffer), float radius, float weight, float decay)
{
    int2 coord;
    GET_COORD_OR_RETURN(coord, GET_BUFFER_SIZE(dstBuffer));
    const int2 size = GET_BUFFER_SIZE(srcBuffer);
    if (coord.x >= size.x || coord.y >= size.y)
        return;
    const float r = (float)size.x * radius, rr = r * r, q = r / 3.0f;
    const int reach = (int)r;
    float4 sum = (float4)(0.0f);
    for (int i = -reach; i <= reach; ++i) {
        const int x = coord.x + i;
        if ((float)(i * i) >= rr || x < 0 || x >= size.x)
            continue;
        sum += BloomWeight(i, rr, q, decay) * sumBuffer[(size_t)coord.y * (size_t)size.x + (size_t)x];
    }
    float4 p = convert_float4(ReadPixel(srcBuffer, coord.x, coord.y)) + sum * (weight / (sqrt(2.0f * M_PI_F) * q));
    p.w = 1.0f;
    WritePixel(dstBuffer, coord.x, coord.y, p);
}
