/*
 * Keeps what worlds share: one counted reference to a profiling record and the kernel root, plus
 * setup and sampling hooks that do nothing here.
 */
#include "World/WorldBase.h"

#include <Base/LogWriter.h>
#include <Profiling/ProfData.h>

#include "World/BoundedText.h"
#include "World/gpu/ClCompileOptions.h"

namespace Tarnel
{
WorldBase::~WorldBase()
{
    setProfile(nullptr);
}

void WorldBase::setProfile(ProfData* record)
{
    // The new reference is taken before the old one is dropped, so setting the held record again
    // cannot release it in between.
    if (record)
        record->addReference();
    if (m_profData)
        m_profData->removeReference();
    m_profData = record;
}

bool WorldBase::setKernelRoot(const char* path)
{
    if (copyBoundedText(s_clroot, path))
    {
        // Runs only after the new root is stored.
        ClCompileOptions::setCurrentClOptions();
        return true;
    }
    LogWriter::getInstance().print(LOG_ERROR, "kernel root refused: null or longer than %d characters\n",
                                   KernelSettings::kRootSize - 1);
    return false;
}

int WorldBase::prepare(int2, int2, int2, Option)
{
    return 0;
}

void WorldBase::setRandomNumberType(const char*) {}

void WorldBase::setRandomNumberOffset(unsigned) {}

void WorldBase::setFrameCountOverride(unsigned) {}
} // namespace Tarnel
