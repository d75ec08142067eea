// The class interface as the shared library exports it: every wrapper class
// with its virtual table and type information (which a host's dynamic_cast
// and its own copies of inline code resolve to), and nothing of the library's
// own helpers. The methods themselves are resolved by linking this program.

#include <cstdio>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace {

std::set<std::string> DemangledExports(const std::string& library)
{
    const std::string command = std::string(NM_PROGRAM) + " -DC --defined-only " + library;
    std::set<std::string> names;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return names;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        // "<address> <type> <name with spaces>"
        const size_t first = text.find(' ');
        const size_t second = first == std::string::npos ? first : text.find(' ', first + 1);
        if (second != std::string::npos)
            names.insert(text.substr(second + 1));
    }
    EXPECT_EQ(pclose(pipe), 0) << command;
    return names;
}

TEST(WrapperExports, EveryClassExportsItsTypeInformation)
{
    const std::set<std::string> exported = DemangledExports(KALTOR64_PATH);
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
