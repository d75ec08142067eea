#include "Core/KzrBackendObjectKeys.h"

#include "Common/KeyHash.h"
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

#include <cstring>

namespace TarnelNext
{
namespace BackendObjectKeys
{
namespace
{
constexpr uint32_t h(const char* key)
{
    return keyHash(key);
}

int32_t kindOf(const void* handle)
{
    return handle ? static_cast<const Tarnel::Node*>(handle)->getType() : -1;
}


float readFloat(const unsigned char* p)
{
    float v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
} // namespace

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
    case h("mipmap"):
        if (value == 1)
            texture->setMipmapped(true);
        return true;
    case h("indexed"): texture->setIndexed(value != 0); return true;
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

bool setN(void* handle, const char* key, void* value)
{
    const int32_t kind = kindOf(handle);
    if (kind == KzrBackend::Shape)
    {
        if (keyHash(key) != h("material"))
            TNN_BACKEND_THROW();
        void* material = value;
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
    for (uint32_t slot = 0; slot < 4; ++slot)
        if (hash == kOverrideKeys[slot])
        {
            auto* other = static_cast<LightBase*>(static_cast<Tarnel::Node*>(value));
            if (value && (kindOf(value) != KzrBackend::Light || other->getLightType() != Tarnel::LIGHT_IBL))
                TNN_BACKEND_THROW();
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

void setPolygonMeshArrays(PolygonMesh& mesh, const void** items, const int* counts)
{
    if (!items || !counts || !items[0] || !items[1] || !items[7] || !items[10])
        TNN_BACKEND_THROW();
    for (int i = 1; i < 11; ++i)
        if (counts[i] < 0)
            TNN_BACKEND_THROW();
    int32_t strides[6];
    std::memcpy(strides, items[0], sizeof strides);
    for (const int32_t stride : strides)
        if (stride < 0)
            TNN_BACKEND_THROW();

    const auto* positions = static_cast<const unsigned char*>(items[1]);
    const uint64_t vertexCount = uint64_t(counts[1]) / 3;
    auto& vertices = mesh.vertices();
    if (!vertices.setSize(3 * vertexCount, false))
        TNN_BACKEND_THROW();
    for (uint64_t i = 0; i < vertexCount; ++i)
        for (int c = 0; c < 3; ++c)
            vertices[3 * i + c] = readFloat(positions + i * uint64_t(strides[0]) + 4 * c);

    const auto* normalData = static_cast<const unsigned char*>(items[2]);
    const uint64_t normalCount = normalData ? uint64_t(counts[2]) / 3 : 0;
    auto& normals = mesh.normals();
    if (!normals.setSize(3 * normalCount, false))
        TNN_BACKEND_THROW();
    for (uint64_t i = 0; i < normalCount; ++i)
        for (int c = 0; c < 3; ++c)
            normals[3 * i + c] = Tarnel::half(readFloat(normalData + i * uint64_t(strides[1]) + 4 * c));

    // Texture coordinates: set 0 from entry 3 or 4, set 1 from 5 or 6.
    for (uint32_t set = 0; set < 2; ++set)
    {
        const int flatEntry = 3 + 2 * int(set);
        const bool flat = items[flatEntry] != nullptr;
        const int entry = flat ? flatEntry : flatEntry + 1;
        const auto* data = static_cast<const unsigned char*>(items[entry]);
        if (!data)
            continue;
        const uint32_t width = flat ? 2 : 3;
        const uint64_t n = uint64_t(counts[entry]) / width;
        mesh.setNUvs(static_cast<uint32_t>(n));
        for (uint64_t i = 0; i < n; ++i)
        {
            const unsigned char* uv = data + i * uint64_t(strides[2]);
            mesh.setUv(readFloat(uv), readFloat(uv + 4), flat ? 0.0f : readFloat(uv + 8), static_cast<uint32_t>(i),
                       set);
        }
    }

    const auto* corners = static_cast<const int32_t*>(items[10]);
    const int32_t faces = counts[10];
    mesh.setIndices(PolygonMesh::INDEX_VTX, static_cast<const int32_t*>(items[7]), corners, faces, strides[3]);
    if (items[8] && counts[8])
        mesh.setIndices(PolygonMesh::INDEX_NORMAL, static_cast<const int32_t*>(items[8]), corners, faces,
                        strides[4]);
    if (items[9] && counts[9])
        mesh.setIndices(PolygonMesh::INDEX_UV, static_cast<const int32_t*>(items[9]), corners, faces, strides[5]);
}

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
    if (keyHash(key) == h("NO_KEY_??????") && shape->getShapeType() == Tarnel::SHAPE_POLYGON_MESH)
    {
        setPolygonMeshArrays(*static_cast<PolygonMesh*>(shape), items, count);
        return true;
    }
    if (shape->getShapeType() == Tarnel::SHAPE_INSTANCE && keyHash(key) == h("parent"))
    {
        const auto* parent = items ? static_cast<const Tarnel::Node*>(items[0]) : nullptr;
        if (parent && parent->getType() != Tarnel::NODE_SHAPE)
            TNN_BACKEND_THROW();
        static_cast<InstancedShape*>(node)->setParent(static_cast<const ShapeBase*>(parent));
        return true;
    }
    return false;
}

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
