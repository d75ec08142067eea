/*
 * KaltorTypes.h - public C types of the Kaltor core interface.
 *
 * Plain C (C99) and C++ compatible. Kaltor.h includes this header; hosts
 * normally include Kaltor.h only.
 *
 * Handles
 * -------
 * Every object handle is an opaque pointer to a distinct incomplete struct
 * (`typedef struct _kzr_camera* kzr_camera_t;`). The structs are never
 * defined: a handle is the address of the object inside the core library and
 * is only passed back to it. Distinct struct types let the compiler catch a
 * camera passed where a light is expected; functions that take any object
 * take `void*`.
 *
 * Keys
 * ----
 * The info/key "enumerations" (kzr_camera_info, kzr_shape_info, ...) are
 * 32-bit unsigned typedefs with #define'd constants, because several keys lie
 * above INT_MAX (which a C enumeration cannot hold) and because some keys are
 * shared between object kinds (KZR_OBJECT_NAME is valid for every object).
 * The enumerations that are stored as typed values (camera mode, AOV, post
 * effect type, ...) are real C enumerations, 32 bits wide.
 */
#ifndef KALTOR_TYPES_H
#define KALTOR_TYPES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/* Scalar types                                                              */
/* ------------------------------------------------------------------------ */

typedef unsigned int kzr_uint;
/* Signed 32-bit counterpart of kzr_uint. In this header it types the width and height of
   kzr_ies_image_desc, whose asserted size of 24 bytes relies on it being 4 bytes wide. */
typedef int kzr_int;
typedef float kzr_float;

/* Enumerations to which a host may pass values beyond the named ones: most
 * accept every 32-bit value and store it unchanged, and the few that know only
 * their named values (grid index layouts, material node types) refuse the
 * others with an error status. In C++ they get a fixed unsigned 32-bit
 * underlying type, so that such values are values of the type and can be
 * examined safely; their size and layout are the same in C and C++. */
#ifdef __cplusplus
#define KZR_OPEN_ENUM(name) enum name : kzr_uint
#else
/* In C the compiler picks the underlying type, so the width is only checked, for four of these
   enumerations, by the assertions at the end of the header. A use reads `typedef
   KZR_OPEN_ENUM(kzr_aov) {`, which becomes `typedef enum kzr_aov {` here and `typedef enum kzr_aov
   : kzr_uint {` in C++. */
#define KZR_OPEN_ENUM(name) enum name
#endif

/* ------------------------------------------------------------------------ */
/* Object handles                                                            */
/* ------------------------------------------------------------------------ */

typedef struct _kzr_context* kzr_context_t;
/* The struct tag is what makes each handle its own type. Every handle still converts to `void*`
   without a cast, so a function taking `void*` loses the compiler's check and depends on the
   caller passing the right kind of object. */
typedef struct _kzr_scene* kzr_scene_t;
typedef struct _kzr_camera* kzr_camera_t;
typedef struct _kzr_image* kzr_image_t;
typedef struct _kzr_framebuffer* kzr_framebuffer_t;
typedef struct _kzr_shape* kzr_shape_t;
typedef struct _kzr_light* kzr_light_t;
typedef struct _kzr_material_system* kzr_material_system_t;
typedef struct _kzr_material_node* kzr_material_node_t;
typedef struct _kzr_post_effect* kzr_post_effect_t;
typedef struct _kzr_composite* kzr_composite_t;
typedef struct _kzr_buffer* kzr_buffer_t;
typedef struct _kzr_hetero_volume* kzr_hetero_volume_t;
typedef struct _kzr_lut* kzr_lut_t;
typedef struct _kzr_curve* kzr_curve_t;
/* KaltorReplayNames.h gives each of these handles a second name without the _t suffix. Those are
   aliases of the same pointer types, so a handle renamed or removed here must be changed there too
   or replays no longer compile. */
typedef struct _kzr_grid* kzr_grid_t;

/* ------------------------------------------------------------------------ */
/* Keys carried by every object                                              */
/* ------------------------------------------------------------------------ */

#define KZR_OBJECT_NAME 0x777777u
/* The same value is repeated as KZR_CURVE_UNIQUE_ID, KZR_IMAGE_UNIQUE_ID and
   KZR_FRAMEBUFFER_UNIQUE_ID. These are separate literals, not references to this one, so the four
   must be kept equal by hand for generic and kind-specific callers to reach the same entry. */
#define KZR_OBJECT_UNIQUE_ID 0x777778u
#define KZR_OBJECT_CUSTOM_PTR 0x777779u

/* Internal keys of scene-graph nodes (not answered by the info queries). */
#define KZR_NODE_SCENE_GRAPH 0xFFFFFFFFu
/* These internal keys sit at the very top of the 32-bit range, far above the public keys. The u
   suffix and the unsigned key typedefs matter here: stored in a signed int, 0xFFFFFFFE would turn
   into -2 on common platforms. The values are not consecutive, so new ones cannot be found by
   simply subtracting one from the last. */
#define KZR_CONTEXT_RENDERER_MAP 0xFFFFFFFEu
#define KZR_NODE_IMAGE_CACHE 0xFFFFFFFDu
#define KZR_CONTEXT_AOV_MAP 0xFFFFFFFCu
#define KZR_NODE_CONTEXT 0xFFFFFFFBu
#define KZR_NODE_IMAGE_COMPRESSED_FORMAT 0xFFFFFFF8u
#define KZR_CONTEXT_POST_EFFECT_LIST 0xFFFFFFF4u

/* ------------------------------------------------------------------------ */
/* Context                                                                   */
/* ------------------------------------------------------------------------ */

typedef kzr_uint kzr_context_info;

/* kzr_context_info, like the other key typedefs, is just another name for kzr_uint. The compiler
   therefore accepts a camera key where a context key is expected, and the mistake shows only at
   run time. */
#define KZR_CONTEXT_ACTIVE_PLUGIN 0x108u
#define KZR_CONTEXT_LAST_ERROR_MESSAGE 0x137u

