// The shape base (world box with motion, serialisation, integer keys) and
// instances (forwarding, own materials, parent references).
#include "Core/InstancedShape.h"

#include "Common/LogWriter.h"
#include "NextTestSupport.h"
#include "Sampling/MemoryStream.h"

#include <Base/Error.h>
#include <Math/Quaternion.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <set>

using namespace TarnelNext;

namespace shapetest
{
constexpr float kPi = 3.1415927f;

// A shape of n elements with a settable box and material indices.
class TestShape : public ShapeBase
{
public:
    explicit TestShape(int n = 0) : ShapeBase(Tarnel::SHAPE_POLYGON_MESH, 0), m_n(n) {}
    int getNElements() const override { return m_n; }
    uint32_t getElemType(int element) const override { return static_cast<uint32_t>(element % 3); }
    void fixPointer(const Tarnel::PointerTranslator*) override {}
    const void* getMaterial(int element) const override
    {
        // No list means no material; a list without per-element indices means the first material
        // covers the whole shape.
        if (m_materials.isEmpty()) return nullptr;
        const uint8_t* idx = getLocalMaterialIdx();
        return idx ? m_materials[idx[element]] : m_materials[0];
    }
    // Counts its calls and fills the box only when a test has set m_computedBox, so an empty shape
    // otherwise stays empty and is asked again on the next query.
    void computeLocalAabb() override
    {
        ++m_computed;
        if (m_computedBox) m_localAabb = *m_computedBox;
    }
    void setBox(float h) { m_localAabb = Aabb({h, h, h, 0.f}, {-h, -h, -h, 0.f}); }
    void addMaterial(const void* m) { m_materials.pushBack(m); }
    void setIndices(std::initializer_list<uint8_t> idx)
    {
        m_localMaterialIdx.clear();
        for (uint8_t i : idx) m_localMaterialIdx.pushBack(i);
    }
    void setSubdLevel(int level) override { m_subd = level; }

    int m_n;
    int m_computed = 0;
    int m_subd = -1;
    const Aabb* m_computedBox = nullptr;
};

// w is left out because the world box carries the translation's w there, which is checked on its
// own.
void expectBox(const Aabb& b, const float4& mx, const float4& mn, float tol = 1e-5f)
{
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_NEAR(b.m_max[i], mx[i], tol) << "max " << i;
        EXPECT_NEAR(b.m_min[i], mn[i], tol) << "min " << i;
    }
}

// Three materials on six faces.
struct MeshWithMaterials
{
    // The char members only lend distinct addresses to act as materials; m is kept off the mesh
    // for the instance tests to add.
    MeshWithMaterials()
    {
        for (const char* m : {&a, &b, &c}) mesh->addMaterial(m);
        mesh->setIndices({0, 1, 2, 0, 1, 2});
        mesh->setBox(0.5f);
    }
    ~MeshWithMaterials() { mesh->removeReference(); }
    char a = 0, b = 0, c = 0, m = 0;
    TestShape* mesh = new TestShape(6);
};


