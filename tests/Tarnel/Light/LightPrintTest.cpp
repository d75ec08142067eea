/*
 * Prints four kinds of light into a captured log and compares the whole text, so wording, tabs,
 * two-decimal rounding and line order are fixed. The fixture's log is opened with a category
 * before the first print, and that choice decides whether the light lines appear.
 */
#include "Light/DirectionalLight.h"
#include "Light/GonioPhotometricLight.h"
#include "Light/PointLight.h"
#include "Light/SpotLight.h"

#include "../TarnelCommon/Base/TestSupport.h"

#include <gtest/gtest.h>

using namespace Tarnel;

class LightPrint : public TarnelTest::LogFixture
{
};

// One log collects the four prints in turn, so a missing or extra line in one light shifts what
// follows and fails the single comparison.
TEST_F(LightPrint, EachLightWritesItsLinesUnderTheLightCategory)
{
    openLog(LOG_LIGHT);
    PointLight point({1.f, 2.f, 3.f, 0.f});
    point.m_translation = {0.5f, -1.f, 10.f, 0.f};
    point.print();
    SpotLight spot;
    spot.setIntensity({4.f, 4.f, 4.f, 0.f});
    spot.setDirection({0.f, -1.f, 0.f, 0.f});
    spot.setFallOff(0.25f, 0.75f);
    spot.print();
    DirectionalLight sun;
    sun.print();
    GonioPhotometricLight gonio;
    gonio.print();
    // Values not set above are defaults, such as intensity 4. The sun's direction line shows its
    // default translation, (0, 10, 0).
    const char* expected = "Light:\t\tintensity: 1.00, 2.00, 3.00\n"
                           "Light:\t\ttranslation: 0.50, -1.00, 10.00\n"
                           "Light:\t\tintensity: 4.00, 4.00, 4.00\n"
                           "Light:\t\ttranslation: 0.00, 0.00, 0.00\n"
                           "Light:\t\tdirection: 0.00, -1.00, 0.00\n"
                           "Light:\t\tfallOff: 0.25, 0.75\n"
                           "Light:\t\tintensity: 4.00, 4.00, 4.00\n"
                           "Light:\t\tdirection: 0.00, 10.00, 0.00\n"
                           "Light:\t\tintensity: 4.00, 4.00, 4.00\n"
                           "Light:\t\ttranslation: 0.00, 0.00, 0.00\n";
    EXPECT_EQ(logText(), expected);
}

TEST_F(LightPrint, SilentWhenTheCategoryIsOff)
{
    openLog(LOG_ERROR);
    PointLight point;
    point.print();
    EXPECT_EQ(logText(), "");
}
