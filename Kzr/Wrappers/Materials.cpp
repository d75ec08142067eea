// The material-node wrapper.

#include "WrapperCalls.h"

namespace kzr {

using detail::LockAndForward;

// The context parameter is the Context wrapper, not the material system that made the node.
// MaterialXNode uses this constructor too, passing its graph's root as the node.
MaterialNode::MaterialNode(Context& context, kzr_material_node_t node)
    : ContextObject(context, node)
{
}

MaterialNode::~MaterialNode() = default;

// Three overloads take a pointer, so a bare nullptr is ambiguous: cast it to MaterialNode*, Image*
// or Buffer* to choose the entry.
kzr_status MaterialNode::SetInput(kzr_material_node_input key, MaterialNode* input)
{
    return LockAndForward(*this, kzrMaterialNodeSetInputNByKey, this, key, input);
}

// All four components go to the entry, including those an input has no use for.
kzr_status MaterialNode::SetInput(kzr_material_node_input key, float x, float y, float z, float w)
{
    return LockAndForward(*this, kzrMaterialNodeSetInputFByKey, this, key, x, y, z, w);
}

kzr_status MaterialNode::SetInput(kzr_material_node_input key, unsigned value)
{
    return LockAndForward(*this, kzrMaterialNodeSetInputUByKey, this, key, value);
}

kzr_status MaterialNode::SetInput(kzr_material_node_input key, Image* image)
{
    return LockAndForward(*this, kzrMaterialNodeSetInputImageDataByKey, this, key, image);
}

kzr_status MaterialNode::SetInput(kzr_material_node_input key, Buffer* buffer)
{
    return LockAndForward(*this, kzrMaterialNodeSetInputBufferDataByKey, this, key, buffer);
}

kzr_status MaterialNode::GetInfo(kzr_material_node_info key, size_t size, void* data, size_t* size_ret)
{
    return LockAndForward(*this, kzrMaterialNodeGetInfo, this, key, size, data, size_ret);
}

// Inputs are addressed by index here, but by key in SetInput, so the two numbers must not be
// mixed.
kzr_status MaterialNode::GetInputInfo(int input_index, kzr_material_node_input_info info, size_t size, void* data,
                                      size_t* size_ret)
{
    return LockAndForward(*this, kzrMaterialNodeGetInputInfo, this, input_index, info, size, data, size_ret);
}

} // namespace kzr
