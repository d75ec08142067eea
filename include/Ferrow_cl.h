/*
 * Ferrow_cl.h - the functions of libFerrow that take the host's OpenCL
 * objects. The objects are passed as untyped pointers (cl_context,
 * cl_device_id, cl_command_queue, cl_mem), so no OpenCL header is needed.
 */
#ifndef FERROW_CL_H
#define FERROW_CL_H

#include "Ferrow.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A filter context on the host's OpenCL context, device and command queue.
 * The library takes one reference to the context and one to the queue and
 * gives both back when the context goes; kernels are cached in `cache_path`
 * (null: "kernelsCache"). `api_version` is FWX_API_VERSION. */
FWX_API fwx_int fwxCreateContextFromOpenClContext(fwx_ulong api_version, void* context, void* device, void* queue,
                                                  const fwx_char* cache_path, fwx_context* out_context);
/* An image over the host's OpenCL buffer or image `mem`, which must belong
 * to the context's OpenCL context; the image keeps its own reference. */
FWX_API fwx_int fwxContextCreateImageFromOpenClMemory(fwx_context context, const fwx_image_desc* image_desc, void* mem,
                                                      fwx_image* out_image);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* FERROW_CL_H */
