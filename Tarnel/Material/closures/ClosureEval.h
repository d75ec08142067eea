#pragma once

// The closure program interpreter of the CPU build: walks one material's
// program from a root word, evaluates its value nodes on a fixed stack,
// follows the add, blend and select-side choices and turns the first leaf
// closure it reaches into a ClosureParams record.
#include "ClKernels/ClosureDispatch.h"

#include <cstddef>

namespace Tarnel
{
class DataBuffer;
class TextureSystemBase;

namespace SharedImplementation
{
// Entries of the interpreter's value stack.
constexpr int kClosureEvalStackSize = 256;

// Runs the program at rootIdx within src[0, n). A malformed program (a stack
// overflow or underflow, a word index or jump outside the array, a bad buffer
// index, a loop) gives the initialised record; a missing texture shows as
// magenta. dataBufferCount bounds the buffer indices of buffer samplers.
gm::ClosureParams ClosureEval(size_t globalIdx, int rootIdx, const uint4* src, uint32_t n, ShaderInputs& inputs,
                              const TextureSystemBase* textureSystem, DataBuffer* const* dataBuffers,
                              size_t dataBufferCount, RandomNumberGenBase* rng, float cb_mfRoughnessClamp,
                              bool localShadingNormalAdaption, float4* throughputMul, bool debugFlg, float4* gDebug,
                              int cb_rayDepth);

// Colour conversions of the rgb/hsv nodes; the fourth lane passes through.
float4 rgb2hsv(float4 c);
float4 hsv2rgb(float4 c);
} // namespace SharedImplementation
} // namespace Tarnel
