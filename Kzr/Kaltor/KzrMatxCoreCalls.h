#pragma once

#include <MatxCoreCalls.h>

// The MaterialX loader's core calls bound to the library's own `kzr*`
// entries: every node, name, input and image a load makes is validated,
// forwarded to the render engine and traced like a host's own call.
class KzrMatxCoreCalls final : public MatxCoreCalls
{
public:
    kzr_status MaterialSystemCreateNode(kzr_material_system_t system, kzr_material_node_type type,
                                        kzr_material_node_t* node) override;
    kzr_status ObjectSetName(void* object, const char* name) override;
    kzr_status MaterialNodeSetInputUByKey(kzr_material_node_t node, kzr_material_node_input key,
                                          kzr_uint value) override;
    kzr_status MaterialNodeSetInputFByKey(kzr_material_node_t node, kzr_material_node_input key, kzr_float x,
                                          kzr_float y, kzr_float z, kzr_float w) override;
    kzr_status MaterialNodeSetInputNByKey(kzr_material_node_t node, kzr_material_node_input key,
                                          kzr_material_node_t source) override;
    kzr_status MaterialNodeSetInputImageDataByKey(kzr_material_node_t node, kzr_material_node_input key,
                                                  kzr_image_t image) override;
    kzr_status ObjectDelete(void* object) override;
    kzr_status ContextCreateImageFromFile(kzr_context_t context, const char* path, kzr_image_t* image) override;
};
