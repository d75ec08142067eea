// A host program as a user of the core library writes one: it registers a
// render engine, builds a small scene (meshes, an instance, a camera, lights,
// an environment image, material nodes), renders into a frame buffer and
// saves it, then deletes what it made. It switches the call trace on through
// the interface before its first call and off after its last, so the trace
// folder it leaves holds every call it made.
//
//   ReplayHost <engine library> <trace folder> <work folder>
//
// The work folder receives the image file it loads, the material file it
// writes and reads back, and the image it saves.
// Exits with 0 when every call that should succeed did.

#include <Kaltor.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <string>
#include <vector>

namespace {

std::atomic<int> g_failures{0};

void Check(kzr_status status, const char* call, int line)
{
    if (status != KZR_SUCCESS) {
        std::fprintf(stderr, "ReplayHost:%d: %s returned %d\n", line, call, status);
        ++g_failures;
    }
}
#define CHECK(call) Check((call), #call, __LINE__)

// The rest of the interface's record shapes: curves, grids and volumes,
// buffers, images from memory, composites, lookup tables, post effects,
// layered meshes with properties, per-vertex values, per-face materials,
// motion, tiles, queries and calls written only as comments. Each object it
// makes is appended to `made` for deletion. Calls whose outcome on the test
// engine does not matter here are made with RECORD: their record, and their
// failure line if they fail, belong to the trace all the same.
#define RECORD(call) static_cast<void>(call)
void MoreCalls(kzr_context_t context, kzr_scene_t scene, kzr_shape_t quad, kzr_framebuffer_t frame,
               kzr_material_system_t materials, kzr_material_node_t diffuse, std::vector<void*>& made)
{
    const kzr_float points[] = {0, 0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0};
    const kzr_uint curveIndices[] = {0, 1, 2, 3};
    const kzr_float radius[] = {0.1f};
    const kzr_float curveUv[] = {0.5f, 0.5f};
    const kzr_int segments[] = {1};
    kzr_curve_t curve = nullptr;
    RECORD(kzrContextCreateCurve(context, &curve, 4, points, 3 * sizeof(kzr_float), 4, 1, curveIndices, radius,
                                 curveUv, segments, 0));
    made.push_back(curve);
    RECORD(kzrCurveSetVisibilityFlag(curve, KZR_CURVE_VISIBILITY_SHADOW, 1));
    RECORD(kzrSceneAttachCurve(scene, curve));

    const kzr_uint gridIndices[] = {0, 0, 0, 1, 1, 1};
    const kzr_float gridData[] = {0.25f, 0.75f};
    kzr_grid_t grid = nullptr;
    RECORD(kzrContextCreateGrid(context, &grid, 2, 2, 2, gridIndices, 2, KZR_GRID_INDICES_TOPOLOGY_XYZ_U32, gridData,
                                sizeof gridData, 0));
    made.push_back(grid);
    kzr_hetero_volume_t volume = nullptr;
    RECORD(kzrContextCreateHeteroVolume(context, &volume));
    made.push_back(volume);
    const kzr_float lookup[] = {0, 0, 0, 1, 1, 1};
    RECORD(kzrHeteroVolumeSetDensityGrid(volume, grid));
    RECORD(kzrHeteroVolumeSetDensityLookup(volume, lookup, 2));
    RECORD(kzrHeteroVolumeSetDensityScale(volume, 3.0f));
    RECORD(kzrSceneAttachHeteroVolume(scene, volume));

    const kzr_float bufferData[] = {1, 2, 3, 4, 5, 6};
    const kzr_buffer_desc bufferDesc = {6, KZR_BUFFER_ELEMENT_TYPE_FLOAT32, 1};
    kzr_buffer_t buffer = nullptr;
    CHECK(kzrContextCreateBuffer(context, &bufferDesc, bufferData, &buffer));
    made.push_back(buffer);
    kzr_material_node_t sampler = nullptr;
    CHECK(kzrMaterialSystemCreateNode(materials, KZR_MATERIAL_NODE_BUFFER_SAMPLER, &sampler));
    made.push_back(sampler);
    CHECK(kzrMaterialNodeSetInputBufferDataByKey(sampler, KZR_MATERIAL_INPUT_DATA, buffer));

    // An image from a file held in memory: the same TGA bytes.
    const unsigned char tga[18 + 12] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 24, 0,
                                        1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    kzr_image_t memoryImage = nullptr;
    CHECK(kzrContextCreateImageFromFileMemory(context, ".tga", tga, sizeof tga, &memoryImage));
    made.push_back(memoryImage);
    CHECK(kzrImageSetWrap(memoryImage, KZR_IMAGE_WRAP_TYPE_CLAMP_TO_EDGE));
    kzr_material_node_t texture = nullptr;
    CHECK(kzrMaterialSystemCreateNode(materials, KZR_MATERIAL_NODE_IMAGE_TEXTURE, &texture));
    made.push_back(texture);
    CHECK(kzrMaterialNodeSetInputImageDataByKey(texture, KZR_MATERIAL_INPUT_DATA, memoryImage));

    // A layered mesh with a property list, per-vertex values and per-face materials.
    const kzr_float vertices[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    const kzr_int indices[] = {0, 1, 2, 0, 2, 3};
    const kzr_int faces[] = {3, 3};
    const kzr_mesh_info properties[] = {0};
    kzr_shape_t mesh = nullptr;
    CHECK(kzrContextCreateMeshEx2(context, vertices, 4, 3 * sizeof(kzr_float), nullptr, 0, 0, nullptr, 0, 0, 0,
                                  nullptr, nullptr, nullptr, indices, sizeof(kzr_int), nullptr, 0, nullptr, nullptr,
                                  faces, 2, properties, &mesh));
    made.push_back(mesh);
    const kzr_int valueIndices[] = {0, 2};
    const kzr_float values[] = {0.5f, 0.25f};
    RECORD(kzrShapeSetVertexValue(mesh, 0, valueIndices, values, 2));
    const kzr_int faceList[] = {1};
    RECORD(kzrShapeSetMaterialFaces(mesh, texture, faceList, 1));
    RECORD(kzrShapeSetMotionTransformCount(mesh, 1));
    const kzr_float step[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.125f, 0, 0, 1};
    RECORD(kzrShapeSetMotionTransform(mesh, 1, step, 0));
    RECORD(kzrShapeSetHeteroVolume(quad, volume));
    CHECK(kzrSceneAttachShape(scene, mesh));

    // Lights of the remaining kinds.
    kzr_light_t sky = nullptr;
    CHECK(kzrContextCreateSkyLight(context, &sky));
    made.push_back(sky);
    RECORD(kzrSkyLightAttachPortal(scene, sky, quad));
    kzr_light_t ies = nullptr;
    CHECK(kzrContextCreateIESLight(context, &ies));
    made.push_back(ies);
    RECORD(kzrIESLightSetImageFromIESdata(ies, "IESNA:LM-63-2002\r\nTILT=NONE\r\n1 1000 1 3 1 1 2 0 0 0\r\n", 64, 64));

    // Output: a second frame buffer, a composite, a lookup table, a post effect.
    const kzr_framebuffer_format format = {4, KZR_COMPONENT_TYPE_FLOAT32};
    const kzr_framebuffer_desc desc = {32, 24};
    kzr_framebuffer_t resolved = nullptr;
    CHECK(kzrContextCreateFrameBuffer(context, format, &desc, &resolved));
    made.push_back(resolved);
    CHECK(kzrFrameBufferFillWithColor(resolved, 0.5f, 0.25f, 0.125f, 1.0f));
    CHECK(kzrContextRenderTile(context, 0, 16, 0, 12));
    CHECK(kzrContextResolveFrameBuffer(context, frame, resolved, 0));
    kzr_composite_t composite = nullptr;
    CHECK(kzrContextCreateComposite(context, KZR_COMPOSITE_ARITHMETIC, &composite));
    made.push_back(composite);
    RECORD(kzrCompositeSetInputFb(composite, "arithmetic.color0", frame));
    RECORD(kzrCompositeSetInput4f(composite, "arithmetic.color1", 0.5f, 0.5f, 0.5f, 1.0f));
    RECORD(kzrCompositeSetInputOp(composite, "arithmetic.op", KZR_MATERIAL_NODE_OP_MUL));
    RECORD(kzrCompositeCompute(composite, resolved));
    kzr_lut_t lut = nullptr;
    const char* lutText = "LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";
    RECORD(kzrContextCreateLUTFromData(context, lutText, &lut));
    if (lut)
        made.push_back(lut);
    kzr_post_effect_t effect = nullptr;
    CHECK(kzrContextCreatePostEffect(context, KZR_POST_EFFECT_SIMPLE_TONEMAP, &effect));
    made.push_back(effect);
    RECORD(kzrPostEffectSetParameter1f(effect, "exposure", 0.5f));
    RECORD(kzrContextAttachPostEffect(context, effect));
    RECORD(kzrContextDetachPostEffect(context, effect));

    // Context parameters of the other forms, and calls written only as comments.
    RECORD(kzrContextSetParameterByKey4f(context, KZR_CONTEXT_CLIPPING_PLANE, 0, 1, 0, -0.5f));
    int opaque = 0;
    RECORD(kzrContextSetParameterByKeyPtr(context, KZR_CONTEXT_CLIPPING_PLANE, &opaque));
    RECORD(kzrObjectSetCustomPointer(diffuse, &opaque));
    kzr_shape_t base = nullptr;
    RECORD(kzrInstanceGetBaseShape(quad, &base));
    void* function = nullptr;
    RECORD(kzrContextGetFunctionPtr(context, "TestEngine_Reset", &function));
    size_t size = 0;
    RECORD(kzrFrameBufferGetInfo(frame, KZR_FRAMEBUFFER_DESC, 0, nullptr, &size));

    // Arguments the replay must still compile: description fields beyond the
    // signed range, an object of another kind given as the context of a
    // creator, and an index layout beyond the named ones.
    const kzr_image_format rgba = {4, KZR_COMPONENT_TYPE_UINT8};
    const kzr_image_desc pitched = {1, 1, 0, 0xFFFFFFF0u, 0x80000000u};
    kzr_image_t described = nullptr;
    RECORD(kzrContextCreateImage(context, rgba, &pitched, nullptr, &described));
    made.push_back(described);
    kzr_light_t misplaced = nullptr;
    if (kzrContextCreateSpotLight(reinterpret_cast<kzr_context_t>(scene), &misplaced) == KZR_SUCCESS)
        ++g_failures;
    const kzr_uint cell[3] = {0, 0, 0};
    const kzr_float value = 1.0f;
    kzr_grid_t unknownLayout = nullptr;
    if (kzrContextCreateGrid(context, &unknownLayout, 1, 1, 1, cell, 1,
                             static_cast<kzr_grid_indices_topology>(0x12345u), &value, sizeof value, 0) == KZR_SUCCESS)
        ++g_failures;
}

// Calls that the trace must survive: a second thread creating and deleting
// contexts while this one makes enough calls to fill a page of the trace (a
// context record must never be split by another thread's records or by the
// page change), the tracing switches given with a context (a replay must not
// make them), and creations refused before they read anything: an encoded
// image whose size promises far more bytes than the host holds, and a
// device file (the trace must copy neither).
void CallsTheTraceMustSurvive(kzr_int plugin, kzr_context_t context, kzr_camera_t camera, const char* traceFolder)
{
    std::atomic<bool> done{false};
    std::thread creator([&] {
        for (int i = 0; i < 400 && !done.load(); ++i) {
            kzr_context_t other = nullptr;
            CHECK(kzrCreateContext(KZR_API_VERSION, &plugin, 1, KZR_CREATION_FLAGS_ENABLE_CPU, nullptr, nullptr,
                                   &other));
            if (other)
                CHECK(kzrObjectDelete(other));
        }
    });
    for (int i = 0; i < 10200; ++i)
        CHECK(kzrCameraSetFocalLength(camera, 20.0f + 0.001f * static_cast<float>(i % 1000)));
    done.store(true);
    creator.join();

    CHECK(kzrContextSetParameterByKeyString(context, KZR_CONTEXT_TRACING_PATH, traceFolder));
    CHECK(kzrContextSetParameterByKey1u(context, KZR_CONTEXT_TRACING_ENABLED, 1));

    // Refused for its missing file type, as the replay's call is refused.
    const unsigned char four[4] = {1, 2, 3, 4};
    kzr_image_t refused = nullptr;
    if (kzrContextCreateImageFromFileMemory(context, nullptr, four, size_t{1} << 33, &refused) == KZR_SUCCESS)
        ++g_failures;
    if (kzrContextCreateImageFromFile(context, "/dev/zero", &refused) == KZR_SUCCESS)
        ++g_failures;
}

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
    // The context's cache folder is given as a text creation property.
    kzr_context_t context = nullptr;
    const std::string cacheFolder = work + "cache";
    const kzr_context_properties_t* const properties[] = {
        reinterpret_cast<const kzr_context_properties_t*>(uintptr_t{KZR_CONTEXT_CACHE_PATH}),
        reinterpret_cast<const kzr_context_properties_t*>(cacheFolder.c_str()), nullptr};
    CHECK(kzrCreateContext(KZR_API_VERSION, &plugin, 1, KZR_CREATION_FLAGS_ENABLE_CPU, properties, nullptr, &context));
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

    std::vector<void*> made;
    MoreCalls(context, scene, quad, frame, materials, diffuse, made);
    CallsTheTraceMustSurvive(plugin, context, camera, argv[2]);

    // A material written to an XML material file and read back: the reading
    // makes its nodes through the interface, so the trace holds them.
    const std::string materialPath = work + "ground.xml";
    CHECK(kzrtools_MaterialXMLExport(diffuse, nullptr, materialPath.c_str(), "ground"));
    int closure = -1;
    int displacement = -1;
    std::vector<KZR_TOOL_NODE_MATERIAL_IMPORTED> imported;
    std::vector<kzr_material_node_t> auxiliary;
    CHECK(kzrtools_MaterialXMLImport(context, materials, work.c_str(), materialPath.c_str(), closure, imported,
                                     displacement, auxiliary));
    if (closure < 0)
        ++g_failures;
    for (const KZR_TOOL_NODE_MATERIAL_IMPORTED& node : imported) {
        made.push_back(node.materialNode);
        made.push_back(node.image);
    }
    made.insert(made.end(), auxiliary.begin(), auxiliary.end());

    // Clean-up, every object before its context.
    kzr_scene_t current = nullptr;
    CHECK(kzrContextGetScene(context, &current));
    CHECK(kzrSceneDetachLight(scene, spot));
    void* objects[] = {frame, environment, skyImage, texture, spot, point, camera, layered, instance, quad,
                       scene, sum, diffuse, materials};
    for (auto it = made.rbegin(); it != made.rend(); ++it)
        if (*it)
            CHECK(kzrObjectDelete(*it));
    for (void* object : objects)
        CHECK(kzrObjectDelete(object));
    CHECK(kzrObjectDelete(context));

    // Tracing off after the last call.
    CHECK(kzrContextSetParameterByKey1u(nullptr, KZR_CONTEXT_TRACING_ENABLED, 0));
    return g_failures == 0 ? 0 : 1;
}
