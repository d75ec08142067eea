#pragma once

// The first engine's graph material compiler on the graphs the second
// engine's material benchmark compiles: kept in a translation unit of its
// own, as the two engines' headers share names.
#include <cstdint>
#include <memory>

namespace benchfirst
{
class FirstEngineGraphs
{
public:
    // materials graphs of the benchmark's ~20-node shape, and one chain of
    // chainNodes nodes.
    FirstEngineGraphs(int materials, int chainNodes);
    ~FirstEngineGraphs();

    // Every material into one program; returns its words.
    uint64_t compileMaterials();
    // The chain on its own; returns its words.
    uint64_t compileChain();
    int nodesPerMaterial() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
} // namespace benchfirst
