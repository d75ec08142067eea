// Per-face materials of meshes and instances and per-vertex values: the
// arrays and maps they build, all-or-nothing checks, and the records the
// engine receives.

#include "ShapeTestSupport.h"

namespace {

// Checks how materials per face and values per vertex are stored on a shape and announced to
// listeners. A call has its arguments checked as a whole, then updates an array with one entry per
// face or a map from vertex index to value, and sends a single notification with a record of the
// call. The tests take a mark in the log before a call and read the log from there, so each sees
// its own notifications alone. Instances get a face array of their own on the first successful
// call, filled from their base, but take no vertex values.
class PerFace : public ShapeTest
{
protected:
    void SetUp() override
    {
        ShapeTest::SetUp();
        // Four faces, so 0..3 are the valid indices and 4 is the first one out of range.
        mesh = MakeMesh({3, 3, 4, 4});
        A = MakeMaterial();
        B = MakeMaterial();
        C = MakeMaterial();
        M = MakeMaterial();
    }

    // Returns a reference to the stored array, not a snapshot: a later call on the shape shows
    // through it. Copy the result to compare before and after.
    const SGNodeVector& Faces(kzr_shape_t shape) { return Prop<SGNodeVector>(shape, KZR_SHAPE_MATERIALS_PER_FACE); }
    // Builds an expected face array from handles; a nullptr entry stands for a face without a
    // material of its own.
    SGNodeVector List(std::initializer_list<kzr_material_node_t> materials)
    {
        SGNodeVector list;
        for (auto m : materials)
            list.push_back(N(m));
        return list;
    }

