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
    X(kzrMaterialNodeSetInputF) \
    X(kzrMaterialNodeSetInputU) \
    X(kzrMaterialNodeSetInputImageData) \
    X(kzrMaterialNodeSetInputBufferData)
