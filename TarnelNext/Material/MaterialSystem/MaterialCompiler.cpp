/*
 * Translates a shader-node graph into intermediate nodes, runs the simplifying passes over them in
 * a fixed order and hashes the shape of the result. MaterialCompiler::set drives the work: setup()
 * builds the tree, the passes edit it in place or swap nodes, and the surviving root lands in
 * m_root, which hashing reads. Nodes dropped by a pass stay in m_nodes until the implementation
 * object dies, so raw pointers between nodes hold that long. A null m_root is a valid outcome and
 * hashes to 0.
 */
#include "Material/MaterialSystem/MaterialCompiler.h"

#include "Common/LogWriter.h"
#include "Material/MaterialSystem/MaterialCompilerImpl.h"
#include "Material/MaterialSystem/MaterialCompilerRewrite.h"
#include "Material/MaterialSystem/ShaderNodeKinds.h"

#include <new>
#include <unordered_set>
#include <vector>

namespace TarnelNext
{
const std::unordered_map<uint32_t, MaterialCompilerImpl::CreationFunc> MaterialCompilerImpl::s_creationFuncMap = {
    {NODE_ROOT, &INodeBase::create},
    {NODE_ADD_CLOSURE, &INodeAddClosure::create},
    {NODE_BLEND_CLOSURE, &INodeBlendClosure::create},
    {NODE_SELECT_SIDE_CLOSURE, &INodeSelectSideClosure::create},
    {MATX_CLOSURE_DIELECTRIC_BRDF, &INodeMatxDielectricBrdf::create},
    {MATX_CLOSURE_GENERALIZED_SCHLICK, &INodeMatxGeneralizedSchlick::create},
    {MATX_CLOSURE_SHEEN_BRDF, &INodeMatxSheenBrdf::create},
    {NODE_CLOSURE_EMISSIVE, &INodeEmissive::create},
    {NODE_ARITHMETIC, &INodeArithmetic::create},
    {NODE_IMAGE_TEXTURE, &INodeImageTexture::create},
    {NODE_UV_PROCEDURAL, &INodeUvProcedural::create},
    {NODE_CUSTOM_TEXTURE, &INodeCustomTexture::create},
    {NODE_CONSTANT_TEXTURE, &INodeConstant::create},
    {NODE_INPUT_LOOKUP, &INodeInputLookup::create},
};

MaterialCompilerImpl::CreationFunc MaterialCompilerImpl::findCreationFunc(uint32_t type)
{
    // The table has kLast + 1 entries and t[key] is unchecked, so a type added to the map with a
    // greater value needs kLast raised with it. Gaps hold null, which makeNode turns into a plain
    // INodeBase.
    constexpr uint32_t kLast = NODE_INPUT_LOOKUP;
    static const std::vector<CreationFunc> table = [] {
        std::vector<CreationFunc> t(kLast + 1, nullptr);
        for (const auto& [key, create] : s_creationFuncMap) t[key] = create;
        return t;
    }();
    return type <= kLast ? table[type] : nullptr;
}

void logCycleCut(const INodeBase* node, int input)
{
    LogWriter::getInstance().print(LOG_ERROR, "material graph cycle: input %d of %s cut\n", input,
                                   node->m_node ? node->m_node->getNodeName() : "NODE_CONSTANT_TEXTURE");
}

MaterialCompilerImpl::MaterialCompilerImpl()
{
    m_zero = makeConstant({0.f, 0.f, 0.f, 0.f});
    m_one = makeConstant({1.f, 1.f, 1.f, 1.f});
}

MaterialCompilerImpl::~MaterialCompilerImpl()
{
    // m_zero and m_one were made through makeNode, so this loop frees them too and they need no
    // delete of their own.
    for (INodeBase* n : m_nodes) delete n;
    for (ShaderNodeBase* n : m_ownedShaderNodes) delete n;
}

INodeBase* MaterialCompilerImpl::makeNode(const ShaderNodeBase* node)
{
    const CreationFunc create = findCreationFunc(node ? node->m_shaderNodeType : NODE_CONSTANT_TEXTURE);
    INodeBase* n = create ? create() : INodeBase::create();
    // The serial is the node's index in m_nodes, taken before the push. rewrite() indexes its
    // per-node state by it, so serials must stay unique.
    n->m_serial = static_cast<uint32_t>(m_nodes.getSize());
    if (!m_nodes.pushBack(n))
    {
        delete n;
        throw std::bad_alloc();
    }
    // Runs once m_nodes owns the node, so an exception out of set() does not leak it.
    n->set(node);
    return n;
}

INodeBase* MaterialCompilerImpl::makeConstant(const float4& value)
{
    INodeBase* n = makeNode(nullptr);
    n->set(value);
    return n;
}

INodeBase* MaterialCompilerImpl::makeArithmetic(uint32_t op, INodeBase* a, INodeBase* b)
{
    auto* shader = static_cast<Arithmetic*>(Arithmetic::create());
    if (!m_ownedShaderNodes.pushBack(shader))
    {
        delete shader;
        throw std::bad_alloc();
    }
    shader->setOp(op);
    // The operands' sources, so that dumps of the compiled tree show them.
    if (a) shader->connectInput(0, a->m_node);
    if (b) shader->connectInput(1, b->m_node);
    INodeBase* n = makeNode(shader);
    n->setInput(a, 0);
    n->setInput(b, 1);
    return n;
}

// A frame stays on the stack until its inputs are linked, so a node is complete before its parent
// receives it. A non-leaf reached from two parents becomes one shared intermediate node, while a
// leaf read by two parents becomes two.
INodeBase* MaterialCompilerImpl::setup(const ShaderNodeBase* root)
{
    struct Frame
    {
        const ShaderNodeBase* m_source;
        INodeBase* m_node;
        int m_next;
    };
    // A non-leaf on the walk's path is in m_translated without its node yet;
    // leaves (copied at every use) that have inputs of their own are kept in
    // leavesOnPath while they are on it.
    std::vector<Frame> stack;
    std::unordered_set<const ShaderNodeBase*> leavesOnPath;
    // Registers the node before pushing it, which is what lets a descendant that points back to it
    // be recognised as a cycle.
    auto enter = [&](const ShaderNodeBase* source) {
        if (source->isLeaf())
        {
            if (source->getNConnections() > 0) leavesOnPath.insert(source);
        }
        else
            m_translated.emplace(source, nullptr);
        stack.push_back({source, makeNode(source), 0});
    };
    enter(root);
    for (;;)
    {
        // enter() may reallocate the stack and leave f dangling, so nothing may touch f between
        // that call and the next turn of the loop.
        Frame& f = stack.back();
        const int n = f.m_source->getNConnections();
        bool descended = false;
        for (; f.m_next < n; ++f.m_next)
        {
            if (!f.m_source->connectable(f.m_next)) continue;
            const ShaderNodeBase* input = f.m_source->getInputNode(f.m_next);
            if (!input) continue;
            auto known = m_translated.find(input);
            // An entry that is still null was started but not finished, so it lies on the path.
            // Leaves have no entry and are looked up in their own set.
            const bool onPath = known != m_translated.end() ? !known->second
                                                            : (!leavesOnPath.empty() && leavesOnPath.count(input));
            if (onPath)
            {
                LogWriter::getInstance().print(LOG_ERROR, "material graph cycle: input %d of %s (node %d) cut\n",
                                               f.m_next, f.m_source->getNodeName(), f.m_source->getId());
                continue;
            }
            if (known != m_translated.end())
            {
                f.m_node->setInput(known->second, f.m_next);
                continue;
            }
            enter(input);
            descended = true;
            // The break skips the increment, so m_next still names this input when the child
            // finishes and is linked into the parent below.
            break;
        }
        if (descended) continue;
        const Frame done = stack.back();
        stack.pop_back();
        if (done.m_source->isLeaf())
            leavesOnPath.erase(done.m_source);
        else if (stack.empty())
            m_translated.erase(done.m_source); // the root is not kept
        else
            m_translated[done.m_source] = done.m_node;
        if (stack.empty()) return done.m_node;
        Frame& parent = stack.back();
        parent.m_node->setInput(done.m_node, parent.m_next);
        ++parent.m_next;
    }
}

uint32_t oneAtATimeHash(const uint8_t* bytes, uint64_t size)
{
    uint32_t h = 0;
    for (uint64_t i = 0; i < size; ++i)
    {
        // The casts sign-extend the byte: 0xFF adds 0xFFFFFFFF, which lowers h by 1 instead of
        // raising it by 255.
        h += static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(bytes[i])));
        h += h << 10;
        h ^= h >> 6;
    }
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    return h;
}

