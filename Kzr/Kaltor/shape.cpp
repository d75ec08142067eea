// Shape operations: mesh creation through the active engine, the setters of
// meshes and instances, and the shape, mesh and instance queries.
//
// A shape is a mesh node or an instance node. Every setter checks its
// arguments, stores the value on the node and then calls the node's change
// function, so the engines hear of each change after it is in place.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "ChangeRecords.h"
#include "InfoQuery.h"
#include "KzrContext.h"
#include "MeshRepack.h"
#include "NodeChecks.h"
#include "ObjectCreation.h"
#include "SetterValues.h"
#include "ShapeInfoBlocks.h"

namespace {

using Kaltor::float2;
using Kaltor::float3;
using Kaltor::matrix;

// Written by kzrShapeMarkStatic. Neither shape template holds it and no
// engine adds it, so the call reports the missing property.
constexpr uint32_t kShapeStatic = 0x423;

// The nine visibility flags, in the order kzrShapeSetVisibility sets them.
constexpr uint32_t kVisibilityFlags[] = {
    KZR_SHAPE_VISIBILITY_PRIMARY_ONLY_FLAG, KZR_SHAPE_VISIBILITY_SHADOW,
    KZR_SHAPE_VISIBILITY_REFLECTION,        KZR_SHAPE_VISIBILITY_REFRACTION,
    KZR_SHAPE_VISIBILITY_TRANSPARENT,       KZR_SHAPE_VISIBILITY_DIFFUSE,
    KZR_SHAPE_VISIBILITY_GLOSSY_REFLECTION, KZR_SHAPE_VISIBILITY_GLOSSY_REFRACTION,
    KZR_SHAPE_VISIBILITY_LIGHT};

// Both entries also stand in kVisibilityFlags, which SetVisibilityFlag requires. A flag added here
// but not there would be refused and end the call with "error".
constexpr uint32_t kSpecularVisibilityFlags[] = {KZR_SHAPE_VISIBILITY_REFLECTION, KZR_SHAPE_VISIBILITY_REFRACTION};

// The angular-motion axis must be at least this long.
constexpr float kMinimumRotationAxis = 0.001f;

// The type gate in front of the shape setters and queries: a handle has to resolve to a mesh or an
// instance node before a property is touched. Entries that call RequireNode directly accept other
// node types as well and rely on their later property lookups.
SGNode* ShapeNode(kzr_shape_t shape)
{
    return RequireNode(shape, {NodeTypes::Mesh, NodeTypes::Instance});
}

template <class Handle>
Handle HandleOf(SGNode* node) noexcept
{
    // A handle is the node's address itself, so the cast costs nothing, cannot fail and turns a
    // null node into a null handle. It takes no reference on the node.
    return reinterpret_cast<Handle>(node);
}

// A host array that must be there when it has elements.
void RequireArray(const void* array, uint64_t count)
{
    // A null array with a count of zero passes, so a host may send an empty list as (null, 0).
    // With a fixed count, such as the 16 floats of a matrix, this is a plain null check.
    if (!array && count != 0)
        KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "null array", nullptr);
}

// Tells whether a key is one of the nine flags that the generic flag setter may write. Without
// this gate a host could use kzrShapeSetVisibilityFlag to store an integer under any shape key;
// KZR_SHAPE_SHADOW_CATCHER_FLAG, for instance, is not in the list and has its own setter.
bool IsVisibilityFlag(uint32_t key) noexcept
{
    for (uint32_t flag : kVisibilityFlags) {
        if (flag == key)
            return true;
    }
    return false;
}

// The flag setter without its handler: checks the flag before the shape.
kzr_status SetVisibilityFlag(kzr_shape_t shape, uint32_t flag, kzr_int visible)
{
    if (!IsVisibilityFlag(flag))
        KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "bad flag argument", shape);
    // The node is resolved for each flag, so a bad shape handle fails here on the first flag of a
    // group, before anything has been stored.
    return StoreAndNotify(ShapeNode(shape), flag, SGInt(visible));
}

// Sets each flag of `flags` in order; the first failure ends the call with
// "error", keeping the flags set before it.
template <size_t N>
kzr_status SetVisibilityFlags(kzr_shape_t shape, const uint32_t (&flags)[N], kzr_int visible)
{
    // Each pass stores and notifies on its own, so setting all nine flags tells the engines nine
    // times. If the third flag of kVisibilityFlags failed, the primary-only and shadow flags would
    // already hold the new value and the other seven the old one.
    for (uint32_t flag : flags) {
        // Catching everything replaces the original status and message. A host that needs the
        // precise reason for a failure gets it from the single-flag entry, which calls
        // SetVisibilityFlag without this wrapper.
        try {
            SetVisibilityFlag(shape, flag, visible);
        } catch (...) {
            KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "error", shape);
        }
    }
    return KZR_SUCCESS;
}

// ---- Per-face materials ---------------------------------------------------------

// The number of faces a shape's per-face array covers: an instance's base
// shape's, any other node's own polygon count.
uint64_t FaceCountOf(SGNode* node)
{
    // An instance keeps no polygon count of its own, so the count is read through its base shape.
    // The null test on the base also protects InheritedFaceMaterials, which dereferences the same
    // pointer without testing it.
    if (node->type == NodeTypes::Instance) {
        SGNode* base = node->properties.GetProperty<SGNode*>(KZR_INSTANCE_BASE_SHAPE);
        if (!base) // an instance of nothing has no faces to address
            throw ObrinSG::property_not_found_error();
        return base->properties.GetProperty<SGUInt64>(KZR_MESH_POLYGON_COUNT);
    }
    return node->properties.GetProperty<SGUInt64>(KZR_MESH_POLYGON_COUNT);
}