/* Render outputs (AOVs); key type of the context's output bindings. */
typedef KZR_OPEN_ENUM(kzr_aov) {
    /* Zero is a real output, so a zero-initialised kzr_aov means the colour output and cannot
       stand for "none". The values reach 40: a table indexed by them needs 41 entries, including
       an unused one at 31, and a set of outputs does not fit a 32-bit mask, since KZR_AOV_LPE_0
       would already be bit 32. */
    KZR_AOV_COLOR = 0,
    KZR_AOV_OPACITY = 1,
    KZR_AOV_WORLD_COORDINATE = 2,
    KZR_AOV_UV = 3,
    KZR_AOV_MATERIAL_ID = 4,
    KZR_AOV_GEOMETRIC_NORMAL = 5,
    KZR_AOV_SHADING_NORMAL = 6,
    KZR_AOV_DEPTH = 7,
    KZR_AOV_OBJECT_ID = 8,
    KZR_AOV_OBJECT_GROUP_ID = 9,
    KZR_AOV_SHADOW_CATCHER = 10,
    KZR_AOV_BACKGROUND = 11,
    KZR_AOV_EMISSION = 12,
    KZR_AOV_VELOCITY = 13,
    KZR_AOV_DIRECT_ILLUMINATION = 14,
    KZR_AOV_INDIRECT_ILLUMINATION = 15,
    KZR_AOV_AO = 16,
    KZR_AOV_DIRECT_DIFFUSE = 17,
    KZR_AOV_DIRECT_REFLECT = 18,
    KZR_AOV_INDIRECT_DIFFUSE = 19,
    KZR_AOV_INDIRECT_REFLECT = 20,
    KZR_AOV_REFRACT = 21,
    KZR_AOV_VOLUME = 22,
    KZR_AOV_LIGHT_GROUP0 = 23,
    KZR_AOV_LIGHT_GROUP1 = 24,
    KZR_AOV_LIGHT_GROUP2 = 25,
    KZR_AOV_LIGHT_GROUP3 = 26,
    KZR_AOV_DIFFUSE_ALBEDO = 27,
    KZR_AOV_VARIANCE = 28,
    KZR_AOV_VIEW_SHADING_NORMAL = 29,
    KZR_AOV_REFLECTION_CATCHER = 30,
    /* Outputs rendered from a light path expression: the frame buffer bound
     * to one of these renders the light paths its KZR_FRAMEBUFFER_LPE text
     * selects (engines that render light path expressions; 31 is not an
     * output). */
    KZR_AOV_LPE_0 = 32,
    KZR_AOV_LPE_1 = 33,
    KZR_AOV_LPE_2 = 34,
    KZR_AOV_LPE_3 = 35,
    KZR_AOV_LPE_4 = 36,
    KZR_AOV_LPE_5 = 37,
    KZR_AOV_LPE_6 = 38,
    KZR_AOV_LPE_7 = 39,
    KZR_AOV_LPE_8 = 40
} kzr_aov;

/* Values of KZR_CONTEXT_RENDER_MODE (deprecated in favour of the AOVs). */
#define KZR_RENDER_MODE_GLOBAL_ILLUMINATION 1u
/* The modes count from 1, so 0 names none of them. They are plain macros rather than an
   enumeration, and kzr_render_mode in KaltorReplayNames.h is accordingly only a kzr_uint. */
#define KZR_RENDER_MODE_DIRECT_ILLUMINATION 2u
#define KZR_RENDER_MODE_DIRECT_ILLUMINATION_NO_SHADOW 3u
#define KZR_RENDER_MODE_WIREFRAME 4u
#define KZR_RENDER_MODE_MATERIAL_INDEX 5u
#define KZR_RENDER_MODE_POSITION 6u
#define KZR_RENDER_MODE_NORMAL 7u
#define KZR_RENDER_MODE_TEXCOORD 8u
#define KZR_RENDER_MODE_AMBIENT_OCCLUSION 9u
#define KZR_RENDER_MODE_DIFFUSE 10u

/* ------------------------------------------------------------------------ */
/* Scene                                                                     */
/* ------------------------------------------------------------------------ */

typedef kzr_uint kzr_scene_info;

/* List and count keys come in pairs, but the distance between them varies. Shapes and lights have
   the count 3 below the list (0x701 and 0x704), whereas volumes and curves have the count 1 above
   it (0x70E and 0x70F). Name both keys explicitly instead of computing one from the other. */
#define KZR_SCENE_SHAPE_COUNT 0x701u
#define KZR_SCENE_LIGHT_COUNT 0x702u
#define KZR_SCENE_SHAPE_LIST 0x704u
#define KZR_SCENE_LIGHT_LIST 0x705u
#define KZR_SCENE_CAMERA 0x706u
#define KZR_SCENE_CAMERA_RIGHT 0x707u
#define KZR_SCENE_BACKGROUND_IMAGE 0x708u
#define KZR_SCENE_HETEROVOLUME_LIST 0x70Eu
#define KZR_SCENE_HETEROVOLUME_COUNT 0x70Fu
#define KZR_SCENE_CURVE_LIST 0x710u
#define KZR_SCENE_CURVE_COUNT 0x711u
#define KZR_SCENE_ENVIRONMENT_LIGHT 0x712u

/* ------------------------------------------------------------------------ */
/* Camera                                                                    */
/* ------------------------------------------------------------------------ */

typedef kzr_uint kzr_camera_info;

/* Camera keys run from 0x201 to 0x216 with 0x204 unassigned, so a loop over the range must cope
   with a number that names no key. */
#define KZR_CAMERA_TRANSFORM 0x201u
#define KZR_CAMERA_FSTOP 0x202u
#define KZR_CAMERA_APERTURE_BLADES 0x203u
#define KZR_CAMERA_EXPOSURE 0x205u
#define KZR_CAMERA_FOCAL_LENGTH 0x206u
#define KZR_CAMERA_SENSOR_SIZE 0x207u
#define KZR_CAMERA_MODE 0x208u
#define KZR_CAMERA_ORTHO_WIDTH 0x209u
#define KZR_CAMERA_ORTHO_HEIGHT 0x20Au
#define KZR_CAMERA_FOCUS_DISTANCE 0x20Bu
#define KZR_CAMERA_POSITION 0x20Cu
#define KZR_CAMERA_LOOKAT 0x20Du
#define KZR_CAMERA_UP 0x20Eu
#define KZR_CAMERA_FOCAL_TILT 0x20Fu
#define KZR_CAMERA_LENS_SHIFT 0x210u
#define KZR_CAMERA_IPD 0x211u
#define KZR_CAMERA_TILT_CORRECTION 0x212u
#define KZR_CAMERA_NEAR_PLANE 0x213u
#define KZR_CAMERA_FAR_PLANE 0x214u
#define KZR_CAMERA_LINEAR_MOTION 0x215u
#define KZR_CAMERA_ANGULAR_MOTION 0x216u

/* The modes start at 1, so zeroed memory holds no named mode and a default has to be set
   explicitly. Because the enumeration is open, a switch over it needs a branch for values outside
   1 to 7. */
typedef KZR_OPEN_ENUM(kzr_camera_mode) {
    KZR_CAMERA_MODE_PERSPECTIVE = 1,
    KZR_CAMERA_MODE_ORTHOGRAPHIC = 2,
    KZR_CAMERA_MODE_LATITUDE_LONGITUDE_360 = 3,
    KZR_CAMERA_MODE_LATITUDE_LONGITUDE_STEREO = 4,
    KZR_CAMERA_MODE_CUBEMAP = 5,
    KZR_CAMERA_MODE_CUBEMAP_STEREO = 6,
    KZR_CAMERA_MODE_FISHEYE = 7
} kzr_camera_mode;

/* ------------------------------------------------------------------------ */
/* Shapes (meshes and instances)                                             */
/* ------------------------------------------------------------------------ */

typedef kzr_uint kzr_shape_info;

