#pragma once

// A kzr::Context on the test engine for every test, made and destroyed the
// way a host does, and readers of what the context holds.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <Kaltor.hpp>
#include <TestEngineClient.h>

// A one-triangle mesh and a two-segment curve, small valid inputs for the
// factories and methods that take data.
inline constexpr float kVertices[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
inline constexpr int kTriangle[3] = {0, 1, 2};
inline constexpr int kCorners[1] = {3};
inline constexpr float kPoints[12] = {0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0};
inline constexpr unsigned kCurveIndices[4] = {0, 1, 1, 2};
inline constexpr float kRadii[1] = {0.1f};
inline constexpr int kSegments[1] = {1};

class WrapperTest : public ::testing::Test
{
protected:
    // A status no entry returns: what a factory must leave untouched.
    static constexpr kzr_status kUntouched = 4242;

    // The test engine, registered once per process (the registry lives in
    // the library).
    static int PluginId()
    {
        static const int id = kzrRegisterPlugin(TEST_ENGINE_A);
        return id;
    }

    void SetUp() override
    {
        engine.Reset();
        // Beside the usual parameters, the one attaching a post effect reads.
        const unsigned noToneMapping = 0;
        engine.DeclareParameter(KZR_CONTEXT_TONE_MAPPING_TYPE, KZR_PARAMETER_TYPE_UINT, "tone mapping",
                                &noToneMapping, sizeof noToneMapping, nullptr);
        int id = PluginId();
        ASSERT_GE(id, 0);
        kzr_status status = kUntouched;
        context.reset(
            kzr::Context::Create(KZR_API_VERSION, &id, 1, KZR_CREATION_FLAGS_ENABLE_CPU, nullptr, nullptr, &status));
        ASSERT_NE(context, nullptr) << status;
        EXPECT_EQ(status, kUntouched);
        handle = static_cast<kzr_context_t>(engine.GetInitializedContext());
        ASSERT_NE(handle, nullptr);
    }

    void TearDown() override
    {
        context.reset();
        EXPECT_EQ(engine.GetLiveCount(), 0);
    }

    // The handles a KZR_CONTEXT_LIST_CREATED_* key lists.
    std::vector<void*> Listed(kzr_context_info key)
    {
        size_t size = 0;
        EXPECT_EQ(context->GetInfo(key, 0, nullptr, &size), KZR_SUCCESS);
        std::vector<void*> handles(size / sizeof(void*));
        if (size) {
            EXPECT_EQ(context->GetInfo(key, size, handles.data(), nullptr), KZR_SUCCESS);
        }
        return handles;
    }

    // The handle of `wrapper` among those `key` lists: the one whose custom
    // pointer is the wrapper; null when none is.
    void* HandleOf(const kzr::ContextObject* wrapper, kzr_context_info key)
    {
        for (void* h : Listed(key)) {
            const void* custom = nullptr;
            if (kzrObjectGetCustomPointer(h, &custom) == KZR_SUCCESS && custom == wrapper)
                return h;
        }
        return nullptr;
    }

    static bool Contains(const std::vector<void*>& handles, void* h)
    {
        return std::find(handles.begin(), handles.end(), h) != handles.end();
    }

    std::string LastError()
    {
        char text[512] = {};
        context->GetInfo(KZR_CONTEXT_LAST_ERROR_MESSAGE, sizeof text, text, nullptr);
        return text;
    }

    TestEngineClient engine{TEST_ENGINE_A};
    std::unique_ptr<kzr::Context> context;
    kzr_context_t handle = nullptr; // the context's own handle, for calls a host makes directly
};