// The per-face array an instance starts from on its first per-face call: the
// base shape's own per-face materials, and the fill material (the instance's
// material, else the base shape's) everywhere else.
SGNodeVector InheritedFaceMaterials(SGNode* instance, uint64_t faceCount)
{
    // The base must not be null here. kzrShapeSetMaterialFaces ensures that by calling FaceCountOf
    // first, which throws for an instance without a base.
    SGNode* base = instance->properties.GetProperty<SGNode*>(KZR_INSTANCE_BASE_SHAPE);
    SGNode* fill = nullptr;
    // The instance may lack the material property or hold a null in it. Both cases leave fill
    // null, and the base shape's material is then taken instead, which may be null too.
    if (instance->properties.HasProperty(KZR_SHAPE_MATERIAL))
        fill = instance->properties.GetProperty<SGNode*>(KZR_SHAPE_MATERIAL);
    if (!fill)
        fill = base->properties.GetProperty<SGNode*>(KZR_SHAPE_MATERIAL);
    const SGNodeVector& baseFaces = base->properties.GetProperty<SGNodeVector>(KZR_SHAPE_MATERIALS_PER_FACE);

    // With four faces, base materials {A, null} and fill F, the vector starts as {F, F, F, F} and
    // ends as {A, F, F, F}: slot 1 keeps the fill because the base entry is null, and slots 2 and
    // 3 because the base array ends before them.
    SGNodeVector faces(faceCount, fill);
    // The base's array may be empty when no face was assigned there, or differ in length from the
    // face count. Taking the smaller of the two keeps both the read and the write inside their
    // vectors.
    const size_t inherited = std::min<uint64_t>(faceCount, baseFaces.size());
    for (size_t i = 0; i < inherited; ++i) {
        if (baseFaces[i])
            faces[i] = baseFaces[i];
    }
    return faces;
}

// Checks the whole list and changes nothing, throwing at the first index outside 0 to faceSlots -
// 1. With four slots, 3 passes while 4 and -1 are refused. It has to run before AssignFaces, which
// indexes the vector unchecked.
void RequireFaceIndices(const kzr_int* faceIndices, size_t count, uint64_t faceSlots, SGNode* node)
{
    for (size_t i = 0; i < count; ++i) {
        if (faceIndices[i] < 0 || static_cast<uint64_t>(faceIndices[i]) >= faceSlots)
            KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "invalid index", node);
    }
}

// Precondition: RequireFaceIndices has accepted the same indices for this vector's final size.
// Writing pointers into existing slots cannot throw, so once this starts the assignment completes.
// A repeated index just stores the same material twice, and a null material clears the slot.
void AssignFaces(SGNodeVector& faces, SGNode* material, const kzr_int* faceIndices, size_t count) noexcept
{
    for (size_t i = 0; i < count; ++i)
        faces[static_cast<size_t>(faceIndices[i])] = material;
}

// ---- Shape query -----------------------------------------------------------------

using ShapeValueWriter = void (*)(SGNode* node, uint32_t key, unsigned char* out);

// T has to be the type the node stores under the key, because AnswerShapeInfo sizes the host's
// buffer from the stored type while this copies sizeof(T) bytes. The copy goes through memcpy
// since the host's buffer need not be aligned for T. For SGNode* the bytes written are the
// pointer, which is also the handle value.
template <class T>
void WriteStored(SGNode* node, uint32_t key, unsigned char* out)
{
    const T& value = node->properties.GetProperty<T>(key);
    std::memcpy(out, &value, sizeof(T));
}

void WriteShapeType(SGNode* node, uint32_t, unsigned char* out)
{
    // A mesh reports 1 and any other node 2. Both queries resolve the shape with ShapeNode first,
    // so the other node can just be an instance.
    const SGUInt type = node->type == NodeTypes::Mesh ? 1 : 2;
    std::memcpy(out, &type, sizeof type);
}

void WriteLinearMotion(SGNode* node, uint32_t key, unsigned char* out)
{
    // Taken by value on purpose: the fourth component is cleared in the copy, so a query leaves
    // the node's own value alone. The copied block includes w, which is why it needs a defined
    // value.
    float3 motion = node->properties.GetProperty<float3>(key);
    motion.w = 0.0f;
    std::memcpy(out, &motion, sizeof motion);
}

// The shadow flag reports the shadow visibility flag.
void WriteShadowFlag(SGNode* node, uint32_t, unsigned char* out)
{
    WriteStored<SGInt>(node, KZR_SHAPE_VISIBILITY_SHADOW, out);
}

// Pairs a key with the function that writes its value. The writer gets no buffer size, so it must
// write exactly as many bytes as the type size of the property stored under the key.
struct ShapeAnswer
{
    uint32_t key;
    ShapeValueWriter write;
};

// The shape keys answered with a value of the size of their stored type. The
// per-face and per-vertex blocks, the motion transforms and the name have
// sizes of their own and are answered apart.
constexpr ShapeAnswer kShapeAnswers[] = {
    {KZR_SHAPE_TYPE, WriteShapeType},
    {KZR_SHAPE_TRANSFORM, WriteStored<matrix>},
    {KZR_SHAPE_MATERIAL, WriteStored<SGNode*>},
    {KZR_SHAPE_LINEAR_MOTION, WriteLinearMotion},
    {KZR_SHAPE_ANGULAR_MOTION, WriteStored<float3>},
    {KZR_SHAPE_SHADOW_FLAG, WriteShadowFlag},
    {KZR_SHAPE_SUBDIVISION_FACTOR, WriteStored<SGUInt>},
    {KZR_SHAPE_DISPLACEMENT_SCALE, WriteStored<float2>},
    {KZR_SHAPE_VISIBILITY_PRIMARY_ONLY_FLAG, WriteStored<SGInt>},
    {KZR_SHAPE_SHADOW_CATCHER_FLAG, WriteStored<SGInt>},
    {KZR_SHAPE_VOLUME_MATERIAL, WriteStored<SGNode*>},
    {KZR_SHAPE_OBJECT_GROUP_ID, WriteStored<SGUInt>},
    {KZR_SHAPE_SUBDIVISION_CREASEWEIGHT, WriteStored<float>},
    {KZR_SHAPE_SUBDIVISION_BOUNDARYINTEROP, WriteStored<SGUInt>},
    {KZR_SHAPE_DISPLACEMENT_MATERIAL, WriteStored<SGNode*>},
    {KZR_SHAPE_SCALE_MOTION, WriteStored<float3>},
    {KZR_SHAPE_HETERO_VOLUME, WriteStored<SGNode*>},
    {KZR_SHAPE_LAYER_MASK, WriteStored<SGUInt>},
    {KZR_SHAPE_VISIBILITY_SHADOW, WriteStored<SGInt>},
    {KZR_SHAPE_VISIBILITY_REFLECTION, WriteStored<SGInt>},
    {KZR_SHAPE_VISIBILITY_REFRACTION, WriteStored<SGInt>},
    {KZR_SHAPE_VISIBILITY_TRANSPARENT, WriteStored<SGInt>},
    {KZR_SHAPE_VISIBILITY_DIFFUSE, WriteStored<SGInt>},
    {KZR_SHAPE_VISIBILITY_GLOSSY_REFLECTION, WriteStored<SGInt>},
    {KZR_SHAPE_VISIBILITY_GLOSSY_REFRACTION, WriteStored<SGInt>},
    {KZR_SHAPE_VISIBILITY_LIGHT, WriteStored<SGInt>},
    {KZR_SHAPE_LIGHT_GROUP_ID, WriteStored<SGUInt>},
    {KZR_SHAPE_REFLECTION_CATCHER_FLAG, WriteStored<SGInt>},
    {KZR_SHAPE_OBJECT_ID, WriteStored<SGUInt>},
    {KZR_SHAPE_SUBDIVISION_AUTO_RATIO_CAP, WriteStored<float>},
    {KZR_SHAPE_MOTION_TRANSFORMS_COUNT, WriteStored<SGUInt>},
};

