#include "graph/ReduceBuilder.h"

#include <type_traits>
#include <vector>

#include "common/utils/layout_utils.h"

namespace QND {

namespace {

#define QND_REDUCE_ROW_TYPE(Record, Id)                                                                           \
    static_assert(RecordOpType<Record>::value == QND_OP_##Id, #Record " is listed under another op type");
QND_REDUCE_BUILDER_RECORDS(QND_REDUCE_ROW_TYPE)
#undef QND_REDUCE_ROW_TYPE

template <class X>
constexpr bool kSingleAxis = std::is_same_v<X, ReduceArgmaxParams> || std::is_same_v<X, ReduceArgminParams>;

} // namespace

template <class X>
AbstractOp* CreateReduceOp(AbstractGraph& graph, const _qnd_op_desc* desc)
{
    const _qnd_op_reduce_params& reduce = desc->params.reduce;
    const AbstractNode* input = GetAbstractNode(graph, reduce.input);
    X params;
    params.name = GetOpName(*desc);
    params.dtype = GetDType(input);
    params.keep_dims = reduce.keep_dims != 0;
    params.input_layout = GetLayout(input);

    const std::vector<int> axes = GetDescAxes(reduce.axes, reduce.num_axes);
    if constexpr (kSingleAxis<X>) {
        if (axes.size() > 1)
            throw Exception(QND_ERROR_BAD_PARAMETER) << "Unsupported multiple axes";
    }
    if (!axes.empty())
        NormalizeAxes(axes, params.input_layout, params.axes);
    else
        params.axes = LayoutToAxes(params.input_layout);

    params.layout = params.keep_dims ? params.input_layout : ReduceLayout(params.input_layout, params.axes);
    params.input = input->GetOutput();
    return AddOperation(graph, {input}, std::move(params));
}

#define QND_REDUCE_BUILDER_INSTANCE(Record, Id)                                                                   \
    template AbstractOp* CreateReduceOp<Record>(AbstractGraph&, const _qnd_op_desc*);
QND_REDUCE_BUILDER_RECORDS(QND_REDUCE_BUILDER_INSTANCE)
#undef QND_REDUCE_BUILDER_INSTANCE

} // namespace QND
