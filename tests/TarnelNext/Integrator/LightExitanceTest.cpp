// Exitance of emitting faces: from the material's emission setting, and by
// running the compiled material on the host over the face.
#include "Integrator/LightSceneFixture.h"

#include "Common/DeviceExt.h"
#include "Common/LogWriter.h"
#include "Integrator/IntegratorCpu/LightExitanceEstimatorShader.h"

#include "kvn/DeviceHost.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace
{
using namespace TarnelNext;
using lightscenetest::LightScene;
using lightscenetest::NullLineIntegrator;

constexpr float kExPi = 3.14159265358979f;

// Compiles the scene's materials on a host device and wraps the resulting programs and headers in
// an estimator, which is then called per mesh, face, side and grid size. The estimator receives
// raw handles into the integrator's buffers, so the integrator has to outlive it.
class Exitance : public ::testing::Test
{
protected:
    ~Exitance() override
    {
        // The integrator was built with the extension, so it goes before the extension lets go of
        // the device.
        m_integrator.reset();
        m_ext.set(nullptr);
    }
    // The estimator over the materials compiled so far.
    LightExitanceEstimatorShader estimator()
    {
        // Collects what the scene holds at this moment, so the tests create all their materials
        // before calling this.
        std::vector<const void*> mats = m_scene.materials();
        std::set<const void*> textures;
        m_integrator->compileMaterial(&m_scene.m_system, mats.data(), int(mats.size()), &textures);
        return LightExitanceEstimatorShader(nullptr, nullptr, nullptr,
                                            static_cast<const unsigned char*>(m_integrator->getMaterialPrograms().getHandle()),
                                            static_cast<const MaterialHeader*>(m_integrator->getMaterialHeaders().getHandle()));
    }

    kvn::DeviceHost m_device;
    DeviceExt m_ext{&m_device};
    LightScene m_scene;
    std::unique_ptr<NullLineIntegrator> m_integrator = std::make_unique<NullLineIntegrator>(&m_scene.m_factory, &m_ext);
};

TEST_F(Exitance, ConstantEmissionGivesPiTimesTheLargestChannel)
{
    // The largest channel sits in a different place in each colour, so reading one fixed channel
    // would fail.
    const float4 colours[] = {{0.3f, 0.7f, 0.2f, 1.f}, {2.f, 0.f, 0.f, 1.f}, {0.f, 0.f, 5.f, 1.f}};
    std::vector<PolygonMesh*> meshes;
    for (const float4& c : colours) meshes.push_back(m_scene.quad(0.f, 0.f, 2.f, 1.f, m_scene.emissive(c.x, c.y, c.z)));
    // A triangle, and a face of zero area: the shader still runs.
    PolygonMesh* tri = m_scene.mesh({0, 0, 0, 1, 0, 0, 0, 1, 0}, {3}, {0, 1, 2}, m_scene.emissive(1.f, 1.f, 1.f));
    // The three corners lie on a line. Exitance is per unit area, so the expected value is still
    // pi and not zero.
    PolygonMesh* flat = m_scene.mesh({0, 0, 0, 1, 0, 0, 2, 0, 0}, {3}, {0, 1, 2}, m_scene.emissive(1.f, 1.f, 1.f));
    const LightExitanceEstimatorShader e = estimator();
    for (size_t i = 0; i < meshes.size(); ++i)
    {
        const float want = kExPi * std::max(colours[i].x, std::max(colours[i].y, colours[i].z));
        // Emission is constant over the face, so one cell and an 8 by 8 grid have to agree within
        // the 1 percent tolerance.
        for (unsigned grid : {1u, 8u}) EXPECT_NEAR(e(meshes[i], 0, false, grid), want, 0.01f * want) << i;
    }
    EXPECT_NEAR(e(tri, 0, false, 4), kExPi, 0.01f * kExPi);
    EXPECT_NEAR(e(flat, 0, false, 2), kExPi, 0.01f * kExPi);
    // The same arguments give the same value.
    EXPECT_EQ(e(tri, 0, false, 3), e(tri, 0, false, 3));
}

TEST_F(Exitance, BackSideOfAOneSidedEmitterAndNoEmissionGiveZero)
{
    PolygonMesh* one = m_scene.quad(0.f, 0.f, 1.f, 1.f, m_scene.emissive(1.f, 1.f, 1.f));
    PolygonMesh* two = m_scene.quad(0.f, 0.f, 1.f, 1.f, m_scene.emissive(3.f, 1.f, 1.f, true));
    PolygonMesh* dull = m_scene.quad(0.f, 0.f, 1.f, 1.f, m_scene.diffuse());
    const LightExitanceEstimatorShader e = estimator();
    EXPECT_EQ(e(one, 0, true, 4), 0.f);
    // The two-sided emitter gives its back the same exitance as its front, 3 * pi from the largest
    // channel.
    EXPECT_NEAR(e(two, 0, true, 4), 3.f * kExPi, 0.03f * kExPi);
    EXPECT_EQ(e(dull, 0, false, 4), 0.f);
}

TEST_F(Exitance, TwoEmissiveClosuresAddUp)
{
    PolygonMesh* mesh = m_scene.quad(0.f, 0.f, 1.f, 1.f, nullptr);
    shadergraphtest::ShaderGraph g;
    GraphMaterialDesc* m = m_scene.m_system.createMaterialRoot();
    std::unique_ptr<GraphMaterialDesc> owned(m);
    // The largest channel is taken per closure and then summed: 1 from the first and 2 from the
    // second give 3 * pi. Adding the colours first would give (1, 0.5, 2) and just 2 * pi.
    m->m_surface = g.op<AddClosure>(g.closure<ClosureEmissive>(g.constant(1.f, 0.5f, 0.f)),
                                    g.closure<ClosureEmissive>(g.constant(0.f, 0.f, 2.f)));
    mesh->setMaterial(m);
    std::vector<const void*> mats{m};
    std::set<const void*> textures;
    m_integrator->compileMaterial(&m_scene.m_system, mats.data(), 1, &textures);
    const LightExitanceEstimatorShader e(nullptr, nullptr, nullptr,
                                         static_cast<const unsigned char*>(m_integrator->getMaterialPrograms().getHandle()),
                                         static_cast<const MaterialHeader*>(m_integrator->getMaterialHeaders().getHandle()));
    EXPECT_NEAR(e(mesh, 0, false, 2), 3.f * kExPi, 0.03f * kExPi);
    // The mesh lives in the fixture's scene and outlasts the material owned by this function, so
    // the pointer is cleared before the material is freed.
    mesh->setMaterial(nullptr);
}

TEST_F(Exitance, GridZeroIsInvalidAndLoggedOnce)
{
    PolygonMesh* mesh = m_scene.quad(0.f, 0.f, 1.f, 1.f, m_scene.emissive(1.f, 1.f, 1.f));
    const LightExitanceEstimatorShader e = estimator();
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "exitance_log_test";
    std::filesystem::create_directories(dir);
    LogWriter& log = LogWriter::getInstance();
    ASSERT_TRUE(log.setLogPath((dir.string() + "/").c_str()));
    log.addFilter(LOG_ERROR);
    EXPECT_TRUE(std::isnan(e(mesh, 0, false, 0)));
    std::stringstream text;
    // The text is read before the log is reset and the directory removed.
    text << std::ifstream(log.getLogPath()).rdbuf();
    log.reset();
    std::filesystem::remove_all(dir);
    const std::string s = text.str();
    const std::string what = "exitance is invalid";
    const size_t at = s.find(what);
    // The first match has to exist before the search for a second one can show that the message
    // came once.
    ASSERT_NE(at, std::string::npos) << s;
    EXPECT_EQ(s.find(what, at + 1), std::string::npos);
    // A grid of zero has no sample points, so no message about a single radiance value may appear.
    EXPECT_EQ(s.find("invalid radiance"), std::string::npos);
}

TEST_F(Exitance, BaseEstimatorReadsTheEmissionSetting)
{
    PolygonMesh* mesh = m_scene.quad(0.f, 0.f, 1.f, 1.f, m_scene.emissive(0.5f, 4.f, 1.f));
    PolygonMesh* dull = m_scene.quad(0.f, 0.f, 1.f, 1.f, m_scene.diffuse());
    const LightExitanceEstimatorBase e;
    // The base estimator returns the largest channel of the setting without the factor pi, 4 here,
    // where the shader estimator would give 4 * pi.
    EXPECT_FLOAT_EQ(e(mesh, 0, false, 8), 4.f);
    EXPECT_EQ(e(mesh, 0, true, 8), 0.f);
    EXPECT_EQ(e(dull, 0, false, 8), 0.f);

    // The smaller coordinate is halved and the half taken off the larger: (0.2, 0.6) becomes (0.1,
    // 0.6 - 0.1). The sum equals the larger input, so points of the unit square stay inside the
    // triangle.
    const std::pair<float2, float2> rows[] = {
        {{0.2f, 0.6f}, {0.1f, 0.5f}}, {{0.6f, 0.2f}, {0.5f, 0.1f}}, {{0.f, 0.f}, {0.f, 0.f}}, {{1.f, 1.f}, {0.5f, 0.5f}}};
    for (const auto& [p, want] : rows)
    {
        const float2 b = e.square2triangleBcrd(p);
        EXPECT_FLOAT_EQ(b.x, want.x);
        EXPECT_FLOAT_EQ(b.y, want.y);
        EXPECT_LE(b.x + b.y, 1.f);
    }
    // World corners follow the mesh's transform; corner 3 only for quads.
    mesh->setTranslation({10.f, 0.f, 0.f, 0.f}, 0);
    float4 c[4];
    e.getShapeVtxs(mesh, 0, c);
    // The unit quad's corners 0, 2 and 3 are (0, 0), (1, 1) and (0, 1) before the shift by 10 in
    // x.
    EXPECT_FLOAT_EQ(c[0].x, 10.f);
    EXPECT_FLOAT_EQ(c[2].x, 11.f);
    EXPECT_FLOAT_EQ(c[3].x, 10.f);
    EXPECT_FLOAT_EQ(c[3].y, 1.f);
}
} // namespace
