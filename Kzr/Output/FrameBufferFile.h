#pragma once

#include <string>

class FrameBufferPixels;

// Saving the pixels of one frame buffer to an image file whose kind follows
// from the file extension. The frame-buffer operation of the context reads
// the size, fills a FrameBufferPixels from the engine and calls
// SaveFrameBufferToFile; every failure is an ObException.

// The tail of `path` from its last '.' to the end, '.' included, every byte
// lowered with tolower; empty when the path has no '.' or ends with it. The
// scan does not stop at path separators. A null path has no extension.
void GetFileExtension(const char* path, std::string& extension);
std::string GetFileExtension(const char* path);

// True when the extension of `path` names an OpenEXR file (".exr"), the one
// kind that holds several frame buffers as layers.
bool IsLayeredFilePath(const char* path);

// Writes `pixels` to `path` by extension:
//   ".png", ".bmp", ".tga", ".jpg", ".jpeg": 8-bit RGB, colour divided by
//     alpha, alpha dropped (JPEG at quality 100);
//   ".exr": four half-float channels, values as delivered.
// Another extension raises -8 "can't export in this format" and writes
// nothing; a writer that fails (the path cannot be created, a write or the
// close fails, the image is empty or too large for the format) raises -19
// "TarnelFrameBuffer: Can't perform I/O".
void SaveFrameBufferToFile(const FrameBufferPixels& pixels, const char* path);
