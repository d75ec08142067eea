#line 2 "Types.cl"
// Records and enumerations that the kernels and the host share. Every record
// is a binary format: both builds lay it out by OpenCL C natural alignment
// (float2/int2 on 8 bytes, float4/int4/uint4 on 16), little-endian, field
// names prefixed m_. The host build (CPU_IMPLEMENTATION) compiles this text
// inside namespace TarnelNext and skips what host headers already declare:
// the camera record (Camera.h), the box (the common library's Aabb), node
// and light kinds, texture kinds and wrap modes, the environment-light
// override slots and the output channels.
#ifndef CI_KERNEL_TYPES_CL
#define CI_KERNEL_TYPES_CL

#ifdef CPU_IMPLEMENTATION
#define TN_AS_UINT(x) std::bit_cast<u32>(x)
#define TN_AS_FLOAT(x) std::bit_cast<float>(x)
#define TN_HALF_BITS(x) ((u16)::Tarnel::half(x).bits())
#define TN_HOST_NAME(host, device) host
#else
#define TN_AS_UINT(x) as_uint(x)
#define TN_AS_FLOAT(x) as_float(x)
#define TN_HOST_NAME(host, device) device
#endif

// ---------------------------------------------------------------------------
// Node, light and camera kinds.

#ifndef CPU_IMPLEMENTATION
typedef enum NodeType
{
    NODE_SHAPE = 0,
    NODE_LIGHT = 1,
    NODE_CAMERA = 2,
    NODE_MATERIAL = 3,
    NODE_MATERIAL_DESC = 4,
    NODE_TEXTURE = 5,
    NODE_SCENE = 6,
    NODE_RENDER_CONTEXT = 7,
    NODE_FRAMEBUFFER = 8,
    NODE_GRID = 9,
    NODE_VOLUME = 10,
    NODE_POSTEFFECT = 11,
    NODE_COMPOSITE = 12,
    NODE_BUFFER = 13,
    NODE_MAX = 14,
    NODE_OTHERS = 0xffff,
} NodeType;

typedef enum LightType
{
    LIGHT_POINT = 0,
    LIGHT_SPOT = 1,
    LIGHT_DIRECTIONAL = 2,
    LIGHT_UNIFORM = 3,
    LIGHT_MESH = 4,
    LIGHT_IBL = 5,
    LIGHT_GONIOPHOTO = 6,
    LIGHT_SKY = 7,
    LIGHT_SPHERE = 8,
    LIGHT_DISK = 9,
} LightType;

// Which environment light serves which purpose: index into the per-purpose
// environment-light id table.
typedef enum IblOverride
{
    IBL_ITSELF = 0,
    IBL_OVERRIDE_BACKGROUND = 1,
    IBL_OVERRIDE_REFLECTION = 2,
    IBL_OVERRIDE_REFRACTION = 3,
    IBL_OVERRIDE_TRANSPARENCY = 4,
    IBL_OVERRIDE_MAX = 5,
} IblOverride;

typedef enum CameraType
{
    CAM_PERSP = 0,
    CAM_ORTHO = 1,
    CAM_LATLONG = 2,
    CAM_LATLONG_STEREO = 3,
    CAM_CUBEMAP = 4,
    CAM_CUBEMAP_STEREO = 5,
    CAM_FISHEYE = 6,
} CameraType;

// The camera record, 128 bytes; the host declares it in Camera.h.
typedef struct CameraDataType
{
    u32 m_type;
    float m_fov;
    float m_near;
    float m_far;
    float m_lensr;
    float m_shutterInterval;
    float m_orthoWidth;
    float m_orthoHeight;
    int m_nBlades;
    float m_ipd;
    float m_focusDistance;
    float m_exposureScale;
    float2 m_sensorSize;
    float2 m_lensShift;
    float4 m_cam_translation;
    float4 m_cam_quat;
    float4 m_cam_translation1;
    float4 m_cam_quat1;
} CameraDataType;
typedef CameraDataType Camera;

