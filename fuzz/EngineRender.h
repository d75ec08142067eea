#pragma once

// A CPU engine interface made afresh for one fuzz input: a render context, a
// scene with a camera at (0, 0, 5) looking down -z, and an 8 x 8 render
// of whatever the input put into the scene. Everything goes with the object.
#include <cstdlib>

#include <Base/Error.h>

#include "Tarnel/Api.h"
#include "Enums/EngineEnums.h"

class EngineRender
{
public:
    EngineRender() : m_api(Tarnel::Api::allocate(Tarnel::Api::kCpuFlag, 8, 8, 1, nullptr, nullptr))
    {
        if (!m_api)
            std::abort();
        m_context = m_api->createRenderContext("context");
        m_api->set(m_context);
        m_scene = m_api->createScene("scene", m_context);
        if (!m_context || !m_scene)
            std::abort();
    }
    ~EngineRender()
    {
        Tarnel::Api::removeReference(m_scene);
        Tarnel::Api::deallocate(m_api);
    }
    EngineRender(const EngineRender&) = delete;
    EngineRender& operator=(const EngineRender&) = delete;

    Tarnel::Api& api() { return *m_api; }
    Tarnel::Node* context() const { return m_context; }
    Tarnel::Node* scene() const { return m_scene; }

    // The scene's camera, at (0, 0, 5) looking down -z.
    void addCamera()
    {
        Tarnel::Node* camera = m_api->createCamera("camera");
        m_api->set(camera, "position", 0.f, 0.f, 5.f, 0.f);
        m_api->set(camera, "lookat", 0.f, 0.f, -1.f, 0.f);
        m_api->set(camera);
        Tarnel::Api::removeReference(camera);
    }

    // Renders the scene at 8 x 8 on the CPU; the engine's status.
    int render()
    {
        Tarnel::Node* frameBuffer = m_api->createFrameBuffer("fb", Tarnel::FRAMEBUFFER_FLOAT4);
        m_api->set(frameBuffer, "resolution", 8.f, 8.f, 0.f, 0.f);
        m_api->clearFrameBuffer(frameBuffer);
        m_api->compile();
        if (Tarnel::Api::getError() != 0)
            return Tarnel::Api::getError();
        m_api->render(0, 8, 0, 8, frameBuffer);
        return Tarnel::Api::getError();
    }

private:
    Tarnel::Api* m_api;
    Tarnel::Node* m_context = nullptr;
    Tarnel::Node* m_scene = nullptr;
};
