/*
 * Lets a test drive a render context without a real renderer. The factory installed in the context
 * hands out worlds; these store the arguments they receive and return statuses chosen by the test,
 * which reads the results through public members. Statuses set on the factory reach a world only
 * while create() makes it, so later changes go on the world itself. The spinning pair serves tests
 * in which another thread must act while a render is still running. The context structs own one
 * reference to each object they create with new and give it up in their destructors.
 */
#pragma once

// A world, a world factory and a frame buffer that record what the render
// context asks of them, and a render context with one scene and camera.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Camera/Camera.h"
#include "FrameBuffer/FrameBufferBase.h"
#include "Renderer/RenderContextNode.h"
#include "Scene/Scene.h"
#include "World/WorldBase.h"
#include "World/WorldFactoryBase.h"

namespace TarnelTest
{
struct WorldCall
{
    // x and y are begin and end pairs, not a corner: columns 0 to 7 are x = {0, 8}. For a render,
    // size is the frame buffer's own size, since that call has no size argument.
    Tarnel::int2 x, y, size;
    uint32_t workLoad;
};

class RecordingWorld : public Tarnel::WorldBase
{
public:
    // The counter may be null; otherwise it must outlive the world, which increments it on
    // destruction.
    explicit RecordingWorld(int* destroyed = nullptr) : WorldBase(WORLD_TYPE_CPU), m_destroyed(destroyed) {}
    ~RecordingWorld() override
    {
        if (m_destroyed)
            ++*m_destroyed;
    }

    void setCamera(const Tarnel::Camera* camera) override { m_camera = camera; }
    int prepare(Tarnel::int2 x, Tarnel::int2 y, Tarnel::int2 size, Tarnel::Option options) override
    {
        // Recorded before the status is returned, so a failing prepare still shows up in the list.
        m_prepares.push_back({x, y, size, options.m_workLoad});
        return m_prepareStatus;
    }
    int render(Tarnel::int2 x, Tarnel::int2 y, Tarnel::FrameBufferBase* fb, Tarnel::Option options) override
    {
        // fb must not be null, because its size is read here.
        m_renders.push_back({x, y, fb->getSize(), options.m_workLoad});
        return m_renderStatus;
    }
    // This overload leaves no trace in m_renders, so counts there cover frame-buffer renders only.
    int render(Tarnel::int2, Tarnel::int2, Tarnel::int2, Tarnel::Option, bool) override { return 0; }
    void setRandomNumberType(const char* name) override { m_sampler = name; }
    void setRandomNumberOffset(unsigned offset) override { m_offset = offset; }
    void clearRenderBuffer(Tarnel::int2) override {}
    void readRenderBuffer(Tarnel::float4*, int) override {}
    void readRenderBuffer(Tarnel::half4*, int, Tarnel::AOVChannel) override {}
    void setFrameCountOverride(unsigned frame) override { m_frameOverrides.push_back(frame); }
    uint64_t getTexCacheUsage() const override { return 77; }
    int getActiveCounts() const override { return 1234; }

    const Tarnel::Camera* m_camera = nullptr;
    std::vector<WorldCall> m_prepares, m_renders;
    std::vector<unsigned> m_frameOverrides;
    std::string m_sampler;
    // Starts non-zero so that a call with offset 0 can be told from no call.
    unsigned m_offset = 0xDEAD;
    int m_prepareStatus = 0;
    int m_renderStatus = 0;

private:
    int* m_destroyed;
};

class RecordingFactory : public Tarnel::WorldFactoryBase
{
public:
    int create(const Tarnel::Scene*, Tarnel::Array<Tarnel::WorldBase*>& worlds, Tarnel::GlobalOption&) override
    {
        ++m_creates;
        for (int i = 0; i < m_worldCount; ++i)
        {
            auto* world = new RecordingWorld(&m_worldsDestroyed);
            // Statuses alternate by index: with two worlds and m_renderStatus = {0, 3}, the first
            // succeeds and the second returns 3.
            world->m_prepareStatus = m_prepareStatus[i % 2];
            world->m_renderStatus = m_renderStatus[i % 2];
            worlds.pushBack(world);
            // Kept for inspection only. Entries stay after a world is destroyed, so check
            // m_worldsDestroyed before following an old pointer.
            m_worlds.push_back(world);
        }
        // A failing status is returned with the worlds already in the array, so a test can combine
        // a failed create with worlds that exist.
        return m_createStatus;
    }
    int hasChanged(uint32_t flags, const Tarnel::Scene*, Tarnel::Array<Tarnel::WorldBase*>&,
                   Tarnel::GlobalOption&) override
    {
        m_changes.push_back(flags);
        return m_changeStatus;
    }

