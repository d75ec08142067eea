// The exported tool functions of the material files and compositing: each
// runs its work against the library's own entries and returns a status;
// nothing escapes as an exception.

#include <Kaltor.h>

#include <FrameBufferAlphaCombine.h>
#include <XmlMaterialExport.h>
#include <XmlMaterialImport.h>

#include "KzrContext.h"
#include "KzrCoreCalls.h"
#include "NodeChecks.h"

extern "C" KZR_API kzr_status kzrtools_MaterialXMLExport(kzr_material_node_t closure_node,
                                                          kzr_material_node_t displacement_node, const char* path,
                                                          const char* material_name)
{
    KzrCoreCalls core;
    std::string refusal;
    const kzr_status status = ExportXmlMaterial(core, closure_node, displacement_node, path, material_name, &refusal);
    // A name the format cannot carry is the one failure the host cannot
    // tell from its status alone: its text becomes the closure node's
    // context's last error. The walk that found it has checked the node.
    if (!refusal.empty() && closure_node) {
        if (KzrContext* context = AsNode(closure_node)->context)
            context->RunOperation([&]() -> kzr_status {
                KZR_THROW(KZR_ERROR_INVALID_PARAMETER, refusal, AsNode(closure_node));
            });
    }
    return status;
}

extern "C" KZR_API kzr_status kzrtools_MaterialXMLImport(kzr_context_t context,
                                                          kzr_material_system_t material_system,
                                                          const char* resource_folder, const char* xml_path,
                                                          int& closure_index,
                                                          std::vector<KZR_TOOL_NODE_MATERIAL_IMPORTED>& nodes,
                                                          int& displacement_index,
                                                          std::vector<kzr_material_node_t>& auxiliary_nodes)
{
    KzrCoreCalls core;
    const XmlImportRequest request{context, material_system, resource_folder, xml_path};
    const XmlImportResults results{closure_index, nodes, displacement_index, auxiliary_nodes};
    return ImportXmlMaterial(core, request, results);
}

extern "C" KZR_API kzr_status kzrtools_Compositing_CombineRGBAlpha(kzr_framebuffer_t color_buffer,
                                                                    kzr_framebuffer_t alpha_buffer, float* output,
                                                                    size_t output_size)
{
    KzrCoreCalls core;
    return CombineFrameBufferRGBAlpha(core, color_buffer, alpha_buffer, output, output_size);
}
