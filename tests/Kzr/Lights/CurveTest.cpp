// Curves: the creation checks and copies, transform, material and visibility
// setters, and the curve query.

#include <limits>

#include "ObjectTestSupport.h"

namespace {

using N = NodeTypes;


// The visibility keys in the order in which kzrCurveSetVisibility writes them; the tests compare
// recorded changes with this array index by index, so the order matters. The keys are not one run:
// 0x40C stands apart from 0x41A to 0x421, and its neighbour 0x40D is refused as a flag.
constexpr uint32_t kFlags[] = {0x40C, 0x41A, 0x41B, 0x41C, 0x41D, 0x41E, 0x41F, 0x420, 0x421};

// Fixture for the curve tests. The helpers generate arrays large enough for the counts asked for,
// so a refusal comes from the counts, the stride or the flag and not from a missing array. The
// stores are members because the tests edit them after creation to show that the curve keeps its
// own copies.
class Curves : public ObjectTest
{
protected:
    // Curves over generated arrays big enough for every count used here.
    kzr_status Create(kzr_curve_t* out, size_t points, int stride, size_t indexCount,
                      std::vector<int> segments, uint32_t flag = 0, bool withUv = false)
    {
        // Sized in floats: 5 points at stride 16 give 80 / 4 + 1 = 21. A negative stride counts as
        // 0 here, since converting it to size_t would ask for a huge array, while the original
        // value still reaches the call. The spare element keeps the pointer non-null for zero
        // points.
        pointStore.assign(points * size_t(std::max(stride, 0)) / 4 + 1, 0.0f);
        for (size_t i = 0; i < pointStore.size(); ++i)
            pointStore[i] = float(i);
        indexStore.assign(indexCount + 1, 0);
        for (size_t i = 0; i < indexStore.size(); ++i)
            indexStore[i] = uint32_t(i);
        // Large enough for either radius layout: one per curve, or one per pair of indices when
        // bit 0 of the flag is set.
        radiusStore.assign(indexCount + segments.size() + 1, 0.5f);
        uvStore.assign(segments.size() * 2 + 1, 0.25f);
        segmentStore = segments;
        // Gives an empty list a real pointer. The count passed below comes from `segments`, so the
        // added 0 is not part of the curve data.
        segmentStore.push_back(0);
        return kzrContextCreateCurve(context, out, points, pointStore.data(), stride, indexCount,
                                     uint32_t(segments.size()), indexStore.data(), radiusStore.data(),
                                     withUv ? uvStore.data() : nullptr, segmentStore.data(), flag);
    }

    // The defaults fit together: every segment takes four indices, so segments {2, 3} need (2 + 3)
    // x 4 = 20. On failure the test is marked failed and null is returned.
    kzr_curve_t Make(size_t points = 5, int stride = 16, size_t indexCount = 20, std::vector<int> segments = {2, 3},
                     uint32_t flag = 0, bool withUv = false)
    {
        kzr_curve_t curve = nullptr;
        EXPECT_EQ(Create(&curve, points, stride, indexCount, segments, flag, withUv), KZR_SUCCESS);
        return curve;
    }

    size_t SizeOf(kzr_curve_t curve, uint32_t key)
    {
        // Starts at an unlikely number, so a query that succeeds without writing the size is
        // noticed.
        size_t size = 12345;
        EXPECT_EQ(kzrCurveGetInfo(curve, key, 0, nullptr, &size), KZR_SUCCESS) << std::hex << key;
        return size;
    }

    template <class T>
    T Value(kzr_curve_t curve, uint32_t key)
    {
        T value{};
        EXPECT_EQ(kzrCurveGetInfo(curve, key, sizeof value, &value, nullptr), KZR_SUCCESS) << std::hex << key;
        return value;
    }