/* The shape keys have gaps, for example at 0x407 and 0x40B. Several of these numbers are used
   again by the curve keys, so renumbering one here also requires a change there. */
#define KZR_SHAPE_TYPE 0x401u
/* Video memory a shape uses; named for queries, held by no shape. */
#define KZR_SHAPE_VIDMEM_USAGE 0x402u
#define KZR_SHAPE_TRANSFORM 0x403u
#define KZR_SHAPE_MATERIAL 0x404u
#define KZR_SHAPE_LINEAR_MOTION 0x405u
#define KZR_SHAPE_ANGULAR_MOTION 0x406u
/* This key and KZR_SHAPE_VISIBILITY_SHADOW (0x41A) are two separate entries. Setting one does not
   address the other. */
#define KZR_SHAPE_SHADOW_FLAG 0x408u
#define KZR_SHAPE_SUBDIVISION_FACTOR 0x409u
#define KZR_SHAPE_DISPLACEMENT_SCALE 0x40Au
#define KZR_SHAPE_VISIBILITY_PRIMARY_ONLY_FLAG 0x40Cu
#define KZR_SHAPE_SHADOW_CATCHER_FLAG 0x40Eu
#define KZR_SHAPE_VOLUME_MATERIAL 0x40Fu
#define KZR_SHAPE_OBJECT_GROUP_ID 0x410u
#define KZR_SHAPE_SUBDIVISION_CREASEWEIGHT 0x411u
#define KZR_SHAPE_SUBDIVISION_BOUNDARYINTEROP 0x412u
#define KZR_SHAPE_DISPLACEMENT_MATERIAL 0x413u
#define KZR_SHAPE_MATERIALS_PER_FACE 0x415u
#define KZR_SHAPE_SCALE_MOTION 0x416u
#define KZR_SHAPE_HETERO_VOLUME 0x417u
#define KZR_SHAPE_LAYER_MASK 0x418u
/* The eight keys from 0x41A to 0x421 form one unbroken run, one per kind of visibility.
   KZR_SHAPE_VISIBILITY_PRIMARY_ONLY_FLAG, at 0x40C, lies outside it, so code that walks the run
   does not reach that flag. */
#define KZR_SHAPE_VISIBILITY_SHADOW 0x41Au
#define KZR_SHAPE_VISIBILITY_REFLECTION 0x41Bu
#define KZR_SHAPE_VISIBILITY_REFRACTION 0x41Cu
#define KZR_SHAPE_VISIBILITY_TRANSPARENT 0x41Du
#define KZR_SHAPE_VISIBILITY_DIFFUSE 0x41Eu
#define KZR_SHAPE_VISIBILITY_GLOSSY_REFLECTION 0x41Fu
#define KZR_SHAPE_VISIBILITY_GLOSSY_REFRACTION 0x420u
#define KZR_SHAPE_VISIBILITY_LIGHT 0x421u
#define KZR_SHAPE_LIGHT_GROUP_ID 0x422u
/* The four per-vertex keys are consecutive, so slot n is 0x424 + n for n from 0 to 3; slot 2 gives
   0x426. The index must be checked first, because n = 4 gives 0x428, which is
   KZR_SHAPE_REFLECTION_CATCHER_FLAG and would be taken as a valid key. */
#define KZR_SHAPE_PER_VERTEX_VALUE0 0x424u
#define KZR_SHAPE_PER_VERTEX_VALUE1 0x425u
#define KZR_SHAPE_PER_VERTEX_VALUE2 0x426u
#define KZR_SHAPE_PER_VERTEX_VALUE3 0x427u
#define KZR_SHAPE_REFLECTION_CATCHER_FLAG 0x428u
#define KZR_SHAPE_OBJECT_ID 0x429u
#define KZR_SHAPE_SUBDIVISION_AUTO_RATIO_CAP 0x42Au
/* The number of motion transforms has its own key, and the array follows under 0x42C. The array
   key says nothing about its length, so a reader needs both. */
#define KZR_SHAPE_MOTION_TRANSFORMS_COUNT 0x42Bu
#define KZR_SHAPE_MOTION_TRANSFORMS 0x42Cu

/* The shape an instance repeats. */
#define KZR_INSTANCE_BASE_SHAPE 0x1601u

/* This is a plain enumeration, not an open one. In C++ it has no fixed underlying type, and with 1
   and 2 as its only constants its value range is 0 to 3. Casting a number such as 5 to it is
   undefined behaviour, so check a number from outside as an integer before converting it. */
typedef enum kzr_subdiv_boundary_interfop_type {
    KZR_SUBDIV_BOUNDARY_INTERFOP_TYPE_EDGE_AND_CORNER = 1,
    KZR_SUBDIV_BOUNDARY_INTERFOP_TYPE_EDGE_ONLY = 2
} kzr_subdiv_boundary_interfop_type;

/* ------------------------------------------------------------------------ */
/* Meshes                                                                    */
/* ------------------------------------------------------------------------ */

typedef kzr_uint kzr_mesh_info;

/* The mesh keys cover 0x501 to 0x518, with 0x50B unassigned. Positions, normals and texture
   coordinates each have their own count, array, index array and two strides, which is why their
   lengths can differ within one mesh. */
#define KZR_MESH_POLYGON_COUNT 0x501u
#define KZR_MESH_VERTEX_COUNT 0x502u
#define KZR_MESH_NORMAL_COUNT 0x503u
#define KZR_MESH_UV_COUNT 0x504u
#define KZR_MESH_VERTEX_ARRAY 0x505u
#define KZR_MESH_NORMAL_ARRAY 0x506u
#define KZR_MESH_UV_ARRAY 0x507u
#define KZR_MESH_VERTEX_INDEX_ARRAY 0x508u
#define KZR_MESH_NORMAL_INDEX_ARRAY 0x509u
#define KZR_MESH_UV_INDEX_ARRAY 0x50Au
/* The strides have keys separate from the arrays they describe. Code that reads an array must
   fetch its stride too and step by it, instead of assuming that elements follow each other without
   padding. */
#define KZR_MESH_VERTEX_STRIDE 0x50Cu
#define KZR_MESH_NORMAL_STRIDE 0x50Du
#define KZR_MESH_UV_STRIDE 0x50Eu
#define KZR_MESH_VERTEX_INDEX_STRIDE 0x50Fu
#define KZR_MESH_NORMAL_INDEX_STRIDE 0x510u
#define KZR_MESH_UV_INDEX_STRIDE 0x511u
#define KZR_MESH_NUM_FACE_VERTICES_ARRAY 0x512u
/* The second texture coordinate set is numbered as one block, while the first is spread over
   groups of counts, arrays and strides. Offsets therefore do not carry over: the first set's array
   is its count key plus 3 (0x504 and 0x507), the second's is plus 1 (0x513 and 0x514). */
