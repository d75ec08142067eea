#pragma once

// The two recursive walkers behind MaterialUtils. Both stop at a depth bound
// and a visit budget, so that a cyclic or exponentially shared graph ends
// with a log line instead of a hang.
#include "Material/MaterialUtils.h"

namespace TarnelNext
{
class ShaderNodeBase;

namespace MaterialUtilsImpl
{
// Walks deeper than this, or more node visits than kMaxVisits in one walk,
// end the walk at that node.
constexpr int kMaxDepth = 256;
constexpr uint64_t kMaxVisits = uint64_t(1) << 20;

struct ClosureOutput
{
    ClosureParams* m_closures;
    int32_t m_count;
    int32_t m_capacity;
};

// Guards one walk; the public entries start with a fresh one.
struct WalkGuard
{
    int m_depth = 0;
    uint64_t m_visits = 0;
};

// The node's value, appending the closures reached (weights multiplied down
// blends) to out.
float4 processNode(float weight, const ShaderNodeBase* node, const ShaderInputs& inputs, ClosureOutput& out,
                   MaterialUtils::Buffers* buffers);
float4 processNode(float weight, const ShaderNodeBase* node, const ShaderInputs& inputs, ClosureOutput& out,
                   MaterialUtils::Buffers* buffers, WalkGuard& guard);

// The node's value; adds transmission to accumulator and raises the flags;
// closureMask gains bit (type - 31) mod 32 for every closure met.
float4 evaluateTransmission(float weight, const ShaderNodeBase* node, const ShaderInputs& inputs, float4* accumulator,
                            bool* approximated, bool* needsEvaluation, bool* exact, unsigned* closureMask);
float4 evaluateTransmission(float weight, const ShaderNodeBase* node, const ShaderInputs& inputs, float4* accumulator,
                            bool* approximated, bool* needsEvaluation, bool* exact, unsigned* closureMask,
                            WalkGuard& guard);
} // namespace MaterialUtilsImpl
} // namespace TarnelNext
