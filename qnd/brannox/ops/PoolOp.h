/*
 * Keeps one pooling descriptor for the operation's whole life: the constructor creates it, Init
 * fills it from the record and Run launches with it. Init also asks the layer for the output size
 * and requests the output buffer, so it must come before Run. Both read the input through the
 * record, and Run takes its geometry from the descriptor alone.
 */
#pragma once

// Average, global average and max pooling through the primitives layer:
// one template over the record and the layer's pooling mode. An empty
// window list pools the whole plane; same padding follows the
// convolution's rule.

#include <memory>
#include <utility>

#include "brannox/Operation.h"
#include "brannox/bnx/Calls.h"
#include "brannox/bnx/Status.h"
#include "brannox/ops/Padding.h"
#include "brannox/primitives/Brannox.h"
#include "common/Exception.h"
#include "graph/Params.h"

namespace QND::Brannox {

namespace Details {

// The (height, width) pair of a list, `fallback` when empty; every entry at
// least 1, else thrown as a bad parameter.
std::pair<int, int> PoolPair(const PoolParams& params, const std::vector<uint32_t>& list, std::pair<int, int> fallback,
                             const char* what);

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
        // Strides default to 1, not to the window size.
        const auto [u, v] = Details::PoolPair(params, params.strides, {1, 1}, "strides");
        // With no sizes given the window is the input itself, so a 7 x 7 plane without pads has a
        // single window position.
        const auto [kh, kw] = Details::PoolPair(params, params.kernel_size, {H, W}, "window sizes");
        const auto [dh, dw] = Details::PoolPair(params, params.dilations, {1, 1}, "dilations");
        // The extents are those of the dilated window: size 3 with dilation 2 covers 2 * 2 + 1 = 5
        // cells. For H = 7, stride 2 and same padding that gives 4 outputs and a total pad of 3 *
        // 2 + 5 - 7 = 4, 2 on each side. The products are taken in 64 bits because two large ints
        // could overflow.
        const Pads2D pads = ResolvePads(params.padding_type, params.pads_begin, params.pads_end, H, W,
                                        int64_t(dh) * (kh - 1) + 1, int64_t(dw) * (kw - 1) + 1, u, v, "Pooling",
                                        params.name);
        // An unset value counts as rounding down.
        const bool ceil_mode = params.ceil_mode != kUnsetUint && params.ceil_mode != 0;
        Bnx::CheckStatus("brannoxSet2dPoolingDescriptor(desc, mode, kh, kw, pad_h, pad_w, u, v)",
                         QND_BNX(brannoxSet2dPoolingDescriptor, m_pooling_desc, Mode, kh, kw, pads.top, pads.left, u,
                                 v));
        // Has to follow the call above, which resets this part of the geometry.
        Bnx::CheckStatus("brannoxSet2dPoolingDescriptorExtent(desc, pad_bottom, pad_right, dh, dw, ceil, count)",
                         QND_BNX(brannoxSet2dPoolingDescriptorExtent, m_pooling_desc, pads.bottom, pads.right, dh, dw,
                                 ceil_mode, params.count_include_pad != 0));
        int n = 0, c = 0, h = 0, w = 0;
        // The size comes from the same descriptor Run uses, so pads, dilation and rounding agree
        // with the launch.
        Bnx::CheckStatus("brannoxGetPoolingForwardOutputDim(desc, x_desc, &n, &c, &h, &w)",
                         QND_BNX(brannoxGetPoolingForwardOutputDim, m_pooling_desc, input.Descriptor(), &n, &c, &h,
                                 &w));
        // The type is the record's, not the input's; the layer refuses a launch whose two
        // descriptors differ in type.
        this->m_output.SetInfo(
            TensorInfo(params.dtype, QND_LAYOUT_NCHW, {uint32_t(n), uint32_t(c), uint32_t(h), uint32_t(w)}));
        this->m_output.AllocateBuffer(AllocType::kOutput);
    }

    void Run() override
    {
        const Tensor& input = *GetImpl(this->m_params.input);
        // A beta of 0 leaves the old output unread, so the new buffer needs no clearing.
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
