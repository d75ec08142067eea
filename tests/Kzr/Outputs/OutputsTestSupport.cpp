#include "OutputsTestSupport.h"

#include <cstdio>
#include <mutex>
#include <random>

void OutputsTest::SetUp()
{
    KzrTest::SetUp();
    ASSERT_EQ(kzrRegisterPlugin(TEST_ENGINE_A), 0);
    context = CreateContext({0});
    ASSERT_NE(context, nullptr);

    std::random_device seed;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    scratch = std::filesystem::temp_directory_path() /
              ("kzr-outputs-" + std::string(info->name()) + "-" + std::to_string(seed()));
    std::filesystem::create_directories(scratch);
}

void OutputsTest::TearDown()
{
    for (auto& c : contexts) {
        if (c && c->GetContextNode())
            DeleteObjectsOf(c.get());
    }
    KzrTest::TearDown();
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
}

std::string OutputsTest::ChangeLine(uint32_t nodeType, uint32_t key)
{
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%X", key);
    return "A1 PropertyChanged type=" + std::to_string(nodeType) + " key=" + hex + " data=0";
}

kzr_framebuffer_t OutputsTest::NewFrameBuffer(uint32_t width, uint32_t height, uint32_t components, uint32_t type)
{
    const kzr_framebuffer_format format{components, type};
    const kzr_framebuffer_desc desc{width, height};
    kzr_framebuffer_t made = nullptr;
    EXPECT_EQ(kzrContextCreateFrameBuffer(Ctx(), format, &desc, &made), KZR_SUCCESS);
    return made;
}

kzr_composite_t OutputsTest::NewComposite(uint32_t type)
{
    kzr_composite_t made = nullptr;
    EXPECT_EQ(kzrContextCreateComposite(Ctx(), static_cast<kzr_composite_type>(type), &made), KZR_SUCCESS);
    return made;
}

kzr_post_effect_t OutputsTest::NewPostEffect(uint32_t type)
{
    kzr_post_effect_t made = nullptr;
    EXPECT_EQ(kzrContextCreatePostEffect(Ctx(), static_cast<kzr_post_effect_type>(type), &made), KZR_SUCCESS);
    return made;
}

kzr_lut_t OutputsTest::NewLut()
{
    kzr_lut_t made = nullptr;
    EXPECT_EQ(kzrContextCreateLUTFromData(Ctx(), "LUT_3D_SIZE 2", &made), KZR_SUCCESS);
    return made;
}

std::string OutputsTest::LastMessage() const
{
    const std::string text = FullLastError();
    return text.substr(0, text.find("  //// OBEXCEPTION"));
}

std::vector<std::string> OutputsTest::LogSince(size_t mark, const std::string& prefix) const
{
    std::vector<std::string> lines;
    const std::vector<std::string> log = engineA.Log();
    for (size_t i = mark; i < log.size(); ++i) {
        if (log[i].compare(0, prefix.size(), prefix) == 0)
            lines.push_back(log[i]);
    }
    return lines;
}

void OutputsTest::DropEngine()
{
    std::lock_guard<std::mutex> lock(KzrContext::g_pluginManager_mutex);
    auto empty = std::make_shared<ObRendererEncalps>(99);
    ASSERT_EQ(empty->renderer, nullptr);
    Get<SGRendererHolder>(context, KZR_CONTEXT_ACTIVE_PLUGIN).swap(empty);
    // `empty` now holds engine A's holder, which the context's engine map
    // keeps alive: releasing it here deletes nothing while the lock is held.
}

void OutputsTest::SetEnginePixels(const std::vector<float>& rgba)
{
    engineA.SetPixelData(rgba.data(), rgba.size() * sizeof(float));
}

bool NamesSource(const std::string& fullText, const std::string& source)
{
    return fullText.find("FILE=" + source + " ") != std::string::npos;
}