#define LIGHT_AXIS ((float4)(0.0f, -1.0f, 0.0f, 0.0f))
#else
constexpr float4 LIGHT_AXIS = {0.0f, -1.0f, 0.0f, 0.0f};
#endif

// ---------------------------------------------------------------------------
// Node headers.

// Bits of XformNodeHeader::m_flags and of a ray's flag word.
enum XformFlags
{
    XF_VISIBLE_PRIMARY = 0x100,
    XF_VISIBLE_DIFFUSE_REFLECTION = 0x200,
    XF_VISIBLE_DIFFUSE_TRANSMISSION = 0x400,
    XF_VISIBLE_SPECULAR_REFLECTION = 0x800,
    XF_VISIBLE_SPECULAR_TRANSMISSION = 0x1000,
    XF_VISIBLE_VOLUME = 0x2000,
    XF_VISIBLE_SHADOW = 0x8000,
    XF_VISIBLE_ALL = 0xffff,
    XF_VISIBLE_LIGHT = XF_VISIBLE_PRIMARY | XF_VISIBLE_DIFFUSE_TRANSMISSION | XF_VISIBLE_SPECULAR_TRANSMISSION,
    XF_NEED_TRANSMISSION_EVAL = 0x20000,
    XF_TRAVERSAL_DONE = 0x40000,
    XF_SHADOW_CATCHER = 0x80000,
    XF_SHADOW_CATCHER_PASSED = 0x100000,
    XF_REFLECTION_CATCHER = 0x200000,
    XF_IGNORE_CONTOUR = 0x400000,
    XF_VISIBLE_APPROX_TRANSMISSION = 0x800000,
    XF_HAS_EXACT_TRANSMISSION = 0x1000000,
    XF_ALLOW_IMPLICIT_APPROX = 0x2000000,
    XF_ALLOW_CAUSTICS = 0x4000000,
};

// Meshes and instances. Offsets in 16-byte units (CACHE_ALIGNMENT) unless
// named bytes.
typedef struct XformShapeData
{
    u32 m_materialIdx;    // bit 31: per-face materials; low 31 bits the base material
    u32 m_parent;         // shape whose geometry an instance uses; TN_INVALID_IDX for own geometry
    u32 m_faceOffset;     // face block in the face buffer
    u32 m_bvhOffset;      // BVH in the BVH buffer (256-byte units for hardware nodes); TN_INVALID_IDX none
    u32 m_vtxOffsets[3];  // positions, normals, UVs; TN_INVALID_IDX marks missing normals or UVs
    u32 m_auxOffset;      // byte offset of the per-face material table in the auxiliary buffer
    u16 m_uvBufferStride; // bytes from one UV set to the next
    u16 m_nUvSets;
    u32 m_padds[3];
} XformShapeData;

typedef struct XformCurveData
{
    u32 m_materialIdx;
    u32 m_startNode;              // curve BVH root for hardware-intersection traversal
    u32 m_bvhByteOffset;          // 16-byte units
    u32 m_curveByteOffset;        // first Curve record, 16-byte units
    u32 m_curveIndicesByteOffset; // 16-byte units
    u32 m_strandUVByteOffset;     // two floats per strand, 16-byte units
    u32 m_strandAttributeExistence; // bit 0: strand UVs exist
} XformCurveData;

typedef struct XformLightData
{
    u32 m_materialIdx;
    u32 m_textureIdx; // TN_INVALID_IDX when none
    float m_radius;   // sphere and disk lights, times the scale
    float m_angle;    // cone angle of disk and directional lights, radians
    float4 m_intensity;
} XformLightData;

// Cameras keep nothing in the union; the word keeps the member non-empty in C.
typedef struct XformCameraData
{
    u32 m_unused;
} XformCameraData;

typedef struct XformUserData
{
    u32 m_data[8];
} XformUserData;

