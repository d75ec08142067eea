/*
 * Turns abstract operations back into public descriptors. GetOperationDesc clears the descriptor,
 * picks the parameter record by type code and hands it to the matching CopyParams overload, which
 * translates tensors into handles of the operations that produce them. The results borrow from the
 * graph and nothing is allocated for the caller here.
 */
#include "graph/OpReadBack.h"

#include <algorithm>
#include <cstring>

#include "common/DataTypes.h"
#include "common/utils/ListUtils.h"

namespace QND {

namespace {

// The handle of the operation that produces the tensor; null for null.
_qnd_op* GetOpHandle(const Tensor* tensor)
{
    if (!tensor)
        return nullptr;
    const AbstractTensor* output = AsAbstractTensor(tensor);
    if (!output)
        throw Exception() << "Parameter record refers to a tensor of no abstract operation";
    // Descriptors name an input by its producing operation, so the tensor itself is not exposed.
    return MakeHandle(output->GetOperation());
}

void CopyParams(const BinaryOpParams& params, _qnd_op_binary_params& record)
{
    record.input1 = GetOpHandle(params.input1);
    record.input2 = GetOpHandle(params.input2);
}

void CopyParams(const AssignParams& params, _qnd_op_assign_params& record)
{
    record.variable = GetOpHandle(params.variable);
    record.value = GetOpHandle(params.value);
}

void CopyParams(const PlaceholderParams& params, _qnd_op_placeholder_params& record)
{
    record.tensor_info.dtype = params.dtype;
    record.tensor_info.layout = params.layout;
    // With dimensions 2 and 3 the first two entries are written and the other three keep the zero
    // from the descriptor's clearing.
    Copy(params.dims, GetDimRange(record.tensor_info, std::min<uint64_t>(params.dims.size(), 5)));
}

void CopyParams(const ConstParams& params, _qnd_op_const_params& record)
{
    record.tensor_info.dtype = params.dtype;
    record.tensor_info.layout = params.layout;
    Copy(params.dims, GetDimRange(record.tensor_info, std::min<uint64_t>(params.dims.size(), 5)));
    // An empty constant reads as null, as data() of an empty vector need not be null.
    record.data = params.data.empty() ? nullptr : params.data.data();
}

void CopyParams(const VariableParams& params, _qnd_op_var_params& record)
{
    record.input = GetOpHandle(params.initial_value);
}

} // namespace

uint64_t GetNumOperations(const AbstractGraph& graph)
{
    return graph.GetNodes().size();
}

void GetOperations(const AbstractGraph& graph, _qnd_op** ops)
{
    // The array's length is not passed in, so the caller must size it with GetNumOperations and
    // not add nodes in between.
    for (const AbstractNode* node : graph.GetNodes())
        *ops++ = MakeHandle(node->op.get());
}

void GetOperationDesc(const AbstractOp& op, _qnd_op_desc& desc)
{
    const _qnd_op_type type = op.Type();
    // Bound by reference, because the descriptor keeps the c_str pointer; a local copy would leave
    // it dangling on return.
    const std::string& name = op.Name();
    // Clearing comes before any field is set, so that union bytes outside the chosen record and
    // unset dimensions read as zero.
    std::memset(&desc, 0, sizeof(desc));
    desc.op_type = type;
    desc.name = name.c_str();
    // A new case must pair the type code with its own record type and union member, since the host
    // reads the union by op_type.
    switch (type) {
    case QND_OP_ADD:
        CopyParams(op.GetParams<AddParams>(), desc.params.binary);
        return;
    case QND_OP_DIV:
        CopyParams(op.GetParams<DivParams>(), desc.params.binary);
        return;
    case QND_OP_ASSIGN:
        CopyParams(op.GetParams<AssignParams>(), desc.params.assign);
        return;
    case QND_OP_CONST:
        CopyParams(op.GetParams<ConstParams>(), desc.params.constant);
        return;
    case QND_OP_PLACEHOLDER:
        CopyParams(op.GetParams<PlaceholderParams>(), desc.params.placeholder);
        return;
    case QND_OP_VARIABLE:
        CopyParams(op.GetParams<VariableParams>(), desc.params.variable);
        return;
    default:
        throw Exception(QND_ERROR_UNSUPPORTED)
            << "Cannot get description for operation: " << name << ":" << op.TypeString();
    }
}

} // namespace QND
