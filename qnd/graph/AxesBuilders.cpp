/*
 * Builds squeeze, unsqueeze and transpose operations from a host's descriptor. Each builder finds
 * the input node in the graph, normalizes the axes, derives the output layout and refuses one that
 * has no layout code, and only then adds the operation, so a refused descriptor adds nothing to
 * the graph.
 */
#include "graph/AxesBuilders.h"

#include <algorithm>
#include <string>
#include <vector>

#include "common/Assert.h"
#include "common/utils/ListUtils.h"
#include "common/utils/layout_utils.h"

namespace QND {

AbstractOp* CreateSqueezeOp(AbstractGraph& graph, const _qnd_op_desc* desc)
{
    const _qnd_op_squeeze_params& squeeze = desc->params.squeeze;
    const AbstractNode* input = GetAbstractNode(graph, squeeze.input);
    SqueezeParams params;
    params.name = GetOpName(*desc);
    params.dtype = GetDType(input);
    params.input_layout = GetLayout(input);
    params.input = input->GetOutput();

    const std::vector<int> axes = GetDescAxes(squeeze.axes, squeeze.num_axes);
    // Without axes this step is skipped: params.axes stays empty and the layout keeps the record's
    // initial value.
    if (!axes.empty()) {
        NormalizeAxes(axes, params.input_layout, params.axes);
        std::sort(params.axes.begin(), params.axes.end());
        params.layout = ReduceLayout(params.input_layout, params.axes);
        if (params.layout == QND_LAYOUT_UNDEFINED)
            throw Exception(QND_ERROR_BAD_PARAMETER) << "Layout is unsupported ";
    }
    return AddOperation(graph, {input}, std::move(params));
}

AbstractOp* CreateUnsqueezeOp(AbstractGraph& graph, const _qnd_op_desc* desc)
{
    const _qnd_op_unsqueeze_params& unsqueeze = desc->params.unsqueeze;
    const AbstractNode* input = GetAbstractNode(graph, unsqueeze.input);
    UnsqueezeParams params;
    params.name = GetOpName(*desc);
    params.dtype = GetDType(input);
    params.input = input->GetOutput();

    const std::vector<int> axes = GetDescAxes(unsqueeze.axes, unsqueeze.num_axes);
    if (axes.empty())
        throw Exception(QND_ERROR_BAD_PARAMETER) << "Axes are required parameters ";
    const _qnd_data_layout inputLayout = GetLayout(input);
    // Axes count positions in the output, so they are normalized against the input rank plus the
    // number of new axes: rank 2 with two axes gives 4.
    const uint64_t outputRank = GetLayoutInfo(inputLayout).rank + axes.size();
    params.axes.reserve(axes.size());
    for (int axis : axes)
        params.axes.push_back(static_cast<uint32_t>(NormalizeAxis(axis, outputRank)));
    // Sorting after normalization brings equal axes together for the duplicate test, even if they
    // were written differently, and sets the order the insertions below rely on.
    std::sort(params.axes.begin(), params.axes.end());
    if (std::adjacent_find(params.axes.begin(), params.axes.end()) != params.axes.end())
        throw Exception(QND_ERROR_BAD_PARAMETER) << "Axes should not contain any duplicate entries ";

    // Sorted and distinct, each axis is at most the length the pattern has
    // reached when it is inserted.
    std::string pattern = LayoutToStr(inputLayout);
    // For a pattern NC and axes 0 and 2, the steps give ?NC and then ?N?C, with the new axes at 0
    // and 2. Inserting 2 before 0 would give ?NC? and put one of them at 3.
    for (uint32_t axis : params.axes)
        pattern.insert(axis, 1, '?');
    params.layout = GetLayoutByStrTemplate(pattern);
    if (params.layout == QND_LAYOUT_UNDEFINED)
        throw Exception(QND_ERROR_BAD_PARAMETER) << "Layout is unsupported ";
    return AddOperation(graph, {input}, std::move(params));
}

AbstractOp* CreateTransposeOp(AbstractGraph& graph, const _qnd_op_desc* desc)
{
    const _qnd_op_transpose_params& transpose = desc->params.transpose;
    const AbstractNode* input = GetAbstractNode(graph, transpose.input);
    TransposeParams params;
    params.name = GetOpName(*desc);
    const _qnd_data_layout inputLayout = GetLayout(input);
    const uint64_t rank = GetLayoutInfo(inputLayout).rank;
    // The permutation must name as many axes as the input has, so the branch without axes below is
    // reached only for a rank of 0.
    AssertParamEqual<uint64_t>(transpose.num_axes, rank, "num_inputs");
    params.dtype = GetDType(input);
    params.input = input->GetOutput();

    // The input's axis list, permuted; a layout without axes has an empty
    // permutation, and its list is reversed.
    const std::vector<unsigned int> inputAxes = LayoutToAxes(inputLayout);
    std::vector<unsigned int> outputAxes;
    if (transpose.num_axes != 0) {
        std::vector<unsigned int> permutation;
        NormalizeAxes(GetDescAxes(transpose.axes, transpose.num_axes), inputLayout, permutation);
        // Output position i takes the input axis permutation[i]: a permutation 0, 2, 3, 1 moves
        // input axis 1 to the end.
        for (unsigned int axis : permutation)
            outputAxes.push_back(inputAxes[axis]);
    } else {
        outputAxes.assign(inputAxes.rbegin(), inputAxes.rend());
    }
    params.layout = AxesToLayout(outputAxes);
    if (params.layout == QND_LAYOUT_UNDEFINED)
        throw Exception(QND_ERROR_BAD_PARAMETER)
            << "Layout with axes permutation " << Join(outputAxes) << " is not supported";
    // A layout that exists may still not be reachable from the input's, so the pair is checked
    // before the operation is added.
    AssertConvertible(inputLayout, params.layout);
    return AddOperation(graph, {input}, std::move(params));
}

} // namespace QND
