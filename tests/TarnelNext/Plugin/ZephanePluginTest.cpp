// The second engine as a host meets it: registered with the core by path,
// contexts created on the CPU and on OpenCL (PoCL standing in for a GPU
// with KVN_CPU_AS_GPU=1), what Initialize publishes on the context, and
// the first render calls.
#include <gtest/gtest.h>

#include <Kaltor.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Drives the engine through the core's C calls, with one plugin id shared by the suite and a fresh
// cache folder for each test. The suite set-up sets the environment and registers the plugin, a
// test then calls create(), and text(), hasDeviceName() and pointer() read back what the context
// publishes. Those queries need a live context, so the tests check the status of create() before
// going on. TearDown deletes the context first and its folder afterwards; objects made from the
// context are deleted by the test itself before that.
constexpr uint32_t kClContextKey = 0x3001;

// Holds at most one context per test in m_context. A test that deletes it early must set the
// pointer back to null, or TearDown deletes the same object again.
class ZephanePlugin : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The last argument 0 keeps a value that is already set, so a run can choose either
        // variable from outside. Both are set before the registration, to be in place for whatever
        // reads them from then on.
        setenv("KVN_CPU_AS_GPU", "1", 0);
        setenv("POCL_CACHE_DIR", (std::string(KVN_TEST_KERNEL_CACHE) + "/pocl").c_str(), 0);
        s_plugin = kzrRegisterPlugin(ZEPHANE64_PATH);
    }

    void SetUp() override
    {
        // A negative id means that no plugin was registered. The fatal assertion skips the test
        // body, but TearDown still runs, with m_context null and m_folder empty.
        ASSERT_GE(s_plugin, 0);
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/zephane-plugin-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = pattern;
    }
    void TearDown() override
    {
        if (m_context)
        {
            EXPECT_EQ(kzrObjectDelete(m_context), KZR_SUCCESS);
        }
        // The overload with an error code does not throw, so a folder that cannot be removed does
        // not fail the test.
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
    }

    // Returns the status instead of asserting, so that the death test can use it inside an
    // expression. The cache path lies in m_folder and goes away with it. A second call overwrites
    // m_context, so the earlier context has to be deleted first.
    kzr_status create(kzr_creation_flags flags)
    {
        const kzr_int ids[] = {s_plugin};
        return kzrCreateContext(KZR_API_VERSION, ids, 1, flags, nullptr, (m_folder + "/cache").c_str(), &m_context);
    }

    // Asks for the size with a null buffer, then for the bytes. A failure gives a marker that is
    // not empty, which is why hasDeviceName() looks at the status before it looks at the text.
    std::string text(kzr_context_info key) const
    {
        size_t size = 0;
        if (kzrContextGetInfo(m_context, key, 0, nullptr, &size) != KZR_SUCCESS)
            return "<query failed>";
        // One zeroed byte beyond the reported size ends the string even if that size leaves out
        // the terminator; a reported size of 0 gives an empty string.
        std::vector<char> buffer(size + 1, '\0');
        if (kzrContextGetInfo(m_context, key, size, buffer.data(), &size) != KZR_SUCCESS)
            return "<query failed>";
        return buffer.data();
    }

    // The core answers an empty device name as no such device.
    bool hasDeviceName(kzr_context_info key) const
    {
        size_t size = 0;
        const kzr_status status = kzrContextGetInfo(m_context, key, 0, nullptr, &size);
        // Success and "unsupported" are the two accepted answers. Another status fails the test
        // and also counts as no device.
        EXPECT_TRUE(status == KZR_SUCCESS || status == KZR_ERROR_UNSUPPORTED) << status;
        return status == KZR_SUCCESS && !text(key).empty();
    }

    void* pointer(kzr_context_info key) const
    {
        // Starting from 1 rather than null means that a query which succeeds without writing
        // cannot pass for a published null pointer.
        void* value = reinterpret_cast<void*>(1);
        EXPECT_EQ(kzrContextGetInfo(m_context, key, sizeof value, &value, nullptr), KZR_SUCCESS);
        return value;
    }

    // Static because the plugin is registered once for the suite, while gtest builds a new fixture
    // object for each test.
    static inline int s_plugin = -1;
    std::string m_folder;
    kzr_context_t m_context = nullptr;
};

