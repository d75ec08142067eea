// The wrappers of scenes, cameras, shapes, volumes, curves, grids and
// buffers.

#include "WrapperCalls.h"

namespace kzr {

using detail::GetWrapper;
using detail::LockAndForward;

// ---- Scene ---------------------------------------------------------------------------------

Scene::Scene(Context& context, kzr_scene_t scene)
    : ContextObject(context, scene)
{
}

// Adds no cleanup of its own; ending the C object is left to the base class. A wrapper must not be
// destroyed by a thread that holds its context's mutex: std::mutex cannot be taken twice by one
// thread, which is why BindNewWrapper unlocks before it resets a wrapper.
Scene::~Scene() = default;

// Only the C scene is told. No wrapper is touched here, so those of objects that were attached
// stay alive and keep their handles.
kzr_status Scene::Clear()
{
    return LockAndForward(*this, kzrSceneClear, this);
}

// The overload is picked by the pointer's static type, and each one names its own C entry. A bare
// Attach(nullptr) is therefore ambiguous and does not compile, while a null Shape* does and
// reaches the entry as a null handle.
kzr_status Scene::Attach(Shape* shape)
{
    // The mutex taken is that of the scene's context. A shape made for another context is guarded
    // by a different mutex, so nothing here would keep that context's calls away from it.
    return LockAndForward(*this, kzrSceneAttachShape, this, shape);
}

kzr_status Scene::Detach(Shape* shape)
{
    return LockAndForward(*this, kzrSceneDetachShape, this, shape);
}

kzr_status Scene::Attach(HeteroVolume* volume)
{
    return LockAndForward(*this, kzrSceneAttachHeteroVolume, this, volume);
}

kzr_status Scene::Detach(HeteroVolume* volume)
{
    return LockAndForward(*this, kzrSceneDetachHeteroVolume, this, volume);
}

kzr_status Scene::Attach(Curve* curve)
{
    return LockAndForward(*this, kzrSceneAttachCurve, this, curve);
}

kzr_status Scene::Detach(Curve* curve)
{
    return LockAndForward(*this, kzrSceneDetachCurve, this, curve);
}

// A pointer to a class derived from Light converts to Light* at the call, so this one overload
// serves them too.
kzr_status Scene::Attach(Light* light)
{
    return LockAndForward(*this, kzrSceneAttachLight, this, light);
}

kzr_status Scene::Detach(Light* light)
{
    return LockAndForward(*this, kzrSceneDetachLight, this, light);
}

// The wrapper keeps no copy of the pointer; GetEnvironmentLight asks the C scene again each time.
// What a null light means is decided by the C entry.
kzr_status Scene::SetEnvironmentLight(Light* light)
{
    return LockAndForward(*this, kzrSceneSetEnvironmentLight, this, light);
}

// Wrapper is deduced as Light from the type of out_light, and the custom pointer is cast down to
// it without a runtime check. The result is the wrapper already bound to the light, not a new one,
// so a caller who also holds it from elsewhere must not delete it twice.
kzr_status Scene::GetEnvironmentLight(Light** out_light)
{
    // Success with a null result has two meanings that the caller cannot tell apart here: the
    // scene has no such light, or it has one without a wrapper.
    return GetWrapper(*this, out_light, kzrSceneGetEnvironmentLight, this);
}

kzr_status Scene::SetBackgroundImage(Image* image)
{
    return LockAndForward(*this, kzrSceneSetBackgroundImage, this, image);
}

kzr_status Scene::GetBackgroundImage(Image** out_image)
{
    return GetWrapper(*this, out_image, kzrSceneGetBackgroundImage, this);
}

kzr_status Scene::SetCamera(Camera* camera)
{
    return LockAndForward(*this, kzrSceneSetCamera, this, camera);
}

kzr_status Scene::GetCamera(Camera** out_camera)
{
    return GetWrapper(*this, out_camera, kzrSceneGetCamera, this);
}

// A slot separate from the one SetCamera fills, with its own entry. Setting both cameras takes two
// calls, and another thread's call may run between them.
kzr_status Scene::SetCameraRight(Camera* camera)
{
    return LockAndForward(*this, kzrSceneSetCameraRight, this, camera);
}

kzr_status Scene::GetCameraRight(Camera** out_camera)
{
    return GetWrapper(*this, out_camera, kzrSceneGetCameraRight, this);
}

// Only arguments on their way in are converted. Bytes the entry writes to data are handed back as
// they are, so a handle among them stays a C handle; GetCamera and the similar getters are the way
// to a wrapper.
kzr_status Scene::GetInfo(kzr_scene_info key, size_t size, void* data, size_t* size_ret)
{
    return LockAndForward(*this, kzrSceneGetInfo, this, key, size, data, size_ret);
}

// ---- SceneObject ---------------------------------------------------------------------------

SceneObject::SceneObject(Context& context, void* handle)
    : ContextObject(context, handle)
{
}

// HandleTypeOf has no overload for SceneObject, so a method of this class could not pass its own
// `this` to LockAndForward. Calls shared in form, such as SetTransform, are written in each
// derived class, where the handle type is known.
SceneObject::~SceneObject() = default;

// ---- Camera --------------------------------------------------------------------------------

Camera::Camera(Context& context, kzr_camera_t camera)
    : SceneObject(context, camera)
{
}

Camera::~Camera() = default;

kzr_status Camera::SetTransform(const float* transform, int transpose)
{
    // The C entry takes the flag before the matrix, the reverse of this method: SetTransform(m, 1)
    // becomes kzrCameraSetTransform(handle, 1, m). The pointer itself is passed on, so the floats
    // must stay valid for the whole call.
    return LockAndForward(*this, kzrCameraSetTransform, this, transpose, transform);
}

kzr_status Camera::GetInfo(kzr_camera_info key, size_t size, void* data, size_t* size_ret)
{
    return LockAndForward(*this, kzrCameraGetInfo, this, key, size, data, size_ret);
}

// Nine floats in three groups: position, target point, up vector. Since they share one type, the
// compiler cannot notice two that are swapped, so keep the order the same in the declaration, here
// and in the call below.
kzr_status Camera::LookAt(float pos_x, float pos_y, float pos_z, float at_x, float at_y, float at_z, float up_x,
                          float up_y, float up_z)
{
    return LockAndForward(*this, kzrCameraLookAt, this, pos_x, pos_y, pos_z, at_x, at_y, at_z, up_x, up_y, up_z);
}

kzr_status Camera::SetFocalLength(float focal_length)
{
    return LockAndForward(*this, kzrCameraSetFocalLength, this, focal_length);
}

kzr_status Camera::SetFocusDistance(float focus_distance)
{
    return LockAndForward(*this, kzrCameraSetFocusDistance, this, focus_distance);
}

kzr_status Camera::SetFStop(float fstop)
{
    return LockAndForward(*this, kzrCameraSetFStop, this, fstop);
}

kzr_status Camera::SetApertureBlades(unsigned num_blades)
{
    return LockAndForward(*this, kzrCameraSetApertureBlades, this, num_blades);
}

kzr_status Camera::SetExposure(float exposure)
{
    return LockAndForward(*this, kzrCameraSetExposure, this, exposure);
}

kzr_status Camera::SetMode(kzr_camera_mode mode)
{
    return LockAndForward(*this, kzrCameraSetMode, this, mode);
}

kzr_status Camera::SetOrthoWidth(float width)
{
    return LockAndForward(*this, kzrCameraSetOrthoWidth, this, width);
}

kzr_status Camera::SetOrthoHeight(float height)
{
    return LockAndForward(*this, kzrCameraSetOrthoHeight, this, height);
}

kzr_status Camera::SetFocalTilt(float tilt)
{
    return LockAndForward(*this, kzrCameraSetFocalTilt, this, tilt);
}

kzr_status Camera::SetIPD(float ipd)
{
    return LockAndForward(*this, kzrCameraSetIPD, this, ipd);
}

kzr_status Camera::SetNearPlane(float near_plane)
{
    return LockAndForward(*this, kzrCameraSetNearPlane, this, near_plane);
}

// Near and far are set by separate locked calls. Moving a range of 1 to 5 to 10 to 50, near first,
// leaves 10 and 5 between the calls if the entry accepts it, and another thread can get in at that
// point.
kzr_status Camera::SetFarPlane(float far_plane)
{
    return LockAndForward(*this, kzrCameraSetFarPlane, this, far_plane);
}

// Both values travel in one entry, so no other call on this context can come between width and
// height.
kzr_status Camera::SetSensorSize(float width, float height)
{
    return LockAndForward(*this, kzrCameraSetSensorSize, this, width, height);
}

kzr_status Camera::SetLensShift(float shift_x, float shift_y)
{
    return LockAndForward(*this, kzrCameraSetLensShift, this, shift_x, shift_y);
}

kzr_status Camera::SetTiltCorrection(float tilt_x, float tilt_y)
{
    return LockAndForward(*this, kzrCameraSetTiltCorrection, this, tilt_x, tilt_y);
}

kzr_status Camera::SetLinearMotion(float x, float y, float z)
{
    return LockAndForward(*this, kzrCameraSetLinearMotion, this, x, y, z);
}

// The four numbers go through in the order x, y, z, w, with no normalising or conversion on the
// way.
kzr_status Camera::SetAngularMotion(float x, float y, float z, float w)
{
    return LockAndForward(*this, kzrCameraSetAngularMotion, this, x, y, z, w);
}

// ---- Shape ---------------------------------------------------------------------------------

Shape::Shape(Context& context, kzr_shape_t shape)
    : SceneObject(context, shape)
{
}

Shape::~Shape() = default;

kzr_status Shape::SetTransform(const float* transform, int transpose)
{
    return LockAndForward(*this, kzrShapeSetTransform, this, transpose, transform);
}

kzr_status Shape::GetInfo(kzr_shape_info key, size_t size, void* data, size_t* size_ret)
{
    return LockAndForward(*this, kzrShapeGetInfo, this, key, size, data, size_ret);
}

kzr_status Shape::SetMaterial(MaterialNode* material)
{
    return LockAndForward(*this, kzrShapeSetMaterial, this, material);
}

kzr_status Shape::SetDisplacementMaterial(MaterialNode* material)
{
    return LockAndForward(*this, kzrShapeSetDisplacementMaterial, this, material);
}

kzr_status Shape::SetVolumeMaterial(MaterialNode* material)
{
    return LockAndForward(*this, kzrShapeSetVolumeMaterial, this, material);
}

// Nothing here relates count to the length of faces or looks at the indices. The array is read
// through the caller's pointer, so it must not change during the call.
kzr_status Shape::SetMaterialFaces(MaterialNode* material, const int* faces, size_t count)
{
    return LockAndForward(*this, kzrShapeSetMaterialFaces, this, material, faces, count);
}

kzr_status Shape::SetHeteroVolume(HeteroVolume* volume)
{
    return LockAndForward(*this, kzrShapeSetHeteroVolume, this, volume);
}

// Both arrays go through as bare pointers with a single count, and neither length is checked here.
kzr_status Shape::SetVertexValue(int set_index, const int* indices, const float* values, int count)
{
    return LockAndForward(*this, kzrShapeSetVertexValue, this, set_index, indices, values, count);
}

// A negative int passed by a caller is converted before the method starts: with a 32-bit unsigned,
// -1 arrives as 4294967295. AutoAdaptSubdivisionFactor takes an int and keeps the sign.
kzr_status Shape::SetSubdivisionFactor(unsigned factor)
{
    return LockAndForward(*this, kzrShapeSetSubdivisionFactor, this, factor);
}

kzr_status Shape::SetSubdivisionCreaseWeight(float weight)
{
    return LockAndForward(*this, kzrShapeSetSubdivisionCreaseWeight, this, weight);
}

kzr_status Shape::SetSubdivisionBoundaryInterop(kzr_subdiv_boundary_interfop_type type)
{
    return LockAndForward(*this, kzrShapeSetSubdivisionBoundaryInterop, this, type);
}

// Three wrappers become handles, but only this shape's mutex is locked. The frame buffer and the
// camera are covered by it only if they belong to the same context.
kzr_status Shape::AutoAdaptSubdivisionFactor(FrameBuffer* frame_buffer, Camera* camera, int factor)
{
    return LockAndForward(*this, kzrShapeAutoAdaptSubdivisionFactor, this, frame_buffer, camera, factor);
}

kzr_status Shape::SetDisplacementScale(float min_scale, float max_scale)
{
    return LockAndForward(*this, kzrShapeSetDisplacementScale, this, min_scale, max_scale);
}

kzr_status Shape::SetObjectGroupID(unsigned object_group_id)
{
    return LockAndForward(*this, kzrShapeSetObjectGroupID, this, object_group_id);
}

kzr_status Shape::SetObjectID(unsigned object_id)
{
    return LockAndForward(*this, kzrShapeSetObjectID, this, object_id);
}

kzr_status Shape::SetLightGroupID(unsigned light_group_id)
{
    return LockAndForward(*this, kzrShapeSetLightGroupID, this, light_group_id);
}

kzr_status Shape::SetLayerMask(unsigned layer_mask)
{
    return LockAndForward(*this, kzrShapeSetLayerMask, this, layer_mask);
}

kzr_status Shape::SetLinearMotion(float x, float y, float z)
{
    return LockAndForward(*this, kzrShapeSetLinearMotion, this, x, y, z);
}

kzr_status Shape::SetAngularMotion(float x, float y, float z, float w)
{
    return LockAndForward(*this, kzrShapeSetAngularMotion, this, x, y, z, w);
}

kzr_status Shape::SetScaleMotion(float x, float y, float z)
{
    return LockAndForward(*this, kzrShapeSetScaleMotion, this, x, y, z);
}

// The flag has the same type as the key of GetInfo, so the compiler accepts keys that are no
// visibility flags; the entry's status is the only answer to those.
kzr_status Shape::SetVisibilityFlag(kzr_shape_info flag, int visible)
{
    return LockAndForward(*this, kzrShapeSetVisibilityFlag, this, flag, visible);
}

// The int is not reduced to 0 or 1: a caller's 2 reaches the entry as 2.
kzr_status Shape::SetVisibility(int visible)
{
    return LockAndForward(*this, kzrShapeSetVisibility, this, visible);
}

kzr_status Shape::SetVisibilityInSpecular(int visible)
{
    return LockAndForward(*this, kzrShapeSetVisibilityInSpecular, this, visible);
}

kzr_status Shape::SetShadowCatcher(int shadow_catcher)
{
    return LockAndForward(*this, kzrShapeSetShadowCatcher, this, shadow_catcher);
}

kzr_status Shape::SetReflectionCatcher(int reflection_catcher)
{
    return LockAndForward(*this, kzrShapeSetReflectionCatcher, this, reflection_catcher);
}

kzr_status Shape::MarkStatic(int mark_static)
{
    return LockAndForward(*this, kzrShapeMarkStatic, this, mark_static);
}

// ---- HeteroVolume --------------------------------------------------------------------------

HeteroVolume::HeteroVolume(Context& context, kzr_hetero_volume_t volume)
    : SceneObject(context, volume)
{
}

HeteroVolume::~HeteroVolume() = default;

// Same swap as for cameras and shapes: the entry wants transpose first.
kzr_status HeteroVolume::SetTransform(const float* transform, int transpose)
{
    return LockAndForward(*this, kzrHeteroVolumeSetTransform, this, transpose, transform);
}

kzr_status HeteroVolume::GetInfo(kzr_hetero_volume_parameter key, size_t size, void* data, size_t* size_ret)
{
    return LockAndForward(*this, kzrHeteroVolumeGetInfo, this, key, size, data, size_ret);
}

// Density, albedo and emission each have a grid, a lookup and a scale, set by separate entries.
// Replacing several of them is not one atomic step for other threads.
kzr_status HeteroVolume::SetDensityGrid(Grid* grid)
{
    return LockAndForward(*this, kzrHeteroVolumeSetDensityGrid, this, grid);
}

kzr_status HeteroVolume::SetAlbedoGrid(Grid* grid)
{
    return LockAndForward(*this, kzrHeteroVolumeSetAlbedoGrid, this, grid);
}

kzr_status HeteroVolume::SetEmissionGrid(Grid* grid)
{
    return LockAndForward(*this, kzrHeteroVolumeSetEmissionGrid, this, grid);
}

// count is passed on unscaled. Whether it counts floats or groups of floats is the entry's rule,
// so check that before sizing the array.
kzr_status HeteroVolume::SetDensityLookup(const float* values, unsigned count)
{
    return LockAndForward(*this, kzrHeteroVolumeSetDensityLookup, this, values, count);
}

kzr_status HeteroVolume::SetAlbedoLookup(const float* values, unsigned count)
{
    return LockAndForward(*this, kzrHeteroVolumeSetAlbedoLookup, this, values, count);
}

kzr_status HeteroVolume::SetEmissionLookup(const float* values, unsigned count)
{
    return LockAndForward(*this, kzrHeteroVolumeSetEmissionLookup, this, values, count);
}

kzr_status HeteroVolume::SetDensityScale(float scale)
{
    return LockAndForward(*this, kzrHeteroVolumeSetDensityScale, this, scale);
}

kzr_status HeteroVolume::SetAlbedoScale(float scale)
{
    return LockAndForward(*this, kzrHeteroVolumeSetAlbedoScale, this, scale);
}

kzr_status HeteroVolume::SetEmissionScale(float scale)
{
    return LockAndForward(*this, kzrHeteroVolumeSetEmissionScale, this, scale);
}

// ---- Curve ---------------------------------------------------------------------------------

Curve::Curve(Context& context, kzr_curve_t curve)
    : SceneObject(context, curve)
{
}

Curve::~Curve() = default;

kzr_status Curve::SetTransform(const float* transform, int transpose)
{
    return LockAndForward(*this, kzrCurveSetTransform, this, transpose, transform);
}

kzr_status Curve::GetInfo(kzr_curve_parameter key, size_t size, void* data, size_t* size_ret)
{
    return LockAndForward(*this, kzrCurveGetInfo, this, key, size, data, size_ret);
}

kzr_status Curve::SetMaterial(MaterialNode* material)
{
    return LockAndForward(*this, kzrCurveSetMaterial, this, material);
}

// Takes the key type of Curve::GetInfo, not the one shapes use, so the two methods of this name
// are not interchangeable.
kzr_status Curve::SetVisibilityFlag(kzr_curve_parameter flag, int visible)
{
    return LockAndForward(*this, kzrCurveSetVisibilityFlag, this, flag, visible);
}

kzr_status Curve::SetVisibility(int visible)
{
    return LockAndForward(*this, kzrCurveSetVisibility, this, visible);
}

// ---- Grid and Buffer -----------------------------------------------------------------------

Grid::Grid(Context& context, kzr_grid_t grid)
    : ContextObject(context, grid)
{
}

// Grid derives from ContextObject directly, so it is not accepted where a SceneObject is asked
// for.
Grid::~Grid() = default;

kzr_status Grid::GetInfo(kzr_grid_parameter key, size_t size, void* data, size_t* size_ret)
{
    return LockAndForward(*this, kzrGridGetInfo, this, key, size, data, size_ret);
}

// CreateWrapper calls constructors of this form with the context's mutex held, so locking it in
// here would deadlock. The custom pointer is bound only afterwards; until then GetWrapper would
// report the object as null.
Buffer::Buffer(Context& context, kzr_buffer_t buffer)
    : ContextObject(context, buffer)
{
}

Buffer::~Buffer() = default;

// data and size_ret are passed through unchecked, nulls included, and the entry judges them.
kzr_status Buffer::GetInfo(kzr_buffer_info key, size_t size, void* data, size_t* size_ret)
{
    return LockAndForward(*this, kzrBufferGetInfo, this, key, size, data, size_ret);
}

} // namespace kzr
