/*
 * Kaltor.h - the C interface of the Kaltor core library (libKaltor64).
 *
 * Hosts include this header and link libKaltor64. Every function returns a
 * status (kzr_status: 0 on success, a negative KZR_ERROR_* code on failure)
 * and delivers its results through out-parameters that come last; the one
 * exception is kzrRegisterPlugin, which returns a plug-in id.
 *
 * The readable text of the last failure on a context is read back with
 * kzrContextGetInfo(context, KZR_CONTEXT_LAST_ERROR_MESSAGE, ...).
 */
#ifndef KALTOR_H
#define KALTOR_H

#include "KaltorTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KZR_API __attribute__((visibility("default")))

/* ------------------------------------------------------------------------ */
/* Interface version                                                         */
/* ------------------------------------------------------------------------ */

/* The version kzrCreateContext requires as its first argument. */
#define KZR_VERSION_MAJOR_MINOR_REVISION 0x00200107
#define KZR_VERSION_BUILD 0x82ef93e4
#define KZR_API_VERSION KZR_VERSION_MAJOR_MINOR_REVISION

/* ------------------------------------------------------------------------ */
/* Status codes                                                              */
/* ------------------------------------------------------------------------ */

typedef int kzr_status;

/* -4 is not assigned. A render engine may report a negative code outside this
 * list; it reaches the host unchanged. */
enum {
    KZR_SUCCESS = 0,
    KZR_ERROR_COMPUTE_API_NOT_SUPPORTED = -1,
    KZR_ERROR_OUT_OF_SYSTEM_MEMORY = -2,
    KZR_ERROR_OUT_OF_VIDEO_MEMORY = -3,
    KZR_ERROR_INVALID_LIGHTPATH_EXPR = -5,
    KZR_ERROR_INVALID_IMAGE = -6,
    KZR_ERROR_INVALID_AA_METHOD = -7,
    KZR_ERROR_UNSUPPORTED_IMAGE_FORMAT = -8,
    KZR_ERROR_INVALID_GL_TEXTURE = -9,
    KZR_ERROR_INVALID_CL_IMAGE = -10,
    KZR_ERROR_INVALID_OBJECT = -11,
    KZR_ERROR_INVALID_PARAMETER = -12,
    KZR_ERROR_INVALID_TAG = -13,
    KZR_ERROR_INVALID_LIGHT = -14,
    KZR_ERROR_INVALID_CONTEXT = -15,
    KZR_ERROR_UNIMPLEMENTED = -16,
    KZR_ERROR_INVALID_API_VERSION = -17,
    KZR_ERROR_INTERNAL_ERROR = -18,
    KZR_ERROR_IO_ERROR = -19,
    KZR_ERROR_UNSUPPORTED_SHADER_PARAMETER_TYPE = -20,
    KZR_ERROR_MATERIAL_STACK_OVERFLOW = -21,
    KZR_ERROR_INVALID_PARAMETER_TYPE = -22,
    KZR_ERROR_UNSUPPORTED = -23
};

/* ------------------------------------------------------------------------ */
/* Context keys (kzr_context_info)                                           */
/* ------------------------------------------------------------------------ */

/* KZR_CONTEXT_ACTIVE_PLUGIN and KZR_CONTEXT_LAST_ERROR_MESSAGE are defined
 * in KaltorTypes.h. */