// Only types and structure enter the hash. An arithmetic node over two terminals gives the words
// 1, 1, NODE_ARITHMETIC, whatever values the terminals hold, and an empty input leaves no word.
uint32_t MaterialCompilerImpl::hashTree(const INodeBase* root)
{
    if (!root) return 0;
    std::vector<uint32_t> words;
    // Post-order: a node's words follow those of its inputs; a terminal is
    // the single word 1. The tree is acyclic once set() has run.
    struct Frame
    {
        const INodeBase* m_node;
        int m_next;
    };
    std::vector<Frame> stack;
    stack.push_back({root, 0});
    while (!stack.empty())
    {
        Frame& f = stack.back();
        if (f.m_next == 0 && f.m_node->isTerminal())
        {
            words.push_back(1);
            stack.pop_back();
            continue;
        }
        const int n = f.m_node->getNInputs();
        const INodeBase* child = nullptr;
        while (f.m_next < n && !child) child = f.m_node->getInput(f.m_next++);
        if (child)
        {
            // Shared nodes are walked again for each path to them, so size can double per level:
            // 20 stacked nodes that each use the one below twice reach the bottom 2^20 times. On
            // the break the words gathered so far are still hashed.
            if (words.size() + stack.size() > kMaxUnfoldedNodes)
            {
                LogWriter::getInstance().print(LOG_ERROR, "material graph too large to hash\n");
                break;
            }
            // A terminal child is entered with m_next 0 and answered at once.
            stack.push_back({child, 0});
            continue;
        }
        words.push_back(f.m_node->getShaderNodeType());
        stack.pop_back();
    }
    return oneAtATimeHash(reinterpret_cast<const uint8_t*>(words.data()), words.size() * sizeof(uint32_t));
}

