// The class interface as the shared library exports it: every wrapper class
// with its virtual table and type information (which a host's dynamic_cast
// and its own copies of inline code resolve to), and nothing of the library's
// own helpers. The methods themselves are resolved by linking this program.

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "../DynamicSymbols.h"

namespace {

TEST(WrapperExports, EveryClassExportsItsTypeInformation)
{
    const std::set<std::string> exported = DefinedDynamicSymbols(KALTOR64_PATH, /*demangled=*/true);
    const char* polymorphic[] = {"ContextObject", "Scene", "SceneObject", "Camera", "Shape", "Light",
                                 "RadiantLight", "PointLight", "SpotLight", "DiskLight", "SphereLight",
                                 "DirectionalLight", "IESLight", "EnvironmentLight", "SkyLight", "HeteroVolume",
                                 "Curve", "Grid", "Buffer", "Image", "FrameBuffer", "PostEffect", "Composite",
                                 "Lut", "MaterialNode", "MaterialXNode"};
    for (const char* name : polymorphic) {
        const std::string cls = std::string("kzr::") + name;
        EXPECT_TRUE(exported.count("vtable for " + cls)) << cls;
        EXPECT_TRUE(exported.count("typeinfo for " + cls)) << cls;
        EXPECT_TRUE(exported.count("typeinfo name for " + cls)) << cls;
    }
    EXPECT_TRUE(exported.count("typeinfo for kzr::BaseNode_Customized"));
    EXPECT_TRUE(exported.count("kzr::Context::Create(int, int*, unsigned long, unsigned int, long* const*, char "
                               "const*, int*)"));
    EXPECT_TRUE(exported.count("kzr::Context::~Context()"));

    // Of namespace kzr, only the classes of the public header.
    for (const std::string& name : exported) {
        EXPECT_EQ(name.find("kzr::detail"), std::string::npos) << name;
        EXPECT_EQ(name.find("lambda"), std::string::npos) << name;
    }
}

} // namespace
