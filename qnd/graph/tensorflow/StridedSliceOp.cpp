// StridedSlice: TensorFlow's begin, end and strides inputs with their masks
// become a library Slice over explicit per-axis constants.

#include <algorithm>
#include <climits>
#include <cstdint>

#include "common/utils/layout_utils.h"
#include "graph/tensorflow/OwnParsers.h"
#include "graph/tensorflow/TfImport.h"

namespace QND::TFGraph {

namespace {

// The end of a range that runs to the end of its axis.
constexpr int32_t kFullRangeEnd = INT32_MAX;

// Three parallel lists in which one index describes one range. Adding through Append keeps their
// lengths equal.
struct SliceLists
{
    std::vector<int32_t> starts;
    std::vector<int32_t> ends;
    std::vector<int32_t> steps;

    void Append(int32_t start, int32_t end, int32_t step)
    {
        starts.push_back(start);
        ends.push_back(end);
        steps.push_back(step);
    }
};

// Entries from 64 on count as unset, because shifting a 64-bit value that far is undefined. A mask
// of 5 (binary 101) sets entries 0 and 2.
bool MaskBit(int64_t mask, size_t entry)
{
    return entry < 64 && ((static_cast<uint64_t>(mask) >> entry) & 1u) != 0;
}

// Makes a one-dimensional INT32 constant whose only dimension is the number of values.
const GraphNode<AbstractOp>* CreateIntList(ParserContext& ctx, const std::string& name,
                                           const std::vector<int32_t>& values)
{
    return CreateConstant(ctx, name, QND_DTYPE_INT32, QND_LAYOUT_C, {Narrow<unsigned int>(values.size())},
                          GetBytes<int>(values, QND_DTYPE_INT32));
}

} // namespace

// Reads begin, end and strides while importing, so inputs 1 to 3 must be Const nodes. The masks
// are folded into plain start, end and step lists, which become new constants named after the
// node, and the Slice refers to those instead of the original inputs.
int ParseStridedSliceOp(ParserContext& ctx)
{
    const std::string& name = ctx.NodeName();
    const auto inputs = ctx.GetInputs(4);
    const std::vector<int32_t> begin = GetConstData<int32_t>(inputs[1]);
    const std::vector<int32_t> end = GetConstData<int32_t>(inputs[2]);
    const std::vector<int32_t> strides = GetConstData<int32_t>(inputs[3]);
    if (begin.empty() || end.empty() || strides.empty())
        throw Exception() << "Input data is empty";
    // All five masks are required attributes; Attr throws if one is absent, even where its value
    // would be zero.
    const int64_t beginMask = ctx.Attr("begin_mask").i();
    const int64_t endMask = ctx.Attr("end_mask").i();
    const int64_t ellipsisMask = ctx.Attr("ellipsis_mask").i();
    const int64_t newAxisMask = ctx.Attr("new_axis_mask").i();
    const int64_t shrinkAxisMask = ctx.Attr("shrink_axis_mask").i();
    // In TensorFlow these two masks add or drop axes of the result, which plain start, end and
    // step lists cannot express, so a set bit is refused, not ignored.
    if (newAxisMask != 0)
        throw Exception(QND_ERROR_UNSUPPORTED) << "Non-zero new_axis_mask is unsupported";
    if (shrinkAxisMask != 0)
        throw Exception(QND_ERROR_UNSUPPORTED) << "Non-zero shrink_axis_mask is unsupported";

    const uint64_t rank = qnd::GetLayoutNumDims(GetLayout(inputs[0]));
    const size_t count = begin.size();
    // Every entry of the begin list reads its end and stride.
    if (end.size() < count)
        ThrowShortList("end", end.size(), count);
    if (strides.size() < count)
        ThrowShortList("strides", strides.size(), count);
    std::vector<int32_t> axes;
    for (uint64_t axis = 0; axis < rank; ++axis)
        axes.push_back(static_cast<int32_t>(axis));

    SliceLists lists;
    for (size_t e = 0; e < count; ++e) {
        if (MaskBit(ellipsisMask, e)) {
            // The ellipsis stands for the axes the other entries leave.
            if (uint64_t(count) > rank + 1)
                throw Exception(QND_ERROR_BAD_PARAMETER)
                    << "The ellipsis of " << uint64_t(count) << " slice entries cannot cover an input of rank "
                    << rank;
            // With rank 4 and the two entries [..., 1:3], this appends 4 + 1 - 2 = 3 full ranges
            // and the second entry supplies the fourth. With five entries it appends none. The
            // check above keeps the unsigned subtraction from wrapping.
            for (uint64_t i = 0; i < rank + 1 - count; ++i)
                lists.Append(0, kFullRangeEnd, 1);
            continue;
        }
        // Take begin {1, 2}, end {3, 4}, strides {1, 1}, begin mask 1 and end mask 2. Entry 0
        // becomes (0, 3, 1) and entry 1 becomes (2, INT32_MAX, 1).
        lists.Append(MaskBit(beginMask, e) ? 0 : begin[e], MaskBit(endMask, e) ? kFullRangeEnd : end[e], strides[e]);
    }

    // The four constants must exist before the descriptor is filled, since GetOp needs their
    // nodes.
    const GraphNode<AbstractOp>* axesNode = CreateIntList(ctx, name + "/axes", axes);
    const GraphNode<AbstractOp>* startsNode = CreateIntList(ctx, name + "/starts", lists.starts);
    const GraphNode<AbstractOp>* endsNode = CreateIntList(ctx, name + "/ends", lists.ends);
    const GraphNode<AbstractOp>* stepsNode = CreateIntList(ctx, name + "/strides", lists.steps);
    _qnd_op_desc desc{};
    desc.op_type = QND_OP_SLICE;
    desc.name = name.c_str();
    desc.params.slice.input = GetOp(inputs[0]);
    desc.params.slice.axes = GetOp(axesNode);
    desc.params.slice.begin = GetOp(startsNode);
    desc.params.slice.end = GetOp(endsNode);
    desc.params.slice.strides = GetOp(stepsNode);
    ctx.CreateOperation(desc);

    // The bounds now live in the Slice's own constants; the inputs go unless
    // another operation uses them.
    // A constant read twice is removed once.
    std::vector<const GraphNode<AbstractOp>*> bounds;
    // Starts at 1 because input 0 is the sliced data. Should that same node also serve as a bound,
    // the Slice consumes it and RemoveConstantIfUnused keeps it.
    for (size_t i = 1; i <= 3; ++i)
        if (std::find(bounds.begin(), bounds.end(), inputs[i]) == bounds.end())
            bounds.push_back(inputs[i]);
    // The same node must not be passed twice: the first call may take it out of the graph, and the
    // second would then read a removed node.
    for (const GraphNode<AbstractOp>* bound : bounds)
        ctx.RemoveConstantIfUnused(bound);
    return 1;
}

} // namespace QND::TFGraph
