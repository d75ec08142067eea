// The engine-wide kernel compile options: adding and removing options by
// substring, the include directory that follows the kernel root, and the AOV
// defines.
#include "World/KernelTextsGuard.h"
#include "TarnelTestSupport.h"

#include <EngineBase/KernelSettings.h>
#include <World/WorldBase.h>
#include <World/gpu/ClCompileOptions.h>
#include <World/gpu/WorldRTGpu.h>

#include <cstring>
#include <string>

namespace
{
using Tarnel::WorldBase;
using Tarnel::WorldRTGpu;
namespace KernelSettings = Tarnel::KernelSettings;

std::string coOptions()
{
    return WorldRTGpu::s_clCompileOption;
}

size_t coCount(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}
} // namespace

TEST(GpuCompileOptions, AddAndRemoveBySubstring)
{
    tarneltest::KernelTextsGuard guard(true);
    tarneltest::EngineLog log;
    EXPECT_EQ(coOptions(), "-I ../ -w -cl-denorms-are-zero");

    WorldRTGpu::addCompileOption(" -D ENABLE_LSNA");
    WorldRTGpu::addCompileOption(" -D ENABLE_LSNA");
    EXPECT_EQ(coOptions(), "-I ../ -w -cl-denorms-are-zero -D ENABLE_LSNA");
    EXPECT_EQ(coCount(log.text(), "CompileOption: "), 1u) << "a present option is not added or logged again";

    // A substring of a present option counts as present.
    WorldRTGpu::addCompileOption("-w");
    EXPECT_EQ(coOptions(), "-I ../ -w -cl-denorms-are-zero -D ENABLE_LSNA");

    WorldRTGpu::addCompileOption(" -D USE_SQUARED_ROUGHNESS=1");
    WorldRTGpu::removeCompileOption(" -D USE_SQUARED_ROUGHNESS=0");
    EXPECT_EQ(coCount(coOptions(), "USE_SQUARED_ROUGHNESS=1"), 1u);
    EXPECT_EQ(coCount(log.text(), "CompileOption: "), 2u) << "an absent option removes nothing and logs nothing";

    // Only the first occurrence goes, exactly its characters.
    std::strcpy(KernelSettings::s_clCompileOption, "-w -D A -w -D A");
    WorldRTGpu::removeCompileOption(" -D A");
    EXPECT_EQ(coOptions(), "-w -w -D A");

    // An option that would overflow the text is refused; the text stays whole.
    const std::string huge(KernelSettings::kCompileOptionSize, 'x');
    WorldRTGpu::addCompileOption(huge.c_str());
    EXPECT_EQ(coOptions(), "-w -w -D A");
}

TEST(GpuCompileOptions, IncludeFollowsTheKernelRoot)
{
    tarneltest::KernelTextsGuard guard(true);
    // The default root's include is present: nothing changes.
    WorldRTGpu::setCurrentClOptions();
    EXPECT_EQ(coOptions(), "-I ../ -w -cl-denorms-are-zero");

    ASSERT_TRUE(WorldBase::setKernelRoot("/opt/k/"));
    EXPECT_EQ(coOptions(), "-I /opt/k/ -w -cl-denorms-are-zero ");

    // A blank in the root is escaped, and the text is rebuilt with single
    // blanks.
    std::strcpy(KernelSettings::s_clCompileOption, "-I ../  -w   -D X=1");
    ASSERT_TRUE(WorldBase::setKernelRoot("/my dir/"));
    EXPECT_EQ(coOptions(), "-I /my\\ dir/ -w -D X=1 ");
    // Present now: a second call changes nothing.
    WorldRTGpu::setCurrentClOptions();
    EXPECT_EQ(coOptions(), "-I /my\\ dir/ -w -D X=1 ");

    struct Case
    {
        const char* before;
        const char* after;
    } cases[] = {
        {"-I../ -w", "-I../ -w "},            // a joined "-I<dir>" is not the include token
        {"-w  -cl-fast", "-w -cl-fast "},     // no include: only the blanks are normalised
        {"-w -I", "-w -I /k/ "},              // a trailing "-I" gains the root
        {"-I a -I b -w", "-I /k/ -I /k/ -w "}, // every include is pointed at the root
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.before);
        std::strcpy(KernelSettings::s_clCompileOption, c.before);
        ASSERT_TRUE(WorldBase::setKernelRoot("/k/"));
        EXPECT_EQ(coOptions(), c.after);
    }
}

TEST(GpuCompileOptions, AovDefines)
{
    struct Case
    {
        uint64_t mask;
        const char* appended;
    } cases[] = {
        {0, ""},
        {0x880, " -D AOV_DEPTH=7 -D AOV_SHADOW_CATCHER=11"},
        {1ull << 31, " -D AOV_DEBUG2=31"},
        {1ull << 32, " -D AOV_DEBUG3=32"},
        {(1ull << 34) | (1ull << 35) | (1ull << 63), " -D AOV_FRAMEBUFFER=34"}, // bits past 34 are ignored
    };
    for (const Case& c : cases)
    {
        char text[2048] = "-w";
        WorldRTGpu::getAovCompileOption(c.mask, text);
        EXPECT_EQ(std::string(text), std::string("-w") + c.appended) << std::hex << c.mask;
    }

    char all[2048] = "";
    WorldRTGpu::getAovCompileOption((1ull << 35) - 1, all);
    EXPECT_EQ(std::strlen(all), 742u);
    EXPECT_EQ(std::string(all).rfind(" -D AOV_OPACITY=0 -D AOV_WORLD_COORD=1", 0), 0u);

    // A small buffer takes whole defines only and stays terminated.
    char small[24] = "-w";
    WorldRTGpu::getAovCompileOption(0x3, small);
    EXPECT_STREQ(small, "-w -D AOV_OPACITY=0");
}
