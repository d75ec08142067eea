// Post effects: defaults, the by-name setters against each type's
// parameters, the last error a failed set leaves, and the query.

#include <cmath>
#include <cstring>
#include <limits>

#include "OutputsTestSupport.h"

namespace {

constexpr const char* kPostEffectSource = "Kzr/Kaltor/posteffect";

using PostEffect = OutputsTest;

enum class EffectSetter { U1, F1, F3, F4 };

kzr_status Set(EffectSetter setter, kzr_post_effect_t effect, const char* name, float value = 3.0f)
{
    switch (setter) {
    case EffectSetter::U1: return kzrPostEffectSetParameter1u(effect, name, 3);
    case EffectSetter::F1: return kzrPostEffectSetParameter1f(effect, name, value);
    case EffectSetter::F3: return kzrPostEffectSetParameter3f(effect, name, 1, 2, 3);
    default: return kzrPostEffectSetParameter4f(effect, name, 1, 2, 3, 4);
    }
}

const char* EffectSetterName(EffectSetter s)
{
    switch (s) {
    case EffectSetter::U1: return "1u";
    case EffectSetter::F1: return "1f";
    case EffectSetter::F3: return "3f";
    default: return "4f";
    }
}

// The four bytes stored under `key`, or nothing when the query fails.
std::vector<unsigned char> Stored(kzr_post_effect_t effect, uint32_t key)
{
    std::vector<unsigned char> bytes(4);
    if (kzrPostEffectGetInfo(effect, key, bytes.size(), bytes.data(), nullptr) != KZR_SUCCESS)
        return {};
    return bytes;
}

TEST_F(PostEffect, NewPostEffectsHoldTheirTypesDefaults)
{
    struct Case
    {
        uint32_t type;
        uint32_t key;
        bool isFloat;
        float value;
    };
    const Case cases[] = {
        {KZR_POST_EFFECT_WHITE_BALANCE, KZR_POST_EFFECT_WHITE_BALANCE_COLORSPACE, false, 1},
        {KZR_POST_EFFECT_WHITE_BALANCE, KZR_POST_EFFECT_WHITE_BALANCE_COLORTEMP, true, 6500.0f},
        {KZR_POST_EFFECT_SIMPLE_TONEMAP, KZR_POST_EFFECT_SIMPLE_TONEMAP_EXPOSURE, true, 0.0f},
        {KZR_POST_EFFECT_SIMPLE_TONEMAP, KZR_POST_EFFECT_SIMPLE_TONEMAP_CONTRAST, true, 1.0f},
        {KZR_POST_EFFECT_SIMPLE_TONEMAP, KZR_POST_EFFECT_SIMPLE_TONEMAP_TONEMAP, false, 0},
        {KZR_POST_EFFECT_BLOOM, KZR_POST_EFFECT_BLOOM_RADIUS, true, 0.1f},
        {KZR_POST_EFFECT_BLOOM, KZR_POST_EFFECT_BLOOM_THRESHOLD, true, 1.0f},
        {KZR_POST_EFFECT_BLOOM, KZR_POST_EFFECT_BLOOM_WEIGHT, true, 0.1f},
    };
    for (const Case& c : cases) {
        kzr_post_effect_t effect = NewPostEffect(c.type);
        size_t size = 0;
        ASSERT_EQ(kzrPostEffectGetInfo(effect, c.key, 0, nullptr, &size), KZR_SUCCESS) << c.key;
        EXPECT_EQ(size, 4u);
        if (c.isFloat) {
            float value = -1;
            ASSERT_EQ(kzrPostEffectGetInfo(effect, c.key, 4, &value, nullptr), KZR_SUCCESS);
            EXPECT_EQ(value, c.value) << c.key;
        } else {
            uint32_t value = 99;
            ASSERT_EQ(kzrPostEffectGetInfo(effect, c.key, 4, &value, nullptr), KZR_SUCCESS);
            EXPECT_EQ(value, static_cast<uint32_t>(c.value)) << c.key;
        }
        uint32_t type = 99;
        ASSERT_EQ(kzrPostEffectGetInfo(effect, KZR_POST_EFFECT_TYPE, 4, &type, nullptr), KZR_SUCCESS);
        EXPECT_EQ(type, c.type);
    }
}

TEST_F(PostEffect, NamesAgainstTypesAndValueTypes)
{
    struct Case
    {
        uint32_t type;
        EffectSetter setter;
        const char* name;
        kzr_status status;
        uint32_t key; // the parameter the name leads to on this type (0: none)
    };
    const Case cases[] = {
        {KZR_POST_EFFECT_WHITE_BALANCE, EffectSetter::F1, "colortemp", KZR_SUCCESS, 5},
        {KZR_POST_EFFECT_WHITE_BALANCE, EffectSetter::F1, "ColorTemp", KZR_SUCCESS, 5},
        {KZR_POST_EFFECT_WHITE_BALANCE, EffectSetter::U1, "COLORSPACE", KZR_SUCCESS, 4},
        {KZR_POST_EFFECT_SIMPLE_TONEMAP, EffectSetter::F1, "exposure", KZR_SUCCESS, 6},
        {KZR_POST_EFFECT_SIMPLE_TONEMAP, EffectSetter::F1, "contrast", KZR_SUCCESS, 7},
        {KZR_POST_EFFECT_SIMPLE_TONEMAP, EffectSetter::U1, "tonemap", KZR_SUCCESS, 8},
        {KZR_POST_EFFECT_BLOOM, EffectSetter::F1, "radius", KZR_SUCCESS, 9},
        {KZR_POST_EFFECT_BLOOM, EffectSetter::F1, "threshold", KZR_SUCCESS, 10},
        {KZR_POST_EFFECT_BLOOM, EffectSetter::F1, "Weight", KZR_SUCCESS, 11},
        // The wrong setter for a parameter of the type.
        {KZR_POST_EFFECT_BLOOM, EffectSetter::U1, "radius", KZR_ERROR_INVALID_PARAMETER_TYPE, 9},
        {KZR_POST_EFFECT_SIMPLE_TONEMAP, EffectSetter::F1, "tonemap", KZR_ERROR_INVALID_PARAMETER_TYPE, 8},
        {KZR_POST_EFFECT_WHITE_BALANCE, EffectSetter::F1, "colorspace", KZR_ERROR_INVALID_PARAMETER_TYPE, 4},
        // No parameter holds a vector.
        {KZR_POST_EFFECT_WHITE_BALANCE, EffectSetter::F3, "colortemp", KZR_ERROR_INVALID_PARAMETER_TYPE, 5},
        {KZR_POST_EFFECT_BLOOM, EffectSetter::F4, "weight", KZR_ERROR_INVALID_PARAMETER_TYPE, 11},
        {KZR_POST_EFFECT_SIMPLE_TONEMAP, EffectSetter::F3, "tonemap", KZR_ERROR_INVALID_PARAMETER_TYPE, 8},
        {KZR_POST_EFFECT_BLOOM, EffectSetter::F3, "colortemp", KZR_ERROR_UNSUPPORTED, 0},
        {KZR_POST_EFFECT_WHITE_BALANCE, EffectSetter::F4, "exposure", KZR_ERROR_UNSUPPORTED, 0},
        {KZR_POST_EFFECT_BLOOM, EffectSetter::F4, "bloom", KZR_ERROR_INVALID_PARAMETER, 0},
        // Another type's parameter.
        {KZR_POST_EFFECT_BLOOM, EffectSetter::F1, "exposure", KZR_ERROR_UNSUPPORTED, 0},
        {KZR_POST_EFFECT_SIMPLE_TONEMAP, EffectSetter::U1, "colorspace", KZR_ERROR_UNSUPPORTED, 0},
        // Names the table does not know.
        {KZR_POST_EFFECT_WHITE_BALANCE, EffectSetter::F1, "colortemp ", KZR_ERROR_INVALID_PARAMETER, 0},
        {KZR_POST_EFFECT_WHITE_BALANCE, EffectSetter::F1, "white_balance_colortemp", KZR_ERROR_INVALID_PARAMETER, 0},
        {KZR_POST_EFFECT_WHITE_BALANCE, EffectSetter::F1, "whitebalance.colortemp", KZR_ERROR_INVALID_PARAMETER, 0},
        {KZR_POST_EFFECT_WHITE_BALANCE, EffectSetter::F1, "", KZR_ERROR_INVALID_PARAMETER, 0},
        {KZR_POST_EFFECT_WHITE_BALANCE, EffectSetter::U1, nullptr, KZR_ERROR_INVALID_PARAMETER, 0},
    };
    for (const Case& c : cases) {
        const std::string what =
            std::to_string(c.type) + " " + EffectSetterName(c.setter) + " " + (c.name ? c.name : "null");
        kzr_post_effect_t effect = NewPostEffect(c.type);
        const std::vector<unsigned char> before = c.key ? Stored(effect, c.key) : std::vector<unsigned char>{};
        const size_t mark = Mark();
        EXPECT_EQ(Set(c.setter, effect, c.name), c.status) << what;
        const std::vector<std::string> changes = LogSince(mark, "A1 PropertyChanged type=16 ");
        if (c.status == KZR_SUCCESS) {
            EXPECT_EQ(changes, std::vector<std::string>{ChangeLine(16, c.key)}) << what;
            EXPECT_NE(Stored(effect, c.key), before) << what;
            continue;
        }
        // Whatever the by-key step said, the last error is the by-name call's
        // own, with an empty message and this status.
        EXPECT_TRUE(changes.empty()) << what;
        EXPECT_EQ(LastMessage(), "") << what;
        EXPECT_NE(FullLastError().find(" ERROR=" + std::to_string(c.status) + " "), std::string::npos)
            << what << ": " << FullLastError();
        EXPECT_TRUE(NamesSource(FullLastError(), kPostEffectSource)) << FullLastError();
        if (c.key) {
            EXPECT_EQ(Stored(effect, c.key), before) << what;
        }
    }
}

TEST_F(PostEffect, TypesWithoutParametersRefuseEveryName)
{
    for (uint32_t type : {uint32_t{KZR_POST_EFFECT_TONE_MAP}, uint32_t{KZR_POST_EFFECT_NORMALIZATION},
                          uint32_t{KZR_POST_EFFECT_GAMMA_CORRECTION}}) {
        kzr_post_effect_t effect = NewPostEffect(type);
        for (const char* name :
             {"colorspace", "colortemp", "exposure", "contrast", "tonemap", "radius", "threshold", "weight"}) {
            for (EffectSetter setter : {EffectSetter::U1, EffectSetter::F1, EffectSetter::F3, EffectSetter::F4}) {
                EXPECT_EQ(Set(setter, effect, name), KZR_ERROR_UNSUPPORTED) << type << " " << name;
                EXPECT_EQ(LastMessage(), "");
            }
        }
    }
}

TEST_F(PostEffect, FloatsAreStoredUnchecked)
{
    kzr_post_effect_t bloom = NewPostEffect(KZR_POST_EFFECT_BLOOM);
    ASSERT_EQ(kzrPostEffectSetParameter1f(bloom, "radius", std::numeric_limits<float>::quiet_NaN()), KZR_SUCCESS);
    ASSERT_EQ(kzrPostEffectSetParameter1f(bloom, "threshold", -2.5f), KZR_SUCCESS);
    float radius = 0;
    float threshold = 0;
    ASSERT_EQ(kzrPostEffectGetInfo(bloom, KZR_POST_EFFECT_BLOOM_RADIUS, 4, &radius, nullptr), KZR_SUCCESS);
    ASSERT_EQ(kzrPostEffectGetInfo(bloom, KZR_POST_EFFECT_BLOOM_THRESHOLD, 4, &threshold, nullptr), KZR_SUCCESS);
    EXPECT_TRUE(std::isnan(radius));
    EXPECT_EQ(threshold, -2.5f);

    kzr_post_effect_t balance = NewPostEffect(KZR_POST_EFFECT_WHITE_BALANCE);
    ASSERT_EQ(kzrPostEffectSetParameter1u(balance, "colorspace", 0xFFFFFFFFu), KZR_SUCCESS);
    uint32_t space = 0;
    ASSERT_EQ(kzrPostEffectGetInfo(balance, KZR_POST_EFFECT_WHITE_BALANCE_COLORSPACE, 4, &space, nullptr),
              KZR_SUCCESS);
    EXPECT_EQ(space, 0xFFFFFFFFu);
}

TEST_F(PostEffect, QueryAnswersHeldKeysAndRefusesTheRest)
{
    kzr_post_effect_t bloom = NewPostEffect(KZR_POST_EFFECT_BLOOM);

    size_t size = 0;
    ASSERT_EQ(kzrPostEffectGetInfo(bloom, KZR_POST_EFFECT_TYPE, 0, nullptr, &size), KZR_SUCCESS);
    EXPECT_EQ(size, 4u);
    unsigned char small[3] = {7, 7, 7};
    size = 55;
    EXPECT_EQ(kzrPostEffectGetInfo(bloom, KZR_POST_EFFECT_TYPE, 3, small, &size), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "");
    EXPECT_EQ(size, 55u);
    EXPECT_EQ(small[0], 7);

    char name[8];
    std::memset(name, 'x', sizeof name);
    ASSERT_EQ(kzrPostEffectGetInfo(bloom, KZR_POST_EFFECT_NAME, sizeof name, name, &size), KZR_SUCCESS);
    EXPECT_EQ(size, 1u);
    EXPECT_EQ(name[0], '\0');
    EXPECT_EQ(name[1], 'x');
    ASSERT_EQ(kzrObjectSetName(bloom, "glow"), KZR_SUCCESS);
    ASSERT_EQ(kzrPostEffectGetInfo(bloom, KZR_POST_EFFECT_NAME, sizeof name, name, &size), KZR_SUCCESS);
    EXPECT_STREQ(name, "glow");
    EXPECT_EQ(size, 5u);

    // Held but not answered.
    ASSERT_EQ(kzrPostEffectGetInfo(bloom, KZR_OBJECT_UNIQUE_ID, 0, nullptr, &size), KZR_SUCCESS);
    EXPECT_EQ(size, 4u);
    uint64_t big = 0;
    EXPECT_EQ(kzrPostEffectGetInfo(bloom, KZR_OBJECT_UNIQUE_ID, sizeof big, &big, &size), KZR_ERROR_INTERNAL_ERROR);
    EXPECT_EQ(LastMessage(), "wrong parameter");
    EXPECT_TRUE(NamesSource(FullLastError(), kPostEffectSource));
    EXPECT_EQ(big, 0u);

    // Not held, with or without a buffer.
    for (uint32_t key : {uint32_t{KZR_POST_EFFECT_SIMPLE_TONEMAP_EXPOSURE}, 1u, 0x4242u}) {
        EXPECT_EQ(kzrPostEffectGetInfo(bloom, key, 0, nullptr, &size), KZR_ERROR_UNSUPPORTED) << key;
        EXPECT_EQ(LastMessage(), "Property not found");
        EXPECT_EQ(kzrPostEffectGetInfo(bloom, key, sizeof big, &big, &size), KZR_ERROR_UNSUPPORTED) << key;
    }
}

TEST_F(PostEffect, HandlesAreChecked)
{
    kzr_framebuffer_t fb = NewFrameBuffer(1, 1);
    kzr_post_effect_t notEffect = reinterpret_cast<kzr_post_effect_t>(fb);
    size_t size = 0;
    for (EffectSetter setter : {EffectSetter::U1, EffectSetter::F1, EffectSetter::F3, EffectSetter::F4}) {
        EXPECT_EQ(Set(setter, nullptr, "radius"), KZR_ERROR_INVALID_PARAMETER);
        // The handle is checked before the name.
        EXPECT_EQ(Set(setter, notEffect, "no such name"), KZR_ERROR_INVALID_PARAMETER);
        EXPECT_EQ(LastMessage(), "invalid argument type");
        EXPECT_TRUE(NamesSource(FullLastError(), kPostEffectSource));
    }
    EXPECT_EQ(kzrPostEffectGetInfo(nullptr, KZR_POST_EFFECT_TYPE, 0, nullptr, &size), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(kzrPostEffectGetInfo(notEffect, KZR_POST_EFFECT_TYPE, 0, nullptr, &size), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "invalid argument type");
}

} // namespace