#define KZR_MESH_UV2_COUNT 0x513u
#define KZR_MESH_UV2_ARRAY 0x514u
#define KZR_MESH_UV2_INDEX_ARRAY 0x515u
#define KZR_MESH_UV2_STRIDE 0x516u
#define KZR_MESH_UV2_INDEX_STRIDE 0x517u
#define KZR_MESH_UV_DIM 0x518u

/* ------------------------------------------------------------------------ */
/* Curves                                                                    */
/* ------------------------------------------------------------------------ */

typedef kzr_uint kzr_curve_parameter;

/* The transform, material and visibility keys from here to KZR_CURVE_VISIBILITY_LIGHT have the
   same numbers as their KZR_SHAPE_ counterparts; both transforms, for instance, are 0x403. Code
   can handle the two kinds of object with one set of keys only while these literals stay equal. */
#define KZR_CURVE_TRANSFORM 0x403u
#define KZR_CURVE_MATERIAL 0x404u
#define KZR_CURVE_VISIBILITY_PRIMARY_ONLY_FLAG 0x40Cu
#define KZR_CURVE_VISIBILITY_SHADOW 0x41Au
#define KZR_CURVE_VISIBILITY_REFLECTION 0x41Bu
#define KZR_CURVE_VISIBILITY_REFRACTION 0x41Cu
#define KZR_CURVE_VISIBILITY_TRANSPARENT 0x41Du
#define KZR_CURVE_VISIBILITY_DIFFUSE 0x41Eu
#define KZR_CURVE_VISIBILITY_GLOSSY_REFLECTION 0x41Fu
#define KZR_CURVE_VISIBILITY_GLOSSY_REFRACTION 0x420u
#define KZR_CURVE_VISIBILITY_LIGHT 0x421u
/* The keys particular to curves begin at 0x830, in the same 0x800 block as the lights. The highest
   light key is 0x826 and the lookup tables start at 0x850, so the three groups do not overlap;
   keep to these limits when adding a key. */
#define KZR_CURVE_CONTROLPOINTS_COUNT 0x830u
#define KZR_CURVE_CONTROLPOINTS_DATA 0x831u
#define KZR_CURVE_CONTROLPOINTS_STRIDE 0x832u
#define KZR_CURVE_INDICES_COUNT 0x833u
#define KZR_CURVE_INDICES_DATA 0x834u
#define KZR_CURVE_RADIUS 0x835u
#define KZR_CURVE_UV 0x836u
#define KZR_CURVE_COUNT_CURVE 0x837u
#define KZR_CURVE_SEGMENTS_PER_CURVE 0x838u
#define KZR_CURVE_CREATION_FLAG 0x839u
/* The name, unique id and custom pointer repeat the KZR_OBJECT_ values, so a query written for
   objects in general gives the same key as one written for curves. */
#define KZR_CURVE_NAME 0x777777u
#define KZR_CURVE_UNIQUE_ID 0x777778u
#define KZR_CURVE_CUSTOM_PTR 0x777779u

/* ------------------------------------------------------------------------ */
/* Lights                                                                    */
/* ------------------------------------------------------------------------ */

typedef kzr_uint kzr_light_info;

/* One key type serves every kind of light, so the compiler cannot tell whether a key suits the
   light it is used on. Code that handles mixed lights should look at the type first. */
#define KZR_LIGHT_TYPE 0x801u
#define KZR_LIGHT_TRANSFORM 0x803u
/* Radiant power has no common key. Point, directional, spot, IES, sphere and disk lights use
   0x804, 0x808, 0x80B, 0x816, 0x822 and 0x823, so code that changes the power of a light must
   choose the key by its type. */
#define KZR_POINT_LIGHT_RADIANT_POWER 0x804u
#define KZR_LIGHT_GROUP_ID 0x805u
#define KZR_DIRECTIONAL_LIGHT_RADIANT_POWER 0x808u
/* This is the stored angle, whereas 0x809 gives the same angle divided by a quarter pi: pi/8 here
   reads as 0.5 there. Copy a light's softness through this key, because the other one exists for
   queries only. */
#define KZR_DIRECTIONAL_LIGHT_SHADOW_SOFTNESS_ANGLE 0x80Au
#define KZR_SPOT_LIGHT_RADIANT_POWER 0x80Bu
#define KZR_SPOT_LIGHT_CONE_SHAPE 0x80Cu
#define KZR_ENVIRONMENT_LIGHT_IMAGE 0x80Fu
#define KZR_ENVIRONMENT_LIGHT_INTENSITY_SCALE 0x810u
#define KZR_SKY_LIGHT_TURBIDITY 0x812u
#define KZR_SKY_LIGHT_ALBEDO 0x813u
#define KZR_SKY_LIGHT_SCALE 0x814u
#define KZR_SKY_LIGHT_DIRECTION 0x815u
#define KZR_IES_LIGHT_RADIANT_POWER 0x816u
#define KZR_IES_LIGHT_IMAGE_DESC 0x817u
#define KZR_ENVIRONMENT_LIGHT_PORTAL_LIST 0x818u
#define KZR_ENVIRONMENT_LIGHT_OVERRIDE_REFLECTION 0x81Au
#define KZR_ENVIRONMENT_LIGHT_OVERRIDE_REFRACTION 0x81Bu
#define KZR_ENVIRONMENT_LIGHT_OVERRIDE_TRANSPARENCY 0x81Cu
#define KZR_ENVIRONMENT_LIGHT_OVERRIDE_BACKGROUND 0x81Du
#define KZR_SKY_LIGHT_PORTAL_LIST 0x820u
#define KZR_SPHERE_LIGHT_RADIANT_POWER 0x822u
#define KZR_DISK_LIGHT_RADIANT_POWER 0x823u
#define KZR_SPHERE_LIGHT_RADIUS 0x824u
#define KZR_DISK_LIGHT_RADIUS 0x825u
#define KZR_DISK_LIGHT_ANGLE 0x826u
/* Answered by kzrLightGetInfo only: the shadow softness angle in multiples of
 * a quarter pi, and the number of portals of an environment or sky light. */
#define KZR_DIRECTIONAL_LIGHT_SHADOW_SOFTNESS 0x809u
/* Both portal counts are the list key plus one: 0x818 and 0x819 for environment lights, 0x820 and
   0x821 for sky lights. */
#define KZR_ENVIRONMENT_LIGHT_PORTAL_COUNT 0x819u
#define KZR_SKY_LIGHT_PORTAL_COUNT 0x821u

/* ------------------------------------------------------------------------ */
/* Images                                                                    */
/* ------------------------------------------------------------------------ */

typedef kzr_uint kzr_image_info;

#define KZR_IMAGE_FORMAT 0x301u
#define KZR_IMAGE_DESC 0x302u
#define KZR_IMAGE_DATA 0x303u
/* The size in bytes is a key of its own, so a caller can learn how much memory the pixels need
   before asking for KZR_IMAGE_DATA. */
