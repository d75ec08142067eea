#include "KzrMatxCoreCalls.h"

#include <Kaltor.h>

kzr_status KzrMatxCoreCalls::MaterialSystemCreateNode(kzr_material_system_t system, kzr_material_node_type type,
                                                      kzr_material_node_t* node)
{
    return kzrMaterialSystemCreateNode(system, type, node);
}

kzr_status KzrMatxCoreCalls::ObjectSetName(void* object, const char* name)
{
    return kzrObjectSetName(object, name);
}

kzr_status KzrMatxCoreCalls::MaterialNodeSetInputUByKey(kzr_material_node_t node, kzr_material_node_input key,
                                                        kzr_uint value)
{
    return kzrMaterialNodeSetInputUByKey(node, key, value);
}

kzr_status KzrMatxCoreCalls::MaterialNodeSetInputFByKey(kzr_material_node_t node, kzr_material_node_input key,
                                                        kzr_float x, kzr_float y, kzr_float z, kzr_float w)
{
    return kzrMaterialNodeSetInputFByKey(node, key, x, y, z, w);
}

kzr_status KzrMatxCoreCalls::MaterialNodeSetInputNByKey(kzr_material_node_t node, kzr_material_node_input key,
                                                        kzr_material_node_t source)
{
    return kzrMaterialNodeSetInputNByKey(node, key, source);
}

kzr_status KzrMatxCoreCalls::MaterialNodeSetInputImageDataByKey(kzr_material_node_t node,
                                                                kzr_material_node_input key, kzr_image_t image)
{
    return kzrMaterialNodeSetInputImageDataByKey(node, key, image);
}

kzr_status KzrMatxCoreCalls::ObjectDelete(void* object)
{
    return kzrObjectDelete(object);
}

kzr_status KzrMatxCoreCalls::ContextCreateImageFromFile(kzr_context_t context, const char* path,
                                                        kzr_image_t* image)
{
    return kzrContextCreateImageFromFile(context, path, image);
}
