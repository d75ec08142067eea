#pragma once

// Builders of the operations over the spatial axes: resizes, pooling,
// global pooling and convolutions. Each output has the data type and layout
// of its first input; only convolution and resize have a second input
// (weights, output size), which is connected but not consulted.

#include <Ondrel_Brannox.h>

#include "graph/BuilderSupport.h"
#include "graph/Params.h"

// X(record, op type identifier) for each builder's records.
#define QND_RESIZE_BUILDER_RECORDS(X)                                                                             \
    X(ResizeNearestParams, RESIZE_NEAREST)                                                                         \
    X(ResizeBicubicParams, RESIZE_BICUBIC)
#define QND_POOLING_BUILDER_RECORDS(X)                                                                            \
    X(AvgPoolParams, AVG_POOL)                                                                                     \
    X(MaxPoolParams, MAX_POOL)
#define QND_GLOBAL_POOLING_BUILDER_RECORDS(X) X(GlobalAvgPoolParams, GLOBAL_AVG_POOL)
#define QND_CONV_BUILDER_RECORDS(X)                                                                               \
    X(ConvParams, CONV)                                                                                            \
    X(Conv2DDepthwiseParams, CONV_2D_DEPTHWISE)

namespace QND {

// Reads _qnd_op_resize_2d_params: node inputs input, size. Nothing checked.
template <class X>
AbstractOp* CreateResizeOp(AbstractGraph& graph, const _qnd_op_desc* desc);

// Reads _qnd_op_pool_2d_params. Pads only for explicit padding; a kernel of
// two zeros throws "Kernel size must be specified.", then strides of two
// zeros "Strides must be specified." (one zero entry is kept: the back end
// guards it); a 0 dilation reads as 1.
template <class X>
AbstractOp* CreatePoolingOp(AbstractGraph& graph, const _qnd_op_desc* desc);

// Reads _qnd_op_unary_params: valid padding, dilations 1, 1; nothing else.
template <class X>
AbstractOp* CreateGlobalPoolingOp(AbstractGraph& graph, const _qnd_op_desc* desc);

// Reads _qnd_op_conv_2d_params: node inputs input, weights. Pads only for
// explicit padding; a 0 stride throws "Bad strides parameter" (the output
// size divides by it); a depthwise convolution with more than one group
// throws "Number of groups must be left 0 or set to 1."; 0 groups read as
// 1, a 0 dilation as 1.
template <class X>
AbstractOp* CreateConvOp(AbstractGraph& graph, const _qnd_op_desc* desc);

// All four are defined for the listed records only (SpatialBuilders.cpp).

} // namespace QND
