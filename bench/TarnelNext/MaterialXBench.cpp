// MaterialX documents: loading a 200-node document (a chain of math nodes
// with literal inputs, ending in a dielectric closure) into engine nodes and
// compiling the result, and a chain of 20 MaterialX math custom textures
// evaluated per shading point through the custom-texture map, as the host
// interpreter calls them.
#include <benchmark/benchmark.h>

#include "Core/KzrBackendTarnelNext.h"
#include "Core/KzrBackendTarnelNextImpl.h"
#include "Material/MaterialSystem.h"
#include "Material/MaterialSystem/CompiledMaterial.h"
#include "Material/MaterialSystem/MaterialXLoader.h"
#include "Material/MaterialSystem/MaterialXSupport.h"
#include "Material/MaterialSystem/ShaderNodeBase.h"

#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace TarnelNext;

// Writes a document of the given number of nodes: a surface, a dielectric closure and nodes - 2
// math nodes, so 200 gives n0 to n197. At least 3 are needed, since the closure's tint always
// refers to n0.
std::string chainDocument(int nodes)
{
    static const char* const kOps[] = {"add", "multiply", "mix", "clamp", "sin", "power", "max", "remap"};
    std::string xml = "<?xml version=\"1.0\"?>\n<materialx version=\"1.38\">\n<nodegraph name=\"g\">\n"
                      "<surface name=\"srf\" type=\"surfaceshader\"><input name=\"bsdf\" nodename=\"brdf\"/></surface>\n"
                      "<dielectric_brdf name=\"brdf\" type=\"BSDF\"><input name=\"tint\" nodename=\"n0\"/>"
                      "<input name=\"ior\" type=\"float\" value=\"1.5\"/><input name=\"normal\" type=\"vector3\"/>"
                      "</dielectric_brdf>\n";
    for (int i = 0; i < nodes - 2; ++i)
    {
        const std::string op = kOps[i % 8];
        xml += "<" + op + " name=\"n" + std::to_string(i) + "\" type=\"color3\">";
        // Each node takes its first input from the next one, so references point forward to
        // elements that come later in the text. Only the last node, n197 of 200, gets a literal
        // and ends the chain.
        if (i + 1 < nodes - 2) xml += "<input name=\"in1\" type=\"color3\" nodename=\"n" + std::to_string(i + 1) + "\"/>";
        else xml += "<input name=\"in1\" type=\"color3\" value=\"0.2, 0.3, 0.4\"/>";
        // Every operation gets just in1 and in2, also those such as mix, clamp and remap that have
        // further parameters.
        xml += "<input name=\"in2\" type=\"color3\" value=\"0.5\"/></" + op + ">\n";
    }
    xml += "</nodegraph>\n</materialx>\n";
    return xml;
}

void BM_LoadAndCompile200(benchmark::State& state)
{
    const std::string xml = chainDocument(200);
    for (auto _ : state)
    {
        // Each iteration gets its own back end, so no nodes or textures from an earlier load are
        // reused. Creating it is kept out of the timing, which covers loading, compiling and
        // reading the hash.
        state.PauseTiming();
        auto backend = std::make_unique<KzrBackendTarnelNext>(KzrBackend::DeviceBackendType::OpenCL, 0);
        MaterialSystem* system = backend->getState().m_materialSystem.get();
        state.ResumeTiming();
        ShaderNodeBase* root =
            MaterialXLoader::load(backend.get(), xml.c_str(), "", system, backend->getState().m_textureCache.get());
        if (!root)
        {
            // SkipWithError only marks the run as failed and does not leave the loop, so the break
            // is needed to keep a null root from reaching compile.
            state.SkipWithError("document not loaded");
            break;
        }
        std::unique_ptr<CompiledMaterial> compiled(system->compile(root));
        benchmark::DoNotOptimize(compiled->getHash());
        state.PauseTiming();
        // The compiled material came from the back end's material system, so it is released first,
        // while that system still exists. Both releases are untimed.
        compiled.reset();
        backend.reset(); // the nodes stay with the back end's lifetime here
        // The timer must be running again when the iteration ends, because the next one begins by
        // pausing it.
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LoadAndCompile200)->Unit(benchmark::kMicrosecond);

void BM_CustomTextureChain20(benchmark::State& state)
{
    MaterialSystem system(nullptr, nullptr);
    MaterialXSupport support;
    // Has to come before the lookups below: it puts the MaterialX functions into the system's
    // custom-texture map, from which the loop fetches them by id.
    support.initialize(&system);
    static const char* const kChain[] = {"add", "multiply", "mix", "clamp", "sin", "noise3d", "power", "max",
                                         "remap", "smoothstep", "luminance", "rgbtohsv", "hsvtorgb", "screen",
                                         "overlay", "rotate3d", "normalize", "fractal3d", "dotproduct", "sqrt"};
    std::vector<uint32_t> ids;
    // Names are resolved to ids once, outside the timing; the loop works with ids only.
    for (const char* c : kChain) ids.push_back(support.typeOf(c));
    const auto& map = system.getCustomTextures();
    float x = 0.f;
    for (auto _ : state)
    {
        float v[4] = {x, 0.5f, 0.25f, 0.f};
        float one[4] = {1.f, 1.f, 1.f, 1.f};
        for (uint32_t id : ids)
        {
            // The side inputs are reset for every call, and out starts at zero, so a function that
            // writes fewer than four components passes zeros on for the rest.
            float b[4] = {1.f, 1.f, 1.f, 1.f}, c[4] = {1.f, 1.f, 1.f, 1.f}, d[4] = {1.f, 1.f, 1.f, 1.f};
            float e[4] = {1.f, 1.f, 1.f, 1.f}, out[4] = {0.f, 0.f, 0.f, 0.f};
            // The map lookup is deliberately inside the timed loop, as part of the cost of a call.
            // The entry is used at once, so every id must be registered.
            const auto it = map.find(id);
            it->second.m_func(v, b, c, d, e, one, out);
            // The result becomes the first input of the next function. Writing to a separate array
            // first lets a function read its inputs while it stores its outputs.
            for (int k = 0; k < 4; ++k) v[k] = out[k];
        }
        benchmark::DoNotOptimize(v[0]);
        // Shifts the starting value a little each time, so successive iterations do not evaluate
        // the same input.
        x += 0.001f;
    }
    // One item is a whole chain of 20 calls, so the time per texture is a twentieth of the time
    // per item.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CustomTextureChain20);
} // namespace
