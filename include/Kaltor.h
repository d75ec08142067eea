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

/* Keeps a symbol exported even when the library is built with -fvisibility=hidden; a function
   declared without it could then not be linked by a host. The attribute is GCC and Clang syntax.
   KZRStringIDMapper.h includes this header and puts the same macro on its C++ class, so a change
   here reaches that class too. */
#define KZR_API __attribute__((visibility("default")))

/* ------------------------------------------------------------------------ */
/* Interface version                                                         */
/* ------------------------------------------------------------------------ */

/* The version kzrCreateContext requires as its first argument. */
#define KZR_VERSION_MAJOR_MINOR_REVISION 0x00200107
/* Kept apart from KZR_API_VERSION, so a new build number alone does not change what a host passes
   to kzrCreateContext. The literal is above 0x7fffffff and therefore has an unsigned type; a
   signed 32-bit int cannot hold its value. */
#define KZR_VERSION_BUILD 0x82ef93e4
/* Expands to 0x00200107, which is 2097415 and fits the signed kzr_int that kzrCreateContext takes.
   The number is compiled into the host, so the value passed is that of the header the host was
   built with, not that of the library it happens to load. */
#define KZR_API_VERSION KZR_VERSION_MAJOR_MINOR_REVISION

/* ------------------------------------------------------------------------ */
/* Status codes                                                              */
/* ------------------------------------------------------------------------ */

typedef int kzr_status;

/* -4 is not assigned. A render engine may report a negative code outside this
 * list; it reaches the host unchanged. */