// Returns the first matching row's writer, or null for a key without a row. Null does not mean
// that the node lacks the property, just that its value is not handed out; AnswerShapeInfo turns
// it into an error.
ShapeValueWriter FindShapeWriter(uint32_t key) noexcept
{
    for (const ShapeAnswer& answer : kShapeAnswers) {
        if (answer.key == key)
            return answer.write;
    }
    return nullptr;
}

// Relies on the four per-vertex keys being numbered consecutively. kzrShapeSetVertexValue relies
// on the same when it adds the set index to KZR_SHAPE_PER_VERTEX_VALUE0, so renumbering them
// affects both places.
bool IsPerVertexKey(uint32_t key) noexcept
{
    return key >= KZR_SHAPE_PER_VERTEX_VALUE0 && key <= KZR_SHAPE_PER_VERTEX_VALUE3;
}

// Answers a shape query on `node` (a mesh or an instance); throws on failure
// and writes size_ret only on success.
void AnswerShapeInfo(SGNode* node, uint32_t key, size_t size, void* data, size_t* sizeRet)
{
    // The pointer may be null in a size query. The cast is harmless then, and the direct writes
    // through out below all sit behind InfoBufferReady.
    auto* out = static_cast<unsigned char*>(data);

    if (key == KZR_SHAPE_MATERIALS_PER_FACE) {
        // An instance has no per-face property until its first per-face call, and that absence is
        // answered as an empty block rather than as a missing property. The static empty vector
        // gives the reference something lasting to bind to and avoids copying the node's array.
        static const SGNodeVector noFaces;
        const SGNodeVector& faces = node->properties.HasProperty(key)
                                        ? node->properties.GetProperty<SGNodeVector>(key)
                                        : noFaces;
        const PerFaceMaterialBlock block(faces);
        if (InfoBufferReady(block.Size(), size, data))
            block.Write(out);
        // The size is stored last, in this branch and the ones below, so a call that throws while
        // checking the buffer or writing leaves the host's size variable untouched.
        StoreInfoSize(block.Size(), sizeRet);
        return;
    }
    if (IsPerVertexKey(key)) {
        const SGIntFloatMap& values = node->properties.GetProperty<SGIntFloatMap>(key);
        const size_t needed = PerVertexBlockSize(values);
        if (InfoBufferReady(needed, size, data))
            WritePerVertexBlock(values, out);
        StoreInfoSize(needed, sizeRet);
        return;
    }
    // The size follows the number of matrices held, so a shape without a motion transform answers
    // with zero bytes. KZR_SHAPE_MOTION_TRANSFORMS_COUNT is a separate property with its own
    // setter and is not derived from this array.
    if (key == KZR_SHAPE_MOTION_TRANSFORMS) {
        const SGMatrixVector& transforms = node->properties.GetProperty<SGMatrixVector>(key);
        AnswerInfo(transforms.data(), transforms.size() * sizeof(matrix), size, data, sizeRet);
        return;
    }
    if (key == KZR_OBJECT_NAME) {
        AnswerInfoText(node->properties.GetProperty<SGString>(key), size, data, sizeRet);
        return;
    }

    // The size comes from the property under the requested key even when the writer reads
    // elsewhere: the shadow flag is sized by its own property but filled from
    // KZR_SHAPE_VISIBILITY_SHADOW. The two stored types must therefore stay equally large.
    const size_t needed = node->properties.GetIProperty(key).GetTypeSize();
    if (InfoBufferReady(needed, size, data)) {
        // The writer is looked up once there is a buffer to fill. When InfoBufferReady answers
        // false, the size of a key without a writer is still reported; asking for the value is
        // what raises the error.
        const ShapeValueWriter write = FindShapeWriter(key);
        if (!write) // held by the node, but not something a host reads
            KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "", node);
        write(node, key, out);
    }
    StoreInfoSize(needed, sizeRet);
}

// ---- Mesh query ------------------------------------------------------------------

enum class MeshElement
{
    Position, // three floats
    TexCoord, // KZR_MESH_UV_DIM floats
    Integer,  // one 32-bit index or corner count
};

// An array of the engine's mesh: where its element count and byte stride are
// kept (count key 0: one element per face corner; stride key 0: contiguous).
struct MeshArray
{
    uint32_t key;
    // Selects between SGFloatPtr and SGIntPtr when AnswerMeshData reads the array property, so it
    // must agree with the type stored under the key.
    bool floats;
    uint32_t countKey;
    uint32_t strideKey;
    MeshElement element;
};

