// The second engine's analytic lights: floored setters, camera-derived size
// of point and spot lights, boxes, power with the IES average, the
// environment lookup and host sampling.
#include "Core/Camera.h"
#include "Core/DirectionalLight.h"
#include "Core/DiskLight.h"
#include "Core/EnvLight.h"
#include "Core/PointLight.h"
#include "Core/SphereLight.h"
#include "Core/SpotLight.h"
#include "Material/Texture/TextureBase.h"

#include "Common/LogWriter.h"
#include "NextTestSupport.h"

#include <Ies/IESLightData.h>
#include <Math/Quaternion.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <set>
#include <sstream>
#include <vector>

using namespace TarnelNext;

namespace lighttest
{
constexpr float kPi = 3.1415927f;

// A texture of float texels in memory.
class MemTexture : public TextureBase
{
public:
    // Texels are in row order and their number has to be w * h, since the lookup below computes y
    // * width + x from the resolution set here.
    MemTexture(int w, int h, std::vector<float4> texels) : TextureBase(TEX_RGBA16F, 0), m_texels(std::move(texels))
    {
        setRes({w, h});
    }
    int compile(const Options*) override { return 0; }
    uint64_t getNativeSize() override { return 0; }
    void getNativeData(uint8_t*, uint64_t) override {}
    uint32_t getRawSize() const override { return 0; }
    const void* begin() const override { return m_texels.data(); }
    // The third argument is ignored. The access through at() throws for an index outside the
    // texels, so a wrong coordinate fails the test loudly. The read counter is mutable because
    // this method is const; it lets tests see how many samples a light took.
    float4 get(int x, int y, int) const override
    {
        ++m_reads;
        return m_texels.at(static_cast<size_t>(y * getRes().x + x));
    }
    std::vector<float4> m_texels;
    mutable int m_reads = 0;
};

// The maximum comes before the minimum in the arguments. Only x, y and z are compared, as w of a
// box keeps its empty values.
void expectBox(const Tarnel::Aabb& b, const float4& mx, const float4& mn, float tol = 1e-5f)
{
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_NEAR(b.m_max[i], mx[i], tol) << "max " << i;
        EXPECT_NEAR(b.m_min[i], mn[i], tol) << "min " << i;
    }
}

void expectAll(const float4& v, float x, float tol)
{
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(v[i], x, tol) << i;
}

// The order matters: the table of expected types and flags in the next test is matched by index.
std::vector<std::unique_ptr<LightBase>> everyLight()
{
    std::vector<std::unique_ptr<LightBase>> lights;
    lights.emplace_back(new SphereLight(1));
    lights.emplace_back(new PointLight(2));
    lights.emplace_back(new DiskLight(3));
    lights.emplace_back(new SpotLight(4));
    lights.emplace_back(new DirectionalLight(5));
    lights.emplace_back(new EnvLight(6));
    return lights;
}


TEST(NextLights, TypesFlagsAndFlooredSetters)
{
    // A point light reports itself as a sphere and a spot light as a disk, so type alone does not
    // tell these pairs apart.
    const struct
    {
        Tarnel::LightType type;
        uint32_t flags;
    } want[] = {{Tarnel::LIGHT_SPHERE, 0x6AFF}, {Tarnel::LIGHT_SPHERE, 0x6AFF}, {Tarnel::LIGHT_DISK, 0x6AFF},
                {Tarnel::LIGHT_DISK, 0x6AFF},   {Tarnel::LIGHT_DIRECTIONAL, 0xFFFF}, {Tarnel::LIGHT_IBL, 0xFFFF}};
    auto lights = everyLight();
    for (size_t i = 0; i < lights.size(); ++i)
    {
        LightBase& l = *lights[i];
        EXPECT_EQ(l.getType(), Tarnel::NODE_LIGHT);
        EXPECT_EQ(l.getLightType(), want[i].type) << i;
        EXPECT_EQ(l.getFlags(), want[i].flags) << i;
        // NaN fails each ordered comparison, so the floor has to be chosen when "greater than the
        // floor" is false. A test for "smaller than the floor" would let NaN through.
        for (float bad : {0.f, -1.f, NAN, FLT_EPSILON})
        {
            l.setRadius(bad);
            l.setAngle(bad);
            EXPECT_EQ(l.getAngle(), 1.1920929e-7f) << i;
        }
        l.setRadius(0.5f);
        l.setAngle(0.25f);
        EXPECT_EQ(l.getAngle(), 0.25f);
    }
    SphereLight sphere(0);
    sphere.setRadius(-1.f);
    EXPECT_EQ(sphere.getRadius(), 1.1920929e-7f);
    EXPECT_EQ(sphere.getAngle(), 0.7853982f);
    DirectionalLight sun(0);
    // The floor belongs to the setter and not to the field: a new directional light has an angle
    // of exactly 0, but setting 0 gives the smallest positive value allowed.
    EXPECT_EQ(sun.getAngle(), 0.f);
    sun.setAngle(0.f);
    EXPECT_EQ(sun.getAngle(), 1.1920929e-7f);
}