// One per scene node, indexed by node id (176 bytes). A local point p becomes
// qtRotate(q, p * s) + t. A second-transform field whose x has the bit
// pattern 0xffffffff is absent.
typedef struct XformNodeHeader
{
    u32 m_type;      // NodeType
    u32 m_subtype;   // for lights the LightType
    u32 m_lighttype; // LightType of the light the node belongs to (LIGHT_MESH for an emitting mesh)
    u32 m_nFaces;
    float4 m_translation;
    float4 m_quaternion;
    float4 m_scale;
    float4 m_translation1;
    float4 m_quaternion1;
    float4 m_scale1;
    u32 m_visibility;
    u32 m_flags; // XformFlags
    u16 m_transmissionx, m_transmissiony, m_transmissionz; // value / 65535
    u16 m_uid;
    union
    {
        XformShapeData m_shapeData;
        XformCurveData m_curveData;
        XformLightData m_lightData;
        XformCameraData m_cameraData;
        XformUserData m_userData;
    } u;
} XformNodeHeader;

// Whether a second-transform value is present: its x is not the bit pattern
// 0xffffffff (any other pattern, a NaN included, is a pose to interpolate to).
TN_INLINE bool isSecondTransformSet(float4 v) { return TN_AS_UINT(v.x) != 0xffffffffu; }

TN_INLINE bool hasTransmission(const GLOBAL XformNodeHeader* h)
{
    return ((u32)h->m_transmissionx + (u32)h->m_transmissiony + (u32)h->m_transmissionz) != 0u;
}

// The approximate transmission colour; w is 0 when the shape allows an
// implicit approximation, else 1.
TN_INLINE float4 getTransmission(const GLOBAL XformNodeHeader* h)
{
    float4 t;
    t.x = (float)h->m_transmissionx / 65535.0f;
    t.y = (float)h->m_transmissiony / 65535.0f;
    t.z = (float)h->m_transmissionz / 65535.0f;
    t.w = (h->m_flags & XF_ALLOW_IMPLICIT_APPROX) ? 0.0f : 1.0f;
    return t;
}

TN_INLINE bool isPerfectTransmission(const GLOBAL XformNodeHeader* h)
{
    return h->m_transmissionx == 0xffff && h->m_transmissiony == 0xffff && h->m_transmissionz == 0xffff;
}

// The material of face `face` of a shape with material word `materialIdx`.
// With bit 31 set, `table` (the shape's per-face table in the auxiliary
// buffer) holds MAX_PER_FACE_MATERIALS indices, then one byte per face: 0xff
// keeps the base material, other values select that entry (above 23 read as
// 23).
TN_INLINE u32 getPerFaceMaterialIdx(u32 materialIdx, const GLOBAL u8* table, u32 face)
{
    if ((materialIdx & 0x80000000u) == 0u)
        return materialIdx;
    const u32 code = table[MAX_PER_FACE_MATERIALS * 4 + face];
    if (code == 0xffu)
        return materialIdx & 0x7fffffffu;
    const u32 entry = code < (u32)(MAX_PER_FACE_MATERIALS - 1) ? code : (u32)(MAX_PER_FACE_MATERIALS - 1);
    return ((const GLOBAL u32*)table)[entry];
}

// ---------------------------------------------------------------------------
// Hardware-intersection leaf, textures and faces.

// Two triangles sharing an edge (64 bytes).
typedef struct TrianglePairNode
{
    float v0x, v0y, v0z;
    float v1x, v1y, v1z;
    float v2x, v2y, v2z;
    float v3x, v3y, v3z;
    u32 shape_id;
    u32 prim_id0;
    u32 prim_id1;
    u32 triangle_id;
} TrianglePairNode;

#ifndef CPU_IMPLEMENTATION
typedef enum TextureType
{
    TEX_RGBA16F = 0,
    TEX_RGBA8 = 1,
    TEX_RGBA8_BC = 2,
    TEX_R8 = 3,
    TEX_R16F = 4,
    TEX_UDIM = 5,
} TextureType;

