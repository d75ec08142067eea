// The cost of the entry frame with tracing off: one framed context-parameter
// setter call (frame, handle checks, store, change notification with no
// listener) and the frame's null-handle answer alone.

#include <benchmark/benchmark.h>

#include <Kaltor.h>
#include <KzrContext.h>

namespace {

// A context node made straight through a scene graph, owned by a context
// object that has no engine: enough for the setters, which reach no engine.
struct BareContext
{
    BareContext()
    {
        graph = std::make_shared<SGraph>();
        node = graph->CreateNode(
            NodeTypes::Context, [](SGNode* n) { n->properties.AddProperty(KZR_CONTEXT_DISPLAY_GAMMA, 2.2f); },
            &owner);
    }

    KzrContext owner;
    SGraphPtr graph;
    SGNode* node = nullptr;
};

void FramedSetter(benchmark::State& state)
{
    BareContext context;
    kzr_context_t handle = reinterpret_cast<kzr_context_t>(context.node);
    float gamma = 1.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(kzrContextSetParameterByKey1f(handle, KZR_CONTEXT_DISPLAY_GAMMA, gamma));
        gamma = 3.0f - gamma; // alternates between 1 and 2
    }
    if (context.node->properties.GetProperty<float>(KZR_CONTEXT_DISPLAY_GAMMA) != 3.0f - gamma)
        state.SkipWithError("the setter did not store its value");
}
BENCHMARK(FramedSetter);

void NullHandle(benchmark::State& state)
{
    kzr_context_t handle = nullptr;
    for (auto _ : state) {
        benchmark::DoNotOptimize(handle);
        benchmark::DoNotOptimize(kzrContextSetParameterByKey1f(handle, KZR_CONTEXT_DISPLAY_GAMMA, 1.0f));
    }
}
BENCHMARK(NullHandle);

} // namespace
