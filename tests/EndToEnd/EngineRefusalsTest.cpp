// Hostile input through kzr* calls, met by both engines on the CPU and on
// OpenCL: one table of cases with the engine as a column, each case with the
// status both engines give (so the table shows that they agree), and after
// every case a render of good input that must succeed. Every test runs in a
// process of its own (the program registers its tests one by one), so that a
// case that ends the process fails alone.
//
// Beside the table: an abort of a long render returns the abort status at
// once, a point light at and near the camera gives the first engine's
// picture, and the second engine's previews count the samples they trace.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <Kaltor.h>

#include "BoxScene.h"
#include "KzrCheck.h"
#include "KzrRenderSupport.h"
#include "OpenClDevice.h"
#include "SampleContext.h"

// A frame buffer of 65536 x 65536 pixels asks for 64 GiB: the allocation
// must fail as a status, not end the sanitised process.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options()
{
    return "allocator_may_return_null=1";
}

namespace
{
constexpr kzr_status kAborted = static_cast<kzr_status>(-29);
// What a case returns when its render succeeded but wrote a value that is not
// finite.
constexpr kzr_status kNotFinite = static_cast<kzr_status>(-1000);
// What a case returns when a refused call left its change stored.
constexpr kzr_status kRefusalKept = static_cast<kzr_status>(-1001);

struct Engine
{
    const char* name;
    const char* path;
    bool opencl;
};

const Engine kEngines[] = {
    {"First", TARNEL64_PATH, false},
    {"FirstOpenCl", TARNEL64_PATH, true},
    {"Second", ZEPHANE64_PATH, false},
    {"SecondOpenCl", ZEPHANE64_PATH, true},
};

void PrintTo(const Engine& engine, std::ostream* out) { *out << engine.name; }

// A context on one engine and device, and a folder of its own for files.
class Host
{
public:
    explicit Host(const Engine& engine) : engine(engine)
    {
        const int plugin = kzrRegisterPlugin(engine.path);
        if (plugin < 0)
            throw std::runtime_error("the engine does not load");
        owner = std::make_unique<sample::SampleContext>(plugin, 4, engine.opencl);
        context = owner->get();
        char pattern[] = "/tmp/kzr-refusals-XXXXXX";
        if (!::mkdtemp(pattern))
            throw std::runtime_error("no folder");
        folder = pattern;
    }
    ~Host()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    template <class Handle>
    Handle keep(Handle object)
    {
        return object ? owner->keep(object) : object;
    }
    std::string path(const char* name) const { return folder + "/" + name; }

    kzr_scene_t scene()
    {
        kzr_scene_t s = nullptr;
        KZR_CHECK(context, kzrContextCreateScene(context, &s));
        owner->keepScene(s);
        KZR_CHECK(context, kzrContextSetScene(context, s));
        kzr_camera_t camera = nullptr;
        KZR_CHECK(context, kzrContextCreateCamera(context, &camera));
        keep(camera);
        KZR_CHECK(context, kzrCameraLookAt(camera, 0, 0, 5, 0, 0, 0, 0, 1, 0));
        KZR_CHECK(context, kzrCameraSetSensorSize(camera, 36, 36));
        KZR_CHECK(context, kzrCameraSetFocalLength(camera, 50));
        KZR_CHECK(context, kzrSceneSetCamera(s, camera));
        return s;
    }

    // A 2 x 2 quad at z = 0 facing the camera.
    kzr_shape_t quad()
    {
        const float vertices[] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
        const int indices[] = {0, 1, 2, 3};
        const int faces[] = {4};
        kzr_shape_t mesh = nullptr;
        KZR_CHECK(context, kzrContextCreateMesh(context, vertices, 4, 12, nullptr, 0, 0, nullptr, 0, 0, indices, 4,
                                                nullptr, 0, nullptr, 0, faces, 1, &mesh));
        return keep(mesh);
    }

