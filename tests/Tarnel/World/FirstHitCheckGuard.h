#pragma once

// The first render of a process checks the first-hit program; fixtures whose
// passes do not need that check mark it as done for their lifetime and give
// the flag back as they found it.
#include <World/gpu/RtGpuPathTrace.h>

namespace tarneltest
{
class FirstHitCheckGuard
{
public:
    FirstHitCheckGuard() : m_checked(Tarnel::RtGpuPathTrace::firstHitChecked())
    {
        Tarnel::RtGpuPathTrace::firstHitChecked() = true;
    }
    ~FirstHitCheckGuard() { Tarnel::RtGpuPathTrace::firstHitChecked() = m_checked; }
    FirstHitCheckGuard(const FirstHitCheckGuard&) = delete;
    FirstHitCheckGuard& operator=(const FirstHitCheckGuard&) = delete;

private:
    bool m_checked;
};
} // namespace tarneltest
