/*
 * Keeps the algorithm's sample sequence name, logging an error when a new one is refused.
 */
#include "World/gpu/RtGpuAlgorithmBase.h"

#include <Base/LogWriter.h>

#include "World/BoundedText.h"

namespace Tarnel
{
void RtGpuAlgorithmBase::setRandomNumberType(const char* name)
{
    // A subclass may pass this very member to reapply its name, so copying it onto itself is
    // skipped.
    if (name == m_randomNumberType) return;
    if (!copyBoundedText(m_randomNumberType, name))
        LogWriter::getInstance().print(LOG_ERROR, "sample sequence name refused: null or longer than %d characters\n",
                                       kNameSize - 1);
}
} // namespace Tarnel