typedef enum TextureWrap
{
    WRAP_NONE = 0,
    WRAP_CLAMP = 1,
    WRAP_PERIODIC = 2,
    WRAP_MIRROR = 3,
} TextureWrap;

#define TEX_FLAG_COMPRESSED 0x2u
#define TEX_FLAG_INDEXED 0x4u
#define TEX_FLAG_RESIDENT 0x80000000u
#endif

// One per texture, indexed by texture id (64 bytes).
typedef struct TextureNodeHeader
{
    u32 m_type;    // TextureType
    u32 m_options; // texture flags
    u16 m_resx, m_resy;
    u16 m_resLowx, m_resLowy; // low-resolution copy; 0xffff when there is none
    u32 m_maxMipLevel;
    u32 m_mipDataOffsets[MAX_MIP_LEVEL + 1]; // 4-byte units from the texture's data start
    u32 m_dataOffset;                        // bytes into the texture buffer
    float m_gamma;
    int2 m_padds;
} TextureNodeHeader;

typedef enum FaceType
{
    FACE_TRIANGLE = 0,
    FACE_LINE_SEGMENT = 1,
    FACE_QUAD = 2,
    FACE_OTHERS = 3,
} FaceType;

// Start of a shape's face block; offsets are bytes from the block start.
typedef struct FaceHeader
{
    u32 m_typeOffset; // one u8 FaceType per face
    u32 m_vtxOffset;  // compressed position index buffer
    u32 m_nOffset;    // normal indices; TN_INVALID_IDX when none
    u32 m_uvOffset;   // UV indices; TN_INVALID_IDX when none
} FaceHeader;

// Corner k (0..3) of face f of a compressed index buffer: one int per block
// of INDEX_BUFFER_BLOCK_SIZE faces gives the block's byte offset; a block
// holds the four u8 corner codes of each of its faces, then the u32 table the
// codes index.
TN_INLINE u32 getCompressedIndex(const GLOBAL u8* indexBuffer, u32 f, u32 k)
{
    const u32 block = f / INDEX_BUFFER_BLOCK_SIZE;
    const u32 blockOffset = (u32)((const GLOBAL int*)indexBuffer)[block];
    const GLOBAL u8* b = indexBuffer + blockOffset;
    const u32 code = b[4u * (f % INDEX_BUFFER_BLOCK_SIZE) + k];
    return ((const GLOBAL u32*)(b + 4u * INDEX_BUFFER_BLOCK_SIZE))[code];
}

// ---------------------------------------------------------------------------
// Rays and hits.

typedef struct Ray
{
    float4 m_from;
    float4 m_to;
} Ray;

typedef struct Hit
{
    float m_fraction; // along the ray segment; 1 without a hit
    u32 m_idx;        // face index; TN_INVALID_IDX without a hit
    u32 m_shapeIdx;   // bits 0..30 the shape's header index; bit 31 the second triangle of a quad
    float m_bx, m_by;
    float m_nx, m_ny; // octahedral normal
} Hit;

typedef struct HitMin
{
    float m_fraction;
    u32 m_idx;
    u32 m_shapeIdx;
} HitMin;

TN_INLINE void HitClear(Hit* h)
{
    h->m_fraction = 1.0f;
    h->m_idx = TN_INVALID_IDX;
    h->m_shapeIdx = TN_INVALID_IDX;
}
TN_INLINE void HitTerminate(Hit* h) { HitClear(h); }
TN_INLINE bool HitHasHit(const Hit* h) { return h->m_idx != TN_INVALID_IDX; }
TN_INLINE bool HitHasHitG(const GLOBAL Hit* h) { return h->m_idx != TN_INVALID_IDX; }
TN_INLINE void HitSetShapeIdx(Hit* h, u32 idx) { h->m_shapeIdx = idx; }
TN_INLINE u32 HitGetShapeIdx(const Hit* h) { return h->m_shapeIdx & 0x7fffffffu; }
TN_INLINE void HitSetHitSecondTri(Hit* h, u32 second)
{
    h->m_shapeIdx = second ? (h->m_shapeIdx | 0x80000000u) : (h->m_shapeIdx & 0x7fffffffu);
}
TN_INLINE u32 HitGetHitSecondTri(const Hit* h) { return h->m_shapeIdx & 0x80000000u; }
TN_INLINE bool HitWasTerminated(const Hit* h)
{
    (void)h;
    return false;
}
TN_INLINE float4 HitGetBCrd(const Hit* h)
{
    float4 b;
    b.x = h->m_bx;
    b.y = h->m_by;
    b.z = 1.0f - h->m_bx - h->m_by;
    b.w = 0.0f;
    return b;
}

