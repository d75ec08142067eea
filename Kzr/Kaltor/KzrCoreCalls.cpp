#include "KzrCoreCalls.h"

kzr_status KzrCoreCalls::MaterialSystemCreateNode(kzr_material_system_t system,
                                                              kzr_material_node_type type, kzr_material_node_t* node)
{
    return kzrMaterialSystemCreateNode(system, type, node);
}

kzr_status KzrCoreCalls::ObjectSetName(void* object, const char* name)
{
    return kzrObjectSetName(object, name);
}

kzr_status KzrCoreCalls::MaterialNodeSetInputUByKey(kzr_material_node_t node,
                                                                kzr_material_node_input key, kzr_uint value)
{
    return kzrMaterialNodeSetInputUByKey(node, key, value);
}

kzr_status KzrCoreCalls::MaterialNodeSetInputFByKey(kzr_material_node_t node,
                                                                kzr_material_node_input key, kzr_float x,
                                                                kzr_float y, kzr_float z, kzr_float w)
{
    return kzrMaterialNodeSetInputFByKey(node, key, x, y, z, w);
}

kzr_status KzrCoreCalls::MaterialNodeSetInputNByKey(kzr_material_node_t node,
                                                                kzr_material_node_input key,
                                                                kzr_material_node_t source)
{
    return kzrMaterialNodeSetInputNByKey(node, key, source);
}

kzr_status KzrCoreCalls::MaterialNodeSetInputImageDataByKey(kzr_material_node_t node,
                                                                        kzr_material_node_input key,
                                                                        kzr_image_t image)
{
    return kzrMaterialNodeSetInputImageDataByKey(node, key, image);
}

kzr_status KzrCoreCalls::ObjectDelete(void* object)
{
    return kzrObjectDelete(object);
}

kzr_status KzrCoreCalls::ContextCreateImageFromFile(kzr_context_t context, const char* path,
                                                                kzr_image_t* image)
{
    return kzrContextCreateImageFromFile(context, path, image);
}

kzr_status KzrCoreCalls::MaterialNodeGetInfo(kzr_material_node_t node, kzr_material_node_info key,
                                                         size_t size, void* data, size_t* sizeRet)
{
    return kzrMaterialNodeGetInfo(node, key, size, data, sizeRet);
}

kzr_status KzrCoreCalls::MaterialNodeGetInputInfo(kzr_material_node_t node, kzr_int inputIndex,
                                                              kzr_material_node_input_info key, size_t size,
                                                              void* data, size_t* sizeRet)
{
    return kzrMaterialNodeGetInputInfo(node, inputIndex, key, size, data, sizeRet);
}

kzr_status KzrCoreCalls::ImageGetInfo(kzr_image_t image, kzr_image_info key, size_t size, void* data,
                                                  size_t* sizeRet)
{
    return kzrImageGetInfo(image, key, size, data, sizeRet);
}

kzr_status KzrCoreCalls::ImageSetGamma(kzr_image_t image, kzr_float gamma)
{
    return kzrImageSetGamma(image, gamma);
}

kzr_status KzrCoreCalls::FrameBufferGetInfo(kzr_framebuffer_t frameBuffer, kzr_framebuffer_info key,
                                                        size_t size, void* data, size_t* sizeRet)
{
    return kzrFrameBufferGetInfo(frameBuffer, key, size, data, sizeRet);
}