TEST(NextLights, PointAndSpotSizesFollowTheCamera)
{
    Camera cam(0);
    PointLight point(1);
    point.setTranslation({0.f, 0.f, 10.f, 0.f}, 0);
    // A camera at the origin changes nothing on a new light.
    EXPECT_FALSE(point.setCameraPos(&cam));
    // The radius is the tangent of the half angle times the distance to the camera: 0.0087266 rad,
    // about half a degree, at distance 10 gives 0.0873. The light therefore covers the same angle
    // from wherever the camera stands.
    const float r = std::tan(0.0087266f) * 10.f;
    EXPECT_NEAR(point.getRadius(), 0.0873f, 1e-4f);
    EXPECT_FLOAT_EQ(point.getRadius(), r);
    // The set intensity of 1 is spread over the sphere's surface, 4 * pi * r * r. The power stays
    // 1 however the camera changes the radius.
    expectAll(point.getIntensity(), 1.f / (4.f * kPi * r * r), 1e-3f);
    expectAll(point.getPower(4), 1.f, 0.f);
    expectBox(point.getWorldAabb(), {r, r, 10.f + r, 0.f}, {-r, -r, 10.f - r, 0.f});
    // Scale and angle of projection do not touch a point light.
    point.setScale({5.f, 5.f, 5.f, 1.f}, 0);
    point.setAngleOfProjection(0.5f);
    EXPECT_FLOAT_EQ(point.getRadius(), r);
    EXPECT_EQ(point.getScale(0).x, 1.f);
    EXPECT_FLOAT_EQ(point.getWorldAabb().m_max.x, r);

    cam.setF4("position", {0.f, 0.f, 4.f, 0.f});
    // The return value says whether the light changed. The camera is now 6 away, so the first call
    // reports a change and the repeat at the same place does not.
    EXPECT_TRUE(point.setCameraPos(&cam));
    EXPECT_FALSE(point.setCameraPos(&cam));
    EXPECT_FLOAT_EQ(point.getRadius(), std::tan(0.0087266f) * 6.f);
    // At the camera's place the radius is floored.
    point.setTranslation({0.f, 0.f, 4.f, 0.f}, 0);
    EXPECT_EQ(point.getRadius(), FLT_EPSILON);
    // The expected value is about 5.6e12, so a tolerance of 1e9 is a relative error of roughly
    // 2e-4.
    expectAll(point.getIntensity(), 1.f / (4.f * kPi * FLT_EPSILON * FLT_EPSILON), 1e9f);

    SpotLight spot(2);
    spot.setTranslation({0.f, 0.f, 10.f, 0.f}, 0);
    spot.setIntensity({2.f, 2.f, 2.f, 2.f});
    EXPECT_FLOAT_EQ(spot.getRadius(), r);
    // A spot light divides by the area of a disk, pi * r * r, and not of a sphere. The intensity
    // of 2 that was set comes back unchanged as its power.
    expectAll(spot.getIntensity(), 2.f / (kPi * r * r), 1e-2f);
    expectAll(spot.getPower(3), 2.f, 0.f);
    spot.setAngleOfProjection(0.1f);
    EXPECT_FLOAT_EQ(spot.getRadius(), std::tan(0.1f) * 10.f);
    // The angle is floored before the tangent is taken, so a negative one gives a tiny positive
    // radius.
    spot.setAngleOfProjection(-1.f);
    EXPECT_FLOAT_EQ(spot.getRadius(), std::tan(FLT_EPSILON) * 10.f);
    spot.setScale({3.f, 3.f, 3.f, 1.f}, 0);
    EXPECT_EQ(spot.getScale(0).x, 1.f);
}