enum {
    /* The one success value, so a host compares with KZR_SUCCESS or tests for non-zero. A switch
       over the names below still needs a default branch, because an engine's own code can arrive
       through the same kzr_status, which is a plain int and not this enumeration. */
    KZR_SUCCESS = 0,
    KZR_ERROR_COMPUTE_API_NOT_SUPPORTED = -1,
    KZR_ERROR_OUT_OF_SYSTEM_MEMORY = -2,
    KZR_ERROR_OUT_OF_VIDEO_MEMORY = -3,
    /* The values jump from -3 to -5 here. A table of texts indexed by the negated status needs an
       empty slot 4: with it, -5 finds slot 5; without it, the text of this code and of each code
       after it shifts by one. */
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
    /* The numbers are compiled into hosts, so a further code belongs after -23; renumbering the
       list or squeezing a name in between would change what an already built host understands by a
       status. */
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
/* The next key is 0x109, and after that 0x10B: 0x108 and 0x10A have no name in this list. Code
   that walks the numeric range has to expect values without a name. */
#define KZR_CONTEXT_PARAMETER_COUNT 0x107u
#define KZR_CONTEXT_SCENE 0x109u
#define KZR_CONTEXT_ITERATIONS 0x10Bu
/* There is no common radius key. Box, Gaussian, triangle, Mitchell, Lanczos and Blackman-Harris
   each have their own, 0x10D to 0x112, so a host that switches the filter type also has to switch
   the key under which it writes the radius. */
#define KZR_CONTEXT_IMAGE_FILTER_TYPE 0x10Cu
#define KZR_CONTEXT_IMAGE_FILTER_BOX_RADIUS 0x10Du
#define KZR_CONTEXT_IMAGE_FILTER_GAUSSIAN_RADIUS 0x10Eu
#define KZR_CONTEXT_IMAGE_FILTER_TRIANGLE_RADIUS 0x10Fu
#define KZR_CONTEXT_IMAGE_FILTER_MITCHELL_RADIUS 0x110u
#define KZR_CONTEXT_IMAGE_FILTER_LANCZOS_RADIUS 0x111u
#define KZR_CONTEXT_IMAGE_FILTER_BLACKMANHARRIS_RADIUS 0x112u
/* The keys of the linear, photo-linear and Reinhard operators follow directly as 0x114 to 0x11A,
   but the intensity of the exponential operator sits at 0x130. A range test on this block would
   miss it. */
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
/* The key of a GPU name cannot be computed with one offset, because the numbers come in three
   runs. GPU n is 0x127 + n for n from 0 to 3, 0x128 + n for 4 to 7 and 0x13A + n for 8 to 15. GPU
   5 is thus 0x12D and GPU 8 is 0x142. */
#define KZR_CONTEXT_GPU0_NAME 0x127u
#define KZR_CONTEXT_GPU1_NAME 0x128u
#define KZR_CONTEXT_GPU2_NAME 0x129u
#define KZR_CONTEXT_GPU3_NAME 0x12Au
/* Sits between the names of GPU 3 and GPU 4. A loop that simply adds 4 to the key of GPU 0 gets
   0x12B, which is the CPU's name and not that of the fifth GPU. */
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
/* 0x137 has no name in this list; the depth limits start at 0x138. */
#define KZR_CONTEXT_CPU_THREAD_LIMIT 0x136u
#define KZR_CONTEXT_MAX_DEPTH_DIFFUSE 0x138u
#define KZR_CONTEXT_MAX_DEPTH_GLOSSY 0x139u
/* A path in the middle of the depth limits. The limits are 0x138, 0x139, 0x13B, 0x13C and 0x140,
   so a loop from 0x138 to 0x13C that writes an unsigned value to each key would also hit this one. */
#define KZR_CONTEXT_OOC_CACHE_PATH 0x13Au
#define KZR_CONTEXT_MAX_DEPTH_REFRACTION 0x13Bu
#define KZR_CONTEXT_MAX_DEPTH_GLOSSY_REFRACTION 0x13Cu
#define KZR_CONTEXT_RENDER_LAYER_MASK 0x13Du
#define KZR_CONTEXT_SINGLE_LEVEL_BVH_ENABLED 0x13Eu
#define KZR_CONTEXT_TRANSPARENT_BACKGROUND 0x13Fu
#define KZR_CONTEXT_MAX_DEPTH_SHADOW 0x140u
#define KZR_CONTEXT_API_VERSION 0x141u
/* Start of the third run of GPU names, 0x142 to 0x149, which is contiguous for GPU 8 to GPU 15. */
#define KZR_CONTEXT_GPU8_NAME 0x142u
#define KZR_CONTEXT_GPU9_NAME 0x143u
#define KZR_CONTEXT_GPU10_NAME 0x144u
#define KZR_CONTEXT_GPU11_NAME 0x145u
#define KZR_CONTEXT_GPU12_NAME 0x146u
#define KZR_CONTEXT_GPU13_NAME 0x147u
#define KZR_CONTEXT_GPU14_NAME 0x148u
#define KZR_CONTEXT_GPU15_NAME 0x149u
/* Not next to KZR_CONTEXT_API_VERSION, which is 0x141; the names of GPU 8 to 15 lie between them.
   A host that wants both parts of the version makes two queries. */
#define KZR_CONTEXT_API_VERSION_MINOR 0x14Au
#define KZR_CONTEXT_METAL_PERFORMANCE_SHADER 0x14Bu
/* The four user textures are contiguous, so texture n is 0x14C + n for n from 0 to 3. The bound
   matters: n = 4 gives 0x150, which is already the mipmap offset key. */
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
/* Opens an unbroken run of fifteen list keys, one per kind of object, from 0x157 for cameras to
   0x165 for LUTs. The length of a list is not fixed, so the size query with a null buffer comes
   first and the buffer is allocated from its answer. */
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
/* This switch and the folder under the next key differ in value type: the switch goes through the
   1u setter and the folder through the string setter. That is why starting a trace into a chosen
   folder takes two calls. */
#define KZR_CONTEXT_TRACING_ENABLED 0x168u
#define KZR_CONTEXT_TRACING_PATH 0x169u
#define KZR_CONTEXT_TILE_RECT 0x16Au
#define KZR_CONTEXT_PLUGIN_VERSION 0x16Bu
#define KZR_CONTEXT_RUSSIAN_ROULETTE_DEPTH 0x16Cu
#define KZR_CONTEXT_SHADOW_CATCHER_BAKING 0x16Du
/* The function and its data are two separate keys and no call in this interface sets both
   together. A host that replaces the pair passes through a state in which one is new and the other
   old, so it should do so while nothing is rendering. */
#define KZR_CONTEXT_RENDER_UPDATE_CALLBACK_FUNC 0x16Eu
#define KZR_CONTEXT_RENDER_UPDATE_CALLBACK_DATA 0x16Fu
#define KZR_CONTEXT_TEXTURE_CACHE_PATH 0x170u
#define KZR_CONTEXT_OCIO_CONFIG_PATH 0x171u
#define KZR_CONTEXT_OCIO_RENDERING_COLOR_SPACE 0x172u
/* Object id, material id and normal each have a switch at 0x173 to 0x175 and a line width at 0x177
   to 0x179, in the same order. The width key is the switch key plus 4: material id is 0x174 and
   its width is 0x178. The slot between the two groups, 0x176, is the threshold of the normal test. */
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
/* The last key of the 0x1xx block. The compile callback keys that follow lie far away at 0x601 and
   0x602, so an array indexed by key, or a check against this value as the upper end, does not
   cover the whole list. */
#define KZR_CONTEXT_BEAUTY_MOTION_BLUR 0x17Du
/* As with the render update callback, function and data are set under two keys, so replacing both
   takes two calls. */
#define KZR_CONTEXT_COMPILE_CALLBACK_FUNC 0x601u
#define KZR_CONTEXT_COMPILE_CALLBACK_DATA 0x602u

/* Creation flags (kzr_creation_flags): the devices a context's engines use. */
typedef kzr_uint kzr_creation_flags;

/* One bit per device, combined with bitwise or: GPU 0, GPU 4 and the CPU together are 0x1 | 0x40 |
   0x10 = 0x51. The bit is not simply 1 << n. It is 1 << n for GPU 0 to 3, 1 << (n + 2) for 4 to 7
   and 1 << (n + 3) for 8 to 15. */
#define KZR_CREATION_FLAGS_ENABLE_GPU0 0x1u
#define KZR_CREATION_FLAGS_ENABLE_GPU1 0x2u
#define KZR_CREATION_FLAGS_ENABLE_GPU2 0x4u
#define KZR_CREATION_FLAGS_ENABLE_GPU3 0x8u
/* Takes bit 4, the place a fifth GPU would have under a plain shift. A host that computes 1 << 4
   for GPU 4 would turn on the CPU instead. */
#define KZR_CREATION_FLAGS_ENABLE_CPU 0x10u
/* Shares the mask with the device bits but names no device. Counting the bits set in the flags
   therefore overstates the number of devices whenever this one is present; mask it out first. */
#define KZR_CREATION_FLAGS_ENABLE_GL_INTEROP 0x20u
#define KZR_CREATION_FLAGS_ENABLE_GPU4 0x40u
#define KZR_CREATION_FLAGS_ENABLE_GPU5 0x80u
#define KZR_CREATION_FLAGS_ENABLE_GPU6 0x100u
/* The last GPU bit before a gap: 0x400 has no name here, and GPU 8 continues at 0x800. This is why
   the shift grows from n + 2 to n + 3: GPU 7 is 1 << 9 and GPU 8 is 1 << 11. */
#define KZR_CREATION_FLAGS_ENABLE_GPU7 0x200u
#define KZR_CREATION_FLAGS_ENABLE_GPU8 0x800u
#define KZR_CREATION_FLAGS_ENABLE_GPU9 0x1000u
#define KZR_CREATION_FLAGS_ENABLE_GPU10 0x2000u
#define KZR_CREATION_FLAGS_ENABLE_GPU11 0x4000u
#define KZR_CREATION_FLAGS_ENABLE_GPU12 0x8000u
#define KZR_CREATION_FLAGS_ENABLE_GPU13 0x10000u
#define KZR_CREATION_FLAGS_ENABLE_GPU14 0x20000u
/* The highest flag, bit 18. The bits of all sixteen GPUs together are 0xF | 0x3C0 | 0x7F800 =
   0x7FBCF, which leaves out the CPU, the OpenGL bit and the unnamed 0x400. */
#define KZR_CREATION_FLAGS_ENABLE_GPU15 0x40000u

/* Creation properties: an array of pointer-sized words read in pairs, key
 * then value, ended by a key word whose low 32 bits are zero. A value is the
 * 32-bit number, the pointer, or a pointer to the zero-terminated text,
 * according to the value type of the parameter the key names. */
typedef intptr_t kzr_context_properties_t;

/* ------------------------------------------------------------------------ */
/* Context parameters declared by the render engines                         */
/* ------------------------------------------------------------------------ */

typedef KZR_OPEN_ENUM(kzr_parameter_type) {
    /* The type decides how a value is set and how many bytes a query of it returns. There are
       by-key setters for one, three and four floats, an unsigned value, a text and a pointer; the
       two object types go through the pointer form. Zero is not a type, so a variable set to zero
       can stand for one not yet read. */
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
    /* The four counters are eight bytes each, so the structure has no padding and its layout is
       the same for C and C++ hosts. The order of the members is part of the binary interface,
       because the library fills the host's buffer as raw bytes. */
    uint64_t gpuMemoryUsed;
    uint64_t gpuMemoryMax;
    uint64_t gpuMaxAllocationSize;
    /* Brings the structure to 32 bytes. Removing it would make it 24 bytes, trip the assertion at
       the end of this header and make a host's buffer too small for the statistics query. */
    uint64_t reserved;
} kzr_render_statistics;

/* ------------------------------------------------------------------------ */
/* Keys and types of the queries                                             */
/* ------------------------------------------------------------------------ */

/* kzrContextGetParameterInfo: what to report of a declared parameter. */
typedef kzr_uint kzr_parameter_info;

/* Leads from a position to a key. kzrContextGetParameterInfo addresses a parameter by index, while
   the setters and kzrContextGetInfo want its key, so a host that lists the parameters reads this
   first for each index. */
#define KZR_PARAMETER_ID 0x1201u          /* its kzr_context_info key, 4 bytes */
/* To be read before KZR_PARAMETER_VALUE, since the bytes of the value mean nothing without it:
   four bytes may be one float or one unsigned number. */
#define KZR_PARAMETER_TYPE 0x1203u        /* its kzr_parameter_type, 4 bytes */
#define KZR_PARAMETER_DESCRIPTION 0x1204u /* its description, zero-terminated */
/* The size differs from one parameter to the next, and a text has no fixed length, so ask with a
   null buffer first and allocate what is reported. */
#define KZR_PARAMETER_VALUE 0x1205u       /* its current value, by type */

/* Material-node inputs (by key) and what kzrMaterialNodeGetInputInfo reports
 * of one input. */
typedef kzr_uint kzr_material_node_input;
/* The key of an input and the question asked about an input are both plain kzr_uint. The compiler
   does not notice when one is passed for the other, and C++ cannot overload on the two. */
typedef kzr_uint kzr_material_node_input_info;

/* Has the same value as KZR_MATERIAL_NODE_INPUT_NAME, so the number alone does not tell which is
   meant; the function it is passed to has to. A single switch cannot have a case for both names,
   because duplicate case values do not compile. */
#define KZR_MATERIAL_NODE_INPUT_COUNT 0x1103u
#define KZR_MATERIAL_NODE_INPUT_NAME 0x1103u
#define KZR_MATERIAL_NODE_INPUT_DESCRIPTION 0x1105u /* not answered */
/* How many bytes arrive depends on the kind of the input, so query KZR_MATERIAL_NODE_INPUT_TYPE
   first or ask for the size with a null buffer. */
#define KZR_MATERIAL_NODE_INPUT_VALUE 0x1106u
#define KZR_MATERIAL_NODE_INPUT_TYPE 0x1107u

/* The value kind of an input (KZR_MATERIAL_NODE_INPUT_TYPE). */
typedef kzr_uint kzr_material_node_input_type;

/* The kinds start at 1, which leaves 0 free for a kind not yet read. They also name the matching
   setter: 1 goes with the F form, 2 with U, 3 with N, 4 with ImageData and 5 with BufferData. */
#define KZR_MATERIAL_NODE_INPUT_TYPE_FLOAT4 1u /* four floats */
#define KZR_MATERIAL_NODE_INPUT_TYPE_UINT 2u   /* an unsigned 32-bit value */
/* A handle read back from such an input can be null, so code that follows connections from node to
   node has to test it before going further. */
#define KZR_MATERIAL_NODE_INPUT_TYPE_NODE 3u   /* a material node, or not connected */
#define KZR_MATERIAL_NODE_INPUT_TYPE_IMAGE 4u  /* an image */
#define KZR_MATERIAL_NODE_INPUT_TYPE_BUFFER 5u /* a buffer */

/* Input keys: the key under which a material node holds an input. Which
 * inputs a node has is decided by the render engine for the node's kind. */
#define KZR_MATERIAL_INPUT_COLOR                                   0u
/* The key before this one, KZR_MATERIAL_INPUT_COLOR, is 0, so zero is a real input and cannot
   stand for "none". KZRStringIDMapper reports an unknown name with all 32 bits set for that
   reason, and a test for zero would mistake the plain colour input for a failure. */
#define KZR_MATERIAL_INPUT_COLOR0                                  1u
/* Numbered colours are not contiguous: COLOR0 and COLOR1 are 1 and 2, but COLOR2 and COLOR3 are 23
   and 24. Adding 2 to the key of COLOR0 gives 3, which is the normal input. */
#define KZR_MATERIAL_INPUT_COLOR1                                  2u
#define KZR_MATERIAL_INPUT_NORMAL                                  3u
#define KZR_MATERIAL_INPUT_UV                                      4u
#define KZR_MATERIAL_INPUT_DATA                                    5u
#define KZR_MATERIAL_INPUT_ROUGHNESS                               6u
#define KZR_MATERIAL_INPUT_IOR                                     7u
#define KZR_MATERIAL_INPUT_ROUGHNESS_X                             8u
#define KZR_MATERIAL_INPUT_ROUGHNESS_Y                             9u
#define KZR_MATERIAL_INPUT_ROTATION                                10u
#define KZR_MATERIAL_INPUT_WEIGHT                                  11u
#define KZR_MATERIAL_INPUT_OP                                      12u
#define KZR_MATERIAL_INPUT_INVEC                                   13u
#define KZR_MATERIAL_INPUT_UV_SCALE                                14u
#define KZR_MATERIAL_INPUT_VALUE                                   15u
#define KZR_MATERIAL_INPUT_REFLECTANCE                             16u
#define KZR_MATERIAL_INPUT_SCALE                                   17u
#define KZR_MATERIAL_INPUT_SIGMAS                                  18u
#define KZR_MATERIAL_INPUT_SIGMAA                                  19u
#define KZR_MATERIAL_INPUT_EMISSION                                20u
#define KZR_MATERIAL_INPUT_G                                       21u
#define KZR_MATERIAL_INPUT_MULTISCATTER                            22u
#define KZR_MATERIAL_INPUT_COLOR2                                  23u
#define KZR_MATERIAL_INPUT_COLOR3                                  24u
#define KZR_MATERIAL_INPUT_ANISOTROPIC                             25u
#define KZR_MATERIAL_INPUT_FRONTFACE                               26u
#define KZR_MATERIAL_INPUT_BACKFACE                                27u
#define KZR_MATERIAL_INPUT_ORIGIN                                  28u
#define KZR_MATERIAL_INPUT_ZAXIS                                   29u
#define KZR_MATERIAL_INPUT_XAXIS                                   30u
#define KZR_MATERIAL_INPUT_THRESHOLD                               31u
#define KZR_MATERIAL_INPUT_OFFSET                                  32u
#define KZR_MATERIAL_INPUT_UV_TYPE                                 33u
#define KZR_MATERIAL_INPUT_RADIUS                                  34u
#define KZR_MATERIAL_INPUT_SIDE                                    35u
#define KZR_MATERIAL_INPUT_CAUSTICS                                36u
#define KZR_MATERIAL_INPUT_TRANSMISSION_COLOR                      37u
#define KZR_MATERIAL_INPUT_THICKNESS                               38u
/* The inputs with a bare number are contiguous, so input n is 39 + n for n from 0 to 4; n = 5
   would give 44, the Schlick approximation switch. */
#define KZR_MATERIAL_INPUT_0                                       39u
#define KZR_MATERIAL_INPUT_1                                       40u
#define KZR_MATERIAL_INPUT_2                                       41u
#define KZR_MATERIAL_INPUT_3                                       42u
#define KZR_MATERIAL_INPUT_4                                       43u
#define KZR_MATERIAL_INPUT_SCHLICK_APPROXIMATION                   44u
#define KZR_MATERIAL_INPUT_APPLYSURFACE                            45u
#define KZR_MATERIAL_INPUT_TANGENT                                 46u
#define KZR_MATERIAL_INPUT_DISTRIBUTION                            47u
#define KZR_MATERIAL_INPUT_BASE                                    48u
#define KZR_MATERIAL_INPUT_TINT                                    49u
#define KZR_MATERIAL_INPUT_EXPONENT                                50u
#define KZR_MATERIAL_INPUT_AMPLITUDE                               51u
#define KZR_MATERIAL_INPUT_PIVOT                                   52u
#define KZR_MATERIAL_INPUT_POSITION                                53u
#define KZR_MATERIAL_INPUT_AMOUNT                                  54u
#define KZR_MATERIAL_INPUT_AXIS                                    55u
#define KZR_MATERIAL_INPUT_LUMACOEFF                               56u
#define KZR_MATERIAL_INPUT_REFLECTIVITY                            57u
#define KZR_MATERIAL_INPUT_EDGE_COLOR                              58u
#define KZR_MATERIAL_INPUT_VIEW_DIRECTION                          59u
#define KZR_MATERIAL_INPUT_INTERIOR                                60u
#define KZR_MATERIAL_INPUT_OCTAVES                                 61u
#define KZR_MATERIAL_INPUT_LACUNARITY                              62u
/* End of the dense range 0 to 63. The remaining keys start at 0x901, so an array of 64 entries
   covers only the inputs up to here, and a table meant for every key has to be a map or use
   separate ranges. */
#define KZR_MATERIAL_INPUT_DIMINISH                                63u
/* The raster inputs run from 0x901 to 0x90D, with 0x909 unnamed between the sheen tint and the
   clear coat. Several share a word with an input of the dense range, such as roughness at 6 and
   0x902, but they are different keys and setting one does not address the other. */
#define KZR_MATERIAL_INPUT_RASTER_METALLIC                         0x901u
#define KZR_MATERIAL_INPUT_RASTER_ROUGHNESS                        0x902u
#define KZR_MATERIAL_INPUT_RASTER_SUBSURFACE                       0x903u
#define KZR_MATERIAL_INPUT_RASTER_ANISOTROPIC                      0x904u
#define KZR_MATERIAL_INPUT_RASTER_SPECULAR                         0x905u
#define KZR_MATERIAL_INPUT_RASTER_SPECULARTINT                     0x906u
#define KZR_MATERIAL_INPUT_RASTER_SHEEN                            0x907u
#define KZR_MATERIAL_INPUT_RASTER_SHEENTINT                        0x908u
#define KZR_MATERIAL_INPUT_RASTER_CLEARCOAT                        0x90Au
#define KZR_MATERIAL_INPUT_RASTER_CLEARCOATGLOSS                   0x90Bu
#define KZR_MATERIAL_INPUT_RASTER_COLOR                            0x90Cu
#define KZR_MATERIAL_INPUT_RASTER_NORMAL                           0x90Du
/* The uber inputs run from 0x910 to 0x93E, with 0x936 unnamed. The order follows the layers only
   in part: the diffuse colour is here while the diffuse weight is 0x927, so the layer of an input
   cannot be told from a range of numbers. */
#define KZR_MATERIAL_INPUT_UBER_DIFFUSE_COLOR                      0x910u
#define KZR_MATERIAL_INPUT_UBER_DIFFUSE_ROUGHNESS                  0x911u
#define KZR_MATERIAL_INPUT_UBER_DIFFUSE_NORMAL                     0x912u
/* The reflection inputs lie in three places: 0x913 to 0x919, then 0x928 and 0x929 for weight and
   normal, and 0x93E for the dielectric reflectance. Code that copies or resets a whole layer has
   to list the keys one by one. */
#define KZR_MATERIAL_INPUT_UBER_REFLECTION_COLOR                   0x913u
#define KZR_MATERIAL_INPUT_UBER_REFLECTION_ROUGHNESS               0x914u
#define KZR_MATERIAL_INPUT_UBER_REFLECTION_ANISOTROPY              0x915u
#define KZR_MATERIAL_INPUT_UBER_REFLECTION_ANISOTROPY_ROTATION     0x916u
#define KZR_MATERIAL_INPUT_UBER_REFLECTION_MODE                    0x917u
#define KZR_MATERIAL_INPUT_UBER_REFLECTION_IOR                     0x918u
#define KZR_MATERIAL_INPUT_UBER_REFLECTION_METALNESS               0x919u
#define KZR_MATERIAL_INPUT_UBER_REFRACTION_COLOR                   0x91Au
#define KZR_MATERIAL_INPUT_UBER_REFRACTION_ROUGHNESS               0x91Bu
#define KZR_MATERIAL_INPUT_UBER_REFRACTION_IOR                     0x91Cu
#define KZR_MATERIAL_INPUT_UBER_REFRACTION_THIN_SURFACE            0x91Du
#define KZR_MATERIAL_INPUT_UBER_COATING_COLOR                      0x91Eu
#define KZR_MATERIAL_INPUT_UBER_COATING_ROUGHNESS                  0x91Fu
#define KZR_MATERIAL_INPUT_UBER_COATING_MODE                       0x920u
#define KZR_MATERIAL_INPUT_UBER_COATING_IOR                        0x921u
#define KZR_MATERIAL_INPUT_UBER_COATING_METALNESS                  0x922u
#define KZR_MATERIAL_INPUT_UBER_COATING_NORMAL                     0x923u
#define KZR_MATERIAL_INPUT_UBER_EMISSION_COLOR                     0x924u
#define KZR_MATERIAL_INPUT_UBER_EMISSION_WEIGHT                    0x925u
#define KZR_MATERIAL_INPUT_UBER_TRANSPARENCY                       0x926u
/* From here to 0x92F, weights and other later inputs of the diffuse, reflection, refraction and
   coating layers are mixed in with each other, apart from the first keys of those layers. */
#define KZR_MATERIAL_INPUT_UBER_DIFFUSE_WEIGHT                     0x927u
#define KZR_MATERIAL_INPUT_UBER_REFLECTION_WEIGHT                  0x928u
#define KZR_MATERIAL_INPUT_UBER_REFLECTION_NORMAL                  0x929u
#define KZR_MATERIAL_INPUT_UBER_REFRACTION_WEIGHT                  0x92Au
#define KZR_MATERIAL_INPUT_UBER_REFRACTION_NORMAL                  0x92Bu
#define KZR_MATERIAL_INPUT_UBER_REFRACTION_ABSORPTION_COLOR        0x92Cu
#define KZR_MATERIAL_INPUT_UBER_REFRACTION_ABSORPTION_DISTANCE     0x92Du
#define KZR_MATERIAL_INPUT_UBER_REFRACTION_CAUSTICS                0x92Eu
#define KZR_MATERIAL_INPUT_UBER_COATING_WEIGHT                     0x92Fu
#define KZR_MATERIAL_INPUT_UBER_COATING_TRANSMISSION_COLOR         0x930u
#define KZR_MATERIAL_INPUT_UBER_COATING_THICKNESS                  0x931u
#define KZR_MATERIAL_INPUT_UBER_SHEEN                              0x932u
#define KZR_MATERIAL_INPUT_UBER_SHEEN_TINT                         0x933u
#define KZR_MATERIAL_INPUT_UBER_SHEEN_WEIGHT                       0x934u
#define KZR_MATERIAL_INPUT_UBER_EMISSION_MODE                      0x935u
/* Opens the five subsurface keys, 0x937 to 0x93B, which are contiguous, unlike those of the
   reflection or refraction layers. */
#define KZR_MATERIAL_INPUT_UBER_SSS_SCATTER_COLOR                  0x937u
#define KZR_MATERIAL_INPUT_UBER_SSS_SCATTER_DISTANCE               0x938u
#define KZR_MATERIAL_INPUT_UBER_SSS_SCATTER_DIRECTION              0x939u
#define KZR_MATERIAL_INPUT_UBER_SSS_WEIGHT                         0x93Au
#define KZR_MATERIAL_INPUT_UBER_SSS_MULTISCATTER                   0x93Bu
#define KZR_MATERIAL_INPUT_UBER_BACKSCATTER_WEIGHT                 0x93Cu
#define KZR_MATERIAL_INPUT_UBER_BACKSCATTER_COLOR                  0x93Du
/* The highest input key. The keys are compiled into hosts, so a further input can take a number
   after 0x93E without disturbing the ones in use. */
#define KZR_MATERIAL_INPUT_UBER_REFLECTION_DIELECTRIC_REFLECTANCE  0x93Eu

/* The kind of material system kzrContextCreateMaterialSystem makes. */
typedef kzr_uint kzr_material_system_type;

/* ------------------------------------------------------------------------ */
/* Functions                                                                 */
/* ------------------------------------------------------------------------ */

/* Every function but kzrRegisterPlugin returns a status. A null first handle
 * is answered with KZR_ERROR_INVALID_PARAMETER before anything else happens
 * and leaves no last-error text. Queries (the *GetInfo functions) take the
 * key, the size of the caller's buffer, the buffer and a pointer that
 * receives the size of the value; a null buffer asks for the size only and a
 * buffer that is too small fails with KZR_ERROR_INVALID_PARAMETER.
 *
 * kzrRegisterPlugin opens the render-engine library at `path` and returns the
 * new plug-in id (0, 1, ...) or -1 when the file cannot be opened or lacks
 * CreateRendererInstance or DeleteRendererInstance. kzrCreateContext needs
 * KZR_API_VERSION as `api_version` and makes one engine per listed plug-in
 * id; the engine of the highest id is active when creation ends.
 *
 * kzrContextGetInfo answers KZR_CONTEXT_API_VERSION and
 * KZR_CONTEXT_API_VERSION_MINOR also without a context, and
 * kzrContextSetParameterByKey1u(null, KZR_CONTEXT_TRACING_ENABLED, on) and
 * kzrContextSetParameterByKeyString(null, KZR_CONTEXT_TRACING_PATH, folder)
 * switch the call trace without a context. */

/* ------------------------------------------------------------------------ */
/* Plug-in registration and context creation                                */
/* ------------------------------------------------------------------------ */

KZR_API int kzrRegisterPlugin(const char* path);
/* The ids come from kzrRegisterPlugin, so registration comes first, and its -1 has to be caught
   before it reaches the list. With ids {2, 0} the engine of id 2 ends up active whatever the
   order; kzrContextSetActivePlugin changes that. `properties` points to pointers to property
   lists, not to a list. In {k1, 0, k2, 5, 0} the second word is a value and does not end the list;
   only a zero in key position does. */
KZR_API kzr_status kzrCreateContext(kzr_int api_version, const kzr_int* plugin_ids, size_t plugin_count,
    kzr_creation_flags creation_flags, const kzr_context_properties_t* const* properties,
    const char* cache_path, kzr_context_t* out_context);

/* ------------------------------------------------------------------------ */
/* Context parameters and queries                                           */
/* ------------------------------------------------------------------------ */

KZR_API kzr_status kzrContextGetParameterInfo(kzr_context_t context, kzr_int index, kzr_parameter_info info,
    size_t size, void* data, size_t* size_ret);
/* The function called, not the key, fixes the type of the value. A host that learns of a parameter
   at run time reads KZR_PARAMETER_TYPE and picks the setter from that. */
KZR_API kzr_status kzrContextSetParameterByKey1f(kzr_context_t context, kzr_context_info key, kzr_float x);
KZR_API kzr_status kzrContextSetParameterByKey3f(kzr_context_t context, kzr_context_info key, kzr_float x,
    kzr_float y, kzr_float z);
KZR_API kzr_status kzrContextSetParameterByKey4f(kzr_context_t context, kzr_context_info key, kzr_float x,
    kzr_float y, kzr_float z, kzr_float w);
/* The way to set parameters whose value is an object or an address, such as images, material nodes
   and callbacks. The value is an untyped pointer, so the compiler accepts the address of a handle
   variable just as readily as the handle itself; it is the handle that is meant. */
KZR_API kzr_status kzrContextSetParameterByKeyPtr(kzr_context_t context, kzr_context_info key, void* value);
/* Also the setter for switches and enumerated values. C and C++ convert a floating-point argument
   silently, so 0.5 passed here arrives as 0; a fractional value belongs in the 1f form. */
KZR_API kzr_status kzrContextSetParameterByKey1u(kzr_context_t context, kzr_context_info key, kzr_uint value);
KZR_API kzr_status kzrContextSetParameterByKeyString(kzr_context_t context, kzr_context_info key,
    const char* value);

/* The context-parameter setters by name: the name is lower-cased and looked
 * up in the library's table of parameter names, then the by-key setter runs.
 * A name that is not there returns KZR_ERROR_INVALID_PARAMETER and leaves the
 * last error as it was; the name is resolved before the context is looked at,
 * so "tracing" and "tracingfolder" work without a context. */
KZR_API kzr_status kzrContextSetParameter1u(kzr_context_t context, const char* name, kzr_uint value);
/* Parameters that hold a pointer have no by-name setter; the by-name forms cover one unsigned
   value, one, three or four floats and a text. Such a parameter has to be set by its key through
   kzrContextSetParameterByKeyPtr. */
KZR_API kzr_status kzrContextSetParameter1f(kzr_context_t context, const char* name, kzr_float x);
KZR_API kzr_status kzrContextSetParameter3f(kzr_context_t context, const char* name, kzr_float x, kzr_float y,
    kzr_float z);
KZR_API kzr_status kzrContextSetParameter4f(kzr_context_t context, const char* name, kzr_float x, kzr_float y,
    kzr_float z, kzr_float w);
/* Both arguments are texts, name first and value second, so swapping them compiles. The swapped
   call looks the value up as a name, which normally fails with KZR_ERROR_INVALID_PARAMETER; the
   last-error text read afterwards would still describe some earlier failure. */
KZR_API kzr_status kzrContextSetParameterString(kzr_context_t context, const char* name, const char* value);

/* For a value of unknown length call it twice: first with a null buffer to learn the size, then
   with a buffer of that size. For a fixed one, pass the size of the structure: the render
   statistics need 32 bytes, and a buffer of 24 is refused. The last-error text belongs to the
   context, so read it before another failing call on the same context replaces it. */
KZR_API kzr_status kzrContextGetInfo(kzr_context_t context, kzr_context_info key, size_t size, void* data,
    size_t* size_ret);
/* Internal parameters are addressed by a number and a name together. The number is a plain
   kzr_uint in the signature and not a kzr_context_info, unlike the key of the setters above. */
KZR_API kzr_status kzrContextSetInternalParameter4f(kzr_context_t context, kzr_uint number, const char* name,
    kzr_float x, kzr_float y, kzr_float z, kzr_float w);
KZR_API kzr_status kzrContextSetInternalParameter1u(kzr_context_t context, kzr_uint number, const char* name,
    kzr_uint value);
/* The size travels with the data because the pointer is untyped; nothing else tells the library
   where the block ends. */
KZR_API kzr_status kzrContextSetInternalParameterBuffer(kzr_context_t context, kzr_uint number,
    const char* name, const void* data, size_t size);
/* Returns the four floats through four separate pointers, not through an array, so there is no
   size to pass and the buffer rules of the *GetInfo functions do not come into play. */
KZR_API kzr_status kzrContextGetInternalParameter4f(kzr_context_t context, kzr_uint number, const char* name,
    kzr_float* x, kzr_float* y, kzr_float* z, kzr_float* w);
KZR_API kzr_status kzrContextGetInternalParameter1u(kzr_context_t context, kzr_uint number, const char* name,
    kzr_uint* value);
/* Takes the size of the buffer before the buffer itself, while the matching setter takes the data
   first and the size after it. */
KZR_API kzr_status kzrContextGetInternalParameterBuffer(kzr_context_t context, kzr_uint number,
    const char* name, size_t size, void* data, size_t* size_ret);

/* ------------------------------------------------------------------------ */
/* Rendering and context operations                                         */
/* ------------------------------------------------------------------------ */

KZR_API kzr_status kzrContextSetActivePlugin(kzr_context_t context, kzr_int plugin_id);
/* Reads back the frame buffer that kzrContextSetAOV bound to the output, so the handle names an
   existing buffer and not a new one for the caller to delete. */
KZR_API kzr_status kzrContextGetAOV(kzr_context_t context, kzr_aov aov, kzr_framebuffer_t* out_fb);
KZR_API kzr_status kzrContextSetAOV(kzr_context_t context, kzr_aov aov, kzr_framebuffer_t frame_buffer);
/* `key` is an ordinary signed number here and has nothing to do with the context keys, although
   other functions use the same word for those. */
KZR_API kzr_status kzrContextSetAOVindexLookup(kzr_context_t context, kzr_int key, kzr_float x, kzr_float y,
    kzr_float z, kzr_float w);
KZR_API kzr_status kzrContextSetScene(kzr_context_t context, kzr_scene_t scene);
KZR_API kzr_status kzrContextGetScene(kzr_context_t context, kzr_scene_t* out_scene);
/* Takes nothing but the context. The scene, the frame buffers bound to the outputs, the active
   engine and the parameters all have to be in place from earlier calls. */
KZR_API kzr_status kzrContextRender(kzr_context_t context);
KZR_API kzr_status kzrContextAbortRender(kzr_context_t context);
/* Both x limits come first and then both y limits, not the two corners. A tile from x 0 to 256 and
   y 0 to 128 is passed as 0, 256, 0, 128. All four have the same type, so corner order would
   compile and describe another region. */
KZR_API kzr_status kzrContextRenderTile(kzr_context_t context, kzr_uint xmin, kzr_uint xmax, kzr_uint ymin,
    kzr_uint ymax);
KZR_API kzr_status kzrContextClearMemory(kzr_context_t context);
/* Hands back an untyped pointer. The caller has to cast it to the exact function type before
   calling through it, and neither the compiler nor the status can tell whether that type is right. */
KZR_API kzr_status kzrContextGetFunctionPtr(kzr_context_t context, const char* function_name,
    void** out_function_ptr);
/* Source first, destination second, the reverse of memcpy. Both are handles of the same type, so a
   swapped call compiles and the destination would be read and the source written. */
KZR_API kzr_status kzrContextResolveFrameBuffer(kzr_context_t context, kzr_framebuffer_t src_frame_buffer,
    kzr_framebuffer_t dst_frame_buffer, kzr_int normalize_only);
KZR_API kzr_status kzrContextAttachPostEffect(kzr_context_t context, kzr_post_effect_t effect);
KZR_API kzr_status kzrContextDetachPostEffect(kzr_context_t context, kzr_post_effect_t effect);
/* The count is the upper limit for the index given to kzrContextGetAttachedPostEffect. Attaching
   or detaching an effect changes it, so read it again before walking the list after such a call. */
KZR_API kzr_status kzrContextGetAttachedPostEffectCount(kzr_context_t context, kzr_uint* count);
KZR_API kzr_status kzrContextGetAttachedPostEffect(kzr_context_t context, kzr_uint index,
    kzr_post_effect_t* out_effect);

/* ------------------------------------------------------------------------ */
/* Object creation                                                          */
/* ------------------------------------------------------------------------ */

KZR_API kzr_status kzrContextCreateImage(kzr_context_t context, kzr_image_format format,
    const kzr_image_desc* image_desc, const void* data, kzr_image_t* out_image);
/* The matching call for data already in memory is kzrContextCreateImageFromFileMemory, which takes
   the contents of a file, still encoded. kzrContextCreateImage differs from both in taking bare
   pixels with a format and a description. */
KZR_API kzr_status kzrContextCreateImageFromFile(kzr_context_t context, const char* path,
    kzr_image_t* out_image);
/* A block of memory has no file name, so the extension is passed separately to say what kind of
   file the bytes come from. */
KZR_API kzr_status kzrContextCreateImageFromFileMemory(kzr_context_t context, const char* extension,
    const void* data, size_t size, kzr_image_t* out_image);
KZR_API kzr_status kzrContextCreateBuffer(kzr_context_t context, const kzr_buffer_desc* buffer_desc,
    const void* data, kzr_buffer_t* out_buffer);
KZR_API kzr_status kzrContextCreateScene(kzr_context_t context, kzr_scene_t* out_scene);
/* The instance is returned as a kzr_shape_t, the same handle type as the mesh it is made from. It
   can therefore go wherever a shape is accepted, and kzrInstanceGetBaseShape leads back to the
   shape behind it. */
KZR_API kzr_status kzrContextCreateInstance(kzr_context_t context, kzr_shape_t shape,
    kzr_shape_t* out_instance);
KZR_API kzr_status kzrContextCreateCamera(kzr_context_t context, kzr_camera_t* out_camera);
KZR_API kzr_status kzrContextCreateFrameBuffer(kzr_context_t context, kzr_framebuffer_format format,
    const kzr_framebuffer_desc* fb_desc, kzr_framebuffer_t* out_fb);
/* The OpenGL names are plain integers, with the mip level between the target and the texture. The
   integer types convert silently, so a wrong order compiles. */
KZR_API kzr_status kzrContextCreateFramebufferFromGLTexture2D(kzr_context_t context, kzr_uint target,
    kzr_int mip_level, kzr_uint texture, kzr_framebuffer_t* out_fb);
/* Every kind of light comes back as the same kzr_light_t, so the kind is settled by the function
   that creates it and is not visible in the type. A setter made for another kind, such as a spot
   cone on a point light, compiles, and the mistake can only show in the returned status. */
KZR_API kzr_status kzrContextCreatePointLight(kzr_context_t context, kzr_light_t* out_light);
KZR_API kzr_status kzrContextCreateSpotLight(kzr_context_t context, kzr_light_t* out_light);
KZR_API kzr_status kzrContextCreateSphereLight(kzr_context_t context, kzr_light_t* out_light);
KZR_API kzr_status kzrContextCreateDiskLight(kzr_context_t context, kzr_light_t* out_light);
KZR_API kzr_status kzrContextCreateDirectionalLight(kzr_context_t context, kzr_light_t* out_light);
KZR_API kzr_status kzrContextCreateEnvironmentLight(kzr_context_t context, kzr_light_t* out_light);
KZR_API kzr_status kzrContextCreateSkyLight(kzr_context_t context, kzr_light_t* out_light);
KZR_API kzr_status kzrContextCreateIESLight(kzr_context_t context, kzr_light_t* out_light);
/* The new handle comes back through the second argument, before the counts and arrays. The arrays
   carry no lengths of their own, so the counts passed beside them are all the library has to know
   how far it may read. */
KZR_API kzr_status kzrContextCreateCurve(kzr_context_t context, kzr_curve_t* out_curve,
    size_t num_control_points, const kzr_float* control_points_data, kzr_int control_points_stride,
    size_t num_indices, kzr_uint curve_count, const kzr_uint* indices_data, const kzr_float* radius,
    const kzr_float* texture_uv, const kzr_int* segment_per_curve, kzr_uint creation_flag);
KZR_API kzr_status kzrContextCreateMaterialSystem(kzr_context_t context, kzr_material_system_type type,
    kzr_material_system_t* out_system);
/* A composite is given its inputs afterwards by name with the kzrCompositeSetInput functions and
   only then computed, so this call alone gives nothing to look at. */
KZR_API kzr_status kzrContextCreateComposite(kzr_context_t context, kzr_composite_type type,
    kzr_composite_t* out_composite);
/* Takes a path, while kzrContextCreateLUTFromData takes the contents as text. Both arguments are
   const char*, so the compiler cannot tell them apart if the wrong one is called. */
KZR_API kzr_status kzrContextCreateLUTFromFile(kzr_context_t context, const char* path, kzr_lut_t* out_lut);
KZR_API kzr_status kzrContextCreateLUTFromData(kzr_context_t context, const char* lut_data,
    kzr_lut_t* out_lut);
KZR_API kzr_status kzrContextCreatePostEffect(kzr_context_t context, kzr_post_effect_type type,
    kzr_post_effect_t* out_effect);
/* The handle is again the second argument. `indices` is untyped, so its layout has to agree with
   `topology`; likewise `grid_data` has to agree with `grid_data_topology`, which is declared as a
   plain kzr_uint and not as an enumeration. */
KZR_API kzr_status kzrContextCreateGrid(kzr_context_t context, kzr_grid_t* out_grid, size_t size_x,
    size_t size_y, size_t size_z, const void* indices, size_t index_count, kzr_grid_indices_topology topology,
    const void* grid_data, size_t grid_data_size, kzr_uint grid_data_topology);
KZR_API kzr_status kzrContextCreateHeteroVolume(kzr_context_t context, kzr_hetero_volume_t* out_volume);

/* ------------------------------------------------------------------------ */
/* Mesh creation                                                            */
/* ------------------------------------------------------------------------ */

KZR_API kzr_status kzrContextCreateMesh(kzr_context_t context, const kzr_float* vertices, size_t num_vertices,
    kzr_int vertex_stride, const kzr_float* normals, size_t num_normals, kzr_int normal_stride,
    const kzr_float* texcoords, size_t num_texcoords, kzr_int texcoord_stride, const kzr_int* vertex_indices,
    kzr_int vidx_stride, const kzr_int* normal_indices, kzr_int nidx_stride, const kzr_int* texcoord_indices,
    kzr_int tidx_stride, const kzr_int* num_face_vertices, size_t num_faces, kzr_shape_t* out_mesh);
/* No length is given for the index arrays; it follows from the faces. A triangle and a quad mean
   `num_faces` 2 and `num_face_vertices` {3, 4}, so each index array has 3 + 4 = 7 entries. The
   texture coordinate arguments are parallel arrays with one entry per layer, and with
   `num_texcoord_layers` 2 each of the five needs two entries. */
KZR_API kzr_status kzrContextCreateMeshEx(kzr_context_t context, const kzr_float* vertices,
    size_t num_vertices, kzr_int vertex_stride, const kzr_float* normals, size_t num_normals,
    kzr_int normal_stride, const kzr_int* per_vertex_flag, size_t num_per_vertex_flags,
    kzr_int per_vertex_flag_stride, kzr_int num_texcoord_layers, const kzr_float* const* texcoords,
    const size_t* num_texcoords, const kzr_int* texcoord_strides, const kzr_int* vertex_indices,
    kzr_int vidx_stride, const kzr_int* normal_indices, kzr_int nidx_stride,
    const kzr_int* const* texcoord_indices, const kzr_int* tidx_strides, const kzr_int* num_face_vertices,
    size_t num_faces, kzr_shape_t* out_mesh);
/* The same as kzrContextCreateMeshEx with one more argument before the result. `mesh_properties`
   comes without a count, so the library can learn where the list ends only from the list itself. */
KZR_API kzr_status kzrContextCreateMeshEx2(kzr_context_t context, const kzr_float* vertices,
    size_t num_vertices, kzr_int vertex_stride, const kzr_float* normals, size_t num_normals,
    kzr_int normal_stride, const kzr_int* per_vertex_flag, size_t num_per_vertex_flags,
    kzr_int per_vertex_flag_stride, kzr_int num_texcoord_layers, const kzr_float* const* texcoords,
    const size_t* num_texcoords, const kzr_int* texcoord_strides, const kzr_int* vertex_indices,
    kzr_int vidx_stride, const kzr_int* normal_indices, kzr_int nidx_stride,
    const kzr_int* const* texcoord_indices, const kzr_int* tidx_strides, const kzr_int* num_face_vertices,
    size_t num_faces, const kzr_mesh_info* mesh_properties, kzr_shape_t* out_mesh);
/* Takes the context and not a material system, despite the prefix it shares with functions that do
   take one. */
KZR_API kzr_status kzrMaterialSystemGetSize(kzr_context_t context, kzr_uint* size);

/* ------------------------------------------------------------------------ */
/* Cameras                                                                  */
/* ------------------------------------------------------------------------ */

KZR_API kzr_status kzrCameraGetInfo(kzr_camera_t camera, kzr_camera_info key, size_t size, void* data,
    size_t* size_ret);
KZR_API kzr_status kzrCameraSetFocalLength(kzr_camera_t camera, kzr_float focal_length);
/* Linear motion has three components and angular motion four, so the two calls are not
   interchangeable even for a camera that does not turn. */
KZR_API kzr_status kzrCameraSetLinearMotion(kzr_camera_t camera, kzr_float x, kzr_float y, kzr_float z);
KZR_API kzr_status kzrCameraSetAngularMotion(kzr_camera_t camera, kzr_float x, kzr_float y, kzr_float z,
    kzr_float w);
KZR_API kzr_status kzrCameraSetFocusDistance(kzr_camera_t camera, kzr_float focus_distance);
/* The matrix is a bare pointer without an element count, so the caller has to see that a full
   matrix stands behind it. `transpose` is an int used as a flag and comes before the matrix, as in
   the transform setters of lights, shapes, curves and volumes. */
KZR_API kzr_status kzrCameraSetTransform(kzr_camera_t camera, kzr_int transpose, const kzr_float* transform);
KZR_API kzr_status kzrCameraSetSensorSize(kzr_camera_t camera, kzr_float width, kzr_float height);
/* Nine floats in the order position, target, up. The target is a point and not a direction. If up
   is parallel to the line from position to target, the roll of the camera is undetermined: looking
   straight down the y axis needs an up vector other than (0, 1, 0), for example (0, 0, 1). */
KZR_API kzr_status kzrCameraLookAt(kzr_camera_t camera, kzr_float pos_x, kzr_float pos_y, kzr_float pos_z,
    kzr_float at_x, kzr_float at_y, kzr_float at_z, kzr_float up_x, kzr_float up_y, kzr_float up_z);
KZR_API kzr_status kzrCameraSetFStop(kzr_camera_t camera, kzr_float fstop);
KZR_API kzr_status kzrCameraSetApertureBlades(kzr_camera_t camera, kzr_uint num_blades);
KZR_API kzr_status kzrCameraSetExposure(kzr_camera_t camera, kzr_float exposure);
KZR_API kzr_status kzrCameraSetMode(kzr_camera_t camera, kzr_camera_mode mode);
/* Width and height of the orthographic view are set by two calls; changing the width does not pass
   a new height along, so a host that keeps an aspect ratio makes both. */
KZR_API kzr_status kzrCameraSetOrthoWidth(kzr_camera_t camera, kzr_float width);
KZR_API kzr_status kzrCameraSetFocalTilt(kzr_camera_t camera, kzr_float tilt);
KZR_API kzr_status kzrCameraSetIPD(kzr_camera_t camera, kzr_float ipd);
KZR_API kzr_status kzrCameraSetLensShift(kzr_camera_t camera, kzr_float shift_x, kzr_float shift_y);
KZR_API kzr_status kzrCameraSetTiltCorrection(kzr_camera_t camera, kzr_float tilt_x, kzr_float tilt_y);
KZR_API kzr_status kzrCameraSetOrthoHeight(kzr_camera_t camera, kzr_float height);
/* Near and far are set separately, so the order matters if the pair is to stay sensible in
   between. Going from 0.1 and 10 to 20 and 100, setting near first leaves near 20 beyond far 10
   for a moment; setting far first avoids that. */
KZR_API kzr_status kzrCameraSetNearPlane(kzr_camera_t camera, kzr_float near_plane);
KZR_API kzr_status kzrCameraSetFarPlane(kzr_camera_t camera, kzr_float far_plane);

/* ------------------------------------------------------------------------ */
/* Scenes                                                                   */
/* ------------------------------------------------------------------------ */

KZR_API kzr_status kzrSceneClear(kzr_scene_t scene);
/* Scene membership is separate from creation: a shape made on the context has to be attached to a
   scene to be part of it, and detaching names the same pair again. */
KZR_API kzr_status kzrSceneAttachShape(kzr_scene_t scene, kzr_shape_t shape);
KZR_API kzr_status kzrSceneDetachShape(kzr_scene_t scene, kzr_shape_t shape);
KZR_API kzr_status kzrSceneAttachHeteroVolume(kzr_scene_t scene, kzr_hetero_volume_t volume);
KZR_API kzr_status kzrSceneDetachHeteroVolume(kzr_scene_t scene, kzr_hetero_volume_t volume);
KZR_API kzr_status kzrSceneAttachCurve(kzr_scene_t scene, kzr_curve_t curve);
KZR_API kzr_status kzrSceneDetachCurve(kzr_scene_t scene, kzr_curve_t curve);
/* Lights are attached and detached one by one, whereas the environment light also has a set and
   get pair that works on a single slot. */
KZR_API kzr_status kzrSceneAttachLight(kzr_scene_t scene, kzr_light_t light);
KZR_API kzr_status kzrSceneDetachLight(kzr_scene_t scene, kzr_light_t light);
KZR_API kzr_status kzrSceneSetEnvironmentLight(kzr_scene_t scene, kzr_light_t light);
KZR_API kzr_status kzrSceneGetEnvironmentLight(kzr_scene_t scene, kzr_light_t* out_light);
KZR_API kzr_status kzrSceneGetInfo(kzr_scene_t scene, kzr_scene_info key, size_t size, void* data,
    size_t* size_ret);
KZR_API kzr_status kzrSceneSetBackgroundImage(kzr_scene_t scene, kzr_image_t image);
KZR_API kzr_status kzrSceneGetBackgroundImage(kzr_scene_t scene, kzr_image_t* out_image);
KZR_API kzr_status kzrSceneSetCamera(kzr_scene_t scene, kzr_camera_t camera);
/* A second camera slot beside that of kzrSceneSetCamera, with its own getter. Replacing one camera
   leaves the other slot as the host last set it, so a stereo pair takes two calls. */
KZR_API kzr_status kzrSceneSetCameraRight(kzr_scene_t scene, kzr_camera_t camera);
KZR_API kzr_status kzrSceneGetCamera(kzr_scene_t scene, kzr_camera_t* out_camera);
KZR_API kzr_status kzrSceneGetCameraRight(kzr_scene_t scene, kzr_camera_t* out_camera);

/* ------------------------------------------------------------------------ */
/* Portals of environment and sky lights                                    */
/* ------------------------------------------------------------------------ */

KZR_API kzr_status kzrEnvironmentLightAttachPortal(kzr_scene_t scene, kzr_light_t light, kzr_shape_t portal);
/* Scene, light and portal together name the link, so detaching needs the same three handles that
   were used to attach it. A host that removes portals later has to remember which scene each was
   attached for. */
KZR_API kzr_status kzrEnvironmentLightDetachPortal(kzr_scene_t scene, kzr_light_t light, kzr_shape_t portal);
KZR_API kzr_status kzrSkyLightAttachPortal(kzr_scene_t scene, kzr_light_t light, kzr_shape_t portal);
KZR_API kzr_status kzrSkyLightDetachPortal(kzr_scene_t scene, kzr_light_t light, kzr_shape_t portal);

/* ------------------------------------------------------------------------ */
/* Lights                                                                   */
/* ------------------------------------------------------------------------ */

KZR_API kzr_status kzrLightSetTransform(kzr_light_t light, kzr_int transpose, const kzr_float* transform);
/* The id is set on the light itself. Shapes have a setter of their own for this purpose,
   kzrShapeSetLightGroupID. */
KZR_API kzr_status kzrLightSetGroupId(kzr_light_t light, kzr_uint group_id);
KZR_API kzr_status kzrLightGetInfo(kzr_light_t light, kzr_light_info key, size_t size, void* data,
    size_t* size_ret);
/* Each kind of light has its own power setter, and the name has to match the function that created
   the light. Environment and sky lights have none and are scaled by
   kzrEnvironmentLightSetIntensityScale and kzrSkyLightSetScale. */
KZR_API kzr_status kzrPointLightSetRadiantPower3f(kzr_light_t light, kzr_float r, kzr_float g, kzr_float b);
KZR_API kzr_status kzrSpotLightSetRadiantPower3f(kzr_light_t light, kzr_float r, kzr_float g, kzr_float b);
/* Inner angle first, then outer. Both are floats, so the order is all that tells them apart. */
KZR_API kzr_status kzrSpotLightSetConeShape(kzr_light_t light, kzr_float inner_angle, kzr_float outer_angle);
KZR_API kzr_status kzrSphereLightSetRadius(kzr_light_t light, kzr_float radius);
KZR_API kzr_status kzrSphereLightSetRadiantPower3f(kzr_light_t light, kzr_float r, kzr_float g, kzr_float b);
KZR_API kzr_status kzrDiskLightSetRadius(kzr_light_t light, kzr_float radius);
KZR_API kzr_status kzrDiskLightSetAngle(kzr_light_t light, kzr_float angle);
KZR_API kzr_status kzrDiskLightSetRadiantPower3f(kzr_light_t light, kzr_float r, kzr_float g, kzr_float b);
KZR_API kzr_status kzrDirectionalLightSetRadiantPower3f(kzr_light_t light, kzr_float r, kzr_float g,
    kzr_float b);
/* Takes the angle directly. A softness for the older setter turns into an angle by multiplying
   with pi / 4: softness 1 is about 0.785 radians, or 45 degrees, and softness 0.5 about 0.393. */
KZR_API kzr_status kzrDirectionalLightSetShadowSoftnessAngle(kzr_light_t light, kzr_float angle);
/* The older form of the shadow cone: the angle is (softness * pi) * 0.25. */
KZR_API kzr_status kzrDirectionalLightSetShadowSoftness(kzr_light_t light, kzr_float softness);
KZR_API kzr_status kzrEnvironmentLightSetImage(kzr_light_t light, kzr_image_t image);
KZR_API kzr_status kzrEnvironmentLightSetIntensityScale(kzr_light_t light, kzr_float intensity_scale);
/* `light` is the light being changed and `override_light` the one put in its place for `kind`.
   Both have the same handle type, so swapping them compiles and would change the wrong light. */
KZR_API kzr_status kzrEnvironmentLightSetEnvironmentLightOverride(kzr_light_t light, kzr_uint kind,
    kzr_light_t override_light);
KZR_API kzr_status kzrEnvironmentLightGetEnvironmentLightOverride(kzr_light_t light, kzr_uint kind,
    kzr_light_t* out_light);
KZR_API kzr_status kzrSkyLightSetTurbidity(kzr_light_t light, kzr_float turbidity);
KZR_API kzr_status kzrSkyLightSetAlbedo(kzr_light_t light, kzr_float albedo);
KZR_API kzr_status kzrSkyLightSetScale(kzr_light_t light, kzr_float scale);
KZR_API kzr_status kzrSkyLightSetDirection(kzr_light_t light, kzr_float x, kzr_float y, kzr_float z);
KZR_API kzr_status kzrIESLightSetRadiantPower3f(kzr_light_t light, kzr_float r, kzr_float g, kzr_float b);
/* Takes a path, whereas kzrIESLightSetImageFromIESdata takes the text of an IES file with the same
   argument types. Passing one for the other compiles. */
KZR_API kzr_status kzrIESLightSetImageFromFile(kzr_light_t light, const char* path, kzr_int width,
    kzr_int height);
KZR_API kzr_status kzrIESLightSetImageFromIESdata(kzr_light_t light, const char* ies_data, kzr_int width,
    kzr_int height);
/* Not supported: returns KZR_ERROR_UNIMPLEMENTED and looks at none of its arguments. */
KZR_API kzr_status kzrDirectionalLightSetRasterShadowSplits(kzr_light_t light, kzr_uint split_count,
    const kzr_float* split_distances);

/* ------------------------------------------------------------------------ */
/* Shapes (meshes and instances)                                            */
/* ------------------------------------------------------------------------ */

KZR_API kzr_status kzrShapeSetTransform(kzr_shape_t shape, kzr_int transpose, const kzr_float* transform);
/* One count serves both arrays, so `indices` and `values` have to be filled together. `set_index`
   selects the set of values and is not a vertex number. */
KZR_API kzr_status kzrShapeSetVertexValue(kzr_shape_t shape, kzr_int set_index, const kzr_int* indices,
    const kzr_float* values, kzr_int count);
KZR_API kzr_status kzrShapeSetSubdivisionFactor(kzr_shape_t shape, kzr_uint factor);
KZR_API kzr_status kzrShapeSetSubdivisionAutoRatioCap(kzr_shape_t shape, kzr_float auto_ratio_cap);
KZR_API kzr_status kzrShapeSetSubdivisionCreaseWeight(kzr_shape_t shape, kzr_float weight);
KZR_API kzr_status kzrShapeSetSubdivisionBoundaryInterop(kzr_shape_t shape,
    kzr_subdiv_boundary_interfop_type type);
/* Needs the frame buffer and the camera because the factor is derived from the view. `factor` is
   signed here, while kzrShapeSetSubdivisionFactor takes an unsigned one. */
KZR_API kzr_status kzrShapeAutoAdaptSubdivisionFactor(kzr_shape_t shape, kzr_framebuffer_t frame_buffer,
    kzr_camera_t camera, kzr_int factor);
KZR_API kzr_status kzrShapeSetDisplacementScale(kzr_shape_t shape, kzr_float min_scale, kzr_float max_scale);
KZR_API kzr_status kzrShapeSetObjectGroupID(kzr_shape_t shape, kzr_uint object_group_id);
KZR_API kzr_status kzrShapeSetObjectID(kzr_shape_t shape, kzr_uint object_id);
KZR_API kzr_status kzrShapeSetLightGroupID(kzr_shape_t shape, kzr_uint light_group_id);
KZR_API kzr_status kzrShapeSetLayerMask(kzr_shape_t shape, kzr_uint layer_mask);
KZR_API kzr_status kzrShapeSetDisplacementMaterial(kzr_shape_t shape, kzr_material_node_t material);
KZR_API kzr_status kzrShapeSetMaterial(kzr_shape_t shape, kzr_material_node_t material);
/* `num_faces` counts the entries of `face_indices`, not the faces of the mesh. To give faces 4 and
   9 a material of their own, pass {4, 9} and 2. kzrShapeSetMaterial takes no faces and addresses
   the shape as a whole. */
KZR_API kzr_status kzrShapeSetMaterialFaces(kzr_shape_t shape, kzr_material_node_t material,
    const kzr_int* face_indices, size_t num_faces);
KZR_API kzr_status kzrShapeSetVolumeMaterial(kzr_shape_t shape, kzr_material_node_t material);
KZR_API kzr_status kzrShapeSetLinearMotion(kzr_shape_t shape, kzr_float x, kzr_float y, kzr_float z);
KZR_API kzr_status kzrShapeSetAngularMotion(kzr_shape_t shape, kzr_float x, kzr_float y, kzr_float z,
    kzr_float w);
KZR_API kzr_status kzrShapeSetScaleMotion(kzr_shape_t shape, kzr_float x, kzr_float y, kzr_float z);
/* Comes before kzrShapeSetMotionTransform, whose `time_index` picks one of the transforms counted
   here. After a larger count, the added positions still have to be given a matrix. */
KZR_API kzr_status kzrShapeSetMotionTransformCount(kzr_shape_t shape, kzr_uint transform_count);
KZR_API kzr_status kzrShapeSetMotionTransform(kzr_shape_t shape, kzr_int transpose,
    const kzr_float* transform, kzr_uint time_index);
/* The flag is one of the kzr_shape_info keys, which lets one function switch each kind of
   visibility separately. The two functions after it take no flag and address a fixed case. */
KZR_API kzr_status kzrShapeSetVisibilityFlag(kzr_shape_t shape, kzr_shape_info flag, kzr_int visible);
KZR_API kzr_status kzrShapeSetVisibility(kzr_shape_t shape, kzr_int visible);
KZR_API kzr_status kzrShapeSetVisibilityInSpecular(kzr_shape_t shape, kzr_int visible);
KZR_API kzr_status kzrShapeSetShadowCatcher(kzr_shape_t shape, kzr_int shadow_catcher);
KZR_API kzr_status kzrShapeSetReflectionCatcher(kzr_shape_t shape, kzr_int reflection_catcher);
KZR_API kzr_status kzrShapeMarkStatic(kzr_shape_t shape, kzr_int mark_static);
KZR_API kzr_status kzrShapeSetHeteroVolume(kzr_shape_t shape, kzr_hetero_volume_t volume);
KZR_API kzr_status kzrShapeGetInfo(kzr_shape_t shape, kzr_shape_info key, size_t size, void* data,
    size_t* size_ret);
/* Uses the same handle type as kzrShapeGetInfo but keys of another type, kzr_mesh_info. For an
   instance, get the base shape with kzrInstanceGetBaseShape first and ask that one about its
   geometry. */
KZR_API kzr_status kzrMeshGetInfo(kzr_shape_t shape, kzr_mesh_info key, size_t size, void* data,
    size_t* size_ret);
KZR_API kzr_status kzrInstanceGetBaseShape(kzr_shape_t shape, kzr_shape_t* out_base_shape);

/* ------------------------------------------------------------------------ */
/* Curves                                                                   */
/* ------------------------------------------------------------------------ */

KZR_API kzr_status kzrCurveSetVisibilityFlag(kzr_curve_t curve, kzr_curve_parameter flag, kzr_int visible);
KZR_API kzr_status kzrCurveSetVisibility(kzr_curve_t curve, kzr_int visible);
/* Flags and query keys of curves share one type, kzr_curve_parameter, so the flag handed to
   kzrCurveSetVisibilityFlag comes from the same list as the keys here. */
KZR_API kzr_status kzrCurveGetInfo(kzr_curve_t curve, kzr_curve_parameter key, size_t size, void* data,
    size_t* size_ret);
KZR_API kzr_status kzrCurveSetMaterial(kzr_curve_t curve, kzr_material_node_t material);
KZR_API kzr_status kzrCurveSetTransform(kzr_curve_t curve, kzr_int transpose, const kzr_float* transform);

/* ------------------------------------------------------------------------ */
/* Heterogeneous volumes, grids and buffers                                 */
/* ------------------------------------------------------------------------ */

KZR_API kzr_status kzrHeteroVolumeGetInfo(kzr_hetero_volume_t volume, kzr_hetero_volume_parameter key,
    size_t size, void* data, size_t* size_ret);
KZR_API kzr_status kzrHeteroVolumeSetTransform(kzr_hetero_volume_t volume, kzr_int transpose,
    const kzr_float* transform);
/* Emission, density and albedo are treated alike: each has a grid, a lookup table and a scale, set
   by three separate calls. A new channel would need the same three functions to fit the pattern. */
KZR_API kzr_status kzrHeteroVolumeSetEmissionGrid(kzr_hetero_volume_t volume, kzr_grid_t grid);
KZR_API kzr_status kzrHeteroVolumeSetDensityGrid(kzr_hetero_volume_t volume, kzr_grid_t grid);
KZR_API kzr_status kzrHeteroVolumeSetAlbedoGrid(kzr_hetero_volume_t volume, kzr_grid_t grid);
/* The table has no terminator, so `count` alone tells the library how far to read from `values`. */
KZR_API kzr_status kzrHeteroVolumeSetEmissionLookup(kzr_hetero_volume_t volume, const kzr_float* values,
    kzr_uint count);
KZR_API kzr_status kzrHeteroVolumeSetDensityLookup(kzr_hetero_volume_t volume, const kzr_float* values,
    kzr_uint count);
KZR_API kzr_status kzrHeteroVolumeSetAlbedoLookup(kzr_hetero_volume_t volume, const kzr_float* values,
    kzr_uint count);
KZR_API kzr_status kzrHeteroVolumeSetAlbedoScale(kzr_hetero_volume_t volume, kzr_float scale);
KZR_API kzr_status kzrHeteroVolumeSetEmissionScale(kzr_hetero_volume_t volume, kzr_float scale);
KZR_API kzr_status kzrHeteroVolumeSetDensityScale(kzr_hetero_volume_t volume, kzr_float scale);
KZR_API kzr_status kzrGridGetInfo(kzr_grid_t grid, kzr_grid_parameter key, size_t size, void* data,
    size_t* size_ret);
KZR_API kzr_status kzrBufferGetInfo(kzr_buffer_t buffer, kzr_buffer_info key, size_t size, void* data,
    size_t* size_ret);

/* ------------------------------------------------------------------------ */
/* Any object                                                               */
/* ------------------------------------------------------------------------ */

KZR_API kzr_status kzrObjectSetName(void* object, const char* name);
/* Only an address is passed, without a size, so the library cannot copy what it points to. The
   data stays the host's and has to outlive any later use of the pointer that
   kzrObjectGetCustomPointer gives back. */
KZR_API kzr_status kzrObjectSetCustomPointer(void* object, const void* custom_pointer);
KZR_API kzr_status kzrObjectGetCustomPointer(void* object, const void** out_custom_pointer);
/* Works on any kind of handle because the parameter is untyped. For the same reason the compiler
   does not object to the address of a handle variable; pass the handle itself. The call cannot
   clear the host's copy of the handle, so the host has to drop it. */
KZR_API kzr_status kzrObjectDelete(void* object);

/* ------------------------------------------------------------------------ */
/* Images                                                                   */
/* ------------------------------------------------------------------------ */

KZR_API kzr_status kzrImageGetInfo(kzr_image_t image, kzr_image_info key, size_t size, void* data,
    size_t* size_ret);
KZR_API kzr_status kzrImageSetWrap(kzr_image_t image, kzr_image_wrap_type wrap);
KZR_API kzr_status kzrImageSetFilter(kzr_image_t image, kzr_image_filter_type filter);
/* `image` is the one that receives the tile and `tile_image` the one that supplies it. In the UDIM
   convention the tile number is 1001 + u + 10 * v, so the tile at u 2, v 1 is 1013. */
KZR_API kzr_status kzrImageSetUDIM(kzr_image_t image, kzr_uint tile, kzr_image_t tile_image);
KZR_API kzr_status kzrImageSetGamma(kzr_image_t image, kzr_float gamma);
KZR_API kzr_status kzrImageSetOcioColorspace(kzr_image_t image, const char* colorspace);
KZR_API kzr_status kzrImageSetMipmapEnabled(kzr_image_t image, kzr_int enabled);

/* ------------------------------------------------------------------------ */
/* Frame buffers                                                            */
/* ------------------------------------------------------------------------ */

KZR_API kzr_status kzrFrameBufferGetInfo(kzr_framebuffer_t frame_buffer, kzr_framebuffer_info key,
    size_t size, void* data, size_t* size_ret);
KZR_API kzr_status kzrFrameBufferClear(kzr_framebuffer_t frame_buffer);
KZR_API kzr_status kzrFrameBufferFillWithColor(kzr_framebuffer_t frame_buffer, kzr_float r, kzr_float g,
    kzr_float b, kzr_float a);
KZR_API kzr_status kzrFrameBufferSaveToFile(kzr_framebuffer_t frame_buffer, const char* path);
/* Takes the address of an array of handles, unlike kzrFrameBufferSaveToFile, which takes a handle.
   For a single buffer pass the address of the variable and a count of 1. */
KZR_API kzr_status kzrFrameBufferSaveToFileEx(kzr_framebuffer_t* frame_buffers, kzr_uint count,
    const char* path, const void* extra);
/* The expression is passed as text and can be malformed; the status list keeps a code of its own
   for that case, KZR_ERROR_INVALID_LIGHTPATH_EXPR. */
KZR_API kzr_status kzrFrameBufferSetLPE(kzr_framebuffer_t frame_buffer, const char* lpe);

/* ------------------------------------------------------------------------ */
/* Material systems                                                         */
/* ------------------------------------------------------------------------ */

KZR_API kzr_status kzrMaterialSystemGetInfo(kzr_material_system_t system, kzr_material_system_info key,
    size_t size, void* data, size_t* size_ret);
/* Nodes are made by a material system and not by the context, so the order is context, then
   kzrContextCreateMaterialSystem, then this call. The kind is given here, and no function in this
   interface changes the kind of an existing node. */
KZR_API kzr_status kzrMaterialSystemCreateNode(kzr_material_system_t system, kzr_material_node_type type,
    kzr_material_node_t* out_node);

/* ------------------------------------------------------------------------ */
/* Material nodes                                                           */
/* ------------------------------------------------------------------------ */

KZR_API kzr_status kzrMaterialNodeSetInputNByKey(kzr_material_node_t node, kzr_material_node_input key,
    kzr_material_node_t input);
/* All four floats have to be given even for an input that is a single number, because the value
   kind is four floats and there is no shorter form. A grey level of 0.5 is usually passed as 0.5
   in each component. */
KZR_API kzr_status kzrMaterialNodeSetInputFByKey(kzr_material_node_t node, kzr_material_node_input key,
    kzr_float x, kzr_float y, kzr_float z, kzr_float w);
/* For values that are whole numbers or enumerated choices. A float argument is cut to an integer
   by the language, so 0.5 would arrive as 0; use the F form for it. */
KZR_API kzr_status kzrMaterialNodeSetInputUByKey(kzr_material_node_t node, kzr_material_node_input key,
    kzr_uint value);
KZR_API kzr_status kzrMaterialNodeSetInputImageDataByKey(kzr_material_node_t node,
    kzr_material_node_input key, kzr_image_t image);
KZR_API kzr_status kzrMaterialNodeSetInputBufferDataByKey(kzr_material_node_t node,
    kzr_material_node_input key, kzr_buffer_t buffer);
KZR_API kzr_status kzrMaterialNodeSetID(kzr_material_node_t node, kzr_uint id);

/* The same setters by input name: the name is lower-cased and looked up in
 * the library's table of input names; a name that is not there returns
 * KZR_ERROR_INVALID_PARAMETER and leaves the last error as it was. */
KZR_API kzr_status kzrMaterialNodeSetInputN(kzr_material_node_t node, const char* name,
    kzr_material_node_t input);
/* Because an unknown name leaves the last error untouched, the returned status is the only sign of
   a misspelt input; the text read back afterwards may belong to an unrelated earlier call. */
KZR_API kzr_status kzrMaterialNodeSetInputF(kzr_material_node_t node, const char* name, kzr_float x,
    kzr_float y, kzr_float z, kzr_float w);
KZR_API kzr_status kzrMaterialNodeSetInputU(kzr_material_node_t node, const char* name, kzr_uint value);
KZR_API kzr_status kzrMaterialNodeSetInputImageData(kzr_material_node_t node, const char* name,
    kzr_image_t image);
KZR_API kzr_status kzrMaterialNodeSetInputBufferData(kzr_material_node_t node, const char* name,
    kzr_buffer_t buffer);
KZR_API kzr_status kzrMaterialNodeGetInfo(kzr_material_node_t node, kzr_material_node_info key, size_t size,
    void* data, size_t* size_ret);
/* Finds the input by its position, not by its key. Both are integers, so passing a key compiles:
   key 6, roughness, would ask about the input at index 6. To find an input by key, walk the
   indices or use kzrxMaterialGetParameterType. */
KZR_API kzr_status kzrMaterialNodeGetInputInfo(kzr_material_node_t node, kzr_int input_index,
    kzr_material_node_input_info key, size_t size, void* data, size_t* size_ret);

/* ------------------------------------------------------------------------ */
/* Composites                                                               */
/* ------------------------------------------------------------------------ */

KZR_API kzr_status kzrCompositeSetInputFb(kzr_composite_t composite, const char* input_name,
    kzr_framebuffer_t input);
/* Feeds one composite into another, which is how a chain or tree of operations is built. The frame
   buffer form above supplies the leaves of that tree. */
KZR_API kzr_status kzrCompositeSetInputC(kzr_composite_t composite, const char* input_name,
    kzr_composite_t input);
KZR_API kzr_status kzrCompositeSetInputLUT(kzr_composite_t composite, const char* input_name,
    kzr_lut_t input);
KZR_API kzr_status kzrCompositeSetInput4f(kzr_composite_t composite, const char* input_name, kzr_float x,
    kzr_float y, kzr_float z, kzr_float w);
KZR_API kzr_status kzrCompositeSetInput1u(kzr_composite_t composite, const char* input_name, kzr_uint value);
KZR_API kzr_status kzrCompositeSetInputOp(kzr_composite_t composite, const char* input_name,
    kzr_material_node_arithmetic_operation op);
/* The one composite call here that takes a destination: the other functions describe the operation
   or ask about it, and this one delivers the result into `frame_buffer`. Set the inputs before
   calling it. */
KZR_API kzr_status kzrCompositeCompute(kzr_composite_t composite, kzr_framebuffer_t frame_buffer);
KZR_API kzr_status kzrCompositeGetInfo(kzr_composite_t composite, kzr_composite_info key, size_t size,
    void* data, size_t* size_ret);

/* ------------------------------------------------------------------------ */
/* Post effects                                                             */
/* ------------------------------------------------------------------------ */

KZR_API kzr_status kzrPostEffectSetParameter1u(kzr_post_effect_t effect, const char* name, kzr_uint x);
/* Parameters of an effect are known by name only; there are no by-key forms as there are for the
   context. The number of values and their type have to be chosen by the caller to suit the
   parameter. */
KZR_API kzr_status kzrPostEffectSetParameter1f(kzr_post_effect_t effect, const char* name, kzr_float x);
KZR_API kzr_status kzrPostEffectSetParameter3f(kzr_post_effect_t effect, const char* name, kzr_float x,
    kzr_float y, kzr_float z);
KZR_API kzr_status kzrPostEffectSetParameter4f(kzr_post_effect_t effect, const char* name, kzr_float x,
    kzr_float y, kzr_float z, kzr_float w);
KZR_API kzr_status kzrPostEffectGetInfo(kzr_post_effect_t effect, kzr_post_effect_info key, size_t size,
    void* data, size_t* size_ret);

/* ------------------------------------------------------------------------ */
/* Material-file and compositing tools                                      */
/* ------------------------------------------------------------------------ */

/* Writes the material whose closure `closure_node` supplies (and, when not
 * null, the displacement graph of `displacement_node`) as an XML material
 * file. The file is written only after the whole graph has been read; a graph
 * that reaches a node from itself is refused with KZR_ERROR_INTERNAL_ERROR,
 * a file that cannot be written gives KZR_ERROR_IO_ERROR. */
KZR_API kzr_status kzrtools_MaterialXMLExport(kzr_material_node_t closure_node,
    kzr_material_node_t displacement_node, const char* path, const char* material_name);
/* RGBA floats into `output` (`output_size` bytes): the colour of
 * `color_buffer` with the first channel of `alpha_buffer` as alpha. Buffers of
 * different sizes, or an output of another size, give
 * KZR_ERROR_INVALID_PARAMETER and leave the output untouched. */
KZR_API kzr_status kzrtools_Compositing_CombineRGBAlpha(kzr_framebuffer_t color_buffer,
    kzr_framebuffer_t alpha_buffer, float* output, size_t output_size);

/* Reads MaterialX documents (XML text: the additional ones first, then the
 * main one) into material nodes of `material_system` and images of
 * `context`; image file names are resolved against `resource_folder`, and a
 * name listed in `known_image_paths` uses the matching `known_images` entry.
 * The outputs are reset first (null arrays, zero counts, -1 positions); on
 * success they receive the arrays of the nodes and images made, in creation
 * order (null when none), and the positions in the node array of the
 * material's surface closure and displacement node (-1 when absent).
 * Release the arrays with kzrLoadMaterialX_free. */
KZR_API kzr_status kzrLoadMaterialX(kzr_context_t context, kzr_material_system_t material_system,
    const char* main_document, const char** additional_documents, int additional_count,
    const char* resource_folder, int known_image_count, const char** known_image_paths,
    kzr_image_t* known_images, kzr_material_node_t** material_nodes, kzr_uint* material_node_count,
    kzr_image_t** images, kzr_uint* image_count, kzr_uint* root_closure, kzr_uint* root_displacement);
/* Releases the two arrays kzrLoadMaterialX returned (either may be null); the
 * nodes and images stay objects of their context. Returns 0. */
KZR_API kzr_status kzrLoadMaterialX_free(kzr_material_node_t* material_nodes, kzr_image_t* images);

/* ------------------------------------------------------------------------ */
/* The material extension: a material node of kind KZR_MATERIAL_NODE_UBERV2
 * used as a material with parameters. The extension context is the material
 * system itself, handed back by kzrxCreateContext; kzrxCreateMaterial makes
 * its materials in it and every other function ignores it. Each function
 * forwards to the core entry named beside it and returns its status. */
KZR_API kzr_status kzrxCreateContext(kzr_material_system_t material_system, kzr_uint flags,
    kzr_material_system_t* out_context);
/* The handle passed in is that of the material system, as kzrxCreateContext hands back the same
   one. A host that still holds the material system should treat both variables as one object. */
KZR_API kzr_status kzrxDeleteContext(kzr_material_system_t context);
/* kind must be 1; the material is cleared first and null when creation fails. */
KZR_API kzr_status kzrxCreateMaterial(kzr_material_system_t context, kzr_uint kind,
    kzr_material_node_t* out_material);
/* The first argument is ignored, so the material alone decides what is deleted; passing another
   context does not protect it. */
KZR_API kzr_status kzrxMaterialDelete(kzr_material_system_t context, kzr_material_node_t material);
KZR_API kzr_status kzrxMaterialCommit(kzr_material_system_t context, kzr_material_node_t material);
KZR_API kzr_status kzrxMaterialSetParameterN(kzr_material_system_t context, kzr_material_node_t material,
    kzr_material_node_input key, kzr_material_node_t node);
KZR_API kzr_status kzrxMaterialSetParameterUber(kzr_material_system_t context, kzr_material_node_t material,
    kzr_material_node_input key, kzr_material_node_t node);
/* The key says which input and the suffix which kind of value, as with the kzrMaterialNodeSetInput
   functions. The uber keys from 0x910 on are passed in the same way as any other. */
KZR_API kzr_status kzrxMaterialSetParameterU(kzr_material_system_t context, kzr_material_node_t material,
    kzr_material_node_input key, kzr_uint value);
KZR_API kzr_status kzrxMaterialSetParameterF(kzr_material_system_t context, kzr_material_node_t material,
    kzr_material_node_input key, kzr_float x, kzr_float y, kzr_float z, kzr_float w);
/* The type (KZR_MATERIAL_NODE_INPUT_TYPE_*) and the value of the input with
 * key `key`; KZR_ERROR_INVALID_PARAMETER when the material has no such input.
 * The value is copied whole (16 bytes for four floats, 4 for an unsigned
 * value, a handle for a node); image and buffer inputs write nothing. */
KZR_API kzr_status kzrxMaterialGetParameterType(kzr_material_system_t context, kzr_material_node_t material,
    kzr_material_node_input key, kzr_uint* out_type);
/* There is no size argument, so the library cannot notice a buffer that is too small. Ask
   kzrxMaterialGetParameterType first, or provide at least 16 bytes suitably aligned for floats and
   a handle. For image and buffer inputs the memory keeps what it held before, so set it to a known
   value if it will be read regardless. */
KZR_API kzr_status kzrxMaterialGetParameterValue(kzr_material_system_t context, kzr_material_node_t material,
    kzr_material_node_input key, void* out_value);
KZR_API kzr_status kzrxMaterialSetName(kzr_material_system_t context, kzr_material_node_t material,
    const char* name);
/* Unlike kzrxMaterialGetParameterValue this takes the size of the buffer and reports the size of
   the value, since a name has no fixed length. */
KZR_API kzr_status kzrxMaterialGetName(kzr_material_system_t context, kzr_material_node_t material, size_t size,
    void* data, size_t* size_ret);
/* Picks the input by name, while kzrxMaterialSetParameterN connects a node by key. */
KZR_API kzr_status kzrxMaterialAttachMaterial(kzr_material_system_t context, kzr_material_node_t material,
    const char* input_name, kzr_material_node_t node);
/* Needs no node handle: the input's name is enough to say which connection is meant. */
KZR_API kzr_status kzrxMaterialDetachMaterial(kzr_material_system_t context, kzr_material_node_t material,
    const char* input_name);
KZR_API kzr_status kzrxShapeAttachMaterial(kzr_material_system_t context, kzr_shape_t shape,
    kzr_material_node_t material);
/* Names only the shape, so there is no way to pick one material among several here. The same holds
   for the curve form below. */
KZR_API kzr_status kzrxShapeDetachMaterial(kzr_material_system_t context, kzr_shape_t shape);
KZR_API kzr_status kzrxCurveAttachMaterial(kzr_material_system_t context, kzr_curve_t curve,
    kzr_material_node_t material);
KZR_API kzr_status kzrxCurveDetachMaterial(kzr_material_system_t context, kzr_curve_t curve);


#ifdef __cplusplus
} /* extern "C" */
#endif

