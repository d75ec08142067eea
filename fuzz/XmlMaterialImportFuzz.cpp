// libFuzzer target: the XML material import on arbitrary text, against the
// in-memory stand-in of the core calls the material tool tests use. The
// input is written to a file in a folder of the process's own (the import
// reads a path), removed when the process ends.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "FakeMaterialToolCore.h"
#include "XmlMaterialImport.h"

namespace {

class Folder
{
public:
    Folder()
    {
        char pattern[] = "/tmp/kzr_fuzz_XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            std::abort();
        m_path = pattern;
        m_file = m_path + "/material.xml";
    }
    ~Folder()
    {
        std::remove(m_file.c_str());
        rmdir(m_path.c_str());
    }
    const std::string& Path() const { return m_path; }
    const std::string& File() const { return m_file; }

private:
    std::string m_path;
    std::string m_file;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Folder folder;
    std::FILE* out = std::fopen(folder.File().c_str(), "wb");
    if (out == nullptr)
        std::abort();
    const bool written = std::fwrite(data, 1, size, out) == size;
    if (std::fclose(out) != 0 || !written)
        std::abort();

    FakeMaterialToolCore core;
    XmlImportRequest request;
    request.context = reinterpret_cast<kzr_context_t>(uintptr_t(0x100));
    request.materialSystem = reinterpret_cast<kzr_material_system_t>(uintptr_t(0x200));
    request.resourceFolder = folder.Path().c_str();
    request.xmlPath = folder.File().c_str();
    int closure = -1;
    int displacement = -1;
    std::vector<KZR_TOOL_NODE_MATERIAL_IMPORTED> nodes;
    std::vector<kzr_material_node_t> auxiliary;
    ImportXmlMaterial(core, request, {closure, nodes, displacement, auxiliary});
    return 0;
}