TEST(NextShapeBase, WorldBoxUnderTransformAndMotion)
{
    TestShape shape;
    // Empty, and nothing computes a box: empty world box.
    EXPECT_TRUE(shape.getWorldAabb().isEmpty());
    EXPECT_EQ(shape.getWorldAabb().m_max.x, -FLT_MAX);
    EXPECT_EQ(shape.m_computed, 2);
    // An invalid box is brought up to date first.
    const Aabb unit({0.5f, 0.5f, 0.5f, 0.f}, {-0.5f, -0.5f, -0.5f, 0.f});
    shape.m_computedBox = &unit;
    expectBox(shape.getWorldAabb(), unit.m_max, unit.m_min);
    EXPECT_EQ(shape.m_computed, 3);

    // 45 degrees about z: half-width sqrt(2)/2 in x and y.
    shape.setQuaternion(Tarnel::qtSet({0.f, 0.f, 1.f, 0.f}, kPi / 4.f), 0);
    shape.setTranslation({1.f, 0.f, 0.f, 7.f}, 0);
    // 0.5 cos 45 + 0.5 sin 45 is about 0.707, so x spans 0.293 to 1.707 around the centre at 1.
    // The translation's w, 7, is passed through to both corners.
    const float h = std::sqrt(2.f) / 2.f;
    Aabb b = shape.getWorldAabb();
    expectBox(b, {1.f + h, h, 0.5f, 0.f}, {1.f - h, -h, -0.5f, 0.f});
    EXPECT_EQ(b.m_max.w, 7.f);
    EXPECT_EQ(b.m_min.w, 7.f);

    // A step-1 translation sweeps the box; no other motion.
    TestShape moving;
    moving.setBox(0.5f);
    moving.setTranslation({10.f, 0.f, 0.f, 0.f}, 1);
    expectBox(moving.getWorldAabb(), {10.5f, 0.5f, 0.5f, 0.f}, {-0.5f, -0.5f, -0.5f, 0.f});
    // The same orientation with the opposite sign adds nothing.
    TestShape flipped;
    flipped.setBox(0.5f);
    // q0 and -q0 are the same rotation, but interpolating between them without flipping one sign
    // would sweep through other orientations and enlarge the box.
    const float4 q0 = Tarnel::qtSet({0.f, 0.f, 1.f, 0.f}, 0.3f);
    flipped.setQuaternion(q0, 0);
    flipped.setQuaternion(-q0, 1);
    TestShape still;
    still.setBox(0.5f);
    still.setQuaternion(q0, 0);
    const Aabb a = flipped.getWorldAabb(), s = still.getWorldAabb();
    expectBox(a, s.m_max, s.m_min, 1e-6f);
    // A half turn about z at close: the samples in between stick out.
    TestShape turning;
    turning.setBox(0.5f);
    // The angle is 90 degrees, so the boxes at both ends are the same cube of half-width 0.5; only
    // orientations in between, widest at 45 degrees, reach 0.707.
    turning.setQuaternion(Tarnel::qtSet({0.f, 0.f, 1.f, 0.f}, kPi / 2.f), 1);
    expectBox(turning.getWorldAabb(), {h, h, 0.5f, 0.f}, {-h, -h, -0.5f, 0.f}, 1e-5f);
    // A step-1 scale alone grows to the larger box.
    TestShape growing;
    growing.setBox(0.5f);
    growing.setScale({3.f, 1.f, 1.f, 1.f}, 1);
    expectBox(growing.getWorldAabb(), {1.5f, 0.5f, 0.5f, 0.f}, {-1.5f, -0.5f, -0.5f, 0.f});
}

TEST(NextShapeBase, SlerpEndsAndMidpoint)
{
    const float4 q0 = {0.f, 0.f, 0.f, 2.f}; // normalised first
    const float4 q1 = Tarnel::qtSet({0.f, 1.f, 0.f, 0.f}, 1.f);
    const float4 a = quaternionSlerp(q0, q1, 0.f), m = quaternionSlerp(q0, q1, 0.5f), e = quaternionSlerp(q0, q1, 1.f);
    EXPECT_NEAR(a.w, 1.f, 1e-6f);
    EXPECT_NEAR(e.y, q1.y, 1e-6f);
    // Half of a one-radian turn is half a radian, so y should be sin 0.25, about 0.247, and w cos
    // 0.25, about 0.969.
    const float4 half = Tarnel::qtSet({0.f, 1.f, 0.f, 0.f}, 0.5f);
    EXPECT_NEAR(m.y, half.y, 1e-6f);
    EXPECT_NEAR(m.w, half.w, 1e-6f);
    // Two zero quaternions have no direction to normalise; dividing by their length would give
    // NaN, so a finite result is all that is asked.
    const float4 zero = quaternionSlerp({0.f, 0.f, 0.f, 0.f}, {0.f, 0.f, 0.f, 0.f}, 0.5f);
    EXPECT_TRUE(std::isfinite(zero.w));
}

TEST(NextShapeBase, SerialisesEightyFourBytes)
{
    TestShape shape;
    shape.setBox(2.f);
    shape.setTranslation({1.f, 2.f, 3.f, 4.f}, 0);
    shape.setQuaternion({0.f, 0.6f, 0.f, 0.8f}, 0);
    shape.setScale({5.f, 6.f, 7.f, 1.f}, 0);
    shape.setTranslation({9.f, 9.f, 9.f, 9.f}, 1); // not stored
    shape.setSerializedWord(0xC0FFEE);
    TarnelTest::MemoryStream stream;
    shape.serialize(stream);
    // Two corners, translation, quaternion and scale take 5 x 16 = 80 bytes, and the word adds 4.
    ASSERT_EQ(stream.getSize(), ShapeBase::kSerializedBytes);
    float first[4];
    std::memcpy(first, stream.bytes().data(), 16);
    EXPECT_EQ(first[0], 2.f); // maximum corner first
    TestShape copy;
    copy.deserialize(stream, 99);
    EXPECT_EQ(stream.getRemaining(), 0u);
    EXPECT_EQ(copy.getLocalAabb().m_min.y, -2.f);
    EXPECT_EQ(copy.getTranslation(0).w, 4.f);
    EXPECT_EQ(copy.getQuaternion(0).y, 0.6f);
    EXPECT_EQ(copy.getScale(0).z, 7.f);
    EXPECT_EQ(copy.getSerializedWord(), 0xC0FFEEu);
    EXPECT_FALSE(copy.hasMotion());
}

