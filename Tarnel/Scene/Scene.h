#pragma once

// The container of one renderable scene: its shapes, lights, camera,
// heterogeneous volumes and grids, the environment-light slots, background
// override and background image, and the systems shared by every scene of
// one engine instance. The scene observes its members and accumulates their
// change bits, which the render context reads to decide what to rebuild.
#include "Base/Allocator.h"
#include "Base/Array.h"
#include "Material/BrdfType.h"
#include "Math/Aabb.h"
#include "Notify/Observer.h"

#include <atomic>
#include <cstdint>
#include <set>

namespace Tarnel
{
class Camera;
class DataBufferManager;
class LightBase;
class MaterialSystemBase;
class ShapeBase;
class TextureBase;
class TextureSystemBase;
class ThreadPool;

class Scene : public Observer
{
public:
    TN_DECLARE_ALLOCATOR(Scene)

    // Environment-light slots.
    enum EnvSlot
    {
        ENV_BASE = 0,
        ENV_SPEC_REFLECTION = 1,
        ENV_SPEC_REFRACTION = 2,
        ENV_TRANSPARENT = 3,
        ENV_SLOT_COUNT = 4,
    };

    explicit Scene(const char* name = nullptr);
    // Stops observing and releases every member and system.
    ~Scene() override;
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // Adds or removes a node by its kind; kinds the scene does not hold (and
    // nodes whose class does not match their kind) are ignored.
    void pushBack(Node* node);
    void remove(Node* node);

    // Attach the shared systems; the same system again changes nothing, a
    // new one replaces (and releases) the old; null clears.
    void set(MaterialSystemBase* materials);
    void set(TextureSystemBase* textures);
    void set(DataBufferManager* buffers);
    void set(ThreadPool* pool) { m_threadPool = pool; }
    ThreadPool* getThreadPool() const { return m_threadPool; }
    MaterialSystemBase* getMaterialSystem() const { return m_materialSystem; }
    TextureSystemBase* getTextureSystem() const { return m_textureSystem; }
    DataBufferManager* getDataBufferManager() const { return m_dataBufferManager; }

    void setCamera(Camera* camera);
    Camera* getCamera() const { return m_camera; }

    // Stores the light in the slot of the closure kind (a BrdfType:
    // reflection, refraction, transparency, any other value the base slot)
    // and adds it as a member; null clears the slot.
    void setEnvLight(const Node* light, uint32_t type);
    // The light of the kind's slot; an empty override slot gives null.
    const Node* getEnvLight(uint32_t type) const;
    void setBackground(const Node* light);
    const Node* getBackground() const { return m_background; }
    void setBackgroundTexture(const TextureBase* texture);
    // Hands the texture gamma to the texture system and to every image
    // light, whose lookups apply it. Called when the scene is compiled for a
    // render: the render's threads only read it. Without a texture system
    // nothing changes.
    void setTextureGamma(float gamma);
    const TextureBase* getBackgroundTexture() const { return m_backgroundTexture; }

    // ORs the change bits of a member into the dirty flags.
    void notify(unsigned bits) override { m_dirty |= bits; }
    uint32_t getDirty() const { return m_dirty; }
    void setDirty(uint32_t bits) { m_dirty = bits; }

    // The abort request; may be set from another thread during a render.
    void abort();
    bool isAborted() const;
    void resetAbort();

    // The first node with this name: shapes, lights, the camera, the
    // material system's nodes, the texture system's textures.
    Node* find(const char* name) const;
    // Whether a shape, light, material node or texture is a member.
    bool find(const Node* node) const;

    // Union of the world boxes of the shapes' render meshes; empty
    // (-FLT_MAX maximum, +FLT_MAX minimum) without shapes.
    Aabb getWorldAabb() const;
    // Appends the lights that render directly: every light that is not
    // environmental, and the environmental light of the base slot.
    void getSceneLights(Array<const LightBase*>& out) const;
    // The shapes in creation order; renumbers them 0, 1, 2, ... and tells
    // instances the position of the shape they refer to.
    void getShapeInConsistentOrder(Array<ShapeBase*>& out) const;
    // Splits every polygon render mesh into triangles, in consistent order,
    // together with the instances of it that carry per-face materials.
    void triangulate();
    // Appends every shape, every light, the camera slot (null included), the
    // material system's nodes and the texture system's textures.
    void getAllNodes(Array<const Node*>& out) const;

    const std::set<ShapeBase*>& getShapes() const { return m_shapes; }
    const Array<LightBase*>& getLights() const { return m_lights; }
    const Array<Node*>& getVolumes() const { return m_volumes; }

private:
    static int envSlot(uint32_t type);
    void addLight(LightBase* light);
    void removeLight(LightBase* light);
    void addVolume(Node* node);
    void removeVolume(Node* node);

    std::set<ShapeBase*> m_shapes;
    Array<LightBase*> m_lights;
    Camera* m_camera = nullptr;
    Array<Node*> m_volumes;
    uint32_t m_dirty = 0;
    MaterialSystemBase* m_materialSystem = nullptr;
    TextureSystemBase* m_textureSystem = nullptr;
    DataBufferManager* m_dataBufferManager = nullptr;
    const Node* m_envLights[ENV_SLOT_COUNT] = {};
    const Node* m_background = nullptr;
    const TextureBase* m_backgroundTexture = nullptr;
    std::atomic<uint32_t> m_aborted{0};
    ThreadPool* m_threadPool = nullptr;
};

class SceneUtils
{
public:
    // The volume shape (one whose first material has a volume) whose world
    // box encloses point; of several, the one with the largest box, and of
    // equal largest boxes the last one found. Null when none.
    static const ShapeBase* getEnclosedShape(const ShapeBase** shapes, int count, const float4& point,
                                             const MaterialSystemBase* materials);
};
} // namespace Tarnel