TEST(NextLights, BoxesAndPower)
{
    SphereLight sphere(0);
    sphere.setRadius(1.f);
    sphere.setTranslation({1.f, 2.f, 3.f, 0.f}, 0);
    // Read before the scale is changed, to serve as the reference: surface 4 * pi at radius 1 and
    // intensity 1.
    const float4 p1 = sphere.getPower(1);
    expectBox(sphere.getWorldAabb(), {2.f, 3.f, 4.f, 0.f}, {0.f, 1.f, 2.f, 0.f});
    EXPECT_EQ(sphere.getWorldAabb().m_max.w, -FLT_MAX);
    EXPECT_EQ(sphere.getWorldAabb().m_min.w, FLT_MAX);
    // Scaling x alone enlarges the sphere on all three axes, because it stays round: the radius
    // becomes 2, the box reaches 2 from the centre, and the power grows by 2 * 2 = 4.
    sphere.setScale({2.f, 1.f, 1.f, 1.f}, 0);
    expectBox(sphere.getWorldAabb(), {3.f, 4.f, 5.f, 0.f}, {-1.f, 0.f, 1.f, 0.f});
    expectAll(sphere.getPower(1), 4.f * p1.x, 1e-4f);
    EXPECT_NEAR(p1.x, 4.f * kPi, 1e-5f);

    DiskLight disk(0);
    disk.setRadius(1.f);
    expectBox(disk.getWorldAabb(), {1.f, 1.f, 0.f, 0.f}, {-1.f, -1.f, 0.f, 0.f});
    expectAll(disk.getPower(8), kPi, 1e-5f);
    // A disk takes x and y scale separately and becomes an ellipse with half axes 2 and 3, whose
    // area is 6 * pi.
    disk.setScale({2.f, 3.f, 1.f, 1.f}, 0);
    expectAll(disk.getPower(8), 6.f * kPi, 1e-4f);
    // Turned a quarter about x, the disk stands in the xz-plane.
    disk.setQuaternion(Tarnel::qtSet({1.f, 0.f, 0.f, 0.f}, kPi / 2.f), 0);
    // The half axis of 3 has moved from y to z and the flat direction is now y, so the box has no
    // thickness there.
    expectBox(disk.getWorldAabb(), {2.f, 0.f, 3.f, 0.f}, {-2.f, 0.f, -3.f, 0.f});

    // Directional and environment lights have neither box nor power.
    DirectionalLight sun(0);
    EnvLight env(0);
    for (const LightBase* l : {static_cast<const LightBase*>(&sun), static_cast<const LightBase*>(&env)})
    {
        EXPECT_TRUE(l->getWorldAabb().isEmpty());
        expectAll(l->getPower(4), 0.f, 0.f);
    }
}

