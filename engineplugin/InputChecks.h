#pragma once

// Checks of host input that both engine front ends make alike, so that the
// two engines answer the same input with the same status and text. Each
// throws ObException naming `object`.
#include <cstdint>
#include <initializer_list>
#include <vector>

#include <KaltorTypes.h>
#include <SGTypes.h>

namespace Tarnel
{
// The texture-coordinate dimension of a mesh info list: pairs (key, value)
// ended by key 0, where only KZR_MESH_UV_DIM with 2 or 3 is taken and the
// last pair counts; 2 without one. Anything else is refused with
// KZR_ERROR_INVALID_PARAMETER and an empty text.
uint32_t meshTexcoordDimension(const kzr_mesh_info* info, SGNode* object);

// A frame buffer holds four components of 32-bit or 16-bit floats; any
// other format is refused with KZR_ERROR_UNSUPPORTED_IMAGE_FORMAT.
void checkFrameBufferFormat(const kzr_framebuffer_format& format, SGNode* object);

// Writes a frame buffer's pixels into the host's buffer in the frame
// buffer's own format (checked by checkFrameBufferFormat): four floats, or
// four half floats, per pixel. `readFloats` fills an array of pixelCount x 4
// floats with the engine's pixels.
template <class ReadFloats>
void deliverFrameBufferPixels(const kzr_framebuffer_format& format, uint64_t pixelCount, void* data,
                              ReadFloats&& readFloats);

// What an engine mesh can hold, checked before anything is summed or
// copied: positions and position indices must be given, every count
// (`counts`: the element counts of the vertex arrays) and the face count
// must fit the engines' int counts, and every face is a triangle or a quad
// (so the face sizes cannot promise more indices than their sum). Refused
// with KZR_ERROR_INVALID_PARAMETER. Returns the faces' index total (at most
// 4 x INT_MAX, so the sum cannot overflow).
uint64_t checkMeshInput(const float* vertices, const int32_t* vertexIndices, const int32_t* numFaceVertices,
                        uint64_t numFaces, std::initializer_list<uint64_t> counts, SGNode* object);

// Packs count floats into half floats (round to nearest even).
void packHalfFloats(const float* values, uint64_t count, uint16_t* out);

template <class ReadFloats>
void deliverFrameBufferPixels(const kzr_framebuffer_format& format, uint64_t pixelCount, void* data,
                              ReadFloats&& readFloats)
{
    if (format.type != KZR_COMPONENT_TYPE_FLOAT16)
    {
        readFloats(static_cast<float*>(data));
        return;
    }
    std::vector<float> pixels(pixelCount * 4);
    readFloats(pixels.data());
    packHalfFloats(pixels.data(), pixels.size(), static_cast<uint16_t*>(data));
}
} // namespace Tarnel
