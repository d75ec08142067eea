// Mesh creation through the renderer: the copies of the application arrays,
// their grouping into blocks, the mesh node's properties, and the release of
// the copies when the node is deleted (the leak checker sees a missed or
// double free).
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include <Kaltor.h>
#include <ObException.h>
#include <ObrinSG.h>

#include "engineplugin/MeshArrays.h"
#include "Renderer/BoundContextSupport.h"
#include "Renderer/Renderer.h"
#include "Tarnel/Api.h"

namespace
{
// A context node as the core makes it, in a graph of its own, with a
// renderer bound to it.
class MeshCtx : public tarneltest::BoundContext
{
public:

    // A mesh of the given arrays with the remaining arguments empty.
    SGNode* mesh(const float* vertices, size_t nv, int vs, const float* normals, size_t nn, int ns,
                 const int* indices, int is, const int* faces, size_t nf, const kzr_mesh_info* info = nullptr,
                 int layers = 0, const float* const* uv = nullptr, const size_t* nuv = nullptr,
                 const int* uvs = nullptr)
    {
        return renderer.CreateMesh(vertices, nv, vs, normals, nn, ns, nullptr, 0, 0, layers, uv, nuv, uvs, indices,
                                   is, normals ? indices : nullptr, is, nullptr, nullptr, faces, nf, info);
    }

    template <class T>
    T get(SGNode* n, SGKey key)
    {
        return n->properties.GetProperty<T>(key);
    }

};

int meshErrorCode(const std::function<void()>& call)
{
    try
    {
        call();
    }
    catch (const ObException& e)
    {
        return e.GetErrorCode();
    }
    return 0;
}

TEST(MeshArrayGroups, GroupingFollowsTheByteRanges)
{
    alignas(16) unsigned char buffer[256] = {};
    auto at = [&](size_t offset) { return static_cast<const void*>(buffer + offset); };
    struct Case
    {
        const char* name;
        std::vector<Tarnel::MeshArray> arrays;
        std::vector<size_t> groupSizes; // members per group, in order
    };
    const Case cases[] = {
        {"interleaved records share one block", {{at(0), 12, 24, 4, 0}, {at(12), 12, 24, 4, 1}}, {2}},
        {"a single record only touches", {{at(0), 12, 24, 1, 0}, {at(12), 12, 24, 1, 1}}, {1, 1}},
        {"same pointer joins", {{at(0), 4, 4, 8, 0}, {at(0), 4, 4, 8, 1}, {at(0), 4, 4, 8, 2}}, {3}},
        {"containing range stays apart", {{at(40), 4, 4, 2, 0}, {at(32), 4, 4, 8, 1}}, {1, 1}},
        {"range ending inside joins", {{at(40), 4, 4, 4, 0}, {at(32), 4, 4, 3, 1}}, {2}},
        {"absent arrays stand alone", {{nullptr, 12, 12, 5, 0}, {nullptr, 12, 12, 5, 1}}, {1, 1}},
    };
    for (const Case& c : cases)
    {
        const auto groups = Tarnel::groupMeshArrays(c.arrays, nullptr);
        std::vector<size_t> sizes;
        for (const auto& g : groups)
            sizes.push_back(g.members.size());
        EXPECT_EQ(sizes, c.groupSizes) << c.name;
    }
    // A stride that cannot be addressed is refused before anything is copied.
    const Tarnel::MeshArray huge{at(0), 12, static_cast<uint64_t>(-4), 3, 0};
    EXPECT_THROW(Tarnel::copyMeshArrays({huge}, nullptr), ObException);
}

// Allocations seen by the sanitizer's hooks while `counting` is set.
std::atomic<bool> g_counting{false};
std::atomic<int> g_allocations{0};
void countAllocation(const volatile void*, size_t)
{
    if (g_counting)
        ++g_allocations;
}
void ignoreFree(const volatile void*) {}
} // namespace

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*)) __attribute__((weak));

