// The closure program compiler: flattens the closure trees of one material
// description into program words (four 32-bit lanes each) and fills the
// material's record. Value subgraphs come first, in post order, so that a
// reader evaluates them onto a value stack; closure operations become words
// whose lanes point at the blocks of their children.
#include "Base/Error.h"
#include "Base/LogWriter.h"
#include "DataBuffer/DataBuffer.h"
#include "Material/GraphMaterialSystem/GraphMaterialDesc.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystemImpl.h"
#include "Material/GraphMaterialSystem/GraphWalk.h"
#include "Texture/TextureBase.h"
#include "Texture/TextureSystem/TextureSystemBase.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace Tarnel::gm
{
namespace
{
constexpr uint32_t kNull = NODE_NULL;
constexpr uint32_t kMinusOne = 0xFFFFFFFFu;
constexpr uint4 kEmptyWord = {kNull, kNull, kNull, kNull};
// A white Lambert closure on the shading normal, put under every empty
// closure input.
constexpr uint4 kDefaultClosureWord = {NODE_CLOSURE_DIFFUSE, kNull, kNull, kNull};

bool isClosureOperation(uint32_t type) { return type >= NODE_ADD_CLOSURE && type <= NODE_SELECT_SIDE_CLOSURE; }
bool isLeafClosure(uint32_t type) { return type > NODE_CLOSURE_OPS_END && type < NODE_CLOSURE_END; }
bool isClosure(uint32_t type) { return isClosureOperation(type) || isLeafClosure(type); }
bool isTransmitting(uint32_t type)
{
    return type == NODE_CLOSURE_DIFFUSE_REFRACTION || type == NODE_CLOSURE_MICROFACET_REFRACTION ||
           type == NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFRACTION || type == NODE_CLOSURE_REFRACTION ||
           type == NODE_CLOSURE_TRANSPARENT;
}
bool isRefracting(uint32_t type)
{
    return type == NODE_CLOSURE_MICROFACET_REFRACTION || type == NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFRACTION ||
           type == NODE_CLOSURE_REFRACTION;
}
// The closure inputs of a closure operation (the rest of a blend's are values).
bool isClosureInput(uint32_t operation, int input)
{
    return operation == NODE_BLEND_CLOSURE ? input == 1 || input == 2 : input == 0 || input == 1;
}

uint32_t bitsOf(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

const char* typeName(uint32_t type) { return GraphMaterialSystem::s_nodeTable[type].c_str(); }

// Lane of input j (0 to 5) in a node word and its continuation word.
uint32_t& laneOf(uint4& word, uint4& continuation, int j)
{
    uint4& w = j < 3 ? word : continuation;
    const int k = j % 3;
    return k == 0 ? w.y : k == 1 ? w.z : w.w;
}

// Index of the next word; the format ends below 2^32 - 1 words.
uint32_t nextIndex(const Array<uint4>& program)
{
    TN_ASSERT(program.getSize() < kNull, "closure program too large", 5);
    return static_cast<uint32_t>(program.getSize());
}

// Words one material may add. A node shared by several parents is emitted
// once per path, so a small graph of nested shared nodes could otherwise ask
// for gigabytes.
constexpr uint64_t kMaxMaterialWords = uint64_t{1} << 20;

// Everything one compile shares: the output, the look-up tables of
// resources, and the path of the recursion for cycle detection.
struct Emitter
{
    Array<uint4>& m_program;
    GraphMaterialDescCmp& m_record;
    const TextureSystemBase* m_textures;
    const Array<DataBuffer*>& m_dataBuffers;
    GraphPath m_path;
    uint64_t m_limit = m_program.getSize() + kMaxMaterialWords;

    void append(const uint4& word)
    {
        TN_ASSERT(m_program.getSize() < m_limit, "closure program too large", 5);
        nextIndex(m_program);
        if (!m_program.pushBack(word)) throw std::bad_alloc();
    }

    void appendNode(const ShaderNodeBase* node, const uint4& word, const uint4& continuation)
    {
        append(word);
        if (node->getNConnections() > 3) append(continuation);
    }

    uint32_t textureLane(const ShaderNodeBase* node) const
    {
        const auto* linked = static_cast<const Node*>(node->getInputPointer(0));
        if (!linked) return kMinusOne;
        const auto* texture = dynamic_cast<const TextureBase*>(linked);
        const uint32_t index = texture && m_textures ? m_textures->indexOf(texture) : kMinusOne;
        if (index != kMinusOne) return index;
        // A procedural node connected where a texture is expected.
        const auto* shader = dynamic_cast<const ShaderNodeBase*>(linked);
        if (shader && shader->m_type >= NODE_UV_PROCEDURAL && shader->m_type < NODE_CONSTANT_TEXTURE)
            return 0u - shader->m_type;
        LogWriter::getInstance().print(LOG_ERROR, "Texture not found\n");
        return kMinusOne;
    }

    uint32_t bufferLane(const ShaderNodeBase* node) const
    {
        const void* buffer = node->getInputPointer(0);
        if (!buffer) return kMinusOne;
        for (uint64_t i = 0; i < m_dataBuffers.getSize(); ++i)
            if (static_cast<const Node*>(m_dataBuffers[i]) == static_cast<const Node*>(buffer))
                return static_cast<uint32_t>(i);
        return kMinusOne;
    }

    uint32_t resourceLane(const ShaderNodeBase* node, int j) const
    {
        if (j != 0) return kNull;
        if (node->m_type == NODE_IMAGE_TEXTURE) return textureLane(node);
        if (node->m_type == NODE_BUFFER_SAMPLER) return bufferLane(node);
        return kNull;
    }

    uint32_t child(const ShaderNodeBase* node, bool& transmission, uint32_t bumpStart)
    {
        if (!node) return kNull;
        PathScope scope(m_path, node);
        const uint32_t type = node->m_type;
        const int n = node->getNConnections();
        uint4 word = {type, kNull, kNull, kNull}, continuation = kEmptyWord;
        if (type == NODE_CLOSURE_EMISSIVE) m_record.m_emissive = nextIndex(m_program);
        if (isTransmitting(type)) transmission = true;
        if (type == NODE_BUMP_MAP)
        {
            if (bumpStart != kNull)
                ErrorStruct::processError(__FILE__, __LINE__, "bumpStart == 0", "two Bump maps cannot be connected.", 5);
            bumpStart = nextIndex(m_program);
        }
        if (type >= NODE_CONSTANT_TEXTURE)
        {
            for (int j = 0; j < n; ++j) laneOf(word, continuation, j) = node->getInputCode(j);
            appendNode(node, word, continuation);
            return nextIndex(m_program) - 1;
        }
        float4 v;
        if (GraphMaterialSystemImpl::tryEvaluating(node, &v))
        {
            append({NODE_CONSTANT_TEXTURE, bitsOf(v.x), bitsOf(v.y), bitsOf(v.z)});
            append({kNull, bitsOf(v.w), kNull, kNull});
            return nextIndex(m_program) - 1;
        }
        const ShaderNodeBase* chosen = nullptr;
        if (GraphMaterialSystemImpl::foldsToInput(node, &chosen)) return child(chosen, transmission, bumpStart);
        for (int j = 0; j < n; ++j)
        {
            uint32_t& lane = laneOf(word, continuation, j);
            if (node->connectable(j))
                lane = child(node->getInputNode(j), transmission, bumpStart);
            else if (node->isTexturePointer(j))
                lane = resourceLane(node, j);
            else
                lane = node->getInputCode(j);
        }
        if (type == NODE_BUMP_MAP) word.w = bumpStart;
        appendNode(node, word, continuation);
        return nextIndex(m_program) - 1;
    }

    // A leaf closure at the place of a closure: its value inputs, then its
    // word; closures in its inputs are left out.
    void leafClosure(const ShaderNodeBase* node, bool& transmission)
    {
        PathScope scope(m_path, node);
        if (isTransmitting(node->m_type)) transmission = true;
        uint4 word = {node->m_type, kNull, kNull, kNull}, continuation = kEmptyWord;
        for (int j = 0; j < node->getNConnections(); ++j)
        {
            const ShaderNodeBase* input = followedInput(node, j);
            if (input && !isClosure(input->m_type))
                laneOf(word, continuation, j) = child(input, transmission, kNull);
        }
        appendNode(node, word, continuation);
    }

    // The blocks of one closure tree, operations resolved through a work list.
    void closureTree(const ShaderNodeBase* root, bool& transmission, const ShaderNodeBase*& emissive)
    {
        std::vector<GraphMaterialSystemImpl::ComplStruct> work;
        work.push_back({root, kNull, 0, 0});
        while (!work.empty())
        {
            const GraphMaterialSystemImpl::ComplStruct entry = work.back();
            work.pop_back();
            if (entry.m_depth > kMaxGraphDepth)
                ErrorStruct::processError(__FILE__, __LINE__, "0", "material graph too deep", 5);
            const ShaderNodeBase* node = entry.m_node;
            // A blend whose weight is constant 0 or 1 is only the chosen closure.
            float4 weight;
            for (int hops = 0; node && node->m_type == NODE_BLEND_CLOSURE &&
                               GraphMaterialSystemImpl::tryEvaluating(followedInput(node, 0), &weight) &&
                               (weight.x == 0.f || weight.x == 1.f);
                 ++hops)
            {
                if (hops > kMaxGraphDepth)
                    ErrorStruct::processError(__FILE__, __LINE__, "0", "material graph has a cycle", 5);
                node = followedInput(node, weight.x == 0.f ? 1 : 2);
            }
            if (!node) continue;
            const uint32_t s = nextIndex(m_program);
            if (node->m_type == NODE_CLOSURE_EMISSIVE)
            {
                m_record.m_emissive = s;
                emissive = node;
            }
            if (isClosureOperation(node->m_type))
                closureOperation(node, entry.m_depth, transmission, emissive, work);
            else if (isLeafClosure(node->m_type))
                leafClosure(node, transmission);
            if (entry.m_parent != kNull && nextIndex(m_program) > s)
            {
                uint4 unused;
                laneOf(m_program[entry.m_parent], unused, entry.m_input) = s;
            }
        }
    }

    void closureOperation(const ShaderNodeBase* node, int depth, bool& transmission, const ShaderNodeBase*& emissive,
                          std::vector<GraphMaterialSystemImpl::ComplStruct>& work)
    {
        const uint32_t type = node->m_type;
        const int n = node->getNConnections();
        uint4 word = {type, kNull, kNull, kNull}, continuation = kEmptyWord;
        for (int j = 0; j < n; ++j)
        {
            const ShaderNodeBase* input = followedInput(node, j);
            if (!input) continue;
            const bool closure = isClosure(input->m_type);
            if (isClosureInput(type, j) && !closure)
                LogWriter::getInstance().print(LOG_MAT,
                                               "Input to %s closure node(\"%s\") must be closure, but %s is connected\n",
                                               typeName(type), node->getName(), typeName(input->m_type));
            else if (!isClosureInput(type, j) && closure)
                LogWriter::getInstance().print(
                    LOG_MAT, "Input to weight  of %s closure node(\"%s\") must not be closure, but %s is connected\n",
                    typeName(type), node->getName(), typeName(input->m_type));
            else if (!isClosureInput(type, j))
                laneOf(word, continuation, j) = child(input, transmission, kNull);
        }
        const uint32_t w = nextIndex(m_program);
        appendNode(node, word, continuation);
        for (int j = 0; j < n; ++j)
        {
            const ShaderNodeBase* input = followedInput(node, j);
            if (!input || !isClosureInput(type, j) || !isLeafClosure(input->m_type)) continue;
            laneOf(word, continuation, j) = nextIndex(m_program);
            child(input, transmission, kNull);
            if (input->m_type == NODE_CLOSURE_EMISSIVE) emissive = input;
        }
        for (int j = 0; j < n; ++j)
        {
            const ShaderNodeBase* input = followedInput(node, j);
            if (input && isClosureInput(type, j) && isClosureOperation(input->m_type))
                work.push_back({input, w, j, depth + 1});
        }
        m_program[w] = word;
        if (n > 3) m_program[w + 1] = continuation;
    }

    // Every empty closure lane of the operations in [start, end) gets a
    // default closure word of its own, appended after the trees.
    void fixUp(uint32_t start, uint32_t end)
    {
        for (uint32_t i = start; i < end; ++i)
        {
            const uint32_t type = m_program[i].x;
            if (!isClosureOperation(type)) continue;
            const int first = type == NODE_BLEND_CLOSURE ? 1 : 0;
            for (int j = first; j < first + 2; ++j)
            {
                uint4 unused;
                if (laneOf(m_program[i], unused, j) != kNull) continue;
                const uint32_t index = nextIndex(m_program);
                append(kDefaultClosureWord);
                laneOf(m_program[i], unused, j) = index;
            }
        }
    }
};

// Index of refraction of the first refracting closure met depth first from
// the surface root (0 when there is none).
float materialIor(const ShaderNodeBase* root)
{
    NodeStack stack;
    NodeSet seen;
    if (root) stack.push(root);
    while (!stack.empty())
    {
        const ShaderNodeBase* node = stack.pop();
        if (!seen.insert(node)) continue; // met again through another parent
        if (isRefracting(node->m_type))
        {
            float4 ior;
            if (GraphMaterialSystemImpl::tryEvaluating(followedInput(node, 2), &ior)) return ior.x;
            LogWriter::getInstance().print(LOG_DEBUG, "The material ior can't be evaluated at initialization.\n");
            return 1.f;
        }
        for (int j = node->getNConnections() - 1; j >= 0; --j)
        {
            const ShaderNodeBase* input = followedInput(node, j);
            if (input && input->m_type < NODE_CONSTANT_TEXTURE && input->m_type != NODE_IMAGE_TEXTURE)
                stack.push(input);
        }
    }
    return 0.f;
}

// The largest ambient-occlusion radii of the AO maps under the surface root,
// split by the side they look along.
void aoFalloffs(const ShaderNodeBase* root, GraphMaterialDescCmp& record)
{
    static const char* const kNotConstant = "AoMap only supports constant texture as input";
    NodeStack stack;
    NodeSet seen;
    if (root) stack.push(root);
    while (!stack.empty())
    {
        const ShaderNodeBase* node = stack.pop();
        if (!seen.insert(node)) continue; // a shared node counts once
        for (int j = 0; j < node->getNConnections(); ++j)
            if (const ShaderNodeBase* input = followedInput(node, j)) stack.push(input);
        if (node->m_type != NODE_AO_MAP) continue;
        const ShaderNodeBase* radius = followedInput(node, 0);
        const ShaderNodeBase* side = followedInput(node, 1);
        float falloff = 0.1f;
        if (radius && radius->m_type == NODE_CONSTANT_TEXTURE)
            falloff = radius->getInputFloat(0);
        else if (radius)
            LogWriter::getInstance().print(LOG_ERROR, "%s", kNotConstant);
        // Side 1 looks along the normal. The readers take an empty side as 0
        // and push the distance measured on the opposite side, so an empty
        // side raises the opposite side's radius as well.
        bool normalSide = false;
        if (side && side->m_type == NODE_CONSTANT_TEXTURE)
            normalSide = side->getInputFloat(0) == 1.f;
        else if (side)
        {
            LogWriter::getInstance().print(LOG_ERROR, "%s", kNotConstant);
            normalSide = true;
        }
        float& radiusOfSide = normalSide ? record.m_aoFalloff : record.m_aoFalloffInv;
        radiusOfSide = std::max(radiusOfSide, falloff);
    }
}
} // namespace

GraphMaterialDescCmp GraphMaterialSystemImpl::compile(const Array<DataBuffer*>& dataBuffers,
                                                      const GraphMaterialDesc& desc, const ShaderNodeBase* volumeRoot,
                                                      Array<uint4>& program, const TextureSystemBase* textures,
                                                      const ShaderNodeBase*& emissive)
{
    GraphMaterialDescCmp record = {kNull, kNull, kNull, kNull, 0, kNull, 0.f, 0.f, static_cast<uint32_t>(desc.m_id), 0.f};
    emissive = nullptr;
    const uint32_t start = nextIndex(program);
    record.m_materialIor = materialIor(desc.m_surface);

    Emitter emitter{program, record, textures, dataBuffers, {}};
    const ShaderNodeBase* roots[2] = {desc.m_surface, volumeRoot};
    uint32_t* entries[2] = {&record.m_surface, &record.m_volumeNode};
    for (int tree = 0; tree < 2; ++tree)
    {
        if (!roots[tree]) continue;
        bool transmission = false;
        const uint32_t entry = nextIndex(program);
        emitter.closureTree(roots[tree], transmission, emissive);
        *entries[tree] = nextIndex(program) > entry ? entry : kNull;
        if (tree == 0) record.m_hasTransmission = transmission ? 1 : 0;
    }
    emitter.fixUp(start, nextIndex(program));
    aoFalloffs(desc.m_surface, record);
    return record;
}

GraphMaterialDescCmp GraphMaterialSystemImpl::compile(const Array<DataBuffer*>& dataBuffers, GraphMaterialDesc& desc,
                                                      Array<uint4>& program, const TextureSystemBase* textures)
{
    const ShaderNodeBase* emissive = nullptr;
    desc.m_emissive = nullptr;
    const GraphMaterialDescCmp record =
        compile(dataBuffers, desc, dynamic_cast<const ShaderNodeBase*>(desc.m_volume), program, textures, emissive);
    desc.m_emissive = const_cast<ShaderNodeBase*>(emissive);
    return record;
}

uint32_t GraphMaterialSystemImpl::processChild(const ShaderNodeBase* node, Array<uint4>& program,
                                               GraphMaterialDescCmp& record, const TextureSystemBase* textures,
                                               const Array<DataBuffer*>& dataBuffers, bool& transmission,
                                               uint32_t bumpStart)
{
    Emitter emitter{program, record, textures, dataBuffers, {}};
    return emitter.child(node, transmission, bumpStart);
}
} // namespace Tarnel::gm
