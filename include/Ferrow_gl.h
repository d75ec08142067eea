/*
 * Ferrow_gl.h - the functions of libFerrow that work with the host's
 * OpenGL context. No OpenGL header is needed; the library looks the GLX
 * functions up in the host process.
 */
#ifndef FERROW_GL_H
#define FERROW_GL_H

#include "Ferrow.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A filter context on OpenCL device `device_id` whose OpenCL context shares
 * objects with the OpenGL context current on the calling thread; where the
 * device cannot share, the context is made unshared. */
FWX_API fwx_int fwxCreateContextSharedWithOpenGl(fwx_ulong api_version, fwx_int device_id, const fwx_char* cache_path,
                                                 fwx_context* out_context);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* FERROW_GL_H */