#define KZR_CONTEXT_CREATION_FLAGS 0x102u
#define KZR_CONTEXT_CACHE_PATH 0x103u
#define KZR_CONTEXT_RENDER_STATUS 0x104u
#define KZR_CONTEXT_RENDER_STATISTICS 0x105u
#define KZR_CONTEXT_DEVICE_COUNT 0x106u
#define KZR_CONTEXT_PARAMETER_COUNT 0x107u
#define KZR_CONTEXT_SCENE 0x109u
#define KZR_CONTEXT_ITERATIONS 0x10Bu
#define KZR_CONTEXT_IMAGE_FILTER_TYPE 0x10Cu
#define KZR_CONTEXT_IMAGE_FILTER_BOX_RADIUS 0x10Du
#define KZR_CONTEXT_IMAGE_FILTER_GAUSSIAN_RADIUS 0x10Eu
#define KZR_CONTEXT_IMAGE_FILTER_TRIANGLE_RADIUS 0x10Fu
#define KZR_CONTEXT_IMAGE_FILTER_MITCHELL_RADIUS 0x110u
#define KZR_CONTEXT_IMAGE_FILTER_LANCZOS_RADIUS 0x111u
#define KZR_CONTEXT_IMAGE_FILTER_BLACKMANHARRIS_RADIUS 0x112u
#define KZR_CONTEXT_TONE_MAPPING_TYPE 0x113u
#define KZR_CONTEXT_TONE_MAPPING_LINEAR_SCALE 0x114u
#define KZR_CONTEXT_TONE_MAPPING_PHOTO_LINEAR_SENSITIVITY 0x115u
#define KZR_CONTEXT_TONE_MAPPING_PHOTO_LINEAR_EXPOSURE 0x116u
#define KZR_CONTEXT_TONE_MAPPING_PHOTO_LINEAR_FSTOP 0x117u
#define KZR_CONTEXT_TONE_MAPPING_REINHARD02_PRE_SCALE 0x118u
#define KZR_CONTEXT_TONE_MAPPING_REINHARD02_POST_SCALE 0x119u
#define KZR_CONTEXT_TONE_MAPPING_REINHARD02_BURN 0x11Au
#define KZR_CONTEXT_MAX_RECURSION 0x11Bu
#define KZR_CONTEXT_RAY_CAST_EPISLON 0x11Cu
#define KZR_CONTEXT_RADIANCE_CLAMP 0x11Du
#define KZR_CONTEXT_X_FLIP 0x11Eu
#define KZR_CONTEXT_Y_FLIP 0x11Fu
#define KZR_CONTEXT_TEXTURE_GAMMA 0x120u
#define KZR_CONTEXT_PDF_THRESHOLD 0x121u
#define KZR_CONTEXT_RENDER_MODE 0x122u
#define KZR_CONTEXT_ROUGHNESS_CAP 0x123u
#define KZR_CONTEXT_DISPLAY_GAMMA 0x124u
#define KZR_CONTEXT_MATERIAL_STACK_SIZE 0x125u
#define KZR_CONTEXT_CLIPPING_PLANE 0x126u
#define KZR_CONTEXT_GPU0_NAME 0x127u
#define KZR_CONTEXT_GPU1_NAME 0x128u
#define KZR_CONTEXT_GPU2_NAME 0x129u
#define KZR_CONTEXT_GPU3_NAME 0x12Au
#define KZR_CONTEXT_CPU_NAME 0x12Bu
#define KZR_CONTEXT_GPU4_NAME 0x12Cu
#define KZR_CONTEXT_GPU5_NAME 0x12Du
#define KZR_CONTEXT_GPU6_NAME 0x12Eu
#define KZR_CONTEXT_GPU7_NAME 0x12Fu
#define KZR_CONTEXT_TONE_MAPPING_EXPONENTIAL_INTENSITY 0x130u
#define KZR_CONTEXT_FRAMECOUNT 0x131u
#define KZR_CONTEXT_TEXTURE_COMPRESSION 0x132u
#define KZR_CONTEXT_AO_RAY_LENGTH 0x133u
#define KZR_CONTEXT_OOC_TEXTURE_CACHE 0x134u
#define KZR_CONTEXT_PREVIEW 0x135u
#define KZR_CONTEXT_CPU_THREAD_LIMIT 0x136u
#define KZR_CONTEXT_MAX_DEPTH_DIFFUSE 0x138u
#define KZR_CONTEXT_MAX_DEPTH_GLOSSY 0x139u
#define KZR_CONTEXT_OOC_CACHE_PATH 0x13Au
#define KZR_CONTEXT_MAX_DEPTH_REFRACTION 0x13Bu
#define KZR_CONTEXT_MAX_DEPTH_GLOSSY_REFRACTION 0x13Cu
#define KZR_CONTEXT_RENDER_LAYER_MASK 0x13Du
#define KZR_CONTEXT_SINGLE_LEVEL_BVH_ENABLED 0x13Eu
#define KZR_CONTEXT_TRANSPARENT_BACKGROUND 0x13Fu
#define KZR_CONTEXT_MAX_DEPTH_SHADOW 0x140u
#define KZR_CONTEXT_API_VERSION 0x141u
#define KZR_CONTEXT_GPU8_NAME 0x142u
#define KZR_CONTEXT_GPU9_NAME 0x143u
#define KZR_CONTEXT_GPU10_NAME 0x144u
#define KZR_CONTEXT_GPU11_NAME 0x145u
#define KZR_CONTEXT_GPU12_NAME 0x146u
#define KZR_CONTEXT_GPU13_NAME 0x147u
#define KZR_CONTEXT_GPU14_NAME 0x148u
#define KZR_CONTEXT_GPU15_NAME 0x149u
#define KZR_CONTEXT_API_VERSION_MINOR 0x14Au
#define KZR_CONTEXT_METAL_PERFORMANCE_SHADER 0x14Bu
#define KZR_CONTEXT_USER_TEXTURE_0 0x14Cu
#define KZR_CONTEXT_USER_TEXTURE_1 0x14Du
#define KZR_CONTEXT_USER_TEXTURE_2 0x14Eu
#define KZR_CONTEXT_USER_TEXTURE_3 0x14Fu
#define KZR_CONTEXT_MIPMAP_LOD_OFFSET 0x150u
#define KZR_CONTEXT_AO_RAY_COUNT 0x151u
#define KZR_CONTEXT_SAMPLER_TYPE 0x152u
#define KZR_CONTEXT_ADAPTIVE_SAMPLING_TILE_SIZE 0x153u
#define KZR_CONTEXT_ADAPTIVE_SAMPLING_MIN_SPP 0x154u
#define KZR_CONTEXT_ADAPTIVE_SAMPLING_THRESHOLD 0x155u
#define KZR_CONTEXT_TILE_SIZE 0x156u
#define KZR_CONTEXT_LIST_CREATED_CAMERAS 0x157u
#define KZR_CONTEXT_LIST_CREATED_MATERIALNODES 0x158u
#define KZR_CONTEXT_LIST_CREATED_LIGHTS 0x159u
#define KZR_CONTEXT_LIST_CREATED_SHAPES 0x15Au
#define KZR_CONTEXT_LIST_CREATED_POSTEFFECTS 0x15Bu
#define KZR_CONTEXT_LIST_CREATED_HETEROVOLUMES 0x15Cu
#define KZR_CONTEXT_LIST_CREATED_GRIDS 0x15Du
#define KZR_CONTEXT_LIST_CREATED_BUFFERS 0x15Eu
#define KZR_CONTEXT_LIST_CREATED_IMAGES 0x15Fu
#define KZR_CONTEXT_LIST_CREATED_FRAMEBUFFERS 0x160u
#define KZR_CONTEXT_LIST_CREATED_SCENES 0x161u
#define KZR_CONTEXT_LIST_CREATED_CURVES 0x162u
#define KZR_CONTEXT_LIST_CREATED_MATERIALSYSTEM 0x163u
#define KZR_CONTEXT_LIST_CREATED_COMPOSITE 0x164u
#define KZR_CONTEXT_LIST_CREATED_LUT 0x165u
#define KZR_CONTEXT_AA_ENABLED 0x166u
#define KZR_CONTEXT_ACTIVE_PIXEL_COUNT 0x167u
#define KZR_CONTEXT_TRACING_ENABLED 0x168u
#define KZR_CONTEXT_TRACING_PATH 0x169u
#define KZR_CONTEXT_TILE_RECT 0x16Au
#define KZR_CONTEXT_PLUGIN_VERSION 0x16Bu
#define KZR_CONTEXT_RUSSIAN_ROULETTE_DEPTH 0x16Cu
#define KZR_CONTEXT_SHADOW_CATCHER_BAKING 0x16Du
#define KZR_CONTEXT_RENDER_UPDATE_CALLBACK_FUNC 0x16Eu
#define KZR_CONTEXT_RENDER_UPDATE_CALLBACK_DATA 0x16Fu
#define KZR_CONTEXT_TEXTURE_CACHE_PATH 0x170u
#define KZR_CONTEXT_OCIO_CONFIG_PATH 0x171u
#define KZR_CONTEXT_OCIO_RENDERING_COLOR_SPACE 0x172u
#define KZR_CONTEXT_CONTOUR_USE_OBJECTID 0x173u
#define KZR_CONTEXT_CONTOUR_USE_MATERIALID 0x174u
#define KZR_CONTEXT_CONTOUR_USE_NORMAL 0x175u
#define KZR_CONTEXT_CONTOUR_NORMAL_THRESHOLD 0x176u
#define KZR_CONTEXT_CONTOUR_LINEWIDTH_OBJECTID 0x177u
#define KZR_CONTEXT_CONTOUR_LINEWIDTH_MATERIALID 0x178u
#define KZR_CONTEXT_CONTOUR_LINEWIDTH_NORMAL 0x179u
#define KZR_CONTEXT_CONTOUR_ANTIALIASING 0x17Au
#define KZR_CONTEXT_GPUINTEGRATOR 0x17Bu
#define KZR_CONTEXT_CPUINTEGRATOR 0x17Cu
#define KZR_CONTEXT_BEAUTY_MOTION_BLUR 0x17Du
#define KZR_CONTEXT_COMPILE_CALLBACK_FUNC 0x601u
#define KZR_CONTEXT_COMPILE_CALLBACK_DATA 0x602u