    std::vector<float> pointStore;
    std::vector<uint32_t> indexStore;
    std::vector<float> radiusStore;
    std::vector<float> uvStore;
    std::vector<int> segmentStore;
};

TEST_F(Curves, CreationCopiesTheStridedBlockAndTheArrays)
{
    kzr_curve_t curve = Make(5, 16, 20, {2, 3});
    // Taken before the edit, because the same store was the source of the creation call and is
    // about to change.
    const float firstPoint = pointStore[0];
    pointStore[0] = -5.0f; // later host edits do not show through
    indexStore[0] = 77;

    EXPECT_EQ(SizeOf(curve, KZR_CURVE_CONTROLPOINTS_DATA), 80u);
    std::vector<float> points(20);
    ASSERT_EQ(kzrCurveGetInfo(curve, KZR_CURVE_CONTROLPOINTS_DATA, 80, points.data(), nullptr), KZR_SUCCESS);
    EXPECT_EQ(points[0], firstPoint);
    // Each point is 16 bytes, four floats, and the stores hold their own index as value. Float 19
    // is the fourth float of the last point, behind its three coordinates, so the block is copied
    // whole and not packed.
    EXPECT_EQ(points[19], 19.0f); // the bytes between points are copied too
    EXPECT_EQ(SizeOf(curve, KZR_CURVE_INDICES_DATA), 80u);
    uint32_t indices[20] = {};
    ASSERT_EQ(kzrCurveGetInfo(curve, KZR_CURVE_INDICES_DATA, 80, indices, nullptr), KZR_SUCCESS);
    EXPECT_EQ(indices[0], 0u);
    EXPECT_EQ(indices[19], 19u);
    EXPECT_EQ(SizeOf(curve, KZR_CURVE_RADIUS), 8u); // one radius per curve
    EXPECT_EQ(SizeOf(curve, KZR_CURVE_SEGMENTS_PER_CURVE), 8u);
    int segments[2] = {};
    ASSERT_EQ(kzrCurveGetInfo(curve, KZR_CURVE_SEGMENTS_PER_CURVE, 8, segments, nullptr), KZR_SUCCESS);
    EXPECT_EQ(segments[1], 3);
    EXPECT_EQ(Value<uint64_t>(curve, KZR_CURVE_CONTROLPOINTS_COUNT), 5u);
    EXPECT_EQ(Value<int32_t>(curve, KZR_CURVE_CONTROLPOINTS_STRIDE), 16);
    EXPECT_EQ(Value<uint64_t>(curve, KZR_CURVE_INDICES_COUNT), 20u);
    EXPECT_EQ(Value<uint32_t>(curve, KZR_CURVE_COUNT_CURVE), 2u);

    // Without texture coordinates the key is empty: size 0, nothing written.
    EXPECT_EQ(Prop<SGFloatArray>(curve, KZR_CURVE_UV), nullptr);
    EXPECT_EQ(SizeOf(curve, KZR_CURVE_UV), 0u);
    float untouched = 3.0f;
    EXPECT_EQ(kzrCurveGetInfo(curve, KZR_CURVE_UV, 0, &untouched, nullptr), KZR_SUCCESS);
    EXPECT_EQ(untouched, 3.0f);

    // Two curves with one pair of coordinates each: 2 x 2 x 4 = 16 bytes.
    kzr_curve_t withUv = Make(5, 16, 20, {2, 3}, 0, true);
    EXPECT_EQ(SizeOf(withUv, KZR_CURVE_UV), 16u);
    float uv[4] = {};
    ASSERT_EQ(kzrCurveGetInfo(withUv, KZR_CURVE_UV, sizeof uv, uv, nullptr), KZR_SUCCESS);
    EXPECT_EQ(uv[3], 0.25f);
}

TEST_F(Curves, RadiusCountFollowsBitZeroOfTheFlag)
{
    // With bit 0 set there is one radius per two indices: 12 / 2 = 6 floats, 24 bytes.
    kzr_curve_t perIndexPair = Make(4, 12, 12, {1, 1, 1}, 1);
    EXPECT_EQ(SizeOf(perIndexPair, KZR_CURVE_RADIUS), 24u);
    EXPECT_EQ(Value<uint32_t>(perIndexPair, KZR_CURVE_CREATION_FLAG), 1u);
    // Flag 2 leaves bit 0 clear, so the count goes back to one per curve: 3 floats, 12 bytes.
    kzr_curve_t perCurve = Make(4, 12, 12, {1, 1, 1}, 2);
    EXPECT_EQ(SizeOf(perCurve, KZR_CURVE_RADIUS), 12u);
    // An odd count rounds down: 21 / 2 = 10 radii, 40 bytes. The 21 indices are accepted because
    // the five segments need only 20.
    kzr_curve_t odd = Make(4, 12, 21, {2, 3}, 1);
    EXPECT_EQ(SizeOf(odd, KZR_CURVE_RADIUS), 40u);
}

// The first row has both a bad stride and one index too few, and reports the stride, so the stride
// is judged before the segments. Stride 11 is one byte short of three floats; 12 is accepted. In
// the last row two segment counts of 2^30 need 2^33 indices, which would wrap to 0 in 32 bits and
// let 4 indices pass.
TEST_F(Curves, CreationChecksInOrder)
{
    const size_t nodes = Graph()->NodeCount();
    struct Case
    {
        int stride;
        size_t indexCount;
        std::vector<int> segments;
        const char* message;
    } cases[] = {
        {11, 19, {2, 3}, "invalid controlPointsStride"},
        {-16, 20, {2, 3}, "invalid controlPointsStride"},
        {16, 19, {2, 3}, "sum of 'segmentPerCurve' elements must correspond to 'num_indices'"},
        // Every segment takes four indices, counted exactly.
        {12, 4, {0x40000000, 0x40000000}, "sum of 'segmentPerCurve' elements must correspond to 'num_indices'"},
    };
    for (const Case& c : cases) {
        kzr_curve_t out = reinterpret_cast<kzr_curve_t>(0x1);
        EXPECT_EQ(Create(&out, 5, c.stride, c.indexCount, c.segments), KZR_ERROR_INVALID_PARAMETER) << c.message;
        EXPECT_EQ(LastMessage(), c.message);
        EXPECT_EQ(out, nullptr);
    }
    // More indices than the segments need pass; negative counts pass; no curves sum nothing.
    kzr_curve_t out = nullptr;
    EXPECT_EQ(Create(&out, 5, 16, 24, {2, 3}), KZR_SUCCESS);
    // The sum is -1, so -4 indices are needed and 0 are enough. The comparison has to be signed:
    // read as unsigned, -4 would be a huge number and the call would be refused.
    EXPECT_EQ(Create(&out, 5, 16, 0, {-2, 1}), KZR_SUCCESS);
    EXPECT_EQ(Create(&out, 5, 16, 0, {}), KZR_SUCCESS);
    // Read before the camera below is made, since that adds a node of its own.
    const size_t made = Graph()->NodeCount();
    EXPECT_EQ(made, nodes + 3);

    // The context comes first.
    EXPECT_EQ(kzrContextCreateCurve(reinterpret_cast<kzr_context_t>(MakeCamera()), &out, 0, nullptr, 11, 0, 0, nullptr,
                                    nullptr, nullptr, nullptr, 0),
              KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "invalid argument type");
}

// The base arguments are valid: two points of 16 bytes fill the 8 floats, and two curves of one
// segment each need 8 indices. Each call then drops one pointer. The texture coordinates are null
// throughout, as they are optional.
TEST_F(Curves, ArraysTheCountsNeedMustBeGiven)
{
    const float points[8] = {};
    const uint32_t indices[8] = {};
    const float radii[2] = {};
    const int segments[2] = {1, 1};
    kzr_curve_t out = nullptr;
    EXPECT_EQ(kzrContextCreateCurve(context, &out, 2, nullptr, 16, 8, 2, indices, radii, nullptr, segments, 0),
              KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "null argument");
    EXPECT_EQ(kzrContextCreateCurve(context, &out, 2, points, 16, 8, 2, nullptr, radii, nullptr, segments, 0),
              KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(kzrContextCreateCurve(context, &out, 2, points, 16, 8, 2, indices, nullptr, nullptr, segments, 0),
              KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(kzrContextCreateCurve(context, &out, 2, points, 16, 8, 2, indices, radii, nullptr, nullptr, 0),
              KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(kzrContextCreateCurve(context, nullptr, 2, points, 16, 8, 2, indices, radii, nullptr, segments, 0),
              KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "null argument");
    // Counts whose arrays cannot exist.
    EXPECT_EQ(kzrContextCreateCurve(context, &out, SIZE_MAX / 8, points, 16, 8, 2, indices, radii, nullptr, segments,
                                    0),
              KZR_ERROR_INVALID_PARAMETER);
    // About 2^61 points of 16 bytes exceed a 64-bit size. The call must be refused before the
    // points are read, because the array passed holds only 8 floats.
    EXPECT_EQ(LastMessage(), "Invalid curve size");
    // Empty arrays need no pointers.
    EXPECT_EQ(kzrContextCreateCurve(context, &out, 0, nullptr, 16, 0, 0, nullptr, nullptr, nullptr, nullptr, 0),
              KZR_SUCCESS);
}

TEST_F(Curves, TransformTestsEveryElement)
{
    kzr_curve_t curve = Make();
    float m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = float(i);
    m[3] = kInf;
    EXPECT_EQ(kzrCurveSetTransform(curve, 0, m), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "Infinite float");
    // The infinity is still in element 3; the NaN in element 2 is the one reported.
    m[2] = kNaN;
    EXPECT_EQ(kzrCurveSetTransform(curve, 0, m), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "NAN float");
    EXPECT_EQ(kzrCurveSetTransform(curve, 0, nullptr), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "null object");
    // Both bad elements get their index back as value, so the matrix is valid for the calls that
    // follow.
    m[2] = 2.0f;
    m[3] = 3.0f;
    // With the second argument 1 the matrix is stored transposed: row 0, column 3 reads back
    // element 12, and row 3, column 0 reads back element 3.
    ASSERT_EQ(kzrCurveSetTransform(curve, 1, m), KZR_SUCCESS);
    const Kaltor::matrix read = Value<Kaltor::matrix>(curve, KZR_CURVE_TRANSFORM);
    EXPECT_EQ(read.m[0][3], 12.0f);
    EXPECT_EQ(read.m[3][0], 3.0f);
    EXPECT_EQ(kzrCurveSetTransform(reinterpret_cast<kzr_curve_t>(MakeCamera()), 0, m), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "invalid argument type");
}

TEST_F(Curves, MaterialIsAMaterialNodeOnACurve)
{
    kzr_curve_t curve = Make();
    SGNode* material = MakeNode(N::MaterialNode);
    ASSERT_EQ(kzrCurveSetMaterial(curve, reinterpret_cast<kzr_material_node_t>(material)), KZR_SUCCESS);
    EXPECT_EQ(Value<SGNode*>(curve, KZR_CURVE_MATERIAL), material);
    // A node of another kind is refused and the material set before stays in place; a null
    // material, further down, is accepted and clears it.
    EXPECT_EQ(kzrCurveSetMaterial(curve, reinterpret_cast<kzr_material_node_t>(MakeNode(N::Image))),
              KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "invalid argument type");
    EXPECT_EQ(Value<SGNode*>(curve, KZR_CURVE_MATERIAL), material);
    ASSERT_EQ(kzrCurveSetMaterial(curve, nullptr), KZR_SUCCESS);
    EXPECT_EQ(Value<SGNode*>(curve, KZR_CURVE_MATERIAL), nullptr);

    // Another node never gets a material through the curve call.
    kzr_shape_t instance = MakeInstance();
    EXPECT_EQ(kzrCurveSetMaterial(reinterpret_cast<kzr_curve_t>(instance),
                                  reinterpret_cast<kzr_material_node_t>(material)),
              KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "invalid argument type");
    EXPECT_EQ(Prop<SGNode*>(instance, KZR_SHAPE_MATERIAL), nullptr);
}

// 0x40D is no visibility flag. It gives the same message on a curve and on an instance, so the
// flag is judged first; only a valid flag brings out the wrong handle kind.
TEST_F(Curves, VisibilityFlagIsJudgedBeforeTheHandle)
{
    kzr_curve_t curve = Make();
    kzr_curve_t instance = reinterpret_cast<kzr_curve_t>(MakeInstance());
    EXPECT_EQ(kzrCurveSetVisibilityFlag(curve, 0x40D, 1), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "bad flag argument");
    EXPECT_EQ(kzrCurveSetVisibilityFlag(instance, 0x40D, 1), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "bad flag argument");
    EXPECT_EQ(kzrCurveSetVisibilityFlag(instance, 0x41A, 1), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "invalid argument type");
    // The value is stored as given, not reduced to 0 or 1, and the other flags keep their initial
    // 1.
    ASSERT_EQ(kzrCurveSetVisibilityFlag(curve, 0x421, 7), KZR_SUCCESS);
    EXPECT_EQ(Value<int32_t>(curve, 0x421), 7);
    EXPECT_EQ(Value<int32_t>(curve, 0x41A), 1);
}

TEST_F(Curves, VisibilitySetsAllNineFlagsInOrder)
{
    kzr_curve_t curve = Make();
    RecordChanges();
    ASSERT_EQ(kzrCurveSetVisibility(curve, 0), KZR_SUCCESS);
    // Must stop the test when it fails, because the loop below indexes nine entries.
    ASSERT_EQ(changes.size(), 9u);
    for (size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(changes[i].key, kFlags[i]);
        EXPECT_EQ(Value<int32_t>(curve, kFlags[i]), 0);
    }

    // On another node the first flag fails, and "error" replaces its message.
    changes.clear();
    kzr_shape_t instance = MakeInstance();
    EXPECT_EQ(kzrCurveSetVisibility(reinterpret_cast<kzr_curve_t>(instance), 0), KZR_ERROR_INVALID_PARAMETER);
    // The single-flag setter reports "invalid argument type" for such a node; here the caller sees
    // only the general message. No change is announced and the instance keeps its own flag.
    EXPECT_EQ(LastMessage(), "error");
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(Prop<SGInt>(instance, KZR_SHAPE_VISIBILITY_PRIMARY_ONLY_FLAG), 1);
}

TEST_F(Curves, VisibilityStopsAtTheFirstFailingFlag)
{
    kzr_curve_t curve = Make();
    // The engine refuses the fourth flag: the three before keep the new value.
    engineA.SetThrow("PropertyChanged:1052", KZR_ERROR_INTERNAL_ERROR, "engine says no", 1);
    // Key 1052 is 0x41C, the fourth in the list. The engine's status and its text are both
    // replaced: the caller gets KZR_ERROR_INVALID_PARAMETER and "error".
    EXPECT_EQ(kzrCurveSetVisibility(curve, 5), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "error");
    // 0x41B is the third flag and already holds 5; 0x41D is the fifth, was never reached and still
    // holds 1. Nothing is rolled back after a failure.
    EXPECT_EQ(Value<int32_t>(curve, 0x41B), 5);
    EXPECT_EQ(Value<int32_t>(curve, 0x41D), 1);
}

TEST_F(Curves, QuerySizesAndKeysWithoutValue)
{
    kzr_curve_t curve = Make();
    EXPECT_EQ(SizeOf(curve, KZR_CURVE_TRANSFORM), 64u);
    EXPECT_EQ(SizeOf(curve, KZR_CURVE_MATERIAL), 8u);
    EXPECT_EQ(SizeOf(curve, KZR_CURVE_NAME), 1u);
    EXPECT_EQ(SizeOf(curve, KZR_CURVE_UNIQUE_ID), 4u);
    uint32_t id = 0;
    // As with buffers, the id's size can be asked for but its value cannot be read, though here
    // the message stays empty.
    EXPECT_EQ(kzrCurveGetInfo(curve, KZR_CURVE_UNIQUE_ID, 4, &id, nullptr), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "");
    float points[20];
    size_t size = 3;
    // The points take 5 x 16 = 80 bytes, so 79 is one too few. `size` keeps its 3: a refused query
    // leaves the caller's size alone.
    EXPECT_EQ(kzrCurveGetInfo(curve, KZR_CURVE_CONTROLPOINTS_DATA, 79, points, &size), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "");
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(kzrCurveGetInfo(curve, 0x12345, 0, nullptr, &size), KZR_ERROR_UNSUPPORTED);
    EXPECT_EQ(kzrCurveGetInfo(reinterpret_cast<kzr_curve_t>(MakeCamera()), KZR_CURVE_NAME, 0, nullptr, &size),
              KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "invalid argument type");
}

} // namespace
