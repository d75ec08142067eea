#pragma once

// Handles of graphs and operations, and the questions a host asks a graph of
// abstract operations. A handle is the object's address; converting it back
// checks only that it is not null.

#include <cstdint>
#include <string>

#include <Ondrel_Brannox.h>

#include "graph/AbstractOp.h"
#include "graph/Graph.h"

namespace QND {

using AbstractGraph = Graph<AbstractOp>;
using AbstractNode = GraphNode<AbstractOp>;

_qnd_graph* MakeHandle(AbstractGraph* graph);
// Null throws QND_ERROR_BAD_PARAMETER "Bad graph handle".
AbstractGraph* FromHandle(_qnd_graph* graph);

_qnd_op* MakeHandle(AbstractOp* op);
// Null throws QND_ERROR_BAD_PARAMETER "Bad abstract operation handle".
AbstractOp* FromHandle(_qnd_op* op);

// The tensor as a graph-side tensor; null for null and for any other kind.
const AbstractTensor* AsAbstractTensor(const Tensor* tensor);

// The graph's node of the operation's name (operations are matched by name;
// builds with assertions also check that the node holds that operation).
const AbstractNode* GetAbstractNode(const AbstractGraph& graph, _qnd_op* op);

// The node added last; an empty graph throws "Graph is empty".
const AbstractNode* GetLastNode(const AbstractGraph& graph);

// "QNDGraph_0x..." from the graph's address.
std::string GetGraphName(const AbstractGraph& graph);

// Inputs are the Placeholder nodes, outputs the nodes nothing consumes, both
// in the order of addition.
uint64_t GetGraphNumInputs(const AbstractGraph& graph);
uint64_t GetGraphNumOutputs(const AbstractGraph& graph);

// Fills `names` with the operations' own names (valid while the graph holds
// them). A count other than the number of inputs (outputs), then a null
// array, throws QND_ERROR_BAD_PARAMETER; nothing is written then.
void GetGraphInputNames(const AbstractGraph& graph, uint64_t count, const char** names);
void GetGraphOutputNames(const AbstractGraph& graph, uint64_t count, const char** names);

} // namespace QND
