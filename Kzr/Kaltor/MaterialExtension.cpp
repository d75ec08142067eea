// The material extension: a material node of the uber kind presented as a material with
// parameters. The extension context is the material system itself (kzrxCreateContext hands it
// back; no object is made for it). Every function forwards to the core entries, so statuses,
// last-error texts and the trace are theirs; only the parameter search below adds logic.

#include <Kaltor.h>

#include <cstdint>

namespace {

// The index of the material's input whose key is `key`: the count is asked for first, then the
// key of each input in order. A failing query is returned at once; no match gives -12.
kzr_status FindInput(kzr_material_node_t material, kzr_material_node_input key, kzr_int& index)
{
    uint64_t count = 0;
    kzr_status status = kzrMaterialNodeGetInfo(material, KZR_MATERIAL_NODE_INPUT_COUNT, sizeof count, &count, nullptr);
    if (status != KZR_SUCCESS)
        return status;
    for (uint64_t i = 0; i < count && i <= static_cast<uint64_t>(INT32_MAX); ++i) {
        kzr_material_node_input inputKey = 0;
        status = kzrMaterialNodeGetInputInfo(material, static_cast<kzr_int>(i), KZR_MATERIAL_NODE_INPUT_NAME,
                                             sizeof inputKey, &inputKey, nullptr);
        if (status != KZR_SUCCESS)
            return status;
        if (inputKey == key) {
            index = static_cast<kzr_int>(i);
            return KZR_SUCCESS;
        }
    }
    return KZR_ERROR_INVALID_PARAMETER;
}

} // namespace

