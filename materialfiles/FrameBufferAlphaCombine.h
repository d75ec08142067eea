#pragma once

#include <cstddef>

#include "MaterialToolCoreCalls.h"

// Writes into `output` (`outputSize` bytes, four floats per pixel) the colour
// of `color` with the first channel of `alpha` as alpha. Both frame buffers
// hold four floats per pixel and must have the same width, height and data
// size, equal to the output size; a mismatch gives KZR_ERROR_INVALID_PARAMETER
// and writes nothing, as does a failing query (its status). The same frame
// buffer may be passed as both.
kzr_status CombineFrameBufferRGBAlpha(MaterialToolCoreCalls& core, kzr_framebuffer_t color, kzr_framebuffer_t alpha,
                                      float* output, size_t outputSize);