// The index arrays have no count key because they run along the face corners: faces of 3 and 4
// corners need 7 entries. The corner-count array itself has one entry per polygon and no stride
// key, as it is contiguous. A mesh-data key without a row here is answered as a single number.
constexpr MeshArray kMeshArrays[] = {
    {KZR_MESH_VERTEX_ARRAY, true, KZR_MESH_VERTEX_COUNT, KZR_MESH_VERTEX_STRIDE, MeshElement::Position},
    {KZR_MESH_NORMAL_ARRAY, true, KZR_MESH_NORMAL_COUNT, KZR_MESH_NORMAL_STRIDE, MeshElement::Position},
    {KZR_MESH_UV_ARRAY, true, KZR_MESH_UV_COUNT, KZR_MESH_UV_STRIDE, MeshElement::TexCoord},
    {KZR_MESH_UV2_ARRAY, true, KZR_MESH_UV2_COUNT, KZR_MESH_UV2_STRIDE, MeshElement::TexCoord},
    {KZR_MESH_VERTEX_INDEX_ARRAY, false, 0, KZR_MESH_VERTEX_INDEX_STRIDE, MeshElement::Integer},
    {KZR_MESH_NORMAL_INDEX_ARRAY, false, 0, KZR_MESH_NORMAL_INDEX_STRIDE, MeshElement::Integer},
    {KZR_MESH_UV_INDEX_ARRAY, false, 0, KZR_MESH_UV_INDEX_STRIDE, MeshElement::Integer},
    {KZR_MESH_UV2_INDEX_ARRAY, false, 0, KZR_MESH_UV2_INDEX_STRIDE, MeshElement::Integer},
    {KZR_MESH_NUM_FACE_VERTICES_ARRAY, false, KZR_MESH_POLYGON_COUNT, 0, MeshElement::Integer},
};

// Returns a pointer into the constant table, valid for the whole run, or null when the key is a
// count, a stride or the coordinate dimension.
const MeshArray* FindMeshArray(uint32_t key) noexcept
{
    for (const MeshArray& array : kMeshArrays) {
        if (array.key == key)
            return &array;
    }
    return nullptr;
}

// A range test over the key numbering, so the mesh-data keys must stay together between these two
// ends. kzrMeshGetInfo uses it to choose between AnswerMeshData and the shape answers.
bool IsMeshDataKey(uint32_t key) noexcept
{
    return key >= KZR_MESH_POLYGON_COUNT && key <= KZR_MESH_UV_DIM;
}

size_t CheckedProduct(uint64_t count, size_t elementSize, SGNode* node)
{
    size_t bytes = 0;
    // The builtin reports whether the exact product fits in size_t. With a 64-bit size_t, a count
    // of 2^62 and an element size of 4 give 2^64, which would wrap to 0 and make a huge array look
    // empty; here it throws instead.
    if (__builtin_mul_overflow(count, elementSize, &bytes))
        KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "mesh array size overflows", node);
    return bytes;
}

// Answers one of the mesh-data keys; the arrays are packed, whatever stride
// the engine keeps them with.
void AnswerMeshData(SGNode* node, uint32_t key, size_t size, void* data, size_t* sizeRet)
{
    const SGPropertySet& properties = node->properties;
    const MeshArray* array = FindMeshArray(key);
    if (!array) {
        // The dimension is stored as SGUInt and the counts and strides as SGUInt64. Each has to be
        // read with its own type, and that type also decides the size reported to the host.
        if (key == KZR_MESH_UV_DIM)
            AnswerInfoValue(properties.GetProperty<SGUInt>(key), size, data, sizeRet);
        else // the counts and strides
            AnswerInfoValue(properties.GetProperty<SGUInt64>(key), size, data, sizeRet);
        return;
    }

    // The packed size of one element: 4 bytes for an integer, 12 for a position or normal, and 8
    // for a texture coordinate of dimension 2. The dimension is read from the mesh, so its product
    // is checked for overflow like the total.
    size_t elementSize = sizeof(int32_t);
    if (array->element == MeshElement::Position)
        elementSize = 3 * sizeof(float);
    else if (array->element == MeshElement::TexCoord)
        elementSize = CheckedProduct(properties.GetProperty<SGUInt>(KZR_MESH_UV_DIM), sizeof(float), node);

    // An array the mesh does not hold (a null pointer, such as the texture
    // coordinates of a mesh made without them) has no elements, whatever its
    // count says: a size query reports 0 and a read writes nothing, alike.
    const void* source = array->floats ? static_cast<const void*>(properties.GetProperty<SGFloatPtr>(key))
                                       : static_cast<const void*>(properties.GetProperty<SGIntPtr>(key));
    // The null test comes first, so neither the count property nor the corner counts are read for
    // an absent array. For index arrays the count comes from the per-face corner counts: a
    // triangle and a quad give 7 elements, hence 28 bytes.
    const uint64_t count =
        !source ? 0
        : array->countKey != 0
            ? properties.GetProperty<SGUInt64>(array->countKey)
            : CornerCount(properties.GetProperty<SGIntPtr>(KZR_MESH_NUM_FACE_VERTICES_ARRAY),
                          properties.GetProperty<SGUInt64>(KZR_MESH_POLYGON_COUNT));
    const size_t needed = CheckedProduct(count, elementSize, node);
    if (InfoBufferReady(needed, size, data)) {
        // Needed just for the copy, so a size query skips it. Positions kept 32 bytes apart are
        // read at offsets 0, 32 and 64 and written at 0, 12 and 24. Without a stride key the
        // stride equals the element size.
        const uint64_t stride = array->strideKey != 0 ? properties.GetProperty<SGUInt64>(array->strideKey) : elementSize;
        RepackStrided(data, source, count, elementSize, stride);
    }
    StoreInfoSize(needed, sizeRet);
}

} // namespace

// ---- Mesh creation -------------------------------------------------------------------

kzr_status KzrContext::kzrContextCreateMesh_impl(kzr_context_t context, const kzr_float* vertices,
                                                 size_t num_vertices, kzr_int vertex_stride, const kzr_float* normals,
                                                 size_t num_normals, kzr_int normal_stride,
                                                 const kzr_float* texcoords, size_t num_texcoords,
                                                 kzr_int texcoord_stride, const kzr_int* vertex_indices,
                                                 kzr_int vidx_stride, const kzr_int* normal_indices,
                                                 kzr_int nidx_stride, const kzr_int* texcoord_indices,
                                                 kzr_int tidx_stride, const kzr_int* num_face_vertices,
                                                 size_t num_faces, kzr_shape_t* out_mesh)
{
    // One texture-coordinate layer, even without coordinates, and no
    // per-vertex flags.
    const kzr_float* const layerTexcoords[1] = {texcoords};
    // These one-element arrays turn the single-layer arguments into the layered form that the Ex2
    // entry takes. They live in this stack frame, so their addresses are good until this call
    // returns.
    const size_t layerCounts[1] = {num_texcoords};
    const kzr_int layerStrides[1] = {texcoord_stride};
    const kzr_int* const layerIndices[1] = {texcoord_indices};
    const kzr_int layerIndexStrides[1] = {tidx_stride};
    // The values nullptr, 0, 0 stand for absent per-vertex flags, the 1 is the layer count, and
    // the late nullptr means no mesh properties. Checks and error handling are left to the Ex2
    // entry, so they run once.
    return kzrContextCreateMeshEx2_impl(context, vertices, num_vertices, vertex_stride, normals, num_normals,
                                        normal_stride, nullptr, 0, 0, 1, layerTexcoords, layerCounts, layerStrides,
                                        vertex_indices, vidx_stride, normal_indices, nidx_stride, layerIndices,
                                        layerIndexStrides, num_face_vertices, num_faces, nullptr, out_mesh);
}

