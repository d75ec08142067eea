#pragma once

// The closure program interpreter of the CPU build: the shared interpreter
// text (ClKernels/ClosureInterpreter.h) compiled as C++. ClosureEval walks
// one material's program from a root word, evaluates its value nodes on a
// fixed stack, follows the add, blend and select-side choices and turns the
// first leaf closure it reaches into a ClosureParams record.
//
// ClosureEval(globalIdx, rootIdx, src, n, &inputs, textureSystem, dataBuffers,
//             dataBufferCount, rng, roughnessClamp, localShadingNormalAdaption,
//             &throughputMul, debugFlg, gDebug, rayDepth)
// A malformed program (a stack overflow or underflow, a word index or jump
// outside src[0, n), a bad buffer index, a loop) gives the initialised record;
// a missing texture shows as magenta. dataBufferCount bounds the buffer
// indices of buffer samplers.
#include "ClKernels/ClosureInterpreter.h"

namespace Tarnel
{
namespace SharedImplementation
{
// Entries of the interpreter's value stack.
constexpr int kClosureEvalStackSize = CLOSURE_EVAL_STACK_SIZE;
} // namespace SharedImplementation
} // namespace Tarnel
