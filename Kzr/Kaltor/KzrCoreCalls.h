#pragma once

#include <MaterialToolCoreCalls.h>

// The core calls of the MaterialX loader and of the material-file tools bound
// to the library's own `kzr*` entries, so their work is validated, forwarded
// to the render engine and recorded in a running trace exactly like a host's
// calls. The tools' seam extends the loader's, so one binding serves both.
class KzrCoreCalls final : public MaterialToolCoreCalls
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
    kzr_status MaterialNodeGetInfo(kzr_material_node_t node, kzr_material_node_info key, size_t size, void* data,
                                   size_t* sizeRet) override;
    kzr_status MaterialNodeGetInputInfo(kzr_material_node_t node, kzr_int inputIndex,
                                        kzr_material_node_input_info key, size_t size, void* data,
                                        size_t* sizeRet) override;
    kzr_status ImageGetInfo(kzr_image_t image, kzr_image_info key, size_t size, void* data,
                            size_t* sizeRet) override;
    kzr_status ImageSetGamma(kzr_image_t image, kzr_float gamma) override;
    kzr_status FrameBufferGetInfo(kzr_framebuffer_t frameBuffer, kzr_framebuffer_info key, size_t size, void* data,
                                  size_t* sizeRet) override;
};
