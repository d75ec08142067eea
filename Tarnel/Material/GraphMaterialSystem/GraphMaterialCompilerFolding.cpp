// Constant folding of value subgraphs and the value-stack estimate of the
// closure program compiler. Both recurse over value inputs; a depth limit
// turns a cyclic graph into an error instead of endless recursion.
#include "Base/Error.h"
#include "ClKernels/ArithmeticOps.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystemImpl.h"
#include "Material/GraphMaterialSystem/GraphWalk.h"

#include <algorithm>

namespace Tarnel::gm
{
namespace
{
const float4 kZero = {0.f, 0.f, 0.f, 0.f};
const float4 kOne = {1.f, 1.f, 1.f, 1.f};

void checkDepth(int depth)
{
    if (depth > kMaxGraphDepth) ErrorStruct::processError(__FILE__, __LINE__, "0", "material graph too deep", 5);
}

// Operators that read operand 0 only.
bool isUnary(uint32_t op)
{
    return (op >= OP_SIN && op <= OP_BC_W) || op == OP_LENGTH3 || op == OP_NORMALIZE3 || op == OP_ACOS ||
           op == OP_ASIN || op == OP_AVERAGE_XYZ || op == OP_FLOOR || op == OP_ABS ||
           (op >= OP_SHUFFLE_YZWX && op <= OP_SHUFFLE_WXYZ);
}

// Ordered equality of all four lanes (NaN never matches).
bool sameValue(const float4& a, const float4& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }

bool fold(const ShaderNodeBase* node, float4* out, int depth);

bool foldLerp(const ShaderNodeBase* node, float4* out, int depth)
{
    float4 v[3];
    for (int j = 0; j < 3; ++j)
    {
        const ShaderNodeBase* input = followedInput(node, j);
        if (!input || !fold(input, &v[j], depth + 1)) return false;
    }
    const float weight = std::clamp(v[0].x, 0.f, 1.f);
    *out = v[1] * (1.f - weight) + v[2] * weight;
    return true;
}

bool foldArithmetic(const ShaderNodeBase* node, float4* out, int depth)
{
    // Matrix products, logarithms, comparisons and logic are never folded.
    const uint32_t op = node->getInputCode(4);
    if (op > OP_SHUFFLE_WXYZ) return false;
    float4 c0, c1 = kOne;
    const ShaderNodeBase* operand0 = followedInput(node, 0);
    if (!operand0 || !fold(operand0, &c0, depth + 1)) return false;
    if (!isUnary(op))
    {
        const ShaderNodeBase* operand1 = followedInput(node, 1);
        if (!operand1 || !fold(operand1, &c1, depth + 1)) return false;
    }
    *out = evalArithmetic(op, c0, c1, kOne, kOne);
    return true;
}

bool fold(const ShaderNodeBase* node, float4* out, int depth)
{
    if (!node) return false;
    checkDepth(depth);
    switch (node->m_type)
    {
    case NODE_CONSTANT_TEXTURE:
        *out = {node->getInputFloat(0), node->getInputFloat(1), node->getInputFloat(2), node->getInputFloat(3)};
        return true;
    case NODE_LERP_VALUE: return foldLerp(node, out, depth);
    case NODE_ARITHMETIC: return foldArithmetic(node, out, depth);
    default: return false;
    }
}

bool foldsToInputAt(const ShaderNodeBase* node, const ShaderNodeBase** input, int depth)
{
    float4 v;
    if (node->m_type == NODE_LERP_VALUE)
    {
        if (!fold(followedInput(node, 0), &v, depth + 1) || (v.x != 0.f && v.x != 1.f)) return false;
        *input = followedInput(node, v.x == 0.f ? 1 : 2);
        return true;
    }
    if (node->m_type != NODE_ARITHMETIC) return false;
    const uint32_t op = node->getInputCode(4);
    if (op > OP_DIV) return false; // only these four have identities the compiler drops
    for (int j = 0; j < 2; ++j)
    {
        if (!fold(followedInput(node, j), &v, depth + 1)) continue;
        const bool zero = sameValue(v, kZero), one = sameValue(v, kOne);
        const ShaderNodeBase* other = followedInput(node, 1 - j);
        if ((op == OP_ADD && zero) || (op == OP_MUL && one))
            *input = other;
        else if (op == OP_MUL && zero)
            *input = followedInput(node, j);
        else if (j == 1 && ((op == OP_SUB && zero) || (op == OP_DIV && one)))
            *input = followedInput(node, 0);
        else
            continue;
        return true;
    }
    return false;
}

int leaves(const ShaderNodeBase* node, int depth)
{
    if (!node) return 0;
    checkDepth(depth);
    if (node->m_type == NODE_INPUT_LOOKUP) return 1;
    float4 v;
    if (node->m_type == NODE_CONSTANT_TEXTURE || fold(node, &v, depth)) return 2;
    const ShaderNodeBase* chosen = nullptr;
    if (foldsToInputAt(node, &chosen, depth)) return leaves(chosen, depth + 1);
    int sum = 0;
    for (int j = 0; j < node->getNConnections(); ++j)
        if (const ShaderNodeBase* input = followedInput(node, j))
            sum += leaves(input, depth + 1) + (input->m_type == NODE_BUMP_MAP ? 4 : 0);
    return sum;
}
} // namespace

bool GraphMaterialSystemImpl::tryEvaluating(const ShaderNodeBase* node, float4* out) { return fold(node, out, 0); }

bool GraphMaterialSystemImpl::tryEvaluatingLerp(const ShaderNodeBase* node, float4* out)
{
    return node && foldLerp(node, out, 0);
}

bool GraphMaterialSystemImpl::tryEvaluatingArithmetic(const ShaderNodeBase* node, float4* out)
{
    return node && foldArithmetic(node, out, 0);
}

bool GraphMaterialSystemImpl::foldsToInput(const ShaderNodeBase* node, const ShaderNodeBase** input)
{
    return node && foldsToInputAt(node, input, 0);
}

int GraphMaterialSystemImpl::calcNLeaves(const ShaderNodeBase* node) { return leaves(node, 0); }
} // namespace Tarnel::gm
