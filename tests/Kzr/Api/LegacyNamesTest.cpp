// The legacy `ob` names and the old shadow-softness setter: each `ob` name
// answers and traces exactly as its `kzr` twin, under the twin's name.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <Kaltor.h>

#include "../EntryCalls.h"
#include "../Materials/MaterialTestSupport.h"
#include "../TraceFolder.h"

// The `ob` names are not in the public header; declare them from the table
// with their twins' signatures.
#define KZR_ENTRY(name, frame, kind, family, legacy, params, args) KZR_DECLARE_LEGACY_##legacy name, params)
#define KZR_DECLARE_LEGACY_OB(legacyName) KZR_DECLARE_LEGACY_TWIN(legacyName,
#define KZR_DECLARE_LEGACY_NO_OB KZR_DECLARE_LEGACY_NONE(
#define KZR_DECLARE_LEGACY_NONE(...)
#define KZR_DECLARE_LEGACY_TWIN(legacyName, name, params) extern "C" decltype(name) legacyName;
#include "KzrEntries.inc"
#undef KZR_ENTRY
#undef KZR_DECLARE_LEGACY_TWIN
extern "C" decltype(kzrDirectionalLightSetShadowSoftness) obDirectionalLightSetShadowSoftness;

namespace {

// The trace text without the page numbers, which run on through the process.
std::string WithoutPageNumbers(std::string pages)
{
    const std::string head = "KzrTracePlayer::play";
    for (size_t at = pages.find(head); at != std::string::npos; at = pages.find(head, at + 1)) {
        const size_t digits = at + head.size();
        pages.erase(digits, pages.find_first_not_of("0123456789", digits) - digits);
    }
    return pages;
}

struct LegacyPair {
    const char* name;
    int (*twin)();
    int (*legacy)();
};

#define KZR_DECLARE_LEGACY_TWIN(legacyName, name, params)                                                       \
    LegacyPair{#legacyName, [] { return int(CallWithNulls(&name)); }, [] { return int(CallWithNulls(&legacyName)); }},
const LegacyPair kLegacyPairs[] = {
#define KZR_ENTRY(name, frame, kind, family, legacy, params, args) KZR_DECLARE_LEGACY_##legacy name, params)
#include "KzrEntries.inc"
#undef KZR_ENTRY
};
#undef KZR_DECLARE_LEGACY_TWIN

} // namespace

// With null handles every twin fails in its own way (or, for the calls that
// take no handle, answers); the `ob` names, called in the same order in a
// trace of their own, give the same statuses and the same trace, which names
// the `kzr` entries only.
TEST(LegacyNames, EveryLegacyNameAnswersAndTracesAsItsTwin)
{
    ASSERT_EQ(std::size(kLegacyPairs), 185u);
    std::vector<int> twinStatus, legacyStatus;
    std::string twinTrace, legacyTrace;
    {
        TraceFolder trace;
        for (const LegacyPair& pair : kLegacyPairs)
            twinStatus.push_back(pair.twin());
        trace.Stop();
        twinTrace = WithoutPageNumbers(trace.Pages());
    }
    {
        TraceFolder trace;
        for (const LegacyPair& pair : kLegacyPairs)
            legacyStatus.push_back(pair.legacy());
        trace.Stop();
        legacyTrace = WithoutPageNumbers(trace.Pages());
    }
    for (size_t i = 0; i < std::size(kLegacyPairs); ++i)
        EXPECT_EQ(legacyStatus[i], twinStatus[i]) << kLegacyPairs[i].name;
    EXPECT_TRUE(legacyTrace == twinTrace) << legacyTrace << "\n---\n" << twinTrace;
    EXPECT_NE(legacyTrace.find("kzrContextRender("), std::string::npos);
    EXPECT_EQ(legacyTrace.find(" ob"), std::string::npos);
    EXPECT_EQ(legacyTrace.find("(ob"), std::string::npos);
}

class ShadowSoftness : public MaterialTest
{
protected:
    kzr_light_t NewDirectionalLight()
    {
        kzr_light_t light = nullptr;
        EXPECT_EQ(kzrContextCreateDirectionalLight(ContextHandle(context), &light), KZR_SUCCESS);
        return light;
    }

    float Angle(kzr_light_t light)
    {
        float angle = -1.0f;
        EXPECT_EQ(kzrLightGetInfo(light, KZR_DIRECTIONAL_LIGHT_SHADOW_SOFTNESS_ANGLE, sizeof angle, &angle, nullptr),
                  KZR_SUCCESS);
        return angle;
    }
};

// The softness is turned into the angle (softness * pi) * 0.25 in single
// precision; 1 gives 0.785398185.
TEST_F(ShadowSoftness, SoftnessBecomesAQuarterOfPiTimesItself)
{
    kzr_light_t light = NewDirectionalLight();
    ASSERT_NE(light, nullptr);
    struct Case {
        float softness;
        float angle;
    };
    for (const Case& c : {Case{1.0f, 0.785398185f}, Case{0.0f, 0.0f}, Case{0.3f, (0.3f * 3.14159274f) * 0.25f}}) {
        SCOPED_TRACE(c.softness);
        EXPECT_EQ(kzrDirectionalLightSetShadowSoftness(light, c.softness), KZR_SUCCESS);
        const float angle = Angle(light);
        EXPECT_EQ(std::memcmp(&angle, &c.angle, sizeof angle), 0) << angle;
    }
    EXPECT_EQ(obDirectionalLightSetShadowSoftness(light, 2.0f), KZR_SUCCESS);
    EXPECT_EQ(Angle(light), 2.0f * 3.14159274f * 0.25f);
}

// The conversion adds no check: the angle setter's own answers come back, and
// the trace shows the angle setter with the converted value.
TEST_F(ShadowSoftness, AngleSetterAnswersAndIsTraced)
{
    EXPECT_EQ(kzrDirectionalLightSetShadowSoftness(nullptr, 1.0f), KZR_ERROR_INVALID_PARAMETER);
    kzr_light_t light = NewDirectionalLight();
    kzr_light_t point = nullptr;
    ASSERT_EQ(kzrContextCreatePointLight(ContextHandle(context), &point), KZR_SUCCESS);
    EXPECT_EQ(kzrDirectionalLightSetShadowSoftness(point, 1.0f), KZR_ERROR_INVALID_PARAMETER);

    TraceFolder trace;
    EXPECT_EQ(obDirectionalLightSetShadowSoftness(light, 1.0f), KZR_SUCCESS);
    trace.Stop();
    const std::string pages = trace.Pages();
    EXPECT_NE(pages.find("kzrDirectionalLightSetShadowSoftnessAngle("), std::string::npos) << pages;
    EXPECT_NE(pages.find("(kzr_float)0.785398"), std::string::npos) << pages;
    EXPECT_EQ(pages.find("SetShadowSoftness("), std::string::npos) << pages;
}
