// libFuzzer target: an image file of any format the kit reads, decoded by
// kzrContextCreateImageFromFileMemory, then used as a quad's texture and as
// the environment light's image, and rendered at 8 x 8. The first byte
// picks the file name extension; the rest is the file.
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "KzrHost.h"

namespace
{
const char* const kExtensions[] = {".png", ".jpg", ".bmp", ".tga", ".gif", ".psd", ".pic", ".pnm",
                                   ".hdr", ".exr", ".tif", ".tiff", ".dds", ".ktx", ".ies", ".xyz"};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    KzrHost host;
    kzr_context_t context = host.context();
    kzr_image_t image = nullptr;
    const char* extension = kExtensions[data[0] % std::size(kExtensions)];
    if (kzrContextCreateImageFromFileMemory(context, extension, data + 1, size - 1, &image) != KZR_SUCCESS)
        return 0;
    host.keep(image);

    const float vertices[] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
    const float uvs[] = {0, 0, 1, 0, 1, 1, 0, 1};
    const int indices[] = {0, 1, 2, 3};
    const int faces[] = {4};
    kzr_shape_t quad = nullptr;
    if (kzrContextCreateMesh(context, vertices, 4, 12, nullptr, 0, 0, uvs, 4, 8, indices, 4, nullptr, 0, indices, 4,
                             faces, 1, &quad) != KZR_SUCCESS)
        std::abort();
    host.keep(quad);
    kzr_material_system_t system = nullptr;
    kzrContextCreateMaterialSystem(context, 0, &system);
    host.keep(system);
    kzr_material_node_t texture = nullptr, diffuse = nullptr;
    kzrMaterialSystemCreateNode(system, KZR_MATERIAL_NODE_IMAGE_TEXTURE, &texture);
    host.keep(texture);
    kzrMaterialSystemCreateNode(system, KZR_MATERIAL_NODE_DIFFUSE, &diffuse);
    host.keep(diffuse);
    kzrMaterialNodeSetInputImageDataByKey(texture, KZR_MATERIAL_INPUT_DATA, image);
    kzrMaterialNodeSetInputNByKey(diffuse, KZR_MATERIAL_INPUT_COLOR, texture);
    kzrShapeSetMaterial(quad, diffuse);
    kzrSceneAttachShape(host.scene(), quad);

    kzr_light_t environment = nullptr;
    kzrContextCreateEnvironmentLight(context, &environment);
    host.keep(environment);
    kzrEnvironmentLightSetImage(environment, image);
    kzrSceneAttachLight(host.scene(), environment);
    host.render();
    return 0;
}