kzr_status KzrContext::kzrContextCreateMeshEx_impl(kzr_context_t context, const kzr_float* vertices,
                                                   size_t num_vertices, kzr_int vertex_stride,
                                                   const kzr_float* normals, size_t num_normals,
                                                   kzr_int normal_stride, const kzr_int* per_vertex_flag,
                                                   size_t num_per_vertex_flags, kzr_int per_vertex_flag_stride,
                                                   kzr_int num_texcoord_layers, const kzr_float* const* texcoords,
                                                   const size_t* num_texcoords, const kzr_int* texcoord_strides,
                                                   const kzr_int* vertex_indices, kzr_int vidx_stride,
                                                   const kzr_int* normal_indices, kzr_int nidx_stride,
                                                   const kzr_int* const* texcoord_indices,
                                                   const kzr_int* tidx_strides, const kzr_int* num_face_vertices,
                                                   size_t num_faces, kzr_shape_t* out_mesh)
{
    // Differs from the Ex2 entry just in passing null for the mesh properties. All three creation
    // entries thus share one path to the engine, and a change to the checks belongs in Ex2.
    return kzrContextCreateMeshEx2_impl(context, vertices, num_vertices, vertex_stride, normals, num_normals,
                                        normal_stride, per_vertex_flag, num_per_vertex_flags, per_vertex_flag_stride,
                                        num_texcoord_layers, texcoords, num_texcoords, texcoord_strides,
                                        vertex_indices, vidx_stride, normal_indices, nidx_stride, texcoord_indices,
                                        tidx_strides, num_face_vertices, num_faces, nullptr, out_mesh);
}

kzr_status KzrContext::kzrContextCreateMeshEx2_impl(kzr_context_t context, const kzr_float* vertices,
                                                    size_t num_vertices, kzr_int vertex_stride,
                                                    const kzr_float* normals, size_t num_normals,
                                                    kzr_int normal_stride, const kzr_int* per_vertex_flag,
                                                    size_t num_per_vertex_flags, kzr_int per_vertex_flag_stride,
                                                    kzr_int num_texcoord_layers, const kzr_float* const* texcoords,
                                                    const size_t* num_texcoords, const kzr_int* texcoord_strides,
                                                    const kzr_int* vertex_indices, kzr_int vidx_stride,
                                                    const kzr_int* normal_indices, kzr_int nidx_stride,
                                                    const kzr_int* const* texcoord_indices,
                                                    const kzr_int* tidx_strides, const kzr_int* num_face_vertices,
                                                    size_t num_faces, const kzr_mesh_info* mesh_properties,
                                                    kzr_shape_t* out_mesh)
{
    return RunOperation([&]() -> kzr_status {
        // The result is cleared before the first check, so a host that ignores the status does not
        // go on with an old handle. The context is resolved next because the check of out_mesh
        // names its node in the error.
        ClearOut(out_mesh);
        SGNode* contextNode = RequireContext(context);
        RequireOut(out_mesh, contextNode);
        // The context node holds the graph and the engine until the engine is done.
        const CreationReferences refs = TakeReferences(contextNode, EngineReference::Held);
        if (!refs.activePlugin || !refs.activePlugin->renderer)
            KZR_THROW(KZR_ERROR_INVALID_OBJECT, "No active plugin set", contextNode);

        // The engine validates and keeps the geometry and makes the node; the
        // core hands the arrays over unchanged.
        SGNode* mesh = refs.activePlugin->renderer->CreateMesh(
            vertices, num_vertices, vertex_stride, normals, num_normals, normal_stride, per_vertex_flag,
            num_per_vertex_flags, per_vertex_flag_stride, num_texcoord_layers, texcoords, num_texcoords,
            texcoord_strides, vertex_indices, vidx_stride, normal_indices, nidx_stride, texcoord_indices, tidx_strides,
            num_face_vertices, num_faces, mesh_properties);
        // An engine that answers without a mesh has failed, whatever it says.
        if (!mesh || mesh->type != NodeTypes::Mesh)
            KZR_THROW(KZR_ERROR_INTERNAL_ERROR, "The engine made no mesh", contextNode);
        return Deliver(mesh, out_mesh);
    });
}

// ---- Transforms and motion -------------------------------------------------------------

kzr_status KzrContext::kzrShapeSetTransform_impl(kzr_shape_t shape, kzr_int transpose, const kzr_float* transform)
{
    return RunOperation([&]() -> kzr_status {
        SGNode* node = ShapeNode(shape);
        // The null check has to precede the finiteness check, which reads all 16 floats. The
        // matrix is stored after both, so a refused transform leaves the old one in place.
        RequireArray(transform, 16);
        RequireFiniteMatrix(transform, node);
        return StoreAndNotify(node, KZR_SHAPE_TRANSFORM, ReadMatrix(transform, transpose));
    });
}

// The axis is tested for length but not normalised: (0, 0, 2) is stored with length 2, while (0,
// 0, 0.0005) is refused as too short to give a direction. The angle takes no part in the test, so
// an angle of 0 is accepted with a proper axis.
kzr_status KzrContext::kzrShapeSetAngularMotion_impl(kzr_shape_t shape, kzr_float x, kzr_float y, kzr_float z,
                                                     kzr_float w)
{
    return RunOperation([&]() -> kzr_status {
        SGNode* node = ShapeNode(shape);
        // (x, y, z) is the rotation axis and w the angle, both passed on as given.
        if (std::sqrt(x * x + y * y + z * z) < kMinimumRotationAxis)
            KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "", node);
        return StoreAndNotify(node, KZR_SHAPE_ANGULAR_MOTION, float3(x, y, z, w));
    });
}

