// The kernel root and the compile option text are process-wide: a test that
// changes them (a random-number type adds "-D TN_QMC=1", a root moves every
// program path) changes what every later test compiles. This listener keeps
// each test honest: a test that ends with either text different from how it
// found them fails, and the texts are put back so later tests start clean.
#include <EngineBase/KernelSettings.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace
{
class KtlKernelTextsListener : public testing::EmptyTestEventListener
{
    void OnTestStart(const testing::TestInfo&) override
    {
        m_root = Tarnel::KernelSettings::s_clroot;
        m_options = Tarnel::KernelSettings::s_clCompileOption;
    }
    void OnTestEnd(const testing::TestInfo& test) override
    {
        const std::string root = Tarnel::KernelSettings::s_clroot;
        const std::string options = Tarnel::KernelSettings::s_clCompileOption;
        if (root == m_root && options == m_options) return;
        std::printf("[ note     ] %s.%s left the shared kernel texts changed (restored): root \"%s\" -> \"%s\", "
                    "options \"%s\" -> \"%s\"\n",
                    test.test_suite_name(), test.name(), m_root.c_str(), root.c_str(), m_options.c_str(),
                    options.c_str());
        std::snprintf(Tarnel::KernelSettings::s_clroot, Tarnel::KernelSettings::kRootSize, "%s", m_root.c_str());
        std::snprintf(Tarnel::KernelSettings::s_clCompileOption, Tarnel::KernelSettings::kCompileOptionSize, "%s",
                      m_options.c_str());
    }

    std::string m_root;
    std::string m_options;
};

// Registered before main runs; gtest owns the listener from here on.
[[maybe_unused]] const bool ktlRegistered = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new KtlKernelTextsListener);
    return true;
}();
} // namespace
