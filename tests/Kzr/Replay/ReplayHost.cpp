// A host program as a user of the core library writes one: it registers a
// render engine, builds a small scene (meshes, an instance, a camera, lights,
// an environment image, material nodes), renders into a frame buffer and
// saves it, then deletes what it made. It switches the call trace on through
// the interface before its first call and off after its last, so the trace
// folder it leaves holds every call it made.
//
//   ReplayHost <engine library> <trace folder> <work folder>
//
// The work folder receives the image file it loads and the image it saves.
// Exits with 0 when every call that should succeed did.

#include <Kaltor.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

int g_failures = 0;

void Check(kzr_status status, const char* call, int line)
{
    if (status != KZR_SUCCESS) {
        std::fprintf(stderr, "ReplayHost:%d: %s returned %d\n", line, call, status);
        ++g_failures;
    }
}
#define CHECK(call) Check((call), #call, __LINE__)

// A 2 x 2 uncompressed true-colour TGA file, blue-green-red pixels.
bool WriteTga(const std::string& path)
{
    const unsigned char header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 24, 0};
    const unsigned char pixels[12] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 40, 80, 120};
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(header, 1, sizeof header, file) == sizeof header &&
                         std::fwrite(pixels, 1, sizeof pixels, file) == sizeof pixels;
    return std::fclose(file) == 0 && written;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: ReplayHost <engine library> <trace folder> <work folder>\n");
        return 2;
    }
    const std::string engine = argv[1];
    const std::string work = std::string(argv[3]) + "/";
    const std::string texturePath = work + "texture.tga";
    const std::string outputPath = work + "render.png";
    if (!WriteTga(texturePath))
        return 3;

    // Tracing on, before any other call, without a context.
    CHECK(kzrContextSetParameterByKeyString(nullptr, KZR_CONTEXT_TRACING_PATH, argv[2]));
    CHECK(kzrContextSetParameterByKey1u(nullptr, KZR_CONTEXT_TRACING_ENABLED, 1));

    const kzr_int plugin = kzrRegisterPlugin(engine.c_str());
    if (plugin < 0) {
        std::fprintf(stderr, "ReplayHost: kzrRegisterPlugin(%s) returned %d\n", engine.c_str(), plugin);
        return 4;
    }
    kzr_context_t context = nullptr;
    CHECK(kzrCreateContext(KZR_API_VERSION, &plugin, 1, KZR_CREATION_FLAGS_ENABLE_CPU, nullptr, nullptr, &context));
    if (!context)
        return 5;
    CHECK(kzrContextSetParameterByKey1u(context, KZR_CONTEXT_ITERATIONS, 4));
    CHECK(kzrContextSetParameterByKey1f(context, KZR_CONTEXT_DISPLAY_GAMMA, 2.2f));
    size_t size = 0;
    CHECK(kzrContextGetInfo(context, KZR_CONTEXT_ITERATIONS, 0, nullptr, &size));

    // Materials: a diffuse node whose colour is the sum of two colours.
    kzr_material_system_t materials = nullptr;
    CHECK(kzrContextCreateMaterialSystem(context, 0, &materials));
    kzr_material_node_t diffuse = nullptr;
    kzr_material_node_t sum = nullptr;
    CHECK(kzrMaterialSystemCreateNode(materials, KZR_MATERIAL_NODE_DIFFUSE, &diffuse));
    CHECK(kzrMaterialSystemCreateNode(materials, KZR_MATERIAL_NODE_ARITHMETIC, &sum));
    CHECK(kzrMaterialNodeSetInputFByKey(sum, KZR_MATERIAL_INPUT_COLOR0, 0.25f, 0.5f, 0.125f, 1.0f));
    CHECK(kzrMaterialNodeSetInputF(sum, "color1", 0.5f, -0.75f, 1e-7f, 0.0f));
    CHECK(kzrMaterialNodeSetInputUByKey(sum, KZR_MATERIAL_INPUT_OP, KZR_MATERIAL_NODE_OP_ADD));
    CHECK(kzrMaterialNodeSetInputNByKey(diffuse, KZR_MATERIAL_INPUT_COLOR, sum));
    CHECK(kzrObjectSetName(diffuse, "ground \"diffuse\"\n"));

    // Scene and geometry: a quad, and an instance of it moved up.
    kzr_scene_t scene = nullptr;
    CHECK(kzrContextCreateScene(context, &scene));
    CHECK(kzrContextSetScene(context, scene));
    const kzr_float vertices[] = {-1, 0, -1, 1, 0, -1, 1, 0, 1, -1, 0, 1};
    const kzr_float normals[] = {0, 1, 0};
    const kzr_float uvs[] = {0, 0, 1, 0, 1, 1, 0, 1};
    const kzr_int indices[] = {0, 1, 2, 3};
    const kzr_int normalIndices[] = {0, 0, 0, 0};
    const kzr_int faces[] = {4};
    kzr_shape_t quad = nullptr;
    CHECK(kzrContextCreateMesh(context, vertices, 4, 3 * sizeof(kzr_float), normals, 1, 3 * sizeof(kzr_float), uvs, 4,
                               2 * sizeof(kzr_float), indices, sizeof(kzr_int), normalIndices, sizeof(kzr_int),
                               indices, sizeof(kzr_int), faces, 1, &quad));
    CHECK(kzrShapeSetMaterial(quad, diffuse));
    CHECK(kzrSceneAttachShape(scene, quad));
    kzr_shape_t instance = nullptr;
    CHECK(kzrContextCreateInstance(context, quad, &instance));
    const kzr_float lift[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 2.5f, 0, 1};
    CHECK(kzrShapeSetTransform(instance, 0, lift));
    CHECK(kzrShapeSetVisibilityFlag(instance, KZR_SHAPE_VISIBILITY_SHADOW, 0));
    CHECK(kzrSceneAttachShape(scene, instance));

    // A second mesh through the layered creator: two texture-coordinate layers.
    const kzr_float* layers[] = {uvs, uvs};
    const size_t layerCounts[] = {4, 4};
    const kzr_int layerStrides[] = {2 * sizeof(kzr_float), 2 * sizeof(kzr_float)};
    const kzr_int* layerIndices[] = {indices, indices};
    const kzr_int layerIndexStrides[] = {sizeof(kzr_int), sizeof(kzr_int)};
    kzr_shape_t layered = nullptr;
    CHECK(kzrContextCreateMeshEx(context, vertices, 4, 3 * sizeof(kzr_float), normals, 1, 3 * sizeof(kzr_float),
                                 nullptr, 0, 0, 2, layers, layerCounts, layerStrides, indices, sizeof(kzr_int),
                                 normalIndices, sizeof(kzr_int), layerIndices, layerIndexStrides, faces, 1, &layered));
    CHECK(kzrSceneAttachShape(scene, layered));

    // Camera.
    kzr_camera_t camera = nullptr;
    CHECK(kzrContextCreateCamera(context, &camera));
    CHECK(kzrCameraLookAt(camera, 0, 3, 6, 0, 0, 0, 0, 1, 0));
    CHECK(kzrCameraSetMode(camera, KZR_CAMERA_MODE_PERSPECTIVE));
    CHECK(kzrCameraSetFocalLength(camera, 35.0f));
    CHECK(kzrSceneSetCamera(scene, camera));

    // Lights: a point light, a spot light and an environment light whose
    // image comes from a file and a second image from host pixels.
    kzr_light_t point = nullptr;
    CHECK(kzrContextCreatePointLight(context, &point));
    const kzr_float up[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 4, 0, 1};
    CHECK(kzrLightSetTransform(point, 0, up));
    CHECK(kzrPointLightSetRadiantPower3f(point, 50, 45, 40));
    CHECK(kzrSceneAttachLight(scene, point));
    kzr_light_t spot = nullptr;
    CHECK(kzrContextCreateSpotLight(context, &spot));
    CHECK(kzrSpotLightSetConeShape(spot, 0.25f, 0.5f));
    CHECK(kzrSceneAttachLight(scene, spot));
    kzr_image_t texture = nullptr;
    CHECK(kzrContextCreateImageFromFile(context, texturePath.c_str(), &texture));
    const float sky[4 * 3] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f, 1.5f, 2.0f};
    const kzr_image_format skyFormat = {3, KZR_COMPONENT_TYPE_FLOAT32};
    const kzr_image_desc skyDesc = {2, 2, 0, 0, 0};
    kzr_image_t skyImage = nullptr;
    CHECK(kzrContextCreateImage(context, skyFormat, &skyDesc, sky, &skyImage));
    kzr_light_t environment = nullptr;
    CHECK(kzrContextCreateEnvironmentLight(context, &environment));
    CHECK(kzrEnvironmentLightSetImage(environment, skyImage));
    CHECK(kzrEnvironmentLightSetIntensityScale(environment, 0.75f));
    CHECK(kzrSceneAttachLight(scene, environment));
    // A failing call: its failure line belongs to the trace as well.
    if (kzrSceneAttachLight(scene, nullptr) == KZR_SUCCESS)
        ++g_failures;

    // Output: a colour frame buffer, rendered into and saved.
    const kzr_framebuffer_format fbFormat = {4, KZR_COMPONENT_TYPE_FLOAT32};
    const kzr_framebuffer_desc fbDesc = {32, 24};
    kzr_framebuffer_t frame = nullptr;
    CHECK(kzrContextCreateFrameBuffer(context, fbFormat, &fbDesc, &frame));
    CHECK(kzrContextSetAOV(context, KZR_AOV_COLOR, frame));
    CHECK(kzrFrameBufferClear(frame));
    CHECK(kzrContextRender(context));
    CHECK(kzrFrameBufferSaveToFile(frame, outputPath.c_str()));

    // Clean-up, every object before its context.
    kzr_scene_t current = nullptr;
    CHECK(kzrContextGetScene(context, &current));
    CHECK(kzrSceneDetachLight(scene, spot));
    void* objects[] = {frame, environment, skyImage, texture, spot, point, camera, layered, instance, quad,
                       scene, sum, diffuse, materials};
    for (void* object : objects)
        CHECK(kzrObjectDelete(object));
    CHECK(kzrObjectDelete(context));

    // Tracing off after the last call.
    CHECK(kzrContextSetParameterByKey1u(nullptr, KZR_CONTEXT_TRACING_ENABLED, 0));
    return g_failures == 0 ? 0 : 1;
}