kzr_status KzrContext::kzrShapeSetMotionTransform_impl(kzr_shape_t shape, kzr_int transpose,
                                                       const kzr_float* transform, kzr_uint time_index)
{
    return RunOperation([&]() -> kzr_status {
        SGNode* node = ShapeNode(shape);
        if (time_index != 1)
            KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "only timeIndex=1 is supported", node);
        RequireArray(transform, 16);
        // The array holds at most one matrix: the transform at time index 1.
        SGMatrixVector& transforms = node->properties.GetProperty<SGMatrixVector>(KZR_SHAPE_MOTION_TRANSFORMS);
        // The input is converted before the array is touched. The first call then appends the
        // matrix and later calls overwrite it, so repeated calls do not make the array grow.
        const matrix m = ReadMatrix(transform, transpose);
        if (transforms.empty())
            transforms.push_back(m);
        else
            transforms.front() = m;
        // The array was edited through a reference, without StoreAndNotify, so marking it dirty
        // and notifying are done by hand. The notification comes last, so whoever reacts to it
        // finds the new matrix already marked as changed.
        node->properties.GetIProperty(KZR_SHAPE_MOTION_TRANSFORMS).SetDirty();
        node->NotifyPropertyChanged(KZR_SHAPE_MOTION_TRANSFORMS);
        return KZR_SUCCESS;
    });
}

// ---- Materials and volumes ------------------------------------------------------------

kzr_status KzrContext::kzrShapeSetMaterial_impl(kzr_shape_t shape, kzr_material_node_t material)
{
    return RunOperation([&]() -> kzr_status {
        SGNode* node = ShapeNode(shape);
        // The material is resolved before anything is stored, so a handle of the wrong type leaves
        // both the shape's material and its per-face array as they were.
        SGNode* materialNode = OptionalOwnNode(material, NodeTypes::MaterialNode);
        // The material is announced first and the emptied per-face array second. When the array is
        // absent or already empty there is just one notification.
        StoreAndNotify(node, KZR_SHAPE_MATERIAL, materialNode);
        // A whole-shape material replaces every per-face assignment.
        if (node->properties.HasProperty(KZR_SHAPE_MATERIALS_PER_FACE) &&
            !node->properties.GetProperty<SGNodeVector>(KZR_SHAPE_MATERIALS_PER_FACE).empty())
            StoreAndNotify(node, KZR_SHAPE_MATERIALS_PER_FACE, SGNodeVector());
        return KZR_SUCCESS;
    });
}

kzr_status KzrContext::kzrShapeSetMaterialFaces_impl(kzr_shape_t shape, kzr_material_node_t material,
                                                     const kzr_int* face_indices, size_t num_faces)
{
    return RunOperation([&]() -> kzr_status {
        SGNode* node = RequireNode(shape);
        SGNode* materialNode = OptionalOwnNode(material, NodeTypes::MaterialNode);
        RequireArray(face_indices, num_faces);
        // Must run before InheritedFaceMaterials, because it rejects an instance without a base
        // shape. It also gives the index limit for a shape whose per-face array is still empty.
        const uint64_t faceCount = FaceCountOf(node);

        // Every index is checked before anything changes: a call either
        // assigns all its faces and notifies once, or changes nothing.
        SGPropertySet& properties = node->properties;
        if (node->type == NodeTypes::Instance && !properties.HasProperty(KZR_SHAPE_MATERIALS_PER_FACE)) {
            // The instance's first per-face call: it starts from what its base
            // shape shows.
            SGNodeVector faces = InheritedFaceMaterials(node, faceCount);
            // The work is done on a local vector. If an index is refused, the vector is dropped
            // and the instance still lacks the property, so its next per-face call inherits from
            // the base again.
            RequireFaceIndices(face_indices, num_faces, faces.size(), node);
            AssignFaces(faces, materialNode, face_indices, num_faces);
            properties.AddProperty(KZR_SHAPE_MATERIALS_PER_FACE, std::move(faces));
        } else {
            SGNodeVector& faces = properties.GetProperty<SGNodeVector>(KZR_SHAPE_MATERIALS_PER_FACE);
            // An empty array means that no face has its own material, so the indices are held
            // against the face count it is about to get. For six faces and indices {2, 5}, both
            // pass, the array grows to six nulls and slots 2 and 5 are set. An array with entries
            // is held against its real length, which bounds the writes.
            RequireFaceIndices(face_indices, num_faces, faces.empty() ? faceCount : faces.size(), node);
            // An instance whose array was emptied by kzrShapeSetMaterial also comes here, as the
            // property still exists. Its slots then start as null and do not inherit the base
            // shape's per-face materials again.
            if (faces.empty())
                faces.resize(faceCount, nullptr);
            AssignFaces(faces, materialNode, face_indices, num_faces);
        }
        // Reached from both branches, since neither used StoreAndNotify. Marking the array dirty
        // comes before the notification below.
        properties.GetIProperty(KZR_SHAPE_MATERIALS_PER_FACE).SetDirty();

        // The record points at the host's index array and lives on this stack, so a receiver must
        // copy whatever it needs after the notification returns. It carries this call's faces
        // alone; the complete assignment is in the property.
        MaterialFacesChange change{face_indices, static_cast<uint64_t>(num_faces), materialNode};
        node->NotifyPropertyChanged(KZR_SHAPE_MATERIALS_PER_FACE, &change);
        return KZR_SUCCESS;
    });
}

kzr_status KzrContext::kzrShapeSetVolumeMaterial_impl(kzr_shape_t shape, kzr_material_node_t material)
{
    return RunOperation([&]() -> kzr_status {
        SGNode* node = ShapeNode(shape);
        return StoreAndNotify(node, KZR_SHAPE_VOLUME_MATERIAL, OptionalOwnNode(material, NodeTypes::MaterialNode));
    });
}

kzr_status KzrContext::kzrShapeSetDisplacementMaterial_impl(kzr_shape_t shape, kzr_material_node_t material)
{
    return RunOperation([&]() -> kzr_status {
        SGNode* node = ShapeNode(shape);
        return StoreAndNotify(node, KZR_SHAPE_DISPLACEMENT_MATERIAL, OptionalOwnNode(material, NodeTypes::MaterialNode));
    });
}

