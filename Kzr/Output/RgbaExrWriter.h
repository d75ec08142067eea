#pragma once

#include <cstdint>

class CheckedFile;
class FrameBufferPixels;

// Encodes the pixels as a single-part OpenEXR file with tinyexr, as its
// SaveEXR does for four components stored as half floats: channels A, B, G,
// R, ZIP compression unless both sides are below 16 pixels, values exactly as
// the engine delivered them. The encoded file is written through `file`, so a
// failed write or close is seen. False when the image cannot be encoded
// (see RgbaExrFileFits).
bool WriteRgbaExrFile(const FrameBufferPixels& pixels, CheckedFile& file);

// Whether tinyexr can encode an image of this size: not empty, and within its
// int sizes and pixel counts.
bool RgbaExrFileFits(uint32_t width, uint32_t height) noexcept;
