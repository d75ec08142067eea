#pragma once

// A kzr context on the CPU with the one engine `plugin`, and the objects made
// in it. The core refuses to delete a context that still holds objects, so
// the destructor takes the scene apart and deletes every object it was given,
// newest first (shapes before the materials they use), before the context.
#include <cstdint>
#include <vector>

#include <Kaltor.h>

namespace sample
{
class SampleContext
{
public:
    // Throws KzrError when the context cannot be made. The thread limit and
    // the sampler type (1 Sobol', 2 random, 3 correlated multi-jitter) are
    // creation properties: 0 leaves the engine's default.
    SampleContext(int plugin, uint32_t threadLimit, bool opencl, uint32_t samplerType = 0);
    ~SampleContext();
    SampleContext(const SampleContext&) = delete;
    SampleContext& operator=(const SampleContext&) = delete;

    kzr_context_t get() const { return m_context; }

    // Hands `object` to this context for deletion and returns it.
    template <class Handle>
    Handle keep(Handle object)
    {
        m_objects.push_back(object);
        return object;
    }
    // Remembers a scene: it is cleared before anything is deleted.
    kzr_scene_t keepScene(kzr_scene_t scene)
    {
        m_scenes.push_back(scene);
        return keep(scene);
    }

    // Takes the scene apart and deletes every object, then the context;
    // returns the first failing status (0 when all went).
    kzr_status release();

private:
    kzr_context_t m_context = nullptr;
    std::vector<void*> m_objects;
    std::vector<kzr_scene_t> m_scenes;
};

// An environment light whose image is width x height float RGBA texels (row
// by row), kept by `context` and attached to no scene yet. Throws KzrError
// on a failed call.
kzr_light_t createEnvironment(SampleContext& context, const std::vector<float>& texels, uint32_t width,
                              uint32_t height);
// The same of uniform radiance: every texel of one value.
kzr_light_t createUniformEnvironment(SampleContext& context, float radiance, uint32_t width, uint32_t height);
} // namespace sample
