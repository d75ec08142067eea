// CPU evaluation of value subgraphs at one shading point, for constant
// folding and the emission queries; shading itself runs closure programs.
#include "Base/Error.h"
#include "ClKernels/ArithmeticOps.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystemImpl.h"
#include "Material/GraphMaterialSystem/GraphWalk.h"
#include "Material/closures/ShaderInputs.h"
#include "Math/VectorMath.h"
#include "Shape/ShapeBase.h"
#include "Texture/TextureBase.h"

#include <algorithm>
#include <cmath>

namespace Tarnel::gm
{
namespace
{
// Computes the value of one shading node at a given hit by recursing through its inputs. eval
// wraps a short-lived Evaluator that carries the hit, an optional place to report a texture, and
// the path of the nodes in progress. Constants and look-ups end the recursion, while lerp and
// arithmetic nodes combine what their inputs return. A missing node reads as kOne unless the node
// above it has a default of its own.
const float4 kOne = {1.f, 1.f, 1.f, 1.f};

// The switches below have no return after their default case, so processError must not come back
// from here.
[[noreturn]] void notImplemented() { ErrorStruct::processError(__FILE__, __LINE__, "0", "not implemented", 5); }

class Evaluator
{
public:
    Evaluator(const ShaderInputs& inputs, const TextureBase** texture) : m_inputs(inputs), m_texture(texture) {}

    float4 value(const ShaderNodeBase* node)
    {
        if (!node) return kOne;
        PathScope scope(m_path, node);
        switch (node->m_type)
        {
        case NODE_CONSTANT_TEXTURE:
            return {node->getInputFloat(0), node->getInputFloat(1), node->getInputFloat(2), node->getInputFloat(3)};
        case NODE_INPUT_LOOKUP: return lookup(node->getInputCode(0));
        case NODE_LERP_VALUE:
        {
            // Only the x lane weighs, and an unconnected weight means an even mix. With weight
            // 0.25, a = 1 and b = 5 the result is 0.75 + 1.25 = 2.
            const float weight = std::clamp(input(node, 0) ? value(input(node, 0)).x : 0.5f, 0.f, 1.f);
            const float4 a = value(input(node, 1)), b = value(input(node, 2));
            return a * (1.f - weight) + b * weight;
        }
        case NODE_ARITHMETIC:
        {
            const uint32_t op = node->getInputCode(4);
            if (op >= OP_COUNT) notImplemented();
            const float4 c0 = value(input(node, 0)), c1 = value(input(node, 1));
            // Inputs the operation does not use are not evaluated, so an unsupported node
            // connected there raises no error.
            const bool third = op == OP_MAT_MUL || op == TERNARY_OP;
            const float4 c2 = third ? value(input(node, 2)) : kOne;
            const float4 c3 = op == OP_MAT_MUL ? value(input(node, 3)) : kOne;
            return evalArithmetic(op, c0, c1, c2, c3);
        }
        case NODE_IMAGE_TEXTURE:
        {
            const auto* texture = static_cast<const TextureBase*>(node->getInputPointer(0));
            // The last image node evaluated wins, and one without a texture reports null. If no
            // image node is reached the caller's pointer is left untouched, so it should be set
            // beforehand.
            if (m_texture) *m_texture = texture;
            // An image node without its texture reads as an empty input.
            return texture ? texture->fetch(m_inputs.m_uv.x, 1.f - m_inputs.m_uv.y, 0) : kOne;
        }
        case NODE_CHECKER_TEXTURE:
        {
            const ShaderNodeBase* uvNode = input(node, 0);
            const float4 uv = uvNode ? value(uvNode) : float4{m_inputs.m_uv.x, m_inputs.m_uv.y, m_inputs.m_uv.z, 0.f};
            // floor keeps the pattern regular below zero, where truncation would merge two cells.
            // For uv (-0.05, 0.1) the cells are -1 and 0; the sum -1 has remainder -1, not 0,
            // which gives 0.
            const int64_t cells = static_cast<int64_t>(std::floor(8.f * uv.x)) + static_cast<int64_t>(std::floor(8.f * uv.y));
            const float v = cells % 2 == 0 ? 1.f : 0.f;
            return {v, v, v, v};
        }
        // These kinds give a fixed 0.5 at every point. Their inputs are not followed, so an image
        // below them is not reported.
        case NODE_NOISE2D_TEXTURE:
        case NODE_DOT_TEXTURE:
        case NODE_GRADIENT_TEXTURE:
        case NODE_3D_NOISE_TEXTURE:
        case NODE_3D_CHECKER_TEXTURE:
        case NODE_FRESNEL:
        case NODE_FRESNEL_SCHLICK_REFLECTANCE:
        case NODE_AO_MAP: return {0.5f, 0.5f, 0.5f, 0.5f};
        case NODE_BUFFER_SAMPLER: return kOne;
        default: notImplemented();
        }
    }

private:
    static const ShaderNodeBase* input(const ShaderNodeBase* node, int slot) { return followedInput(node, slot); }

    float4 lookup(uint32_t kind) const
    {
        const ShaderInputs& in = m_inputs;
        switch (kind)
        {
        case INPUT_UV: return {in.m_uv.x, in.m_uv.y, in.m_uv.z, 0.f};
        case INPUT_N: return in.m_n;
        case INPUT_P: return in.m_p;
        case INPUT_IN: return in.m_inVec;
        case INPUT_UV1: return {in.m_uv1.x, in.m_uv1.y, in.m_uv.z, 0.f};
        case INPUT_P_LOCAL: return in.m_pLocal;
        case INPUT_USER_ID:
        {
            // Float holds whole ids exactly only up to 16777216.
            const float id = static_cast<float>(in.m_shape ? in.m_shape->m_shapeId : 0xFFFF);
            return {id, id, id, 0.f};
        }
        default: notImplemented();
        }
    }

    const ShaderInputs& m_inputs;
    const TextureBase** m_texture;
    GraphPath m_path;
};
} // namespace

float4 GraphMaterialSystemImpl::eval(const ShaderNodeBase* node, const ShaderInputs& inputs, const TextureBase** texture)
{
    return Evaluator(inputs, texture).value(node);
}
} // namespace Tarnel::gm
