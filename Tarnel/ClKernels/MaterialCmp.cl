// Device records of the simple material system. MaterialCmp: one per
// material; MaterialDescCmp: three packed words per description (weight and
// weight texture, the two children, the two compressed indices of refraction).

typedef enum
{
    VOLUME_HOMOGENEOUS = 0,
    VOLUME_HETEROGENEOUS = 1,
    VOLUME_NONE = 0xffff
} VolumeType;

typedef struct
{
    float4 m_sigmaS;
    float4 m_sigmaA;
    float4 m_emission;
    float4 m_g;
} HomogeneousVolume;

typedef struct
{
    HomogeneousVolume m_homogeneous;
    VolumeType m_type;
    int m_flags;
    int m_pad0;
    int m_pad1;
} Volume;

typedef struct
{
    float m_ns;
    float m_ni;
    float m_d;
    uint m_type;
    float4 m_kd;
    float4 m_params;
    int m_kdTextureIdx;
    int m_ksTextureIdx;
    int m_bmpTextureIdx;
    int m_nsTextureIdx;
    Volume m_vol;
} MaterialCmp;

typedef struct
{
    uint m_w32;
    uint m_data32;
    uint m_ior32;
} MaterialDescCmp;

typedef struct
{
    float4 m_kd;
    float4 m_ks;
    float m_ns;
    float m_ni;
    float m_pad0;
    float m_pad1;
} MaterialBase;

// A key with any of its top four bits set names a leaf (MaterialCmp index).
#define MATERIAL_KEY_IS_LEAF(key) (((key) >> 28) != 0)
#define MATERIAL_KEY_INDEX(key) ((key) & 0x0fffffff)

static inline float MaterialDescCmp_decompressIor(uint v) { return (float)(v & 0xffff) / 65535.f * 10.f; }
static inline float MaterialDescCmp_getWeight(MaterialDescCmp d) { return (float)((d.m_w32 >> 16) & 0x7fff) / 32767.f; }
