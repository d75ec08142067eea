// libFuzzer target for the MaterialX reader and graph translation. The input
// is split at NUL bytes into texts: the last is the main document, the ones
// before it are additional documents. The core calls are answered by a
// stand-in that hands out handles and fails on a few node types, so the
// whole load runs, failure paths included.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "KZRStringIDMapper.h"
#include "MatxLoader.h"

namespace {

// Counts the handles it gives out and the deletions it receives, so the checks after the load can
// hold the reported results against what really happened. The handles are plain numbers that
// nothing in this class dereferences.
class FuzzCoreCalls : public MatxCoreCalls
{
public:
    size_t nodes = 0;
    size_t images = 0;

    kzr_status MaterialSystemCreateNode(kzr_material_system_t, kzr_material_node_type type,
                                        kzr_material_node_t* node) override
    {
        *node = nullptr;
        // A refused type leaves the handle null and the count unchanged, so nodes counts
        // successful creations only. The first one gets 0x1000, the second 0x1010.
        if (type == KZR_MATERIAL_NODE_MATX_LUMINANCE)
            return KZR_ERROR_UNSUPPORTED;
        *node = reinterpret_cast<kzr_material_node_t>(uintptr_t(0x1000 + 16 * nodes++));
        return 0;
    }
    kzr_status ObjectSetName(void* object, const char* name) override
    {
        return object && name ? 0 : KZR_ERROR_INVALID_PARAMETER;
    }
    kzr_status MaterialNodeSetInputUByKey(kzr_material_node_t node, kzr_material_node_input, kzr_uint) override
    {
        return node ? 0 : KZR_ERROR_INVALID_PARAMETER;
    }
    kzr_status MaterialNodeSetInputFByKey(kzr_material_node_t node, kzr_material_node_input, kzr_float, kzr_float,
                                          kzr_float, kzr_float) override
    {
        return node ? 0 : KZR_ERROR_INVALID_PARAMETER;
    }
    kzr_status MaterialNodeSetInputNByKey(kzr_material_node_t node, kzr_material_node_input,
                                          kzr_material_node_t source) override
    {
        return node && source ? 0 : KZR_ERROR_INVALID_PARAMETER;
    }
    kzr_status MaterialNodeSetInputImageDataByKey(kzr_material_node_t node, kzr_material_node_input,
                                                  kzr_image_t image) override
    {
        return node && image ? 0 : KZR_ERROR_INVALID_PARAMETER;
    }
    size_t deleted = 0;
    kzr_status ObjectDelete(void* object) override
    {
        if (!object)
            std::abort(); // the load deletes only what it made
        // Nodes and images share this one total, which is why the failure check compares it with
        // the sum of both counts.
        ++deleted;
        return 0;
    }
    kzr_status ContextCreateImageFromFile(kzr_context_t, const char* path, kzr_image_t* image) override
    {
        *image = nullptr;
        // The document's own text can trigger this failure: a path such as "bad.png" is refused
        // and not counted.
        if (std::string(path).find("bad") != std::string::npos)
            return KZR_ERROR_INVALID_IMAGE;
        *image = reinterpret_cast<kzr_image_t>(uintptr_t(0x900000 + 16 * images++));
        return 0;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> texts(1);
    for (size_t i = 0; i < size; ++i) {
        // After three splits a NUL stays inside the last text. The bytes a, b, c, d, e with NULs
        // between them give "a", "b", "c" and a fourth text holding d, NUL, e, which ends after d
        // when read through c_str().
        if (data[i] == 0 && texts.size() < 4)
            texts.emplace_back();
        else
            texts.back().push_back(static_cast<char>(data[i]));
    }
    std::vector<const char*> additional;
    // The pointers are taken only after the splitting is done, because a growing vector moves its
    // strings and would leave them dangling.
    for (size_t i = 0; i + 1 < texts.size(); ++i)
        additional.push_back(texts[i].c_str());

    // The two arrays run in parallel and must match knownImageCount. The second entry pairs a
    // known path with a null image.
    const char* knownPaths[] = {"known.png", "nullknown.png"};
    const kzr_image_t knownImages[] = {reinterpret_cast<kzr_image_t>(uintptr_t(0x700000)), nullptr};

    MatxLoadRequest request;
    request.context = reinterpret_cast<kzr_context_t>(uintptr_t(0x10));
    request.materialSystem = reinterpret_cast<kzr_material_system_t>(uintptr_t(0x20));
    request.mainDocument = texts.back().c_str();
    request.additionalDocuments = additional.data();
    request.additionalCount = static_cast<int32_t>(additional.size());
    request.resourceFolder = "res";
    request.knownImageCount = 2;
    request.knownImagePaths = knownPaths;
    request.knownImages = knownImages;

    FuzzCoreCalls core;
    kzr_material_node_t* nodes = nullptr;
    kzr_image_t* images = nullptr;
    // The two indices start at 0 rather than 0xFFFFFFFF, so the failure check below passes only if
    // the load itself writes that marker.
    kzr_uint nodeCount = 0, imageCount = 0, root = 0, displacement = 0;
    const kzr_status status =
        LoadMaterialX(core, request, {&nodes, &nodeCount, &images, &imageCount, &root, &displacement});

    // The results must describe exactly what was made.
    if (status == 0) {
        // Fewer nodes may be reported than were created, but the image count must match exactly.
        // An index is either 0xFFFFFFFF or inside the node array: with three nodes, 0 to 2.
        if (nodeCount > core.nodes || (nodeCount == 0) != (nodes == nullptr) || imageCount != core.images ||
            (imageCount == 0) != (images == nullptr) || (root != 0xFFFFFFFFu && root >= nodeCount) ||
            (displacement != 0xFFFFFFFFu && displacement >= nodeCount))
            std::abort();
        if (core.deleted != 0)
            std::abort();
    } else if (nodes || images || nodeCount || imageCount || root != 0xFFFFFFFFu || displacement != 0xFFFFFFFFu ||
               core.deleted != core.nodes + core.images) {
        std::abort(); // a failed load returns nothing and leaves nothing behind
    }
    // A failed load also gets here, with both pointers null as checked above.
    kzrLoadMaterialX_free(nodes, images);

    // The name tables take any text.
    KZRStringIDMapper mapper;
    // Passed as a std::string, so NUL bytes kept in a fourth text reach the tables too. No result
    // is compared; the calls only have to finish.
    const std::string& name = texts.back();
    std::string back;
    mapper.KZRMaterialInput_id_to_string(mapper.KZRMaterialInput_string_to_id(name), back);
    mapper.KZRContextInput_id_to_string(mapper.KZRContextInput_string_to_id(name), back);
    mapper.KZRMaterialType_id_to_string(mapper.KZRMaterialType_string_to_id(name), back);
    return 0;
}
