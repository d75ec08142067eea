/*
 * Runs one scene update as a chain of phases: camera-following lights, node compile, node list,
 * material and texture gathering, texture compile, world update. runJobs is the barrier between
 * them, so a phase can read what the one before it wrote, and job arguments may point at locals of
 * compile. The change word picks the path: exactly kCameraOnly skips the node compile and reduces
 * the list to cameras. The stop flag is polled between phases, and world failures reach the
 * options through an atomic once the jobs have ended.
 */
#include "Core/SceneCompiler.h"

#include "Common/LogWriter.h"
#include "Common/TransformNode.h"
#include "Core/IntegratorBase.h"
#include "Core/Options.h"
#include "Core/Scene.h"
#include "Core/TextureCompileOnce.h"
#include "Material/MaterialSystem.h"
#include "Material/Texture/TextureBase.h"

#include <Base/Thread/Job.h>
#include <Base/Thread/ThreadPool.h>
#include <Profiling/ProfLogger.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <set>

namespace TarnelNext
{
namespace
{
constexpr int32_t kShape = 0, kLight = 1, kCamera = 2, kTexture = 5;

bool isCompiledKind(int32_t kind)
{
    return kind == kShape || kind == kLight || kind == kCamera || kind == kTexture;
}

struct NodeCompileArgs
{
    const Options* m_options;
    Tarnel::Node* m_node;
};

struct NodeCompileJob
{
    void run(NodeCompileArgs a)
    {
        Tarnel::ProfLogger scope(a.m_options ? a.m_options->m_profData : nullptr, "NodeCompileJob");
        // A null node, or one that is not of this engine's Node type, is skipped without an error.
        if (auto* node = dynamic_cast<Node*>(a.m_node))
            node->compile(a.m_options);
    }
};

struct WorldUpdateArgs
{
    Options* m_options;
    Tarnel::ProfData* m_profData;
    uint32_t m_changes;
    const uint32_t* m_counts;
    const WorldBase::NodeList* m_nodes;
    IntegratorBase* m_integrator;
    Scene* m_scene;
    WorldBase* m_world;
    // Set by any job whose world failed; the options learn it after the
    // phase, so that parallel jobs never write the options.
    std::atomic<bool>* m_failed;
};

struct WorldUpdateJob
{
    void run(WorldUpdateArgs a)
    {
        bool updated = false;
        {
            Tarnel::ProfLogger scope(a.m_profData, "world::update");
            // A missing world leaves updated false and so counts as a failure, just like an update
            // that returns false.
            updated = a.m_world && a.m_world->update(a.m_integrator, a.m_scene, *a.m_nodes, a.m_counts,
                                                     a.m_changes, a.m_profData, a.m_options);
        }
        if (!updated)
        {
            a.m_failed->store(true);
            return;
        }
        // The integrator is prepared only after its own world has been updated, because prepare
        // receives that world.
        Tarnel::ProfLogger scope(a.m_profData, "integrate::prepare");
        if (a.m_integrator)
            a.m_integrator->prepare(nullptr, a.m_world);
    }
};

// Pushes the jobs to the pool (any queue) and waits for them all; without a
// pool they run on the calling thread.
template <typename F, typename A>
void runJobs(Tarnel::ThreadPool* pool, const std::vector<A>& jobs)
{
    // Each job holds its own copy of the arguments, but whatever those point to must stay alive
    // until the wait below returns.
    for (const A& job : jobs)
    {
        if (pool)
            pool->pushBack(Tarnel::makeJob<F>(job), Tarnel::ThreadPool::kAnyQueue);
        else
            F().run(job);
    }
    if (pool)
    {
        pool->start(Tarnel::ThreadPool::kAnyQueue);
        pool->waitForCompletion();
    }
}
} // namespace

WorldBase::NodeList SceneCompiler::buildNodeList(const std::unordered_set<void*>& nodes, uint32_t changes,
                                                 uint32_t* counts)
{
    // The caller supplies kKindCount entries. Clearing them first makes kinds that are absent from
    // the set read as zero.
    std::fill(counts, counts + WorldBase::kKindCount, 0u);
    WorldBase::NodeList list;
    list.reserve(128);
    if (changes == kCameraOnly)
    {
        // Cameras are taken in set order with no sort, and only counts[kCamera] can become
        // non-zero.
        for (void* handle : nodes)
        {
            auto* node = static_cast<Tarnel::Node*>(handle);
            if (node && node->getType() == kCamera)
            {
                list.push_back(node);
                ++counts[kCamera];
            }
        }
        return list;
    }
    for (void* handle : nodes)
    {
        auto* node = static_cast<Tarnel::Node*>(handle);
        if (node && isCompiledKind(node->getType()))
            list.push_back(node);
    }
    // By serial id, then stably by kind: grouped by kind, ascending ids
    // inside each kind.
    std::stable_sort(list.begin(), list.end(),
                     [](const Tarnel::Node* a, const Tarnel::Node* b) { return uint32_t(a->getId()) < uint32_t(b->getId()); });
    // Stability keeps the id order inside a kind. Shape 7, light 3 and shape 2 become shape 2,
    // light 3, shape 7 after the first sort and shape 2, shape 7, light 3 after this one, with
    // counts[0] = 2 and counts[1] = 1.
    std::stable_sort(list.begin(), list.end(),
                     [](const Tarnel::Node* a, const Tarnel::Node* b) { return a->getType() < b->getType(); });
    for (const Tarnel::Node* node : list)
        ++counts[node->getType()];
    return list;
}

uint32_t SceneCompiler::compile(const std::unordered_set<void*>* nodes, Scene* scene, CompileArgs& args)
{
    Options* options = args.m_options;
    if (!options || !scene)
        return 1;
    // Node jobs receive nothing but the options, so the pool and the profiler have to be stored
    // there before any job starts.
    options->m_threadPool = args.m_threadPool;
    options->m_profData = args.m_profData;
    const std::unordered_set<void*> none;
    // A null node set is handled as an empty one.
    const std::unordered_set<void*>& set = nodes ? *nodes : none;
    uint32_t changes = args.m_changes;
    Tarnel::ThreadPool* pool = args.m_threadPool;

    // Lights that follow the camera report whether they moved.
    for (void* handle : set)
    {
        auto* node = dynamic_cast<TransformNode*>(static_cast<Tarnel::Node*>(handle));
        // setCameraPos stands before the kind test so that it runs for every transform node, not
        // just for lights. A moved light turns the word 128 into 128 | 4 = 132, which is no longer
        // kCameraOnly and therefore takes the full path below.
        if (node && node->setCameraPos(scene->getCamera()) && node->getType() == kLight)
            changes |= kLights;
    }

    if (changes != kCameraOnly)
    {
        Tarnel::ProfLogger compileScope(args.m_profData, "compile");
        // The flag is raised before the first node job is queued and lowered only after the last
        // one has finished.
        options->m_compiling = 1;
        if (options->m_displacementTextures) options->m_displacementTextures->reset();
        std::vector<NodeCompileArgs> jobs;
        for (void* handle : set)
        {
            auto* node = static_cast<Tarnel::Node*>(handle);
            // Textures are left out here; the ones in use get their own phase once the materials
            // have been asked for them.
            if (!node || !isCompiledKind(node->getType()) || node->getType() == kTexture)
                continue;
            if (node->needCompile())
                jobs.push_back({options, node});
        }
        runJobs<NodeCompileJob>(pool, jobs);
        options->m_compiling = 0;
        if (options->m_stop)
            return 2;
    }
    uint32_t counts[WorldBase::kKindCount];
    WorldBase::NodeList list;
    {
        Tarnel::ProfLogger sortScope(args.m_profData, "SortType");
        list = buildNodeList(set, changes, counts);
    }

    if (options->m_stop)
        return 2;
    Tarnel::ProfLogger materialScope(args.m_profData, "MaterialCompile");
    std::set<const void*> materials;
    // Sets drop duplicates, so a texture shared by several materials gets one job and is never
    // compiled by two jobs of that phase at once.
    std::set<const void*> textures;
    for (Tarnel::Node* node : list)
    {
        // A camera-only list has no shapes or lights, so both sets stay empty and the background
        // image is the only texture that can follow.
        if (node->getType() != kShape && node->getType() != kLight)
            continue;
        if (auto* transform = dynamic_cast<TransformNode*>(node))
            transform->getUsedMaterials(materials, textures);
    }
    bool useTexture = false;
    for (int i = 0; i < scene->getIntegratorCount(); ++i)
        useTexture = scene->getIntegrator(i) ? scene->getIntegrator(i)->useTexture() : true;
    if (options->m_stop)
        return 2;
    if (useTexture)
    {
        Tarnel::ProfLogger textureScope(args.m_profData, "TextureCompileJob");
        if (scene->getBackgroundImage())
            textures.insert(scene->getBackgroundImage());
        std::vector<NodeCompileArgs> jobs;
        double rawBytes = 0.0;
        for (const void* texture : textures)
        {
            // Compiling changes the node, hence the cast from const. There is no needCompile test
            // here, unlike in the node phase.
            auto* node = const_cast<Tarnel::Node*>(static_cast<const Tarnel::Node*>(texture));
            jobs.push_back({options, node});
        }
        runJobs<NodeCompileJob>(pool, jobs);
        // Sizes are summed after the wait, when no job can still be changing a texture.
        for (const void* texture : textures)
            if (auto* t = dynamic_cast<const TextureBase*>(static_cast<const Tarnel::Node*>(texture)))
                rawBytes += double(t->getRawSize());
        LogWriter::getInstance().print(LOG_BASE, " %8d textures (%4.1fMB textures)\n", int(textures.size()),
                                       rawBytes / (1024.0 * 1024.0));
    }
    if (options->m_stop)
        return 2;

    Tarnel::ProfLogger worldScope(args.m_profData, "WorldUpdateJob");
    std::atomic<bool> failed{false};
    std::vector<WorldUpdateArgs> updates;
    // Integrator i is paired with world i. The jobs share the node list and the counts through
    // const pointers, and both outlive them because runJobs waits.
    for (int i = 0; i < scene->getIntegratorCount(); ++i)
        updates.push_back({options, args.m_profData, changes, counts, &list, scene->getIntegrator(i), scene,
                           scene->getWorld(i), &failed});
    runJobs<WorldUpdateJob>(pool, updates);
    if (failed.load())
        options->m_updateFailed = 1;
    return options->m_updateFailed ? 1 : 0;
}
} // namespace TarnelNext