// The hit's normal travels octahedrally packed (encodeDir and decodeDir of
// Math). Every device program places Math before these records; the host
// compiles the records first, in files that do not all take Math, so it
// places the two accessors after Math (Core/KernelLibrary.h).
#define TN_HIT_NORMAL_ACCESS                                                                                            \
    TN_INLINE float4 HitGetNormal(const Hit* h)                                                                        \
    {                                                                                                                  \
        float2 e;                                                                                                      \
        e.x = h->m_nx;                                                                                                 \
        e.y = h->m_ny;                                                                                                 \
        return decodeDir(e);                                                                                           \
    }                                                                                                                  \
    TN_INLINE void HitSetNormal(Hit* h, float4 n)                                                                      \
    {                                                                                                                  \
        const float2 e = encodeDir(n);                                                                                 \
        h->m_nx = e.x;                                                                                                 \
        h->m_ny = e.y;                                                                                                 \
    }
#ifndef CPU_IMPLEMENTATION
TN_HIT_NORMAL_ACCESS
#endif

TN_INLINE void HitMinClear(HitMin* h)
{
    h->m_fraction = 1.0f;
    h->m_idx = TN_INVALID_IDX;
    h->m_shapeIdx = TN_INVALID_IDX;
}
TN_INLINE void HitMinTerminate(HitMin* h) { HitMinClear(h); }
TN_INLINE bool HitMinHasHit(const HitMin* h) { return h->m_idx != TN_INVALID_IDX; }
TN_INLINE void HitMinSetShapeIdx(HitMin* h, u32 idx) { h->m_shapeIdx = idx; }
TN_INLINE void HitMinSetHitSecondTri(HitMin* h, u32 second)
{
    h->m_shapeIdx = second ? (h->m_shapeIdx | 0x80000000u) : (h->m_shapeIdx & 0x7fffffffu);
}

// Ray-cone footprint at a hit, for texture level of detail (16 bytes).
typedef struct RayCone
{
    float m_t;     // distance from the ray origin
    float m_ta_pa; // texture-space over world-space area of the hit face
    float width;
    float spreadAngle;
} RayCone;

// ---------------------------------------------------------------------------
// Shading points.

// The full shading point (192 bytes).
typedef struct ShaderInputs
{
    float4 m_p;
    float4 m_ns;
    float4 m_ng;
    float4 m_inVec;
    float4 m_outVec;
    float4 m_origin;
    float4 m_dpdu;
    float4 m_dpdv;
    RayCone cone;
    u32 m_padd3[2];
    u32 m_shapeIdx; // TN_INVALID_IDX for a miss
    u32 m_primIdx;
    u16 m_uv[4];  // halves, UV set 0
    u16 m_uv1[4]; // halves, UV set 1
    u32 TN_HOST_NAME(m_materialIdx, m_not_used_on_gpu_materialIdx); // read by the host build only
    u16 m_traverseLoopCount;
    u16 m_maxStackSize;
    u16 m_intersecTrialCount;
    u16 m_padd1;
    u32 m_padd2;
} ShaderInputs;

