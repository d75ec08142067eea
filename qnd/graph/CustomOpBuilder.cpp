#include "graph/CustomOpBuilder.h"

#include <vector>

#include "graph/GraphRegister.h"
#include "graph/OwnBuilders.h"

namespace QND {

AbstractOp* CreateCustomOp(AbstractGraph& graph, const _qnd_op_desc* desc)
{
    const _qnd_op_custom_params& custom = desc->params.custom;
    CustomParams params;
    params.name = GetOpName(*desc);
    std::vector<const AbstractNode*> inputs = GetAbstractInputs(graph, params, custom.inputs, custom.num_inputs);
    if (custom.attributes) {
        const auto* first = static_cast<const uint8_t*>(custom.attributes);
        params.attributes.assign(first, first + custom.attributes_size);
    }

    std::vector<_qnd_tensor_info> infos(inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
        infos[i].dtype = GetDType(inputs[i]);
        infos[i].layout = GetLayout(inputs[i]);
    }
    _qnd_custom_op_info info = {};
    info.num_inputs = inputs.size();
    info.input_infos = infos.empty() ? nullptr : infos.data();
    info.attributes = params.attributes.empty() ? nullptr : params.attributes.data();
    info.reserved = 0;
    // The registry admits no type without a callback.
    GetGraphOpSpec(desc->op_type).callback(&info);

    return graph.AddNode(std::move(inputs), MakeAbstractOp(std::move(params), desc->op_type))->op.get();
}

} // namespace QND
