#pragma once

// The engine node that ties one rendering set-up together (node kind 7): the
// scenes that may be rendered, with one set of worlds per scene; the world
// factory that makes and updates those worlds; the member scenes and frame
// buffers; the chain of post effects; and the option records every render
// hands to the worlds. Its render loop drives every world of the current
// scene over a pixel rectangle.
#include <atomic>
#include <set>

#include <Base/Allocator.h>
#include <Base/Array.h>
#include <Base/Node.h>
#include <Math/VectorTypes.h>

#include "EngineBase/Option.h"
#include "EngineBase/DeviceLayer.h"
#include <Base/NodeType.h>

namespace Tarnel
{
class Scene;
class ProfData;
class PostEffectBase;
class FrameBufferBase;
class WorldBase;
class WorldFactoryBase;

class RenderContextNode : public Node
{
public:
    TN_DECLARE_ALLOCATOR(RenderContextNode)

    // One scene and the worlds that render it. The set holds one reference
    // on its scene and owns its worlds.
    struct SceneSet
    {
        TN_DECLARE_ALLOCATOR(SceneSet)

        explicit SceneSet(Scene* scene);
        ~SceneSet();
        SceneSet(const SceneSet&) = delete;
        SceneSet& operator=(const SceneSet&) = delete;

        Scene* m_scene;
        Array<WorldBase*> m_worlds;
    };

    // Bit a scene is notified with when the colour table changed.
    static constexpr unsigned kColorTableChanged = 512;
    // Stage mask every render context starts with.
    static constexpr uint32_t kInitialStage = 256;

    // Chooses the world factory by the number of devices; a device that is
    // an OpenCL GPU marks the global options.
    RenderContextNode(const char* name, const DeviceList& devices);
    // Prints the statistics of the current worlds, then releases the scene
    // sets, the factory, the members and the post effects.
    ~RenderContextNode() override;

    RenderContextNode(const RenderContextNode&) = delete;
    RenderContextNode& operator=(const RenderContextNode&) = delete;

    // Renders xRange.x <= x < xRange.y, yRange.x <= y < yRange.y of the
    // frame buffer with every world of the current scene. `status` receives
    // the OR of the worlds' statuses, or the factory's failure; without a
    // scene or camera it is left as it is.
    void render(int2 xRange, int2 yRange, FrameBufferBase* frameBuffer, unsigned& status);
    // Hands the stack size and texture gamma to the current scene's systems
    // and returns (and clears) the stored world status.
    int compile() override;

    // Makes a scene set for the scene (one reference) and makes it current.
    void addScene(Scene* scene);
    // A scene or frame buffer joins the members unless it is one already; a
    // post effect is appended to the chain. Either takes one reference. Other
    // kinds are ignored.
    void addToCtxt(Node* node);
    // A member scene (its scene set first) or frame buffer, or a post effect
    // of the chain, leaves and drops its reference; other nodes are ignored.
    void removeFromCtxt(Node* node);
    // Scenes, render contexts, frame buffers and grids leave the members; a
    // post effect leaves the chain; anything else leaves the current scene.
    void remove(Node* node);
    // A camera becomes the current scene's camera; other kinds are ignored.
    void set(Node* node);
    // The first member of that name, else the current scene's node, else null.
    Node* find(const char* name) const;
    bool isMember(const Node* node) const { return m_members.count(const_cast<Node*>(node)) != 0; }

    Scene* getCurrentScene() const;
    // Makes the scene set of the scene current; false (nothing changed) when
    // the scene has no set here.
    bool setCurrentScene(const Scene* scene);
    // Member scenes and frame buffers, in address order.
    const std::set<Node*>& getMembers() const { return m_members; }
    // The current scene set's worlds; null without a current scene set.
    Array<WorldBase*>* getCurrentWorlds() const;
    SceneSet* getSceneSet(const Scene* scene) const;
    Array<WorldBase*>* getWorlds(const Scene* scene) const;
    // Dirty flags of the current or a given scene; 0 without one.
    uint32_t getDirty() const;
    uint32_t getDirty(const Scene* scene) const;
    uint64_t getSceneSetCount() const { return m_sceneSets.getSize(); }
    // The scene of scene set i (i below getSceneSetCount()).
    Scene* getSceneAt(uint64_t i) const { return m_sceneSets[i]->m_scene; }

    // Installs a world factory (one reference taken, the previous one
    // released); the next scene without worlds is built with it.
    void setWorldFactory(WorldFactoryBase* factory);
    WorldFactoryBase* getWorldFactory() const { return m_worldFactory; }

    // Post effects applied by resolves, each holding one reference.
    Array<PostEffectBase*>& getPostEffects() { return m_postEffects; }
    // Drops one reference of every post effect and empties the chain.
    void clearPostEffects();
    // Hands a tone-mapping parameter to every post effect of the chain.
    void setToneMapping(const char* name, float4 value);

    Option& getOptions() { return m_options; }
    const Option& getOptions() const { return m_options; }
    GlobalOption& getGlobalOptions() { return m_globalOptions; }
    // What the uniform subdivision of one scene's meshes may take, in MiB;
    // a scene past it does not render.
    uint32_t getSubdivisionBudgetMb() const { return m_subdivisionBudgetMb; }
    void setSubdivisionBudgetMb(uint32_t megabytes) { m_subdivisionBudgetMb = megabytes; }
    const GlobalOption& getGlobalOptions() const { return m_globalOptions; }
    uint32_t getRandomNumberOffset() const { return m_randomNumberOffset; }
    void setRandomNumberOffset(uint32_t offset) { m_randomNumberOffset = offset; }

    void setProfData(ProfData* data) { m_globalOptions.m_profData = data; }
    ProfData* getProfData() const { return m_globalOptions.m_profData; }

    // Renders of all render contexts of the process so far.
    static std::atomic<int> s_renderCount;

private:
    // Builds the worlds of the current scene set; returns the factory status.
    int createWorlds(Scene* scene, Array<WorldBase*>& worlds);
    void destroySceneSet(Scene* scene);
    bool removePostEffect(Node* node);

    WorldFactoryBase* m_worldFactory = nullptr;
    Array<SceneSet*> m_sceneSets;
    SceneSet* m_currentSceneSet = nullptr;
    int m_worldStatus = 0;
    std::set<Node*> m_members;
    Array<PostEffectBase*> m_postEffects;
    Option m_options;
    uint32_t m_subdivisionBudgetMb = 4096;
    GlobalOption m_globalOptions;
    uint32_t m_randomNumberOffset = 0;
};
} // namespace Tarnel
