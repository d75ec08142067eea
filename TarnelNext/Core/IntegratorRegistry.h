#pragma once

// TarnelNext::IntegratorRegistry: integrator names (by key hash) to the
// factories that make them. Two tables, one for device integrators and one
// for the host device. Each integrator kind provides its factory when its
// code is linked in (registerFactory); a name whose factory is not provided
// makes no integrator.
#include <cstdint>

namespace TarnelNext
{
class IntegratorBase;
class NodeFactory;

class IntegratorRegistry
{
public:
    using Factory = IntegratorBase* (*)(NodeFactory* factory, void* deviceEntry);

    // The factories of the tables, one per integrator kind.
    enum Kind : int
    {
        Debug = 0,     // "gpudebug"
        Diffuse,       // "gpudiffuse"
        RayCast,       // "gpuraycasttest"
        Simple,        // "gpusimple"
        Contour,       // "gpucontour"
        CpuShared,     // "cpu"
        CpuCurve,      // "cpucurve"
        KindCount
    };

    // The device factory for a name: the table's entry, the ray-cast test
    // integrator for an unknown name or with the geometry debug switch; the
    // contour switch wins over both.
    static Kind chooseGpu(const char* name, bool geomDebug, bool contour);
    // The same with the switches TNN_GEOM_DEBUG and TNN_INTEGRATOR_CONTOUR
    // read from the environment.
    static Kind chooseGpu(const char* name);
    // The host factory for a name; an unknown name falls back to "cpu" with a
    // log line.
    static Kind chooseCpu(const char* name);

    // Sets (or with null clears) the factory of a kind; thread-safe.
    static void registerFactory(Kind kind, Factory factory);
    static Factory getFactory(Kind kind);
    // The kind's factory result, null when none is registered.
    static IntegratorBase* create(Kind kind, NodeFactory* factory, void* deviceEntry);
};
} // namespace TarnelNext