#ifdef __cplusplus
#include <string>
#include <utility>
#include <vector>

/* One node element of an imported XML material file. */
struct KZR_TOOL_NODE_MATERIAL_IMPORTED {
    /* Other records refer to this one by name through their `connections`, so a name that occurs
       twice in `nodes` would make such a reference ambiguous for whoever resolves it. */
    std::string name;
    /* Test this for null before passing it to a kzrMaterialNode function, because the list mixes
       node and texture records. */
    kzr_material_node_t materialNode = nullptr; /* null for a texture entry */
    /* The zero is only a starting value and not a sign of a particular kind. To tell the two sorts
       of record apart, look at `materialNode` and `image`. */
    kzr_material_node_type nodeType = static_cast<kzr_material_node_type>(0);
    kzr_image_t image = nullptr;                /* texture entries only */
    /* 1 is the neutral value: raising to the power 1 leaves a colour as it is, so a record without
       a gamma of its own describes an unchanged image. */
    float gamma = 1.0f;
    std::string path;
    /* A factor of 1 in both directions means no repetition. Nodes made to carry out tiling are not
       part of this record; kzrtools_MaterialXMLImport reports them separately in
       `auxiliary_nodes`, and a host that deletes what an import made has to go through that list
       as well. */
    float tilingU = 1.0f;
    float tilingV = 1.0f;
    /* (target node name, (input name, input identifier, left 0)), in file order */
    std::vector<std::pair<std::string, std::pair<std::string, kzr_material_node_input>>> connections;
};