namespace
{
// The release of copies frees only: it runs in destructors, where a failed
// allocation would end the process. Every grouping's copies are freed
// without one allocation (the leak checker sees a block freed twice or not
// at all).
TEST(MeshArrayGroups, ReleaseFreesWithoutAllocating)
{
    static const bool hooked = __sanitizer_install_malloc_and_free_hooks &&
                               __sanitizer_install_malloc_and_free_hooks(countAllocation, ignoreFree);
    alignas(16) unsigned char buffer[256] = {};
    auto at = [&](size_t offset) { return static_cast<const void*>(buffer + offset); };
    const std::vector<std::vector<Tarnel::MeshArray>> cases = {
        {{at(0), 12, 24, 4, 0}, {at(12), 12, 24, 4, 1}},
        {{at(0), 12, 24, 1, 0}, {at(12), 12, 24, 1, 1}},
        {{at(0), 4, 4, 8, 0}, {at(0), 4, 4, 8, 1}, {at(0), 4, 4, 8, 2}},
        {{at(40), 4, 4, 2, 0}, {at(32), 4, 4, 8, 1}},
        {{at(40), 4, 4, 4, 0}, {at(32), 4, 4, 3, 1}},
        {{at(0), 4, 4, 4, 0}, {at(12), 4, 4, 4, 1}, {at(24), 4, 4, 4, 2}, {at(100), 4, 4, 0, 3}},
        {{nullptr, 12, 12, 5, 0}, {at(8), 12, 12, 0, 1}},
    };
    for (const auto& arrays : cases)
    {
        const std::vector<Tarnel::MeshArray> copies = Tarnel::copyMeshArrays(arrays, nullptr);
        g_allocations = 0;
        g_counting = true;
        Tarnel::freeMeshArrays(copies);
        g_counting = false;
        if (hooked)
        {
            EXPECT_EQ(g_allocations.load(), 0) << arrays.size() << " arrays";
        }
    }
}

TEST(MeshCreation, InterleavedArraysShareOneCopy)
{
    MeshCtx ctx;
    // Three records of position and normal, 24 bytes each.
    float records[18];
    for (int i = 0; i < 18; ++i)
        records[i] = static_cast<float>(i);
    const int indices[] = {0, 1, 2};
    const int faces[] = {3};
    SGNode* mesh = ctx.mesh(records, 3, 24, records + 3, 3, 24, indices, 4, faces, 1);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->type, NodeTypes::Mesh);
    // The engine mesh holds the positions exactly: no copy of them is kept.
    // The normals are copied with the stride they came with.
    EXPECT_EQ(ctx.get<SGFloatPtr>(mesh, KZR_MESH_VERTEX_ARRAY), nullptr);
    auto* normals = ctx.get<SGFloatPtr>(mesh, KZR_MESH_NORMAL_ARRAY);
    ASSERT_NE(normals, nullptr);
    ASSERT_NE(normals, records + 3);
    EXPECT_EQ(std::vector<float>(normals, normals + 15), std::vector<float>(records + 3, records + 18));
    EXPECT_EQ(ctx.get<SGUInt64>(mesh, KZR_MESH_VERTEX_STRIDE), 24u);
    EXPECT_EQ(ctx.get<SGUInt64>(mesh, KZR_MESH_NORMAL_STRIDE), 24u);
    EXPECT_EQ(ctx.get<SGUInt64>(mesh, KZR_MESH_VERTEX_COUNT), 3u);
    // Vertex and normal indices given as one pointer: the face records hold
    // both, and with them the corner counts; the engine answers for them.
    EXPECT_EQ(ctx.get<SGIntPtr>(mesh, KZR_MESH_VERTEX_INDEX_ARRAY), nullptr);
    EXPECT_EQ(ctx.get<SGIntPtr>(mesh, KZR_MESH_NORMAL_INDEX_ARRAY), nullptr);
    EXPECT_EQ(ctx.get<SGIntPtr>(mesh, KZR_MESH_NUM_FACE_VERTICES_ARRAY), nullptr);
    for (SGKey key : {KZR_MESH_VERTEX_INDEX_ARRAY, KZR_MESH_NORMAL_INDEX_ARRAY})
    {
        ASSERT_EQ(ctx.renderer.GetInfoSize(mesh, key), 12u);
        int answer[3] = {};
        ctx.renderer.GetInfo(mesh, key, answer, sizeof answer);
        EXPECT_EQ(std::vector<int>(answer, answer + 3), std::vector<int>(indices, indices + 3));
    }
    int corners = 0;
    ASSERT_EQ(ctx.renderer.GetInfoSize(mesh, KZR_MESH_NUM_FACE_VERTICES_ARRAY), 4u);
    ctx.renderer.GetInfo(mesh, KZR_MESH_NUM_FACE_VERTICES_ARRAY, &corners, sizeof corners);
    EXPECT_EQ(corners, 3);
    EXPECT_EQ(ctx.get<SGFloatPtr>(mesh, KZR_MESH_UV_ARRAY), nullptr);
    EXPECT_EQ(ctx.get<SGUInt64>(mesh, KZR_MESH_POLYGON_COUNT), 1u);
    EXPECT_EQ(ctx.get<SGUInt>(mesh, KZR_MESH_UV_DIM), 2u);
    EXPECT_EQ(ctx.get<SGNode*>(mesh, KZR_NODE_CONTEXT), &ctx.node);
    EXPECT_EQ(ctx.get<SGUInt>(mesh, KZR_OBJECT_UNIQUE_ID), ctx.graph->lastUniqueId);
    EXPECT_EQ(ctx.get<SGraphPtr>(mesh, KZR_NODE_SCENE_GRAPH), ctx.graph);

