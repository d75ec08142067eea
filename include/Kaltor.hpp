/*
 * Kaltor.hpp - the C++ class interface of the Kaltor core library (libKaltor64).
 *
 * A thin layer over the C interface of Kaltor.h for hosts that prefer objects
 * to handles. Every method forwards to exactly one kzr* function and returns
 * its status unchanged; the classes add three things of their own:
 *
 *  - Ownership: a wrapper owns its interface object. Deleting the wrapper
 *    deletes the object (kzrObjectDelete), even while a scene or another
 *    object still refers to it; detach it everywhere first. Wrappers are
 *    best destroyed before their kzr::Context; one that outlives it keeps
 *    working, and the last of them deletes the context's interface objects.
 *  - Binding: a wrapper made by a kzr::Context factory is stored as its
 *    object's custom pointer, which is how the getters (Scene::GetCamera,
 *    Context::GetScene, ...) hand back the same wrapper object. An object
 *    made through the C interface has no wrapper, and those getters give null
 *    for it. Do not set the custom pointer of an object that has a wrapper.
 *  - Serialisation: every call through a context or any wrapper it made holds
 *    that context's mutex for the whole call, rendering included, so calls
 *    from several threads on one context run one at a time while different
 *    contexts run in parallel. A callback running inside a call (for example
 *    a render-update callback during Render) must not call back into the
 *    wrappers of the same context: it would wait for ever.
 *
 * Factories report failure by returning null and storing the status in their
 * optional last argument; on success that argument is not written. Getters
 * that fail return the status and leave the caller's out-pointer as it was.
 * The layer throws nothing of its own for interface failures; a mutex that
 * cannot be locked throws std::system_error, and a wrapper that cannot be
 * allocated throws std::bad_alloc.
 */
#ifndef KALTOR_HPP
#define KALTOR_HPP

#include "Kaltor.h"

#include <cstddef>
#include <memory>
#include <mutex>

namespace kzr {

class Context;
class ContextObject;
class Scene;
class SceneObject;
class Camera;
class Shape;
class Light;
class RadiantLight;
class PointLight;
class SpotLight;
class DiskLight;
class SphereLight;
class DirectionalLight;
class IESLight;
class EnvironmentLight;
class SkyLight;
class HeteroVolume;
class Curve;
class Grid;
class Buffer;
class Image;
class FrameBuffer;
class PostEffect;
class Composite;
class Lut;
class MaterialNode;
class MaterialXNode;

namespace detail {
struct WrapperAccess; // the library's own access to handles and locks
struct ContextShared; // the lock and lifetime a context shares with its wrappers
}

// Flags of a new curve (Context::CreateCurve), passed on unchanged as an
// unsigned value; values beyond the named ones are passed on as well.
enum CurveCreationFlags : unsigned {
    CURVE_CREATION_FLAGS_NONE = 0x0u,
    // Two radii per segment (start and end) in place of one per curve.
    CURVE_CREATION_FLAGS_TAPERED = 0x1u,
};

// ---------------------------------------------------------------------------
// The context
// ---------------------------------------------------------------------------

class KZR_API Context
{
public:
    // Makes the context (kzrCreateContext) and its default material system
    // (kzrContextCreateMaterialSystem, kind 0), in which every material node
    // of this context is made. On failure returns null, stores the status in
    // *status when status is not null, and leaves nothing behind.
    static Context* Create(int api_version, int* plugin_ids, size_t plugin_count, unsigned creation_flags,
                           kzr_context_properties_t* const* properties, const char* cache_path, kzr_status* status);

