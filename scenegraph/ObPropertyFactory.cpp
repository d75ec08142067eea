/*
 * Builds the default properties that a node of each type starts with. The constructor first runs
 * InitializeNodeProperties, which sends rows of node types, key and default value through
 * SchemaBuilder into an ordered map. Only then does it point a flat array at the finished map
 * elements, so that Find needs no search. The C++ type of each default matters as much as its
 * value: it becomes the stored property type, against which later reads and writes are checked.
 */
#include "ObPropertyFactory.h"

#include "SchemaKeys.h"

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

using N = NodeTypes;
using Kaltor::float2;
using Kaltor::float3;
using Kaltor::matrix;

// Typed as a node pointer on purpose: a bare nullptr would make SchemaBuilder::Add deduce
// std::nullptr_t, and the property would then not hold an SGNode pointer.
constexpr SGNode* kNoNode = nullptr;

// Float defaults given by their exact bits.
constexpr float kLargestFloat = std::numeric_limits<float>::max();          // 0x7F7FFFFF
// About 0.0046296.
constexpr float kOneOver216 = std::bit_cast<float>(uint32_t{0x3B97B426});  // 1/216
// A quarter of a degree in radians, about 0.0043633.
constexpr float kQuarterDegree = std::bit_cast<float>(uint32_t{0x3B8EFA35}); // pi/720
// 45 degrees in radians, about 0.7853982.
constexpr float kQuarterPi = std::bit_cast<float>(uint32_t{0x3F490FDB});    // pi/4

// Adds one schema row to the template of every listed node type.
class SchemaBuilder {
public:
    // Keeps a reference, not a copy, so the map must outlive the builder; InitializeNodeProperties
    // meets this by making the builder a local over a member.
    explicit SchemaBuilder(ObPropertyFactory::TemplateMap& m) : map(m) {}

    // T is deduced from the default alone, so the way a value is spelled at the call picks the
    // property type: 0.0f stores a float, 0.0 would store a double and 0 an int.
    template <typename T>
    void Add(std::initializer_list<NodeTypes> types, uint32_t key, const T& value)
    {
        // Indexing creates an empty set the first time a type is mentioned, so a type gets a
        // template by appearing in at least one row. T(value) makes a separate copy for each type.
        // A key may be given to a type once only; a second row for the same pair is the case
        // property_key_exists_error describes, including when the two rows come through different
        // groups.
        for (NodeTypes t : types) map[t].AddProperty(key, T(value));
    }

private:
    // Refers to the factory's own map while the templates are being filled.
    ObPropertyFactory::TemplateMap& map;
};

// Node types sharing groups of keys.
constexpr std::initializer_list<NodeTypes> kObjects = {
    N::Scene, N::Camera, N::Image, N::FrameBuffer, N::Mesh, N::Instance, N::PointLight, N::DirectionalLight,
    N::SpotLight, N::EnvironmentLight, N::SkyLight, N::IESLight, N::MaterialSystem, N::MaterialNode,
    N::PostEffect, N::Composite, N::Buffer, N::HeteroVolume, N::LUT, N::Curve, N::Grid, N::SphereLight,
    N::DiskLight};
// Curves share only some shape keys, hence this list and the wider one below. At namespace scope
// the array behind an initializer_list lives as long as the program, so the list can be kept and
// iterated later.
constexpr std::initializer_list<NodeTypes> kShapes = {N::Mesh, N::Instance};
constexpr std::initializer_list<NodeTypes> kShapesAndCurves = {N::Mesh, N::Instance, N::Curve};
constexpr std::initializer_list<NodeTypes> kLights = {N::PointLight, N::DirectionalLight, N::SpotLight,
                                                       N::EnvironmentLight, N::SkyLight, N::IESLight,
                                                       N::SphereLight, N::DiskLight};
// Both types are in kLights as well and receive the rows of both groups, so the two groups must
// not share a key.
constexpr std::initializer_list<NodeTypes> kEnvironments = {N::EnvironmentLight, N::SkyLight};

} // namespace

