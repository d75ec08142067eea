#pragma once

// Byte counts of the arrays that a record copies into the trace's data file,
// and the consistency of image pitches. Every count is computed in 64 bits; a
// product that does not fit, or a negative stride, gives 0 bytes, so the
// record copies nothing and the replay passes a null array instead of reading
// past the host's data.

#include <cstdint>

namespace TraceDataSize
{
// How an image description's pitches relate to its rows and slices.
enum class ImagePitch
{
    Consistent,
    RowPitchTooSmall,   // row pitch below width x components x component bytes
    SlicePitchTooSmall, // slice pitch below row x height
};

// How the pitches of the description of kzrContextCreateImage pixels relate
// to one packed slice of rows (the depth takes no part): a row pitch below
// width x components x component bytes is too small, and so is a slice pitch
// below row (or row pitch) x height. Zero pitches are consistent.
ImagePitch imagePitch(uint32_t componentCount, uint32_t componentType, uint32_t width, uint32_t height,
                      uint32_t rowPitch, uint32_t slicePitch);

// Data of kzrContextCreateBuffer: elements x channels x 4 bytes for the int32
// and float32 element types, 0 for any other type or without a description.
uint64_t buffer(bool hasDescription, uint32_t elementCount, uint32_t elementType, uint32_t channels);

// Vertex streams of the mesh creators: count x byte stride.
uint64_t stream(uint64_t count, int64_t stride);

// Fixed-size entries: count x entry size.
uint64_t entries(uint64_t count, uint64_t entrySize);

// Number of face corners (indices) of a mesh: the sum of its face-vertex
// counts; negative counts add nothing.
uint64_t indexCount(const int32_t* faceVertexCounts, uint64_t faceCount);
} // namespace TraceDataSize
