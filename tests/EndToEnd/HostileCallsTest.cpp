// Hostile calls through the public interface: arrays, counts, transforms and
// settings a host can pass that the engine must refuse with a status before
// they cost memory, and scenes that must fail to render rather than crash.
// Under the sanitizers every allocation is watched, and no case may make a
// single allocation of 100 MB or more.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <Kaltor.h>

#include "EndToEndFixture.h"

// Drives the engine's C interface with bad arguments and compares the returned statuses, while a
// process-wide allocation hook records the largest single block requested. The fixture clears that
// record before each test body and checks it afterwards, so every test here also carries the
// memory limit. The hook installer is declared weak: without a sanitizer runtime its address is
// null, the program still links, and the limit is not checked. Tests that render build a mesh with
// the quad helper and pass it to the render helper, which leaves its scene and frame buffer bound
// to the context.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*)) __attribute__((weak));

namespace
{
std::atomic<size_t> g_largestAllocation{0};

// Runs inside the allocator, possibly on several threads at once, so it must neither allocate nor
// lock. A failed exchange reloads `seen`, and the loop ends once this size or a larger one is
// stored.
void noteAllocation(const volatile void*, size_t size)
{
    size_t seen = g_largestAllocation.load(std::memory_order_relaxed);
    while (size > seen && !g_largestAllocation.compare_exchange_weak(seen, size, std::memory_order_relaxed))
    {
    }
}

// Frees change nothing, because the record is the largest single block and not the memory in use.
void noteFree(const volatile void*) {}

// 104,857,600 bytes; a block of exactly this size already fails the check.
constexpr size_t kLargeAllocation = size_t{100} << 20;

class HostileCalls : public EndToEnd
{
protected:
    void SetUp() override
    {
        EndToEnd::SetUp();
        // A function-local static installs the hooks once per process; installing them for each
        // test would register the same pair again and again.
        static const bool hooked =
            __sanitizer_install_malloc_and_free_hooks && __sanitizer_install_malloc_and_free_hooks(noteAllocation, noteFree);
        watched = hooked;
        // Cleared after the base set-up, so what that allocates is not charged to the test.
        g_largestAllocation = 0;
    }
    void TearDown() override
    {
        if (watched)
        {
            EXPECT_LT(g_largestAllocation.load(), kLargeAllocation) << "a single allocation of 100 MB or more";
        }
        EndToEnd::TearDown();
    }

    // A unit quad in the z = 0 plane, or `count` of them side by side.
    kzr_shape_t quads(int count)
    {
        std::vector<float> vertices;
        std::vector<int> indices, faces;
        for (int q = 0; q < count; ++q)
        {
            const float x = static_cast<float>(q);
            vertices.insert(vertices.end(), {x, 0, 0, x + 1, 0, 0, x + 1, 1, 0, x, 1, 0});
            // Neighbouring quads share no vertices: quad 1 uses 4 to 7, even where its edge meets
            // quad 0.
            indices.insert(indices.end(), {4 * q, 4 * q + 1, 4 * q + 2, 4 * q + 3});
            faces.push_back(4);
        }
        kzr_shape_t mesh = nullptr;
        // 12 and 4 are byte strides (three floats, one int). No index count is passed, so the face
        // sizes alone say how many indices are read.
        KZR_CHECK(context, kzrContextCreateMesh(context, vertices.data(), vertices.size() / 3, 12, nullptr, 0, 0,
                                                nullptr, 0, 0, indices.data(), 4, nullptr, 0, nullptr, 0,
                                                faces.data(), faces.size(), &mesh));
        return keep(mesh);
    }

    // A scene holding `shape`, seen by a camera; the status of an 8 x 8 render.
    kzr_status renderWith(kzr_shape_t shape)
    {
        kzr_scene_t s = scene();
        KZR_CHECK(context, kzrSceneAttachShape(s, shape));
        lookAt(s, 0.5f, 0.5f, 4);
        kzr_framebuffer_t colour = frameBuffer(8, 8);
        KZR_CHECK(context, kzrContextSetAOV(context, KZR_AOV_COLOR, colour));
        // Returned rather than checked, since some callers expect the render to fail.
        return kzrContextRender(context);
    }

