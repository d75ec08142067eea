#pragma once

// What the operation builders share. A builder turns one operation
// descriptor into one abstract operation: it resolves the descriptor's input
// handles into nodes of the graph, fills the parameter record of its type
// (output data type and layout taken from the inputs), and adds the
// operation as a new node. It reads the descriptor and never keeps it, adds
// at most one node, and leaves the graph as it was when it throws.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <Ondrel_Brannox.h>

#include "graph/AbstractOp.h"
#include "graph/Graph.h"
#include "graph/GraphUtils.h"

namespace QND {

// The form of every builder; the operation returned belongs to its node.
using OpBuilder = AbstractOp* (*)(AbstractGraph& graph, const _qnd_op_desc* desc);

// The room of every axes array of a descriptor.
inline constexpr uint64_t kMaxDescAxes = 5;

// A copy of the descriptor's name for the new record; a null name throws
// QND_ERROR_BAD_PARAMETER "Bad name parameter".
std::string GetOpName(const _qnd_op_desc& desc);

// The first `count` entries of a descriptor's axes array. A count above the
// array's room throws QND_ERROR_BAD_PARAMETER "Bad num_axes parameter:
// <count>, expected at most 5" before any entry is read.
std::vector<int> GetDescAxes(const int32_t (&axes)[kMaxDescAxes], uint64_t count);

// A (height, width) pair of a descriptor as a two-entry list.
std::vector<uint32_t> PairList(const uint32_t (&pair)[2]);

// The same with each 0 read as 1 (dilations).
std::vector<uint32_t> DilationList(const uint32_t (&pair)[2]);

// Explicit padding takes both pairs of pad amounts; every other kind leaves
// the lists as they are (empty in a new record).
void SetExplicitPads(_qnd_padding_type type, const uint32_t (&begin)[2], const uint32_t (&end)[2],
                     std::vector<uint32_t>& padsBegin, std::vector<uint32_t>& padsEnd);

// Makes the operation from the finished record, adds it as a node whose
// inputs are `inputs` in that order, and returns it. A refused operation is
// destroyed and the graph is unchanged (Graph::AddNode).
template <class X>
AbstractOp* AddOperation(AbstractGraph& graph, std::vector<const AbstractNode*> inputs, X&& params)
{
    return graph.AddNode(std::move(inputs), MakeAbstractOp(std::forward<X>(params)))->op.get();
}

} // namespace QND
