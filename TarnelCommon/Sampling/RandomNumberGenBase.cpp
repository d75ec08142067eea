/*
 * Supplies the fallback pairing for generators that define only drawNext().
 */
#include "Sampling/RandomNumberGenBase.h"

namespace Tarnel
{
float2 RandomNumberGenBase::drawNext2d()
{
    const float first = drawNext();
    const float second = drawNext();
    return {second, first};
}
} // namespace Tarnel