    kzr_shape_t mesh = nullptr;
    kzr_material_node_t A = nullptr, B = nullptr, C = nullptr, M = nullptr;
};

TEST_F(PerFace, AssignsTheListedFacesAndNotifiesOnceWithTheRecord)
{
    const int faces[] = {1, 3};
    MaterialFacesChange seen{};
    int records = 0;
    Listen([&](SGNode* node, uint32_t key, void* data) {
        // The test on data skips notifications that carry no record, which would otherwise be read
        // through a null pointer.
        if (node == N(mesh) && key == KZR_SHAPE_MATERIALS_PER_FACE && data) {
            seen = *static_cast<MaterialFacesChange*>(data);
            ++records;
        }
    });
    const size_t mark = Mark();
    ASSERT_EQ(kzrShapeSetMaterialFaces(mesh, M, faces, 2), KZR_SUCCESS);
    EXPECT_EQ(Faces(mesh), List({nullptr, M, nullptr, M}));
    // Two faces were assigned, yet there is one notification for the call, not one per face.
    EXPECT_EQ(LogSince(mark), std::vector<std::string>{Changed(NodeTypes::Mesh, KZR_SHAPE_MATERIALS_PER_FACE, true)});
    ASSERT_EQ(records, 1);
    // The record points at the caller's own array. A listener that needs the indices after the
    // call has to copy them.
    EXPECT_EQ(seen.faceIndices, faces);
    EXPECT_EQ(seen.count, 2u);
    EXPECT_EQ(seen.material, N(M));
}

TEST_F(PerFace, ABadCallChangesNothingAndSendsNothing)
{
    const int first[] = {0};
    ASSERT_EQ(kzrShapeSetMaterialFaces(mesh, A, first, 1), KZR_SUCCESS);
    // A copy by value; a reference would compare the array with itself and never show a change.
    const SGNodeVector before = Faces(mesh);

    // The valid index comes first on purpose. If faces were written while being checked, face 1
    // would already hold M when 4 is refused.
    const int outOfRange[] = {1, 4};
    const int negative[] = {2, -1};
    auto camera = reinterpret_cast<kzr_material_node_t>(MakeNode(NodeTypes::Camera));
    struct Case
    {
        kzr_material_node_t material;
        const int* faces;
        size_t count;
        const char* message;
    };
    // Each row has one thing wrong. The null array comes with a count of 2, since with a count of
    // 0 it is accepted.
    const Case cases[] = {
        {M, outOfRange, 2, "invalid index"},
        {M, negative, 2, "invalid index"},
        {camera, first, 1, "invalid argument type"},
        {M, nullptr, 2, "null array"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const size_t mark = Mark();
        EXPECT_EQ(kzrShapeSetMaterialFaces(mesh, c.material, c.faces, c.count), KZR_ERROR_INVALID_PARAMETER);
        EXPECT_EQ(LastMessage(), c.message);
        EXPECT_EQ(Faces(mesh), before);
        EXPECT_TRUE(LogSince(mark).empty());
    }
}

TEST_F(PerFace, CountZeroSizesAnEmptyArrayAndSetMaterialEmptiesIt)
{
    size_t mark = Mark();
    // Null arrays are fine when nothing is to be read. The call still sizes the array to the four
    // faces, all null, and notifies once.
    ASSERT_EQ(kzrShapeSetMaterialFaces(mesh, nullptr, nullptr, 0), KZR_SUCCESS);
    EXPECT_EQ(Faces(mesh), SGNodeVector(4, nullptr));
    EXPECT_EQ(LogSince(mark).size(), 1u);

    const int faces[] = {2};
    ASSERT_EQ(kzrShapeSetMaterialFaces(mesh, B, faces, 1), KZR_SUCCESS);
    mark = Mark();
    ASSERT_EQ(kzrShapeSetMaterial(mesh, A), KZR_SUCCESS);
    // Empty, not four nulls: a material for the whole shape drops the array.
    EXPECT_TRUE(Faces(mesh).empty());
    // The order counts: the material is announced first, then the emptied array, and the latter
    // without a record.
    EXPECT_EQ(LogSince(mark), (std::vector<std::string>{Changed(NodeTypes::Mesh, KZR_SHAPE_MATERIAL),
                                                        Changed(NodeTypes::Mesh, KZR_SHAPE_MATERIALS_PER_FACE)}));
    // Already empty: only the material is notified.
    mark = Mark();
    ASSERT_EQ(kzrShapeSetMaterial(mesh, B), KZR_SUCCESS);
    EXPECT_EQ(LogSince(mark), std::vector<std::string>{Changed(NodeTypes::Mesh, KZR_SHAPE_MATERIAL)});

    // The next per-face call starts again from nulls.
    ASSERT_EQ(kzrShapeSetMaterialFaces(mesh, C, faces, 1), KZR_SUCCESS);
    EXPECT_EQ(Faces(mesh), List({nullptr, nullptr, C, nullptr}));
}

TEST_F(PerFace, AnInstanceStartsFromWhatItsBaseShows)
{
    kzr_shape_t base = MakeMesh({3, 3, 3});
    const int baseFaces[] = {0};
    const int lastFace[] = {2};
    const kzr_material_node_t D = MakeMaterial();
    // D gets no face of its own in the base and shows only where a face is unassigned.
    ASSERT_EQ(kzrShapeSetMaterial(base, D), KZR_SUCCESS); // before the faces: it would empty them
    ASSERT_EQ(kzrShapeSetMaterialFaces(base, A, baseFaces, 1), KZR_SUCCESS);
    ASSERT_EQ(kzrShapeSetMaterialFaces(base, B, lastFace, 1), KZR_SUCCESS);
    ASSERT_EQ(Faces(base), List({A, nullptr, B}));

    // The instance's own material fills the base's unassigned faces.
    kzr_shape_t withMaterial = MakeInstance(base);
    ASSERT_EQ(kzrShapeSetMaterial(withMaterial, M), KZR_SUCCESS);
    // Setting the material of an instance does not create its face array; the first per-face call
    // does.
    EXPECT_FALSE(N(withMaterial)->properties.HasProperty(KZR_SHAPE_MATERIALS_PER_FACE));
    const size_t mark = Mark();
    ASSERT_EQ(kzrShapeSetMaterialFaces(withMaterial, C, lastFace, 1), KZR_SUCCESS);
    // Face 0 brings A from the base, face 1 is unassigned there and takes the instance's M, and
    // face 2 would bring B but is set to C by this call.
    EXPECT_EQ(Faces(withMaterial), List({A, M, C}));
    EXPECT_EQ(LogSince(mark),
              std::vector<std::string>{Changed(NodeTypes::Instance, KZR_SHAPE_MATERIALS_PER_FACE, true)});

    // Without one, the base shape's material does.
    kzr_shape_t plain = MakeInstance(base);
    ASSERT_EQ(kzrShapeSetMaterialFaces(plain, C, lastFace, 1), KZR_SUCCESS);
    // Same steps as above, but with no material on the instance face 1 falls through to D.
    EXPECT_EQ(Faces(plain), List({A, D, C}));
    EXPECT_EQ(Faces(base), List({A, nullptr, B})); // the base is untouched
}

TEST_F(PerFace, AnInstanceKeepsNoArrayFromAFailedFirstCall)
{
    kzr_shape_t instance = MakeInstance(mesh);
    // Index 0 is valid and 4 is one past the base's four faces, so the failure comes after a good
    // entry.
    const int bad[] = {0, 4};
    const size_t mark = Mark();
    EXPECT_EQ(kzrShapeSetMaterialFaces(instance, C, bad, 2), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "invalid index");
    // Asks whether the property exists at all, because an array created before the check would
    // remain even if no face had been set.
    EXPECT_FALSE(N(instance)->properties.HasProperty(KZR_SHAPE_MATERIALS_PER_FACE));
    EXPECT_TRUE(LogSince(mark).empty());

    // An instance of nothing, and a node that is no shape, have no faces.
    kzr_shape_t empty = MakeInstance(nullptr);
    // With a count of 1 only index 0 is given, which is no bad index; the refusal is due to the
    // missing faces.
    EXPECT_EQ(kzrShapeSetMaterialFaces(empty, C, bad, 1), KZR_ERROR_UNSUPPORTED);
    auto camera = reinterpret_cast<kzr_shape_t>(MakeNode(NodeTypes::Camera));
    EXPECT_EQ(kzrShapeSetMaterialFaces(camera, C, bad, 1), KZR_ERROR_UNSUPPORTED);
    EXPECT_EQ(LastMessage(), "Property not found");
}

class PerVertex : public ShapeTest
{
};

TEST_F(PerVertex, ValuesGoIntoTheSetsMapLastOneWinning)
{
    kzr_shape_t mesh = MakeMesh();
    // The values on either side of the valid sets 0..3. The count of 0 leaves the set index as the
    // sole reason to refuse.
    for (kzr_int set : {4, -1}) {
        EXPECT_EQ(kzrShapeSetVertexValue(mesh, set, nullptr, nullptr, 0), KZR_ERROR_INVALID_PARAMETER);
        EXPECT_EQ(LastMessage(), "invalid setIndex");
    }

    // Vertex 7 appears twice, with 1 and then 2. The map ends with two entries, 7 → 2 and 3 → 5.
    const int indices[] = {7, 7, 3};
    const float values[] = {1.0f, 2.0f, 5.0f};
    VertexValueChange seen{};
    Listen([&](SGNode*, uint32_t key, void* data) {
        if (key == KZR_SHAPE_PER_VERTEX_VALUE2 && data)
            seen = *static_cast<VertexValueChange*>(data);
    });
    size_t mark = Mark();
    ASSERT_EQ(kzrShapeSetVertexValue(mesh, 2, indices, values, 3), KZR_SUCCESS);
    // Bound by reference, so the size check after the next call looks at the same live map.
    const SGIntFloatMap& map = Prop<SGIntFloatMap>(mesh, KZR_SHAPE_PER_VERTEX_VALUE2);
    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(map.at(7), 2.0f);
    EXPECT_EQ(map.at(3), 5.0f);
    EXPECT_EQ(LogSince(mark), std::vector<std::string>{Changed(NodeTypes::Mesh, KZR_SHAPE_PER_VERTEX_VALUE2, true)});
    EXPECT_EQ(seen.vertexIndices, indices);
    EXPECT_EQ(seen.values, values);
    // The record repeats the call as made, duplicate included: three pairs, although the map
    // gained two entries.
    EXPECT_EQ(seen.count, 3);

    // Nothing is ever removed; a count of 0 or below still notifies.
    mark = Mark();
    // A negative count is treated like 0, so the null arrays are not refused.
    ASSERT_EQ(kzrShapeSetVertexValue(mesh, 2, nullptr, nullptr, -4), KZR_SUCCESS);
    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(LogSince(mark).size(), 1u);
    // The sets are separate: filling set 2 left set 0 alone.
    EXPECT_TRUE(Prop<SGIntFloatMap>(mesh, KZR_SHAPE_PER_VERTEX_VALUE0).empty());
}

TEST_F(PerVertex, RefusesMissingArraysAndInstances)
{
    kzr_shape_t mesh = MakeMesh();
    const int indices[] = {1};
    const float values[] = {1};
    // With a count of 1 both arrays are required; each of the two calls leaves out a different
    // one.
    EXPECT_EQ(kzrShapeSetVertexValue(mesh, 0, indices, nullptr, 1), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "null array");
    EXPECT_EQ(kzrShapeSetVertexValue(mesh, 0, nullptr, values, 1), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(Prop<SGIntFloatMap>(mesh, KZR_SHAPE_PER_VERTEX_VALUE0).empty());

    kzr_shape_t instance = MakeInstance(mesh);
    // The arguments are the valid ones for a mesh, so the refusal comes from the instance, which
    // does not hold this property.
    EXPECT_EQ(kzrShapeSetVertexValue(instance, 0, indices, values, 1), KZR_ERROR_UNSUPPORTED);
    EXPECT_EQ(LastMessage(), "Property not found");
}

} // namespace
