#pragma once

#include <Kaltor.h>

#include "ObException.h"

// The texts and the source name that every frame-buffer operation reports.
// The saving code here and the frame-buffer operations of the context raise
// their exceptions with the same source, so a host sees one origin.
namespace FrameBufferErrors {

inline constexpr const char* kSource = "Kzr/Kaltor/framebuffer";

inline constexpr const char* kUnsupportedFormat = "can't export in this format";
inline constexpr const char* kIoError = "TarnelFrameBuffer: Can't perform I/O";
inline constexpr const char* kLayerMismatch = "All layers must have the same format/size.";
inline constexpr const char* kLayerNameTooLong = "Layer name too long for OpenEXR (at most 253 bytes)";

} // namespace FrameBufferErrors

// Raises an ObException from the frame-buffer source at the caller's line.
// The saving code names no offending object.
#define KZR_FRAMEBUFFER_THROW(code, message) \
    throw ObException(FrameBufferErrors::kSource, __LINE__, (code), (message), nullptr)
