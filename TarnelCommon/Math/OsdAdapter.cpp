/*
 * Turns a polygon mesh into an OpenSubdiv refiner and carries its values through uniform
 * refinement. createRefiner checks the indices and builds the refiner; refineUniform then refines
 * that object and returns the positions and texture coordinates of all levels in flat arrays.
 * distinctEdges and uniformFaceCount need no refiner: they work from the face lists and from
 * counts alone. No state is kept between calls.
 */
#include "Math/OsdAdapter.h"

#include <opensubdiv/far/topologyDescriptor.h>
#include <opensubdiv/far/topologyRefinerFactory.h>

#include <algorithm>

namespace Tarnel::Osd
{
namespace
{
using OpenSubdiv::Far::PrimvarRefiner;
using OpenSubdiv::Far::TopologyDescriptor;
using OpenSubdiv::Far::TopologyRefiner;

bool inRange(int i, int n) { return i >= 0 && i < n; }

bool indicesValid(const Topology& t)
{
    for (const int v : t.vertexIndices)
        if (!inRange(v, t.numVertices)) return false;
    // A crease takes two entries, so the loop runs to twice the crease count.
    for (int i = 0; i < 2 * t.numCreases; ++i)
        if (!inRange(t.creaseVertexPairs[i], t.numVertices)) return false;
    for (int i = 0; i < t.numCorners; ++i)
        if (!inRange(t.cornerVertices[i], t.numVertices)) return false;
    for (int i = 0; i < t.numHoles; ++i)
        if (!inRange(t.holeFaces[i], t.faceCount())) return false;
    return true;
}
} // namespace

TopologyRefiner* createRefiner(const Topology& topology, OpenSubdiv::Sdc::SchemeType scheme,
                               const OpenSubdiv::Sdc::Options& options)
{
    if (!indicesValid(topology)) return nullptr;
    TopologyDescriptor desc;
    desc.numVertices = topology.numVertices;
    desc.numFaces = topology.faceCount();
    desc.numVertsPerFace = topology.cornerCounts.data();
    desc.vertIndicesPerFace = topology.vertexIndices.data();
    desc.isLeftHanded = topology.leftHanded;
    // A tag without its arrays is left out, and the descriptor keeps its default of none.
    if (topology.numCreases > 0 && topology.creaseVertexPairs && topology.creaseWeights)
    {
        desc.numCreases = topology.numCreases;
        desc.creaseVertexIndexPairs = topology.creaseVertexPairs;
        desc.creaseWeights = topology.creaseWeights;
    }
    if (topology.numCorners > 0 && topology.cornerVertices && topology.cornerWeights)
    {
        desc.numCorners = topology.numCorners;
        desc.cornerVertexIndices = topology.cornerVertices;
        desc.cornerWeights = topology.cornerWeights;
    }
    if (topology.numHoles > 0 && topology.holeFaces)
    {
        desc.numHoles = topology.numHoles;
        desc.holeIndices = topology.holeFaces;
    }
    // Declared outside the if because desc only points to it, and it must still exist when Create
    // reads it.
    TopologyDescriptor::FVarChannel channel;
    if (topology.numUvs > 0)
    {
        channel.numValues = topology.numUvs;
        channel.valueIndices = topology.uvIndices.data();
        desc.numFVarChannels = 1;
        desc.fvarChannels = &channel;
    }
    using Factory = OpenSubdiv::Far::TopologyRefinerFactory<TopologyDescriptor>;
    Factory::Options factoryOptions(scheme, options);
    // Skips the factory's own topology validation; the index ranges were tested by indicesValid
    // above.
    factoryOptions.validateFullTopology = false;
    return Factory::Create(desc, factoryOptions);
}

std::vector<std::pair<uint32_t, uint32_t>> distinctEdges(const std::vector<int>& cornerCounts,
                                                         const std::vector<int>& vertexIndices)
{
    std::vector<std::pair<uint32_t, uint32_t>> edges;
    edges.reserve(vertexIndices.size());
    size_t first = 0;
    for (const int n : cornerCounts)
    {
        for (int k = 0; k < n; ++k)
        {
            const auto a = static_cast<uint32_t>(vertexIndices[first + static_cast<size_t>(k)]);
            // The modulo closes the face: corners 5, 2, 7 give (2, 5), (2, 7) and (5, 7).
            const auto b = static_cast<uint32_t>(vertexIndices[first + static_cast<size_t>((k + 1) % n)]);
            edges.emplace_back(std::min(a, b), std::max(a, b));
        }
        first += static_cast<size_t>(n);
    }
    // Neighbouring faces list a shared edge twice. Ordering each pair makes the copies equal, and
    // sorting puts them side by side, as std::unique drops only adjacent repeats.
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    return edges;
}

uint64_t uniformFaceCount(uint64_t faces, uint64_t corners, bool anyQuad, int level)
{
    if (level <= 0) return faces;
    const uint64_t first = anyQuad ? corners : faces * 4;
    const int shift = 2 * (level - 1);
    // Tests before shifting, since a shift of 64 or more is undefined. For a cube (6 faces, 24
    // corners) at level 3, first is 24 and shift 4, giving 384.
    if (shift >= 64 || first > (UINT64_MAX >> shift)) return UINT64_MAX;
    return first << shift;
}

// Expects a refiner not yet refined, with positions holding one value per base vertex.
UniformLevels refineUniform(TopologyRefiner& refiner, int level, std::vector<OsdVertex> positions,
                            std::vector<OsdVertex> uvs)
{
    TopologyRefiner::UniformOptions uniform(level);
    uniform.fullTopologyInLastLevel = true;
    uniform.orderVerticesFromFacesFirst = false;
    refiner.RefineUniform(uniform);

    // Level l reads the values of level l - 1 and writes its own behind them.
    UniformLevels levels;
    const bool withUvs = !uvs.empty();
    // Grown to the total of all levels before any pointer is taken, as resizing may move the
    // storage. The base values stay in front as level 0.
    positions.resize(static_cast<size_t>(refiner.GetNumVerticesTotal()));
    if (withUvs) uvs.resize(static_cast<size_t>(refiner.GetNumFVarValuesTotal(0)));
    levels.positions = std::move(positions);
    levels.uvs = std::move(uvs);
    PrimvarRefiner primvar(refiner);
    OsdVertex* srcPos = levels.positions.data();
    OsdVertex* srcUv = levels.uvs.data();
    for (int l = 1; l <= level; ++l)
    {
        OsdVertex* dstPos = srcPos + refiner.GetLevel(l - 1).GetNumVertices();
        primvar.Interpolate(l, srcPos, dstPos);
        srcPos = dstPos;
        if (withUvs)
        {
            OsdVertex* dstUv = srcUv + refiner.GetLevel(l - 1).GetNumFVarValues(0);
            primvar.InterpolateFaceVarying(l, srcUv, dstUv, 0);
            srcUv = dstUv;
        }
    }
    // The source pointer now stands at the last level. A cube refined to level 2 has 8, 26 and 98
    // vertices, so lastPosition is 34; at level 0 the loop does not run and it is 0.
    levels.lastPosition = static_cast<size_t>(srcPos - levels.positions.data());
    levels.lastUv = static_cast<size_t>(srcUv - levels.uvs.data());
    return levels;
}
} // namespace Tarnel::Osd
