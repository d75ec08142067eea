/*
 * Carries out keyed set and get calls on scene objects that arrive as untyped handles. The handle
 * calls read the node type first, return false when it is not one they serve, and otherwise hash
 * the key to choose a setter on the light, texture or shape. The longest path is setPtrSet handing
 * a polygon mesh to setPolygonMeshArrays, which copies strided caller data into the mesh and then
 * passes on the face indices, reversed when the winding disagrees with the normals. Vertices and
 * normals must be stored before that comparison, because it reads them back from the mesh.
 */
#include "Core/KzrBackendObjectKeys.h"
#include "Core/CurveShape.h"

#include "Common/KeyHash.h"
#include "Common/LogWriter.h"
#include "Core/EnvLight.h"
#include "Core/InstancedShape.h"
#include "Core/KzrBackend.h"
#include "Core/KzrBackendException.h"
#include "Core/LightBase.h"
#include "Core/PolygonMesh.h"
#include "Core/ShapeBase.h"
#include "Core/TextureUploadJob.h"
#include "Material/MaterialSystem/PrincipledMaterial.h"
#include "Material/Texture/TextureBase.h"

#include <Base/Node.h>
#include <Base/NodeType.h>
#include <Math/VectorMath.h>

#include <cstring>
#include <vector>

namespace TarnelNext
{
namespace BackendObjectKeys
{
namespace
{
// Being constexpr lets the hashes serve as case labels, so two keys of one switch that hashed
// alike would stop the build instead of sharing a branch.
constexpr uint32_t h(const char* key)
{
    return keyHash(key);
}

// Handles are read as Tarnel::Node pointers, which is why the casts below go from void to Node
// first and only then to the derived class; a direct cast would skip any pointer adjustment. The
// -1 for null lets callers compare kinds without a null test of their own.
int32_t kindOf(const void* handle)
{
    return handle ? static_cast<const Tarnel::Node*>(handle)->getType() : -1;
}


// Caller data is stepped through in bytes, so a float may lie at an unaligned address; copying it
// out avoids a misaligned read.
float readFloat(const unsigned char* p)
{
    float v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The stride is in bytes, not elements: with stride 12, index 2 is read at byte 24, while packed
// indices have stride 4. The product is formed in 64 bits so that it does not overflow on large
// arrays.
int32_t readIndex(const int32_t* base, int32_t stride, uint64_t k)
{
    int32_t v;
    std::memcpy(&v, reinterpret_cast<const unsigned char*>(base) + k * uint64_t(stride), sizeof v);
    return v;
}

// The once-per-process key of the winding message.
constexpr int32_t kWindingLogKey = 0x57494E44;

// True when the geometric normal of face 0 points away from all three of
// its stored normals (as the mesh holds them, in half precision). Indices
// outside their arrays skip the check; setIndices refuses them.
bool windingDisagrees(PolygonMesh& mesh, const int32_t* vertexIndices, int32_t vertexStride,
                      const int32_t* normalIndices, int32_t normalStride, uint64_t vertexCount, uint64_t normalCount)
{
    Tarnel::float4 p[3];
    Tarnel::float4 n[3];
    // Three corners are enough for a plane, so a quad is judged by its first three corners.
    for (uint64_t c = 0; c < 3; ++c)
    {
        const int32_t vi = readIndex(vertexIndices, vertexStride, c);
        const int32_t ni = readIndex(normalIndices, normalStride, c);
        if (vi < 0 || uint64_t(vi) >= vertexCount || ni < 0 || uint64_t(ni) >= normalCount)
            return false;
        const auto& v = mesh.vertices();
        p[c] = {v[3 * uint64_t(vi)], v[3 * uint64_t(vi) + 1], v[3 * uint64_t(vi) + 2], 0.0f};
        // In this scope h is the normals array and hides the key hash function of the same name.
        const auto& h = mesh.normals();
        n[c] = {float(h[3 * uint64_t(ni)]), float(h[3 * uint64_t(ni) + 1]), float(h[3 * uint64_t(ni) + 2]), 0.0f};
    }
    Tarnel::float4 g = Tarnel::cross3(p[1] - p[0], p[2] - p[0]);
    const float l = Tarnel::length3(g);
    // A face without area keeps a zero normal. Its dot products are then 0, which the test below
    // counts as agreement, so such a face causes no flip.
    if (l != 0.0f)
        g = g * (1.0f / l);
    // One normal on the same side, or at a right angle, is enough to keep the caller's order: dot
    // products of -0.9, -0.8 and 0.1 give false.
    for (const Tarnel::float4& normal : n)
        if (Tarnel::dot3(g, normal) >= 0.0f)
            return false;
    return true;
}

// The indices of every face in reverse order, packed.
std::vector<int32_t> reversedFaces(const int32_t* indices, int32_t stride, const int32_t* corners, int32_t faces)
{
    // With corner counts 3 and 4, the indices 0 1 2 and 3 4 5 6 become 2 1 0 and 6 5 4 3. The
    // faces keep their places, so the same corner array also describes the result.
    std::vector<int32_t> out;
    uint64_t k = 0;
    for (int32_t f = 0; f < faces; ++f)
    {
        const int32_t n = corners[f];
        if (n != 3 && n != 4)
            TNN_BACKEND_THROW();
        for (int32_t c = n - 1; c >= 0; --c)
            out.push_back(readIndex(indices, stride, k + uint64_t(c)));
        // The start of each face is the sum of the corner counts before it, so one wrong count
        // would shift every later face.
        k += uint64_t(n);
    }
    return out;
}
} // namespace

// A handle that is not a light gives false, while an unknown key on a light throws. Intensity uses
// all four values; the other setters use x alone.
bool setF4(void* handle, const char* key, float x, float y, float z, float w)
{
    if (kindOf(handle) != KzrBackend::Light)
        return false;
    auto* light = static_cast<LightBase*>(static_cast<Tarnel::Node*>(handle));
    switch (keyHash(key))
    {
    case h("intensity"): light->setIntensity({x, y, z, w}); return true;
    case h("radius"): light->setRadius(x); return true;
    case h("angle"): light->setAngle(x); return true;
    case h("angleofprojection"): light->setAngleOfProjection(x); return true;
    case h("fallOffAngle"): return true;
    default: TNN_BACKEND_THROW();
    }
}

bool setI(void* handle, const char* key, int value)
{
    if (kindOf(handle) != KzrBackend::Texture)
        return false;
    auto* texture = static_cast<TextureBase*>(static_cast<Tarnel::Node*>(handle));
    switch (keyHash(key))
    {
    case h("compression"): texture->setCompressed(value != 0); return true;
    // Only 1 switches mipmapping on; other values are accepted and leave the flag as it was.
    case h("mipmap"):
        if (value == 1)
            texture->setMipmapped(true);
        return true;
    case h("indexed"): texture->setIndexed(value != 0); return true;
    // For any other key the value picks the flag: 4 marks the texture indexed, 2 marks it
    // compressed. Neither flag can be switched off this way.
    default:
        if (value == 4)
            texture->setIndexed(true);
        else if (value == 2)
            texture->setCompressed(true);
        else
            TNN_BACKEND_THROW();
        return true;
    }
}

// Lights try the override keys before the texture keys, and that order matters: an override's
// value is itself a light and would fail the texture check further down. A null value passes both
// checks and is handed to the setter as null.
bool setN(void* handle, const char* key, void* value)
{
    const int32_t kind = kindOf(handle);
    if (kind == KzrBackend::Shape)
    {
        if (keyHash(key) != h("material"))
            TNN_BACKEND_THROW();
        void* material = value;
        // The shape is given the root node of a principled material, not the material object. The
        // dynamic_cast leaves other nodes of this type as they are.
        if (kindOf(value) == Tarnel::NODE_MATERIAL_DESC)
            if (auto* principled = dynamic_cast<PrincipledMaterial*>(static_cast<Tarnel::Node*>(value)))
                material = principled->getRootNode();
        static_cast<ShapeBase*>(static_cast<Tarnel::Node*>(handle))->setMaterial(material);
        return true;
    }
    if (kind != KzrBackend::Light)
        return false;
    auto* light = static_cast<LightBase*>(static_cast<Tarnel::Node*>(handle));
    const bool environment = light->getLightType() == Tarnel::LIGHT_IBL;
    const uint32_t hash = keyHash(key);
    // The override slots of an environment light, in slot order 1 to 4.
    static constexpr uint32_t kOverrideKeys[] = {h("background"), h("reflection"), h("refraction"),
                                                 h("transparent")};
    // The array index starts at 0 and the slot at 1, so "refraction", at index 2, goes to slot 3.
    for (uint32_t slot = 0; slot < 4; ++slot)
        if (hash == kOverrideKeys[slot])
        {
            auto* other = static_cast<LightBase*>(static_cast<Tarnel::Node*>(value));
            // The kind is tested first because getLightType may be called only once the value is
            // known to be a light.
            if (value && (kindOf(value) != KzrBackend::Light || other->getLightType() != Tarnel::LIGHT_IBL))
                TNN_BACKEND_THROW();
            // A light of another type accepts the key without effect, but its value has still been
            // checked.
            if (environment)
                static_cast<EnvLight*>(light)->setOverride(slot + 1, static_cast<EnvLight*>(other));
            return true;
        }
    if (value && kindOf(value) != KzrBackend::Texture)
        TNN_BACKEND_THROW();
    auto* texture = static_cast<TextureBase*>(static_cast<Tarnel::Node*>(value));
    switch (hash)
    {
    case h("ies"): light->setIesTexture(texture); return true;
    case h("texture"):
        if (environment)
            static_cast<EnvLight*>(light)->setTexture(texture);
        return true;
    default: TNN_BACKEND_THROW();
    }
}

// The checks on counts, required arrays and strides run before the mesh is touched. A throw after
// them, from a failed resize or a face that is neither triangle nor quad, leaves the mesh partly
// filled.
void setPolygonMeshArrays(PolygonMesh& mesh, const void** items, const int* counts)
{
    // Without strides nothing is sent; an empty mesh may leave its arrays
    // out, a mesh with vertices or faces may not.
    if (!items || !items[0])
        return;
    if (!counts)
        TNN_BACKEND_THROW();
    for (int i = 1; i < 11; ++i)
        if (counts[i] < 0)
            TNN_BACKEND_THROW();
    // Vertex indices and corner counts become required as soon as there is a face; normals,
    // texture coordinates and their indices stay optional.
    if ((!items[1] && counts[1] > 0) || ((!items[7] || !items[10]) && counts[10] > 0))
        TNN_BACKEND_THROW();
    // In order, these are the byte strides of positions, normals, all texture coordinate forms,
    // vertex indices, normal indices and texture coordinate indices.
    int32_t strides[6];
    std::memcpy(strides, items[0], sizeof strides);
    for (const int32_t stride : strides)
        if (stride < 0)
            TNN_BACKEND_THROW();

    const auto* positions = static_cast<const unsigned char*>(items[1]);
    // The count is in floats, so 12 floats make 4 vertices; the division drops an incomplete last
    // vertex.
    const uint64_t vertexCount = uint64_t(counts[1]) / 3;
    auto& vertices = mesh.vertices();
    if (!vertices.setSize(3 * vertexCount, false))
        TNN_BACKEND_THROW();
    for (uint64_t i = 0; i < vertexCount; ++i)
        for (int c = 0; c < 3; ++c)
            vertices[3 * i + c] = readFloat(positions + i * uint64_t(strides[0]) + 4 * c);

    const auto* normalData = static_cast<const unsigned char*>(items[2]);
    // Without a normal array the count is 0, and the resize below then empties the mesh's normals,
    // so a mesh that is sent again keeps none of its old ones.
    const uint64_t normalCount = normalData ? uint64_t(counts[2]) / 3 : 0;
    auto& normals = mesh.normals();
    if (!normals.setSize(3 * normalCount, false))
        TNN_BACKEND_THROW();
    for (uint64_t i = 0; i < normalCount; ++i)
        for (int c = 0; c < 3; ++c)
            normals[3 * i + c] = Tarnel::half(readFloat(normalData + i * uint64_t(strides[1]) + 4 * c));

    // Texture coordinates: the two-float forms of sets 0 and 1 (entries 3
    // and 5), then the three-float forms (4 and 6), which win for a set given
    // in both.
    for (const uint32_t width : {2u, 3u})
        for (uint32_t set = 0; set < 2; ++set)
        {
            // Set 1 in its three-float form gives 3 + 2 + 1 = 6. All four entries are stepped
            // through with the same stride.
            const int entry = 3 + 2 * int(set) + (width == 3 ? 1 : 0);
            const auto* data = static_cast<const unsigned char*>(items[entry]);
            if (!data)
                continue;
            const uint64_t n = uint64_t(counts[entry]) / width;
            mesh.setNUvs(static_cast<uint32_t>(n));
            for (uint64_t i = 0; i < n; ++i)
            {
                const unsigned char* uv = data + i * uint64_t(strides[2]);
                mesh.setUv(readFloat(uv), readFloat(uv + 4), width == 3 ? readFloat(uv + 8) : 0.0f,
                           static_cast<uint32_t>(i), set);
            }
        }

    const auto* corners = static_cast<const int32_t*>(items[10]);
    const int32_t faces = counts[10];
    const bool normalIndices = items[8] && counts[8];
    const bool uvIndices = items[9] && counts[9];
    const int32_t* indexArrays[3] = {static_cast<const int32_t*>(items[7]), static_cast<const int32_t*>(items[8]),
                                     static_cast<const int32_t*>(items[9])};
    int32_t indexStrides[3] = {strides[3], strides[4], strides[5]};
    // These vectors own the reversed copies that indexArrays may point into, so they must live
    // until the last setIndices call.
    std::vector<int32_t> flipped[3];
    // The comparison needs both normals and normal indices; without either, the caller's winding
    // is kept.
    if (normalData && normalIndices && faces > 0 &&
        windingDisagrees(mesh, indexArrays[0], strides[3], indexArrays[1], strides[4], vertexCount, normalCount))
    {
        LogWriter::getInstance().printOnce(kWindingLogKey, Tarnel::LOG_DEBUG,
                                           "Winding order flipping was detected. it causes worse loading time. "
                                           "It'd be good to flip before API call.\n");
        for (int type = 0; type < 3; ++type)
        {
            // Normal indices need no such test, because the enclosing branch already requires
            // them.
            if (type == 2 && !uvIndices)
                continue;
            flipped[type] = reversedFaces(indexArrays[type], indexStrides[type], corners, faces);
            indexArrays[type] = flipped[type].data();
            // The reversed copy is packed, so the caller's stride no longer applies to it.
            indexStrides[type] = 4;
        }
    }
    mesh.setIndices(PolygonMesh::INDEX_VTX, indexArrays[0], corners, faces, indexStrides[0]);
    if (normalIndices)
        mesh.setIndices(PolygonMesh::INDEX_NORMAL, indexArrays[1], corners, faces, indexStrides[1]);
    if (uvIndices)
        mesh.setIndices(PolygonMesh::INDEX_UV, indexArrays[2], corners, faces, indexStrides[2]);
}

// The two material keys are handled before the shape type is looked at, so they work on every kind
// of shape. Only after them does the type decide how the arrays are read.
bool setPtrSet(Tarnel::ThreadPool* pool, void* handle, const char* key, const void** items, const int* count)
{
    const int32_t kind = kindOf(handle);
    if (kind == KzrBackend::Texture)
    {
        if (!items || !items[0])
            TNN_BACKEND_THROW();
        return queueTextureUpload(pool, static_cast<TextureBase*>(static_cast<Tarnel::Node*>(handle)), key,
                                  items[0]);
    }
    if (kind != KzrBackend::Shape)
        return false;
    auto* node = static_cast<Tarnel::Node*>(handle);
    auto* shape = static_cast<ShapeBase*>(node);
    const uint32_t hash = keyHash(key);
    if (hash == h("material"))
    {
        if (!items || !count || count[0] == 1)
            TNN_BACKEND_THROW();
        shape->setMaterial(items[0]);
        return true;
    }
    if (hash == h("perfacematerial"))
    {
        // Here items[0] is the one material, items[1] the list of face numbers and count[1] its
        // length. A length of 0 may come with a null list and changes nothing.
        if (!items || !count || count[1] < 0 || (count[1] > 0 && !items[1]))
            TNN_BACKEND_THROW();
        const void* material = items[0];
        if (kindOf(material) == Tarnel::NODE_MATERIAL_DESC)
            if (auto* principled = dynamic_cast<const PrincipledMaterial*>(static_cast<const Tarnel::Node*>(material)))
                material = principled->getRootNode();
        // Each face number is checked by the shape (-12 outside its faces).
        const auto* faces = static_cast<const int32_t*>(items[1]);
        for (int32_t i = 0; i < count[1]; ++i)
            shape->setMaterialFace(material, faces[i]);
        return true;
    }
    // Any other key carries a polygon mesh's arrays; an instance takes its
    // prototype and ignores other keys.
    if (shape->getShapeType() == Tarnel::SHAPE_POLYGON_MESH)
    {
        setPolygonMeshArrays(*static_cast<PolygonMesh*>(shape), items, count);
        return true;
    }
    if (shape->getShapeType() == Tarnel::SHAPE_CURVE)
    {
        setCurveArrays(*static_cast<CurveShape*>(shape), items, count);
        return true;
    }
    if (shape->getShapeType() == Tarnel::SHAPE_INSTANCE)
    {
        if (hash != h("parent"))
            return true;
        // Null items or a null first entry reach setParent as a null prototype; a node that is not
        // a shape is refused before the cast.
        const auto* parent = items ? static_cast<const Tarnel::Node*>(items[0]) : nullptr;
        if (parent && parent->getType() != Tarnel::NODE_SHAPE)
            TNN_BACKEND_THROW();
        static_cast<InstancedShape*>(node)->setParent(static_cast<const ShapeBase*>(parent));
        return true;
    }
    return false;
}

// Unlike the setters, an unknown key gives false here and does not throw. Either output pointer
// may be null when only one side is wanted.
bool getInt2(void* handle, const char* key, int* x, int* y)
{
    if (kindOf(handle) != KzrBackend::Texture || keyHash(key) != h("resolution"))
        return false;
    const int2 res = static_cast<const TextureBase*>(static_cast<const Tarnel::Node*>(handle))->getRes();
    if (x)
        *x = res.x;
    if (y)
        *y = res.y;
    return true;
}
} // namespace BackendObjectKeys
} // namespace TarnelNext