    // Deletes the default material system, then the context. Wrappers still
    // alive are not destroyed: they keep the lock and the interface context
    // alive, and the last of them to go deletes the two.
    ~Context();

    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // Object factories: a new wrapper owning a new object, or null with the
    // creator's status in *status.
    Buffer* CreateBuffer(const kzr_buffer_desc& desc, const void* data, kzr_status* status);
    Camera* CreateCamera(kzr_status* status);
    Composite* CreateComposite(kzr_composite_type type, kzr_status* status);
    Curve* CreateCurve(size_t num_control_points, const float* control_points_data, int control_points_stride,
                       size_t num_indices, unsigned curve_count, const unsigned* indices_data, const float* radius,
                       const float* texture_uv, const int* segment_per_curve, CurveCreationFlags flags,
                       kzr_status* status);
    FrameBuffer* CreateFrameBuffer(const kzr_framebuffer_format& format, const kzr_framebuffer_desc& desc,
                                   kzr_status* status);
    Grid* CreateGrid(size_t size_x, size_t size_y, size_t size_z, const void* indices, size_t index_count,
                     kzr_grid_indices_topology topology, const void* grid_data, size_t grid_data_size,
                     unsigned grid_data_topology, kzr_status* status);
    HeteroVolume* CreateHeteroVolume(kzr_status* status);
    Image* CreateImage(const kzr_image_format& format, const kzr_image_desc& desc, const void* data,
                       kzr_status* status);
    Image* CreateImageFromFileMemory(const char* extension, const void* data, size_t size, kzr_status* status);
    Image* CreateImageFromFile(const char* path, kzr_status* status);
    Lut* CreateLutFromFile(const char* path, kzr_status* status);
    MaterialNode* CreateMaterialNode(kzr_material_node_type type, kzr_status* status);
    PostEffect* CreatePostEffect(kzr_post_effect_type type, kzr_status* status);
    Scene* CreateScene(kzr_status* status);

    // A mesh with one texture-coordinate layer, no per-vertex flags and no
    // mesh properties.
    Shape* CreateShape(const float* vertices, size_t num_vertices, int vertex_stride, const float* normals,
                       size_t num_normals, int normal_stride, const float* texcoords, size_t num_texcoords,
                       int texcoord_stride, const int* vertex_indices, int vidx_stride, const int* normal_indices,
                       int nidx_stride, const int* texcoord_indices, int tidx_stride, const int* num_face_vertices,
                       size_t num_faces, kzr_status* status);
    // A mesh with every argument of kzrContextCreateMeshEx2.
    Shape* CreateShape(const float* vertices, size_t num_vertices, int vertex_stride, const float* normals,
                       size_t num_normals, int normal_stride, const int* per_vertex_flag,
                       size_t num_per_vertex_flags, int per_vertex_flag_stride, int num_texcoord_layers,
                       const float* const* texcoords, const size_t* num_texcoords, const int* texcoord_strides,
                       const int* vertex_indices, int vidx_stride, const int* normal_indices, int nidx_stride,
                       const int* const* texcoord_indices, const int* tidx_strides, const int* num_face_vertices,
                       size_t num_faces, const kzr_mesh_info* mesh_properties, kzr_status* status);
    Shape* CreateShapeInstance(Shape* prototype, kzr_status* status);

    PointLight* CreatePointLight(kzr_status* status);
    SpotLight* CreateSpotLight(kzr_status* status);
    DiskLight* CreateDiskLight(kzr_status* status);
    SphereLight* CreateSphereLight(kzr_status* status);
    DirectionalLight* CreateDirectionalLight(kzr_status* status);
    IESLight* CreateIESLight(kzr_status* status);
    EnvironmentLight* CreateEnvironmentLight(kzr_status* status);
    SkyLight* CreateSkyLight(kzr_status* status);

    // Reads the MaterialX document `document` (XML text) into material nodes
    // of the default material system and images of this context
    // (kzrLoadMaterialX): image file names are resolved against
    // `resource_folder`, and the i-th of `image_count` names in `image_paths`
    // uses images[i] in place of a file. The wrapper stands for the
    // material's surface closure, or its displacement node when it has no
    // closure, and owns every node and image the document made. A document
    // with neither gives null and KZR_ERROR_INTERNAL_ERROR, with nothing left
    // behind; a document that cannot be read gives null and the status of
    // kzrLoadMaterialX.
    MaterialXNode* CreateMaterialXNode(const char* document, const char* resource_folder, int image_count,
                                       const char** image_paths, Image** images, kzr_status* status);

