// The material-node input setters by name. Each turns the input name into its key through the
// load-time name table and calls the by-key entry of the same value kind, which checks, stores,
// traces and reports as usual. A name the table lacks (or no name) is answered with -12 before any
// entry is reached: no trace line, no last-error text, the handle not looked at.

#include <Kaltor.h>

#include "StartupTables.h"

namespace {

bool InputKey(const char* name, kzr_material_node_input& key)
{
    return LookUpLowerCase(g_materialInputNames, name, key);
}

} // namespace

extern "C" KZR_API kzr_status kzrMaterialNodeSetInputN(kzr_material_node_t node, const char* name,
                                                       kzr_material_node_t input)
{
    kzr_material_node_input key = 0;
    if (!InputKey(name, key))
        return KZR_ERROR_INVALID_PARAMETER;
    return kzrMaterialNodeSetInputNByKey(node, key, input);
}

extern "C" KZR_API kzr_status kzrMaterialNodeSetInputF(kzr_material_node_t node, const char* name, kzr_float x,
                                                       kzr_float y, kzr_float z, kzr_float w)
{
    kzr_material_node_input key = 0;
    if (!InputKey(name, key))
        return KZR_ERROR_INVALID_PARAMETER;
    return kzrMaterialNodeSetInputFByKey(node, key, x, y, z, w);
}

extern "C" KZR_API kzr_status kzrMaterialNodeSetInputU(kzr_material_node_t node, const char* name, kzr_uint value)
{
    kzr_material_node_input key = 0;
    if (!InputKey(name, key))
        return KZR_ERROR_INVALID_PARAMETER;
    return kzrMaterialNodeSetInputUByKey(node, key, value);
}

extern "C" KZR_API kzr_status kzrMaterialNodeSetInputImageData(kzr_material_node_t node, const char* name,
                                                               kzr_image_t image)
{
    kzr_material_node_input key = 0;
    if (!InputKey(name, key))
        return KZR_ERROR_INVALID_PARAMETER;
    return kzrMaterialNodeSetInputImageDataByKey(node, key, image);
}

extern "C" KZR_API kzr_status kzrMaterialNodeSetInputBufferData(kzr_material_node_t node, const char* name,
                                                                kzr_buffer_t buffer)
{
    kzr_material_node_input key = 0;
    if (!InputKey(name, key))
        return KZR_ERROR_INVALID_PARAMETER;
    return kzrMaterialNodeSetInputBufferDataByKey(node, key, buffer);
}