// Hot half of a shading point in the wavefront buffers (40 bytes).
typedef struct ShaderInputsHot
{
    float m_xx, m_xy, m_xz; // position
    float m_nsx, m_nsy;     // octahedral shading normal
    float m_ngx, m_ngy;     // octahedral geometric normal
    u32 m_shapeIdx;         // the three indices are TN_INVALID_IDX for a miss;
    u32 m_primIdx;          // a hit on a light has no material
    u32 m_materialIdx;
} ShaderInputsHot;

// Cold half (32 bytes).
typedef struct ShaderInputsCold
{
    float m_ox, m_oy, m_oz;          // object origin
    u16 m_uvx, m_uvy, m_uvz;         // halves, UV set 0
    u16 m_uv1x, m_uv1y, m_uv1z;      // halves, UV set 1
    u16 m_bvhCount;
    u16 m_padd1;
    u32 m_padd2;
} ShaderInputsCold;

TN_INLINE void ShaderInputsColdSetUv(GLOBAL ShaderInputsCold* c, float4 uv, float4 uv1)
{
#ifdef CPU_IMPLEMENTATION
    c->m_uvx = TN_HALF_BITS(uv.x);
    c->m_uvy = TN_HALF_BITS(uv.y);
    c->m_uvz = TN_HALF_BITS(uv.z);
    c->m_uv1x = TN_HALF_BITS(uv1.x);
    c->m_uv1y = TN_HALF_BITS(uv1.y);
    c->m_uv1z = TN_HALF_BITS(uv1.z);
#else
    vstore_half(uv.x, 0, (GLOBAL half*)&c->m_uvx);
    vstore_half(uv.y, 0, (GLOBAL half*)&c->m_uvy);
    vstore_half(uv.z, 0, (GLOBAL half*)&c->m_uvz);
    vstore_half(uv1.x, 0, (GLOBAL half*)&c->m_uv1x);
    vstore_half(uv1.y, 0, (GLOBAL half*)&c->m_uv1y);
    vstore_half(uv1.z, 0, (GLOBAL half*)&c->m_uv1z);
#endif
}

// ---------------------------------------------------------------------------
// Materials.

// m_type of MaterialBits. One table for both builds: groups start at fixed
// values and count up by one.
typedef enum ShaderNodeType
{
    NODE_ROOT = 0,
    NODE_ADD_CLOSURE,
    NODE_BLEND_CLOSURE,
    NODE_SELECT_SIDE_CLOSURE,
    NODE_CLOSURE_OPS_END,

    MATX_CLOSURE_DIFFUSE = 5,
    MATX_CLOSURE_DIFFUSE_BTDF,
    MATX_CLOSURE_DIELECTRIC_BRDF,
    MATX_CLOSURE_DIELECTRIC_BTDF,
    MATX_CLOSURE_CONDUCTOR_BRDF,
    MATX_CLOSURE_GENERALIZED_SCHLICK,
    MATX_CLOSURE_SUBSURFACE_BRDF,
    MATX_CLOSURE_SHEEN_BRDF,
    MATX_CLOSURE_END,

    NODE_CLOSURE_DIFFUSE = 0x1f,
    NODE_CLOSURE_DIFFUSE_REFRACTION,
    NODE_CLOSURE_DIFFUSE_OREN_NAYAR,
    NODE_CLOSURE_MICROFACET,
    NODE_CLOSURE_MICROFACET_BECKMANN,
    NODE_CLOSURE_MICROFACET_REFRACTION,
    NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFLECTION,
    NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFRACTION,
    NODE_CLOSURE_REFLECTION,
    NODE_CLOSURE_REFRACTION,
    NODE_CLOSURE_TRANSPARENT,
    NODE_CLOSURE_PASSTHROUGH,
    NODE_CLOSURE_EMISSIVE,
    NODE_CLOSURE_WARD,
    NODE_CLOSURE_VOLUME,
    NODE_CLOSURE_PHONG,
    NODE_CLOSURE_END,

    NODE_RGB2LUM = 0x1ff,
    NODE_LERP_VALUE,
    NODE_ARITHMETIC,
    NODE_FRESNEL,
    NODE_FRESNEL_SCHLICK_REFLECTANCE,
    NODE_NORMAL_MAP,
    NODE_BUMP_MAP,
    NODE_AO_MAP,
    NODE_BUFFER_SAMPLER,
    NODE_IMAGE_TEXTURE,
    NODE_UV_PROCEDURAL,
    NODE_UV_TRIPLANAR,
    NODE_TRANSFORM,
    NODE_RGB_TO_HSV,
    NODE_HSV_TO_RGB,

    NODE_NOISE2D_TEXTURE = 0x2ff,
    NODE_DOT_TEXTURE,
    NODE_GRADIENT_TEXTURE,
    NODE_CHECKER_TEXTURE,
    NODE_VORONOI_TEXTURE,
    NODE_USER_TEXTURE_0,
    NODE_USER_TEXTURE_1,
    NODE_USER_TEXTURE_2,
    NODE_USER_TEXTURE_3,
    NODE_CUSTOM_TEXTURE,

    NODE_3D_TEXTURE = 0x3ff,
    NODE_3D_NOISE_TEXTURE,
    NODE_3D_CHECKER_TEXTURE,

    NODE_CONSTANT_TEXTURE = 0x4ff,
    NODE_INPUT_LOOKUP,

    NODE_OP_MOVE = 0x5ff,
    NODE_STACK_LOOKUP,

    MATX_UTIL_FRESNEL = 0x6ff,

    NODE_NULL = 0xffffffff,
} ShaderNodeType;