/* Creation flags (kzr_creation_flags): the devices a context's engines use. */
typedef kzr_uint kzr_creation_flags;

#define KZR_CREATION_FLAGS_ENABLE_GPU0 0x1u
#define KZR_CREATION_FLAGS_ENABLE_GPU1 0x2u
#define KZR_CREATION_FLAGS_ENABLE_GPU2 0x4u
#define KZR_CREATION_FLAGS_ENABLE_GPU3 0x8u
#define KZR_CREATION_FLAGS_ENABLE_CPU 0x10u
#define KZR_CREATION_FLAGS_ENABLE_GL_INTEROP 0x20u
#define KZR_CREATION_FLAGS_ENABLE_GPU4 0x40u
#define KZR_CREATION_FLAGS_ENABLE_GPU5 0x80u
#define KZR_CREATION_FLAGS_ENABLE_GPU6 0x100u
#define KZR_CREATION_FLAGS_ENABLE_GPU7 0x200u
#define KZR_CREATION_FLAGS_ENABLE_GPU8 0x800u
#define KZR_CREATION_FLAGS_ENABLE_GPU9 0x1000u
#define KZR_CREATION_FLAGS_ENABLE_GPU10 0x2000u
#define KZR_CREATION_FLAGS_ENABLE_GPU11 0x4000u
#define KZR_CREATION_FLAGS_ENABLE_GPU12 0x8000u
#define KZR_CREATION_FLAGS_ENABLE_GPU13 0x10000u
#define KZR_CREATION_FLAGS_ENABLE_GPU14 0x20000u
#define KZR_CREATION_FLAGS_ENABLE_GPU15 0x40000u

