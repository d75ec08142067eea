// One render through the renderer with the test integrator as the host
// integrator: the mesh made by CreateMesh compiles, the frame buffer the
// integrator wrote resolves and reads back, and a material colour changed
// between renders reaches the program the integrator compiles.
#include "MadeNodesFixture.h"
#include "Core/TestIntegrator.h"

#include "Core/IntegratorRegistry.h"
#include "Core/KzrPlugin/KZRNodeEx_Scene.h"
#include "Core/KzrPlugin/KZRNodeEx_Shape.h"
#include "Core/PolygonMesh.h"
#include "Material/MaterialSystem.h"
#include "Material/MaterialSystem/CompiledMaterial.h"

#include <Kaltor.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <vector>

namespace nexttest
{
namespace renderthrough
{
using RendererTarnelNext::findMirror;
using RendererTarnelNext::handleOf;
using RendererTarnelNext::kMirrorKey;
using RendererTarnelNext::MirrorPtr;

// The test integrator that also keeps the programs of the materials it is
// given to compile.
class ProgramKeepingIntegrator : public TarnelNextTest::TestIntegrator
{
public:
    // Each call replaces the kept programs, so s_programs reflects only the latest compile. A
    // material that fails to compile still adds an empty program, which keeps entry i matched to
    // materials[i]. The lock covers the whole call because the test reads the list under the same
    // mutex.
    void compileMaterial(TarnelNext::MaterialSystem* system, const void** materials, int count,
                         std::set<const void*>*) override
    {
        std::lock_guard<std::mutex> hold(s_lock);
        s_programs.clear();
        for (int i = 0; i < count; ++i)
        {
            std::unique_ptr<TarnelNext::CompiledMaterial> compiled(system->compile(materials[i]));
            Tarnel::Array<char> bytes;
            if (compiled)
                compiled->getExecutionData(bytes);
            const auto* bits = reinterpret_cast<const TarnelNext::MaterialBits*>(bytes.getPtr());
            // The execution data arrives as raw bytes and is read as an array of MaterialBits;
            // dividing by the element size turns the byte count into the end of the range.
            s_programs.emplace_back(bits, bits + bytes.getSize() / sizeof(TarnelNext::MaterialBits));
        }
    }
    static TarnelNext::IntegratorBase* make(TarnelNext::NodeFactory*, void*) { return new ProgramKeepingIntegrator(); }

    // The kept programs and their mutex are static because the integrator is made through the
    // registered factory, which leaves the test without a pointer to the instance.
    static std::mutex s_lock;
    static std::vector<std::vector<TarnelNext::MaterialBits>> s_programs;
};
std::mutex ProgramKeepingIntegrator::s_lock;
std::vector<std::vector<TarnelNext::MaterialBits>> ProgramKeepingIntegrator::s_programs;

bool holdsConstant(const std::vector<TarnelNext::MaterialBits>& program, float x, float y, float z)
{
    for (const TarnelNext::MaterialBits& b : program)
        if (b.m_type == TarnelNext::NODE_CONSTANT_TEXTURE && b.u.m_constant.x == x && b.u.m_constant.y == y &&
            b.u.m_constant.z == z)
            return true;
    return false;
}

class RenderThroughRendererTest : public MadeNodesFixture
{
protected:
    using Registry = TarnelNext::IntegratorRegistry;

    void SetUp() override
    {
        // The current factory is saved before it is replaced, and the replacement is registered
        // before initialize, so an integrator made from then on is the one that keeps programs.
        m_previous = Registry::getFactory(Registry::CpuShared);
        Registry::registerFactory(Registry::CpuShared, &ProgramKeepingIntegrator::make);
        initialize(0x10, 2);
    }
    void TearDown() override
    {
        // The frame buffer and the scene are detached from the renderer and the context before the
        // base class tears down. The saved factory goes back last, since the registry outlives
        // this test and later ones would otherwise get the test integrator.
        renderer->SetColorFrameBuffer(nullptr);
        store(KZR_CONTEXT_SCENE, static_cast<SGNode*>(nullptr));
        MadeNodesFixture::TearDown();
        Registry::registerFactory(Registry::CpuShared, m_previous);
    }
    // The result is empty when the node's mirror is not an M. The callers dereference it
    // unchecked, so M must fit the node's type.
    template <class M>
    static std::shared_ptr<M> mirrorOf(SGNode* n)
    {
        return std::dynamic_pointer_cast<M>(n->properties.GetProperty<MirrorPtr>(kMirrorKey));
    }

