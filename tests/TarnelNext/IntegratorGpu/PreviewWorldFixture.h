#pragma once

// A world of polygon meshes and a camera, compiled through a GPU integrator
// the way the scene compiles it (WorldGpu::update), then one batch of 16 x 16
// tiles rendered and its tile output read back into frame-pixel order.
#include "../RayCast/RayCastSceneFixture.h"

#include "Common/DeviceExt.h"
#include "Common/NodeFactory.h"
#include "Core/Camera.h"
#include "Core/IntegratorBase.h"
#include "Core/Options.h"
#include "Core/PolygonMesh.h"
#include "Core/Scene.h"
#include "Core/SceneCompiler.h"
#include "Core/WorldGpu.h"
#include "Common/FileCache.h"
#include "Material/MaterialSystem.h"
#include "Material/Texture/TextureBase.h"

#include <kvn/Device.h>
#include <kvn/DeviceUtils.h>

#include <gtest/gtest.h>

#include <memory>
#include <unordered_set>
#include <vector>

namespace nexttest::previewworld
{
using namespace TarnelNext;

// The engine's material system with its default material; nothing to upload
// for textures.
class PreviewMaterials : public MaterialSystem
{
public:
    PreviewMaterials() : MaterialSystem(nullptr, nullptr) {}
    bool compileTexture(const kvn::Device*, const NodeFactory*, Tarnel::DeviceMemManager*, ObjToMemSegment<Node>&,
                        const Tarnel::Array<TextureBase*>&, FileCache*, bool) override
    {
        return true;
    }
};

// (x, y, z) corners of an axis-aligned box; outward quads.
inline std::vector<float> boxCorners(float lo[3], float hi[3])
{
    std::vector<float> v;
    for (int k = 0; k < 8; ++k)
        for (int a = 0; a < 3; ++a) v.push_back((k >> a) & 1 ? hi[a] : lo[a]);
    return v;
}
inline const std::vector<int32_t>& boxQuads()
{
    static const std::vector<int32_t> q = {0, 2, 3, 1, 4, 5, 7, 6, 0, 1, 5, 4, 2, 6, 7, 3, 0, 4, 6, 2, 1, 3, 7, 5};
    return q;
}

struct PreviewWorld
{
    // The wrapper owns the device.
    explicit PreviewWorld(kvn::Device* device) : entry(device) {}
    ~PreviewWorld()
    {
        world.reset();
        for (Node* n : nodes)
            if (n) n->removeReference();
    }

    PolygonMesh* mesh(const std::vector<float>& corners, const std::vector<int32_t>& counts,
                      const std::vector<int32_t>& indices)
    {
        auto* m = dynamic_cast<PolygonMesh*>(factory.create(0, 0));
        if (!m) return nullptr;
        nodes.push_back(m);
        m->vertices().setSize(corners.size());
        for (size_t k = 0; k < corners.size(); ++k) m->vertices()[k] = corners[k];
        m->setIndices(PolygonMesh::INDEX_VTX, indices.data(), counts.data(), int32_t(counts.size()),
                      int32_t(indices.size() / counts.size()));
        m->setUid(uint16_t(nodes.size()));
        m->computeLocalAabb();
        raycasttest::CastScene::buildBvh(m);
        return m;
    }
    // A quad of four corners.
    PolygonMesh* quad(const std::vector<float>& corners) { return mesh(corners, {4}, {0, 1, 2, 3}); }

    // A pinhole at position looking down -z.
    Camera* pinhole(float4 position, float fov)
    {
        camera = dynamic_cast<Camera*>(factory.create(2, 0));
        if (!camera) return nullptr;
        nodes.push_back(camera);
        camera->setTranslation(position, 0);
        camera->setF4("fov", {fov, 0.f, 0.f, 0.f});
        return camera;
    }

    // Compiles the nodes through the integrator.
    bool compile(IntegratorBase& integrator)
    {
        world = std::make_unique<WorldGpu>(&materials, &factory, &entry);
        std::unordered_set<void*> set(nodes.begin(), nodes.end());
        uint32_t counts[WorldBase::kKindCount];
        const WorldBase::NodeList list = SceneCompiler::buildNodeList(set, 0xFFFFFFFFu, counts);
        return world->update(&integrator, &scene, list, counts, 0xFFFFFFFFu, nullptr, nullptr);
    }

    // The tiles of a res x res frame, row after row.
    static std::vector<int2> tilesOf(int res)
    {
        std::vector<int2> tiles;
        for (int y = 0; y < res; y += 16)
            for (int x = 0; x < res; x += 16) tiles.push_back({x, y});
        return tiles;
    }

    // One batch over the whole res x res frame; the tile output in frame
    // pixel order.
    std::vector<float4> render(IntegratorBase& integrator, int res, const Options& options,
                               const IntegratorBase::OptionOverride* override = nullptr)
    {
        std::vector<int2> tiles = tilesOf(res);
        integrator.prepare(camera, world.get());
        integrator.renderTiles(camera, world.get(), {res, res}, {res, res}, tiles.data(), int(tiles.size()), options,
                               override);
        return readTiles(integrator, res, tiles);
    }

    static std::vector<float4> readTiles(IntegratorBase& integrator, int res, const std::vector<int2>& tiles)
    {
        integrator.copyToBackBuffer();
        kvn::Device* d = integrator.getDevice();
        std::vector<half4> area(size_t(IntegratorBase::kTileAreaValues));
        d->copyD2H(area.data(), integrator.getBackBuffer(), int64_t(area.size() * sizeof(half4)), 0, nullptr);
        kvn::DeviceUtils::waitForCompletion(d);
        std::vector<float4> image(size_t(res) * size_t(res));
        for (size_t t = 0; t < tiles.size(); ++t)
            for (int k = 0; k < 256; ++k)
            {
                const int x = tiles[t].x + k % 16, y = tiles[t].y + k / 16;
                if (x >= res || y >= res) continue;
                const half4& h = area[t * 256 + size_t(k)];
                image[size_t(y) * size_t(res) + size_t(x)] = {float(h.x), float(h.y), float(h.z), float(h.w)};
            }
        return image;
    }

    NodeFactory factory;
    PreviewMaterials materials;
    DeviceExt entry;
    Scene scene;
    std::vector<Node*> nodes;
    Camera* camera = nullptr;
    std::unique_ptr<WorldGpu> world;
};
} // namespace nexttest::previewworld
