#pragma once

// Builders of the operation types that read a descriptor record of their
// own: tensors (Placeholder, Const, Variable, Assign, Fill), shape and type
// changes (Reshape, Shape, Cast), joins (Concat, Stack), Slice, Pad, Clip,
// BiasAdd, BatchNorm, Gemm and the transposed convolution. Each checks only
// what its comment says; dimensions are never computed here.

#include <cstdint>
#include <vector>

#include <Ondrel_Brannox.h>

#include "graph/BuilderSupport.h"
#include "graph/Params.h"

// X(op type identifier, builder): the builders of this header, one per code.
#define QND_OWN_BUILDERS(X)                                                                                       \
    X(ASSIGN, CreateAssignOp)                                                                                      \
    X(BATCH_NORM, CreateBatchNormOp)                                                                               \
    X(BIAS_ADD, CreateBiasAddOp)                                                                                   \
    X(CAST, CreateCast)                                                                                            \
    X(CLIP, CreateClip)                                                                                            \
    X(CONCAT, CreateConcatOp)                                                                                      \
    X(CONST, CreateConstOp)                                                                                        \
    X(CONV_2D_TRANSPOSE, CreateConvTransposeOp)                                                                    \
    X(FILL, CreateFillOp)                                                                                          \
    X(GEMM, CreateGemmOp)                                                                                          \
    X(PAD, CreatePadOp)                                                                                            \
    X(PLACEHOLDER, CreatePlaceholderOp)                                                                            \
    X(RESHAPE, CreateReshapeOp)                                                                                    \
    X(SHAPE, CreateShapeOp)                                                                                        \
    X(SLICE, CreateSliceOp)                                                                                        \
    X(STACK, CreateStackOp)                                                                                        \
    X(VARIABLE, CreateVariableOp)

namespace QND {

// Variable, then value; their data types must be equal ("Mismatching
// variable data type and value data type values: ..."). Output: the
// variable's.
AbstractOp* CreateAssignOp(AbstractGraph& graph, const _qnd_op_desc* desc);

// Input, mean, variance, scale, offset; epsilon as given.
AbstractOp* CreateBatchNormOp(AbstractGraph& graph, const _qnd_op_desc* desc);

// Input, bias.
AbstractOp* CreateBiasAddOp(AbstractGraph& graph, const _qnd_op_desc* desc);

// The output data type is the descriptor's, unchecked.
AbstractOp* CreateCast(AbstractGraph& graph, const _qnd_op_desc* desc);

// Min and max as given.
AbstractOp* CreateClip(AbstractGraph& graph, const _qnd_op_desc* desc);

// The inputs (GetAbstractInputs), then the axis operation, whose output is
// connected and referenced but not read.
AbstractOp* CreateConcatOp(AbstractGraph& graph, const _qnd_op_desc* desc);

// Every dimension its layout counts must be given (QND_ERROR_BAD_SHAPE
// "Shape has unspecified dimensions: <info>"), and the item count and the
// byte count must fit 64 bits (QND_ERROR_BAD_SHAPE "Shape is too large:
// <info>"). Given data is copied: item size times item count bytes; without
// data the record's bytes stay empty.
AbstractOp* CreateConstOp(AbstractGraph& graph, const _qnd_op_desc* desc);

// Input, weights. Pads for explicit padding only, strides as given, output
// shape and padding only when one of their values is not 0; 0 groups and 0
// dilations read as 1.
AbstractOp* CreateConvTransposeOp(AbstractGraph& graph, const _qnd_op_desc* desc);

// The shape must be int32 in layout C, the value a scalar of another data
// type, checked in that order as each is resolved. Output: the value's data
// type in the descriptor's layout.
AbstractOp* CreateFillOp(AbstractGraph& graph, const _qnd_op_desc* desc);

// A, B, and C when given. Output: A's data type, the layout of whichever of A
// and B has more dimensions (B's on a tie).
AbstractOp* CreateGemmOp(AbstractGraph& graph, const _qnd_op_desc* desc);

// `num_dims` must be the input layout's dimension count; that many pads
// each side, as given.
AbstractOp* CreatePadOp(AbstractGraph& graph, const _qnd_op_desc* desc);

// No inputs; the dimensions its layout counts, zeros (not given) kept.
AbstractOp* CreatePlaceholderOp(AbstractGraph& graph, const _qnd_op_desc* desc);

// Input, new shape.
AbstractOp* CreateReshapeOp(AbstractGraph& graph, const _qnd_op_desc* desc);

// Output: int32 in layout C; the record keeps the input's layout.
AbstractOp* CreateShapeOp(AbstractGraph& graph, const _qnd_op_desc* desc);

// Input, axes (only when given), begin, end, strides.
AbstractOp* CreateSliceOp(AbstractGraph& graph, const _qnd_op_desc* desc);

// The inputs (GetAbstractInputs); the signed axis as given.
AbstractOp* CreateStackOp(AbstractGraph& graph, const _qnd_op_desc* desc);

// The initial value is its one input and decides its output.
AbstractOp* CreateVariableOp(AbstractGraph& graph, const _qnd_op_desc* desc);

// Resolves `count` handles in order into nodes and appends their outputs to
// the record's `inputs`. From the second input on, each input's layout must
// be the record's layout or its twin (QND_ERROR_INTERNAL "Cannot convert A
// layout to B"); each input in turn sets the record's data type and layout,
// so the last one decides them. A null array with a non-zero count throws
// QND_ERROR_BAD_PARAMETER "Bad inputs parameter". Instances for
// ConcatParams, StackParams and CustomParams.
template <class X>
std::vector<const AbstractNode*> GetAbstractInputs(const AbstractGraph& graph, X& params, _qnd_op* const* handles,
                                                   uint64_t count);

} // namespace QND