TEST(NextShapeBase, IntegerKeysAndTheirLog)
{
    nexttest::TempDir dir;
    // The log is one shared instance; resetting it at both ends keeps other tests' settings out of
    // this one and this path out of theirs.
    LogWriter& log = LogWriter::getInstance();
    log.reset();
    ASSERT_TRUE(log.setLogPath(dir.path().c_str()));
    log.addFilter(Tarnel::LOG_DEBUG);

    TestShape shape;
    shape.setI("id", 0x12345);
    // Only the low 16 bits are kept: 0x12345 becomes 0x2345.
    EXPECT_EQ(shape.getUid(), 0x2345);
    shape.setI("subd", 3);
    EXPECT_EQ(shape.m_subd, 3);
    // An unknown key is logged once, and keys are told apart by the XOR of their characters: foo
    // and oof both give the code of f, so the second is taken as already reported. The empty key
    // gives 0 and null counts as the same, which leaves two messages from five calls.
    shape.setI("foo", 1);
    shape.setI("foo", 1);
    shape.setI("oof", 1); // the same XOR of characters: silent
    shape.setI("", 1);
    shape.setI(nullptr, 1); // as the empty key: silent after it
    const std::string text = nexttest::readFile(dir.file("tarnelnext.log"));
    size_t count = 0;
    for (size_t at = text.find("set unimplemented ["); at != std::string::npos; at = text.find("set unimplemented [", at + 1))
        ++count;
    EXPECT_EQ(count, 2u) << text;
    EXPECT_NE(text.find("set unimplemented [foo]\n"), std::string::npos);
    EXPECT_NE(text.find("set unimplemented []\n"), std::string::npos);
    log.reset();
}

TEST(NextInstance, ForwardsToItsParentOrAnswersNothing)
{
    InstancedShape lone(0);
    EXPECT_EQ(lone.getKind(), Tarnel::SHAPE_INSTANCE);
    EXPECT_FALSE(lone.needCompile());
    EXPECT_EQ(lone.getNElements(), 0);
    EXPECT_EQ(lone.getElemType(4), 0u);
    EXPECT_EQ(lone.getMaterial(0), nullptr);
    EXPECT_FALSE(lone.hasPerFaceMaterial());
    EXPECT_TRUE(lone.getWorldAabb().isEmpty());
    std::set<const void*> materials, textures;
    lone.getUsedMaterials(materials, textures);
    EXPECT_TRUE(materials.empty());
    const char m = 0;
    lone.setMaterialFace(&m, 0); // nothing without a parent
    EXPECT_FALSE(lone.hasOwnPerFaceMaterial());

    MeshWithMaterials f;
    InstancedShape inst(1);
    inst.setParent(f.mesh);
    InstancedShape outer(2);
    outer.setParent(&inst);
    EXPECT_EQ(outer.getNElements(), 6);
    // The query passes through both instances to the mesh, where 4 % 3 = 1.
    EXPECT_EQ(outer.getElemType(4), 1u);
    EXPECT_EQ(outer.getParent(), &inst);
    EXPECT_TRUE(inst.hasPerFaceMaterial());
    EXPECT_EQ(inst.getMaterial(1), &f.b); // the parent's, per face
    // The parent's local box under the instance's step-0 transform; no motion.
    inst.setTranslation({10.f, 0.f, 0.f, 0.f}, 0);
    inst.setScale({2.f, 2.f, 2.f, 1.f}, 0);
    // Half-width 0.5 scaled by 2 is 1, around x = 10. Had this step-1 move been used, the box
    // would reach on to 51.
    inst.setTranslation({50.f, 0.f, 0.f, 0.f}, 1);
    expectBox(inst.getWorldAabb(), {11.f, 1.f, 1.f, 0.f}, {9.f, -1.f, -1.f, 0.f});
    // Per-face materials of the parent are not the instance's to report.
    inst.getUsedMaterials(materials, textures);
    EXPECT_TRUE(materials.empty());
    // A chain back to itself is refused and changes nothing.
    try
    {
        // outer already leads to inst, so accepting this would make forwarded calls such as
        // getNElements go round for ever. The parent is still the mesh afterwards, so the check
        // must come before the old parent is let go.
        inst.setParent(&outer);
        ADD_FAILURE() << "a cycle was accepted";
    }
    catch (const Tarnel::Exception& e)
    {
        EXPECT_EQ(e.getCode(), -12);
    }
    EXPECT_EQ(inst.getParent(), f.mesh);
    EXPECT_THROW(inst.setParent(&inst), Tarnel::Exception);
}

