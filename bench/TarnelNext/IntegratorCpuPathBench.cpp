// The CPU path tracer on the sample host's box (white, red and green walls,
// a white block, a glossy sphere, an emissive quad under the ceiling as the
// only light) at 512 x 512, 16 samples per pixel, paths of up to eight
// bounces, at 1 and 4 threads; beside it, in the same process, the same box
// through the public interface on the first engine's CPU world. Both report
// pixel samples per second: read the ratio.
#include "Common/DeviceExt.h"
#include "Common/NodeFactory.h"
#include "Core/Camera.h"
#include "Core/Options.h"
#include "Core/PolygonMesh.h"
#include "Core/Scene.h"
#include "Core/SceneCompiler.h"
#include "Core/WorldGpu.h"
#include "Integrator/IntegratorCpu/IntegratorCpuShared.h"
#include "Material/MaterialSystem.h"
#include "Material/MaterialSystem/GraphMaterialDesc.h"
#include "Material/MaterialSystem/ShaderNodeKinds.h"

#include <Base/Thread/ThreadPool.h>

#include <kvn/DeviceUtils.h>

#include <Kaltor.h>

#include "BoxScene.h"
#include "KzrRenderSupport.h"
#include "KzrCheck.h"
#include "SampleContext.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_set>
#include <vector>

namespace
{
using namespace TarnelNext;

// A multiple of 16, the tile side: 512 gives 32 x 32 = 1,024 tiles.
constexpr int kSide = 512;
constexpr int kSamples = 16;
constexpr int kDepth = 8;

// The box built from engine nodes, one world on the host device.
class EngineBox
{
public:
    // Sets up device, material system, integrator and world, then the scene, and only then
    // compiles the nodes and updates the world from them. `samples` is the number per pixel of one
    // render(), so BoxCompare can pass a smaller batch.
    explicit EngineBox(int threads, int side = kSide, int samples = kSamples) : m_side(side)
    {
        kvn::DeviceUtils::Config config;
        config.m_type = kvn::DeviceUtils::Config::DEVICE_CPU;
        m_entry = std::make_unique<DeviceExt>(kvn::DeviceUtils::allocate(kvn::DEVICE_TYPE_HOST, config));
        m_system = std::make_unique<MaterialSystem>(&m_factory, nullptr);
        m_system->init({m_entry.get()});
        m_integrator = std::make_unique<IntegratorCpuShared>(&m_factory, m_entry.get());
        m_world = std::make_unique<WorldGpu>(m_system.get(), &m_factory, m_entry.get());
        m_pool = new Tarnel::ThreadPool(threads);
        m_options.m_threadPool = m_pool;
        m_options.m_maxrecursion = kDepth;
        m_options.m_iterations = samples;

        // The room is closed on all six sides: the quad at z1 = 1.6 stands just behind the camera
        // at z = 1.55.
        const float x0 = -1, x1 = 1, y0 = 0, y1 = 2, z0 = -1, z1 = 1.6f;
        const void* white = diffuse(0.73f, 0.73f, 0.73f);
        // Corners run so that the edges' cross product points into the room. For the floor the
        // first edge goes along +x and the second along -z, which gives +y. The other walls and
        // the light follow the same rule.
        quad({x0, y0, z1, x1, y0, z1, x1, y0, z0, x0, y0, z0}, white);
        quad({x0, y1, z0, x1, y1, z0, x1, y1, z1, x0, y1, z1}, white);
        quad({x0, y0, z0, x1, y0, z0, x1, y1, z0, x0, y1, z0}, white);
        quad({x1, y0, z1, x0, y0, z1, x0, y1, z1, x1, y1, z1}, white);
        quad({x0, y0, z1, x0, y0, z0, x0, y1, z0, x0, y1, z1}, diffuse(0.63f, 0.065f, 0.05f));
        quad({x1, y0, z0, x1, y0, z1, x1, y1, z1, x1, y1, z0}, diffuse(0.14f, 0.45f, 0.09f));
        box({-0.75f, 0.f, -0.7f, 0.f}, {-0.15f, 1.2f, -0.1f, 0.f}, white);
        // The centre lies one radius (0.4) above the floor at y = 0, so the sphere just touches
        // it.
        sphere({0.45f, 0.4f, 0.2f, 0.f}, 0.4f, glossy(0.95f, 0.75f, 0.35f, 0.15f));
        // The light hangs 0.001 below the ceiling, because two surfaces in the same plane would
        // leave it to rounding which of them a ray hits.
        const float l = 0.3f, ly = y1 - 0.001f;
        quad({-l, ly, -l, l, ly, -l, l, ly, l, -l, ly, l}, emissive(36.f, 30.f, 22.f));

        m_camera = make<Camera>(Tarnel::NODE_CAMERA, 0);
        m_camera->setTranslation({0.f, 1.f, 1.55f, 0.f}, 0);
        // The angle is in radians: 2 * atan(18 / 24) is about 1.287, or 73.7 degrees.
        m_camera->setF4("fov", {2.f * std::atan(18.f / 24.f), 0.f, 0.f, 0.f});

        // Nodes are compiled before the list is built, and the list is what the world is updated
        // from. Objects added after this point would not be in it.
        for (Node* n : m_nodes) n->compile(&m_options);
        uint32_t counts[WorldBase::kKindCount];
        const WorldBase::NodeList list = SceneCompiler::buildNodeList(m_set, 0xFFFFFFFFu, counts);
        // The result is kept rather than thrown, so callers must check ok() before they render.
        m_ok = m_world->update(m_integrator.get(), &m_scene, list, counts, 0xFFFFFFFFu, nullptr, &m_options);
        m_integrator->prepare(m_camera, m_world.get());
        m_integrator->copySampleCount(0, {side, side});
        // Tile origins row by row, which makes tile t lie at column t % (side / 16) and row t /
        // (side / 16); BoxCompare depends on this order. The side should be a multiple of 16, or
        // the last tiles reach past the image.
        for (int y = 0; y < side; y += 16)
            for (int x = 0; x < side; x += 16) m_tiles.push_back({x, y});
    }
    // World and integrator go first, while the nodes, materials and device they were built on
    // still exist. The material system follows the materials it created, and the device entry goes
    // after its users. The pool is detached from the options before its reference is dropped. The
    // shader nodes are freed afterwards, with the members, once no material is held here.
    ~EngineBox()
    {
        m_world.reset();
        m_integrator.reset();
        for (auto it = m_nodes.rbegin(); it != m_nodes.rend(); ++it) (*it)->removeReference();
        for (GraphMaterialDesc* m : m_materials) m->removeReference();
        m_system.reset();
        m_entry.reset();
        m_options.m_threadPool = nullptr;
        m_pool->removeReference();
    }

