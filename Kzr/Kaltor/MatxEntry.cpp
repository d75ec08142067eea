// The exported MaterialX load: the host's arguments gathered into one
// request, run through the loader against the library's own entries. The
// loader returns every failure as a status; nothing escapes as an exception.

#include <Kaltor.h>

#include <MatxLoader.h>

#include "KzrCoreCalls.h"

extern "C" KZR_API kzr_status kzrLoadMaterialX(kzr_context_t context, kzr_material_system_t material_system,
                                               const char* main_document, const char** additional_documents,
                                               int additional_count, const char* resource_folder,
                                               int known_image_count, const char** known_image_paths,
                                               kzr_image_t* known_images, kzr_material_node_t** material_nodes,
                                               kzr_uint* material_node_count, kzr_image_t** images,
                                               kzr_uint* image_count, kzr_uint* root_closure,
                                               kzr_uint* root_displacement)
{
    KzrCoreCalls core;
    MatxLoadRequest request;
    request.context = context;
    request.materialSystem = material_system;
    request.mainDocument = main_document;
    request.additionalDocuments = additional_documents;
    request.additionalCount = additional_count;
    request.resourceFolder = resource_folder;
    request.knownImageCount = known_image_count;
    request.knownImagePaths = known_image_paths;
    request.knownImages = known_images;
    const MatxLoadResults results{material_nodes, material_node_count, images, image_count, root_closure,
                                  root_displacement};
    return LoadMaterialX(core, request, results);
}
