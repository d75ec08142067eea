// libFuzzer target: the XML material import on arbitrary text, against the
// in-memory stand-in of the core calls the material tool tests use. The
// import reads a path, so each input goes through a file.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FakeMaterialToolCore.h"
#include "FuzzInputFile.h"
#include "XmlMaterialImport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const FuzzInputFile input("material.xml");
    input.Write(data, size);

    FakeMaterialToolCore core;
    XmlImportRequest request;
    request.context = reinterpret_cast<kzr_context_t>(uintptr_t(0x100));
    request.materialSystem = reinterpret_cast<kzr_material_system_t>(uintptr_t(0x200));
    request.resourceFolder = input.Folder().c_str();
    request.xmlPath = input.Path().c_str();
    int closure = -1;
    int displacement = -1;
    std::vector<KZR_TOOL_NODE_MATERIAL_IMPORTED> nodes;
    std::vector<kzr_material_node_t> auxiliary;
    ImportXmlMaterial(core, request, {closure, nodes, displacement, auxiliary});
    return 0;
}