    // One image: every batch of 256 tiles, kSamples samples per pixel.
    void render()
    {
        // The integrator takes at most kMaxTiles tiles per call, so the list is cut into batches
        // and the last one may be shorter. Each call starts at the beginning of the host tile
        // buffer's batch, which is why tileMean() limits the image size.
        for (size_t t = 0; t < m_tiles.size(); t += IntegratorCpuShared::kMaxTiles)
        {
            const int count = int(std::min<size_t>(IntegratorCpuShared::kMaxTiles, m_tiles.size() - t));
            m_integrator->renderTiles(m_camera, m_world.get(), {m_side, m_side}, {m_side, m_side}, &m_tiles[t],
                                      count, m_options, nullptr);
        }
    }
    bool ok() const { return m_ok; }
    // After a render of at most 256 tiles: the mean colour (rgb averaged)
    // of tile t over its pixels and the samples of the batch.
    double tileMean(int t) const
    {
        // A tile's 256 pixels lie together, so tile t starts at entry t * 256.
        const half4* p = m_integrator->getHostTiles().getPtr() + size_t(t) * 256;
        double s = 0.0;
        for (int i = 0; i < 256; ++i) s += (float(p[i].x) + float(p[i].y) + float(p[i].z)) / 3.0;
        // The stored colours are sums over the samples, so the total is divided by samples as well
        // as pixels: 256 * 16 = 4,096 for a batch of 16.
        return s / (256.0 * m_options.m_iterations);
    }
    size_t tileCount() const { return m_tiles.size(); }

private:
    // This and the two material builders below return the root as the opaque handle that mesh()
    // passes to setMaterial(). Ownership stays with this class.
    const void* diffuse(float r, float g, float b)
    {
        GraphMaterialDesc* m = root();
        auto* c = static_cast<ShaderNodeBase*>(ClosureDiffuse::create());
        c->connectInput(0, constant(r, g, b));
        m->m_surface = keep(c);
        return m;
    }
    const void* glossy(float r, float g, float b, float roughness)
    {
        GraphMaterialDesc* m = root();
        auto* c = static_cast<ShaderNodeBase*>(ClosureMicrofacet::create());
        // Input 1, the normal, is left unconnected.
        c->connectInput(0, constant(r, g, b));
        // Inputs: colour, normal, ior, roughness.
        c->connectInput(2, constant(1.5f, 1.5f, 1.5f));
        // Roughness is a single number, but constant() builds a colour, so the value is repeated
        // in all three components.
        c->connectInput(3, constant(roughness, roughness, roughness));
        m->m_surface = keep(c);
        return m;
    }
    const void* emissive(float r, float g, float b)
    {
        GraphMaterialDesc* m = root();
        auto* c = static_cast<ShaderNodeBase*>(ClosureEmissive::create());
        c->connectInput(0, constant(r, g, b));
        m->m_surface = keep(c);
        return m;
    }
    ShaderNodeBase* constant(float x, float y, float z)
    {
        auto* c = static_cast<ConstantTexture*>(ConstantTexture::create());
        c->setValue({x, y, z, 1.f});
        return keep(c);
    }
    // Takes ownership: the node lives until the EngineBox dies, while materials and other nodes
    // hold plain pointers to it. A node created without passing through here would leak.
    ShaderNodeBase* keep(ShaderNodeBase* n)
    {
        m_shaderNodes.emplace_back(n);
        return n;
    }
    // The reference obtained here is the one the destructor gives back, so callers must not
    // release it themselves.
    GraphMaterialDesc* root()
    {
        m_materials.push_back(m_system->createMaterialRoot());
        return m_materials.back();
    }
    // `v` holds three floats per vertex, `counts` the number of corners of each face, and `idx`
    // the corners of all faces one after another. The box is computed after the vertices are in
    // place, since it is derived from them.
    void mesh(const std::vector<float>& v, const std::vector<int32_t>& counts, const std::vector<int32_t>& idx,
              const void* material)
    {
        auto* m = make<PolygonMesh>(Tarnel::NODE_SHAPE, 0);
        m->vertices().setSize(v.size());
        for (size_t i = 0; i < v.size(); ++i) m->vertices()[i] = v[i];
        m->setIndices(PolygonMesh::INDEX_VTX, idx.data(), counts.data(), int32_t(counts.size()), 4);
        m->computeLocalAabb();
        m->setMaterial(material);
    }
    void quad(const std::vector<float>& v, const void* material) { mesh(v, {4}, {0, 1, 2, 3}, material); }
    void box(float4 lo, float4 hi, const void* material)
    {
        // Corners 0 to 3 go around the low-z side and 4 to 7 around the high-z side in the same
        // order, so corner i + 4 lies straight across from corner i.
        const std::vector<float> v = {lo.x, lo.y, lo.z, hi.x, lo.y, lo.z, hi.x, hi.y, lo.z, lo.x, hi.y, lo.z,
                                      lo.x, lo.y, hi.z, hi.x, lo.y, hi.z, hi.x, hi.y, hi.z, lo.x, hi.y, hi.z};
        // Six faces: high z, low z, high x, low x, top and bottom. Each runs so that its normal
        // points out of the block, for instance 4, 5, 6 turns from +x to +y and gives +z.
        mesh(v, {4, 4, 4, 4, 4, 4}, {4, 5, 6, 7, 1, 0, 3, 2, 5, 1, 2, 6, 0, 4, 7, 3, 7, 6, 2, 3, 0, 1, 5, 4},
             material);
    }
    void sphere(float4 c, float r, const void* material)
    {
        const int rings = 48, segments = 96;
        std::vector<float> v;
        // 49 rows of 96 points from the top pole to the bottom one. The rows at the poles collapse
        // into a single position, so the quads next to them have one edge of zero length.
        for (int i = 0; i <= rings; ++i)
            for (int j = 0; j < segments; ++j)
            {
                const float t = float(M_PI) * float(i) / float(rings), p = 2.f * float(M_PI) * float(j) / float(segments);
                v.insert(v.end(), {c.x + r * std::sin(t) * std::cos(p), c.y + r * std::cos(t),
                                   c.z + r * std::sin(t) * std::sin(p)});
            }
        std::vector<int32_t> counts, idx;
        for (int i = 0; i < rings; ++i)
            for (int j = 0; j < segments; ++j)
            {
                // The remainder joins the last segment to the first: in row 0, j = 95 pairs vertex
                // 95 with vertex 0. The sphere closes without a duplicated seam.
                const int a = i * segments + j, b = i * segments + (j + 1) % segments;
                counts.push_back(4);
                idx.insert(idx.end(), {a, b, b + segments, a + segments});
            }
        mesh(v, counts, idx, material);
    }
    // Creates a node and records it twice: m_nodes keeps the order for compiling and releasing,
    // m_set is what buildNodeList() reads. Type and kind must yield a T, since a failed
    // dynamic_cast would store a null pointer.
    template <typename T>
    T* make(int type, int kind)
    {
        auto* n = dynamic_cast<T*>(m_factory.create(type, kind));
        m_nodes.push_back(n);
        m_set.insert(n);
        return n;
    }

