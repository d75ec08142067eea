#pragma once

// The descriptor of an image over one level of an OpenGL texture, read
// through a table of OpenGL calls (the host's, or a test's own).
#include <Ferrow.h>

#include <Util/GlInterop.h>

#include <cstdint>

namespace fwx::api
{
using GlFunctions = Tarnel::GlInterop::TextureFunctions;

// Binds `texture` to `target`, reads the width, height, internal format and
// red channel size and type of level `miplevel`, binds 0 to `target`, then
// reads the error flag once. Raises FWX_ERROR_INVALID_GL_TEXTURE on an
// OpenGL error (or when the table lacks a call) and
// FWX_ERROR_UNSUPPORTED_IMAGE_FORMAT for a format the images cannot hold.
fwx_image_desc DescribeGlTexture(const GlFunctions& gl, uint32_t target, int32_t miplevel, uint32_t texture);
} // namespace fwx::api
