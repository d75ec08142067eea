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
/* An image over level `miplevel` of the OpenGL texture `texture` bound to
 * `target`, on the OpenGL context current on the calling thread. The texture
 * stays the host's; the target's binding is left at 0. */
FWX_API fwx_int fwxContextCreateImageFromOpenGlTexture(fwx_context context, fwx_uint target, fwx_int miplevel,
                                                       fwx_uint texture, fwx_image* out_image);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* FERROW_GL_H */