MaterialCompiler::MaterialCompiler() : m_impl(std::make_unique<MaterialCompilerImpl>()) {}

// Defined here because the header only forward-declares MaterialCompilerImpl, and unique_ptr needs
// the complete type to delete it.
MaterialCompiler::~MaterialCompiler() = default;

uint32_t MaterialCompiler::getMaterialHash() const
{
    return MaterialCompilerImpl::hashTree(m_root);
}

void MaterialCompiler::set(const ShaderNodeBase* root)
{
    MaterialCompilerImpl& c = *m_impl;
    // Cleared first, so a null root or an exception on the way leaves no tree from an earlier call
    // behind.
    m_root = nullptr;
    if (!root) return;
    // A second graph must not meet the nodes the passes rewrote for the first.
    c.m_translated.clear();
    INodeBase* tree = c.setup(root);
    tree = c.fixConstants(tree);
    // Only the root's inputs change: its own replacement is not taken.
    c.optimizeConstants(tree);
    bool changed = false;
    tree = c.optimizeClosures(tree, true, changed);
    if (tree)
    {
        // Merging a one-sided blend adds new arithmetic nodes, some of them on constants alone;
        // this second run folds those.
        if (changed) c.optimizeConstants(tree);
        // Dead blends below the root, then a dead blend at the root itself.
        tree = c.optimizeDeadCode(tree);
        // The passes may have closed a cycle through the nodes they added:
        // the last walk cuts it, so hashing and emission meet a DAG.
        c.rewrite(tree, false, [](INodeBase* n, bool) { return n; });
    }
    m_root = tree;
}
} // namespace TarnelNext
