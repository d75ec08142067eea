#include "World/WorldBase.h"

#include <Profiling/ProfData.h>

namespace Tarnel
{
WorldBase::~WorldBase()
{
    setProfile(nullptr);
}

void WorldBase::setProfile(ProfData* record)
{
    if (record)
        record->addReference();
    if (m_profData)
        m_profData->removeReference();
    m_profData = record;
}

int WorldBase::prepare(int2, int2, int2, Option)
{
    return 0;
}

void WorldBase::setRandomNumberType(const char*) {}

void WorldBase::setRandomNumberOffset(unsigned) {}

void WorldBase::setFrameCountOverride(unsigned) {}
} // namespace Tarnel