    // Deleting frees the copies once and clears the array properties.
    std::vector<SGKey> notices;
    mesh->onPropertyChanged = [&](SGNode*, const SGKey& key, void*) { notices.push_back(key); };
    ctx.graph->DeleteNode(mesh);
    const std::vector<SGKey> expected = {KZR_MESH_VERTEX_ARRAY,       KZR_MESH_NORMAL_ARRAY,
                                         KZR_MESH_UV_ARRAY,           KZR_MESH_UV2_ARRAY,
                                         KZR_MESH_VERTEX_INDEX_ARRAY, KZR_MESH_NORMAL_INDEX_ARRAY,
                                         KZR_MESH_UV_INDEX_ARRAY,     KZR_MESH_UV2_INDEX_ARRAY,
                                         KZR_MESH_NUM_FACE_VERTICES_ARRAY};
    EXPECT_EQ(notices, expected);
}

TEST(MeshCreation, SingleRecordIsCopiedAndAbsentArraysStayAbsent)
{
    MeshCtx ctx;
    const float record[6] = {1, 2, 3, 4, 5, 6};
    const int idx[3] = {0, 0, 0};
    const int faces[1] = {3};
    SGNode* mesh = ctx.mesh(record, 1, 24, record + 3, 1, 24, idx, 4, faces, 1);
    auto* normals = ctx.get<SGFloatPtr>(mesh, KZR_MESH_NORMAL_ARRAY);
    EXPECT_NE(normals, record + 3);
    EXPECT_EQ(normals[2], 6.0f);

    // Absent normals keep the schema defaults.
    SGNode* bare = ctx.mesh(record, 1, 12, nullptr, 0, 0, idx, 4, faces, 1);
    EXPECT_EQ(ctx.get<SGFloatPtr>(bare, KZR_MESH_NORMAL_ARRAY), nullptr);
    EXPECT_EQ(ctx.get<SGUInt64>(bare, KZR_MESH_NORMAL_STRIDE), 0u);
    // The face records answer for the corner counts, the positions and the
    // position indices.
    EXPECT_EQ(ctx.get<SGIntPtr>(bare, KZR_MESH_NUM_FACE_VERTICES_ARRAY), nullptr);
    EXPECT_EQ(ctx.renderer.GetInfoSize(bare, KZR_MESH_NUM_FACE_VERTICES_ARRAY), 4u);
    EXPECT_EQ(ctx.renderer.GetInfoSize(bare, KZR_MESH_VERTEX_INDEX_ARRAY), 12u);
    // An absent array is no held one: the core answers it (as empty).
    EXPECT_EQ(ctx.renderer.GetInfoSize(bare, KZR_MESH_NORMAL_INDEX_ARRAY), 0u);
    EXPECT_EQ(ctx.renderer.GetInfoSize(bare, KZR_MESH_UV_INDEX_ARRAY), 0u);
    ctx.graph->DeleteNode(mesh);
    ctx.graph->DeleteNode(bare);
}

TEST(MeshCreation, IndicesTheFacesDoNotReproduceAreCopied)
{
    MeshCtx ctx;
    // One triangle whose normal points against its winding: the engine turns
    // it round, so its face record no longer holds the indices as given.
    const float vertices[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const float normal[3] = {0, 0, -1};
    const int idx[3] = {0, 1, 2};
    const int zero[3] = {0, 0, 0};
    const int faces[1] = {3};
    SGNode* mesh = ctx.renderer.CreateMesh(vertices, 3, 12, normal, 1, 12, nullptr, 0, 0, 0, nullptr, nullptr,
                                           nullptr, idx, 4, zero, 4, nullptr, nullptr, faces, 1, nullptr);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(ctx.get<SGFloatPtr>(mesh, KZR_MESH_VERTEX_ARRAY), nullptr);
    const int* copy = ctx.get<SGIntPtr>(mesh, KZR_MESH_VERTEX_INDEX_ARRAY);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, idx);
    EXPECT_EQ(std::vector<int>(copy, copy + 3), std::vector<int>(idx, idx + 3));
    // The engine answers only for arrays it holds; the copy of the indices
    // is measured by the counts, which stay.
    EXPECT_EQ(ctx.renderer.GetInfoSize(mesh, KZR_MESH_VERTEX_ARRAY), 36u);
    EXPECT_EQ(ctx.renderer.GetInfoSize(mesh, KZR_MESH_VERTEX_INDEX_ARRAY), 0u);
    EXPECT_EQ(ctx.renderer.GetInfoSize(mesh, KZR_MESH_NORMAL_ARRAY), 0u);
    EXPECT_EQ(ctx.renderer.GetInfoSize(mesh, KZR_MESH_NUM_FACE_VERTICES_ARRAY), 0u);
    const int* counts = ctx.get<SGIntPtr>(mesh, KZR_MESH_NUM_FACE_VERTICES_ARRAY);
    ASSERT_NE(counts, nullptr);
    ASSERT_NE(counts, faces);
    EXPECT_EQ(counts[0], 3);
    ctx.graph->DeleteNode(mesh);
}

