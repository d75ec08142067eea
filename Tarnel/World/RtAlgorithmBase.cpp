/*
 * Supplies the defaults of a render algorithm: prepare reports 0 without doing work, and the
 * sequence name is merely stored.
 */
#include "World/RtAlgorithmBase.h"

#include <Base/LogWriter.h>

#include "World/BoundedText.h"

namespace Tarnel
{
int RtAlgorithmBase::prepare(int2, int2, int2, Option)
{
    return 0;
}

void RtAlgorithmBase::setRandomNumberType(const char* name)
{
    // With the terminating zero, 255 characters just fit.
    if (!copyBoundedText(m_randomNumberType, name))
        LogWriter::getInstance().print(LOG_ERROR, "sample sequence name refused: null or longer than %d characters\n",
                                       kNameSize - 1);
}
} // namespace Tarnel
