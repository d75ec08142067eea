#pragma once

// The builder of the twelve reduction types. The output keeps the input's
// data type (arg-max and arg-min included); its layout is the input's when
// the reduced axes are kept, otherwise the layout of the input's axis
// letters that remain.

#include <Ondrel_Brannox.h>

#include "graph/BuilderSupport.h"
#include "graph/Params.h"

// X(record, op type identifier), all read from _qnd_op_reduce_params.
#define QND_REDUCE_BUILDER_RECORDS(X)                                                                             \
    X(ReduceAddParams, REDUCE_ADD)                                                                                 \
    X(ReduceAddSquareParams, REDUCE_ADD_SQUARE)                                                                    \
    X(ReduceArgmaxParams, REDUCE_ARGMAX)                                                                           \
    X(ReduceArgminParams, REDUCE_ARGMIN)                                                                           \
    X(ReduceAvgParams, REDUCE_AVG)                                                                                 \
    X(ReduceL1Params, REDUCE_L1)                                                                                   \
    X(ReduceL2Params, REDUCE_L2)                                                                                   \
    X(ReduceLognAddParams, REDUCE_LOGN_ADD)                                                                        \
    X(ReduceLognAddExpParams, REDUCE_LOGN_ADD_EXP)                                                                 \
    X(ReduceMaxParams, REDUCE_MAX)                                                                                 \
    X(ReduceMinParams, REDUCE_MIN)                                                                                 \
    X(ReduceMulParams, REDUCE_MUL)

namespace QND {

// The input, then the name. More than five axes are refused before any is
// read; arg-max and arg-min take at most one ("Unsupported multiple axes").
// Given axes are normalised against the input's layout in their order,
// duplicates kept; none means every axis of the input's axis list. The
// remaining letters may name no layout: the graph then refuses the
// operation. Defined for the listed records only (ReduceBuilder.cpp).
template <class X>
AbstractOp* CreateReduceOp(AbstractGraph& graph, const _qnd_op_desc* desc);

} // namespace QND
