#include "Sampling/RandomNumberGenBase.h"

namespace Tarnel
{
float2 RandomNumberGenBase::draw2d()
{
    const float first = draw();
    const float second = draw();
    return {second, first};
}
} // namespace Tarnel