// Operand of NODE_INPUT_LOOKUP.
typedef enum InputLookups
{
    INPUT_UV = 0,
    INPUT_N = 1,
    INPUT_P = 2,
    INPUT_IN = 3,
    INPUT_UV1 = 4,
    INPUT_P_LOCAL = 5,
    INPUT_VALUE0 = 6,
    INPUT_VALUE1 = 7,
    INPUT_VALUE2 = 8,
    INPUT_VALUE3 = 9,
    INPUT_SHAPE_RANDOM = 10,
    INPUT_PRIMITIVE_RANDOM = 11,
    INPUT_MATX_TAN = 12,
    INPUT_MATX_BITAN = 13,
    INPUT_LOOKUP_MAX = 14,
    INPUT_MATX_P = INPUT_P,
    INPUT_MATX_N = INPUT_N,
    INPUT_MATX_UV = INPUT_UV,
} InputLookups;

// Operand of NODE_ARITHMETIC; the values are the core interface's
// arithmetic-operation constants.
typedef enum ArithmeticOps
{
    OP_ADD = 0,
    OP_SUB,
    OP_MUL,
    OP_DIV,
    OP_SIN,
    OP_COS,
    OP_TAN,
    OP_BC_X,
    OP_BC_Y,
    OP_BC_Z,
    OP_BC_W,
    OP_COMBINE,
    OP_DOT3,
    OP_DOT4,
    OP_CROSS3,
    OP_LENGTH3,
    OP_NORMALIZE3,
    OP_POW,
    OP_ACOS,
    OP_ASIN,
    OP_ATAN,
    OP_AVERAGE_XYZ,
    OP_AVERAGE,
    OP_MIN,
    OP_MAX,
    OP_FLOOR,
    OP_MOD,
    OP_ABS,
    OP_SHUFFLE_YZWX,
    OP_SHUFFLE_ZWXY,
    OP_SHUFFLE_WXYZ,
    OP_MAT_MUL,
    OP_LOG,
    LE_OP,
    LT_OP,
    GE_OP,
    GT_OP,
    EQ_OP,
    NE_OP,
    AND_OP,
    OR_OP,
    TERNARY_OP,
} ArithmeticOps;

typedef enum UvProceduralTypes
{
    UV_PLANAR = 0,
    UV_CYLINDICAL = 1,
    UV_SPHERICAL = 2,
    UV_PROJECT = 3,
} UvProceduralTypes;