    Registry::Factory m_previous = nullptr;
};

TEST_F(RenderThroughRendererTest, MeshCompilesFrameBufferReadsBackMaterialChangeArrives)
{
    // One unit square as a single four-sided face, so the mesh reaches the engine as a quad and
    // not as triangles.
    const std::array<float, 12> positions = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    const std::array<int32_t, 4> quad = {0, 1, 2, 3};
    const std::array<int32_t, 1> faces = {4};
    SGNode* mesh = renderer->CreateMesh(positions.data(), 4, 12, nullptr, 0, 0, nullptr, 0, 0, 0, nullptr, nullptr,
                                        nullptr, quad.data(), 4, nullptr, 0, nullptr, nullptr, faces.data(), 1,
                                        nullptr);
    ASSERT_NE(mesh, nullptr);
    made.push_back(mesh);
    SGNode* diffuse = create(NodeTypes::MaterialNode, SGraph::InitFunction([](SGNode* n) {
                                 put(n, KZR_MATERIAL_NODE_TYPE, static_cast<kzr_material_node_type>(KZR_MATERIAL_NODE_DIFFUSE));
                             }));
    put(diffuse, KZR_MATERIAL_INPUT_COLOR, Kaltor::float3(0.5f, 0.25f, 0.125f, 1.0f));
    // The colour is put first and announced afterwards, so whoever handles the notice finds the
    // new value on the node. The later colour change follows the same order.
    diffuse->NotifyPropertyChanged(KZR_MATERIAL_INPUT_COLOR, nullptr);
    mirrorOf<RendererTarnelNext::KZRNodeEx_Shape>(mesh)->AttachMaterial(
        0, "surface", mirrorOf<RendererTarnelNext::KZRNodeEx_MaterialBase>(diffuse));

    SGNode* scene = create(NodeTypes::Scene);
    SGNode* camera = create(NodeTypes::Camera);
    // Camera and mesh are attached through the scene's mirror before the scene is stored on the
    // context and announced there.
    auto sceneMirror = mirrorOf<RendererTarnelNext::KZRNodeEx_Scene>(scene);
    sceneMirror->SetCamera(mirrorOf<RendererTarnelNext::KZRNodeEx_Camera>(camera));
    sceneMirror->AttachNode(mesh->properties.GetProperty<MirrorPtr>(kMirrorKey));
    store(KZR_CONTEXT_SCENE, scene);
    node->NotifyPropertyChanged(KZR_CONTEXT_SCENE, scene);
    // Both buffers share size and format: the first receives the render, the second the resolved
    // result.
    const auto frameBuffer = [&] {
        return create(NodeTypes::FrameBuffer, SGraph::InitFunction([](SGNode* n) {
                          put(n, KZR_FRAMEBUFFER_DESC, kzr_framebuffer_desc{32, 16});
                          put(n, KZR_FRAMEBUFFER_FORMAT, kzr_framebuffer_format{4, KZR_COMPONENT_TYPE_FLOAT32});
                      }));
    };
    SGNode* colour = frameBuffer();
    SGNode* shown = frameBuffer();
    renderer->SetColorFrameBuffer(handleOf(colour));

    renderer->RenderTile(0, 32, 0, 16);
    // A zero word shows that the update really ran: without a scene the tile would be rendered and
    // the pending bits would stay.
    EXPECT_EQ(renderer->GetChangeWord(), 0u);
    // The handle is taken as a Tarnel::Node first and only then cast down, so the compiler can
    // apply any offset between the base and PolygonMesh.
    const auto* engineMesh = static_cast<const TarnelNext::PolygonMesh*>(static_cast<Tarnel::Node*>(handleOf(mesh)));
    ASSERT_NE(engineMesh->getAccStructure(), nullptr);
    EXPECT_GT(engineMesh->getAccStructureSize(), 0u);
    EXPECT_EQ(engineMesh->getNNormal(), 1);

    // The integrator writes each pixel's coordinates and 1: bound to no AOV
    // the resolve is the plain average, which reads back as written.
    renderer->ResolveFrameBuffer(colour, shown, false);
    // A pixel left unwritten keeps -1 and fails the range check below.
    std::vector<float> pixels(32 * 16 * 4, -1.0f);
    renderer->FrameBufferGetData(shown, pixels.data());
    // Each pixel is counted under the coordinates it holds, not under its place in the buffer: a
    // pixel holding (5, 2) counts at 2 * 32 + 5 = 69. Requiring 512 counts of exactly one catches
    // missing and doubled pixels whatever the row order.
    std::vector<int> seen(32 * 16, 0);
    for (size_t i = 0; i < 32 * 16; ++i)
    {
        const int x = int(pixels[4 * i]), y = int(pixels[4 * i + 1]);
        ASSERT_TRUE(x >= 0 && x < 32 && y >= 0 && y < 16) << i << ": " << pixels[4 * i] << " " << pixels[4 * i + 1];
        EXPECT_EQ(pixels[4 * i + 2], 1.0f) << i;
        ++seen[size_t(y * 32 + x)];
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 32 * 16);

    {
        // The block ends the lock before the next render, because compileMaterial takes the same
        // mutex and could not proceed while the test held it.
        std::lock_guard<std::mutex> hold(ProgramKeepingIntegrator::s_lock);
        ASSERT_FALSE(ProgramKeepingIntegrator::s_programs.empty());
        bool found = false;
        for (const auto& program : ProgramKeepingIntegrator::s_programs)
            found = found || holdsConstant(program, 0.5f, 0.25f, 0.125f);
        EXPECT_TRUE(found);
    }
    put(diffuse, KZR_MATERIAL_INPUT_COLOR, Kaltor::float3(0.75f, 0.5f, 0.25f, 1.0f));
    diffuse->NotifyPropertyChanged(KZR_MATERIAL_INPUT_COLOR, nullptr);
    // The word was zero after the first render, so this bit comes from the colour change. It has
    // to be checked before the second render, which consumes the pending bits.
    EXPECT_NE(renderer->GetChangeWord() & 8u, 0u);
    // The pointer is kept only for comparison after the second render; it is not dereferenced.
    const TarnelNext::FatBVH* bvh = engineMesh->getAccStructure();
    renderer->RenderTile(0, 32, 0, 16);
    {
        std::lock_guard<std::mutex> hold(ProgramKeepingIntegrator::s_lock);
        bool found = false;
        // The first render's programs were compiled with the old colour, so finding the new one
        // proves that the material was compiled again.
        for (const auto& program : ProgramKeepingIntegrator::s_programs)
            found = found || holdsConstant(program, 0.75f, 0.5f, 0.25f);
        EXPECT_TRUE(found);
    }
    // The unchanged mesh kept its BVH.
    EXPECT_EQ(engineMesh->getAccStructure(), bvh);
}
} // namespace renderthrough
} // namespace nexttest