TEST(MeshCreation, TextureLayersAndMeshInfo)
{
    MeshCtx ctx;
    const float data[12] = {};
    const int idx[3] = {0, 0, 0};
    const int faces[1] = {3};
    const float* uv[3] = {data, data, data};
    const size_t uvCount[3] = {2, 2, 2};
    const int uvStride[3] = {12, 12, 12};
    const kzr_mesh_info threeD[] = {KZR_MESH_UV_DIM, 3, 0};
    SGNode* mesh = ctx.mesh(data, 1, 12, nullptr, 0, 0, idx, 4, faces, 1, threeD, 2, uv, uvCount, uvStride);
    EXPECT_EQ(ctx.get<SGUInt>(mesh, KZR_MESH_UV_DIM), 3u);
    EXPECT_EQ(ctx.get<SGUInt64>(mesh, KZR_MESH_UV2_COUNT), 2u);
    // Both layers read the same 24 bytes: one copy.
    EXPECT_NE(ctx.get<SGFloatPtr>(mesh, KZR_MESH_UV_ARRAY), nullptr);
    EXPECT_EQ(ctx.get<SGFloatPtr>(mesh, KZR_MESH_UV2_ARRAY), ctx.get<SGFloatPtr>(mesh, KZR_MESH_UV_ARRAY));
    ctx.graph->DeleteNode(mesh);

    const kzr_mesh_info dim4[] = {KZR_MESH_UV_DIM, 4, 0};
    const kzr_mesh_info otherKey[] = {0x519, 2, 0};
    const size_t before = ctx.graph->NodeCount();
    EXPECT_EQ(meshErrorCode([&] { ctx.mesh(data, 1, 12, nullptr, 0, 0, nullptr, 4, nullptr, 0, dim4); }),
              KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(meshErrorCode([&] { ctx.mesh(data, 1, 12, nullptr, 0, 0, nullptr, 4, nullptr, 0, otherKey); }),
              KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(meshErrorCode([&] {
                  ctx.mesh(data, 1, 12, nullptr, 0, 0, nullptr, 4, nullptr, 0, nullptr, 3, uv, uvCount, uvStride);
              }),
              KZR_ERROR_INVALID_PARAMETER);
    // A negative stride cannot be addressed.
    EXPECT_EQ(meshErrorCode([&] { ctx.mesh(data, 2, -12, nullptr, 0, 0, nullptr, 4, nullptr, 0); }),
              KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(ctx.graph->NodeCount(), before);
}

TEST(RendererInternalCalls, KeysAndAnswers)
{
    MeshCtx ctx;
    Tarnel::Renderer& r = ctx.renderer;
    char name[16] = {};
    size_t written = 99;
    EXPECT_EQ(r.InternalGetBuffer("plugin.name", 8, name, &written), KZR_SUCCESS);
    EXPECT_STREQ(name, "Tarnel");
    EXPECT_EQ(written, 7u);
    char small[8] = "xxxxxxx";
    EXPECT_EQ(r.InternalGetBuffer("plugin.name", 7, small, &written), KZR_SUCCESS);
    EXPECT_EQ(written, 0u);
    EXPECT_STREQ(small, "xxxxxxx");
    EXPECT_EQ(r.InternalGetBuffer("other", 16, name, &written), KZR_SUCCESS);
    EXPECT_EQ(written, 0u);

    uint32_t manage = 7;
    EXPECT_EQ(r.InternalGet1u("plugin.manageImageFileLoading", &manage), KZR_SUCCESS);
    EXPECT_EQ(manage, 0u);
    EXPECT_EQ(r.InternalSet1u("anything", 3), KZR_SUCCESS);

    Tarnel::Api* api = r.getApi();
    EXPECT_EQ(r.InternalSetF4("LOADING_KZRS_INFO\n2\n1A\nignored", {}), KZR_SUCCESS);
    EXPECT_EQ(api->get1u(r.getRenderContext(), "kzrsload.apiversion"), 2u);
    EXPECT_EQ(api->get1u(r.getRenderContext(), "kzrsload.apiversionminor"), 26u);
    EXPECT_EQ(r.InternalSetF4("LOADING_KZRS_INFO\nzz", {}), KZR_SUCCESS);
    EXPECT_EQ(api->get1u(r.getRenderContext(), "kzrsload.apiversion"), 0u);
    EXPECT_EQ(api->get1u(r.getRenderContext(), "kzrsload.apiversionminor"), 0u);
    EXPECT_EQ(r.InternalSetF4("test.param", {}), KZR_SUCCESS);
}
} // namespace
