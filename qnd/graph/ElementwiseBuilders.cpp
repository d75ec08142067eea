#include "graph/ElementwiseBuilders.h"

#include "common/utils/layout_utils.h"

namespace QND {

namespace {

// How a one-input type reads its descriptor (see the record list).
enum class UnaryForm
{
    PLAIN,
    ALPHA,
    SELU,
    BLOCK,
    LRN,
    FLATTEN
};

template <class X>
struct UnaryFormOf;
#define QND_UNARY_FORM_OF(Record, Id, Form)                                                                       \
    template <>                                                                                                    \
    struct UnaryFormOf<Record>                                                                                     \
    {                                                                                                              \
        static constexpr UnaryForm value = UnaryForm::Form;                                                        \
    };
QND_UNARY_BUILDER_RECORDS(QND_UNARY_FORM_OF)
#undef QND_UNARY_FORM_OF

// The input handle, from the descriptor record of the form.
template <UnaryForm form>
_qnd_op* UnaryInput(const _qnd_op_desc& desc)
{
    if constexpr (form == UnaryForm::ALPHA)
        return desc.params.alpha.input;
    else if constexpr (form == UnaryForm::SELU)
        return desc.params.selu.input;
    else if constexpr (form == UnaryForm::BLOCK)
        return desc.params.block.input;
    else if constexpr (form == UnaryForm::LRN)
        return desc.params.lrn.input;
    else
        return desc.params.unary.input;
}

// The type's attributes, copied without a check.
template <UnaryForm form, class X>
void CopyAttributes(const _qnd_op_desc& desc, X& params)
{
    if constexpr (form == UnaryForm::ALPHA) {
        params.alpha = desc.params.alpha.alpha;
    } else if constexpr (form == UnaryForm::SELU) {
        params.alpha = desc.params.selu.alpha;
        params.gamma = desc.params.selu.gamma;
    } else if constexpr (form == UnaryForm::BLOCK) {
        params.block_size = desc.params.block.block_size;
        if (desc.params.block.mode > 1)
            throw Exception(QND_ERROR_BAD_PARAMETER) << "Unknown channel order mode: " << desc.params.block.mode;
        params.mode = desc.params.block.mode;
    } else if constexpr (form == UnaryForm::FLATTEN) {
        if (desc.params.flatten.has_axis)
            params.axis = desc.params.flatten.axis;
    } else if constexpr (form == UnaryForm::LRN) {
        params.size = desc.params.lrn.size;
        params.alpha = desc.params.lrn.alpha;
        params.beta = desc.params.lrn.beta;
        params.bias = desc.params.lrn.bias;
        params.flag = desc.params.lrn.flag != 0;
    }
}

// Each listed record builds the op type its row names.
#define QND_UNARY_ROW_TYPE(Record, Id, Form)                                                                      \
    static_assert(RecordOpType<Record>::value == QND_OP_##Id, #Record " is listed under another op type");
QND_UNARY_BUILDER_RECORDS(QND_UNARY_ROW_TYPE)
#undef QND_UNARY_ROW_TYPE
#define QND_BINARY_ROW_TYPE(Record, Id)                                                                           \
    static_assert(RecordOpType<Record>::value == QND_OP_##Id, #Record " is listed under another op type");
QND_BINARY_BUILDER_RECORDS(QND_BINARY_ROW_TYPE)
#undef QND_BINARY_ROW_TYPE

} // namespace

template <class X>
AbstractOp* CreateUnaryOp(AbstractGraph& graph, const _qnd_op_desc* desc)
{
    constexpr UnaryForm form = UnaryFormOf<X>::value;
    X params;
    params.name = GetOpName(*desc);
    CopyAttributes<form>(*desc, params);
    const AbstractNode* input = GetAbstractNode(graph, UnaryInput<form>(*desc));
    params.layout = form == UnaryForm::FLATTEN ? QND_LAYOUT_NC : GetLayout(input);
    params.dtype = GetDType(input);
    // For Flatten this is the record's own input; the inherited one stays null.
    params.input = input->GetOutput();
    return AddOperation(graph, {input}, std::move(params));
}

template <class X>
AbstractOp* CreateBinaryOp(AbstractGraph& graph, const _qnd_op_desc* desc)
{
    const AbstractNode* first = GetAbstractNode(graph, desc->params.binary.input1);
    const AbstractNode* second = GetAbstractNode(graph, desc->params.binary.input2);
    X params;
    params.name = GetOpName(*desc);
    params.dtype = GetDType(first);
    if (GetDType(second) != params.dtype)
        throw Exception(QND_ERROR_DTYPE_MISMATCH) << "Mismatching input data types: " << *first << " and " << *second;
    const _qnd_data_layout firstLayout = GetLayout(first);
    const _qnd_data_layout secondLayout = GetLayout(second);
    params.layout = qnd::GetLayoutNumDims(firstLayout) > qnd::GetLayoutNumDims(secondLayout) ? firstLayout
                                                                                              : secondLayout;
    params.input1 = first->GetOutput();
    params.input2 = second->GetOutput();
    return AddOperation(graph, {first, second}, std::move(params));
}

#define QND_UNARY_BUILDER_INSTANCE(Record, Id, Form)                                                              \
    template AbstractOp* CreateUnaryOp<Record>(AbstractGraph&, const _qnd_op_desc*);
QND_UNARY_BUILDER_RECORDS(QND_UNARY_BUILDER_INSTANCE)
#undef QND_UNARY_BUILDER_INSTANCE
#define QND_BINARY_BUILDER_INSTANCE(Record, Id)                                                                   \
    template AbstractOp* CreateBinaryOp<Record>(AbstractGraph&, const _qnd_op_desc*);
QND_BINARY_BUILDER_RECORDS(QND_BINARY_BUILDER_INSTANCE)
#undef QND_BINARY_BUILDER_INSTANCE

} // namespace QND
