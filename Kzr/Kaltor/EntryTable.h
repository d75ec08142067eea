#pragma once

// Every function the core library exports: the entries of KzrEntries.inc
// (expand it with KZR_ENTRY defined), their legacy `ob` twins (the table's
// legacy column) and the functions below, which are no
// framed entry. The symbol test compares the two lists together with the
// library's dynamic symbol table.

// The material extension (MaterialExtension.cpp).
#define KZR_MATERIAL_EXTENSION_ENTRIES(X) \
    X(kzrxCreateContext) \
    X(kzrxDeleteContext) \
    X(kzrxCreateMaterial) \
    X(kzrxMaterialDelete) \
    X(kzrxMaterialCommit) \
    X(kzrxMaterialSetParameterN) \
    X(kzrxMaterialSetParameterUber) \
    X(kzrxMaterialSetParameterU) \
    X(kzrxMaterialSetParameterF) \
    X(kzrxMaterialGetParameterType) \
    X(kzrxMaterialGetParameterValue) \
    X(kzrxMaterialSetName) \
    X(kzrxMaterialGetName) \
    X(kzrxMaterialAttachMaterial) \
    X(kzrxMaterialDetachMaterial) \
    X(kzrxShapeAttachMaterial) \
    X(kzrxShapeDetachMaterial) \
    X(kzrxCurveAttachMaterial) \
    X(kzrxCurveDetachMaterial)

// Add one line per exported function outside the entry table as it is built.
#define KZR_OTHER_EXPORTED_ENTRIES(X) \
    X(ErrorNullNode) \
    X(kzrDirectionalLightSetRasterShadowSplits) \
    X(kzrMaterialNodeSetInputN) \
    X(kzrLoadMaterialX) \
    X(kzrLoadMaterialX_free) \
    X(_Z21kzrIsDeviceCompatiblei16KZR_TOOLS_DEVICEPKcb12KZR_TOOLS_OSj) \
    X(_Z21kzrIsDeviceCompatiblePKc16KZR_TOOLS_DEVICES0_b12KZR_TOOLS_OSj) \
    X(_Z23kzrAreDevicesCompatibleiPKcbjPj12KZR_TOOLS_OS) \
    X(_Z23kzrAreDevicesCompatiblePKcS0_bjPj12KZR_TOOLS_OS) \
    X(kzrMaterialNodeSetInputF) \
    X(kzrMaterialNodeSetInputU) \
    X(kzrMaterialNodeSetInputImageData) \
    X(kzrMaterialNodeSetInputBufferData) \
    X(kzrContextSetParameter1u) \
    X(kzrContextSetParameter1f) \
    X(kzrContextSetParameter3f) \
    X(kzrContextSetParameter4f) \
    X(kzrContextSetParameterString) \
    X(kzrDirectionalLightSetShadowSoftness) \
    X(obDirectionalLightSetShadowSoftness) \
    KZR_MATERIAL_EXTENSION_ENTRIES(X) \
    X(kzrtools_MaterialXMLExport) \
    X(kzrtools_MaterialXMLImport) \
    X(kzrtools_Compositing_CombineRGBAlpha) \
    X(_Z23kzrx4FloatFromXMLStringRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERb) \
    X(_Z21kzrxUintFromXMLStringRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERb)
