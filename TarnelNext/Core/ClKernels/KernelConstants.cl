// Constants shared by the device programs and the host build. Integer
// constants are enumerators, so that both builds read this one list; the few
// that the host already declares elsewhere (texture and light-path-expression
// limits) are skipped there.
#ifndef TNN_KERNEL_CONSTANTS_CL
#define TNN_KERNEL_CONSTANTS_CL

enum KernelConstants
{
    MAX_PER_FACE_MATERIALS = 24,  // entries of a shape's per-face material table
    CACHE_ALIGNMENT = 16,         // unit of face, vertex and curve offsets in node headers
    HWI_CACHE_ALIGNMENT = 256,    // unit of hardware-intersection node offsets
    MAX_RECURSION = 16,
    TNN_MAX_ITERATIONS = 64,
    MAX_LPE_AOVS = 16,
    OOC_MAX_ITER = 16,
    INDEX_BUFFER_BLOCK_SIZE = 64, // faces per block of a compressed index buffer
    MAX_STACK_SIZE = 32,          // value-stack depth of shader execution
    MAX_SECOND_STACK_SIZE = 4,    // second-stack depth of shader execution
#ifndef CPU_IMPLEMENTATION
    MAX_LPE_LENGTH = 128,
    TNN_COLOR_TABLE_SIZE = 256 * 256,
    MAX_MIP_LEVEL = 6, // highest mip level; texture headers hold MAX_MIP_LEVEL + 1 offsets
#endif
};

#ifdef CPU_IMPLEMENTATION
constexpr float PDF_EPSILON = FLT_EPSILON;
constexpr float4 DISKLIGHT_NORMAL = {0.0f, 0.0f, -1.0f, 0.0f};
#else
#define PDF_EPSILON FLT_EPSILON
#define DISKLIGHT_NORMAL ((float4)(0.0f, 0.0f, -1.0f, 0.0f))
#endif

#endif