#define KZR_IMAGE_DATA_SIZEBYTE 0x304u
#define KZR_IMAGE_WRAP 0x305u
#define KZR_IMAGE_FILTER 0x306u
#define KZR_IMAGE_GAMMA 0x307u
#define KZR_IMAGE_MIPMAP_ENABLED 0x308u
#define KZR_IMAGE_MIP_LEVEL_COUNT 0x309u
#define KZR_IMAGE_FILE_GAMMA 0x30Au
#define KZR_IMAGE_UDIM 0x30Bu
#define KZR_IMAGE_OCIO_COLORSPACE 0x30Cu
#define KZR_IMAGE_NAME 0x777777u
#define KZR_IMAGE_UNIQUE_ID 0x777778u

/* Component types of kzr_image_format and kzr_framebuffer_format. */
typedef enum kzr_component_type {
    KZR_COMPONENT_TYPE_UINT8 = 1,
    KZR_COMPONENT_TYPE_FLOAT16 = 2,
    /* The constants are codes, not byte counts. UINT8 and FLOAT16 happen to match their sizes of 1
       and 2 bytes, but FLOAT32 is code 3 and takes 4 bytes, so sizing pixels with the code itself
       would come out too small. */
    KZR_COMPONENT_TYPE_FLOAT32 = 3
} kzr_component_type;

/* The value 4 is not used. A range check from 1 to 6 would let it through, so test for the named
   values. */
typedef enum kzr_image_wrap_type {
    KZR_IMAGE_WRAP_TYPE_REPEAT = 1,
    KZR_IMAGE_WRAP_TYPE_MIRRORED_REPEAT = 2,
    KZR_IMAGE_WRAP_TYPE_CLAMP_TO_EDGE = 3,
    KZR_IMAGE_WRAP_TYPE_CLAMP_ZERO = 5,
    KZR_IMAGE_WRAP_TYPE_CLAMP_ONE = 6
} kzr_image_wrap_type;

typedef enum kzr_image_filter_type {
    KZR_IMAGE_FILTER_TYPE_NEAREST = 1,
    KZR_IMAGE_FILTER_TYPE_LINEAR = 2
} kzr_image_filter_type;

/* Pixel format of an image: components per pixel and component type
 * (a KZR_COMPONENT_TYPE_* value). */
typedef struct kzr_image_format {
    /* Pixel size is this count times the byte size of the component type; four FLOAT16 components
       take 4 * 2 = 8 bytes. */
    kzr_uint num_components;
    /* Declared as kzr_uint rather than kzr_component_type, which keeps the record at 8 bytes
       whatever width the compiler gives that enumeration. It also means that unnamed values fit in
       it, so a reader must handle them. */
    kzr_uint type;
} kzr_image_format;

/* Size of an image. A depth of 0 counts as 1 when the pixel data are sized. */
typedef struct kzr_image_desc {
    kzr_uint image_width;
    kzr_uint image_height;
    /* Tightly packed, a 256 by 128 image with depth 0 and four FLOAT32 components takes 256 * 128
       * 1 * 16 = 524288 bytes. Multiplying by the raw depth would give 0, so code that sizes an
       image must replace 0 with 1 first. */
    kzr_uint image_depth;
    kzr_uint image_row_pitch;
    kzr_uint image_slice_pitch;
} kzr_image_desc;

/* ------------------------------------------------------------------------ */
/* Buffers                                                                   */
/* ------------------------------------------------------------------------ */

typedef kzr_uint kzr_buffer_info;

#define KZR_BUFFER_DESC 0x350u
#define KZR_BUFFER_DATA 0x351u

/* These codes differ from those of kzr_component_type: FLOAT32 is 2 here and 3 there. Both kinds
   are stored in kzr_uint fields, so the compiler does not notice a mix-up. */
typedef enum kzr_buffer_element_type {
    KZR_BUFFER_ELEMENT_TYPE_INT32 = 1,
    KZR_BUFFER_ELEMENT_TYPE_FLOAT32 = 2
} kzr_buffer_element_type;

/* A buffer holds nb_element elements of element_channel_size 4-byte channels
 * of element_type (a KZR_BUFFER_ELEMENT_TYPE_* value). */
typedef struct kzr_buffer_desc {
    /* The data take nb_element * element_channel_size * 4 bytes; 100 elements of 3 channels make
       1200. Widen to size_t before multiplying: in 32 bits, 0x40000000 one-channel elements would
       wrap round to 0. */
    kzr_uint nb_element;
    kzr_uint element_type;
    /* A number of channels, not of bytes. Both element types are 4 bytes wide, so element_type
       does not affect the size of the buffer. */
    kzr_uint element_channel_size;
} kzr_buffer_desc;

/* ------------------------------------------------------------------------ */
/* Frame buffers                                                             */
/* ------------------------------------------------------------------------ */

typedef kzr_uint kzr_framebuffer_info;

#define KZR_FRAMEBUFFER_FORMAT 0x1301u
#define KZR_FRAMEBUFFER_DESC 0x1302u
/* Target, mip level and texture name together identify one OpenGL texture image, so the three
   values belong together and should be changed as a set. */
#define KZR_FRAMEBUFFER_GL_TARGET 0x1304u
#define KZR_FRAMEBUFFER_GL_MIPLEVEL 0x1305u
#define KZR_FRAMEBUFFER_GL_TEXTURE 0x1306u
#define KZR_FRAMEBUFFER_LPE 0x1307u
/* Query keys: the pixels in the frame buffer's own format (read from the
 * engine), the object name and the unique id. */
#define KZR_FRAMEBUFFER_DATA 0x1303u
#define KZR_FRAMEBUFFER_NAME 0x777777u
#define KZR_FRAMEBUFFER_UNIQUE_ID 0x777778u

/* Laid out like kzr_image_format and using the same component codes, but a distinct type, so one
   cannot be assigned to the other without copying the fields. */
typedef struct kzr_framebuffer_format {
    kzr_uint num_components;
    kzr_uint type;
} kzr_framebuffer_format;

typedef struct kzr_framebuffer_desc {
    /* Width and height are the whole description, with no depth or pitch. At 1920 by 1080 with
       four FLOAT32 components, tightly packed pixels take 1920 * 1080 * 16 = 33177600 bytes. */
    kzr_uint fb_width;
    kzr_uint fb_height;
} kzr_framebuffer_desc;

/* ------------------------------------------------------------------------ */
/* IES light profile                                                         */
/* ------------------------------------------------------------------------ */

/* Texture size and the two texts of an IES light; either text may be null. */
typedef struct kzr_ies_image_desc {
    /* Width and height are signed here, unlike in the other size records. A negative value turns
       into a huge one when converted to an unsigned size, so check before converting. */
    kzr_int w;
    kzr_int h;
    /* The record holds only the addresses of the two texts, without lengths or copies. The strings
       must outlive each use of the record, and both pointers need a null test before they are
       read. */
    const char* data;
    const char* filename;
} kzr_ies_image_desc;

/* ------------------------------------------------------------------------ */
/* Grids                                                                     */
/* ------------------------------------------------------------------------ */