TEST_F(ZephanePlugin, CpuContextPublishesItsDevicesAndUserTextures)
{
    ASSERT_EQ(create(KZR_CREATION_FLAGS_ENABLE_CPU), KZR_SUCCESS);
    EXPECT_TRUE(hasDeviceName(KZR_CONTEXT_CPU_NAME));
    EXPECT_FALSE(hasDeviceName(KZR_CONTEXT_GPU0_NAME));
    EXPECT_EQ(pointer(static_cast<kzr_context_info>(kClContextKey)), nullptr);
    // rfind with start position 0 can match at the beginning only, so a result of 0 means that the
    // text starts with the prefix. For n = 2 the name in it ends in "______2".
    for (uint32_t n = 0; n < 4; ++n)
        EXPECT_EQ(text(KZR_CONTEXT_USER_TEXTURE_0 + n).rfind(
                      "static void Default_____KzrCustomMaterial______" + std::to_string(n) + "(float* a", 0),
                  0u);
    // SetUp made m_folder alone, so the cache folder inside it must have come from creating the
    // context.
    EXPECT_TRUE(std::filesystem::is_directory(m_folder + "/cache"));
}

TEST_F(ZephanePlugin, OpenClGpuComesBeforeTheHost)
{
    // Where no OpenCL device can be opened this test fails with the message below; it does not
    // skip.
    ASSERT_EQ(create(KZR_CREATION_FLAGS_ENABLE_GPU0 | KZR_CREATION_FLAGS_ENABLE_CPU), KZR_SUCCESS);
    EXPECT_TRUE(hasDeviceName(KZR_CONTEXT_GPU0_NAME)) << "KVN_CPU_AS_GPU=1 is set but no OpenCL device was opened";
    EXPECT_TRUE(hasDeviceName(KZR_CONTEXT_CPU_NAME));
    EXPECT_NE(pointer(static_cast<kzr_context_info>(kClContextKey)), nullptr);
}

