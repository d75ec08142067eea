#pragma once
// Decoding of DXT1, DXT3 and DXT5 block data held in memory into 8-bit
// pixels. Blocks are 4 x 4 texels stored row by row of tiles; DXT1 blocks are
// 8 bytes, DXT3 and DXT5 blocks 16 (alpha half first, then the colour half).

// Decodes the first level of `blocks` (width x height texels, block family
// 1, 3 or 5). The decoded image has four channels; it is converted to
// `wantedChannels` when that is 1 to 4 and differs from `decodedChannels`,
// and a fully opaque four-channel image drops its alpha when
// `wantedChannels` is outside 1 to 4. `levelCount` does not change the
// result. Returns pixels allocated with malloc (release with free), or null
// for another family, a size of 0, a size whose pixel count overflows, or
// `dataSize` bytes too few for the first level's blocks.
unsigned char* dds_load__DATA_ONLY(unsigned char* blocks, unsigned int dataSize, unsigned int width,
                                   unsigned int height, int decodedChannels, int wantedChannels, int levelCount,
                                   int family);