typedef kzr_uint kzr_grid_parameter;

/* The grid keys run from 0x930 to 0x938, with 0x935 unassigned. Sizes, data and indices are
   separate entries, and the data and the indices each have a companion key giving their extent. */
#define KZR_GRID_SIZE_X 0x930u
#define KZR_GRID_SIZE_Y 0x931u
#define KZR_GRID_SIZE_Z 0x932u
#define KZR_GRID_DATA 0x933u
#define KZR_GRID_DATA_SIZEBYTE 0x934u
#define KZR_GRID_INDICES 0x936u
#define KZR_GRID_INDICES_COUNT 0x937u
#define KZR_GRID_INDICES_TOPOLOGY 0x938u

/* The layouts are numbered from 0x950, clear of the grid keys, so a layout passed by mistake as a
   key matches none of them. The four values are consecutive, so a check from 0x950 to 0x953
   accepts exactly the named ones. */
typedef KZR_OPEN_ENUM(kzr_grid_indices_topology) {
    KZR_GRID_INDICES_TOPOLOGY_I_U64 = 0x950,
    KZR_GRID_INDICES_TOPOLOGY_XYZ_U32 = 0x951,
    KZR_GRID_INDICES_TOPOLOGY_I_S64 = 0x952,
    KZR_GRID_INDICES_TOPOLOGY_XYZ_S32 = 0x953
} kzr_grid_indices_topology;

/* ------------------------------------------------------------------------ */
/* Heterogeneous volumes                                                     */
/* ------------------------------------------------------------------------ */

typedef kzr_uint kzr_hetero_volume_parameter;

/* Volumes have their own transform key; shapes and curves use 0x403, lights 0x803 and cameras
   0x201. Code that moves objects of several kinds must choose the key by kind. */
#define KZR_HETEROVOLUME_TRANSFORM 0x735u
/* The remaining keys follow a pattern in the order albedo, density, emission. With i from 0 to 2,
   the grid is 0x73C + i, the lookup values 0x73F + 2 * i, their count one more, and the scale
   0x745 + i. For emission, i = 2 gives 0x73E, 0x743, 0x744 and 0x747. */
#define KZR_HETEROVOLUME_ALBEDO_GRID 0x73Cu
#define KZR_HETEROVOLUME_DENSITY_GRID 0x73Du
#define KZR_HETEROVOLUME_EMISSION_GRID 0x73Eu
#define KZR_HETEROVOLUME_ALBEDO_LOOKUP_VALUES 0x73Fu
#define KZR_HETEROVOLUME_ALBEDO_LOOKUP_VALUES_COUNT 0x740u
#define KZR_HETEROVOLUME_DENSITY_LOOKUP_VALUES 0x741u
#define KZR_HETEROVOLUME_DENSITY_LOOKUP_VALUES_COUNT 0x742u
#define KZR_HETEROVOLUME_EMISSION_LOOKUP_VALUES 0x743u
#define KZR_HETEROVOLUME_EMISSION_LOOKUP_VALUES_COUNT 0x744u
#define KZR_HETEROVOLUME_ALBEDO_SCALE 0x745u
#define KZR_HETEROVOLUME_DENSITY_SCALE 0x746u
#define KZR_HETEROVOLUME_EMISSION_SCALE 0x747u

/* ------------------------------------------------------------------------ */
/* Lookup tables                                                             */
/* ------------------------------------------------------------------------ */

#define KZR_LUT_FILENAME 0x850u
#define KZR_LUT_DATA 0x851u

/* ------------------------------------------------------------------------ */
/* Material systems and material nodes                                       */
/* ------------------------------------------------------------------------ */

typedef kzr_uint kzr_material_system_info;
typedef kzr_uint kzr_material_node_info;

#define KZR_MATERIAL_SYSTEM_NODE_TYPES 0x1100u
/* The number 0x1102 is also KZR_MATERIAL_NODE_SYSTEM. On a material system it asks for the type,
   on a node for the system, so the key can only be read together with the kind of object it is
   used on. */
#define KZR_MATERIAL_SYSTEM_TYPE 0x1102u

#define KZR_MATERIAL_NODE_TYPE 0x1101u
#define KZR_MATERIAL_NODE_SYSTEM 0x1102u
#define KZR_MATERIAL_NODE_ID 0x1104u

/* The numbering has holes at 21 and 26 and jumps from 46 to 0x1000, where the MATX nodes begin and
   run without a gap to 0x1014. Use a switch or a map, not an array indexed by type, and do not
   treat everything between the lowest and highest value as valid. */
