#pragma once

#include "MaterialFileTypes.h"

// The core interface calls through which a MaterialX load creates and sets up
// its objects. Each member has the arguments and the status of the `kzr*`
// entry of the same name; the library's binding forwards to those entries,
// so every creation is validated, forwarded to the render engine and traced
// like a host's own call. Tests stand in with a recording implementation.
class MatxCoreCalls
{
public:
    virtual ~MatxCoreCalls() = default;

    // kzrMaterialSystemCreateNode
    virtual kzr_status MaterialSystemCreateNode(kzr_material_system_t system, kzr_material_node_type type,
                                                kzr_material_node_t* node) = 0;
    // kzrObjectSetName
    virtual kzr_status ObjectSetName(void* object, const char* name) = 0;
    // kzrMaterialNodeSetInputUByKey
    virtual kzr_status MaterialNodeSetInputUByKey(kzr_material_node_t node, kzr_material_node_input key,
                                                  kzr_uint value) = 0;
    // kzrMaterialNodeSetInputFByKey
    virtual kzr_status MaterialNodeSetInputFByKey(kzr_material_node_t node, kzr_material_node_input key,
                                                  kzr_float x, kzr_float y, kzr_float z, kzr_float w) = 0;
    // kzrMaterialNodeSetInputNByKey
    virtual kzr_status MaterialNodeSetInputNByKey(kzr_material_node_t node, kzr_material_node_input key,
                                                  kzr_material_node_t source) = 0;
    // kzrMaterialNodeSetInputImageDataByKey
    virtual kzr_status MaterialNodeSetInputImageDataByKey(kzr_material_node_t node,
                                                          kzr_material_node_input key,
                                                          kzr_image_t image) = 0;
    // kzrObjectDelete: a failed load deletes what it created.
    virtual kzr_status ObjectDelete(void* object) = 0;
    // kzrContextCreateImageFromFile
    virtual kzr_status ContextCreateImageFromFile(kzr_context_t context, const char* path,
                                                  kzr_image_t* image) = 0;
};
