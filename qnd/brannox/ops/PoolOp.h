#pragma once

// Average, global average and max pooling through the primitives layer:
// one template over the record and the layer's pooling mode. An empty
// window list pools the whole plane; same padding follows the
// convolution's rule without its dilation condition.

#include <memory>
#include <utility>

#include "brannox/Operation.h"
#include "brannox/bnx/Calls.h"
#include "brannox/bnx/Status.h"
#include "brannox/ops/SamePadding.h"
#include "brannox/primitives/Brannox.h"
#include "common/Exception.h"
#include "graph/Params.h"

namespace QND::Brannox {

namespace Details {

// The (height, width) pair of a list, `fallback` when empty; every entry at
// least 1, else thrown as a bad parameter.
std::pair<int, int> PoolPair(const PoolParams& params, const std::vector<uint32_t>& list, std::pair<int, int> fallback,
                             const char* what);

// Symmetric explicit pads as (height, width), (0, 0) for every other kind
// but same-lower, which is thrown like asymmetric pads: the layer pads both
// sides alike.
std::pair<int, int> PoolPads(const PoolParams& params);

} // namespace Details

template <class P, brannoxPoolingMode_t Mode>
class PoolOp : public OperationWithParams<P>
{
public:
    PoolOp(P params, std::shared_ptr<Env> env)
        : OperationWithParams<P>(std::move(params), std::move(env))
    {
        Bnx::CheckStatus("brannoxCreatePoolingDescriptor(&desc)",
                         QND_BNX(brannoxCreatePoolingDescriptor, &m_pooling_desc));
    }
    ~PoolOp() override { QND_BNX(brannoxDestroyPoolingDescriptor, m_pooling_desc); }

    void Init() override
    {
        const P& params = this->m_params;
        const Tensor& input = *GetImpl(params.input);
        const int H = int(input.Info().Height()), W = int(input.Info().Width());
        const auto [u, v] = Details::PoolPair(params, params.strides, {1, 1}, "strides");
        const auto [kh, kw] = Details::PoolPair(params, params.kernel_size, {H, W}, "window sizes");
        auto [pad_h, pad_w] = Details::PoolPads(params);
        if (params.padding_type == QND_PADDING_SAME_UPPER) {
            pad_h = SamePad(H, u, kh);
            pad_w = SamePad(W, v, kw);
        }
        Bnx::CheckStatus("brannoxSet2dPoolingDescriptor(desc, mode, kh, kw, pad_h, pad_w, u, v)",
                         QND_BNX(brannoxSet2dPoolingDescriptor, m_pooling_desc, Mode, kh, kw, pad_h, pad_w, u, v));
        int n = 0, c = 0, h = 0, w = 0;
        Bnx::CheckStatus("brannoxGetPoolingForwardOutputDim(desc, x_desc, &n, &c, &h, &w)",
                         QND_BNX(brannoxGetPoolingForwardOutputDim, m_pooling_desc, input.Descriptor(), &n, &c, &h,
                                 &w));
        this->m_output.SetInfo(
            TensorInfo(params.dtype, QND_LAYOUT_NCHW, {uint32_t(n), uint32_t(c), uint32_t(h), uint32_t(w)}));
        this->m_output.AllocateBuffer(AllocType::kOutput);
    }

    void Run() override
    {
        const Tensor& input = *GetImpl(this->m_params.input);
        const float alpha = 1.0f, beta = 0.0f;
        Bnx::CheckStatus("brannoxPoolingForward(handle, desc, &alpha, x_desc, x, &beta, y_desc, y, false, ws, 0)",
                         QND_BNX(brannoxPoolingForward, *this->m_env->Handle(), m_pooling_desc, &alpha,
                                 input.Descriptor(), input.GetBuffer(), &beta, this->m_output.Descriptor(),
                                 this->m_output.GetBuffer(), false, static_cast<cl_mem>(nullptr), size_t(0)));
    }

private:
    brannoxPoolingDescriptor* m_pooling_desc = nullptr;
};

} // namespace QND::Brannox