typedef KZR_OPEN_ENUM(kzr_material_node_type) {
    KZR_MATERIAL_NODE_DIFFUSE = 1,
    KZR_MATERIAL_NODE_MICROFACET = 2,
    KZR_MATERIAL_NODE_REFLECTION = 3,
    KZR_MATERIAL_NODE_REFRACTION = 4,
    KZR_MATERIAL_NODE_MICROFACET_REFRACTION = 5,
    KZR_MATERIAL_NODE_TRANSPARENT = 6,
    KZR_MATERIAL_NODE_EMISSIVE = 7,
    KZR_MATERIAL_NODE_WARD = 8,
    KZR_MATERIAL_NODE_ADD = 9,
    KZR_MATERIAL_NODE_BLEND = 10,
    KZR_MATERIAL_NODE_ARITHMETIC = 11,
    KZR_MATERIAL_NODE_FRESNEL = 12,
    KZR_MATERIAL_NODE_NORMAL_MAP = 13,
    KZR_MATERIAL_NODE_IMAGE_TEXTURE = 14,
    KZR_MATERIAL_NODE_NOISE2D_TEXTURE = 15,
    KZR_MATERIAL_NODE_DOT_TEXTURE = 16,
    KZR_MATERIAL_NODE_GRADIENT_TEXTURE = 17,
    KZR_MATERIAL_NODE_CHECKER_TEXTURE = 18,
    KZR_MATERIAL_NODE_CONSTANT_TEXTURE = 19,
    KZR_MATERIAL_NODE_INPUT_LOOKUP = 20,
    KZR_MATERIAL_NODE_BLEND_VALUE = 22,
    KZR_MATERIAL_NODE_PASSTHROUGH = 23,
    KZR_MATERIAL_NODE_ORENNAYAR = 24,
    KZR_MATERIAL_NODE_FRESNEL_SCHLICK = 25,
    KZR_MATERIAL_NODE_DIFFUSE_REFRACTION = 27,
    KZR_MATERIAL_NODE_BUMP_MAP = 28,
    KZR_MATERIAL_NODE_VOLUME = 29,
    KZR_MATERIAL_NODE_MICROFACET_ANISOTROPIC_REFLECTION = 30,
    KZR_MATERIAL_NODE_MICROFACET_ANISOTROPIC_REFRACTION = 31,
    KZR_MATERIAL_NODE_TWOSIDED = 32,
    KZR_MATERIAL_NODE_UV_PROCEDURAL = 33,
    KZR_MATERIAL_NODE_MICROFACET_BECKMANN = 34,
    KZR_MATERIAL_NODE_PHONG = 35,
    KZR_MATERIAL_NODE_BUFFER_SAMPLER = 36,
    KZR_MATERIAL_NODE_UV_TRIPLANAR = 37,
    KZR_MATERIAL_NODE_AO_MAP = 38,
    KZR_MATERIAL_NODE_USER_TEXTURE_0 = 39,
    KZR_MATERIAL_NODE_USER_TEXTURE_1 = 40,
    KZR_MATERIAL_NODE_USER_TEXTURE_2 = 41,
    KZR_MATERIAL_NODE_USER_TEXTURE_3 = 42,
    KZR_MATERIAL_NODE_UBERV2 = 43,
    KZR_MATERIAL_NODE_TRANSFORM = 44,
    KZR_MATERIAL_NODE_RGB_TO_HSV = 45,
    KZR_MATERIAL_NODE_HSV_TO_RGB = 46,
    KZR_MATERIAL_NODE_MATX_DIFFUSE_BRDF = 0x1000,
    KZR_MATERIAL_NODE_MATX_DIELECTRIC_BRDF = 0x1001,
    KZR_MATERIAL_NODE_MATX_GENERALIZED_SCHLICK_BRDF = 0x1002,
    KZR_MATERIAL_NODE_MATX_NOISE3D = 0x1003,
    KZR_MATERIAL_NODE_MATX_TANGENT = 0x1004,
    KZR_MATERIAL_NODE_MATX_NORMAL = 0x1005,
    KZR_MATERIAL_NODE_MATX_POSITION = 0x1006,
    KZR_MATERIAL_NODE_MATX_ROUGHNESS_ANISOTROPY = 0x1007,
    KZR_MATERIAL_NODE_MATX_ROTATE3D = 0x1008,
    KZR_MATERIAL_NODE_MATX_NORMALIZE = 0x1009,
    KZR_MATERIAL_NODE_MATX_IFGREATER = 0x100A,
    KZR_MATERIAL_NODE_MATX_SHEEN_BRDF = 0x100B,
    KZR_MATERIAL_NODE_MATX_DIFFUSE_BTDF = 0x100C,
    KZR_MATERIAL_NODE_MATX_CONVERT = 0x100D,
    KZR_MATERIAL_NODE_MATX_SUBSURFACE_BRDF = 0x100E,
    KZR_MATERIAL_NODE_MATX_DIELECTRIC_BTDF = 0x100F,
    KZR_MATERIAL_NODE_MATX_CONDUCTOR_BRDF = 0x1010,
    KZR_MATERIAL_NODE_MATX_FRESNEL = 0x1011,
    KZR_MATERIAL_NODE_MATX_LUMINANCE = 0x1012,
    KZR_MATERIAL_NODE_MATX_FRACTAL3D = 0x1013,
    KZR_MATERIAL_NODE_MATX_MIX = 0x1014
} kzr_material_node_type;

/* The operations are numbered 0 to 41 without gaps, but related ones are not always neighbours.
   KZR_MATERIAL_NODE_OP_SELECT_X + c works for c from 0 to 2 only: c = 3 gives 10, which is
   COMBINE, while SELECT_W is 30. */
typedef KZR_OPEN_ENUM(kzr_material_node_arithmetic_operation) {
    /* Addition is 0, so an operation left zero-initialised acts as an addition and cannot be told
       from one that was chosen. */
    KZR_MATERIAL_NODE_OP_ADD = 0,
    KZR_MATERIAL_NODE_OP_SUB = 1,
    KZR_MATERIAL_NODE_OP_MUL = 2,
    KZR_MATERIAL_NODE_OP_DIV = 3,
    KZR_MATERIAL_NODE_OP_SIN = 4,
    KZR_MATERIAL_NODE_OP_COS = 5,
    KZR_MATERIAL_NODE_OP_TAN = 6,
    KZR_MATERIAL_NODE_OP_SELECT_X = 7,
    KZR_MATERIAL_NODE_OP_SELECT_Y = 8,
    KZR_MATERIAL_NODE_OP_SELECT_Z = 9,
    KZR_MATERIAL_NODE_OP_COMBINE = 10,
    KZR_MATERIAL_NODE_OP_DOT3 = 11,
    KZR_MATERIAL_NODE_OP_CROSS3 = 12,
    KZR_MATERIAL_NODE_OP_LENGTH3 = 13,
    KZR_MATERIAL_NODE_OP_NORMALIZE3 = 14,
    KZR_MATERIAL_NODE_OP_POW = 15,
    KZR_MATERIAL_NODE_OP_ACOS = 16,
    KZR_MATERIAL_NODE_OP_ASIN = 17,
    KZR_MATERIAL_NODE_OP_ATAN = 18,
    KZR_MATERIAL_NODE_OP_AVERAGE_XYZ = 19,
    KZR_MATERIAL_NODE_OP_AVERAGE = 20,
    KZR_MATERIAL_NODE_OP_MIN = 21,
    KZR_MATERIAL_NODE_OP_MAX = 22,
    KZR_MATERIAL_NODE_OP_FLOOR = 23,
    KZR_MATERIAL_NODE_OP_MOD = 24,
    KZR_MATERIAL_NODE_OP_ABS = 25,
    KZR_MATERIAL_NODE_OP_SHUFFLE_YZWX = 26,
    KZR_MATERIAL_NODE_OP_SHUFFLE_ZWXY = 27,
    KZR_MATERIAL_NODE_OP_SHUFFLE_WXYZ = 28,
    KZR_MATERIAL_NODE_OP_MAT_MUL = 29,
    KZR_MATERIAL_NODE_OP_SELECT_W = 30,
    KZR_MATERIAL_NODE_OP_DOT4 = 31,
    KZR_MATERIAL_NODE_OP_LOG = 32,
    KZR_MATERIAL_NODE_OP_LOWER_OR_EQUAL = 33,
    KZR_MATERIAL_NODE_OP_LOWER = 34,
    KZR_MATERIAL_NODE_OP_GREATER_OR_EQUAL = 35,
    KZR_MATERIAL_NODE_OP_GREATER = 36,
    KZR_MATERIAL_NODE_OP_EQUAL = 37,
    KZR_MATERIAL_NODE_OP_NOT_EQUAL = 38,
    KZR_MATERIAL_NODE_OP_AND = 39,
    KZR_MATERIAL_NODE_OP_OR = 40,
    KZR_MATERIAL_NODE_OP_TERNARY = 41
} kzr_material_node_arithmetic_operation;

/* ------------------------------------------------------------------------ */
/* Post effects and composites                                               */
/* ------------------------------------------------------------------------ */

typedef kzr_uint kzr_post_effect_info;
typedef kzr_uint kzr_composite_info;

