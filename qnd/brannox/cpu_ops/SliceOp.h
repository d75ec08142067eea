#pragma once

// int32 slices on the host: the bounds resolved by InitSliceOp, then every
// output element copied from its source position (negative steps copy in
// reverse order).

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/TensorInfo.h"
#include "brannox/cpu_ops/ElementOps.h"
#include "brannox/cpu_ops/HostData.h"
#include "brannox/cpu_ops/HostOp.h"
#include "brannox/cpu_ops/InitSliceOp.h"

namespace QND::CPU {

template <class Base, class TensorT, class EnvT>
class SliceOp : public HostOp<SliceParams, Base, EnvT>
{
public:
    using HostOp<SliceParams, Base, EnvT>::HostOp;

    void Init() override
    {
        SliceInfo<int> bounds;
        InitSliceOp(this->m_params, this->m_output, bounds);
        const TensorT& input = AsHostOperand<TensorT>(this->m_params.input);
        AssertHostData(input);
        const TensorInfo& out = this->m_output.Info();
        auto& bytes = this->m_output.host_data;
        // An extent of 0 is an empty slice: no bytes (a 0 size would
        // otherwise read as unspecified and count 2^32 items).
        const std::vector<unsigned int> extents = out.GetDims();
        if (std::find(extents.begin(), extents.end(), 0u) != extents.end()) {
            bytes.clear();
            return;
        }
        bytes.assign(out.NumBytes(), 0);

        // In the device layout both descriptions share one axis order.
        const uint64_t rank = out.Rank();
        const std::vector<unsigned int> in_dims = input.Info().GetDims(out.Layout());
        const std::vector<unsigned int> in_strides = input.Info().GetStrides(out.Layout());
        const std::vector<unsigned int>& out_strides = out.GetStrides();
        constexpr uint64_t kItem = sizeof(int32_t);
        std::vector<uint64_t> position(rank, 0);
        while (true) {
            uint64_t src = 0;
            uint64_t dst = 0;
            for (uint64_t a = 0; a < rank; ++a) {
                const int64_t index = int64_t(bounds.begins[a]) + int64_t(position[a]) * bounds.strides[a];
                if (index < 0 || index >= int64_t(in_dims[a]))
                    throw Exception() << "Slice index " << index << " is outside the input: " << input.Info();
                src += uint64_t(index) * in_strides[a];
                dst += position[a] * out_strides[a];
            }
            if ((src + 1) * kItem > input.host_data.size() || (dst + 1) * kItem > bytes.size())
                throw Exception() << "Slice reads or writes outside its host bytes: " << input.Info();
            std::memcpy(bytes.data() + dst * kItem, input.host_data.data() + src * kItem, kItem);
            uint64_t a = rank;
            while (a > 0) {
                --a;
                if (++position[a] < extents[a])
                    break;
                position[a] = 0;
                if (a == 0)
                    return;
            }
            if (rank == 0)
                return;
        }
    }
};

} // namespace QND::CPU
