// The material compile driver: every description of the system into one
// closure program and one record per description, the value-stack size the
// device programs reserve, and the compile options and kernels of the
// material programs.
#include "Base/Error.h"
#include "Base/LogWriter.h"
#include "Material/GraphMaterialSystem/GraphMaterialDesc.h"
#include "Material/GraphMaterialSystem/GraphMaterialPrinter.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystemImpl.h"
#include "Material/GraphMaterialSystem/GraphWalk.h"
#include "Volume/HeteroVolumeNode.h"

#include <algorithm>
#include <climits>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace Tarnel
{
namespace
{
constexpr uint32_t kNull = NODE_NULL;
constexpr int kStackStep = 32;

bool materialLogOn() { return (LogWriter::getInstance().getFilter() & LOG_MAT) != 0; }

const gm::ShaderNodeBase* asShaderNode(const Node* node) { return dynamic_cast<const gm::ShaderNodeBase*>(node); }

// Entry of the block of the first diffuse closure among the material's words
// from start on: the word after the last word (continuation included) of the
// closure or closure operation that precedes the diffuse word, or start.
uint32_t firstDiffuseBlock(const Array<uint4>& program, uint32_t start)
{
    const uint32_t end = static_cast<uint32_t>(program.getSize());
    uint32_t diffuse = start;
    while (diffuse < end && (program[diffuse].x & 0xFFFF) != NODE_CLOSURE_DIFFUSE &&
           (program[diffuse].x & 0xFFFF) != NODE_CLOSURE_DIFFUSE_OREN_NAYAR)
        ++diffuse;
    if (diffuse == end) return kNull;
    for (uint32_t i = diffuse; i > start; --i)
    {
        // A continuation word belongs to the node word before it.
        const uint32_t last = i - 1;
        const uint32_t node = program[last].x == kNull && last > start ? last - 1 : last;
        if ((program[node].x & 0xFFFF) <= NODE_CLOSURE_END) return i;
        i = node + 1;
    }
    return start;
}

// Value-stack slots the material needs: the largest sum over the inputs of
// one shading node (a closure, or a value node hanging from a closure
// operation) of the inputs' estimates, bump maps counting 4 more.
int stackNeed(const gm::ShaderNodeBase* const* roots, int rootCount)
{
    gm::NodeStack walk;
    gm::NodeSet seen, collected;
    std::vector<const gm::ShaderNodeBase*> shading;
    auto collect = [&](const gm::ShaderNodeBase* node) {
        if (collected.insert(node)) shading.push_back(node);
    };
    for (int r = 0; r < rootCount; ++r)
        if (roots[r]) walk.push(roots[r]);
    while (!walk.empty())
    {
        const gm::ShaderNodeBase* node = walk.pop();
        if (!seen.insert(node)) continue;
        if (node->m_type > NODE_CLOSURE_OPS_END)
        {
            collect(node);
            continue;
        }
        for (int j = 0; j < node->getNConnections(); ++j)
            if (const gm::ShaderNodeBase* input = gm::followedInput(node, j))
            {
                if (input->m_type <= NODE_CLOSURE_OPS_END)
                    walk.push(input);
                else
                    collect(input);
            }
    }
    int need = 0;
    for (const gm::ShaderNodeBase* node : shading)
    {
        int64_t sum = 0;
        for (int j = 0; j < node->getNConnections(); ++j)
            if (const gm::ShaderNodeBase* input = gm::followedInput(node, j))
                sum += gm::GraphMaterialSystemImpl::calcNLeaves(input) + (input->m_type == NODE_BUMP_MAP ? 4 : 0);
        need = static_cast<int>(std::max<int64_t>(need, std::min<int64_t>(sum, INT_MAX / 2)));
    }
    return need;
}

// Raises the running stack size to the material's need, in steps of 32
// entries up to the limit; a larger need is still honoured.
int growStack(int running, int need, int limit)
{
    if (need > running)
    {
        const int steps = (need - running + kStackStep - 1) / kStackStep;
        const int64_t grown = static_cast<int64_t>(running) + int64_t{kStackStep} * steps;
        LogWriter::getInstance().print(LOG_MAT, "MaxStackSize of %d was too small, increasing by %d steps to %d \n",
                                       running, steps, static_cast<int>(grown));
        running = static_cast<int>(std::min<int64_t>(limit, grown));
        if (running < need) LogWriter::getInstance().print(LOG_MAT, "Material stack size is larger %d\n", need);
    }
    return std::max(running, need);
}

template <class T>
void copyArray(const Array<T>& from, Array<T>& to)
{
    to = from;
    if (to.getSize() != from.getSize()) throw std::bad_alloc();
}

template <class T>
void append(Array<T>& array, const T& value)
{
    if (!array.pushBack(value)) throw std::bad_alloc();
}
} // namespace

const gm::ShaderNodeBase* GraphMaterialSystem::defaultVolume(const gm::GraphMaterialDesc* desc)
{
    // The closure made by an earlier compile, while this system still holds it.
    auto found = m_defaultVolumes.find(desc);
    if (found != m_defaultVolumes.end() && std::find(m_nodes.begin(), m_nodes.end(), found->second) != m_nodes.end() &&
        found->second->m_type == NODE_CLOSURE_VOLUME)
        return found->second;
    gm::ShaderNodeBase* volume = createMaterial("volume", NODE_CLOSURE_VOLUME);
    volume->connectInput(0, makeConstant({10.f, 10.f, 10.f, 10.f}));
    volume->connectInput(3, makeConstant({0.f, 0.f, 0.f, 0.f}));
    volume->connectInput(4, makeConstant({1.f, 1.f, 1.f, 1.f}));
    m_defaultVolumes[desc] = volume;
    return volume;
}

int GraphMaterialSystem::compile(const TextureSystemBase* textures, const Array<DataBuffer*>& dataBuffers,
                                 const Array<GridBase*>&, Array<uint4>& program,
                                 Array<gm::GraphMaterialDescCmp>& records, bool& emissiveVolume, unsigned&) const
{
    LogWriter& log = LogWriter::getInstance();
    // A drawing of all graphs, when there are any.
    if (materialLogOn() && !m_descs.isEmpty())
    {
        gm::GraphMaterialSystemImpl::PointerToSequencialIndex ids;
        std::string text = "\ndigraph G {\nrankdir=\"RL\";\nnode[shape = box, style = \"rounded\"];\n";
        char line[160];
        for (uint64_t k = 0; k < m_descs.getSize(); ++k)
        {
            const gm::GraphMaterialDesc* desc = m_descs[k];
            const int id = ids(desc);
            std::snprintf(line, sizeof(line), "P%d->root\nsubgraph cluster%d{\nP%d[label=\"mat%d\"]\n", id,
                          static_cast<int>(k), id, static_cast<int>(k));
            text += line;
            if (desc->m_surface)
            {
                std::snprintf(line, sizeof(line), "P%d->P%d[label=\"surface\"]\n", ids(desc->m_surface), id);
                text += line;
                gm::GraphMaterialSystemImpl::visualizeMaterial(desc->m_surface, text, ids);
            }
            if (const gm::ShaderNodeBase* volume = asShaderNode(desc->m_volume))
            {
                std::snprintf(line, sizeof(line), "P%d->P%d[label=\"volume\"]\n", ids(volume), id);
                text += line;
                gm::GraphMaterialSystemImpl::visualizeMaterial(volume, text, ids);
            }
            text += "}\n";
        }
        text += "}\n\n";
        log.print(LOG_MAT, "--- visualize.material.start\n");
        log.print(LOG_MAT, "%s", text.c_str());
        log.print(LOG_MAT, "--- visualize.material.end\n");
    }
    log.print(LOG_MAT, "GraphMaterialSystemCompile\n");

    // Everything is built aside and handed over only when every description
    // compiled, so that a failure leaves the caller's program usable.
    Array<uint4> newProgram;
    Array<gm::GraphMaterialDescCmp> newRecords;
    copyArray(program, newProgram);
    copyArray(records, newRecords);
    bool newEmissiveVolume = emissiveVolume;
    std::vector<std::pair<gm::GraphMaterialDesc*, gm::ShaderNodeBase*>> emissives;
    emissives.reserve(m_descs.getSize());
    int running = m_stackSize;

    for (uint64_t k = 0; k < m_descs.getSize(); ++k)
    {
        gm::GraphMaterialDesc* desc = m_descs[k];
        const gm::ShaderNodeBase* volumeRoot = asShaderNode(desc->m_volume);
        const auto* heteroVolume = dynamic_cast<const HeteroVolumeNode*>(desc->m_heteroVolume);
        if (desc->m_heteroVolume && !volumeRoot)
        {
            // Registering the stand-in closure is the one change a compile
            // makes to the system.
            volumeRoot = const_cast<GraphMaterialSystem*>(this)->defaultVolume(desc);
            if (!newEmissiveVolume)
                newEmissiveVolume = heteroVolume && heteroVolume->get(HeteroVolumeNode::GRID_EMISSION) != nullptr;
        }

        const uint32_t start = static_cast<uint32_t>(newProgram.getSize());
        const gm::ShaderNodeBase* emissive = nullptr;
        gm::GraphMaterialDescCmp record =
            gm::GraphMaterialSystemImpl::compile(dataBuffers, *desc, volumeRoot, newProgram, textures, emissive);
        emissives.emplace_back(desc, const_cast<gm::ShaderNodeBase*>(emissive));

        if (materialLogOn())
        {
            log.print(LOG_MAT, "//[Material %d (%d)]\n", static_cast<int>(k), static_cast<int>(start));
            GraphMaterialPrinter::printMat(static_cast<int>(k), *desc, textures);
        }
        record.m_diffuse = firstDiffuseBlock(newProgram, start);
        const gm::ShaderNodeBase* roots[2] = {desc->m_surface, volumeRoot};
        running = growStack(running, stackNeed(roots, 2), m_maxStackSizeLimit);
        record.m_heteroVolumeNode =
            heteroVolume ? static_cast<uint32_t>(heteroVolume->m_volumeIndex) : kNull;
        append(newRecords, record);
    }

    program = std::move(newProgram);
    records = std::move(newRecords);
    emissiveVolume = newEmissiveVolume;
    for (const auto& [desc, emissive] : emissives) desc->m_emissive = emissive;
    log.print(LOG_MAT, "MaxStackSize of the largest shader in the scene: %d\n", running);
    return running;
}

int GraphMaterialSystem::compile(const TextureSystemBase* textures, const Array<DataBuffer*>& dataBuffers,
                                 Array<uint4>& program, Array<gm::GraphMaterialDescCmp>& records,
                                 const Array<GridBase*>& grids, bool& emissiveVolume, unsigned& unused)
{
    const GraphMaterialSystem& self = *this;
    m_stackSize = self.compile(textures, dataBuffers, grids, program, records, emissiveVolume, unused);
    return m_stackSize;
}

gm::GraphMaterialDescCmp GraphMaterialSystem::compile(const TextureSystemBase* textures,
                                                      const Array<DataBuffer*>& dataBuffers,
                                                      gm::GraphMaterialDesc& desc, Array<uint4>& program) const
{
    return gm::GraphMaterialSystemImpl::compile(dataBuffers, desc, program, textures);
}
} // namespace Tarnel