extern "C" {

KZR_API kzr_status kzrxCreateContext(kzr_material_system_t material_system, kzr_uint /*flags*/,
                                     kzr_material_system_t* out_context)
{
    if (!material_system || !out_context)
        return KZR_ERROR_INVALID_PARAMETER;
    *out_context = material_system;
    return KZR_SUCCESS;
}

KZR_API kzr_status kzrxDeleteContext(kzr_material_system_t /*context*/)
{
    return KZR_SUCCESS;
}

KZR_API kzr_status kzrxCreateMaterial(kzr_material_system_t context, kzr_uint kind,
                                      kzr_material_node_t* out_material)
{
    if (!out_material)
        return KZR_ERROR_INVALID_PARAMETER;
    *out_material = nullptr;
    if (kind != 1)
        return KZR_ERROR_INVALID_PARAMETER;
    kzr_material_node_t node = nullptr;
    const kzr_status status = kzrMaterialSystemCreateNode(context, KZR_MATERIAL_NODE_UBERV2, &node);
    *out_material = node;
    return status;
}

KZR_API kzr_status kzrxMaterialDelete(kzr_material_system_t /*context*/, kzr_material_node_t material)
{
    return kzrObjectDelete(material);
}

KZR_API kzr_status kzrxMaterialCommit(kzr_material_system_t /*context*/, kzr_material_node_t /*material*/)
{
    return KZR_SUCCESS;
}

KZR_API kzr_status kzrxMaterialSetParameterN(kzr_material_system_t /*context*/, kzr_material_node_t material,
                                             kzr_material_node_input key, kzr_material_node_t node)
{
    return kzrMaterialNodeSetInputNByKey(material, key, node);
}

KZR_API kzr_status kzrxMaterialSetParameterUber(kzr_material_system_t context, kzr_material_node_t material,
                                                kzr_material_node_input key, kzr_material_node_t node)
{
    return kzrxMaterialSetParameterN(context, material, key, node);
}

KZR_API kzr_status kzrxMaterialSetParameterU(kzr_material_system_t /*context*/, kzr_material_node_t material,
                                             kzr_material_node_input key, kzr_uint value)
{
    return kzrMaterialNodeSetInputUByKey(material, key, value);
}

KZR_API kzr_status kzrxMaterialSetParameterF(kzr_material_system_t /*context*/, kzr_material_node_t material,
                                             kzr_material_node_input key, kzr_float x, kzr_float y, kzr_float z,
                                             kzr_float w)
{
    return kzrMaterialNodeSetInputFByKey(material, key, x, y, z, w);
}

KZR_API kzr_status kzrxMaterialGetParameterType(kzr_material_system_t /*context*/, kzr_material_node_t material,
                                                kzr_material_node_input key, kzr_uint* out_type)
{
    if (!out_type)
        return KZR_ERROR_INVALID_PARAMETER;
    kzr_int index = 0;
    const kzr_status status = FindInput(material, key, index);
    if (status != KZR_SUCCESS)
        return status;
    return kzrMaterialNodeGetInputInfo(material, index, KZR_MATERIAL_NODE_INPUT_TYPE, sizeof *out_type, out_type,
                                       nullptr);
}

// Copies the whole value of a four-float, unsigned or node input; image and buffer inputs answer
// success and write nothing. The caller's buffer must hold the input's value.
KZR_API kzr_status kzrxMaterialGetParameterValue(kzr_material_system_t /*context*/, kzr_material_node_t material,
                                                 kzr_material_node_input key, void* out_value)
{
    if (!out_value)
        return KZR_ERROR_INVALID_PARAMETER;
    kzr_int index = 0;
    kzr_status status = FindInput(material, key, index);
    if (status != KZR_SUCCESS)
        return status;
    kzr_uint type = 0;
    status = kzrMaterialNodeGetInputInfo(material, index, KZR_MATERIAL_NODE_INPUT_TYPE, sizeof type, &type, nullptr);
    if (status != KZR_SUCCESS)
        return status;
    size_t size = 0;
    status = kzrMaterialNodeGetInputInfo(material, index, KZR_MATERIAL_NODE_INPUT_VALUE, 0, nullptr, &size);
    if (status != KZR_SUCCESS)
        return status;
    switch (type) {
    case KZR_MATERIAL_NODE_INPUT_TYPE_FLOAT4:
    case KZR_MATERIAL_NODE_INPUT_TYPE_UINT:
    case KZR_MATERIAL_NODE_INPUT_TYPE_NODE:
        return kzrMaterialNodeGetInputInfo(material, index, KZR_MATERIAL_NODE_INPUT_VALUE, size, out_value, nullptr);
    default:
        return KZR_SUCCESS;
    }
}

KZR_API kzr_status kzrxMaterialSetName(kzr_material_system_t /*context*/, kzr_material_node_t material,
                                       const char* name)
{
    return kzrObjectSetName(material, name);
}

KZR_API kzr_status kzrxMaterialGetName(kzr_material_system_t /*context*/, kzr_material_node_t material, size_t size,
                                       void* data, size_t* size_ret)
{
    return kzrMaterialNodeGetInfo(material, KZR_OBJECT_NAME, size, data, size_ret);
}

KZR_API kzr_status kzrxMaterialAttachMaterial(kzr_material_system_t /*context*/, kzr_material_node_t material,
                                              const char* input_name, kzr_material_node_t node)
{
    return kzrMaterialNodeSetInputN(material, input_name, node);
}

KZR_API kzr_status kzrxMaterialDetachMaterial(kzr_material_system_t /*context*/, kzr_material_node_t material,
                                              const char* input_name)
{
    return kzrMaterialNodeSetInputN(material, input_name, nullptr);
}

KZR_API kzr_status kzrxShapeAttachMaterial(kzr_material_system_t /*context*/, kzr_shape_t shape,
                                           kzr_material_node_t material)
{
    return kzrShapeSetMaterial(shape, material);
}

KZR_API kzr_status kzrxShapeDetachMaterial(kzr_material_system_t /*context*/, kzr_shape_t shape)
{
    return kzrShapeSetMaterial(shape, nullptr);
}

KZR_API kzr_status kzrxCurveAttachMaterial(kzr_material_system_t /*context*/, kzr_curve_t curve,
                                           kzr_material_node_t material)
{
    return kzrCurveSetMaterial(curve, material);
}

KZR_API kzr_status kzrxCurveDetachMaterial(kzr_material_system_t /*context*/, kzr_curve_t curve)
{
    return kzrCurveSetMaterial(curve, nullptr);
}

} // extern "C"