    kzr_status SetActivePlugin(int plugin_id);
    kzr_status GetInfo(kzr_context_info key, size_t size, void* data, size_t* size_ret);
    kzr_status GetParameterInfo(int index, kzr_parameter_info info, size_t size, void* data, size_t* size_ret);
    kzr_status SetParameter(kzr_context_info key, unsigned value);
    kzr_status SetParameter(kzr_context_info key, float x);
    kzr_status SetParameter(kzr_context_info key, float x, float y, float z);
    kzr_status SetParameter(kzr_context_info key, float x, float y, float z, float w);
    kzr_status SetParameter(kzr_context_info key, const char* value);
    kzr_status SetParameter(kzr_context_info key, void* value);
    kzr_status SetAOV(kzr_aov aov, FrameBuffer* frame_buffer);
    kzr_status GetAOV(kzr_aov aov, FrameBuffer** out_frame_buffer);
    kzr_status SetAOVindexLookup(int key, float x, float y, float z, float w);
    kzr_status SetScene(Scene* scene);
    kzr_status GetScene(Scene** out_scene);
    kzr_status Render();
    kzr_status AbortRender();
    kzr_status RenderTile(unsigned xmin, unsigned xmax, unsigned ymin, unsigned ymax);
    kzr_status ClearMemory();
    kzr_status GetFunctionPtr(const char* function_name, void** out_function_ptr);
    kzr_status ResolveFrameBuffer(FrameBuffer* source, FrameBuffer* destination, int normalize_only);
    kzr_status AttachPostEffect(PostEffect* effect);
    kzr_status DetachPostEffect(PostEffect* effect);
    kzr_status GetAttachedPostEffectCount(unsigned* count);
    kzr_status GetAttachedPostEffect(unsigned index, PostEffect** out_effect);

private:
    Context(kzr_context_t context, kzr_material_system_t material_system);

    friend struct detail::WrapperAccess;

    std::shared_ptr<detail::ContextShared> m_shared; // the lock of every call, shared with the wrappers
    kzr_context_t m_context;
    kzr_material_system_t m_materialSystem;
};

// ---------------------------------------------------------------------------
// The base of every wrapper
// ---------------------------------------------------------------------------

class KZR_API BaseNode_Customized
{
};

class KZR_API ContextObject : BaseNode_Customized
{
public:
    // Deletes the interface object (kzrObjectDelete) under the lock.
    virtual ~ContextObject();

    ContextObject(const ContextObject&) = delete;
    ContextObject& operator=(const ContextObject&) = delete;

    kzr_status SetName(const char* name);

protected:
    // Stores the owning context and the handle; calls nothing.
    ContextObject(Context& context, void* handle);

private:
    friend struct detail::WrapperAccess;

    std::shared_ptr<detail::ContextShared> m_shared; // of the owning context, which it may outlive
    void* m_handle;
};

// ---------------------------------------------------------------------------
// Scenes and the objects placed in them
// ---------------------------------------------------------------------------

class KZR_API Scene : public ContextObject
{
public:
    Scene(Context& context, kzr_scene_t scene);
    ~Scene() override;

    kzr_status Clear();
    kzr_status Attach(Shape* shape);
    kzr_status Detach(Shape* shape);
    kzr_status Attach(HeteroVolume* volume);
    kzr_status Detach(HeteroVolume* volume);
    kzr_status Attach(Curve* curve);
    kzr_status Detach(Curve* curve);
    kzr_status Attach(Light* light);
    kzr_status Detach(Light* light);
    kzr_status SetEnvironmentLight(Light* light);
    kzr_status GetEnvironmentLight(Light** out_light);
    kzr_status SetBackgroundImage(Image* image);
    kzr_status GetBackgroundImage(Image** out_image);
    kzr_status SetCamera(Camera* camera);
    kzr_status GetCamera(Camera** out_camera);
    kzr_status SetCameraRight(Camera* camera);
    kzr_status GetCameraRight(Camera** out_camera);
    kzr_status GetInfo(kzr_scene_info key, size_t size, void* data, size_t* size_ret);
};

class KZR_API SceneObject : public ContextObject
{
public:
    ~SceneObject() override;

    // A 4x4 matrix of 16 floats; transpose nonzero when it is given
    // transposed.
    virtual kzr_status SetTransform(const float* transform, int transpose) = 0;

protected:
    SceneObject(Context& context, void* handle);
};

class KZR_API Camera : public SceneObject
{
public:
    Camera(Context& context, kzr_camera_t camera);
    ~Camera() override;

