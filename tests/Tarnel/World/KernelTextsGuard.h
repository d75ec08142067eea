#pragma once

// Keeps the process-wide kernel root and compile options as a test found
// them; with `startFromDefaults` the test begins from the texts every process
// starts with.
#include <EngineBase/KernelSettings.h>
#include <World/gpu/ClCompileOptions.h>

#include <cstring>

namespace tarneltest
{
class KernelTextsGuard
{
public:
    explicit KernelTextsGuard(bool startFromDefaults = false)
    {
        std::memcpy(m_root, Tarnel::KernelSettings::s_clroot, sizeof m_root);
        std::memcpy(m_options, Tarnel::KernelSettings::s_clCompileOption, sizeof m_options);
        if (!startFromDefaults) return;
        std::strcpy(Tarnel::KernelSettings::s_clroot, Tarnel::ClCompileOptions::kDefaultKernelRoot);
        std::strcpy(Tarnel::KernelSettings::s_clCompileOption, Tarnel::ClCompileOptions::kDefaultCompileOption);
    }
    ~KernelTextsGuard()
    {
        std::memcpy(Tarnel::KernelSettings::s_clroot, m_root, sizeof m_root);
        std::memcpy(Tarnel::KernelSettings::s_clCompileOption, m_options, sizeof m_options);
    }
    KernelTextsGuard(const KernelTextsGuard&) = delete;
    KernelTextsGuard& operator=(const KernelTextsGuard&) = delete;

private:
    char m_root[Tarnel::KernelSettings::kRootSize];
    char m_options[Tarnel::KernelSettings::kCompileOptionSize];
};
} // namespace tarneltest