/* Creation properties: an array of pointer-sized words read in pairs, key
 * then value, ended by a key word whose low 32 bits are zero. A value is the
 * 32-bit number, the pointer, or a pointer to the zero-terminated text,
 * according to the value type of the parameter the key names. */
typedef intptr_t kzr_context_properties_t;

/* ------------------------------------------------------------------------ */
/* Context parameters declared by the render engines                         */
/* ------------------------------------------------------------------------ */

typedef enum kzr_parameter_type {
    KZR_PARAMETER_TYPE_FLOAT = 1,         /* one float */
    KZR_PARAMETER_TYPE_FLOAT2 = 2,        /* two floats */
    KZR_PARAMETER_TYPE_FLOAT3 = 3,        /* three floats (stored as four) */
    KZR_PARAMETER_TYPE_FLOAT4 = 4,        /* four floats */
    KZR_PARAMETER_TYPE_IMAGE = 5,         /* an object, null by default */
    KZR_PARAMETER_TYPE_STRING = 6,        /* a text */
    KZR_PARAMETER_TYPE_MATERIAL_NODE = 7, /* an object, null by default */
    KZR_PARAMETER_TYPE_UINT = 8,          /* a 32-bit unsigned value */
    KZR_PARAMETER_TYPE_ULONG = 9,         /* a 64-bit unsigned value */
    KZR_PARAMETER_TYPE_LONGLONG = 10      /* a 64-bit signed value */
} kzr_parameter_type;

/* ------------------------------------------------------------------------ */
/* Render statistics (KZR_CONTEXT_RENDER_STATISTICS)                         */
/* ------------------------------------------------------------------------ */

typedef struct kzr_render_statistics {
    uint64_t gpuMemoryUsed;
    uint64_t gpuMemoryMax;
    uint64_t gpuMaxAllocationSize;
    uint64_t reserved;
} kzr_render_statistics;

/* ------------------------------------------------------------------------ */
/* Functions                                                                 */
/* ------------------------------------------------------------------------ */

/* Opens the render-engine library at `path` and registers it. Returns the new
 * plug-in id (0 for the first registration, then 1, 2, ...) or -1 when the
 * file cannot be opened or lacks CreateRendererInstance or
 * DeleteRendererInstance. Registering a file twice gives two ids. */
KZR_API int kzrRegisterPlugin(const char* path);

/* Creates a context with one render engine per listed plug-in id (ids that
 * are not registered are passed over). `api_version` must be KZR_API_VERSION.
 * `properties` (or null) sets context parameters at creation, read-only ones
 * included; `cache_path` may be null. The engine of the highest id is active
 * when creation ends. On failure *out_context is left untouched. */
KZR_API kzr_status kzrCreateContext(int api_version, const int* plugin_ids, size_t plugin_count,
                                    kzr_creation_flags creation_flags,
                                    const kzr_context_properties_t* const* properties, const char* cache_path,
                                    kzr_context_t* out_context);

#ifdef __cplusplus
} /* extern "C" */
#endif

#ifdef __cplusplus
static_assert(sizeof(kzr_render_statistics) == 32, "kzr_render_statistics is 32 bytes");
static_assert(sizeof(kzr_parameter_type) == 4, "enumerations are 32-bit");
static_assert(sizeof(kzr_context_properties_t) == sizeof(void*), "creation properties are pointer-sized words");
#else
_Static_assert(sizeof(kzr_render_statistics) == 32, "kzr_render_statistics is 32 bytes");
_Static_assert(sizeof(kzr_parameter_type) == 4, "enumerations are 32-bit");
_Static_assert(sizeof(kzr_context_properties_t) == sizeof(void*), "creation properties are pointer-sized words");
#endif

#endif /* KALTOR_H */