    kzr_status SetTransform(const float* transform, int transpose) override;
    kzr_status GetInfo(kzr_camera_info key, size_t size, void* data, size_t* size_ret);
    kzr_status LookAt(float pos_x, float pos_y, float pos_z, float at_x, float at_y, float at_z, float up_x,
                      float up_y, float up_z);
    kzr_status SetFocalLength(float focal_length);
    kzr_status SetFocusDistance(float focus_distance);
    kzr_status SetFStop(float fstop);
    kzr_status SetApertureBlades(unsigned num_blades);
    kzr_status SetExposure(float exposure);
    kzr_status SetMode(kzr_camera_mode mode);
    kzr_status SetOrthoWidth(float width);
    kzr_status SetOrthoHeight(float height);
    kzr_status SetFocalTilt(float tilt);
    kzr_status SetIPD(float ipd);
    kzr_status SetNearPlane(float near_plane);
    kzr_status SetFarPlane(float far_plane);
    kzr_status SetSensorSize(float width, float height);
    kzr_status SetLensShift(float shift_x, float shift_y);
    kzr_status SetTiltCorrection(float tilt_x, float tilt_y);
    kzr_status SetLinearMotion(float x, float y, float z);
    kzr_status SetAngularMotion(float x, float y, float z, float w);
};

// A mesh or an instance.
class KZR_API Shape : public SceneObject
{
public:
    Shape(Context& context, kzr_shape_t shape);
    ~Shape() override;

    kzr_status SetTransform(const float* transform, int transpose) override;
    kzr_status GetInfo(kzr_shape_info key, size_t size, void* data, size_t* size_ret);
    kzr_status SetMaterial(MaterialNode* material);
    kzr_status SetDisplacementMaterial(MaterialNode* material);
    kzr_status SetVolumeMaterial(MaterialNode* material);
    kzr_status SetMaterialFaces(MaterialNode* material, const int* faces, size_t count);
    kzr_status SetHeteroVolume(HeteroVolume* volume);
    kzr_status SetVertexValue(int set_index, const int* indices, const float* values, int count);
    kzr_status SetSubdivisionFactor(unsigned factor);
    kzr_status SetSubdivisionCreaseWeight(float weight);
    kzr_status SetSubdivisionBoundaryInterop(kzr_subdiv_boundary_interfop_type type);
    kzr_status AutoAdaptSubdivisionFactor(FrameBuffer* frame_buffer, Camera* camera, int factor);
    kzr_status SetDisplacementScale(float min_scale, float max_scale);
    kzr_status SetObjectGroupID(unsigned object_group_id);
    kzr_status SetObjectID(unsigned object_id);
    kzr_status SetLightGroupID(unsigned light_group_id);
    kzr_status SetLayerMask(unsigned layer_mask);
    kzr_status SetLinearMotion(float x, float y, float z);
    kzr_status SetAngularMotion(float x, float y, float z, float w);
    kzr_status SetScaleMotion(float x, float y, float z);
    kzr_status SetVisibilityFlag(kzr_shape_info flag, int visible);
    kzr_status SetVisibility(int visible);
    kzr_status SetVisibilityInSpecular(int visible);
    kzr_status SetShadowCatcher(int shadow_catcher);
    kzr_status SetReflectionCatcher(int reflection_catcher);
    kzr_status MarkStatic(int mark_static);
};

// ---------------------------------------------------------------------------
// Lights
// ---------------------------------------------------------------------------

class KZR_API Light : public SceneObject
{
public:
    ~Light() override = 0;

    kzr_status SetTransform(const float* transform, int transpose) override;
    kzr_status SetGroupId(unsigned group_id);
    kzr_status GetInfo(kzr_light_info key, size_t size, void* data, size_t* size_ret);

protected:
    Light(Context& context, kzr_light_t light);
};

class KZR_API RadiantLight : public Light
{
public:
    ~RadiantLight() override;

    virtual kzr_status SetRadiantPower(float r, float g, float b) = 0;

protected:
    RadiantLight(Context& context, kzr_light_t light);
};

class KZR_API PointLight : public RadiantLight
{
public:
    PointLight(Context& context, kzr_light_t light);
    ~PointLight() override;

    kzr_status SetRadiantPower(float r, float g, float b) override;
};

class KZR_API SpotLight : public RadiantLight
{
public:
    SpotLight(Context& context, kzr_light_t light);
    ~SpotLight() override;

    kzr_status SetRadiantPower(float r, float g, float b) override;
    kzr_status SetConeShape(float inner_angle, float outer_angle);
};

class KZR_API DiskLight : public RadiantLight
{
public:
    DiskLight(Context& context, kzr_light_t light);
    ~DiskLight() override;

