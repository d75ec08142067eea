#pragma once

// The dimensions of a tensor as int32 C values, read from its description
// alone. A tensor of four or five axes held in its device layout reports
// them in the order of its layout in the imported graph.

#include <cstdint>
#include <cstring>
#include <vector>

#include "common/TensorInfo.h"
#include "brannox/cpu_ops/HostData.h"
#include "brannox/cpu_ops/HostOp.h"
#include "common/utils/Narrow.h"
#include "common/utils/layout_utils.h"
#include "graph/Params.h"

namespace QND::CPU {

template <class Base, class TensorT, class EnvT>
class ShapeOp : public HostOp<ShapeParams, Base, EnvT>
{
public:
    using HostOp<ShapeParams, Base, EnvT>::HostOp;

    void Init() override
    {
        const TensorInfo& input = AsHostOperand<TensorT>(this->m_params.input).Info();
        const uint64_t rank = input.Rank();
        this->m_output.SetInfo(TensorInfo(QND_DTYPE_INT32, QND_LAYOUT_C, {rank}));
        std::vector<int32_t> dims;
        for (const unsigned int dim : input.GetDims())
            dims.push_back(Narrow<int32_t>(dim));
        if (rank > 3 && this->m_params.input_layout != QND_LAYOUT_UNDEFINED)
            ChangeOrder(dims, input.Layout(), this->m_params.input_layout);
        auto& bytes = this->m_output.host_data;
        bytes.assign(dims.size() * sizeof(int32_t), 0);
        if (!dims.empty())
            std::memcpy(bytes.data(), dims.data(), bytes.size());
    }
};

} // namespace QND::CPU
