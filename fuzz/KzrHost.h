#pragma once

// A host of the kit for one fuzz input: an engine registered by path once
// per process, a CPU context of one thread made afresh for the input, and a
// scene before a camera at (0, 0, 5) that renders at 8 x 8. Objects given to
// keep() go with the context.
//
// The engine is the run's parameter: KZR_FUZZ_ENGINE=second loads the
// second engine, anything else (or nothing) the first.
#include <cstdlib>
#include <cstring>
#include <memory>

#include <Kaltor.h>

#include "SampleContext.h"

class KzrHost
{
public:
    KzrHost()
    {
        static const int plugin = kzrRegisterPlugin(enginePath());
        if (plugin < 0)
            std::abort();
        m_owner = std::make_unique<sample::SampleContext>(plugin, 1, false);
        m_context = m_owner->get();
        if (kzrContextCreateScene(m_context, &m_scene) != KZR_SUCCESS)
            std::abort();
        m_owner->keepScene(m_scene);
        kzrContextSetScene(m_context, m_scene);
        kzr_camera_t camera = nullptr;
        if (kzrContextCreateCamera(m_context, &camera) != KZR_SUCCESS)
            std::abort();
        keep(camera);
        kzrCameraLookAt(camera, 0, 0, 5, 0, 0, 0, 0, 1, 0);
        kzrSceneSetCamera(m_scene, camera);
        // Subdivision a fuzzed input asks for stays well inside the fuzzer's memory.
        kzrContextSetInternalParameter1u(m_context, 0, "subdivision.budgetmb", 256);
    }

    // The engine library the run asked for.
    static const char* enginePath()
    {
        const char* engine = std::getenv("KZR_FUZZ_ENGINE");
        return engine && std::strcmp(engine, "second") == 0 ? ZEPHANE64_PATH : TARNEL64_PATH;
    }

    kzr_context_t context() const { return m_context; }
    kzr_scene_t scene() const { return m_scene; }

    template <class Handle>
    Handle keep(Handle object)
    {
        return object ? m_owner->keep(object) : object;
    }

    // One sample per pixel into an 8 x 8 colour frame buffer.
    kzr_status render()
    {
        const kzr_framebuffer_format format = {4, KZR_COMPONENT_TYPE_FLOAT32};
        const kzr_framebuffer_desc desc = {8, 8};
        kzr_framebuffer_t colour = nullptr;
        if (kzrContextCreateFrameBuffer(m_context, format, &desc, &colour) != KZR_SUCCESS)
            std::abort();
        keep(colour);
        kzrContextSetAOV(m_context, KZR_AOV_COLOR, colour);
        return kzrContextRender(m_context);
    }

private:
    std::unique_ptr<sample::SampleContext> m_owner;
    kzr_context_t m_context = nullptr;
    kzr_scene_t m_scene = nullptr;
};