    kzr_status SetRadiantPower(float r, float g, float b) override;
    kzr_status SetRadius(float radius);
    kzr_status SetAngle(float angle);
};

class KZR_API SphereLight : public RadiantLight
{
public:
    SphereLight(Context& context, kzr_light_t light);
    ~SphereLight() override;

    kzr_status SetRadiantPower(float r, float g, float b) override;
    kzr_status SetRadius(float radius);
};

class KZR_API DirectionalLight : public RadiantLight
{
public:
    DirectionalLight(Context& context, kzr_light_t light);
    ~DirectionalLight() override;

    kzr_status SetRadiantPower(float r, float g, float b) override;
    kzr_status SetShadowSoftnessAngle(float angle);
};

class KZR_API IESLight : public RadiantLight
{
public:
    IESLight(Context& context, kzr_light_t light);
    ~IESLight() override;

    kzr_status SetRadiantPower(float r, float g, float b) override;
    kzr_status SetImageFromFile(const char* path, int width, int height);
    kzr_status SetImageFromIESdata(const char* ies_data, int width, int height);
};

class KZR_API EnvironmentLight : public Light
{
public:
    EnvironmentLight(Context& context, kzr_light_t light);
    ~EnvironmentLight() override;

    kzr_status SetImage(Image* image);
    kzr_status SetIntensityScale(float intensity_scale);
    // The portal `shape` of this light in `scene`.
    kzr_status AttachPortal(Scene* scene, Shape* shape);
    kzr_status DetachPortal(Scene* scene, Shape* shape);
    kzr_status SetEnvironmentLightOverride(unsigned kind, Light* light);
    kzr_status GetEnvironmentLightOverride(unsigned kind, Light** out_light);
};

class KZR_API SkyLight : public Light
{
public:
    SkyLight(Context& context, kzr_light_t light);
    ~SkyLight() override;

    kzr_status SetTurbidity(float turbidity);
    kzr_status SetAlbedo(float albedo);
    kzr_status SetScale(float scale);
    kzr_status SetDirection(float x, float y, float z);
    // The portal `shape` of this light in `scene`.
    kzr_status AttachPortal(Scene* scene, Shape* shape);
    kzr_status DetachPortal(Scene* scene, Shape* shape);
};

// ---------------------------------------------------------------------------
// Volumes, curves, grids and buffers
// ---------------------------------------------------------------------------

class KZR_API HeteroVolume : public SceneObject
{
public:
    HeteroVolume(Context& context, kzr_hetero_volume_t volume);
    ~HeteroVolume() override;

    kzr_status SetTransform(const float* transform, int transpose) override;
    kzr_status GetInfo(kzr_hetero_volume_parameter key, size_t size, void* data, size_t* size_ret);
    kzr_status SetDensityGrid(Grid* grid);
    kzr_status SetAlbedoGrid(Grid* grid);
    kzr_status SetEmissionGrid(Grid* grid);
    kzr_status SetDensityLookup(const float* values, unsigned count);
    kzr_status SetAlbedoLookup(const float* values, unsigned count);
    kzr_status SetEmissionLookup(const float* values, unsigned count);
    kzr_status SetDensityScale(float scale);
    kzr_status SetAlbedoScale(float scale);
    kzr_status SetEmissionScale(float scale);
};

class KZR_API Curve : public SceneObject
{
public:
    Curve(Context& context, kzr_curve_t curve);
    ~Curve() override;

    kzr_status SetTransform(const float* transform, int transpose) override;
    kzr_status GetInfo(kzr_curve_parameter key, size_t size, void* data, size_t* size_ret);
    kzr_status SetMaterial(MaterialNode* material);
    kzr_status SetVisibilityFlag(kzr_curve_parameter flag, int visible);
    kzr_status SetVisibility(int visible);
};

class KZR_API Grid : public ContextObject
{
public:
    Grid(Context& context, kzr_grid_t grid);
    ~Grid() override;

    kzr_status GetInfo(kzr_grid_parameter key, size_t size, void* data, size_t* size_ret);
};

class KZR_API Buffer : public ContextObject
{
public:
    Buffer(Context& context, kzr_buffer_t buffer);
    ~Buffer() override;

    kzr_status GetInfo(kzr_buffer_info key, size_t size, void* data, size_t* size_ret);
};

// ---------------------------------------------------------------------------
// Images, frame buffers, post effects, compositing
// ---------------------------------------------------------------------------

class KZR_API Image : public ContextObject
{
public:
    Image(Context& context, kzr_image_t image);
    ~Image() override;

