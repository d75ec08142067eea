/*
 * Holds the scenes of a render context, each in a SceneSet with the worlds that render it, and
 * runs frames through the current one. A scene must come through addScene to be rendered;
 * addToCtxt only records membership and takes a reference. The first render makes the worlds
 * through the factory, and later renders pass the scene's dirty bits to them before drawing. Nodes
 * are reference counted: sets, members, post effects and the factory each hold their own
 * reference, which the matching removal or the destructor gives back.
 */
#include "Renderer/RenderContextNode.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include <Base/LogWriter.h>
#include <kvn/Device.h>

#include "Camera/Camera.h"
#include "FrameBuffer/FrameBufferBase.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"
#include "PostEffect/PostEffectBase.h"
#include "Scene/Scene.h"
#include "Scene/SubdivisionBudget.h"
#include "Texture/TextureSystem/TextureSystemBase.h"
#include "Tarnel/TarnelGlobals.h"
#include "World/WorldBase.h"
#include "World/WorldFactories.h"

namespace Tarnel
{
// Shared by the contexts of the process; atomic, so that renders on different threads get distinct
// numbers.
std::atomic<int> RenderContextNode::s_renderCount{0};

namespace
{
// Removes the entry at `index` by moving the last entry into its place.
template <class T, size_t N>
void removeAt(Array<T, N>& array, uint64_t index)
{
    // Takes constant time but doesn't keep the order: removing index 1 from {a, b, c, d} leaves
    // {a, d, c}. The index must be valid.
    array[index] = array.back();
    array.popBack();
}

// Compares addresses and returns the array size when nothing matches, so callers test for
// getSize() and not for a negative value.
template <class T, size_t N>
uint64_t indexOf(const Array<T, N>& array, const void* item)
{
    for (uint64_t i = 0; i < array.getSize(); ++i)
        if (static_cast<const void*>(array[i]) == item)
            return i;
    return array.getSize();
}
} // namespace

RenderContextNode::SceneSet::SceneSet(Scene* scene) : m_scene(scene)
{
    if (m_scene)
        m_scene->addReference();
}

RenderContextNode::SceneSet::~SceneSet()
{
    // Worlds go before the scene, so the scene they were made for is still alive while they are
    // released.
    for (WorldBase* world : m_worlds)
        if (world)
            world->removeReference();
    if (m_scene)
        m_scene->removeReference();
}

RenderContextNode::RenderContextNode(const char* name, const DeviceList& devices) : Node(name)
{
    setType(NODE_RENDER_CONTEXT);
    m_options.m_stage = kInitialStage;
    // The context owns the reference that comes with the new factory; setWorldFactory or the
    // destructor gives it back.
    m_worldFactory = world_rtm_gpus_factory_new(devices);
    // The tone-mapping effect that starts the chain comes with the post
    // effects of the frame-buffer subsystem.
    for (kvn::Device* device : devices)
    {
        if (!device)
            continue;
        device->setThreadPriority(true);
        if (DeviceLayer::isOpenClGpu(device))
            m_globalOptions.m_hasOpenClGpu = 1;
    }
    if (TarnelGlobals::isProfileEnabled())
        m_globalOptions.m_profile = 1;
}

// Statistics are printed first because they need the worlds. The sets then go before the factory
// that made their worlds, and before the members' own references to the scenes.
RenderContextNode::~RenderContextNode()
{
    if (m_currentSceneSet)
        for (const WorldBase* world : m_currentSceneSet->m_worlds)
            if (world)
                world->printStatistics();
    for (SceneSet* set : m_sceneSets)
        delete set;
    m_sceneSets.clear();
    m_currentSceneSet = nullptr;
    if (m_worldFactory)
        m_worldFactory->removeReference();
    for (Node* member : m_members)
        member->removeReference();
    clearPostEffects();
}

int RenderContextNode::createWorlds(Scene* scene, Array<WorldBase*>& worlds)
{
    // The factory appends to the array, so only the entries from this index on are new and get the
    // settings below.
    const uint64_t first = worlds.getSize();
    const int result =
        m_worldFactory ? m_worldFactory->create(scene, worlds, m_globalOptions) : kWorldNotImplemented;
    for (uint64_t i = first; i < worlds.getSize(); ++i)
    {
        WorldBase* world = worlds[i];
        if (!world)
            continue;
        if (m_globalOptions.m_profData)
            world->toggleProfiling(1);
        world->setRandomNumberOffset(m_randomNumberOffset);
        world->setRandomNumberType(m_globalOptions.m_samplerName);
    }
    // New worlds are built from the scene as it stands, so pending changes need no second pass
    // through hasChanged in the same render.
    scene->setDirty(0);
    m_globalOptions.m_colorTableChanged = 0;
    return result;
}

// Runs in a fixed order: check the inputs, make worlds if there are none, pass on changes, then
// prepare and render each world. A status other than 0 stops it before any world draws.
void RenderContextNode::render(int2 xRange, int2 yRange, FrameBufferBase* frameBuffer, unsigned& status)
{
    LogWriter& log = LogWriter::getInstance();
    Scene* scene = getCurrentScene();
    if (!scene)
    {
        log.print(LOG_ERROR, "Scene not set\n");
        return;
    }
    if (!scene->getCamera())
    {
        log.print(LOG_ERROR, "Camera not set\n");
        return;
    }
    if (!frameBuffer)
    {
        log.print(LOG_ERROR, "Frame buffer not set\n");
        status = 1;
        return;
    }
    const int2 size = frameBuffer->getSize();
    // A reference, so the worlds that createWorlds appends land in the scene's own set and are
    // found again by the next render.
    Array<WorldBase*>& worlds = m_currentSceneSet->m_worlds;

    // Before any mesh is subdivided: a scene past its budget does not render.
    if (worlds.isEmpty() || scene->getDirty())
        checkSubdivisionBudget(*scene, uint64_t(m_subdivisionBudgetMb) << 20);
    if (worlds.isEmpty())
        m_worldStatus = createWorlds(scene, worlds);
    // A creation that failed without adding a world is tried again at the next render, since the
    // array is still empty. If it did add worlds, its code stays in force until compile clears it.
    if (m_worldStatus != 0)
    {
        status = static_cast<unsigned>(m_worldStatus);
        return;
    }
    // Comes before getDirty is read, so that any dirty bits the scene raises in response are
    // handled in this same call.
    if (m_globalOptions.m_colorTableChanged)
        scene->notify(kColorTableChanged);
    if (const uint32_t dirty = scene->getDirty())
    {
        if (!m_worldFactory)
        {
            status = kWorldNotImplemented;
            return;
        }
        // On failure the dirty bits and the colour table flag stay set, so the next render tries
        // the same change again.
        if (const int r = m_worldFactory->hasChanged(dirty, scene, worlds, m_globalOptions))
        {
            status = static_cast<unsigned>(r);
            return;
        }
        scene->setDirty(0);
        m_globalOptions.m_colorTableChanged = 0;
    }

    status = 0;
    // In each range x is the first pixel and y the end, which is not included. Only the end is
    // clipped: on a 1920 x 1080 buffer, {0, 2000} and {0, 1080} become 1920 * 1080 = 2073600
    // pixels. An empty or reversed range counts as 0, and the product is made in 64 bits so that
    // it can't overflow an int.
    const int x1 = std::min(xRange.y, size.x);
    const int y1 = std::min(yRange.y, size.y);
    const int64_t pixels = static_cast<int64_t>(std::max(x1 - xRange.x, 0)) * std::max(y1 - yRange.x, 0);
    const auto start = std::chrono::steady_clock::now();

    const int2 xClipped{xRange.x, x1};
    const int2 yClipped{yRange.x, y1};
    const Camera* camera = scene->getCamera();
    for (WorldBase* world : worlds)
    {
        if (!world)
            continue;
        if (m_globalOptions.m_profile)
            world->toggleProfiling(1);
        world->setCamera(camera);
        // A single world gets 0. With several, each gets the pixel count of the clipped area,
        // capped at UINT32_MAX because the option has 32 bits.
        m_options.m_workLoad = worlds.getSize() == 1 ? 0u : static_cast<uint32_t>(std::min<int64_t>(pixels, UINT32_MAX));
        // The override counts iterations and not frames: frame 10 with 4 iterations per frame
        // gives 40.
        if (m_options.m_frameCount != Option::kNoFrameCount)
            world->setFrameCountOverride(m_options.m_frameCount * m_options.m_iterations);
        // Results are combined by OR, so one failing world makes the status nonzero without
        // stopping the others. Two different codes merge, 1 and 4 into 5, so the value need not be
        // a single world's code.
        status |= static_cast<unsigned>(world->prepare(xClipped, yClipped, size, m_options));
        status |= static_cast<unsigned>(world->render(xClipped, yClipped, frameBuffer, m_options));
    }

    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // Renders that returned early are not counted, and the first one logged is number 0.
    const int count = s_renderCount++;
    log.print(LOG_BASE, "%4dth render (%3.2fms - %d x %d .. %d x %d tile)\n", count, ms, size.x, size.y,
              m_options.m_tileSize, m_options.m_tileSize);
}

int RenderContextNode::compile()
{
    // Clears the code of an earlier failed creation so that rendering can go on. No worlds are
    // made here; that waits for render.
    m_worldStatus = 0;
    Scene* scene = getCurrentScene();
    if (!m_sceneSets.isEmpty() && scene)
    {
        if (dynamic_cast<GraphMaterialSystem*>(scene->getMaterialSystem()))
        {
            // The graph material system takes the stack size with its
            // compiler; the engine logs what it will use.
            LogWriter::getInstance().print(LOG_DEBUG, "Max shader graph stack size: %d\n",
                                           static_cast<int>(m_options.m_maxStackSize));
        }
        // The CPU world reads the texture gamma from the scene's texture
        // system and image lights (the OpenCL world from these options). Set
        // every time, so that going back to 1 reaches it too.
        scene->setTextureGamma(m_globalOptions.m_textureGamma);
    }
    return m_worldStatus;
}

// The new scene becomes the current one. Its SceneSet takes a reference of its own, apart from the
// one addToCtxt takes.
void RenderContextNode::addScene(Scene* scene)
{
    if (!scene)
        return;
    auto* set = new SceneSet(scene);
    if (!m_sceneSets.pushBack(set))
    {
        // Deleting the set also gives back the scene reference that its constructor took.
        delete set;
        throw std::bad_alloc();
    }
    m_currentSceneSet = set;
}

void RenderContextNode::addToCtxt(Node* node)
{
    if (!node)
        return;
    switch (node->getType())
    {
    case NODE_SCENE:
    case NODE_FRAME_BUFFER:
        // The reference is taken only when the node is newly inserted, so adding it twice still
        // pairs with a single removal.
        if (m_members.insert(node).second)
            node->addReference();
        break;
    case NODE_POST_EFFECT:
        if (auto* effect = dynamic_cast<PostEffectBase*>(node))
        {
            // Pushed before the reference is taken, so a failed push leaves the effect's count as
            // it was. An effect added twice appears twice, with a reference for each entry.
            if (!m_postEffects.pushBack(effect))
                throw std::bad_alloc();
            effect->addReference();
        }
        break;
    default:
        break;
    }
}

void RenderContextNode::destroySceneSet(Scene* scene)
{
    const uint64_t index = indexOf(m_sceneSets, getSceneSet(scene));
    if (index == m_sceneSets.getSize())
        return;
    SceneSet* set = m_sceneSets[index];
    // Cleared before the set is deleted so that it can't dangle. No other scene moves up: there is
    // no current scene until setCurrentScene or addScene names one.
    if (set == m_currentSceneSet)
        m_currentSceneSet = nullptr;
    removeAt(m_sceneSets, index);
    delete set;
}

bool RenderContextNode::removePostEffect(Node* node)
{
    const uint64_t index = indexOf(m_postEffects, node);
    if (index == m_postEffects.getSize())
        return false;
    // The pointer is read first, because removeAt overwrites this slot with the last entry.
    PostEffectBase* effect = m_postEffects[index];
    removeAt(m_postEffects, index);
    effect->removeReference();
    return true;
}

void RenderContextNode::removeFromCtxt(Node* node)
{
    if (!node)
        return;
    switch (node->getType())
    {
    case NODE_SCENE:
    case NODE_FRAME_BUFFER:
        if (!isMember(node))
            return;
        // The set goes while the membership still holds its reference, so the scene stays alive
        // during the cleanup. That reference is given back last, since the node may be gone
        // afterwards.
        if (node->getType() == NODE_SCENE)
            destroySceneSet(static_cast<Scene*>(node));
        m_members.erase(node);
        node->removeReference();
        break;
    case NODE_POST_EFFECT:
        removePostEffect(node);
        break;
    default:
        break;
    }
}

// Sorts by node type: kinds from scene to grid lose their membership, post effects leave the
// chain, and the rest is handed to the current scene. A scene removed here keeps its SceneSet and
// that set's reference; removeFromCtxt also destroys the set.
void RenderContextNode::remove(Node* node)
{
    if (!node)
        return;
    const int32_t kind = node->getType();
    if (kind >= NODE_SCENE && kind <= NODE_GRID)
    {
        if (m_members.erase(node))
            node->removeReference();
        return;
    }
    if (kind == NODE_POST_EFFECT)
    {
        removePostEffect(node);
        return;
    }
    if (Scene* scene = getCurrentScene())
        scene->remove(node);
}

// Accepts only a camera, which goes to the current scene; other nodes, or having no current scene,
// change nothing.
void RenderContextNode::set(Node* node)
{
    Scene* scene = getCurrentScene();
    if (!node || !scene || node->getType() != NODE_CAMERA)
        return;
    if (auto* camera = dynamic_cast<Camera*>(node))
        scene->setCamera(camera);
}

// Members win over nodes of the current scene with the same name. Scenes that are not current are
// matched by their own name only, not searched.
Node* RenderContextNode::find(const char* name) const
{
    if (!name)
        return nullptr;
    for (Node* member : m_members)
        if (std::strcmp(member->getName(), name) == 0)
            return member;
    if (const Scene* scene = getCurrentScene())
        return scene->find(name);
    return nullptr;
}

Scene* RenderContextNode::getCurrentScene() const
{
    return m_currentSceneSet ? m_currentSceneSet->m_scene : nullptr;
}

bool RenderContextNode::setCurrentScene(const Scene* scene)
{
    // A scene without a set, null included, returns false and leaves the current scene as it was.
    SceneSet* set = getSceneSet(scene);
    if (!set)
        return false;
    m_currentSceneSet = set;
    return true;
}

Array<WorldBase*>* RenderContextNode::getCurrentWorlds() const
{
    // Points into the set itself, so it is valid only until that set is destroyed.
    return m_currentSceneSet ? &m_currentSceneSet->m_worlds : nullptr;
}

RenderContextNode::SceneSet* RenderContextNode::getSceneSet(const Scene* scene) const
{
    for (SceneSet* set : m_sceneSets)
        if (set->m_scene == scene)
            return set;
    return nullptr;
}

Array<WorldBase*>* RenderContextNode::getWorlds(const Scene* scene) const
{
    SceneSet* set = getSceneSet(scene);
    return set ? &set->m_worlds : nullptr;
}

uint32_t RenderContextNode::getDirty() const
{
    return getDirty(getCurrentScene());
}

uint32_t RenderContextNode::getDirty(const Scene* scene) const
{
    return scene ? scene->getDirty() : 0;
}

void RenderContextNode::setWorldFactory(WorldFactoryBase* factory)
{
    if (!factory || factory == m_worldFactory)
        return;
    // The new factory is referenced before the old one is released. A null factory was ignored
    // above, so this call can't leave the context without one.
    factory->addReference();
    if (m_worldFactory)
        m_worldFactory->removeReference();
    m_worldFactory = factory;
}

void RenderContextNode::clearPostEffects()
{
    for (PostEffectBase* effect : m_postEffects)
        if (effect)
            effect->removeReference();
    // Emptied so that a later call doesn't release the same references again.
    m_postEffects.clear();
}

// Each post effect in the chain gets the setting, not just a tone-mapping one. The pointer refers
// to this call's own copy of value and is valid only until it returns.
void RenderContextNode::setToneMapping(const char* name, float4 value)
{
    for (PostEffectBase* effect : m_postEffects)
        if (effect)
            effect->set(name, &value.x);
}
} // namespace Tarnel