kzr_status KzrContext::kzrShapeSetHeteroVolume_impl(kzr_shape_t shape, kzr_hetero_volume_t volume)
{
    return RunOperation([&]() -> kzr_status {
        SGNode* node = ShapeNode(shape);
        return StoreAndNotify(node, KZR_SHAPE_HETERO_VOLUME, OptionalOwnNode(volume, NodeTypes::HeteroVolume));
    });
}

// ---- Per-vertex values ---------------------------------------------------------------

kzr_status KzrContext::kzrShapeSetVertexValue_impl(kzr_shape_t shape, kzr_int set_index, const kzr_int* indices,
                                                   const kzr_float* values, kzr_int count)
{
    return RunOperation([&]() -> kzr_status {
        SGNode* node = RequireNode(shape);
        // The cast lets one comparison cover both ends: -1 becomes 4294967295 and is refused like
        // 4, leaving 0 to 3.
        if (static_cast<uint32_t>(set_index) > 3)
            KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "invalid setIndex", node);
        // A negative count is treated as zero. Null arrays are then allowed and the map stays as
        // it is, though the property is still marked dirty and the engines are still notified.
        const uint64_t valueCount = count > 0 ? static_cast<uint64_t>(count) : 0;
        RequireArray(indices, valueCount);
        RequireArray(values, valueCount);

        const uint32_t key = KZR_SHAPE_PER_VERTEX_VALUE0 + static_cast<uint32_t>(set_index);
        SGIntFloatMap& map = node->properties.GetProperty<SGIntFloatMap>(key);
        // Room for every new index first, so that running out of memory
        // leaves the map as it was.
        ObrinSG::ReserveSafely(map, map.size() + valueCount);
        // An index already in the map gets the new value, and within one call the last entry wins:
        // indices {4, 4} with values {0.1, 0.9} leave 0.9 at index 4. Indices from earlier calls
        // that are not listed keep their values.
        for (uint64_t i = 0; i < valueCount; ++i)
            map.insert_or_assign(indices[i], values[i]);
        node->properties.GetIProperty(key).SetDirty();

        // Describes just the entries of this call, by pointers to the host's arrays that are
        // borrowed for the notification. The merged values are in the map.
        VertexValueChange change{indices, values, count};
        node->NotifyPropertyChanged(key, &change);
        return KZR_SUCCESS;
    });
}

// ---- Subdivision and displacement ------------------------------------------------------

kzr_status KzrContext::kzrShapeSetSubdivisionBoundaryInterop_impl(kzr_shape_t shape,
                                                                  kzr_subdiv_boundary_interfop_type type)
{
    return RunOperation([&]() -> kzr_status {
        // Stored unchecked. A C host may pass any 32-bit value, so the bits
        // are read rather than the enumeration, which holds only a few.
        SGUInt value = 0;
        // The copy below reads as many bytes as the SGUInt holds. Should the enumeration ever get
        // another underlying size, the build stops here instead of the copy reading past it or
        // dropping bits.
        static_assert(sizeof type == sizeof value);
        std::memcpy(&value, &type, sizeof value);
        return StoreAndNotify(ShapeNode(shape), KZR_SHAPE_SUBDIVISION_BOUNDARYINTEROP, value);
    });
}

kzr_status KzrContext::kzrShapeAutoAdaptSubdivisionFactor_impl(kzr_shape_t shape, kzr_framebuffer_t frame_buffer,
                                                               kzr_camera_t camera, kzr_int factor)
{
    return RunOperation([&]() -> kzr_status {
        // All three handles are checked as nodes before the type of any is tested, so a handle
        // that is no node is reported ahead of a type mismatch in an earlier argument.
        RequireNode(shape);
        RequireNode(frame_buffer);
        RequireNode(camera);
        SGNode* shapeNode = ShapeNode(shape);
        SGNode* frameBufferNode = RequireOwnNode(frame_buffer, NodeTypes::FrameBuffer);
        SGNode* cameraNode = RequireOwnNode(camera, NodeTypes::Camera);
        const SGRendererHolder holder = GetActivePlugin();
        if (!holder || !holder->renderer)
            KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "No active compute API set", shapeNode);
        // The engine takes the camera before the frame buffer.
        holder->renderer->AdaptSubdiv(shapeNode, cameraNode, frameBufferNode, factor);
        // Nothing was stored on the shape here and no change was announced by this entry; the call
        // goes straight to the engine, unlike the value setters.
        return KZR_SUCCESS;
    });
}

// ---- Setters that store one value ---------------------------------------------------------

// (entry, value parameters, key, stored value): the shape is checked, the value stored under the
// key and the engines told.
#define KZR_SHAPE_VALUE_SETTERS(X) \
    X(kzrShapeSetLinearMotion, (kzr_float x, kzr_float y, kzr_float z),                                             \
      KZR_SHAPE_LINEAR_MOTION, float3(x, y, z, 0.0f))                                                               \
    X(kzrShapeSetScaleMotion, (kzr_float x, kzr_float y, kzr_float z),                                              \
      KZR_SHAPE_SCALE_MOTION, float3(x, y, z, 1.0f))                                                                \
    X(kzrShapeSetMotionTransformCount, (kzr_uint transform_count),                                                  \
      KZR_SHAPE_MOTION_TRANSFORMS_COUNT, SGUInt(transform_count))                                                   \
    X(kzrShapeSetSubdivisionFactor, (kzr_uint factor), KZR_SHAPE_SUBDIVISION_FACTOR, SGUInt(factor)) \
    X(kzrShapeSetSubdivisionAutoRatioCap, (kzr_float auto_ratio_cap),                                               \
      KZR_SHAPE_SUBDIVISION_AUTO_RATIO_CAP, float(auto_ratio_cap))                                                  \
    X(kzrShapeSetSubdivisionCreaseWeight, (kzr_float weight), KZR_SHAPE_SUBDIVISION_CREASEWEIGHT, float(weight)) \
    X(kzrShapeSetDisplacementScale, (kzr_float min_scale, kzr_float max_scale),                                     \
      KZR_SHAPE_DISPLACEMENT_SCALE, float2(min_scale, max_scale))                                                   \
    X(kzrShapeSetObjectGroupID, (kzr_uint object_group_id), KZR_SHAPE_OBJECT_GROUP_ID, SGUInt(object_group_id)) \
    X(kzrShapeSetObjectID, (kzr_uint object_id), KZR_SHAPE_OBJECT_ID, SGUInt(object_id)) \
    X(kzrShapeSetLightGroupID, (kzr_uint light_group_id), KZR_SHAPE_LIGHT_GROUP_ID, SGUInt(light_group_id)) \
    X(kzrShapeSetLayerMask, (kzr_uint layer_mask), KZR_SHAPE_LAYER_MASK, SGUInt(layer_mask)) \
    X(kzrShapeSetShadowCatcher, (kzr_int shadow_catcher), KZR_SHAPE_SHADOW_CATCHER_FLAG, SGInt(shadow_catcher)) \
    X(kzrShapeSetReflectionCatcher, (kzr_int reflection_catcher),                                                   \
      KZR_SHAPE_REFLECTION_CATCHER_FLAG, SGInt(reflection_catcher))                                                 \
    X(kzrShapeMarkStatic, (kzr_int mark_static), kShapeStatic, SGInt(mark_static))