// One instruction of a compiled material (20 bytes).
typedef struct MaterialBitsUID
{
    u32 m_childMask;
    u32 m_uid;
    u32 m_options;
} MaterialBitsUID;

typedef struct MaterialBitsConstant
{
    float x, y, z;
} MaterialBitsConstant;

typedef struct MaterialBits
{
    u32 m_type;           // ShaderNodeType
    u32 m_secondStackIdx; // TN_INVALID_IDX unless the node has a second-stack slot
    union
    {
        u32 m_childMask; // bit i: input i is connected
        MaterialBitsUID m_uidData;
        MaterialBitsConstant m_constant;
    } u;
} MaterialBits;

enum MaterialFlags
{
    MAT_FLAG_HAS_IOR_REFRACTION = 0x1,
    MAT_FLAG_NEED_RAY_EXTENSION = 0x4,
    MAT_FLAG_IS_THIN_SURFACE = 0x8,
};

// One per material, indexed by material index (20 bytes).
typedef struct MaterialHeader
{
    u32 m_surface; // byte offset of the surface program in the material-bits buffer
    u32 m_volume;  // byte offset of the volume program
    u16 m_materialHashIndex;
    u16 m_pad0;
    u32 m_flags; // MaterialFlags
    u16 m_userId;
    u16 m_pad1;
} MaterialHeader;

// ---------------------------------------------------------------------------
// Curves.

// One cubic segment (80 bytes): Bezier control points, radius at both ends,
// the radius of a bounding cylinder from the first to the last point, and
// the strand index (its UVs are floats 2 s and 2 s + 1 of the strand data).
typedef struct Curve
{
    float4 m_cp[4];
    float m_rs[2];
    float m_cyR;
    u32 m_strandid;
} Curve;

// ---------------------------------------------------------------------------
// Render modes (both builds) and output channels (kernel build; the host
// has its own).

typedef enum RenderMode
{
    R_MODE_RANDOM_GENERATION = 0,
    R_MODE_RAY_GENERATION = 1,
    R_MODE_FIRST_HIT = 2,
    R_MODE_FIRST_HIT_NORMAL = 3,
    R_MODE_FIRST_HIT_UV = 4,
    R_MODE_MATERIAL_INDEX = 5,
    R_MODE_FIRST_HIT_WIREFRAME = 6,
    R_MODE_FIRST_HIT_UV_CHECKER = 7,
    R_MODE_FIRST_HIT_TANGENT = 8,
    R_MODE_FIRST_HIT_BITANGENT = 9,
    R_MODE_FIRST_HIT_BVH_TRAVERSE_LOOP_COUNT = 10,
    R_MODE_FIRST_HIT_BVH_MAX_STACK_SIZE = 11,
    R_MODE_FIRST_HIT_BVH_INTERSECTION_TRIAL_COUNT = 12,
    R_MODE_NO_FRAMEBUFFER_WRITE = 13,
    R_MODE_DIRECT_ILLUMINATION_NO_SHADOW = 0xff,
    R_MODE_DIRECT_ILLUMINATION = 0x100,
    R_MODE_INDIRECT_ILLUMINATION = 0x101,
    R_MODE_DIFFUSE = 0x102,
    R_MODE_ALL = 0xffff,
    R_MODE_AO = 0x10000,
    R_MODE_SHADOW = 0x10001,
} RenderMode;

#ifndef CPU_IMPLEMENTATION
// The output channels: the engines' shared list, this engine's light path
// expression channel, then the trailing channels (the host's are those of
// Core/LpeConstants.h).
#include "AovChannels.h"
typedef enum AOVChannel
{
    KALTOR_AOV_CHANNELS(KALTOR_AOV_ENUMERATOR)
    AOV_LPE,
    KALTOR_AOV_TRAILING_CHANNELS(KALTOR_AOV_TRAILING_ENUMERATOR)
} AOVChannel;
#endif

#endif