    // Declared first and so destroyed last, after the system, integrator and world that were given
    // its address.
    NodeFactory m_factory;
    std::unique_ptr<DeviceExt> m_entry;
    std::unique_ptr<MaterialSystem> m_system;
    std::unique_ptr<IntegratorCpuShared> m_integrator;
    std::unique_ptr<WorldGpu> m_world;
    Scene m_scene;
    Options m_options;
    // The pool is reference-counted, so it is a raw pointer released by the destructor and not a
    // unique_ptr.
    Tarnel::ThreadPool* m_pool = nullptr;
    Camera* m_camera = nullptr;
    std::vector<std::unique_ptr<ShaderNodeBase>> m_shaderNodes;
    std::vector<GraphMaterialDesc*> m_materials;
    std::vector<Node*> m_nodes;
    std::unordered_set<void*> m_set;
    std::vector<int2> m_tiles;
    int m_side;
    bool m_ok = false;
};

// Building the box happens before the loop and is not timed.
void BoxCpuPath(benchmark::State& state)
{
    EngineBox box(int(state.range(0)));
    if (!box.ok())
    {
        state.SkipWithError("the box's world could not be built");
        return;
    }
    for (auto _ : state) box.render();
    // One iteration makes 512 * 512 * 16 = 4,194,304 pixel samples; kIsRate divides the total by
    // the elapsed wall time, as UseRealTime is set.
    state.counters["samples/s"] = benchmark::Counter(double(kSide) * kSide * kSamples * double(state.iterations()),
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BoxCpuPath)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The same box through the public interface on the first engine's CPU world.
void BoxFirstEngine(benchmark::State& state)
{
    // A negative id means that the plugin could not be registered, and the benchmark is then
    // skipped with a message.
    const int plugin = kzrRegisterPlugin(TARNEL64_PATH);
    if (plugin < 0)
    {
        state.SkipWithError("the first engine does not load");
        return;
    }
    try
    {
        sample::SampleContext owner(plugin, uint32_t(state.range(0)), false);
        const kzr_context_t context = owner.get();
        sample::buildBoxScene(owner, kSide, kSide);
        KZR_CHECK(context, kzrContextSetParameterByKey1u(context, KZR_CONTEXT_MAX_RECURSION, kDepth));
        endtoend::bindColourTarget(owner, kSide, kSide, KZR_AOV_COLOR, false);
        // One sample is rendered outside the loop so that the build is not counted. The iteration
        // count must be raised to kSamples afterwards, or the rate below would be computed from
        // samples that were not drawn.
        KZR_CHECK(context, kzrContextSetParameterByKey1u(context, KZR_CONTEXT_ITERATIONS, 1));
        KZR_CHECK(context, kzrContextRender(context)); // builds the acceleration structures
        KZR_CHECK(context, kzrContextSetParameterByKey1u(context, KZR_CONTEXT_ITERATIONS, kSamples));
        for (auto _ : state) KZR_CHECK(context, kzrContextRender(context));
        state.counters["samples/s"] = benchmark::Counter(
            double(kSide) * kSide * kSamples * double(state.iterations()), benchmark::Counter::kIsRate);
        // Released explicitly so that a failure is reported through the check. The context is gone
        // after this, hence the null handle.
        KZR_CHECK(nullptr, owner.release());
    }
    catch (const sample::KzrError& e)
    {
        // KZR_CHECK throws on an error status; turning it into a skip lets the remaining
        // benchmarks run.
        state.SkipWithError(e.what());
    }
}
BENCHMARK(BoxFirstEngine)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The two engines' boxes at 128 x 128 and 256 samples per pixel, block by
// block (16 x 16 pixels): the largest difference of block means in units of
// its standard error (from 16 batches of 16 samples of the CPU path, taken
// for both images), and the number of blocks beyond 3.
void BoxCompare(benchmark::State& state)
{
    // 128 / 16 = 8 blocks a side, 64 in all, each matching one tile of the CPU path. 16 batches of
    // 16 samples give the same 256 samples per pixel as the first engine's image.
    constexpr int side = 128, batches = 16, perBatch = 16, blocks = side / 16;
    const int plugin = kzrRegisterPlugin(TARNEL64_PATH);
    if (plugin < 0)
    {
        state.SkipWithError("the first engine does not load");
        return;
    }
    // RGBA floats, 128 * 128 * 16 = 262,144 bytes, matching the size passed when the frame buffer
    // is read back.
    std::vector<float> first(size_t(side) * side * 4);
    try
    {
        sample::SampleContext owner(plugin, 4, false);
        const kzr_context_t context = owner.get();
        sample::buildBoxScene(owner, side, side);
        KZR_CHECK(context, kzrContextSetParameterByKey1u(context, KZR_CONTEXT_MAX_RECURSION, kDepth));
        const auto [colour, display] = endtoend::bindColourTarget(owner, side, side);
        KZR_CHECK(context, kzrFrameBufferClear(colour));
        KZR_CHECK(context, kzrContextSetParameterByKey1u(context, KZR_CONTEXT_ITERATIONS, batches * perBatch));
        KZR_CHECK(context, kzrContextRender(context));
        // The colour target collects the samples; the resolve writes the image that is then read
        // into the display buffer.
        KZR_CHECK(context, kzrContextResolveFrameBuffer(context, colour, display, 1));
        size_t size = 0;
        KZR_CHECK(context, kzrFrameBufferGetInfo(display, KZR_FRAMEBUFFER_DATA, first.size() * sizeof(float),
                                                 first.data(), &size));
        KZR_CHECK(nullptr, owner.release());
    }
    catch (const sample::KzrError& e)
    {
        state.SkipWithError(e.what());
        return;
    }
    // One render() is one batch of 16 samples. The image has 64 tiles, below the limit of 256 that
    // tileMean() sets, so every tile can be read after a render.
    EngineBox box(4, side, perBatch);
    if (!box.ok())
    {
        state.SkipWithError("the box's world could not be built");
        return;
    }
    // Sum and sum of squares of the batch means per tile, enough to get mean and variance later
    // without storing every batch.
    std::vector<double> sum(box.tileCount(), 0.0), sum2(box.tileCount(), 0.0);
    for (auto _ : state)
        for (int b = 0; b < batches; ++b)
        {
            box.render();
            for (size_t t = 0; t < box.tileCount(); ++t)
            {
                const double m = box.tileMean(int(t));
                sum[t] += m;
                sum2[t] += m * m;
            }
        }
    double worst = 0.0, firstMean = 0.0, ownMean = 0.0;
    int beyond = 0;
    for (int by = 0; by < blocks; ++by)
        for (int bx = 0; bx < blocks; ++bx)
        {
            // Tile rows count up the image, frame-buffer rows down.
            const size_t t = size_t(by) * blocks + size_t(bx);
            // Dividing by `batches` assumes that the loop above ran once, which Iterations(1) in
            // the registration guarantees. With more iterations the sums would grow and the mean
            // would be too large.
            const double mean = sum[t] / batches;
            // Squared standard error of the mean: the spread of the batch means divided by n - 1.
            // If eight batches gave 1 and eight gave 3, the mean is 2, the spread 5 - 4 = 1 and
            // the result 1 / 15. Rounding can push the difference slightly below zero, hence the
            // clamp.
            const double var = std::max(sum2[t] / batches - mean * mean, 0.0) / (batches - 1);
            double ref = 0.0;
            for (int j = 0; j < 16; ++j)
                for (int i = 0; i < 16; ++i)
                {
                    const size_t row = size_t(side - 1 - (by * 16 + j)), col = size_t(bx * 16 + i);
                    const float* p = &first[(row * side + col) * 4];
                    // The same plain average of r, g and b as in tileMean(), so the two means can
                    // be compared.
                    ref += (p[0] + p[1] + p[2]) / 3.0;
                }
            ref /= 256.0;
            // The variances of two independent means add up, hence 2 * var. With var = 0.0002 the
            // error is 0.02, and a difference of 0.05 gives z = 2.5, which is not counted below.
            // The small constant avoids a division by zero in a block without noise.
            const double z = std::fabs(mean - ref) / std::sqrt(2.0 * var + 1e-12);
            worst = std::max(worst, z);
            beyond += z > 3.0;
            firstMean += ref;
            ownMean += mean;
        }
    state.counters["worst z"] = worst;
    state.counters["blocks > 3 sigma"] = beyond;
    // The overall means show a brightness shift common to the whole image, which may stay below
    // the threshold in each single block.
    state.counters["mean (first)"] = firstMean / (blocks * blocks);
    state.counters["mean (cpu path)"] = ownMean / (blocks * blocks);
}
BENCHMARK(BoxCompare)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
} // namespace
