#line 2 "Aabb.cl"
// Axis-aligned box of the kernels: the maximum corner first, then the
// minimum corner. An empty box has maximum -FLT_MAX and minimum FLT_MAX in all
// four components. The host build uses the common library's box, which has
// the same layout.
#ifndef TNN_AABB_CL
#define TNN_AABB_CL

#ifndef CPU_IMPLEMENTATION
typedef struct Aabb
{
    float4 m_max;
    float4 m_min;
} Aabb;
#endif

#endif
