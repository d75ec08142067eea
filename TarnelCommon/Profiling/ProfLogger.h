#pragma once

// A timed scope on the calling thread's slot of a profile store. With a null
// store (profiling off) it does nothing.
#include "Profiling/ProfData.h"

namespace Tarnel
{
class ProfLogger
{
public:
    ProfLogger(ProfData* data, const char* name);
    ~ProfLogger();

    ProfLogger(const ProfLogger&) = delete;
    ProfLogger& operator=(const ProfLogger&) = delete;

private:
    ProfData* m_data;
    int m_index = -1;
    int m_slot = 0;
};
} // namespace Tarnel
