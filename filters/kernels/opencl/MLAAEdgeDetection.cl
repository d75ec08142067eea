// Morphological anti-aliasing, edge detection: for each pixel an edge on
// its left side (x) and on its top side (y), as 0 or 1, into the first H
// rows of the edge buffer. EDGE_DETECTION selects the criteria: 1 colour
// (luminance), 2 mesh identifier, 4 normals, 8 depth. Unset images read as
// zero and find no edges.
#ifndef EDGE_DETECTION
#define EDGE_DETECTION 1
#endif

static inline float mlaaUnitDot(float3 n, float3 other)
{
    // A neighbour without a normal counts as facing away.
    return length(other) > 0.0f ? dot(n, normalize(other)) : 0.0f;
}

__kernel void EdgeDetectionKernel(srcBufferType(srcBuffer), srcBufferType(meshIDImg), srcBufferType(normalsImg),
                                  srcBufferType(depthImg), __global float4* edges, float colorTreshold,
                                  float normalTreshold, float depthTreshold)
{
    int2 coord;
    GET_COORD_OR_RETURN(coord, GET_BUFFER_SIZE(srcBuffer));
    const int2 size = GET_BUFFER_SIZE(srcBuffer);
    const int2 left = (int2)(max(coord.x - 1, 0), coord.y);
    const int2 top = (int2)(coord.x, max(coord.y - 1, 0));
    bool edgeLeft = false, edgeTop = false;
#if EDGE_DETECTION & 2
    {
        const float id = convert_float4(ReadPixel(meshIDImg, coord.x, coord.y)).x;
        edgeLeft = id != convert_float4(ReadPixel(meshIDImg, left.x, left.y)).x;
        edgeTop = id != convert_float4(ReadPixel(meshIDImg, top.x, top.y)).x;
    }
#endif
#if EDGE_DETECTION & 1
    {
        // Twice the luminance step: the length of the difference of the two
        // luminances broadcast to four channels.
        const float l = Luminance(convert_float4(ReadPixel(srcBuffer, coord.x, coord.y)));
        const float ll = Luminance(convert_float4(ReadPixel(srcBuffer, left.x, left.y)));
        const float lt = Luminance(convert_float4(ReadPixel(srcBuffer, top.x, top.y)));
        edgeLeft = edgeLeft || 2.0f * fabs(l - ll) > colorTreshold;
        edgeTop = edgeTop || 2.0f * fabs(l - lt) > colorTreshold;
    }
#endif
#if EDGE_DETECTION & 8
    {
        const float d = convert_float4(ReadPixel(depthImg, coord.x, coord.y)).z;
        edgeLeft = edgeLeft || fabs(d - convert_float4(ReadPixel(depthImg, left.x, left.y)).z) > depthTreshold;
        edgeTop = edgeTop || fabs(d - convert_float4(ReadPixel(depthImg, top.x, top.y)).z) > depthTreshold;
    }
#endif
#if EDGE_DETECTION & 4
    {
        const float3 n = convert_float4(ReadPixel(normalsImg, coord.x, coord.y)).xyz;
        if (length(n) > 0.0f) {
            const float3 unit = normalize(n);
            edgeLeft = edgeLeft ||
                       mlaaUnitDot(unit, convert_float4(ReadPixel(normalsImg, left.x, left.y)).xyz) < normalTreshold;
            edgeTop = edgeTop ||
                      mlaaUnitDot(unit, convert_float4(ReadPixel(normalsImg, top.x, top.y)).xyz) < normalTreshold;
        }
    }
#endif
    edges[(size_t)coord.y * (size_t)size.x + (size_t)coord.x] =
        (float4)(edgeLeft ? 1.0f : 0.0f, edgeTop ? 1.0f : 0.0f, 0.0f, 0.0f);
}
