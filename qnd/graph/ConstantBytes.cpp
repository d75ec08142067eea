#include "graph/ConstantBytes.h"

#include <algorithm>

#include "common/DataTypes.h"
#include "common/Exception.h"
#include "common/utils/layout_utils.h"

namespace QND {

uint64_t ConstantByteCount(const std::string& name, _qnd_dtype dtype, _qnd_data_layout layout,
                           const std::vector<unsigned int>& dims)
{
    const uint64_t rank = std::min<uint64_t>(qnd::GetLayoutNumDims(layout), dims.size());
    uint64_t expected = DataTypeSize(dtype);
    for (uint64_t i = 0; i < rank; ++i) {
        if (dims[i] == 0)
            return 0;
        if (__builtin_mul_overflow(expected, uint64_t(dims[i]), &expected))
            throw Exception() << "Constant " << name << " is too large";
    }
    return expected;
}

void CheckConstantBytes(const std::string& name, _qnd_dtype dtype, _qnd_data_layout layout,
                        const std::vector<unsigned int>& dims, uint64_t actual)
{
    const uint64_t expected = ConstantByteCount(name, dtype, layout, dims);
    if (expected != 0 && actual != expected)
        throw Exception() << "Constant " << name << " holds " << actual << " bytes of data, expected " << expected;
}

} // namespace QND