// The order matters: the templates must be complete before their addresses are taken, and the map
// must not lose elements afterwards. If either step throws, the members already built are
// destroyed.
ObPropertyFactory::ObPropertyFactory()
{
    InitializeNodeProperties();
    for (const auto& [type, set] : templates) {
        const size_t i = static_cast<size_t>(type);
        // The array has 25 elements, since DiskLight is 24: index 24 passes and 25 would throw.
        // This catches a new type numbered past DiskLight that has rows but no place in the array.
        if (i >= byType.size())
            throw std::logic_error("node type value out of range");
        // Elements of a std::map keep their address, so the pointer stays good for the factory's
        // lifetime. It points into this object's own map, which is why the factory cannot be
        // copied. Values that no row mentions, such as 15, keep their null.
        byType[i] = &set;
    }
}

// Each row must use exactly the type its readers and writers use, because a mismatch shows up only
// at run time as property_type_error.
void ObPropertyFactory::InitializeNodeProperties()
{
    SchemaBuilder s(templates);

    // Keys of every object; the context carries only the unique id.
    s.Add(kObjects, KZR_NODE_CONTEXT, kNoNode);
    // Spelled as std::string because a bare "" would make T a char array instead of an owning
    // string.
    s.Add(kObjects, KZR_OBJECT_NAME, std::string());
    s.Add(kObjects, KZR_OBJECT_UNIQUE_ID, SGUInt{0xFFFFFFFFu});
    s.Add(kObjects, KZR_OBJECT_CUSTOM_PTR, SGConstPtr{nullptr});

    // Context.
    s.Add({N::Context}, KZR_CONTEXT_LAST_ERROR_MESSAGE, std::string());
    // Added separately because Context is not in kObjects; putting it there would also give the
    // context a name, a custom pointer and a context key.
    s.Add({N::Context}, KZR_OBJECT_UNIQUE_ID, SGUInt{0xFFFFFFFFu});

    // Scene.
    s.Add({N::Scene}, KZR_SCENE_SHAPE_LIST, SGNodeSet());
    // Held as a set despite the key's name: adding a node twice keeps one entry, and iteration
    // does not follow insertion order.
    s.Add({N::Scene}, KZR_SCENE_LIGHT_LIST, SGNodeSet());
    s.Add({N::Scene}, KZR_SCENE_CAMERA, kNoNode);
    s.Add({N::Scene}, KZR_SCENE_CAMERA_RIGHT, kNoNode);
    s.Add({N::Scene}, KZR_SCENE_BACKGROUND_IMAGE, kNoNode);
    s.Add({N::Scene}, KZR_SCENE_HETEROVOLUME_LIST, SGNodeSet());
    s.Add({N::Scene}, KZR_SCENE_CURVE_LIST, SGNodeSet());
    s.Add({N::Scene}, KZR_SCENE_ENVIRONMENT_LIGHT, kNoNode);

    // Camera.
    s.Add({N::Camera}, KZR_CAMERA_TRANSFORM, matrix());
    // The largest finite float rather than infinity, so arithmetic on it starts from a finite
    // number. By the usual relation of focal length over f-stop, 35 / 3.4e38 gives an aperture of
    // practically zero.
    s.Add({N::Camera}, KZR_CAMERA_FSTOP, kLargestFloat);
    s.Add({N::Camera}, KZR_CAMERA_APERTURE_BLADES, SGUInt{0});
    s.Add({N::Camera}, ObrinSG::kCameraKey204, 0.0f);
    s.Add({N::Camera}, KZR_CAMERA_EXPOSURE, 0.0f);
    s.Add({N::Camera}, KZR_CAMERA_FOCAL_LENGTH, 35.0f);
    s.Add({N::Camera}, KZR_CAMERA_SENSOR_SIZE, float2(-1.0f, 24.0f));
    // Passed without a wrapper, so the property takes the type of the constant itself; changing
    // how the constant is declared would change the stored type.
    s.Add({N::Camera}, KZR_CAMERA_MODE, KZR_CAMERA_MODE_PERSPECTIVE);
    s.Add({N::Camera}, KZR_CAMERA_ORTHO_WIDTH, 1.0f);
    s.Add({N::Camera}, KZR_CAMERA_ORTHO_HEIGHT, 1.0f);
    s.Add({N::Camera}, KZR_CAMERA_FOCUS_DISTANCE, 1.0f);
    // Together with the next two rows this gives a usable view: from z = 3.5 towards negative z,
    // whether (0, 0, -1) is read as a point or as a direction, with an up vector at right angles
    // to it.
    s.Add({N::Camera}, KZR_CAMERA_POSITION, float3(0.0f, 0.0f, 3.5f));
    s.Add({N::Camera}, KZR_CAMERA_LOOKAT, float3(0.0f, 0.0f, -1.0f));
    s.Add({N::Camera}, KZR_CAMERA_UP, float3(0.0f, 1.0f, 0.0f));
    s.Add({N::Camera}, KZR_CAMERA_FOCAL_TILT, 0.0f);
    s.Add({N::Camera}, KZR_CAMERA_LENS_SHIFT, float2(0.0f, 0.0f));
    s.Add({N::Camera}, KZR_CAMERA_IPD, 0.063f);
    s.Add({N::Camera}, KZR_CAMERA_TILT_CORRECTION, float2(0.0f, 0.0f));
    s.Add({N::Camera}, KZR_CAMERA_NEAR_PLANE, 0.01f);
    s.Add({N::Camera}, KZR_CAMERA_FAR_PLANE, 10000.0f);
    s.Add({N::Camera}, KZR_CAMERA_LINEAR_MOTION, float3(0.0f, 0.0f, 0.0f));
    s.Add({N::Camera}, KZR_CAMERA_ANGULAR_MOTION, float3(0.0f, 1.0f, 0.0f));

    // Shapes: meshes and instances. The type is fixed by the template.
    s.Add({N::Mesh}, KZR_SHAPE_TYPE, SGUInt{1});
    // These numbers are not NodeTypes values: a Mesh is node type 5 but shape type 1, an Instance
    // is 6 but shape type 2.
    s.Add({N::Instance}, KZR_SHAPE_TYPE, SGUInt{2});
    s.Add(kShapesAndCurves, KZR_SHAPE_TRANSFORM, matrix());
    s.Add(kShapesAndCurves, KZR_SHAPE_MATERIAL, kNoNode);
    // Rows added through kShapes leave curves out, so asking a Curve for such a key finds no
    // property.
    s.Add(kShapes, KZR_SHAPE_LINEAR_MOTION, float3(0.0f, 0.0f, 0.0f));
    s.Add(kShapes, KZR_SHAPE_ANGULAR_MOTION, float3(0.0f, 1.0f, 0.0f));
    // Flags here are SGInt, not bool; a write of a bool would be a write of another type.
    s.Add(kShapes, KZR_SHAPE_SHADOW_FLAG, SGInt{1});
    s.Add(kShapes, KZR_SHAPE_SUBDIVISION_FACTOR, SGUInt{0});
    s.Add(kShapes, KZR_SHAPE_DISPLACEMENT_SCALE, float2(0.0f, 1.0f));
    s.Add(kShapesAndCurves, KZR_SHAPE_VISIBILITY_PRIMARY_ONLY_FLAG, SGInt{1});
    s.Add(kShapes, KZR_SHAPE_SHADOW_CATCHER_FLAG, SGInt{0});
    s.Add(kShapes, KZR_SHAPE_VOLUME_MATERIAL, kNoNode);
    s.Add(kShapes, KZR_SHAPE_OBJECT_GROUP_ID, SGUInt{0});
    s.Add(kShapes, KZR_SHAPE_SUBDIVISION_CREASEWEIGHT, 0.0f);
    // The wrapper stores the constant as SGUInt instead of as its own type, unlike the camera mode
    // above.
    s.Add(kShapes, KZR_SHAPE_SUBDIVISION_BOUNDARYINTEROP, SGUInt{KZR_SUBDIV_BOUNDARY_INTERFOP_TYPE_EDGE_ONLY});
    s.Add(kShapes, KZR_SHAPE_DISPLACEMENT_MATERIAL, kNoNode);
    s.Add({N::Mesh}, KZR_SHAPE_MATERIALS_PER_FACE, SGNodeVector());
    s.Add(kShapes, KZR_SHAPE_SCALE_MOTION, float3(0.0f, 0.0f, 0.0f));
    s.Add(kShapes, KZR_SHAPE_HETERO_VOLUME, kNoNode);
    // All 32 bits are set, so the AND with any nonzero mask is nonzero, for example 0xFFFFFFFF &
    // 0x4 = 0x4.
    s.Add(kShapes, KZR_SHAPE_LAYER_MASK, SGUInt{0xFFFFFFFFu});
    // The constants in a braced loop list must share one type, or the list cannot be deduced.
    // Eight keys for three node types make 24 separate properties here.
    for (uint32_t key : {KZR_SHAPE_VISIBILITY_SHADOW, KZR_SHAPE_VISIBILITY_REFLECTION, KZR_SHAPE_VISIBILITY_REFRACTION,
                         KZR_SHAPE_VISIBILITY_TRANSPARENT, KZR_SHAPE_VISIBILITY_DIFFUSE,
                         KZR_SHAPE_VISIBILITY_GLOSSY_REFLECTION, KZR_SHAPE_VISIBILITY_GLOSSY_REFRACTION,
                         KZR_SHAPE_VISIBILITY_LIGHT})
        s.Add(kShapesAndCurves, key, SGInt{1});
    s.Add(kShapes, KZR_SHAPE_LIGHT_GROUP_ID, SGUInt{0});
    for (uint32_t key : {KZR_SHAPE_PER_VERTEX_VALUE0, KZR_SHAPE_PER_VERTEX_VALUE1, KZR_SHAPE_PER_VERTEX_VALUE2,
                         KZR_SHAPE_PER_VERTEX_VALUE3})
        s.Add({N::Mesh}, key, SGIntFloatMap());
    s.Add(kShapes, KZR_SHAPE_REFLECTION_CATCHER_FLAG, SGInt{0});
    s.Add(kShapes, KZR_SHAPE_OBJECT_ID, SGUInt{0});
    s.Add(kShapes, KZR_SHAPE_SUBDIVISION_AUTO_RATIO_CAP, kOneOver216);
    // A zero count agrees with the empty vector in the next row; the two are separate properties,
    // and nothing here ties them together.
    s.Add(kShapes, KZR_SHAPE_MOTION_TRANSFORMS_COUNT, SGUInt{0});
    s.Add(kShapes, KZR_SHAPE_MOTION_TRANSFORMS, SGMatrixVector());

    // Mesh data, filled by the engine that makes the mesh.
    for (uint32_t key : {KZR_MESH_POLYGON_COUNT, KZR_MESH_VERTEX_COUNT, KZR_MESH_NORMAL_COUNT, KZR_MESH_UV_COUNT,
                         KZR_MESH_VERTEX_STRIDE, KZR_MESH_NORMAL_STRIDE, KZR_MESH_UV_STRIDE,
                         KZR_MESH_VERTEX_INDEX_STRIDE, KZR_MESH_NORMAL_INDEX_STRIDE, KZR_MESH_UV_INDEX_STRIDE,
                         KZR_MESH_UV2_COUNT, KZR_MESH_UV2_STRIDE, KZR_MESH_UV2_INDEX_STRIDE})
        s.Add({N::Mesh}, key, SGUInt64{0});
    // Float and integer arrays need separate loops because the pointer type is the property type.
    // The nulls agree with the zero counts above.
    for (uint32_t key : {KZR_MESH_VERTEX_ARRAY, KZR_MESH_NORMAL_ARRAY, KZR_MESH_UV_ARRAY, KZR_MESH_UV2_ARRAY})
        s.Add({N::Mesh}, key, SGFloatPtr{nullptr});
    for (uint32_t key : {KZR_MESH_VERTEX_INDEX_ARRAY, KZR_MESH_NORMAL_INDEX_ARRAY, KZR_MESH_UV_INDEX_ARRAY,
                         KZR_MESH_NUM_FACE_VERTICES_ARRAY, KZR_MESH_UV2_INDEX_ARRAY})
        s.Add({N::Mesh}, key, SGIntPtr{nullptr});
    s.Add({N::Mesh}, KZR_MESH_UV_DIM, SGUInt{2});

    // Instance.
    s.Add({N::Instance}, KZR_INSTANCE_BASE_SHAPE, kNoNode);

    // Curve data (transform, material and visibility are shared with shapes
    // above).
    s.Add({N::Curve}, KZR_CURVE_CONTROLPOINTS_COUNT, SGUInt64{0});
    s.Add({N::Curve}, KZR_CURVE_CONTROLPOINTS_DATA, SGByteArray());
    // The number types differ within this group: SGUInt64 for the element counts, SGInt for this
    // stride and SGUInt for the curve count.
    s.Add({N::Curve}, KZR_CURVE_CONTROLPOINTS_STRIDE, SGInt{0});
    s.Add({N::Curve}, KZR_CURVE_INDICES_COUNT, SGUInt64{0});
    s.Add({N::Curve}, KZR_CURVE_INDICES_DATA, SGByteArray());
    s.Add({N::Curve}, KZR_CURVE_RADIUS, SGFloatArray());
    s.Add({N::Curve}, KZR_CURVE_UV, SGFloatArray());
    s.Add({N::Curve}, KZR_CURVE_COUNT_CURVE, SGUInt{0});
    s.Add({N::Curve}, KZR_CURVE_SEGMENTS_PER_CURVE, SGIntArray());
    s.Add({N::Curve}, KZR_CURVE_CREATION_FLAG, SGUInt{0});

    // Lights: common keys, then each kind's own.
    s.Add({N::PointLight}, KZR_LIGHT_TYPE, SGUInt{1});
    // Light types cannot be computed from node types by one subtraction: PointLight to IESLight
    // are node types 7 to 12 and light types 1 to 6, but SphereLight is 23 and 7, and DiskLight 24
    // and 8.
    s.Add({N::DirectionalLight}, KZR_LIGHT_TYPE, SGUInt{2});
    s.Add({N::SpotLight}, KZR_LIGHT_TYPE, SGUInt{3});
    s.Add({N::EnvironmentLight}, KZR_LIGHT_TYPE, SGUInt{4});
    s.Add({N::SkyLight}, KZR_LIGHT_TYPE, SGUInt{5});
    s.Add({N::IESLight}, KZR_LIGHT_TYPE, SGUInt{6});
    s.Add({N::SphereLight}, KZR_LIGHT_TYPE, SGUInt{7});
    s.Add({N::DiskLight}, KZR_LIGHT_TYPE, SGUInt{8});
    s.Add(kLights, KZR_LIGHT_TRANSFORM, matrix());
    // All bits set, unlike the light group id of shapes, which starts at 0.
    s.Add(kLights, KZR_LIGHT_GROUP_ID, SGUInt{0xFFFFFFFFu});

    s.Add({N::PointLight}, KZR_POINT_LIGHT_RADIANT_POWER, float3(0.0f, 0.0f, 0.0f));
    s.Add({N::DirectionalLight}, KZR_DIRECTIONAL_LIGHT_RADIANT_POWER, float3(0.0f, 0.0f, 0.0f));
    s.Add({N::DirectionalLight}, KZR_DIRECTIONAL_LIGHT_SHADOW_SOFTNESS_ANGLE, kQuarterDegree);
    s.Add({N::SpotLight}, KZR_SPOT_LIGHT_RADIANT_POWER, float3(0.0f, 0.0f, 0.0f));
    s.Add({N::SpotLight}, KZR_SPOT_LIGHT_CONE_SHAPE, float2(0.0f, 0.0f));
    s.Add({N::EnvironmentLight}, KZR_ENVIRONMENT_LIGHT_IMAGE, kNoNode);
    s.Add({N::EnvironmentLight}, KZR_ENVIRONMENT_LIGHT_INTENSITY_SCALE, 1.0f);
    s.Add({N::EnvironmentLight}, KZR_ENVIRONMENT_LIGHT_PORTAL_LIST, SGNodeSet());
    s.Add({N::SkyLight}, KZR_SKY_LIGHT_TURBIDITY, 0.0f);
    s.Add({N::SkyLight}, KZR_SKY_LIGHT_ALBEDO, 0.0f);
    s.Add({N::SkyLight}, KZR_SKY_LIGHT_SCALE, 1.0f);
    s.Add({N::SkyLight}, KZR_SKY_LIGHT_DIRECTION, float3(0.0f, 1.0f, 0.0f));
    s.Add({N::SkyLight}, KZR_SKY_LIGHT_PORTAL_LIST, SGNodeSet());
    // Sky lights get these keys too, although the names mention only the environment light.
    for (uint32_t key : {KZR_ENVIRONMENT_LIGHT_OVERRIDE_REFLECTION, KZR_ENVIRONMENT_LIGHT_OVERRIDE_REFRACTION,
                         KZR_ENVIRONMENT_LIGHT_OVERRIDE_TRANSPARENCY, KZR_ENVIRONMENT_LIGHT_OVERRIDE_BACKGROUND})
        s.Add(kEnvironments, key, kNoNode);
    s.Add({N::IESLight}, KZR_IES_LIGHT_RADIANT_POWER, float3(0.0f, 0.0f, 0.0f));
    // One property holds the whole struct, so a write replaces all its fields together.
    s.Add({N::IESLight}, KZR_IES_LIGHT_IMAGE_DESC, kzr_ies_image_desc{0, 0, nullptr, nullptr});
    s.Add({N::SphereLight}, KZR_SPHERE_LIGHT_RADIANT_POWER, float3(0.0f, 0.0f, 0.0f));
    s.Add({N::SphereLight}, KZR_SPHERE_LIGHT_RADIUS, 0.01f);
    s.Add({N::DiskLight}, KZR_DISK_LIGHT_RADIANT_POWER, float3(0.0f, 0.0f, 0.0f));
    s.Add({N::DiskLight}, KZR_DISK_LIGHT_RADIUS, 0.01f);
    s.Add({N::DiskLight}, KZR_DISK_LIGHT_ANGLE, kQuarterPi);

    // Image.
    s.Add({N::Image}, KZR_IMAGE_FORMAT, kzr_image_format{4, KZR_COMPONENT_TYPE_UINT8});
    s.Add({N::Image}, KZR_IMAGE_DESC, kzr_image_desc{0, 0, 0, 0, 0});
    s.Add({N::Image}, KZR_IMAGE_DATA, SGByteArray());
    s.Add({N::Image}, KZR_IMAGE_DATA_SIZEBYTE, SGUInt64{0});
    s.Add({N::Image}, KZR_IMAGE_WRAP, SGUInt{KZR_IMAGE_WRAP_TYPE_REPEAT});
    s.Add({N::Image}, KZR_IMAGE_FILTER, SGUInt{KZR_IMAGE_FILTER_TYPE_LINEAR});
    s.Add({N::Image}, KZR_IMAGE_GAMMA, -1.0f);
    s.Add({N::Image}, KZR_IMAGE_MIPMAP_ENABLED, SGInt{0});
    s.Add({N::Image}, KZR_IMAGE_MIP_LEVEL_COUNT, SGUInt{1});
    s.Add({N::Image}, KZR_IMAGE_FILE_GAMMA, -1.0f);
    s.Add({N::Image}, KZR_IMAGE_UDIM, SGUIntNodeMap());
    s.Add({N::Image}, KZR_IMAGE_OCIO_COLORSPACE, std::string());
    s.Add({N::Image}, KZR_NODE_IMAGE_COMPRESSED_FORMAT, SGUInt{0});

    // Buffer.
    s.Add({N::Buffer}, KZR_BUFFER_DESC, kzr_buffer_desc{0, 0, 0});
    s.Add({N::Buffer}, KZR_BUFFER_DATA, SGByteArray());

    // Frame buffer.
    s.Add({N::FrameBuffer}, KZR_FRAMEBUFFER_FORMAT, kzr_framebuffer_format{4, KZR_COMPONENT_TYPE_UINT8});
    s.Add({N::FrameBuffer}, KZR_FRAMEBUFFER_DESC, kzr_framebuffer_desc{0, 0});
    s.Add({N::FrameBuffer}, KZR_FRAMEBUFFER_GL_TARGET, SGUInt{0});
    s.Add({N::FrameBuffer}, KZR_FRAMEBUFFER_GL_MIPLEVEL, SGInt{0});
    s.Add({N::FrameBuffer}, KZR_FRAMEBUFFER_GL_TEXTURE, SGUInt{0});
    s.Add({N::FrameBuffer}, KZR_FRAMEBUFFER_LPE, std::string());

    // Grid.
    s.Add({N::Grid}, KZR_GRID_SIZE_X, SGUInt64{0});
    s.Add({N::Grid}, KZR_GRID_SIZE_Y, SGUInt64{0});
    s.Add({N::Grid}, KZR_GRID_SIZE_Z, SGUInt64{0});
    s.Add({N::Grid}, KZR_GRID_DATA, SGByteArray());
    s.Add({N::Grid}, KZR_GRID_DATA_SIZEBYTE, SGUInt64{0});
    s.Add({N::Grid}, KZR_GRID_INDICES, SGByteArray());
    s.Add({N::Grid}, KZR_GRID_INDICES_COUNT, SGUInt64{0});
    // Takes the constant's own type, as the camera mode does.
    s.Add({N::Grid}, KZR_GRID_INDICES_TOPOLOGY, KZR_GRID_INDICES_TOPOLOGY_I_U64);

    // Heterogeneous volume.
    s.Add({N::HeteroVolume}, KZR_HETEROVOLUME_TRANSFORM, matrix());
    s.Add({N::HeteroVolume}, KZR_HETEROVOLUME_ALBEDO_GRID, kNoNode);
    s.Add({N::HeteroVolume}, KZR_HETEROVOLUME_DENSITY_GRID, kNoNode);
    s.Add({N::HeteroVolume}, KZR_HETEROVOLUME_EMISSION_GRID, kNoNode);
    s.Add({N::HeteroVolume}, KZR_HETEROVOLUME_ALBEDO_LOOKUP_VALUES, SGByteArray());
    // An SGUInt, whereas the grid's counts are SGUInt64.
    s.Add({N::HeteroVolume}, KZR_HETEROVOLUME_ALBEDO_LOOKUP_VALUES_COUNT, SGUInt{0});
    s.Add({N::HeteroVolume}, KZR_HETEROVOLUME_DENSITY_LOOKUP_VALUES, SGByteArray());
    s.Add({N::HeteroVolume}, KZR_HETEROVOLUME_DENSITY_LOOKUP_VALUES_COUNT, SGUInt{0});
    s.Add({N::HeteroVolume}, KZR_HETEROVOLUME_EMISSION_LOOKUP_VALUES, SGByteArray());
    s.Add({N::HeteroVolume}, KZR_HETEROVOLUME_EMISSION_LOOKUP_VALUES_COUNT, SGUInt{0});
    s.Add({N::HeteroVolume}, KZR_HETEROVOLUME_ALBEDO_SCALE, 1.0f);
    s.Add({N::HeteroVolume}, KZR_HETEROVOLUME_DENSITY_SCALE, 1.0f);
    s.Add({N::HeteroVolume}, KZR_HETEROVOLUME_EMISSION_SCALE, 1.0f);

    // Lookup table.
    s.Add({N::LUT}, KZR_LUT_FILENAME, std::string());
    // Stored as a string, not as the SGByteArray used for image, buffer and grid data.
    s.Add({N::LUT}, KZR_LUT_DATA, std::string());

    // Material system and material node.
    s.Add({N::MaterialSystem}, KZR_MATERIAL_SYSTEM_NODE_TYPES, SGMaterialNodeTypeSet());
    s.Add({N::MaterialSystem}, KZR_MATERIAL_SYSTEM_TYPE, SGUInt{0});
    // The cast gives the property the enum type rather than int, and is valid even if no
    // enumerator is named for zero.
    s.Add({N::MaterialNode}, KZR_MATERIAL_NODE_TYPE, static_cast<kzr_material_node_type>(0));
    s.Add({N::MaterialNode}, KZR_MATERIAL_NODE_SYSTEM, kNoNode);
    s.Add({N::MaterialNode}, KZR_MATERIAL_NODE_ID, SGUInt{0});
    // A real bool, unlike the SGInt flags of shapes.
    s.Add({N::MaterialNode}, ObrinSG::kMaterialNodeHiddenFromList, false);
    s.Add({N::MaterialNode}, ObrinSG::kMaterialNodeInputKeys, SGUIntVector());

    // Post effect and composite.
    s.Add({N::PostEffect}, KZR_POST_EFFECT_TYPE, static_cast<kzr_post_effect_type>(0));
    // A different enum from the post effect's, so the two properties have different value types.
    s.Add({N::Composite}, KZR_COMPOSITE_TYPE, static_cast<kzr_composite_type>(0));
}
