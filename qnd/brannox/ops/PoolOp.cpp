/*
 * Turns an optional two-entry list of a pooling record into a pair of ints, height first.
 */
#include "brannox/ops/PoolOp.h"

#include <cstdint>

namespace QND::Brannox::Details {

std::pair<int, int> PoolPair(const PoolParams& params, const std::vector<uint32_t>& list, std::pair<int, int> fallback,
                             const char* what)
{
    if (list.empty())
        return fallback;
    // The upper bound keeps the casts below from overflowing; {3, 0} and a lone {3} are both
    // refused.
    if (list.size() != 2 || list[0] < 1 || list[1] < 1 || list[0] > uint32_t(INT32_MAX) ||
        list[1] > uint32_t(INT32_MAX))
        throw Exception(QND_ERROR_BAD_PARAMETER) << "Pooling " << params.name << " needs two " << what
                                                 << " of at least 1";
    return {int(list[0]), int(list[1])};
}

} // namespace QND::Brannox::Details
