// Depth from positions: p / max(p.w, 1) with w = 1, through the row-major
// view-projection matrix, depth = z / w written as (depth, depth, depth, 1).
__kernel void NDCDepth(srcBufferType(positionBuffer), dstBufferType(depthBuffer), float16 viewProjMatrix)
{
    int2 coord;
    GET_COORD_OR_RETURN(coord, GET_INPUT_SIZE(positionBuffer, depthBuffer));
    float4 p = convert_float4(ReadPixel(positionBuffer, coord.x, coord.y));
    p /= max(p.w, 1.0f);
    p.w = 1.0f;
    const float z = dot(viewProjMatrix.s89ab, p);
    const float w = dot(viewProjMatrix.scdef, p);
    const float depth = z / w;
    WritePixel(depthBuffer, coord.x, coord.y, (float4)(depth, depth, depth, 1.0f));
}
