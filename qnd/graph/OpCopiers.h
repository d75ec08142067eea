#pragma once

// Copying single operations of one abstract graph into another. A copier
// takes the source node's record (checked against its parameter type),
// copies it, names the copy for the target graph, re-points each tensor the
// record reads at the output of the target node that stands for the
// producing operation, and adds the new operation with those nodes as its
// inputs, in the record's order. Nothing is added to the target when any
// step fails; the source graph is only read.

#include <cstddef>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>

#include <Ondrel_Brannox.h>

#include "graph/GraphUtils.h"
#include "graph/Params.h"

namespace QND {

// The copies made so far during one join: source operation to target node.
// With such a map a tensor is matched by the operation that produced it,
// never by a name that merely looks alike.
class CopyMap
{
public:
    void Add(const AbstractOp* source, const AbstractNode* copy) { m_copies[source] = copy; }
    const AbstractNode* Find(const AbstractOp* source) const
    {
        auto found = m_copies.find(source);
        return found == m_copies.end() ? nullptr : found->second;
    }

private:
    std::unordered_map<const AbstractOp*, const AbstractNode*> m_copies;
};

// G/N: the target graph's name, a slash and the source name, taken whole.
std::string CopyName(const AbstractGraph& target, const std::string& name);

// The target node standing for the operation that produced `tensor`; null
// for a null tensor. Without a map: the node of the plain name N if there is
// one (copied graph inputs keep their names), else the node of G/N. With a
// map: the recorded copy of that very operation. A missing node throws,
// internal error, "Operation not found: " G/N and the look-up hint.
const AbstractNode* GetCopyNode(AbstractGraph& target, const Tensor* tensor, const CopyMap* map = nullptr);

// Every copier: target graph, source node, the join's map (null: look up by
// name); returns the added operation.
using Copier = const AbstractOp* (*)(AbstractGraph& target, const AbstractNode* source, const CopyMap* map);

template <class X>
const AbstractOp* CopyUnaryOp(AbstractGraph& target, const AbstractNode* source, const CopyMap* map);
template <class X>
const AbstractOp* CopyBinaryOp(AbstractGraph& target, const AbstractNode* source, const CopyMap* map);
template <class X>
const AbstractOp* CopyPoolingOp(AbstractGraph& target, const AbstractNode* source, const CopyMap* map);
template <class X>
const AbstractOp* CopyReduceOp(AbstractGraph& target, const AbstractNode* source, const CopyMap* map);
template <class X>
const AbstractOp* CopyResizeOp(AbstractGraph& target, const AbstractNode* source, const CopyMap* map);
// Records with an input-slot list (GetInputs); for CustomParams the copy
// keeps the source operation's registered type code.
template <class X>
const AbstractOp* CopyOp(AbstractGraph& target, const AbstractNode* source, const CopyMap* map);

const AbstractOp* CopyBatchNormOp(AbstractGraph& target, const AbstractNode* source, const CopyMap* map);
const AbstractOp* CopyBiasAddOp(AbstractGraph& target, const AbstractNode* source, const CopyMap* map);
const AbstractOp* CopyConstOp(AbstractGraph& target, const AbstractNode* source, const CopyMap* map);
const AbstractOp* CopyPlaceholderOp(AbstractGraph& target, const AbstractNode* source, const CopyMap* map);
const AbstractOp* CopyReshapeOp(AbstractGraph& target, const AbstractNode* source, const CopyMap* map);
const AbstractOp* CopySliceOp(AbstractGraph& target, const AbstractNode* source, const CopyMap* map);
const AbstractOp* CopySqueezeOp(AbstractGraph& target, const AbstractNode* source, const CopyMap* map);
const AbstractOp* CopyStackOp(AbstractGraph& target, const AbstractNode* source, const CopyMap* map);
const AbstractOp* CopyUnsqueezeOp(AbstractGraph& target, const AbstractNode* source, const CopyMap* map);

// The fixed table of (operation type code, copier) pairs; custom types are
// not in it.
std::span<const std::pair<_qnd_op_type, Copier>> CopierTable();

} // namespace QND