TEST(NextLights, IesAverageScalesDiskAndSpotPower)
{
    nexttest::TempDir dir;
    LogWriter& log = LogWriter::getInstance();
    // The log writer is one shared instance, so it is reset before use and again after the file is
    // read, to keep this path and filter out of other tests.
    log.reset();
    ASSERT_TRUE(log.setLogPath(dir.path().c_str()));
    log.addFilter(Tarnel::LOG_LIGHT);

    // A constant profile averages to its value; the profile image comes from
    // the common IES reader.
    std::istringstream ies("IESNA:LM-63-2002\nTILT=NONE\n1 -1 1 3 1 1 2 0 0 0\n1 1 100\n0 90 180\n0\n250 250 250\n");
    Tarnel::IESLightData data;
    data.loadFromData(ies, "const.ies");
    // The image comes from the library's own allocator, so it goes back there and must not be
    // freed with delete[].
    std::unique_ptr<float4[], void (*)(float4*)> image(data.toImageMap({16, 8}), [](float4* p) {
        Tarnel::DefaultAllocator::getInstance().deallocate(p);
    });
    MemTexture flat(16, 8, std::vector<float4>(image.get(), image.get() + 16 * 8));
    const float value = flat.m_texels[0].x;
    ASSERT_GT(value, 0.f);
    for (const float4& t : flat.m_texels) ASSERT_EQ(t.x, value);

    DiskLight disk(7);
    disk.setRadius(1.f);
    disk.setIesTexture(&flat);
    // Area pi times the profile's average. The argument is the number of samples per axis, so 4
    // leads to the 16 reads counted next.
    EXPECT_NEAR(disk.getPower(4).x, kPi * value, 1e-3f * value);
    EXPECT_EQ(flat.m_reads, 16);
    SpotLight spot(8);
    spot.setIesTexture(&flat);
    EXPECT_NEAR(spot.getPower(300).y, value, 1e-4f * value); // 300 held to 256 per axis
    EXPECT_EQ(flat.m_reads, 16 + 256 * 256);

    // Rows from the top: the hemisphere around +y reads only the upper half.
    std::vector<float4> split(4 * 4, float4{0.f, 0.f, 0.f, 0.f});
    // The first eight texels are rows 0 and 1 of the 4 x 4 image. The disk's power is 0 with only
    // these lit and pi once the image is inverted, so its samples fall in rows 2 and 3 alone.
    for (int i = 0; i < 8; ++i) split[static_cast<size_t>(i)] = {1.f, 1.f, 1.f, 1.f};
    MemTexture upper(4, 4, split);
    disk.setIesTexture(&upper);
    expectAll(disk.getPower(16), 0.f, 1e-6f);
    for (auto& t : upper.m_texels) t = {1.f - t.x, 1.f - t.y, 1.f - t.z, 1.f - t.w};
    expectAll(disk.getPower(16), kPi, 1e-5f);
    // A texture without texels counts as none.
    MemTexture empty(0, 0, {});
    // With a resolution of 0 x 0 a lookup would throw in at(), so the power has to be found
    // without reading the texture: the plain area, pi.
    disk.setIesTexture(&empty);
    expectAll(disk.getPower(2), kPi, 1e-5f);

    const std::string text = nexttest::readFile(dir.file("tarnelnext.log"));
    EXPECT_NE(text.find("DiskLight IES getpower: 7\n"), std::string::npos);
    EXPECT_NE(text.find("SpotLight IES getpower: 8\n"), std::string::npos);
    log.reset();

    // Used textures: marked resident once, never materials.
    std::set<const void*> materials, textures;
    disk.setIesTexture(&flat);
    disk.getUsedMaterials(materials, textures);
    EXPECT_TRUE(flat.isResident());
    EXPECT_EQ(textures.count(&flat), 1u);
    EXPECT_TRUE(materials.empty());
}

TEST(NextLights, EnvironmentLookup)
{
    EnvLight env(0);
    // Without a texture the lookup returns magenta with w = 100, a result that stands out in a
    // picture.
    const float4 none = env.fetch({0.f, 1.f, 0.f, 0.f});
    EXPECT_TRUE(none.x == 1.f && none.y == 0.f && none.z == 1.f && none.w == 100.f);

    // Texel (x, y) holds (x, y, 0): the lookup shows where it read.
    std::vector<float4> texels;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) texels.push_back({static_cast<float>(x), static_cast<float>(y), 0.f, 0.f});
    MemTexture tex(5, 3, texels);
    env.setTexture(&tex);
    env.setIntensity({2.f, 3.f, 4.f, 5.f});
    // The angle around y gives u: +z is 0, +x 0.25, -z 0.5, -x 0.75. Height gives v, from 0 at the
    // top to 1 at the bottom. Directions need not have unit length, and the zero vector still maps
    // to a defined place.
    const struct
    {
        float4 dir;
        float u, v;
    } rows[] = {{{0.f, 1.f, 0.f, 0.f}, 0.f, 0.f},       {{0.f, 0.f, 1.f, 0.f}, 0.f, 0.5f},
                {{1.f, 0.f, 0.f, 0.f}, 0.25f, 0.5f},    {{0.f, 0.f, -3.f, 0.f}, 0.5f, 0.5f},
                {{-1.f, 0.f, 0.f, 0.f}, 0.75f, 0.5f},   {{0.f, -2.f, 0.f, 0.f}, 0.f, 1.f},
                {{0.f, 0.f, 0.f, 0.f}, 0.f, 0.5f}};
    for (const auto& r : rows)
    {
        const float4 c = env.fetch(r.dir);
        // u spans the 4 steps between 5 columns. For +x, u = 0.25 reads column 1, and the
        // intensity of 2 makes it 2; v = 0.5 over 2 steps reads row 1, and the intensity of 3
        // makes it 3.
        EXPECT_NEAR(c.x, 2.f * r.u * 4.f, 1e-4f) << r.dir.x << " " << r.dir.y << " " << r.dir.z;
        EXPECT_NEAR(c.y, 3.f * r.v * 2.f, 1e-4f) << r.dir.x << " " << r.dir.y << " " << r.dir.z;
        EXPECT_EQ(c.w, 100.f);
    }
    // A mipmapped texture is used but not made resident.
    std::set<const void*> materials, textures;
    tex.setMipmapped(true);
    env.getUsedMaterials(materials, textures);
    EXPECT_EQ(textures.count(&tex), 1u);
    EXPECT_FALSE(tex.isResident());
    env.setOverride(IBL_OVERRIDE_BACKGROUND, &env);
    env.setOverride(9, &env);
    EXPECT_EQ(env.getOverride(1), &env);
    // An index outside the override slots is ignored when set and gives null when asked for.
    EXPECT_EQ(env.getOverride(9), nullptr);
}

