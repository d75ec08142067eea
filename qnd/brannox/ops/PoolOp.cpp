#include "brannox/ops/PoolOp.h"

#include <cstdint>

namespace QND::Brannox::Details {

std::pair<int, int> PoolPair(const PoolParams& params, const std::vector<uint32_t>& list, std::pair<int, int> fallback,
                             const char* what)
{
    if (list.empty())
        return fallback;
    if (list.size() != 2 || list[0] < 1 || list[1] < 1 || list[0] > uint32_t(INT32_MAX) ||
        list[1] > uint32_t(INT32_MAX))
        throw Exception(QND_ERROR_BAD_PARAMETER) << "Pooling " << params.name << " needs two " << what
                                                 << " of at least 1";
    return {int(list[0]), int(list[1])};
}

std::pair<int, int> PoolPads(const PoolParams& params)
{
    if (params.padding_type == QND_PADDING_SAME_LOWER)
        throw Exception() << "Pooling " << params.name << " uses same-lower padding, which is not supported";
    if (params.padding_type != QND_PADDING_EXPLICIT || (params.pads_begin.empty() && params.pads_end.empty()))
        return {0, 0};
    const auto& begin = params.pads_begin;
    const auto& end = params.pads_end;
    if (begin.size() != 2 || end.size() != 2 || begin[0] != end[0] || begin[1] != end[1] ||
        begin[0] > uint32_t(INT32_MAX) || begin[1] > uint32_t(INT32_MAX))
        throw Exception() << "Pooling " << params.name << " has asymmetric pads, which are not supported";
    return {int(begin[0]), int(begin[1])};
}

} // namespace QND::Brannox::Details
