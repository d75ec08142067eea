#pragma once

// Builders of the three types that change their input's layout rather than
// take it over: Squeeze removes axes, Unsqueeze inserts axes and Transpose
// permutes them. Each works out its output layout from the input's with the
// layout functions; the output keeps the input's data type. All three read a
// record of the same shape (input, num_axes, up to five signed axes) and add
// one node with the one input.

#include <Ondrel_Brannox.h>

#include "graph/BuilderSupport.h"
#include "graph/Params.h"

namespace QND {

// No axes give an Undefined layout, which the graph admits for this type.
// Otherwise the axes are normalised against the input's layout and sorted
// (duplicates kept), and the layout is what remains of the input's letters;
// when that names no layout: "Layout is unsupported ".
AbstractOp* CreateSqueezeOp(AbstractGraph& graph, const _qnd_op_desc* desc);

// Axes are required ("Axes are required parameters "), normalised against
// the output's dimension count, sorted and distinct ("Axes should not
// contain any duplicate entries "); each stands for a new axis of any letter
// at its place, and the output is the first layout matching that pattern
// ("Layout is unsupported " when none does).
AbstractOp* CreateUnsqueezeOp(AbstractGraph& graph, const _qnd_op_desc* desc);

// The permutation must have one entry per axis of the input (the count is
// checked under the name "num_inputs"); output axis i takes the input's
// axis axes[i]. The permuted axis list must name a layout ("Layout with axes
// permutation <list> is not supported") that is the input's or its twin.
// The permutation is not stored: the output layout describes it.
AbstractOp* CreateTransposeOp(AbstractGraph& graph, const _qnd_op_desc* desc);

} // namespace QND