/* Four floats read by kzrx4FloatFromXMLString. */
struct kzrx_float4 {
    /* The members have no starting values, so a variable declared without an initialiser holds
       indeterminate floats until it is assigned. */
    float x, y, z, w;
};

/* Rebuilds an XML material file in `context` (images) and `material_system`
 * (nodes); `resource_folder` is put in front of every image path as it
 * stands. Fills `nodes` with one record per node element, the positions of
 * the closure and displacement records (-1 when absent) and the nodes made
 * for texture tiling. Nothing is rolled back on failure. */
extern "C" KZR_API kzr_status kzrtools_MaterialXMLImport(kzr_context_t context,
    kzr_material_system_t material_system, const char* resource_folder, const char* xml_path,
    int& closure_index, std::vector<KZR_TOOL_NODE_MATERIAL_IMPORTED>& nodes, int& displacement_index,
    std::vector<kzr_material_node_t>& auxiliary_nodes);

/* "x, y, z, w": exactly three commas. A text that is not four numbers throws
 * std::invalid_argument (or std::out_of_range) or returns zeros with `ok`
 * false. */
KZR_API kzrx_float4 kzrx4FloatFromXMLString(const std::string& text, bool& ok);
/* An unsigned decimal number, of which the low 32 bits are returned; no
 * number throws std::invalid_argument, one beyond 64 bits std::out_of_range. */
