#pragma once

// Builders of the element-wise operation types: CreateUnaryOp for the types
// with one input (functions, activations, Softmax, LogSoftmax, LRN, Flatten,
// DepthToSpace, SpaceToDepth) and CreateBinaryOp for those with two
// (arithmetic, comparison, logic, parametrised ReLU). Each is instantiated
// once per record of the lists below; the record alone decides the type of
// the operation made. Attributes are copied as they come, unchecked; shapes
// and broadcasting are left to the executable operations.

#include <Ondrel_Brannox.h>

#include "graph/BuilderSupport.h"
#include "graph/Params.h"

// The one-input records: X(record, op type identifier, descriptor form),
// the form naming the descriptor record read and the attributes copied:
//   PLAIN    _qnd_op_unary_params, nothing
//   ALPHA    _qnd_op_alpha_params, alpha
//   SELU     _qnd_op_selu_params, alpha and gamma
//   BLOCK    _qnd_op_block_params, block_size
//   LRN      _qnd_op_lrn_params, size, alpha, beta, bias and flag
//   FLATTEN  _qnd_op_unary_params; layout NC, the record's own input
#define QND_UNARY_BUILDER_RECORDS(X)                                                                              \
    X(AbsParams, ABS, PLAIN)                                                                                       \
    X(AcosParams, ACOS, PLAIN)                                                                                     \
    X(AsinParams, ASIN, PLAIN)                                                                                     \
    X(AtanParams, ATAN, PLAIN)                                                                                     \
    X(CeilParams, CEIL, PLAIN)                                                                                     \
    X(CosParams, COS, PLAIN)                                                                                       \
    X(DepthToSpaceParams, DEPTH_TO_SPACE, BLOCK)                                                                   \
    X(EluParams, ELU, ALPHA)                                                                                       \
    X(ExpParams, EXP, PLAIN)                                                                                       \
    X(FlattenParams, FLATTEN, FLATTEN)                                                                             \
    X(FloorParams, FLOOR, PLAIN)                                                                                   \
    X(IdentityParams, IDENTITY, PLAIN)                                                                             \
    X(LeakyReluParams, LEAKY_RELU, ALPHA)                                                                          \
    X(LRNParams, LRN, LRN)                                                                                         \
    X(LogSoftmaxParams, LOG_SOFTMAX, PLAIN)                                                                        \
    X(LogParams, LOG, PLAIN)                                                                                       \
    X(NegParams, NEG, PLAIN)                                                                                       \
    X(NotParams, NOT, PLAIN)                                                                                       \
    X(RecipParams, RECIP, PLAIN)                                                                                   \
    X(ReluParams, RELU, PLAIN)                                                                                     \
    X(RsqrtParams, RSQRT, PLAIN)                                                                                   \
    X(SeluParams, SELU, SELU)                                                                                      \
    X(SigmoidParams, SIGMOID, PLAIN)                                                                               \
    X(SinParams, SIN, PLAIN)                                                                                       \
    X(SoftmaxParams, SOFTMAX, PLAIN)                                                                               \
    X(SoftplusParams, SOFTPLUS, PLAIN)                                                                             \
    X(SoftsignParams, SOFTSIGN, PLAIN)                                                                             \
    X(SpaceToDepthParams, SPACE_TO_DEPTH, BLOCK)                                                                   \
    X(SqrtParams, SQRT, PLAIN)                                                                                     \
    X(TanParams, TAN, PLAIN)                                                                                       \
    X(TanhParams, TANH, PLAIN)                                                                                     \
    X(ThresholdedReluParams, THRESHOLDED_RELU, ALPHA)

// The two-input records, all read from _qnd_op_binary_params:
// X(record, op type identifier).
#define QND_BINARY_BUILDER_RECORDS(X)                                                                             \
    X(AddParams, ADD)                                                                                              \
    X(AndParams, AND)                                                                                              \
    X(AvgParams, AVG)                                                                                              \
    X(DivParams, DIV)                                                                                              \
    X(EqualsParams, EQUALS)                                                                                        \
    X(GreaterParams, GREATER)                                                                                      \
    X(LessParams, LESS)                                                                                            \
    X(MaxParams, MAX)                                                                                              \
    X(MinParams, MIN)                                                                                              \
    X(MulParams, MUL)                                                                                              \
    X(OrParams, OR)                                                                                                \
    X(PReluParams, PRELU)                                                                                          \
    X(PowParams, POW)                                                                                              \
    X(SubParams, SUB)                                                                                              \
    X(XorParams, XOR)

namespace QND {

// The name, then the attributes, then the input: a null name is reported
// before a bad input handle. The output has the input's data type and
// layout (Flatten: always NC, so that it also flattens an input whose
// layout is Undefined).
template <class X>
AbstractOp* CreateUnaryOp(AbstractGraph& graph, const _qnd_op_desc* desc);

// Both inputs first, in descriptor order, then the name. The inputs' data
// types must be equal (else QND_ERROR_DTYPE_MISMATCH "Mismatching input data
// types: <first node> and <second node>"); the output layout is the first
// input's when it has strictly more dimensions than the second's, otherwise
// the second's. The layouts are compared in no other way.
template <class X>
AbstractOp* CreateBinaryOp(AbstractGraph& graph, const _qnd_op_desc* desc);

// Both are defined for the listed records only (ElementwiseBuilders.cpp).

} // namespace QND
