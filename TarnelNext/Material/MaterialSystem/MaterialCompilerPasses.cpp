// The four rewriting passes of the intermediate tree. Each one walks the
// tree post-order (MaterialCompilerRewrite.h): a node is visited after its
// inputs were replaced by their own results, and returns what replaces it in
// its parents. Every comparison is exact float equality, so a NaN never
// matches and is never optimised away.
#include "Material/MaterialSystem/MaterialCompilerImpl.h"
#include "Material/MaterialSystem/MaterialCompilerRewrite.h"
#include "Material/MaterialSystem/ShaderNodeKinds.h"

namespace TarnelNext
{
namespace
{
// Relies on the numbering of the node kinds, in which the closures come before NODE_CLOSURE_END.
bool isClosure(const INodeBase* n) { return n->getShaderNodeType() < NODE_CLOSURE_END; }

// A constant whose x, y and z equal c (w is not looked at).
bool isConstantXyz(const INodeBase* n, float c)
{
    if (!n || !n->isConstant()) return false;
    const float4 v = n->getValue();
    return v.x == c && v.y == c && v.z == c;
}

// The cast is unchecked, so callers first make sure that the type is NODE_ARITHMETIC.
uint32_t arithmeticOp(const INodeBase* n) { return static_cast<const Arithmetic*>(n->m_node)->getOp(); }

bool isArithmetic(const INodeBase* n) { return n->m_node && n->getShaderNodeType() == NODE_ARITHMETIC; }

// Empty inputs are skipped, so a node without inputs also gives true. Callers that read values
// must still test each input for null.
bool allPresentInputsConstant(const INodeBase* n)
{
    for (int i = 0; i < n->getNInputs(); ++i)
        if (const INodeBase* in = n->getInput(i); in && !in->isConstant()) return false;
    return true;
}

// Input positions of a blend, the same ones INodeBlendClosure uses when it emits its records.
constexpr int kBlendWeight = 0, kBlendClosure0 = 1, kBlendClosure1 = 2;
} // namespace

// Pushes a factor down to the colour inputs, so the multiply above the closure can go. With factor
// 0.5 over a blend of A (colour 0.8) and B (no colour), A's colour becomes the node 0.5 * 0.8 and
// B's colour becomes 0.5 itself. The closures are changed in place and the same top closure is
// returned.
INodeBase* MaterialCompilerImpl::fixMulClosure(INodeBase* closure, INodeBase* factor)
{
    // The closure and the closures below its operators, each visited once.
    std::vector<INodeBase*> todo{closure};
    // Without this set, a closure that sits on both sides of a blend would be multiplied twice.
    std::unordered_map<INodeBase*, bool> seen{{closure, true}};
    while (!todo.empty())
    {
        INodeBase* n = todo.back();
        todo.pop_back();
        const uint32_t type = n->getShaderNodeType();
        if (type > NODE_CLOSURE_OPS_END)
        {
            if (INodeBase* colour = n->getColorInput(type))
                n->setColorInput(makeArithmetic(OP_MUL, factor, colour), type);
            else
                n->setColorInput(factor, type);
        }
        else if (type < NODE_CLOSURE_OPS_END)
        {
            // Input 0 of a blend is its weight, not a closure, so its children start at 1; the
            // other operators have theirs at 0 and 1.
            const int first = type == NODE_BLEND_CLOSURE ? kBlendClosure0 : 0;
            for (int i = first + 1; i >= first; --i)
                if (INodeBase* child = n->getInput(i); child && seen.emplace(child, true).second)
                    todo.push_back(child);
        }
    }
    return closure;
}

// Takes multiplies of a closure out of the tree by returning the closure in their place. Inputs
// are visited first, so in 0.5 * (0.4 * closure) the inner factor reaches the colour before the
// outer one, giving 0.5 * (0.4 * colour).
INodeBase* MaterialCompilerImpl::fixConstants(INodeBase* node)
{
    return rewrite(node, true, [this](INodeBase* n, bool) -> INodeBase* {
        if (!isArithmetic(n) || arithmeticOp(n) != OP_MUL) return n;
        INodeBase* a = n->getInput(0);
        INodeBase* b = n->getInput(1);
        // A multiply of constants alone is left for optimizeConstants to fold.
        if (!a || !b || allPresentInputsConstant(n)) return n;
        if (isClosure(a)) return fixMulClosure(a, b);
        if (isClosure(b)) return fixMulClosure(b, a);
        return n;
    });
}

// Folds arithmetic and lerps over constants into one new constant, then drops neutral or zero
// operands where only one side is constant. Since inputs are folded first, a whole constant
// sub-tree collapses in one walk.
INodeBase* MaterialCompilerImpl::optimizeConstants(INodeBase* node)
{
    return rewrite(node, true, [this](INodeBase* n, bool) -> INodeBase* {
        const uint32_t type = n->getShaderNodeType();
        if (type != NODE_LERP_VALUE && type != NODE_ARITHMETIC) return n;
        INodeBase* a = n->getInput(0);
        INodeBase* b = n->getInput(1);
        if (allPresentInputsConstant(n))
        {
            if (type == NODE_LERP_VALUE)
            {
                INodeBase* v1 = n->getInput(2);
                if (!a || !b || !v1) return n;
                // Only x of the weight counts. With w = 0.25, p = 2 and q = 6 the result is 0.75 *
                // 2 + 0.25 * 6 = 3.
                const float w = a->getValue().x;
                const float4 p = b->getValue(), q = v1->getValue();
                return makeConstant({(1.f - w) * p.x + w * q.x, (1.f - w) * p.y + w * q.y,
                                     (1.f - w) * p.z + w * q.z, (1.f - w) * p.w + w * q.w});
            }
            if (!a || !b) return n;
            const float4 x = a->getValue(), y = b->getValue();
            switch (arithmeticOp(n))
            {
            case OP_ADD: return makeConstant({x.x + y.x, x.y + y.y, x.z + y.z, x.w + y.w});
            case OP_SUB: return makeConstant({x.x - y.x, x.y - y.y, x.z - y.z, x.w - y.w});
            case OP_MUL: return makeConstant({x.x * y.x, x.y * y.y, x.z * y.z, x.w * y.w});
            case OP_DIV: return makeConstant({x.x / y.x, x.y / y.y, x.z / y.z, x.w / y.w});
            case OP_MAX:
                return makeConstant({x.x > y.x ? x.x : y.x, x.y > y.y ? x.y : y.y, x.z > y.z ? x.z : y.z, x.w});
            default: return n;
            }
        }
        if (type != NODE_ARITHMETIC || !a || !b) return n;
        // Here at least one operand varies. Only x, y and z of the constant are compared, so its w
        // has no say in whether it is dropped.
        switch (arithmeticOp(n))
        {
        case OP_ADD:
            if (isConstantXyz(a, 0.f)) return b;
            if (isConstantXyz(b, 0.f)) return a;
            return n;
        case OP_MUL:
            if (isConstantXyz(a, 1.f)) return b;
            // The product is replaced by the shared zero, so the other operand's sub-tree drops
            // out of this branch, however large it is.
            if (isConstantXyz(a, 0.f)) return m_zero;
            if (isConstantXyz(b, 1.f)) return a;
            if (isConstantXyz(b, 0.f)) return m_zero;
            return n;
        default: return n;
        }
    });
}

// Removes closures whose constant colour is black by returning null, then collapses blends left
// with one side. The post-order walk matters: a blend sees its inputs already emptied, so removals
// travel upwards in a single pass.
INodeBase* MaterialCompilerImpl::optimizeClosures(INodeBase* node, bool root, bool& changed)
{
    return rewrite(node, true, [this, root, &changed](INodeBase* n, bool isTop) -> INodeBase* {
        const uint32_t type = n->getShaderNodeType();
        // The dielectric, Schlick and sheen kinds also emit a closure from one of their inputs, so
        // a black colour of their own does not make them empty.
        if (type >= MATX_CLOSURE_DIFFUSE && type < NODE_CLOSURE_END && type != MATX_CLOSURE_DIELECTRIC_BRDF &&
            type != MATX_CLOSURE_CONDUCTOR_BRDF && type != MATX_CLOSURE_GENERALIZED_SCHLICK &&
            type != MATX_CLOSURE_SHEEN_BRDF)
        {
            const INodeBase* colour = n->getColorInput(type);
            // With root set, a black closure at the very top is kept, so a material made of just
            // that closure does not lose its tree.
            if (colour && colour->isConstant() && !(root && isTop))
            {
                const float4 c = colour->getValue();
                if ((c.x + c.y) + c.z == 0.f) return nullptr;
            }
            return n;
        }
        if (type != NODE_BLEND_CLOSURE) return n;
        INodeBase* weight = n->getInput(kBlendWeight);
        INodeBase* c0 = n->getInput(kBlendClosure0);
        INodeBase* c1 = n->getInput(kBlendClosure1);
        if (!c0 && !c1) return nullptr;
        if (c0 && c1) return n;
        INodeBase* kept = c0 ? c0 : c1;
        // closure0 takes the share 1 - weight, closure1 the share weight.
        INodeBase* share = c0 ? makeArithmetic(OP_SUB, m_one, weight) : weight;
        const uint32_t keptType = kept->getShaderNodeType();
        if (INodeBase* colour = kept->getColorInput(keptType))
            kept->setColorInput(makeArithmetic(OP_MUL, share, colour), keptType);
        else
            kept->setColorInput(share, keptType);
        // Tells set() that new arithmetic was added and constants are worth folding again.
        changed = true;
        return kept;
    });
}

// Replaces a blend by the side that gets the full share. A weight of 0 picks closure0 and 1 picks
// closure1, while 0.5 or a non-constant weight keeps the blend. If the picked side is empty the
// result is null, and at the root that leaves no tree.
INodeBase* MaterialCompilerImpl::optimizeDeadCode(INodeBase* node)
{
    return rewrite(node, true, [](INodeBase* n, bool) -> INodeBase* {
        if (n->getShaderNodeType() != NODE_BLEND_CLOSURE) return n;
        const INodeBase* weight = n->getInput(kBlendWeight);
        if (!weight || !weight->isConstant()) return n;
        const float w = weight->getValue().x;
        if (w == 0.f) return n->getInput(kBlendClosure0);
        if (w == 1.f) return n->getInput(kBlendClosure1);
        return n;
    });
}
} // namespace TarnelNext
