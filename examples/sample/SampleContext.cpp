/*
 * Creates a context, tears it down together with the objects kept for it, and builds environment
 * lights. The kept handles sit in m_objects in order of creation, with scenes also listed in
 * m_scenes, and release() relies on that order.
 */
#include "SampleContext.h"

#include <vector>

#include "KzrCheck.h"
#include "../common/DeviceHint.h"

namespace sample
{
SampleContext::SampleContext(int plugin, uint32_t threadLimit, bool opencl, uint32_t samplerType)
{
    // Creation properties are pairs of pointer-sized words ending with a zero key.
    std::vector<const kzr_context_properties_t*> properties;
    const auto add = [&properties](uintptr_t key, uintptr_t value) {
        properties.push_back(reinterpret_cast<const kzr_context_properties_t*>(key));
        properties.push_back(reinterpret_cast<const kzr_context_properties_t*>(value));
    };
    if (threadLimit)
        add(KZR_CONTEXT_CPU_THREAD_LIMIT, threadLimit);
    if (samplerType)
        add(KZR_CONTEXT_SAMPLER_TYPE, samplerType);
    // The end mark counts in the size, so a size of 1 means no property was set and null is passed
    // instead.
    properties.push_back(nullptr);
    const kzr_creation_flags flags = opencl ? KZR_CREATION_FLAGS_ENABLE_GPU0 : KZR_CREATION_FLAGS_ENABLE_CPU;
    const kzr_status status = kzrCreateContext(KZR_API_VERSION, &plugin, 1, flags,
                                               properties.size() > 1 ? properties.data() : nullptr, nullptr, &m_context);
    // No context, so no last-error text: on an OpenCL device the likely cause
    // is a machine without a GPU.
    check(status, "kzrCreateContext", nullptr, opencl ? samplecommon::gpuStandInHint() : std::string());
}

// The status is dropped here; call release() first to see it, since a second call finds no context
// and does nothing.
SampleContext::~SampleContext() { release(); }

kzr_status SampleContext::release()
{
    if (!m_context)
        return KZR_SUCCESS;
    kzr_status first = KZR_SUCCESS;
    // Remembers the first failure only, and the teardown carries on past it.
    auto note = [&first](kzr_status status) {
        if (first == KZR_SUCCESS)
            first = status;
    };
    // References from the context and scenes are dropped first, so nothing is deleted while still
    // attached.
    note(kzrContextSetAOV(m_context, KZR_AOV_COLOR, nullptr));
    note(kzrContextSetScene(m_context, nullptr));
    for (kzr_scene_t scene : m_scenes)
    {
        note(kzrSceneClear(scene));
        note(kzrSceneSetCamera(scene, nullptr));
    }
    // Newest first, so an object goes before those it was built from, such as a light before its
    // image.
    for (auto it = m_objects.rbegin(); it != m_objects.rend(); ++it)
        note(kzrObjectDelete(*it));
    note(kzrObjectDelete(m_context));
    m_objects.clear();
    m_scenes.clear();
    m_context = nullptr;
    return first;
}

kzr_light_t createEnvironment(SampleContext& owner, const std::vector<float>& texels, uint32_t width,
                              uint32_t height)
{
    const kzr_context_t context = owner.get();
    const kzr_image_format format = {4, KZR_COMPONENT_TYPE_FLOAT32};
    const kzr_image_desc desc = {width, height, 0, 0, 0};
    kzr_image_t image = nullptr;
    // Reads four floats per texel, so texels must hold width * height * 4 values.
    KZR_CHECK(context, kzrContextCreateImage(context, format, &desc, texels.data(), &image));
    owner.keep(image);
    kzr_light_t light = nullptr;
    KZR_CHECK(context, kzrContextCreateEnvironmentLight(context, &light));
    owner.keep(light);
    KZR_CHECK(context, kzrEnvironmentLightSetImage(light, image));
    return light;
}

kzr_light_t createUniformEnvironment(SampleContext& owner, float radiance, uint32_t width, uint32_t height)
{
    // Widening to size_t comes first, so the product is not computed in 32 bits where size_t is
    // larger; 64 x 32 gives 8192 floats.
    return createEnvironment(owner, std::vector<float>(size_t{width} * height * 4, radiance), width, height);
}
} // namespace sample
