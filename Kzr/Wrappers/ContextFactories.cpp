// The object factories of kzr::Context: one C creator each, its new object
// wrapped and bound.

#include "WrapperCalls.h"

namespace kzr {

using detail::CreateWrapper;
using detail::kNewHandle;

// The pattern of these factories: the template argument names the wrapper class, then come the C
// entry and its arguments in the entry's own order. kNewHandle stands where the entry takes the
// address for the new handle, so its place varies from entry to entry. The description is a
// reference here but a pointer in C, hence the address.
Buffer* Context::CreateBuffer(const kzr_buffer_desc& desc, const void* data, kzr_status* status)
{
    return CreateWrapper<Buffer>(*this, status, kzrContextCreateBuffer, this, &desc, data, kNewHandle);
}

Camera* Context::CreateCamera(kzr_status* status)
{
    return CreateWrapper<Camera>(*this, status, kzrContextCreateCamera, this, kNewHandle);
}

// The type is chosen once, here; the inputs follow through Composite::SetInput.
Composite* Context::CreateComposite(kzr_composite_type type, kzr_status* status)
{
    return CreateWrapper<Composite>(*this, status, kzrContextCreateComposite, this, type, kNewHandle);
}

Curve* Context::CreateCurve(size_t num_control_points, const float* control_points_data, int control_points_stride,
                            size_t num_indices, unsigned curve_count, const unsigned* indices_data,
                            const float* radius, const float* texture_uv, const int* segment_per_curve,
                            CurveCreationFlags flags, kzr_status* status)
{
    // This entry takes the new handle's address second, right after the context, and not last as
    // most do. The flags are cast so that the forwarding template sees the unsigned the C side
    // uses, not the enum.
    return CreateWrapper<Curve>(*this, status, kzrContextCreateCurve, this, kNewHandle, num_control_points,
                                control_points_data, control_points_stride, num_indices, curve_count, indices_data,
                                radius, texture_uv, segment_per_curve, static_cast<unsigned>(flags));
}

FrameBuffer* Context::CreateFrameBuffer(const kzr_framebuffer_format& format, const kzr_framebuffer_desc& desc,
                                        kzr_status* status)
{
    // The format goes by value and the description by address, as in CreateImage.
    return CreateWrapper<FrameBuffer>(*this, status, kzrContextCreateFrameBuffer, this, format, &desc, kNewHandle);
}

Grid* Context::CreateGrid(size_t size_x, size_t size_y, size_t size_z, const void* indices, size_t index_count,
                          kzr_grid_indices_topology topology, const void* grid_data, size_t grid_data_size,
                          unsigned grid_data_topology, kzr_status* status)
{
    // The handle's place is second here too, ahead of the three sizes.
    return CreateWrapper<Grid>(*this, status, kzrContextCreateGrid, this, kNewHandle, size_x, size_y, size_z, indices,
                               index_count, topology, grid_data, grid_data_size, grid_data_topology);
}

// Takes no data: the volume is created bare from the context alone.
HeteroVolume* Context::CreateHeteroVolume(kzr_status* status)
{
    return CreateWrapper<HeteroVolume>(*this, status, kzrContextCreateHeteroVolume, this, kNewHandle);
}

Image* Context::CreateImage(const kzr_image_format& format, const kzr_image_desc& desc, const void* data,
                            kzr_status* status)
{
    return CreateWrapper<Image>(*this, status, kzrContextCreateImage, this, format, &desc, data, kNewHandle);
}

Image* Context::CreateImageFromFileMemory(const char* extension, const void* data, size_t size, kzr_status* status)
{
    return CreateWrapper<Image>(*this, status, kzrContextCreateImageFromFileMemory, this, extension, data, size,
                                kNewHandle);
}

Image* Context::CreateImageFromFile(const char* path, kzr_status* status)
{
    return CreateWrapper<Image>(*this, status, kzrContextCreateImageFromFile, this, path, kNewHandle);
}

Lut* Context::CreateLutFromFile(const char* path, kzr_status* status)
{
    return CreateWrapper<Lut>(*this, status, kzrContextCreateLUTFromFile, this, path, kNewHandle);
}

// Nodes are made by the material system that Create set up, so m_materialSystem takes the place
// that the context has in the other factories. The wrapper is still bound to this context, whose
// shared state keeps that material system alive as long as the node.
MaterialNode* Context::CreateMaterialNode(kzr_material_node_type type, kzr_status* status)
{
    return CreateWrapper<MaterialNode>(*this, status, kzrMaterialSystemCreateNode, m_materialSystem, type,
                                       kNewHandle);
}

// Creating an effect does not attach it; AttachPostEffect is a separate call.
PostEffect* Context::CreatePostEffect(kzr_post_effect_type type, kzr_status* status)
{
    return CreateWrapper<PostEffect>(*this, status, kzrContextCreatePostEffect, this, type, kNewHandle);
}

// The new scene is not made current here; that takes a call to SetScene.
Scene* Context::CreateScene(kzr_status* status)
{
    return CreateWrapper<Scene>(*this, status, kzrContextCreateScene, this, kNewHandle);
}

// The short form for plain meshes: it wraps the single texture-coordinate set into arrays of
// length one and calls the layered overload, so there is one path to the C entry. The arrays are
// locals, which is enough for a call that ends before this function returns.
Shape* Context::CreateShape(const float* vertices, size_t num_vertices, int vertex_stride, const float* normals,
                            size_t num_normals, int normal_stride, const float* texcoords, size_t num_texcoords,
                            int texcoord_stride, const int* vertex_indices, int vidx_stride, const int* normal_indices,
                            int nidx_stride, const int* texcoord_indices, int tidx_stride,
                            const int* num_face_vertices, size_t num_faces, kzr_status* status)
{
    // One texture-coordinate layer, even without coordinates.
    const float* const layerTexcoords[1] = {texcoords};
    const size_t layerCounts[1] = {num_texcoords};
    const int layerStrides[1] = {texcoord_stride};
    const int* const layerIndices[1] = {texcoord_indices};
    const int layerIndexStrides[1] = {tidx_stride};
    // nullptr, 0, 0 stand for no per-vertex flags, 1 is the layer count, and the later nullptr
    // means no mesh properties. These extra arguments, 23 against 18, select the layered overload,
    // so this is no recursion.
    return CreateShape(vertices, num_vertices, vertex_stride, normals, num_normals, normal_stride, nullptr, 0, 0, 1,
                       layerTexcoords, layerCounts, layerStrides, vertex_indices, vidx_stride, normal_indices,
                       nidx_stride, layerIndices, layerIndexStrides, num_face_vertices, num_faces, nullptr, status);
}

// The five texture-coordinate arrays run in parallel, with num_texcoord_layers elements each. With
// two layers, texcoords[1], num_texcoords[1], texcoord_strides[1], texcoord_indices[1] and
// tidx_strides[1] together describe the second one. Vertex and normal data are shared by the
// layers and passed once.
Shape* Context::CreateShape(const float* vertices, size_t num_vertices, int vertex_stride, const float* normals,
                            size_t num_normals, int normal_stride, const int* per_vertex_flag,
                            size_t num_per_vertex_flags, int per_vertex_flag_stride, int num_texcoord_layers,
                            const float* const* texcoords, const size_t* num_texcoords, const int* texcoord_strides,
                            const int* vertex_indices, int vidx_stride, const int* normal_indices, int nidx_stride,
                            const int* const* texcoord_indices, const int* tidx_strides, const int* num_face_vertices,
                            size_t num_faces, const kzr_mesh_info* mesh_properties, kzr_status* status)
{
    return CreateWrapper<Shape>(*this, status, kzrContextCreateMeshEx2, this, vertices, num_vertices, vertex_stride,
                                normals, num_normals, normal_stride, per_vertex_flag, num_per_vertex_flags,
                                per_vertex_flag_stride, num_texcoord_layers, texcoords, num_texcoords,
                                texcoord_strides, vertex_indices, vidx_stride, normal_indices, nidx_stride,
                                texcoord_indices, tidx_strides, num_face_vertices, num_faces, mesh_properties,
                                kNewHandle);
}

// An instance comes back as a Shape, the same wrapper class a mesh gets, so callers handle both
// alike.
Shape* Context::CreateShapeInstance(Shape* prototype, kzr_status* status)
{
    return CreateWrapper<Shape>(*this, status, kzrContextCreateInstance, this, prototype, kNewHandle);
}

// In the light factories the class and the entry must be matched by hand. The light constructors
// all take kzr_light_t, so pairing PointLight with the spot light entry would not be caught by the
// handle's type.
PointLight* Context::CreatePointLight(kzr_status* status)
{
    return CreateWrapper<PointLight>(*this, status, kzrContextCreatePointLight, this, kNewHandle);
}

SpotLight* Context::CreateSpotLight(kzr_status* status)
{
    return CreateWrapper<SpotLight>(*this, status, kzrContextCreateSpotLight, this, kNewHandle);
}

DiskLight* Context::CreateDiskLight(kzr_status* status)
{
    return CreateWrapper<DiskLight>(*this, status, kzrContextCreateDiskLight, this, kNewHandle);
}

SphereLight* Context::CreateSphereLight(kzr_status* status)
{
    return CreateWrapper<SphereLight>(*this, status, kzrContextCreateSphereLight, this, kNewHandle);
}

DirectionalLight* Context::CreateDirectionalLight(kzr_status* status)
{
    return CreateWrapper<DirectionalLight>(*this, status, kzrContextCreateDirectionalLight, this, kNewHandle);
}

// Created without a profile; SetImageFromFile or SetImageFromIESdata supplies it afterwards.
IESLight* Context::CreateIESLight(kzr_status* status)
{
    return CreateWrapper<IESLight>(*this, status, kzrContextCreateIESLight, this, kNewHandle);
}

// This wrapper and SkyLight derive straight from Light, so neither offers the SetRadiantPower of
// the other six.
EnvironmentLight* Context::CreateEnvironmentLight(kzr_status* status)
{
    return CreateWrapper<EnvironmentLight>(*this, status, kzrContextCreateEnvironmentLight, this, kNewHandle);
}

SkyLight* Context::CreateSkyLight(kzr_status* status)
{
    return CreateWrapper<SkyLight>(*this, status, kzrContextCreateSkyLight, this, kNewHandle);
}

} // namespace kzr