KZR_API kzr_uint kzrxUintFromXMLString(const std::string& text, bool& ok);
#endif

#ifdef __cplusplus
/* Four members of eight bytes make 32. If a member is added or its type changed, the build stops
   here, before hosts and library can disagree on how many bytes the statistics query copies. */
static_assert(sizeof(kzr_render_statistics) == 32, "kzr_render_statistics is 32 bytes");
/* The type of a parameter is copied into the host's buffer as 4 bytes, so an enumeration of
   another width would write too much or leave part of the variable unset. */
static_assert(sizeof(kzr_parameter_type) == 4, "enumerations are 32-bit");
/* A property word has to hold a 32-bit number, an object pointer or the address of a text. With a
   narrower word the address would be cut off, and the pairs would no longer line up in memory. */
static_assert(sizeof(kzr_context_properties_t) == sizeof(void*), "creation properties are pointer-sized words");
#else
/* The same three checks for hosts written in C. The keyword _Static_assert is part of C11 and
   needs no header, whereas static_assert in C was a macro from assert.h before C23. */
_Static_assert(sizeof(kzr_render_statistics) == 32, "kzr_render_statistics is 32 bytes");
_Static_assert(sizeof(kzr_parameter_type) == 4, "enumerations are 32-bit");
_Static_assert(sizeof(kzr_context_properties_t) == sizeof(void*), "creation properties are pointer-sized words");
#endif

#endif /* KALTOR_H */