    int m_worldCount = 1;
    int m_createStatus = 0;
    int m_changeStatus = 0;
    int m_prepareStatus[2] = {0, 0};
    int m_renderStatus[2] = {0, 0};
    int m_creates = 0;
    int m_worldsDestroyed = 0;
    std::vector<uint32_t> m_changes;
    std::vector<RecordingWorld*> m_worlds;
};

// A world whose render runs until its scene's abort request is set (or a
// generous deadline passes, so a broken abort fails instead of hanging);
// `started` turns true when the render begins.
class SpinningWorld : public RecordingWorld
{
public:
    SpinningWorld(const Tarnel::Scene* scene, std::atomic<bool>* started, bool* aborted)
        : m_scene(scene), m_started(started), m_aborted(aborted)
    {
    }
    int render(Tarnel::int2, Tarnel::int2, Tarnel::FrameBufferBase*, Tarnel::Option) override
    {
        // Sampled before m_started is published, so an abort from a thread that waits for
        // m_started cannot show here; true means the request was already set when the render
        // began.
        m_abortedAtStart = m_scene->isAborted();
        m_started->store(true);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!m_scene->isAborted() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        *m_aborted = m_scene->isAborted();
        return 0;
    }
    using RecordingWorld::render;

    bool m_abortedAtStart = false;

private:
    const Tarnel::Scene* m_scene;
    std::atomic<bool>* m_started;
    // Not atomic, unlike m_started: it is written as the render ends, so read it only after the
    // render has finished.
    bool* m_aborted;
};

class SpinningFactory : public Tarnel::WorldFactoryBase
{
public:
    int create(const Tarnel::Scene* scene, Tarnel::Array<Tarnel::WorldBase*>& worlds, Tarnel::GlobalOption&) override
    {
        // The world keeps pointers into this factory, which therefore has to outlive it.
        m_world = new SpinningWorld(scene, &m_started, &m_aborted);
        worlds.pushBack(m_world);
        return 0;
    }
    int hasChanged(uint32_t, const Tarnel::Scene*, Tarnel::Array<Tarnel::WorldBase*>&, Tarnel::GlobalOption&) override
    {
        return 0;
    }

    std::atomic<bool> m_started{false};
    bool m_aborted = false;
    SpinningWorld* m_world = nullptr;
};

// Holds dimensions but no pixels: read, write and clear report success without touching any data,
// so a read leaves the caller's buffer as it was.
class TestFrameBuffer : public Tarnel::FrameBufferBase
{
public:
    TestFrameBuffer(int w, int h) : FrameBufferBase(kHostFlag) { setSize(w, h); }
    void setSize(int w, int h) override
    {
        m_width = w;
        m_height = h;
    }
    bool read(int, int, int, int, float*) override { return true; }
    bool write(int, int, int, int, const float*) override { return true; }
    bool clear() override { return true; }
};

// A render context without devices and one scene with a camera.
struct SceneContext
{
    SceneContext()
    {
        m_context = new Tarnel::RenderContextNode("context", m_devices);
        m_scene = new Tarnel::Scene("scene");
        m_camera = new Tarnel::Camera("camera");
        m_scene->setCamera(m_camera);
        m_context->addScene(m_scene);
    }
    ~SceneContext()
    {
        // The context goes first, while this struct's references still keep the scene and camera
        // alive.
        m_context->removeReference();
        m_scene->removeReference();
        m_camera->removeReference();
    }
    // A copy would release the same three references a second time.
    SceneContext(const SceneContext&) = delete;
    SceneContext& operator=(const SceneContext&) = delete;

    Tarnel::DeviceList m_devices;
    Tarnel::RenderContextNode* m_context = nullptr;
    Tarnel::Scene* m_scene = nullptr;
    Tarnel::Camera* m_camera = nullptr;
};

// A scene context with a recording factory installed (held by the test as
// well) and a 64 x 32 frame buffer.
struct RenderContextFixture : SceneContext
{
    RenderContextFixture() { m_context->setWorldFactory(m_factory); }
    // Runs before the base destructor, so the test's reference is dropped while the context still
    // exists.
    ~RenderContextFixture() { m_factory->removeReference(); }

    // Returns what status holds after the call; 0xABCD coming back means that the context left it
    // alone.
    unsigned render(int x0, int x1, int y0, int y1, unsigned status = 0xABCD)
    {
        m_context->render(Tarnel::int2{x0, x1}, Tarnel::int2{y0, y1}, &m_frameBuffer, status);
        return status;
    }

    RecordingFactory* m_factory = new RecordingFactory;
    TestFrameBuffer m_frameBuffer{64, 32};
};
} // namespace TarnelTest