    kzr_light_t pointLight(kzr_scene_t s, float x, float y, float z, float power)
    {
        kzr_light_t light = nullptr;
        KZR_CHECK(context, kzrContextCreatePointLight(context, &light));
        keep(light);
        const float place[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
        KZR_CHECK(context, kzrLightSetTransform(light, 0, place));
        KZR_CHECK(context, kzrPointLightSetRadiantPower3f(light, power, power, power));
        KZR_CHECK(context, kzrSceneAttachLight(s, light));
        return light;
    }

    // Renders `samples` samples into a new colour frame buffer of side x side
    // (and one for `aov`) and returns the status; `pixels` gets the resolved
    // values of the output `aov`.
    kzr_status render(uint32_t side, uint32_t samples, std::vector<float>* pixels = nullptr,
                      kzr_aov aov = KZR_AOV_COLOR)
    {
        const endtoend::ColourTarget colour = endtoend::bindColourTarget(*owner, side, side);
        const endtoend::ColourTarget target =
            aov == KZR_AOV_COLOR ? colour : endtoend::bindColourTarget(*owner, side, side, aov);
        KZR_CHECK(context, kzrContextSetParameterByKey1u(context, KZR_CONTEXT_ITERATIONS, samples));
        KZR_CHECK(context, kzrFrameBufferClear(colour.colour));
        KZR_CHECK(context, kzrFrameBufferClear(target.colour));
        const kzr_status status = kzrContextRender(context);
        if (status != KZR_SUCCESS || !pixels)
            return status;
        pixels->assign(size_t{side} * side * 4, -1.0f);
        KZR_CHECK(context, kzrContextResolveFrameBuffer(context, target.colour, target.resolved, 1));
        KZR_CHECK(context, kzrFrameBufferGetInfo(target.resolved, KZR_FRAMEBUFFER_DATA, pixels->size() * sizeof(float),
                                                 pixels->data(), nullptr));
        return status;
    }

    // A lit quad rendered at 8 x 8: good input the context must still take.
    kzr_status goodRender()
    {
        kzr_scene_t s = scene();
        KZR_CHECK(context, kzrSceneAttachShape(s, quad()));
        pointLight(s, 0, 0, 2, 20);
        return render(8, 1);
    }

    std::string lastError() const { return endtoend::lastError(context); }

    const Engine& engine;
    std::unique_ptr<sample::SampleContext> owner;
    kzr_context_t context = nullptr;
    std::string folder;
};

// ---- The table ----

struct Case
{
    const char* name;
    kzr_status expected;
    std::function<kzr_status(Host&)> run;
};

kzr_status imageFrom(Host& host, const std::string& path)
{
    kzr_image_t image = nullptr;
    const kzr_status status = kzrContextCreateImageFromFile(host.context, path.c_str(), &image);
    host.keep(image);
    return status;
}

kzr_status lutFrom(Host& host, const std::string& path)
{
    kzr_lut_t lut = nullptr;
    const kzr_status status = kzrContextCreateLUTFromFile(host.context, path.c_str(), &lut);
    host.keep(lut);
    return status;
}

std::string fifo(Host& host, const char* name)
{
    const std::string path = host.path(name);
    if (::mkfifo(path.c_str(), 0600) != 0)
        throw std::runtime_error("no FIFO");
    return path;
}

std::string folder(Host& host, const char* name)
{
    const std::string path = host.path(name);
    std::filesystem::create_directory(path);
    return path;
}

kzr_status frameBufferOf(Host& host, kzr_framebuffer_format format, uint32_t side = 16)
{
    const kzr_framebuffer_desc desc = {side, side};
    kzr_framebuffer_t fb = nullptr;
    const kzr_status status = kzrContextCreateFrameBuffer(host.context, format, &desc, &fb);
    host.keep(fb);
    return status;
}

kzr_status transformOf(Host& host, const float (&m)[16])
{
    kzr_scene_t s = host.scene();
    kzr_shape_t mesh = host.quad();
    KZR_CHECK(host.context, kzrSceneAttachShape(s, mesh));
    const kzr_status status = kzrShapeSetTransform(mesh, 0, m);
    const kzr_status rendered = host.render(8, 1);
    return status != KZR_SUCCESS ? status : rendered;
}

// An emissive quad of the given colour rendered at 16 x 16: success only when
// every value is finite.
kzr_status emissiveQuad(Host& host, float value)
{
    kzr_scene_t s = host.scene();
    kzr_shape_t mesh = host.quad();
    kzr_material_system_t system = nullptr;
    KZR_CHECK(host.context, kzrContextCreateMaterialSystem(host.context, 0, &system));
    host.keep(system);
    kzr_material_node_t emissive = nullptr;
    KZR_CHECK(host.context, kzrMaterialSystemCreateNode(system, KZR_MATERIAL_NODE_EMISSIVE, &emissive));
    host.keep(emissive);
    const kzr_status set = kzrMaterialNodeSetInputFByKey(emissive, KZR_MATERIAL_INPUT_COLOR, value, value, value, 1);
    if (set != KZR_SUCCESS)
        return set;
    KZR_CHECK(host.context, kzrShapeSetMaterial(mesh, emissive));
    KZR_CHECK(host.context, kzrSceneAttachShape(s, mesh));
    std::vector<float> pixels;
    const kzr_status status = host.render(16, 4, &pixels);
    if (status != KZR_SUCCESS)
        return status;
    bool finite = true;
    for (float v : pixels)
        finite = finite && std::isfinite(v);
    return finite ? KZR_SUCCESS : kNotFinite;
}

// An output the engine has no channel for is refused, and the refusal leaves
// no binding behind: the output reads back unbound, and the frame buffer
// still renders and resolves as the colour output.
kzr_status unknownOutput(Host& host)
{
    const kzr_aov unknown = static_cast<kzr_aov>(1000);
    const kzr_framebuffer_desc desc = {8, 8};
    kzr_framebuffer_t colour = nullptr;
    kzr_framebuffer_t resolved = nullptr;
    KZR_CHECK(host.context, kzrContextCreateFrameBuffer(host.context, {4, KZR_COMPONENT_TYPE_FLOAT32}, &desc, &colour));
    host.keep(colour);
    KZR_CHECK(host.context, kzrContextCreateFrameBuffer(host.context, {4, KZR_COMPONENT_TYPE_FLOAT32}, &desc, &resolved));
    host.keep(resolved);
    const kzr_status status = kzrContextSetAOV(host.context, unknown, colour);
    kzr_framebuffer_t bound = resolved;
    KZR_CHECK(host.context, kzrContextGetAOV(host.context, unknown, &bound));
    if (bound != nullptr)
        return kRefusalKept;
    kzr_scene_t s = host.scene();
    KZR_CHECK(host.context, kzrSceneAttachShape(s, host.quad()));
    host.pointLight(s, 0, 0, 2, 20);
    KZR_CHECK(host.context, kzrContextSetAOV(host.context, KZR_AOV_COLOR, colour));
    KZR_CHECK(host.context, kzrContextSetParameterByKey1u(host.context, KZR_CONTEXT_ITERATIONS, 1));
    KZR_CHECK(host.context, kzrContextRender(host.context));
    KZR_CHECK(host.context, kzrContextResolveFrameBuffer(host.context, colour, resolved, 1));
    return status;
}

kzr_status meshWithVertexCount(Host& host, size_t count)
{
    const float vertices[] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
    const int indices[] = {0, 1, 2, 3};
    const int faces[] = {4};
    kzr_shape_t mesh = nullptr;
    const kzr_status status = kzrContextCreateMesh(host.context, vertices, count, 12, nullptr, 0, 0, nullptr, 0, 0,
                                                   indices, 4, nullptr, 0, nullptr, 0, faces, 1, &mesh);
    host.keep(mesh);
    return status;
}

const float kInf = std::numeric_limits<float>::infinity();
const float kNan = std::numeric_limits<float>::quiet_NaN();

const Case kCases[] = {
    {"ImageMissing", KZR_ERROR_IO_ERROR, [](Host& h) { return imageFrom(h, h.path("none.png")); }},
    {"ImageFifo", KZR_ERROR_IO_ERROR, [](Host& h) { return imageFrom(h, fifo(h, "fifo.png")); }},
    {"ImageDevice", KZR_ERROR_UNSUPPORTED_IMAGE_FORMAT, [](Host& h) { return imageFrom(h, "/dev/zero"); }},
    {"ImageFolder", KZR_ERROR_IO_ERROR, [](Host& h) { return imageFrom(h, folder(h, "folder.png")); }},
    {"LutMissing", KZR_ERROR_INVALID_PARAMETER, [](Host& h) { return lutFrom(h, h.path("none.cube")); }},
    {"LutFifo", KZR_ERROR_INVALID_PARAMETER, [](Host& h) { return lutFrom(h, fifo(h, "fifo.cube")); }},
    {"LutDevice", KZR_ERROR_INVALID_PARAMETER, [](Host& h) { return lutFrom(h, "/dev/zero"); }},
    {"LutFolder", KZR_ERROR_INVALID_PARAMETER, [](Host& h) { return lutFrom(h, folder(h, "folder.cube")); }},
    {"FrameBufferNoComponents", KZR_ERROR_UNSUPPORTED_IMAGE_FORMAT,
     [](Host& h) { return frameBufferOf(h, {0, KZR_COMPONENT_TYPE_FLOAT32}); }},
    {"FrameBufferFiveComponents", KZR_ERROR_UNSUPPORTED_IMAGE_FORMAT,
     [](Host& h) { return frameBufferOf(h, {5, KZR_COMPONENT_TYPE_FLOAT32}); }},
    {"FrameBufferAllComponents", KZR_ERROR_UNSUPPORTED_IMAGE_FORMAT,
     [](Host& h) { return frameBufferOf(h, {0xFFFFFFFFu, KZR_COMPONENT_TYPE_FLOAT32}); }},
    {"FrameBufferType0", KZR_ERROR_UNSUPPORTED_IMAGE_FORMAT, [](Host& h) { return frameBufferOf(h, {4, 0}); }},
    {"FrameBufferType99", KZR_ERROR_UNSUPPORTED_IMAGE_FORMAT, [](Host& h) { return frameBufferOf(h, {4, 99}); }},
    {"FrameBufferBytes", KZR_ERROR_UNSUPPORTED_IMAGE_FORMAT,
     [](Host& h) { return frameBufferOf(h, {4, KZR_COMPONENT_TYPE_UINT8}); }},
    {"FrameBufferTooLarge", KZR_ERROR_OUT_OF_VIDEO_MEMORY,
     [](Host& h) { return frameBufferOf(h, {4, KZR_COMPONENT_TYPE_FLOAT32}, 65536); }},
    {"FrameBufferHalf", KZR_SUCCESS,
     [](Host& h) {
         // Half floats are taken and read back in their own format.
         const kzr_framebuffer_desc desc = {8, 8};
         kzr_framebuffer_t fb = nullptr;
         KZR_CHECK(h.context, kzrContextCreateFrameBuffer(h.context, {4, KZR_COMPONENT_TYPE_FLOAT16}, &desc, &fb));
         h.keep(fb);
         size_t size = 0;
         std::vector<uint16_t> data(8 * 8 * 4 + 16, 0xABCD);
         const kzr_status status =
             kzrFrameBufferGetInfo(fb, KZR_FRAMEBUFFER_DATA, data.size() * 2, data.data(), &size);
         if (size != 8 * 8 * 4 * 2 || data[8 * 8 * 4] != 0xABCD || data[0] != 0)
             return kNotFinite;
         return status;
     }},
    {"TransformZeroScale", KZR_ERROR_INVALID_PARAMETER,
     [](Host& h) { return transformOf(h, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}); }},
    {"TransformHugeScale", KZR_SUCCESS,
     [](Host& h) { return transformOf(h, {1e30f, 0, 0, 0, 0, 1e30f, 0, 0, 0, 0, 1e30f, 0, 0, 0, 0, 1}); }},
    {"MeshVertexCount2Pow31", KZR_ERROR_INVALID_PARAMETER,
     [](Host& h) { return meshWithVertexCount(h, size_t{1} << 31); }},
    {"MeshVertexCount2Pow32Plus4", KZR_ERROR_INVALID_PARAMETER,
     [](Host& h) { return meshWithVertexCount(h, (size_t{1} << 32) + 4); }},
    {"EmissionInfinite", KZR_SUCCESS, [](Host& h) { return emissiveQuad(h, kInf); }},
    {"EmissionNan", KZR_SUCCESS, [](Host& h) { return emissiveQuad(h, kNan); }},
    {"Emission1e38", KZR_SUCCESS, [](Host& h) { return emissiveQuad(h, 1e38f); }},
    {"OutputUnknown", KZR_ERROR_INTERNAL_ERROR, unknownOutput},
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class EngineRefusals : public ::testing::TestWithParam<std::tuple<Case, Engine>>
{
};

TEST_P(EngineRefusals, StatusAndAUsableContext)
{
    const Case& c = std::get<0>(GetParam());
    const Engine& engine = std::get<1>(GetParam());
    if (engine.opencl && !endtoend::openClOffered())
        GTEST_SKIP() << "no OpenCL device is offered as a GPU";
    Host host(engine);
    if (engine.opencl)
    {
        ASSERT_NO_FATAL_FAILURE(endtoend::expectOpenClDevice(host.context));
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(c.run(host), c.expected) << host.lastError();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60)) << "the case hangs";
    EXPECT_EQ(host.goodRender(), KZR_SUCCESS) << host.lastError();
    EXPECT_EQ(host.owner->release(), KZR_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Table, EngineRefusals, ::testing::Combine(::testing::ValuesIn(kCases),
                                                                   ::testing::ValuesIn(kEngines)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

// ---- Beside the table ----

class EngineRuns : public ::testing::TestWithParam<Engine>
{
protected:
    void SetUp() override
    {
        if (GetParam().opencl && !endtoend::openClOffered())
            GTEST_SKIP() << "no OpenCL device is offered as a GPU";
        host = std::make_unique<Host>(GetParam());
        if (GetParam().opencl)
        {
            ASSERT_NO_FATAL_FAILURE(endtoend::expectOpenClDevice(host->context));
        }
    }
    void TearDown() override
    {
        if (host)
        {
            EXPECT_EQ(host->owner->release(), KZR_SUCCESS);
        }
    }
    std::unique_ptr<Host> host;
};

// An abort of a render of a million iterations returns the abort status
// within a few passes, and the next render works. (The bound is generous:
// this is no speed test, the unmended render took many seconds.)
TEST_P(EngineRuns, AbortEndsAMillionIterationsAtOnce)
{
    const kzr_context_t context = host->context;
    sample::buildBoxScene(*host->owner, 32, 32);
    const endtoend::ColourTarget target = endtoend::bindColourTarget(*host->owner, 32, 32);
    KZR_CHECK(context, kzrContextSetParameterByKey1u(context, KZR_CONTEXT_ITERATIONS, 1));
    ASSERT_EQ(kzrContextRender(context), KZR_SUCCESS) << host->lastError(); // programs built, scene compiled
    KZR_CHECK(context, kzrContextSetParameterByKey1u(context, KZR_CONTEXT_ITERATIONS, 1000000));
    std::chrono::steady_clock::time_point aborted;
    std::thread aborter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        aborted = std::chrono::steady_clock::now();
        EXPECT_EQ(kzrContextAbortRender(context), KZR_SUCCESS);
    });
    EXPECT_EQ(kzrContextRender(context), kAborted) << host->lastError();
    const auto returned = std::chrono::steady_clock::now();
    aborter.join();
    const auto latency = std::chrono::duration_cast<std::chrono::milliseconds>(returned - aborted);
    RecordProperty("abort_latency_ms", std::to_string(latency.count()));
    EXPECT_LT(latency, std::chrono::seconds(10));

    KZR_CHECK(context, kzrFrameBufferClear(target.colour));
    KZR_CHECK(context, kzrContextSetParameterByKey1u(context, KZR_CONTEXT_ITERATIONS, 1));
    EXPECT_EQ(kzrContextRender(context), KZR_SUCCESS) << host->lastError();
}

// Mean of the colour channels of the lit pixels and of all pixels.
double colourMean(const std::vector<float>& pixels)
{
    double sum = 0;
    for (size_t i = 0; i < pixels.size(); i += 4)
        sum += pixels[i] + pixels[i + 1] + pixels[i + 2];
    return sum / double(pixels.size() / 4 * 3);
}

// A head lamp: a point light at and near the eye over a floor seen at a
// slant. Every value is finite, and the second engine's picture has the
// first engine's brightness as the light comes to the eye.
std::vector<double> headLampMeans(const Engine& engine, const std::vector<float>& offsets)
{
    std::vector<double> means;
    for (float offset : offsets)
    {
        Host host(engine);
        kzr_scene_t s = nullptr;
        KZR_CHECK(host.context, kzrContextCreateScene(host.context, &s));
        host.owner->keepScene(s);
        KZR_CHECK(host.context, kzrContextSetScene(host.context, s));
        kzr_camera_t camera = nullptr;
        KZR_CHECK(host.context, kzrContextCreateCamera(host.context, &camera));
        host.keep(camera);
        KZR_CHECK(host.context, kzrCameraLookAt(camera, 0, 2, 4, 0, 0, 0, 0, 1, 0));
        KZR_CHECK(host.context, kzrCameraSetSensorSize(camera, 36, 36));
        KZR_CHECK(host.context, kzrCameraSetFocalLength(camera, 50));
        KZR_CHECK(host.context, kzrSceneSetCamera(s, camera));
        const float floor[] = {-20, 0, 20, 20, 0, 20, 20, 0, -20, -20, 0, -20};
        const int indices[] = {0, 1, 2, 3};
        const int faces[] = {4};
        kzr_shape_t mesh = nullptr;
        KZR_CHECK(host.context, kzrContextCreateMesh(host.context, floor, 4, 12, nullptr, 0, 0, nullptr, 0, 0,
                                                     indices, 4, nullptr, 0, nullptr, 0, faces, 1, &mesh));
        host.keep(mesh);
        kzr_material_system_t system = nullptr;
        KZR_CHECK(host.context, kzrContextCreateMaterialSystem(host.context, 0, &system));
        host.keep(system);
        kzr_material_node_t diffuse = nullptr;
        KZR_CHECK(host.context, kzrMaterialSystemCreateNode(system, KZR_MATERIAL_NODE_DIFFUSE, &diffuse));
        host.keep(diffuse);
        KZR_CHECK(host.context, kzrMaterialNodeSetInputFByKey(diffuse, KZR_MATERIAL_INPUT_COLOR, 0.5f, 0.5f, 0.5f, 1));
        KZR_CHECK(host.context, kzrShapeSetMaterial(mesh, diffuse));
        KZR_CHECK(host.context, kzrSceneAttachShape(s, mesh));
        // Beside the eye, out of the view.
        host.pointLight(s, offset, 2, 4, 50);
        KZR_CHECK(host.context, kzrContextSetParameterByKey1u(host.context, KZR_CONTEXT_MAX_RECURSION, 1));
        std::vector<float> pixels;
        EXPECT_EQ(host.render(32, 64, &pixels), KZR_SUCCESS) << host.lastError();
        for (float v : pixels)
            if (!std::isfinite(v))
            {
                ADD_FAILURE() << engine.name << ": a value that is not finite at offset " << offset;
                break;
            }
        means.push_back(colourMean(pixels));
        EXPECT_EQ(host.owner->release(), KZR_SUCCESS);
    }
    return means;
}

TEST(HeadLamp, PointLightAtTheEyeMatchesTheFirstEngine)
{
    const std::vector<float> offsets = {0.0f, 0.001f, 0.1f};
    const std::vector<double> first = headLampMeans(kEngines[0], offsets);
    std::vector<const Engine*> seconds = {&kEngines[2]};
    if (endtoend::openClOffered())
        seconds.push_back(&kEngines[3]);
    for (const Engine* engine : seconds)
    {
        const std::vector<double> second = headLampMeans(*engine, offsets);
        for (size_t i = 0; i < offsets.size(); ++i)
        {
            SCOPED_TRACE(std::string(engine->name) + " at offset " + std::to_string(offsets[i]));
            EXPECT_GT(first[i], 0.0);
            EXPECT_NEAR(second[i], first[i], 0.1 * first[i]);
        }
    }
}

// The second engine's previews trace one sample per pixel and pass: an image
// of N iterations resolves to the one of one iteration (a sphere under a
// light, shown by its normals: the 64 iterations of two passes differ from
// one only by where the second sample falls in each pixel), and the shading
// normal output holds (n + 1) / 2 where the view meets the sphere.
struct Preview
{
    const char* integrator;
    kzr_aov aov;
};

class Previews : public ::testing::TestWithParam<Preview>
{
};

std::vector<float> previewImage(const Preview& preview, uint32_t iterations)
{
    Host host(kEngines[3]);
    endtoend::expectOpenClDevice(host.context);
    KZR_CHECK(host.context,
              kzrContextSetParameterByKeyString(host.context, KZR_CONTEXT_GPUINTEGRATOR, preview.integrator));
    // A sphere before the camera, shown by its normals, and a light.
    kzr_scene_t s = host.scene();
    KZR_CHECK(host.context, kzrSceneAttachShape(s, sample::createSphere(*host.owner, 0, 0, 0, 1)));
    host.pointLight(s, 2, 2, 4, 50);
    KZR_CHECK(host.context,
              kzrContextSetParameterByKey1u(host.context, KZR_CONTEXT_RENDER_MODE, KZR_RENDER_MODE_NORMAL));
    std::vector<float> pixels;
    EXPECT_EQ(host.render(64, iterations, &pixels, preview.aov), KZR_SUCCESS) << host.lastError();
    EXPECT_EQ(host.owner->release(), KZR_SUCCESS);
    return pixels;
}

TEST_P(Previews, IterationsResolveToTheOneIterationImage)
{
    if (!endtoend::openClOffered())
        GTEST_SKIP() << "no OpenCL device is offered as a GPU";
    const std::vector<float> one = previewImage(GetParam(), 1);
    const double reference = colourMean(one);
    EXPECT_GT(reference, 0.01);
    if (GetParam().aov == KZR_AOV_SHADING_NORMAL)
    {
        // The centre of the view meets the sphere head on: n = (0, 0, 1).
        const float* centre = &one[(size_t{32} * 64 + 32) * 4];
        EXPECT_NEAR(centre[0], 0.5f, 0.05f);
        EXPECT_NEAR(centre[1], 0.5f, 0.05f);
        EXPECT_NEAR(centre[2], 1.0f, 0.05f);
    }
    for (uint32_t iterations : {4u, 64u})
    {
        SCOPED_TRACE(iterations);
        EXPECT_NEAR(colourMean(previewImage(GetParam(), iterations)), reference, 0.01 * reference);
    }
}

INSTANTIATE_TEST_SUITE_P(Integrators, Previews,
                         ::testing::Values(Preview{"gpudebug", KZR_AOV_COLOR}, Preview{"gpudiffuse", KZR_AOV_COLOR},
                                           Preview{"gpuraycasttest", KZR_AOV_COLOR},
                                           Preview{"gpudebug", KZR_AOV_SHADING_NORMAL},
                                           Preview{"gpudiffuse", KZR_AOV_SHADING_NORMAL}),
                         [](const auto& info) {
                             std::string name = info.param.integrator;
                             if (info.param.aov == KZR_AOV_SHADING_NORMAL)
                                 name += "_ShadingNormal";
                             return name;
                         });

// A context asked for a GPU that is not present (GPU 15: no run has sixteen)
// has nothing to render on: both engines refuse it as unsupported rather
// than make a context whose renders draw nothing and succeed.
TEST(MissingDevice, ContextOnAnAbsentGpuIsRefused)
{
    for (const char* path : {TARNEL64_PATH, ZEPHANE64_PATH})
    {
        SCOPED_TRACE(path);
        int plugin = kzrRegisterPlugin(path);
        ASSERT_GE(plugin, 0);
        kzr_context_t context = nullptr;
        EXPECT_EQ(kzrCreateContext(KZR_API_VERSION, &plugin, 1, KZR_CREATION_FLAGS_ENABLE_GPU15, nullptr, nullptr,
                                   &context),
                  KZR_ERROR_UNSUPPORTED);
        EXPECT_EQ(context, nullptr);
        if (context)
            kzrObjectDelete(context);
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, EngineRuns, ::testing::ValuesIn(kEngines),
                         [](const auto& info) { return std::string(info.param.name); });
} // namespace