    kzr_status GetInfo(kzr_image_info key, size_t size, void* data, size_t* size_ret);
    kzr_status SetWrap(kzr_image_wrap_type wrap);
    kzr_status SetFilter(kzr_image_filter_type filter);
    kzr_status SetGamma(float gamma);
    kzr_status SetMipmapEnabled(int enabled);
    kzr_status SetUDIM(unsigned tile, Image* tile_image);
};

class KZR_API FrameBuffer : public ContextObject
{
public:
    FrameBuffer(Context& context, kzr_framebuffer_t frame_buffer);
    ~FrameBuffer() override;

    kzr_status GetInfo(kzr_framebuffer_info key, size_t size, void* data, size_t* size_ret);
    kzr_status Clear();
    kzr_status FillWithColor(float r, float g, float b, float a);
    kzr_status SaveToFile(const char* path);
    kzr_status SetLPE(const char* lpe);
};

class KZR_API PostEffect : public ContextObject
{
public:
    PostEffect(Context& context, kzr_post_effect_t effect);
    ~PostEffect() override;

    kzr_status SetParameter(const char* name, unsigned x);
    kzr_status SetParameter(const char* name, float x);
    kzr_status SetParameter(const char* name, float x, float y, float z);
    kzr_status SetParameter(const char* name, float x, float y, float z, float w);
    kzr_status GetInfo(kzr_post_effect_info key, size_t size, void* data, size_t* size_ret);
};

class KZR_API Composite : public ContextObject
{
public:
    Composite(Context& context, kzr_composite_t composite);
    ~Composite() override;

    kzr_status SetInput(const char* input_name, FrameBuffer* input);
    kzr_status SetInput(const char* input_name, Composite* input);
    kzr_status SetInput(const char* input_name, Lut* input);
    kzr_status SetInput(const char* input_name, float x, float y, float z, float w);
    kzr_status SetInput(const char* input_name, unsigned value);
    kzr_status SetInput(const char* input_name, kzr_material_node_arithmetic_operation op);
    kzr_status Compute(FrameBuffer* frame_buffer);
    kzr_status GetInfo(kzr_composite_info key, size_t size, void* data, size_t* size_ret);
};

class KZR_API Lut : public ContextObject
{
public:
    Lut(Context& context, kzr_lut_t lut);
    ~Lut() override;
};

// ---------------------------------------------------------------------------
// Materials
// ---------------------------------------------------------------------------

class KZR_API MaterialNode : public ContextObject
{
public:
    MaterialNode(Context& context, kzr_material_node_t node);
    ~MaterialNode() override;

    kzr_status SetInput(kzr_material_node_input key, MaterialNode* input);
    kzr_status SetInput(kzr_material_node_input key, float x, float y, float z, float w);
    kzr_status SetInput(kzr_material_node_input key, unsigned value);
    kzr_status SetInput(kzr_material_node_input key, Image* image);
    kzr_status SetInput(kzr_material_node_input key, Buffer* buffer);
    kzr_status GetInfo(kzr_material_node_info key, size_t size, void* data, size_t* size_ret);
    kzr_status GetInputInfo(int input_index, kzr_material_node_input_info info, size_t size, void* data,
                            size_t* size_ret);
};

// A material node that owns the whole graph it was read with: the node and
// image arrays that kzrLoadMaterialX returned. The wrapper stands for the
// node at `root` (one of the root positions kzrLoadMaterialX reports), which
// it takes out of the node array; destroying it deletes every other node and
// every image of the arrays, releases the arrays with kzrLoadMaterialX_free
// and deletes the root node. A root position outside the array (such as the
// -1 of an absent root) stands for no node: the graph is still owned, and the
// methods report the null handle's status.
class KZR_API MaterialXNode : public MaterialNode
{
public:
    MaterialXNode(Context& context, kzr_material_node_t* nodes, unsigned node_count, kzr_image_t* images,
                  unsigned image_count, unsigned root);
    ~MaterialXNode() override;

private:
    kzr_material_node_t* m_nodes;
    unsigned m_nodeCount;
    kzr_image_t* m_images;
    unsigned m_imageCount;
};

} // namespace kzr

#endif /* KALTOR_HPP */