TEST(NextInstance, OwnMaterialsPerFaceAndWhole)
{
    MeshWithMaterials f;
    InstancedShape inst(0);
    inst.setParent(f.mesh);
    // The first own face material makes the instance take a copy of the parent's three materials
    // and six indices; f.m then becomes entry 3. The second call finds f.m already listed and
    // reuses entry 3, so the list ends at four and the indices turn from 0 1 2 0 1 2 into 0 1 2 0
    // 3 3.
    inst.setMaterialFace(&f.m, 5);
    inst.setMaterialFace(&f.m, 4);
    ASSERT_EQ(inst.getMaterials().getSize(), 4u);
    EXPECT_EQ(inst.getMaterials()[3], &f.m);
    const uint8_t* idx = inst.getLocalMaterialIdx();
    ASSERT_NE(idx, nullptr);
    const uint8_t want[] = {0, 1, 2, 0, 3, 3};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(idx[i], want[i]) << i;
    EXPECT_EQ(f.mesh->getMaterials().getSize(), 3u); // the parent keeps its own
    EXPECT_TRUE(inst.hasOwnPerFaceMaterial());
    std::set<const void*> materials, textures;
    inst.getUsedMaterials(materials, textures);
    EXPECT_EQ(materials, (std::set<const void*>{&f.a, &f.b, &f.c, &f.m}));

    // Faces outside the shape are refused.
    for (int face : {-1, 6})
    {
        try
        {
            inst.setMaterialFace(&f.a, face);
            ADD_FAILURE() << "face " << face << " was accepted";
        }
        catch (const Tarnel::Exception& e)
        {
            EXPECT_EQ(e.getCode(), -12);
        }
    }
    // 255 materials fit the index bytes; a 256th would be the base marker.
    char more[260];
    // 4 + 251 = 255, so the last index given out is 254. There are only six faces, so most of
    // these materials are no longer on one, yet they stay listed: entries are not reclaimed.
    for (int i = 0; i < 251; ++i) inst.setMaterialFace(&more[i], i % 6);
    EXPECT_EQ(inst.getMaterials().getSize(), 255u);
    EXPECT_THROW(inst.setMaterialFace(&more[251], 0), Tarnel::Exception);
    EXPECT_EQ(inst.getMaterials().getSize(), 255u);
    inst.setMaterialFace(&more[0], 2); // a material already listed still works

    // A whole-shape material.
    inst.setMaterial(&f.m);
    EXPECT_FALSE(inst.hasOwnPerFaceMaterial());
    // The instance's own material now hides the parent's per-face ones too, so even this query,
    // which can answer for the parent, is false.
    EXPECT_FALSE(inst.hasPerFaceMaterial());
    for (int k : {0, 3, 5}) EXPECT_EQ(inst.getMaterial(k), &f.m);
    materials.clear();
    inst.getUsedMaterials(materials, textures);
    EXPECT_EQ(materials, (std::set<const void*>{&f.m}));
}

TEST(NextInstance, ParentReferences)
{
    TestShape* first = new TestShape(2);
    TestShape* second = new TestShape(3);
    // A new object counts 0 while its creator holds it, so the numbers here are references beyond
    // that one: second goes from 0 to 1 when it becomes the parent.
    const int32_t before = first->getRefCount();
    {
        InstancedShape inst(0);
        inst.setParent(first);
        EXPECT_EQ(first->getRefCount(), before + 1);
        inst.setParent(second);
        EXPECT_EQ(first->getRefCount(), before);
        EXPECT_EQ(second->getRefCount(), 1);
        inst.setParent(second); // the same parent again keeps one reference
        EXPECT_EQ(second->getRefCount(), 1);
        EXPECT_EQ(inst.getNElements(), 3);
    }
    // Destroying the instance gave its reference back, yet second is still alive at 0; the
    // removeReference below gives up the creator's own hold.
    EXPECT_EQ(second->getRefCount(), 0);
    first->removeReference();
    second->removeReference();
}
} // namespace shapetest