// REPLACE_CL_WITH_METAL is read once per process: a fresh process sees it.
TEST_F(ZephanePlugin, ReplacingOpenClWithMetalLeavesNoGpu)
{
    // This style runs the test binary again for the child, so the set-up is repeated there and a
    // value cached by an earlier test of this process does not carry over.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in the child, so the parent's m_context stays null. The checks after
    // "made &&" are skipped when creation fails, and the child then exits with 1. Setting the
    // variable to "0" is already enough to leave no GPU.
    EXPECT_EXIT(
        {
            setenv("REPLACE_CL_WITH_METAL", "0", 1);
            const bool made = create(KZR_CREATION_FLAGS_ENABLE_GPU0 | KZR_CREATION_FLAGS_ENABLE_CPU) == KZR_SUCCESS;
            const bool noGpu = made && !hasDeviceName(KZR_CONTEXT_GPU0_NAME) &&
                               pointer(static_cast<kzr_context_info>(kClContextKey)) == nullptr &&
                               hasDeviceName(KZR_CONTEXT_CPU_NAME);
            // The child ends without TearDown: it removes its own folder.
            TearDown();
            std::_Exit(noGpu ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(ZephanePlugin, RenderWithoutAFrameBufferFails)
{
    ASSERT_EQ(create(KZR_CREATION_FLAGS_ENABLE_CPU), KZR_SUCCESS);
    // No frame buffer was set on the context, so the render must be refused with a message the
    // host can read. Aborting when no render is running still succeeds.
    EXPECT_EQ(kzrContextRender(m_context), KZR_ERROR_INVALID_OBJECT);
    EXPECT_NE(text(KZR_CONTEXT_LAST_ERROR_MESSAGE).find("Invalid null framebuffer"), std::string::npos);
    EXPECT_EQ(kzrContextAbortRender(m_context), KZR_SUCCESS);
}

// Contexts made on several threads at once each publish their own device
// names.
TEST_F(ZephanePlugin, ContextsMadeOnSeveralThreadsKeepTheirDeviceNames)
{
    ASSERT_EQ(create(KZR_CREATION_FLAGS_ENABLE_CPU), KZR_SUCCESS);
    const std::string expected = text(KZR_CONTEXT_CPU_NAME);
    // Sized before the threads start; each thread writes its own element only, so the vector needs
    // no lock.
    std::vector<std::string> names(4);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < names.size(); ++t)
        threads.emplace_back([&, t] {
            const kzr_int ids[] = {s_plugin};
            for (int i = 0; i < 5; ++i)
            {
                // Each thread keeps its own handle. Using create() here would make the threads
                // race on the shared m_context.
                kzr_context_t context = nullptr;
                const std::string cache = m_folder + "/cache";
                if (kzrCreateContext(KZR_API_VERSION, ids, 1, KZR_CREATION_FLAGS_ENABLE_CPU, nullptr, cache.c_str(),
                                     &context) != KZR_SUCCESS)
                    return;
                char name[512] = {};
                size_t size = 0;
                kzrContextGetInfo(context, KZR_CONTEXT_CPU_NAME, sizeof name, name, &size);
                names[t] = name;
                kzrObjectDelete(context);
            }
        });
    // The names are read after all joins, when the writes of the threads are finished and visible
    // here.
    for (std::thread& thread : threads)
        thread.join();
    for (const std::string& name : names)
        EXPECT_EQ(name, expected);
}

TEST_F(ZephanePlugin, ManyContextsComeAndGo)
{
    for (int i = 0; i < 200; ++i)
    {
        ASSERT_EQ(create(KZR_CREATION_FLAGS_ENABLE_CPU), KZR_SUCCESS) << i;
        ASSERT_EQ(kzrObjectDelete(m_context), KZR_SUCCESS) << i;
        // Cleared after each deletion, so that after the last round TearDown finds nothing to
        // delete.
        m_context = nullptr;
    }
}
// Objects the engine makes at creation, through the core: meshes (a refused
// texture-coordinate dimension leaves no mesh), in-memory images and buffers.
TEST_F(ZephanePlugin, MeshesImagesAndBuffersReachTheEngine)
{
    ASSERT_EQ(create(KZR_CREATION_FLAGS_ENABLE_CPU), KZR_SUCCESS);
    const float positions[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    const kzr_int indices[] = {0, 1, 2, 0, 2, 3};
    const kzr_int faces[] = {3, 3};
    // A list ended by 0. The four points and two triangles are accepted by the plain creation call
    // below, so the refusal comes from the value 4 in this list.
    const kzr_mesh_info badDimension[] = {0x518, 4, 0};
    kzr_shape_t mesh = nullptr;
    EXPECT_EQ(kzrContextCreateMeshEx2(m_context, positions, 4, 12, nullptr, 0, 0, nullptr, 0, 0, 0, nullptr, nullptr,
                                      nullptr, indices, 4, nullptr, 0, nullptr, nullptr, faces, 2, badDimension,
                                      &mesh),
              KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(mesh, nullptr);
    ASSERT_EQ(kzrContextCreateMesh(m_context, positions, 4, 12, nullptr, 0, 0, nullptr, 0, 0, indices, 4, nullptr, 0,
                                   nullptr, 0, faces, 2, &mesh),
              KZR_SUCCESS);
    EXPECT_EQ(kzrObjectDelete(mesh), KZR_SUCCESS);

    const uint16_t halves[6] = {0x3800, 0x3400, 0x4000, 0x3C00, 0x0000, 0x4200}; // 0.5 0.25 2 1 0 3
    // Two texels in one row with three halves each use up the six values above.
    kzr_image_desc desc{2, 1, 0, 0, 0};
    kzr_image_t image = nullptr;
    ASSERT_EQ(kzrContextCreateImage(m_context, kzr_image_format{3, KZR_COMPONENT_TYPE_FLOAT16}, &desc, halves, &image),
              KZR_SUCCESS);
    EXPECT_EQ(kzrObjectDelete(image), KZR_SUCCESS);

    const float values[300] = {};
    // 100 elements of three floats match the 300 values passed in.
    kzr_buffer_desc buffer{100, KZR_BUFFER_ELEMENT_TYPE_FLOAT32, 3};
    kzr_buffer_t made = nullptr;
    ASSERT_EQ(kzrContextCreateBuffer(m_context, &buffer, values, &made), KZR_SUCCESS);
    EXPECT_EQ(kzrObjectDelete(made), KZR_SUCCESS);
}

} // namespace

namespace
{
// Before any render, a frame buffer that holds no sample resolves to opaque
// black; a frame buffer cannot be resolved into itself.
TEST_F(ZephanePlugin, ResolveThroughTheCore)
{
    ASSERT_EQ(create(KZR_CREATION_FLAGS_ENABLE_CPU), KZR_SUCCESS);
    const kzr_framebuffer_format format{4, KZR_COMPONENT_TYPE_FLOAT32};
    const kzr_framebuffer_desc desc{4, 2};
    kzr_framebuffer_t accumulation = nullptr;
    kzr_framebuffer_t display = nullptr;
    ASSERT_EQ(kzrContextCreateFrameBuffer(m_context, format, &desc, &accumulation), KZR_SUCCESS);
    ASSERT_EQ(kzrContextCreateFrameBuffer(m_context, format, &desc, &display), KZR_SUCCESS);
    ASSERT_EQ(kzrContextSetAOV(m_context, KZR_AOV_COLOR, accumulation), KZR_SUCCESS);

    // Eight pixels of four floats, 128 bytes. The zeros already look like black, so it is the
    // alpha of 1 that shows that resolved data arrived.
    float pixels[8 * 4] = {};
    size_t size = 0;
    EXPECT_EQ(kzrContextResolveFrameBuffer(m_context, accumulation, display, 1), KZR_SUCCESS);
    ASSERT_EQ(kzrFrameBufferGetInfo(display, KZR_FRAMEBUFFER_DATA, sizeof pixels, pixels, &size), KZR_SUCCESS);
    ASSERT_EQ(size, sizeof pixels);
    for (int p = 0; p < 8; ++p)
    {
        EXPECT_EQ(pixels[4 * p + 0], 0.0f) << p;
        EXPECT_EQ(pixels[4 * p + 2], 0.0f) << p;
        EXPECT_EQ(pixels[4 * p + 3], 1.0f) << p;
    }

    EXPECT_EQ(kzrContextResolveFrameBuffer(m_context, accumulation, accumulation, 1), KZR_ERROR_INVALID_PARAMETER);

    // Deleted while it is still set as the context's color output; the call must succeed all the
    // same.
    EXPECT_EQ(kzrObjectDelete(accumulation), KZR_SUCCESS);
    EXPECT_EQ(kzrObjectDelete(display), KZR_SUCCESS);
}
} // namespace

namespace
{
// Mesh and image data read back through the core come from the engine: ten
// two-float texture coordinates are 80 bytes, a 3 x 2 image 96 bytes of
// four floats per texel in the image's own row order.
TEST_F(ZephanePlugin, MeshAndImageDataReadBackFromTheEngine)
{
    ASSERT_EQ(create(KZR_CREATION_FLAGS_ENABLE_CPU), KZR_SUCCESS);
    const float positions[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    const kzr_int indices[] = {0, 1, 2, 0, 2, 3};
    const kzr_int faces[] = {3, 3};
    // Thirty-seconds are exact in a float, so a difference on reading back comes from the way
    // through the engine, for which 1e-3 is allowed.
    float uvs[20];
    for (int i = 0; i < 20; ++i)
        uvs[i] = float(i) / 32.0f;
    const float* layers[] = {uvs};
    const size_t uvCounts[] = {10};
    const kzr_int uvStrides[] = {8};
    // The two faces use coordinates 0 to 2 and 7 to 9. Numbers 3 to 6 belong to no corner, yet all
    // ten must come back: 10 * 2 * 4 = 80 bytes.
    const kzr_int uvIndices[] = {0, 1, 2, 7, 8, 9};
    const kzr_int* uvIndexLayers[] = {uvIndices};
    const kzr_int uvIndexStrides[] = {4};
    const kzr_mesh_info properties[] = {KZR_MESH_UV_DIM, 2, 0};
    kzr_shape_t mesh = nullptr;
    ASSERT_EQ(kzrContextCreateMeshEx2(m_context, positions, 4, 12, nullptr, 0, 0, nullptr, 0, 0, 1, layers, uvCounts,
                                      uvStrides, indices, 4, nullptr, 0, uvIndexLayers, uvIndexStrides, faces, 2,
                                      properties, &mesh),
              KZR_SUCCESS);
    size_t size = 0;
    ASSERT_EQ(kzrMeshGetInfo(mesh, KZR_MESH_UV_ARRAY, 0, nullptr, &size), KZR_SUCCESS);
    EXPECT_EQ(size, 80u);
    float uvOut[20] = {};
    ASSERT_EQ(kzrMeshGetInfo(mesh, KZR_MESH_UV_ARRAY, sizeof uvOut, uvOut, &size), KZR_SUCCESS);
    for (int i = 0; i < 20; ++i)
        EXPECT_NEAR(uvOut[i], uvs[i], 1e-3f) << i;
    EXPECT_EQ(kzrObjectDelete(mesh), KZR_SUCCESS);

    float texels[24];
    for (int i = 0; i < 6; ++i)
    {
        // The first component holds the texel's number, so a flipped row order would show: texel 3
        // starts the second row and must read 3.
        texels[4 * i] = float(i);
        texels[4 * i + 1] = 0.5f;
        texels[4 * i + 2] = 0.25f;
        texels[4 * i + 3] = 1.0f;
    }
    kzr_image_desc desc{3, 2, 0, 0, 0};
    kzr_image_t image = nullptr;
    ASSERT_EQ(kzrContextCreateImage(m_context, kzr_image_format{4, KZR_COMPONENT_TYPE_FLOAT32}, &desc, texels, &image),
              KZR_SUCCESS);
    ASSERT_EQ(kzrImageGetInfo(image, KZR_IMAGE_DATA, 0, nullptr, &size), KZR_SUCCESS);
    EXPECT_EQ(size, 96u);
    float out[24] = {};
    ASSERT_EQ(kzrImageGetInfo(image, KZR_IMAGE_DATA, sizeof out, out, &size), KZR_SUCCESS);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(out[4 * i], float(i)) << i;
    // One byte less than the 96 needed is refused, not filled in part.
    EXPECT_EQ(kzrImageGetInfo(image, KZR_IMAGE_DATA, 95, out, &size), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(kzrObjectDelete(image), KZR_SUCCESS);
}
} // namespace
