#pragma once

// The translators of TensorFlow operations that come in families, one
// template per family over the operation type it creates: one-input and
// two-input operations, reductions, pooling, convolutions, resizes, the
// padding operations, and the one-input operations with an alpha or a
// block size. Each consumes the current node and returns 1.

#include <string>

#include <Ondrel_Brannox.h>

#include "graph/tensorflow/TfImport.h"

namespace QND::TFGraph {

namespace Details {

void ParseReduce(ParserContext& ctx, _qnd_op_type type);
void ParsePooling(ParserContext& ctx, _qnd_op_type type);
void ParseConv(ParserContext& ctx, _qnd_op_type type);
void ParseConvTranspose(ParserContext& ctx);
void ParseResize(ParserContext& ctx, _qnd_op_type type);
// Pad and MirrorPad (2 inputs), PadV2 (3 inputs: the fill value last).
void ParsePads(ParserContext& ctx, int num_inputs);

} // namespace Details

template <_qnd_op_type T>
int ParseUnaryOp(ParserContext& ctx)
{
    const auto inputs = ctx.GetInputs(1);
    _qnd_op_desc desc{};
    desc.op_type = T;
    desc.name = ctx.NodeName().c_str();
    desc.params.unary.input = GetOp(inputs[0]);
    ctx.CreateOperation(desc);
    return 1;
}

template <_qnd_op_type T>
int ParseBinaryOp(ParserContext& ctx)
{
    const auto inputs = ctx.GetInputs(2);
    _qnd_op_desc desc{};
    desc.op_type = T;
    desc.name = ctx.NodeName().c_str();
    desc.params.binary.input1 = GetOp(inputs[0]);
    desc.params.binary.input2 = GetOp(inputs[1]);
    ctx.CreateOperation(desc);
    return 1;
}

template <_qnd_op_type T>
int ParseReduceOp(ParserContext& ctx)
{
    Details::ParseReduce(ctx, T);
    return 1;
}

template <_qnd_op_type T>
int ParsePoolingOp(ParserContext& ctx)
{
    Details::ParsePooling(ctx, T);
    return 1;
}

template <_qnd_op_type T>
int ParseConvOp(ParserContext& ctx)
{
    Details::ParseConv(ctx, T);
    return 1;
}

template <_qnd_op_type T>
int ParseResizeOp(ParserContext& ctx)
{
    Details::ParseResize(ctx, T);
    return 1;
}

template <int N>
int ParsePaddingOp(ParserContext& ctx)
{
    Details::ParsePads(ctx, N);
    return 1;
}

// Elu, LeakyRelu, ThresholdedRelu: the required float "alpha".
template <_qnd_op_type T>
int ParseAlphaOp(ParserContext& ctx)
{
    const auto inputs = ctx.GetInputs(1);
    _qnd_op_desc desc{};
    desc.op_type = T;
    desc.name = ctx.NodeName().c_str();
    desc.params.alpha.input = GetOp(inputs[0]);
    desc.params.alpha.alpha = ctx.Attr("alpha").f();
    ctx.CreateOperation(desc);
    return 1;
}

// DepthToSpace, SpaceToDepth: the required integer "block_size".
template <_qnd_op_type T>
int ParseBlockOp(ParserContext& ctx)
{
    const auto inputs = ctx.GetInputs(1);
    _qnd_op_desc desc{};
    desc.op_type = T;
    desc.name = ctx.NodeName().c_str();
    desc.params.block.input = GetOp(inputs[0]);
    desc.params.block.block_size = Narrow<uint32_t>(ctx.Attr("block_size").i());
    ctx.CreateOperation(desc);
    return 1;
}

} // namespace QND::TFGraph
