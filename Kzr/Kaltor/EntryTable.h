#pragma once

// Every function the core library exports: the entries of KzrEntries.inc
// (expand it with KZR_ENTRY defined) and the functions below, which are no
// framed entry. The symbol test compares the two lists together with the
// library's dynamic symbol table.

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
    X(kzrtools_MaterialXMLExport) \
    X(kzrtools_MaterialXMLImport) \
    X(kzrtools_Compositing_CombineRGBAlpha) \
    X(_Z23kzrx4FloatFromXMLStringRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERb) \
    X(_Z21kzrxUintFromXMLStringRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERb)
