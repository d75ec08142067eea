/*
 * Ferrow.h - public C interface of the image-filter library libFerrow.
 *
 * Plain C (C11) and C++ compatible. Every function returns a status code
 * (FWX_SUCCESS or a negative FWX_ERROR_* value) and delivers its results
 * through the out-parameters that come last.
 *
 * Enumerations
 * ------------
 * Every enumeration is 32 bits wide. Compiled as C++ they carry a fixed
 * underlying type, so that any 32-bit value a caller passes is a valid value
 * of the type and is reported as unknown rather than being undefined
 * behaviour.
 */
#ifndef FERROW_H
#define FERROW_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define FWX_API __attribute__((visibility("default")))
#else
#define FWX_API
#endif

#ifdef __cplusplus
#define FWX_ENUM(name) enum name : int
extern "C" {
#else
#define FWX_ENUM(name) enum name
#endif

/* ------------------------------------------------------------------------ */
/* Scalar types and handles                                                  */
/* ------------------------------------------------------------------------ */

typedef char fwx_char;
typedef int32_t fwx_int;
typedef uint32_t fwx_uint;
typedef uint64_t fwx_ulong;

/* Opaque handles: the addresses of library objects, only ever passed back. */
typedef struct fwx_context_t* fwx_context;
typedef struct fwx_command_queue_t* fwx_command_queue;
typedef struct fwx_image_t* fwx_image;
typedef struct fwx_image_filter_t* fwx_image_filter;

/* ------------------------------------------------------------------------ */
/* Interface version                                                         */
/* ------------------------------------------------------------------------ */

/* Major (bits 56-63), minor (48-55), patch (32-47) and build (0-31). */
#define FWX_API_VERSION_MAJOR 1ull
#define FWX_API_VERSION_MINOR 6ull
#define FWX_API_VERSION_PATCH 1ull
#define FWX_API_VERSION_BUILD 0x00000001ull
#define FWX_API_VERSION                                                                        \
    ((FWX_API_VERSION_MAJOR << 56) | (FWX_API_VERSION_MINOR << 48) | (FWX_API_VERSION_PATCH << 32) | \
     FWX_API_VERSION_BUILD)

/* ------------------------------------------------------------------------ */
/* Status codes                                                              */
/* ------------------------------------------------------------------------ */

/* -1, -2, -4, -5, -7, -13 and -14 are not used. */
typedef FWX_ENUM(_fwx_status){
    FWX_SUCCESS = 0,
    FWX_ERROR_OUT_OF_VIDEO_MEMORY = -3,
    FWX_ERROR_INVALID_IMAGE = -6,
    FWX_ERROR_UNSUPPORTED_IMAGE_FORMAT = -8,
    FWX_ERROR_INVALID_GL_TEXTURE = -9,
    FWX_ERROR_INVALID_CL_IMAGE = -10,
    FWX_ERROR_INVALID_OBJECT = -11,
    FWX_ERROR_INVALID_PARAMETER = -12,
    FWX_ERROR_INVALID_CONTEXT = -15,
    FWX_ERROR_INVALID_QUEUE = -16,
    FWX_ERROR_INVALID_FILTER = -17,
    FWX_ERROR_INVALID_FILTER_ARGUMENT_NAME = -18,
    FWX_ERROR_UNIMPLEMENTED = -19,
    FWX_ERROR_INVALID_API_VERSION = -20,
    FWX_ERROR_INTERNAL_ERROR = -21,
    FWX_ERROR_IO_ERROR = -22,
    FWX_ERROR_INVALID_PARAMETER_TYPE = -23,
    FWX_ERROR_UNSUPPORTED = -24,
} fwx_status;

/* ------------------------------------------------------------------------ */
/* Images                                                                    */
/* ------------------------------------------------------------------------ */

typedef FWX_ENUM(_fwx_component_type){
    FWX_COMPONENT_TYPE_UINT8 = 1,
    FWX_COMPONENT_TYPE_FLOAT16 = 2,
    FWX_COMPONENT_TYPE_FLOAT32 = 3,
} fwx_component_type;

/* An image: `num_components` (1 to 4) components of `type` (a
 * fwx_component_type) per pixel; `row_pitch` bytes from one row to the next,
 * 0 for packed rows. The width and the height answer to two names each. */
typedef struct _fwx_image_desc
{
    union
    {
        fwx_uint image_width;
        fwx_uint width;
    };
    union
    {
        fwx_uint image_height;
        fwx_uint height;
    };
    fwx_uint depth;
    fwx_uint row_pitch;
    fwx_uint slice_pitch;
    fwx_uint num_components;
    fwx_uint type;
} fwx_image_desc;

typedef FWX_ENUM(_fwx_image_info){
    FWX_IMAGE_DESC = 0x301,
    FWX_IMAGE_DATA_SIZEBYTE = 0x302,
} fwx_image_info;

typedef FWX_ENUM(_fwx_image_map_type){
    FWX_IMAGE_MAP_READ = 1,
    FWX_IMAGE_MAP_WRITE = 2,
} fwx_image_map_type;

/* ------------------------------------------------------------------------ */
/* Devices and contexts                                                      */
/* ------------------------------------------------------------------------ */

typedef FWX_ENUM(_fwx_backend_api_type){
    FWX_BACKEND_API_OPENCL = 0,
    FWX_BACKEND_API_METAL = 1,
    FWX_BACKEND_API_DIRECTX12 = 2,
} fwx_backend_api_type;

typedef FWX_ENUM(_fwx_device_info){
    FWX_DEVICE_NAME = 1,
    FWX_DEVICE_VENDOR = 2,
    FWX_DEVICE_MEMORY_SIZE = 3,
} fwx_device_info;

typedef FWX_ENUM(_fwx_context_info){
    FWX_CONTEXT_KERNELS_SOURCE_DIR = 1,
    FWX_CONTEXT_KERNELS_CACHE_DIR = 2,
} fwx_context_info;

/* ------------------------------------------------------------------------ */
/* Filters                                                                   */
/* ------------------------------------------------------------------------ */

typedef FWX_ENUM(_fwx_compute_type){
    FWX_COMPUTE_TYPE_FLOAT = 0,
    FWX_COMPUTE_TYPE_HALF = 1,
} fwx_compute_type;

typedef FWX_ENUM(_fwx_image_filter_info){
    FWX_IMAGE_FILTER_TYPE = 0,
    FWX_IMAGE_FILTER_PARAMETER_COUNT = 1,
    FWX_IMAGE_FILTER_DESCRIPTION = 2,
} fwx_image_filter_info;

typedef FWX_ENUM(_fwx_parameter_info){
    FWX_PARAMETER_NAME_STRING = 0x1202,
    FWX_PARAMETER_TYPE = 0x1203,
    FWX_PARAMETER_DESCRIPTION = 0x1204,
    FWX_PARAMETER_VALUE = 0x1205,
} fwx_parameter_info;

typedef FWX_ENUM(_fwx_image_filter_type){
    FWX_IMAGE_FILTER_NORMALIZATION = 1,
    FWX_IMAGE_FILTER_GAMMA_CORRECTION = 2,
    FWX_IMAGE_FILTER_RESAMPLE = 3,
    FWX_IMAGE_FILTER_GAUSSIAN_BLUR = 4,
    FWX_IMAGE_FILTER_COLOR_SPACE = 5,
    FWX_IMAGE_FILTER_HUE_SATURATION = 6,
    FWX_IMAGE_FILTER_FILMIC_TONEMAP = 7,
    FWX_IMAGE_FILTER_REINHARD02_TONEMAP = 8,
    FWX_IMAGE_FILTER_EXPONENTIAL_TONEMAP = 9,
    FWX_IMAGE_FILTER_LINEAR_TONEMAP = 10,
    FWX_IMAGE_FILTER_DRAGO_TONEMAP = 11,
    FWX_IMAGE_FILTER_BILATERAL_DENOISE = 12,
    FWX_IMAGE_FILTER_LWR_DENOISE = 13,
    FWX_IMAGE_FILTER_EAW_DENOISE = 14,
    FWX_IMAGE_FILTER_MLAA = 15,
    FWX_IMAGE_FILTER_SOBEL = 16,
    FWX_IMAGE_FILTER_LAPLACE = 17,
    FWX_IMAGE_FILTER_WEIGHTED_SUM = 18,
    FWX_IMAGE_FILTER_MULT = 19,
    FWX_IMAGE_FILTER_SHARPEN = 20,
    FWX_IMAGE_FILTER_MOTION_BUFFER = 21,
    FWX_IMAGE_FILTER_TEMPORAL_ACCUMULATOR = 22,
    FWX_IMAGE_FILTER_SHADOW_CATCHER = 23,
    FWX_IMAGE_FILTER_USER_DEFINED = 24,
    FWX_IMAGE_FILTER_DILATE_ERODE = 26,
    FWX_IMAGE_FILTER_POSTERIZE = 27,
    FWX_IMAGE_FILTER_SPREAD = 28,
    FWX_IMAGE_FILTER_RGB_NOISE = 29,
    FWX_IMAGE_FILTER_MEDIAN_DENOISE = 30,
    FWX_IMAGE_FILTER_MOTION_BLUR = 31,
    FWX_IMAGE_FILTER_EMBOSS = 32,
    FWX_IMAGE_FILTER_FLIP_VERT = 33,
    FWX_IMAGE_FILTER_FLIP_HOR = 34,
    FWX_IMAGE_FILTER_ROTATE = 35,
    FWX_IMAGE_FILTER_RESAMPLE_DYNAMIC = 36,
    FWX_IMAGE_FILTER_AUTOLINEAR_TONEMAP = 37,
    FWX_IMAGE_FILTER_MAXWHITE_TONEMAP = 38,
    FWX_IMAGE_FILTER_PHOTO_LINEAR_TONEMAP = 39,
    FWX_IMAGE_FILTER_REMAP_RANGE = 40,
    FWX_IMAGE_FILTER_PHOTO_TONEMAP = 41,
    FWX_IMAGE_FILTER_BLOOM = 48,
    FWX_IMAGE_FILTER_SCALAR_MULT = 49,
    FWX_CUSTOM_AI_MODEL = 50,
    FWX_IMAGE_FILTER_DEPTH_OF_FIELD = 51,
    FWX_IMAGE_FILTER_NDC_DEPTH = 52,
    FWX_IMAGE_FILTER_CONVERT = 53,
    FWX_IMAGE_FILTER_BGRA_TO_RGBA = 54,
    FWX_IMAGE_FILTER_AI_DENOISE = 62,
    FWX_IMAGE_FILTER_AI_UPSCALE = 63,
    FWX_IMAGE_FILTER_ACES_TONEMAP = 65,
    FWX_IMAGE_FILTER_OPENIMAGE_DENOISE = 78,
    FWX_IMAGE_FILTER_FILMIC_UNCHARTED_TONEMAP = 79,
    FWX_IMAGE_FILTER_ADD = 80,
    FWX_IMAGE_FILTER_MUL = 81,
    FWX_IMAGE_FILTER_SUB = 82,
    FWX_IMAGE_FILTER_DIV = 83,
    FWX_IMAGE_FILTER_MAX = 84,
    FWX_IMAGE_FILTER_MIN = 85,
} fwx_image_filter_type;

/* ------------------------------------------------------------------------ */
/* Functions                                                                 */
/* ------------------------------------------------------------------------ */

/* Handles are valid from their creator to fwxObjectDelete. A handle that is
 * null, was never handed out, was deleted or is of another kind gives the
 * expected kind's code: FWX_ERROR_INVALID_CONTEXT, _QUEUE, _IMAGE or
 * _FILTER. After a failure fwxGetLastErrorMessage tells why and where. */

/* The last error text: the message of the last failure raised anywhere in
 * the process, " at ", the source file, " line " and the line; empty before
 * the first. Valid until the calling thread asks again. */
FWX_API const fwx_char* fwxGetLastErrorMessage(void);
/* The name of a status code ("FWX_ERROR_INVALID_PARAMETER"), "UNKNOWN_ERROR"
 * for a value without one; the description is the same text. */
FWX_API const fwx_char* fwxGetErrorCodeString(fwx_int code);
FWX_API const fwx_char* fwxGetErrorCodeDescription(fwx_int code);

/* Deletes a context, queue, image or filter. A filter leaves every queue it
 * is attached to; parameters that hold a deleted image or filter are
 * cleared; a deleted context keeps its device until its last queue, image
 * and filter is deleted. */
FWX_API fwx_int fwxObjectDelete(void* obj);

/* A filter context on device `device_id` of a fwx_backend_api_type, with
 * its own OpenCL context and queue; kernels are cached in `cache_path`
 * (null: "kernelsCache"). `api_version` is FWX_API_VERSION. */
FWX_API fwx_int fwxCreateContext(fwx_ulong api_version, fwx_uint backend_api_type, fwx_int device_id,
                                 const fwx_char* cache_path, fwx_context* out_context);
/* A fwx_context_info directory as text: at most `size` bytes of it and its
 * terminator are copied (a short buffer gets the first `size` characters
 * and no terminator); `*size_ret` receives the length plus one. */
FWX_API fwx_int fwxContextGetInfo(fwx_context context, fwx_uint context_info, size_t size, void* data,
                                  size_t* size_ret);
/* Devices of a fwx_backend_api_type; only FWX_BACKEND_API_OPENCL has any. */
FWX_API fwx_int fwxGetDeviceCount(fwx_uint backend_api_type, fwx_int* deviceCount);
/* A fwx_device_info of device `device_id`: texts are copied cut to `size`
 * bytes with a terminator, FWX_DEVICE_MEMORY_SIZE as a 64-bit value (its
 * first `size` bytes); `*size_ret` receives the full size. */
FWX_API fwx_int fwxGetDeviceInfo(fwx_uint backend_api_type, fwx_int device_id, fwx_uint device_info, size_t size,
                                 void* data, size_t* size_ret);
/* Sets a fwx_context_info directory (`data` a zero-terminated path, not
 * null). */
FWX_API fwx_int fwxContextSetInfo(fwx_context context, fwx_uint context_info, void* data);
/* Submits the queue's device work; waits until it has finished. */
FWX_API fwx_int fwxFlushQueue(fwx_command_queue command_queue);
FWX_API fwx_int fwxSyncronizeQueue(fwx_command_queue command_queue);

FWX_API fwx_int fwxContextCreateCommandQueue(fwx_context context, fwx_command_queue* command_queue);
/* Appends the filter to the queue with its input and output (an input may
 * also be a filter, which is then joined; a filter that cannot run inside
 * another's kernel is refused here with FWX_ERROR_INVALID_FILTER). The
 * rectangle form restricts it to x, y, width, height: empty, or all four
 * multiples of 8 and inside the output image. */
FWX_API fwx_int fwxCommandQueueAttachImageFilter(fwx_command_queue command_queue, fwx_image_filter image_filter,
                                                 fwx_image input_image, fwx_image output_image);
FWX_API fwx_int fwxCommandQueueAttachImageFilterRect(fwx_command_queue command_queue, fwx_image_filter image_filter,
                                                     fwx_image input_image, fwx_image output_image, fwx_uint x,
                                                     fwx_uint y, fwx_uint width, fwx_uint height);
/* Removes every entry of the filter from the queue. */
FWX_API fwx_int fwxCommandQueueDetachImageFilter(fwx_command_queue command_queue, fwx_image_filter image_filter);
/* Enqueues the queue's filters in attach order, then calls the callback
 * (may be null) with `data` on this thread; `*time` (may be null) gains the
 * device time of the kernels in milliseconds. A filter whose input, output
 * or required image is missing, or holds an image that was deleted, fails
 * with FWX_ERROR_INVALID_IMAGE before anything runs. */
FWX_API fwx_int fwxContextExecuteCommandQueue(fwx_context context, fwx_command_queue command_queue,
                                              void* (*executionFinishedCallbackFunction)(void*), void* data,
                                              float* time);

/* An image with storage of its own, filled from `data` when not null. The
 * descriptor must have a width and height of at least 1, depth 0 or 1, 1 to
 * 4 components of a fwx_component_type, and a row pitch of 0 or at least a
 * row; else FWX_ERROR_INVALID_PARAMETER. */
FWX_API fwx_int fwxContextCreateImage(fwx_context context, const fwx_image_desc* image_desc, const void* data,
                                      fwx_image* out_image);
/* Maps the whole image into host memory (FWX_IMAGE_MAP_READ or
 * FWX_IMAGE_MAP_WRITE); the address stays valid until fwxImageUnmap, which
 * takes only an address a map of this image returned, once. */
FWX_API fwx_int fwxImageMap(fwx_image image, fwx_uint map_type, void** data);
FWX_API fwx_int fwxImageUnmap(fwx_image image, void* ptr);
/* The image's descriptor (FWX_IMAGE_DESC, 28 bytes) or its storage size
 * (FWX_IMAGE_DATA_SIZEBYTE, 8 bytes); a short buffer gets the first `size`
 * bytes, `size_ret` the full size. */
FWX_API fwx_int fwxImageGetInfo(fwx_image image, fwx_uint image_info, size_t size, void* data, size_t* size_ret);

FWX_API fwx_int fwxContextCreateImageFilter(fwx_context context, fwx_image_filter_type type,
                                            fwx_image_filter* out_effect);
/* Named parameters. Texts and float lists are copied; images and filters
 * are kept by reference. */
FWX_API fwx_int fwxImageFilterSetParameter1u(fwx_image_filter filter, const fwx_char* name, fwx_uint value);
FWX_API fwx_int fwxImageFilterSetParameter3u(fwx_image_filter filter, const fwx_char* name, fwx_uint x, fwx_uint y,
                                             fwx_uint z);
/* Numeric parameters: the count and element type (f float, u unsigned,
 * i signed) must be the parameter's type exactly. Eight and sixteen values
 * are copied from `array`, which must not be null. Floats must be finite
 * (FWX_ERROR_INVALID_PARAMETER); a value outside a parameter's range is
 * clamped into it. */
FWX_API fwx_int fwxImageFilterSetParameter1f(fwx_image_filter filter, const fwx_char* name, float x);
FWX_API fwx_int fwxImageFilterSetParameter2f(fwx_image_filter filter, const fwx_char* name, float x, float y);
FWX_API fwx_int fwxImageFilterSetParameter3f(fwx_image_filter filter, const fwx_char* name, float x, float y,
                                             float z);
FWX_API fwx_int fwxImageFilterSetParameter4f(fwx_image_filter filter, const fwx_char* name, float x, float y,
                                             float z, float w);
FWX_API fwx_int fwxImageFilterSetParameter8f(fwx_image_filter filter, const fwx_char* name, const float* array);
FWX_API fwx_int fwxImageFilterSetParameter16f(fwx_image_filter filter, const fwx_char* name, const float* array);
FWX_API fwx_int fwxImageFilterSetParameter2u(fwx_image_filter filter, const fwx_char* name, fwx_uint x, fwx_uint y);
FWX_API fwx_int fwxImageFilterSetParameter4u(fwx_image_filter filter, const fwx_char* name, fwx_uint x, fwx_uint y,
                                             fwx_uint z, fwx_uint w);
FWX_API fwx_int fwxImageFilterSetParameter8u(fwx_image_filter filter, const fwx_char* name, const fwx_uint* array);
FWX_API fwx_int fwxImageFilterSetParameter16u(fwx_image_filter filter, const fwx_char* name, const fwx_uint* array);
FWX_API fwx_int fwxImageFilterSetParameter1i(fwx_image_filter filter, const fwx_char* name, fwx_int x);
FWX_API fwx_int fwxImageFilterSetParameter2i(fwx_image_filter filter, const fwx_char* name, fwx_int x, fwx_int y);
FWX_API fwx_int fwxImageFilterSetParameter3i(fwx_image_filter filter, const fwx_char* name, fwx_int x, fwx_int y,
                                             fwx_int z);
FWX_API fwx_int fwxImageFilterSetParameter4i(fwx_image_filter filter, const fwx_char* name, fwx_int x, fwx_int y,
                                             fwx_int z, fwx_int w);
FWX_API fwx_int fwxImageFilterSetParameter8i(fwx_image_filter filter, const fwx_char* name, const fwx_int* array);
FWX_API fwx_int fwxImageFilterSetParameter16i(fwx_image_filter filter, const fwx_char* name, const fwx_int* array);
FWX_API fwx_int fwxImageFilterSetParameterFloatArray(fwx_image_filter filter, const fwx_char* name,
                                                     const float* array, fwx_uint count);
FWX_API fwx_int fwxImageFilterSetParameterImageArray(fwx_image_filter filter, const fwx_char* name,
                                                     const fwx_image* images, fwx_uint count);
/* `image` may be another filter, which is joined through the named input. */
FWX_API fwx_int fwxImageFilterSetParameterImage(fwx_image_filter filter, const fwx_char* name, fwx_image image);
FWX_API fwx_int fwxImageFilterSetParameterString(fwx_image_filter filter, const fwx_char* name,
                                                 const fwx_char* value);
/* "srcBuffer" and "dstBuffer" are never cleared this way. */
FWX_API fwx_int fwxImageFilterClearParameterImage(fwx_image_filter filter, const fwx_char* name);
/* A fwx_compute_type; half precision takes effect where the device has it. */
FWX_API fwx_int fwxImageFilterSetComputeType(fwx_image_filter filter, fwx_uint compute_type);

/* A filter's type, parameter count and description (a fwx_image_filter_info),
 * and the name, type, description and value address of its parameter
 * `paramIdx` (a fwx_parameter_info). Texts are cut to `size` - 1 characters
 * and terminated; `size_ret` gets the full size. */
FWX_API fwx_int fwxImageFilterGetInfo(fwx_image_filter filter, fwx_uint filter_info, size_t size, void* data,
                                      size_t* size_ret);
FWX_API fwx_int fwxParameterGetInfo(fwx_image_filter filter, fwx_uint paramIdx, fwx_uint param_info, size_t size,
                                    void* data, size_t* size_ret);

#ifdef __cplusplus
} /* extern "C" */
static_assert(sizeof(fwx_image_desc) == 28, "fwx_image_desc is seven 32-bit fields");
static_assert(sizeof(fwx_status) == 4, "enumerations are 32-bit");
#else
_Static_assert(sizeof(fwx_image_desc) == 28, "fwx_image_desc is seven 32-bit fields");
_Static_assert(sizeof(fwx_status) == 4, "enumerations are 32-bit");
#endif

#endif /* FERROW_H */