/* Zero is a valid key here, so it cannot mark a missing key in code that handles post effects. */
#define KZR_POST_EFFECT_TYPE 0x0u
#define KZR_COMPOSITE_TYPE 0x1u
#define KZR_POST_EFFECT_NAME 0x777777u

/* Post-effect parameters, by the type that holds them. */
#define KZR_POST_EFFECT_WHITE_BALANCE_COLORSPACE 0x4u
/* Post effects and composites number their keys independently from small values, so the same
   number means different things: 0x5 is the colour temperature on a white balance effect and
   KZR_COMPOSITE_CONSTANT_INPUT on a composite. Never look up a key without knowing which of the
   two kinds of object it belongs to. */
#define KZR_POST_EFFECT_WHITE_BALANCE_COLORTEMP 0x5u
#define KZR_POST_EFFECT_SIMPLE_TONEMAP_EXPOSURE 0x6u
#define KZR_POST_EFFECT_SIMPLE_TONEMAP_CONTRAST 0x7u
#define KZR_POST_EFFECT_SIMPLE_TONEMAP_TONEMAP 0x8u
#define KZR_POST_EFFECT_BLOOM_RADIUS 0x9u
#define KZR_POST_EFFECT_BLOOM_THRESHOLD 0xAu
#define KZR_POST_EFFECT_BLOOM_WEIGHT 0xBu

/* Compositing inputs: "framebuffer.input" is KZR_COMPOSITE_FRAMEBUFFER_INPUT
 * and so on. */
#define KZR_COMPOSITE_FRAMEBUFFER_INPUT 0x2u
#define KZR_COMPOSITE_NORMALIZE_COLOR 0x3u
#define KZR_COMPOSITE_NORMALIZE_AOVTYPE 0x4u
#define KZR_COMPOSITE_CONSTANT_INPUT 0x5u
#define KZR_COMPOSITE_LERP_COLOR0 0x6u
#define KZR_COMPOSITE_LERP_COLOR1 0x7u
#define KZR_COMPOSITE_LERP_WEIGHT 0x8u
#define KZR_COMPOSITE_ARITHMETIC_COLOR0 0x9u
#define KZR_COMPOSITE_ARITHMETIC_COLOR1 0xAu
#define KZR_COMPOSITE_ARITHMETIC_OP 0xBu
#define KZR_COMPOSITE_GAMMACORRECTION_COLOR 0xCu
#define KZR_COMPOSITE_LUT_LUT 0xDu
#define KZR_COMPOSITE_LUT_COLOR 0xEu

/* Types start at 0 here, so a zeroed value reads as KZR_POST_EFFECT_TONE_MAP. The composite types
   below start at 1, where zero names none. */
typedef KZR_OPEN_ENUM(kzr_post_effect_type) {
    KZR_POST_EFFECT_TONE_MAP = 0,
    KZR_POST_EFFECT_WHITE_BALANCE = 1,
    KZR_POST_EFFECT_SIMPLE_TONEMAP = 2,
    KZR_POST_EFFECT_NORMALIZATION = 3,
    KZR_POST_EFFECT_GAMMA_CORRECTION = 4,
    KZR_POST_EFFECT_BLOOM = 5
} kzr_post_effect_type;

/* Type values and input keys are separate numberings that overlap: 14 is the type
   KZR_COMPOSITE_LUT and also, as 0xE, the key KZR_COMPOSITE_LUT_COLOR. Take care not to pass one
   for the other, since both end up as 32-bit numbers. */
typedef KZR_OPEN_ENUM(kzr_composite_type) {
    KZR_COMPOSITE_ARITHMETIC = 1,
    KZR_COMPOSITE_LERP_VALUE = 2,
    KZR_COMPOSITE_INVERSE = 3,
    KZR_COMPOSITE_NORMALIZE = 4,
    KZR_COMPOSITE_GAMMA_CORRECTION = 5,
    KZR_COMPOSITE_EXPOSURE = 6,
    KZR_COMPOSITE_CONTRAST = 7,
    KZR_COMPOSITE_SIDE_BY_SIDE = 8,
    KZR_COMPOSITE_TONEMAP_ACES = 9,
    KZR_COMPOSITE_TONEMAP_REINHARD = 10,
    KZR_COMPOSITE_TONEMAP_LINEAR = 11,
    KZR_COMPOSITE_FRAMEBUFFER = 12,
    KZR_COMPOSITE_CONSTANT = 13,
    KZR_COMPOSITE_LUT = 14
} kzr_composite_type;

#ifdef __cplusplus
} /* extern "C" */
#endif

/* The records and enumerations above are shared by value with the render
 * engines; their sizes are part of that contract. */
#ifdef __cplusplus
#define KZR_TYPES_STATIC_ASSERT(c, m) static_assert(c, m)
#else
/* C spells the keyword _Static_assert, C++ static_assert. The macro hides the difference and is
   undefined after the last check so that it does not leak into the files that include this header. */
#define KZR_TYPES_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif
KZR_TYPES_STATIC_ASSERT(sizeof(kzr_image_format) == 8, "kzr_image_format is 8 bytes");
/* Five 4-byte fields make 20 bytes. Adding, removing or widening a field stops the build here, a
   reminder that the render engines must be rebuilt with the same layout. */
KZR_TYPES_STATIC_ASSERT(sizeof(kzr_image_desc) == 20, "kzr_image_desc is 20 bytes");
KZR_TYPES_STATIC_ASSERT(sizeof(kzr_framebuffer_format) == 8, "kzr_framebuffer_format is 8 bytes");
KZR_TYPES_STATIC_ASSERT(sizeof(kzr_framebuffer_desc) == 8, "kzr_framebuffer_desc is 8 bytes");
KZR_TYPES_STATIC_ASSERT(sizeof(kzr_buffer_desc) == 12, "kzr_buffer_desc is 12 bytes");
/* Two 4-byte integers and two pointers give 8 + 16 = 24 bytes, which holds only where pointers are
   8 bytes wide. A build for a 32-bit target would have 16 and stop here. */
KZR_TYPES_STATIC_ASSERT(sizeof(kzr_ies_image_desc) == 24, "kzr_ies_image_desc is 24 bytes");
/* In C++ the fixed underlying type already settles the width, so these four checks matter mainly
   for C. There a compiler option such as GCC's -fshort-enums would shrink kzr_aov, whose values
   stay below 256, to a single byte and shift the fields of records that contain it. */
KZR_TYPES_STATIC_ASSERT(sizeof(kzr_aov) == 4, "enumerations are 32-bit");
KZR_TYPES_STATIC_ASSERT(sizeof(kzr_camera_mode) == 4, "enumerations are 32-bit");
KZR_TYPES_STATIC_ASSERT(sizeof(kzr_material_node_type) == 4, "enumerations are 32-bit");
KZR_TYPES_STATIC_ASSERT(sizeof(kzr_grid_indices_topology) == 4, "enumerations are 32-bit");
#undef KZR_TYPES_STATIC_ASSERT

#endif /* KALTOR_TYPES_H */
