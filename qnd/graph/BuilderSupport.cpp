#include "graph/BuilderSupport.h"

#include "common/Assert.h"
#include "common/utils/ListUtils.h"

namespace QND {

std::string GetOpName(const _qnd_op_desc& desc)
{
    AssertParamNonNull(desc.name, "name");
    return desc.name;
}

std::vector<int> GetDescAxes(const int32_t (&axes)[kMaxDescAxes], uint64_t count)
{
    if (count > kMaxDescAxes)
        throw Exception(QND_ERROR_BAD_PARAMETER)
            << "Bad num_axes parameter: " << count << ", expected at most " << kMaxDescAxes;
    std::vector<int> list(count);
    Copy(Range(&axes[0], count), list);
    return list;
}

std::vector<uint32_t> PairList(const uint32_t (&pair)[2])
{
    return {pair[0], pair[1]};
}

std::vector<uint32_t> DilationList(const uint32_t (&pair)[2])
{
    return {pair[0] ? pair[0] : 1u, pair[1] ? pair[1] : 1u};
}

void SetExplicitPads(_qnd_padding_type type, const uint32_t (&begin)[2], const uint32_t (&end)[2],
                     std::vector<uint32_t>& padsBegin, std::vector<uint32_t>& padsEnd)
{
    if (type != QND_PADDING_EXPLICIT)
        return;
    padsBegin = PairList(begin);
    padsEnd = PairList(end);
}

} // namespace QND
