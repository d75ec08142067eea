#pragma once

// The rewrites of graph conversion: runs of abstract nodes that become
// fewer executable operations (a split leaky ReLU, a convolution with its
// bias addition and activation, a matrix multiply with its activation, a
// minimum and a maximum with scalar constants) and the clip that becomes a
// minimum and a maximum when the back end has no clip.
//
// A pattern function returns the number of abstract nodes it consumed from
// node 0 on, or 0 when the pattern does not match; it then adds nothing.
// Every operation made here is a GPU operation.

#include <cstdint>

#include <Ondrel_Brannox.h>

#include "engine/ConverterContext.h"
#include "graph/FusedParams.h"

namespace QND {

namespace Converters {

// Const, Mul(Const, x), Max(Mul, x) -> LeakyRelu(x) named like the Max, for
// a one-element float constant 0 <= alpha <= 1.
uint64_t ConvertLeakyReluSplit(const ConverterContext& context);

// Conv, BiasAdd(Conv, b), Const, Mul(Const, BiasAdd), Max(Mul, BiasAdd) ->
// FusedConv(input, filter, b) with a leaky ReLU, named like the Max. The
// convolution record is the rewired one; the bias node joins `inputs`.
uint64_t ConvertFusedConvOpWithLeakyReluSplit(const ConverterContext& context, const ConvParams& conv,
                                              ComputeInputs& inputs);

// Conv followed by BiasAdd, a fusable activation, or both -> one FusedConv
// named like the last node folded in.
uint64_t ConvertFusedConvOp(const ConverterContext& context, const ConvParams& conv, ComputeInputs& inputs);

// A Clip as a minimum and a maximum with two scalar constants.
uint64_t ConvertDefusedClipOp(const ConverterContext& context);

// Min or Max with a scalar constant, the other bound's constant, then the
// other of Max and Min with it -> one Clip named like the last.
uint64_t ConvertFusedClipOp(const ConverterContext& context);

// Fills the record's activation parameters from the activation node's own
// record; the caller has set the activation's type. A type without a
// mapping throws "Unsupported activation type: ".
template <class Fused>
void SetActivationParams(const ConverterContext& context, Fused& fused, _qnd_op_type type,
                         const GraphNode<AbstractOp>* activation);

} // namespace Converters

} // namespace QND
