#pragma once
// stb_image reads of host files, guarded: the file is opened the one safe way
// (no FIFO, device or folder), mapped once and checked against its own bytes
// (the checks the core's decoders use) before stb_image sizes anything from
// its header. The blocks come from stb_image; release them with stbFree.

namespace Tarnel
{
// 8-bit channels; `wanted` 0 keeps the file's own channel count, which
// `channels` reports either way. Null for a missing, hostile or undecodable
// file (the outputs are then left as they were).
unsigned char* stbLoadChecked(const char* path, int& width, int& height, int& channels, int wanted);
// Float channels (Radiance files decode to three), likewise.
float* stbLoadFloatChecked(const char* path, int& width, int& height, int& channels, int wanted);
// Releases a block of the two reads above; null is ignored.
void stbFree(void* pixels);
} // namespace Tarnel