TEST(NextLights, SampledPdfMatchesGetPdf)
{
    const float4 x = {0.3f, -4.f, 0.5f, 0.f};
    const float4 n = {0.f, 1.f, 0.f, 0.f};
    SphereLight sphere(0);
    sphere.setRadius(0.5f);
    DiskLight disk(0);
    disk.setRadius(0.75f);
    disk.setQuaternion(Tarnel::qtSet({1.f, 0.f, 0.f, 0.f}, -kPi / 2.f), 0); // facing -y
    for (LightBase* l : {static_cast<LightBase*>(&sphere), static_cast<LightBase*>(&disk)})
    {
        l->setTranslation({0.f, 1.f, 0.f, 0.f}, 0);
        l->setIntensity({5.f, 6.f, 7.f, 8.f});
        for (const Tarnel::float3 xi : {Tarnel::float3{0.1f, 0.2f, 0.f}, Tarnel::float3{0.7f, 0.9f, 0.f}})
        {
            float4 toLight = {};
            // Starts negative so that a sample call that leaves the pdf untouched fails the check
            // for a positive value.
            float pdf = -1.f;
            const float4 e = l->sample(n, x, xi, toLight, pdf, 0.f, 0.f);
            // The returned light is the plain intensity, not yet divided by the pdf.
            EXPECT_EQ(e.y, 6.f);
            EXPECT_GT(pdf, 0.f);
            EXPECT_NEAR(l->getPdf(n, x, toLight), pdf, 1e-3f * pdf);
            // The sampled point lies on the light.
            const float4 p = x + toLight - l->getTranslation(0);
            // toLight is not normalised: it runs from x to the sampled point itself. Relative to
            // the light's centre that point is 0.5 away for the sphere and in the plane y = 0 for
            // the turned disk.
            if (l == &sphere)
                EXPECT_NEAR(Tarnel::length3(p), 0.5f, 1e-5f);
            else
                EXPECT_NEAR(p.y, 0.f, 1e-5f);
        }
    }
    DirectionalLight sun(0);
    float4 toLight = {};
    float pdf = 0.f;
    sun.sample(n, x, {0.5f, 0.5f, 0.f}, toLight, pdf, 10.f, 0.f);
    EXPECT_NEAR(toLight.z, -10.f, 1e-5f);
    EXPECT_EQ(pdf, 1.f);
    // Sampling a directional light gives pdf 1, yet getPdf gives 0, because a direction chosen by
    // other means has no chance of hitting a single exact direction.
    EXPECT_EQ(sun.getPdf(n, x, toLight), 0.f);
    EnvLight env(0);
    // Marker values that must survive: sampling the environment light on the host returns zero and
    // leaves both outputs as they were.
    toLight = {1.f, 2.f, 3.f, 4.f};
    pdf = 9.f;
    const float4 none = env.sample(n, x, {0.5f, 0.5f, 0.f}, toLight, pdf, 10.f, 0.f);
    EXPECT_TRUE(none.x == 0.f && toLight.y == 2.f && pdf == 9.f);
}
} // namespace lighttest