// Each parameter list travels through the table in parentheses so that its commas do not split it
// into several macro arguments. This strips them again, and it is variadic because the list inside
// may hold several parameters.
#define KZR_UNPARENTHESISE(...) __VA_ARGS__
// The value is pasted in as an expression and evaluated inside the lambda, where the parameter
// names of the entry are in scope. The names in a table row's value must therefore match those in
// its parameter list.
#define KZR_SHAPE_VALUE_SETTER(entry, params, key, value)                                                \
    kzr_status KzrContext::entry##_impl(kzr_shape_t shape, KZR_UNPARENTHESISE params)                    \
    {                                                                                                    \
        return RunOperation([&]() -> kzr_status { return StoreAndNotify(ShapeNode(shape), key, value); }); \
    }
// Expands each row into one member function definition. A new row also needs a matching
// declaration in KzrContext, or the definition does not compile.
KZR_SHAPE_VALUE_SETTERS(KZR_SHAPE_VALUE_SETTER)
#undef KZR_SHAPE_VALUE_SETTER
#undef KZR_UNPARENTHESISE

// ---- Visibility ---------------------------------------------------------------------

kzr_status KzrContext::kzrShapeSetVisibilityFlag_impl(kzr_shape_t shape, kzr_shape_info flag, kzr_int visible)
{
    return RunOperation([&]() -> kzr_status { return SetVisibilityFlag(shape, flag, visible); });
}

kzr_status KzrContext::kzrShapeSetVisibility_impl(kzr_shape_t shape, kzr_int visible)
{
    return RunOperation([&]() -> kzr_status { return SetVisibilityFlags(shape, kVisibilityFlags, visible); });
}

kzr_status KzrContext::kzrShapeSetVisibilityInSpecular_impl(kzr_shape_t shape, kzr_int visible)
{
    return RunOperation([&]() -> kzr_status { return SetVisibilityFlags(shape, kSpecularVisibilityFlags, visible); });
}

// ---- Queries ----------------------------------------------------------------------------

kzr_status KzrContext::kzrShapeGetInfo_impl(kzr_shape_t shape, kzr_shape_info key, size_t size, void* data,
                                            size_t* size_ret)
{
    return RunOperation([&]() -> kzr_status {
        AnswerShapeInfo(ShapeNode(shape), key, size, data, size_ret);
        return KZR_SUCCESS;
    });
}

kzr_status KzrContext::kzrMeshGetInfo_impl(kzr_shape_t shape, kzr_mesh_info key, size_t size, void* data,
                                           size_t* size_ret)
{
    return RunOperation([&]() -> kzr_status {
        SGNode* node = ShapeNode(shape);

        // The engine answers first whatever it computes itself.
        const SGRendererHolder holder = GetActivePlugin();
        if (holder && holder->renderer) {
            // A size of 0 means that the engine does not answer this key, and the query falls
            // through to the node's properties. The same happens when no engine is active.
            const size_t engineSize = holder->renderer->GetInfoSize(node, key);
            if (engineSize != 0) {
                // Stored ahead of the buffer check, unlike in AnswerShapeInfo. If the engine needs
                // 64 bytes and the host offers 16, the call fails but still tells the host that 64
                // are needed. With null data it ends as a plain size query.
                StoreInfoSize(engineSize, size_ret);
                if (data) {
                    if (size < engineSize)
                        KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "", node);
                    holder->renderer->GetInfo(node, key, data, size);
                }
                return KZR_SUCCESS;
            }
        }

        // Only a mesh holds the geometry (an instance has no KZR_MESH_UV_DIM).
        if (!node->properties.HasProperty(key) || !node->properties.HasProperty(KZR_MESH_UV_DIM))
            throw ObrinSG::property_not_found_error();
        if (IsMeshDataKey(key)) {
            AnswerMeshData(node, key, size, data, size_ret);
            return KZR_SUCCESS;
        }
        // Any other key as the shape query answers it, but a refusal comes
        // with its status alone.
        try {
            // Errors are rethrown with the status they stand for but an empty message. Exceptions
            // of other types, such as a failed allocation, are not caught here and go on to
            // RunOperation.
            AnswerShapeInfo(node, key, size, data, size_ret);
        } catch (const ObException& e) {
            KZR_THROW(e.GetErrorCode(), "", node);
        } catch (const ObrinSG::property_not_found_error&) {
            KZR_THROW(KZR_ERROR_UNSUPPORTED, "", node);
        } catch (const ObrinSG::property_type_error&) {
            KZR_THROW(KZR_ERROR_INVALID_PARAMETER_TYPE, "", node);
        }
        return KZR_SUCCESS;
    });
}

kzr_status KzrContext::kzrInstanceGetBaseShape_impl(kzr_shape_t shape, kzr_shape_t* out_base_shape)
{
    return RunOperation([&]() -> kzr_status {
        SGNode* node = ShapeNode(shape);
        // The base is read before the result pointer is checked, so a failing lookup is reported
        // ahead of a null pointer. The handle written is a bare cast of the stored pointer, with
        // no reference taken here, and it is null when the instance has no base.
        SGNode* base = node->properties.GetProperty<SGNode*>(KZR_INSTANCE_BASE_SHAPE);
        if (!out_base_shape)
            KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "null result pointer", node);
        *out_base_shape = HandleOf<kzr_shape_t>(base);
        return KZR_SUCCESS;
    });
}