    bool watched = false;
};

const float kVertices[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
const int kIndices[] = {0, 1, 2, 3};

// Each row spoils one thing in an otherwise good quad mesh, so a refusal points at that one thing.
struct MeshCase
{
    const char* name;
    const float* vertices;
    size_t vertexCount;
    const int* indices;
    std::vector<int> faceSizes;
    // Kept apart from faceSizes.size() so that a row can claim more faces than its array holds.
    size_t faceCount;
};

TEST_F(HostileCalls, MeshArraysThatDoNotHoldTogetherAreRefused)
{
    // Several counts are chosen to look harmless once narrowed to 32 bits: 2^32 + 4 becomes 4, the
    // true vertex count, and INT_MAX + INT_MAX wraps to -2.
    const MeshCase cases[] = {
        {"a face of five corners over four indices", kVertices, 4, kIndices, {5}, 1},
        {"a face of INT_MAX corners", kVertices, 4, kIndices, {INT_MAX}, 1},
        {"two faces whose corners sum past INT_MAX", kVertices, 4, kIndices, {INT_MAX, INT_MAX}, 2},
        {"a face of two corners", kVertices, 4, kIndices, {2}, 1},
        {"a negative face size", kVertices, 4, kIndices, {-3}, 1},
        {"2^32 + 4 vertices", kVertices, (size_t{1} << 32) + 4, kIndices, {4}, 1},
        {"2^31 faces", kVertices, 4, kIndices, {4}, size_t{1} << 31},
        {"no vertices", nullptr, 4, kIndices, {4}, 1},
        {"no vertex indices", kVertices, 4, nullptr, {4}, 1},
    };
    for (const MeshCase& c : cases)
    {
        kzr_shape_t mesh = nullptr;
        EXPECT_EQ(kzrContextCreateMesh(context, c.vertices, c.vertexCount, 12, nullptr, 0, 0, nullptr, 0, 0,
                                       c.indices, 4, nullptr, 0, nullptr, 0, c.faceSizes.data(), c.faceCount, &mesh),
                  KZR_ERROR_INVALID_PARAMETER)
            << c.name;
        EXPECT_EQ(mesh, nullptr) << c.name;
    }
    // The same arrays with a quad's face size still make a mesh.
    const int quad[] = {4};
    kzr_shape_t mesh = nullptr;
    ASSERT_EQ(kzrContextCreateMesh(context, kVertices, 4, 12, nullptr, 0, 0, nullptr, 0, 0, kIndices, 4, nullptr, 0,
                                   nullptr, 0, quad, 1, &mesh),
              KZR_SUCCESS);
    keep(mesh);
}

TEST_F(HostileCalls, TransformsWithoutAnInverseAreRefusedAndTheSceneStillRenders)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* name;
        float m[16];
    };
    // The first three have determinant 0. The 1e-30 scale does not, so a plain comparison with
    // zero would let it pass, and NaN makes every ordered comparison false.
    const Case cases[] = {
        {"zero scale on x", {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        {"every element -1", {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
        {"two equal axes", {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        {"a scale of 1e-30 on z", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1e-30f, 0, 0, 0, 0, 1}},
        {"a NaN", {nan, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
    };
    // One mesh takes all the refused transforms and is then rendered, so a refusal must leave it
    // usable.
    kzr_shape_t mesh = quads(1);
    for (const Case& c : cases)
        EXPECT_EQ(kzrShapeSetTransform(mesh, 0, c.m), KZR_ERROR_INVALID_PARAMETER) << c.name;
    // A uniformly small, well-shaped transform is no fault.
    const float small[16] = {1e-3f, 0, 0, 0, 0, 1e-3f, 0, 0, 0, 0, 1e-3f, 0, 0, 0, 0, 1};
    EXPECT_EQ(kzrShapeSetTransform(mesh, 0, small), KZR_SUCCESS);
    EXPECT_EQ(renderWith(mesh), KZR_SUCCESS);
}

TEST_F(HostileCalls, SubdivisionPastTheSceneBudgetFailsTheRender)
{
    struct Case
    {
        const char* name;
        int quadCount;
        uint32_t factor;
    };
    // One quad at factor 12 asks for 2^24 faces (some 11 GB); a hundred quads
    // at 12 for 100 times as many.
    const Case cases[] = {{"one quad at 12", 1, 12}, {"100 quads at 12", 100, 12}};
    for (const Case& c : cases)
    {
        kzr_shape_t mesh = quads(c.quadCount);
        // Setting the factor succeeds; the refusal comes at render. Each step splits a face in
        // four, so factor 12 gives 4^12 = 16,777,216 faces per quad.
        ASSERT_EQ(kzrShapeSetSubdivisionFactor(mesh, c.factor), KZR_SUCCESS);
        EXPECT_EQ(renderWith(mesh), KZR_ERROR_INVALID_PARAMETER) << c.name;
    }
}

TEST_F(HostileCalls, TheContextSetsTheSubdivisionBudget)
{
    // Factor 5 on a quad: 1024 faces, well under a MiB.
    kzr_shape_t mesh = quads(1);
    ASSERT_EQ(kzrShapeSetSubdivisionFactor(mesh, 5), KZR_SUCCESS);
    // A budget of 0 means no room at all, not no limit.
    ASSERT_EQ(kzrContextSetInternalParameter1u(context, 0, "subdivision.budgetmb", 0), KZR_SUCCESS);
    EXPECT_EQ(renderWith(mesh), KZR_ERROR_INVALID_PARAMETER);
    ASSERT_EQ(kzrContextSetInternalParameter1u(context, 0, "subdivision.budgetmb", 1), KZR_SUCCESS);
    // Renders the scene renderWith left bound. Only the budget has changed, so success also shows
    // that the failed render did not spoil the context.
    EXPECT_EQ(kzrContextRender(context), KZR_SUCCESS);
}

TEST_F(HostileCalls, OutOfRangeReferencesReachTheHost)
{
    // A curve of one segment whose last index is past its four points.
    const float points[] = {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0};
    const kzr_uint indices[] = {0, 1, 2, 4};
    const float radius[] = {0.1f};
    const int segments[] = {1};
    kzr_curve_t curve = nullptr;
    EXPECT_EQ(kzrContextCreateCurve(context, &curve, 4, points, 12, 4, 1, indices, radius, nullptr, segments, 0),
              KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(curve, nullptr);

    kzr_shape_t mesh = quads(1);
    // Vertex 0 exists and 4 is one past the last. The final call passes the same arrays with count
    // 1, reads only vertex 0 and succeeds.
    const int vertices[] = {0, 4};
    const float values[] = {1, 1};
    EXPECT_EQ(kzrShapeSetVertexValue(mesh, 0, vertices, values, 2), KZR_ERROR_INVALID_PARAMETER);
    // A negative index would slip past a check of the upper bound alone.
    const int negative[] = {-1};
    EXPECT_EQ(kzrShapeSetVertexValue(mesh, 0, negative, values, 1), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(kzrShapeSetVertexValue(mesh, 0, vertices, values, 1), KZR_SUCCESS);

    kzr_shape_t instance = nullptr;
    EXPECT_EQ(kzrContextCreateInstance(context, nullptr, &instance), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(instance, nullptr);
    ASSERT_EQ(kzrContextCreateInstance(context, mesh, &instance), KZR_SUCCESS);
    keep(instance);
}

TEST_F(HostileCalls, UserTextureCodeHasALengthCap)
{
    kzr_material_system_t system = nullptr;
    ASSERT_EQ(kzrContextCreateMaterialSystem(context, 0, &system), KZR_SUCCESS);
    keep(system);
    const std::string body = "out=make_float4(1.f,0.f,0.f,0.f);";
    EXPECT_EQ(kzrContextSetParameterByKeyString(context, KZR_CONTEXT_USER_TEXTURE_1, body.c_str()), KZR_SUCCESS);
    // Extra semicolons are empty statements, so the code stays well formed and differs from the
    // accepted body only in its length, 4 MiB more.
    const std::string huge = body + std::string(size_t{4} << 20, ';');
    EXPECT_EQ(kzrContextSetParameterByKeyString(context, KZR_CONTEXT_USER_TEXTURE_1, huge.c_str()),
              KZR_ERROR_INVALID_PARAMETER);
}
} // namespace
