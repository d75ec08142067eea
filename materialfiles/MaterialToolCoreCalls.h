#pragma once

#include <cstddef>

#include "MatxCoreCalls.h"

// The core interface calls of the XML material tools and the frame-buffer
// combining tool: the creating and setting calls a MaterialX load uses, plus
// the queries and the image gamma setter. Each member has the arguments and
// the status of the `kzr*` entry of the same name; the library's binding
// forwards to those entries, so every call is validated and traced like a
// host's own. Tests stand in with an in-memory implementation.
class MaterialToolCoreCalls : public MatxCoreCalls
{
public:
    // kzrMaterialNodeGetInfo
    virtual kzr_status MaterialNodeGetInfo(kzr_material_node_t node, kzr_material_node_info key, size_t size,
                                           void* data, size_t* sizeRet) = 0;
    // kzrMaterialNodeGetInputInfo
    virtual kzr_status MaterialNodeGetInputInfo(kzr_material_node_t node, kzr_int inputIndex,
                                                kzr_material_node_input_info key, size_t size, void* data,
                                                size_t* sizeRet) = 0;
    // kzrImageGetInfo
    virtual kzr_status ImageGetInfo(kzr_image_t image, kzr_image_info key, size_t size, void* data,
                                    size_t* sizeRet) = 0;
    // kzrImageSetGamma
    virtual kzr_status ImageSetGamma(kzr_image_t image, kzr_float gamma) = 0;
    // kzrFrameBufferGetInfo
    virtual kzr_status FrameBufferGetInfo(kzr_framebuffer_t frameBuffer, kzr_framebuffer_info key, size_t size,
                                          void* data, size_t* sizeRet) = 0;
};
