// The scene stream: its framing, round trips of every node family, the
// object factory, the memory stream, and streams that are corrupt.
#include "../Shape/MeshTestSupport.h"

#include "Base/Error.h"
#include "Camera/Camera.h"
#include "Light/DirectionalLight.h"
#include "Light/PointLight.h"
#include "Light/SkyLight.h"
#include "EngineBase/Option.h"
#include "Scene/DataStream.h"
#include "Scene/Scene.h"
#include "Scene/SceneImpl.h"
#include "Scene/SceneSerialization.h"
#include "Shape/InstancedShape.h"
#include "Shape/PolygonMesh.h"
#include <Base/NodeType.h>
#include "Volume/HeteroVolumeNode.h"
#include "Volume/TransformNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using Tarnel::DataStream;
using Tarnel::SceneImpl;
using Tarnel::SceneSerialization;

namespace
{
// Mirrors the record header as it lies in the stream, so tests can read one out of the bytes or
// forge one. Kind starts at byte 0, subtype at 2, identity at 8, hash at 16 and version at 20; the
// raw offsets used further down depend on this layout.
struct StreamHeaderSs
{
    uint16_t kind, subtype;
    uint32_t reserved;
    uint64_t identity;
    uint32_t hash, version;
};
// Headers are copied as whole blocks, so padding would shift every later field: 2 + 2 + 4 + 8 + 4
// + 4 = 24.
static_assert(sizeof(StreamHeaderSs) == 24);

std::vector<uint8_t> ssWrite(const Tarnel::Scene* scene, const Tarnel::Option* options = nullptr)
{
    DataStream out;
    SceneSerialization::serialize(scene, options, out);
    // Copies the written bytes out, because the buffer belongs to the local stream. The length is
    // getSize(), what was written, and not the larger capacity.
    return {out.data(), out.data() + out.getSize()};
}

// Reads bytes into scene; the engine error code, 0 on success.
int ssRead(Tarnel::Scene& scene, const std::vector<uint8_t>& bytes, Tarnel::Option* options = nullptr)
{
    // Reads in place over the caller's vector, which has to stay alive and unchanged during the
    // call.
    DataStream in(bytes.data(), bytes.size());
    try
    {
        // Only the engine's own exception becomes a code. Anything else, such as a failed
        // allocation from a bad count, escapes and fails the test.
        SceneSerialization::deserialize(scene, options, in);
    }
    catch (const Tarnel::Exception& e)
    {
        return e.getCode();
    }
    return 0;
}

// Appends a header with no payload. The defaults are the hash and version that the writer itself
// emits, so a test overrides just the field it wants to be wrong.
void ssAppendHeader(std::vector<uint8_t>& bytes, uint16_t kind, uint16_t subtype = 0, uint32_t version = 13,
                    uint32_t hash = 0xC0FE)
{
    const StreamHeaderSs h{kind, subtype, 0, 0, hash, version};
    const auto* p = reinterpret_cast<const uint8_t*>(&h);
    bytes.insert(bytes.end(), p, p + sizeof(h));
}

// A scene with one of each writable node family and environment links.
struct SsFullScene
{
    // The scene becomes the only owner of the nodes below once the constructor is done. The raw
    // pointers are therefore valid only while this scene lives and still holds them.
    Tarnel::Scene scene;
    Tarnel::PolygonMesh* mesh = new Tarnel::PolygonMesh();
    Tarnel::InstancedShape* instance = nullptr;
    Tarnel::Camera* camera = new Tarnel::Camera("cam");
    Tarnel::PointLight* point = new Tarnel::PointLight({1.f, 2.f, 3.f, 0.f});
    Tarnel::DirectionalLight* sun = new Tarnel::DirectionalLight();
    Tarnel::SkyLight* sky = new Tarnel::SkyLight();
    Tarnel::SkyLight* backdrop = new Tarnel::SkyLight();
    Tarnel::HeteroVolumeNode* volume = new Tarnel::HeteroVolumeNode();

    SsFullScene()
    {
        TarnelTest::makeUnitQuad(*mesh);
        mesh->m_translation = {5.f, 0.f, 0.f, 0.f};
        // Made here and not in a member initializer because it needs the mesh, which has its
        // geometry by now.
        instance = new Tarnel::InstancedShape(mesh);
        instance->m_translation = {0.f, 7.f, 0.f, 0.f};
        camera->setFov(33.f);
        camera->setNBlades(6);
        point->m_translation = {1.f, 1.f, 1.f, 0.f};
        sun->setAngle(0.25f);
        volume->m_scaling[1] = 2.5f;
        // Each node is added before the creator's reference is dropped; the other way round the
        // node would be destroyed before the scene could hold it.
        for (Tarnel::Node* n : std::initializer_list<Tarnel::Node*>{mesh, instance, camera, point, sun, volume})
        {
            scene.pushBack(n);
            n->removeReference();
        }
        // Both calls also make the light a member of the scene, which is why the two sky lights
        // are not in the loop above and can be released right after.
        scene.setEnvLight(sky, 0);
        scene.setBackground(backdrop);
        sky->removeReference();
        backdrop->removeReference();
    }
};

// Picks the lights of one class, in the scene's order. The pointers are borrowed: no reference is
// taken, so they are good only as long as the scene keeps the lights.
template <typename T>
std::vector<T*> ssLightsOf(const Tarnel::Scene& scene)
{
    std::vector<T*> out;
    for (Tarnel::LightBase* l : scene.getLights())
        if (auto* t = dynamic_cast<T*>(l)) out.push_back(t);
    return out;
}

TEST(SceneStream, EmptySceneFraming)
{
    Tarnel::Scene scene;
    const std::vector<uint8_t> plain = ssWrite(&scene);
    // Three headers of 24 bytes and 16 bytes of environment links: 24 + 24 + 16 + 24 = 88. The end
    // record thus starts at 64.
    ASSERT_EQ(plain.size(), 88u);
    StreamHeaderSs start, env, end;
    std::memcpy(&start, plain.data(), 24);
    std::memcpy(&env, plain.data() + 24, 24);
    std::memcpy(&end, plain.data() + 64, 24);
    EXPECT_EQ(start.kind, 7);
    EXPECT_EQ(env.kind, 5);
    EXPECT_EQ(end.kind, 8);
    for (const StreamHeaderSs& h : {start, env, end})
    {
        EXPECT_EQ(h.hash, 0xC0FEu);
        EXPECT_EQ(h.version, 13u);
        EXPECT_EQ(h.identity, 0u);
    }
    // With no environment light and no background, the link payload is all zero.
    for (int i = 48; i < 64; ++i) EXPECT_EQ(plain[i], 0) << i;

    Tarnel::Option options;
    options.m_maxRecursion = 9;
    options.m_yFlip = 0;
    options.m_multiHitCap = 5;
    const std::vector<uint8_t> withOptions = ssWrite(&scene, &options);
    // Options add 588 bytes to the 88 of the empty scene: one more 24-byte header and a payload of
    // 564 bytes, which begins at offset 88.
    ASSERT_EQ(withOptions.size(), 676u);
    uint32_t recursion = 0;
    std::memcpy(&recursion, withOptions.data() + 88 + 4, 4);
    EXPECT_EQ(recursion, 9u);
    // From byte 44 on, the options payload must be zero. ASSERT stops at the first bad byte
    // instead of reporting up to 520 of them.
    for (size_t i = 88 + 44; i < 88 + 564; ++i) ASSERT_EQ(withOptions[i], 0) << i;

    Tarnel::Option back;
    Tarnel::Scene target;
    ASSERT_EQ(ssRead(target, withOptions, &back), 0);
    EXPECT_EQ(back.m_maxRecursion, 9u);
    EXPECT_EQ(back.m_yFlip, 0);
    EXPECT_EQ(back.m_multiHitCap, 5u);
    // This option was not set above, so it shows that a default value comes through as well.
    EXPECT_FLOAT_EQ(back.m_rayCastEpsilon, 0.0001f);
}

TEST(SceneStream, RoundTripOfEveryNodeFamily)
{
    SsFullScene source;
    // A grid node in the volume list is not written.
    auto* grid = new Tarnel::TransformNode();
    // The scene sorts nodes by their type field, so this is enough to put a plain transform node
    // in the volume list.
    grid->m_type = Tarnel::NODE_GRID;
    source.scene.pushBack(grid);
    grid->removeReference();
    // Proves that the grid did join the list; without this, the single volume found after reading
    // would not show that the writer skipped it.
    ASSERT_EQ(source.scene.getVolumes().getSize(), 2u);

    const std::vector<uint8_t> bytes = ssWrite(&source.scene);
    Tarnel::Scene target;
    ASSERT_EQ(ssRead(target, bytes), 0);

    ASSERT_NE(target.getCamera(), nullptr);
    EXPECT_FLOAT_EQ(target.getCamera()->getFov(), 33.f);
    EXPECT_EQ(target.getCamera()->getNBlades(), 6);

    ASSERT_EQ(target.getShapes().size(), 2u);
    const Tarnel::PolygonMesh* mesh = nullptr;
    const Tarnel::InstancedShape* instance = nullptr;
    // Shapes are told apart by class, so the test does not depend on the order in which the scene
    // keeps them.
    for (Tarnel::ShapeBase* s : target.getShapes())
    {
        if (auto* m = dynamic_cast<Tarnel::PolygonMesh*>(s)) mesh = m;
        if (auto* i = dynamic_cast<Tarnel::InstancedShape*>(s)) instance = i;
    }
    ASSERT_TRUE(mesh && instance);
    EXPECT_EQ(mesh->getNElements(), 1);
    EXPECT_EQ(mesh->m_vtx.getSize(), 4u);
    EXPECT_FLOAT_EQ(mesh->m_translation.x, 5.f);
    // Identities in the stream are addresses of the source nodes, so the reader has to translate
    // the parent link to the new mesh; a copied value would point into the source scene.
    EXPECT_EQ(instance->getParent(), mesh) << "the instance is linked to the re-created mesh";
    EXPECT_FLOAT_EQ(instance->m_translation.y, 7.f);

    const auto points = ssLightsOf<Tarnel::PointLight>(target);
    const auto suns = ssLightsOf<Tarnel::DirectionalLight>(target);
    const auto skies = ssLightsOf<Tarnel::SkyLight>(target);
    ASSERT_EQ(points.size(), 1u);
    ASSERT_EQ(suns.size(), 1u);
    ASSERT_EQ(skies.size(), 2u);
    EXPECT_FLOAT_EQ(points[0]->getIntensityValue().y, 2.f);
    EXPECT_FLOAT_EQ(points[0]->m_translation.z, 1.f);
    EXPECT_FLOAT_EQ(suns[0]->getAngle(), 0.25f);

    // The environment links point at the re-created lights, in the right slots.
    const size_t skyIndex = std::find(source.scene.getLights().begin(), source.scene.getLights().end(),
                                      source.sky) - source.scene.getLights().begin();
    // Held as plain nodes so that the two links can be compared with each other and with the light
    // list.
    const Tarnel::Node* base = target.getEnvLight(0);
    const Tarnel::Node* background = target.getBackground();
    ASSERT_NE(base, nullptr);
    ASSERT_NE(background, nullptr);
    // The source uses two separate sky lights, so equal pointers here would mean that one link was
    // resolved to the other's light.
    EXPECT_NE(base, background);
    // Relies on lights being re-created in their source order. The point light and the sun were
    // added first, so the sky is at index 2 in both scenes.
    EXPECT_EQ(base, target.getLights()[skyIndex]);
    EXPECT_TRUE(target.find(base) && target.find(background));

    ASSERT_EQ(target.getVolumes().getSize(), 1u);
    auto* volume = dynamic_cast<Tarnel::HeteroVolumeNode*>(target.getVolumes()[0]);
    ASSERT_NE(volume, nullptr);
    EXPECT_FLOAT_EQ(volume->m_scaling[1], 2.5f);

    // A second round trip gives the same bytes again (the first may differ
    // where a mesh fills defaults it did not have, such as uvs).
    const std::vector<uint8_t> once = ssWrite(&target);
    Tarnel::Scene twice;
    ASSERT_EQ(ssRead(twice, once), 0);
    // Compares lengths only: records carry node addresses as identities, and those differ between
    // the two scenes.
    EXPECT_EQ(ssWrite(&twice).size(), once.size());
}

TEST(SceneStream, ObjectFactoryTable)
{
    struct Case
    {
        uint32_t kind, subtype;
        bool found;
        int32_t nodeType;
    };
    // Pairs of record kind and subtype with the node type they must create. Kind 0 covers more
    // than shapes: its subtype 4 gives a volume. Where found is false, the node type is not looked
    // at.
    const Case cases[] = {
        {0, 0, true, Tarnel::NODE_SHAPE},          {0, 2, true, Tarnel::NODE_SHAPE},
        {0, 3, true, Tarnel::NODE_SHAPE},          {0, 4, true, Tarnel::NODE_HETERO_VOLUME},
        {0, 1, false, 0},                          {1, 0, true, Tarnel::NODE_LIGHT},
        {1, 1, true, Tarnel::NODE_LIGHT},          {1, 2, true, Tarnel::NODE_LIGHT},
        {1, 3, false, 0},                          {1, 4, true, Tarnel::NODE_LIGHT},
        {1, 5, true, Tarnel::NODE_LIGHT},          {1, 6, true, Tarnel::NODE_LIGHT},
        {1, 7, true, Tarnel::NODE_LIGHT},          {1, 8, false, 0},
        {2, 0, true, Tarnel::NODE_CAMERA},         {2, 1, false, 0},
        {3, 0, false, 0},                          {4, 0, false, 0},
        {6, 0, false, 0},                          {10, 0, false, 0},
    };
    for (const Case& c : cases)
    {
        Tarnel::SerializableNode* node = SceneImpl::create(c.kind, c.subtype);
        // ASSERT, because a wrong null or non-null result makes the rest of the loop body
        // meaningless.
        ASSERT_EQ(node != nullptr, c.found) << c.kind << "/" << c.subtype;
        if (!node) continue;
        EXPECT_EQ(node->getType(), c.nodeType) << c.kind << "/" << c.subtype;
        // A count of 0 means that the creator is the sole owner, so the removeReference below
        // destroys the node.
        EXPECT_EQ(node->getRefCount(), 0);
        node->removeReference();
    }
    Tarnel::SerializableNode* a = SceneImpl::create(2, 0);
    Tarnel::SerializableNode* b = SceneImpl::create(2, 0);
    // Ids grow with each creation. Both nodes are kept alive until after the comparison.
    EXPECT_GT(b->getId(), a->getId());
    a->removeReference();
    b->removeReference();
}

TEST(SceneStream, CorruptStreamsFailAndLeaveNoNode)
{
    SsFullScene source;
    const std::vector<uint8_t> good = ssWrite(&source.scene);

    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    {
        std::vector<uint8_t> b = good;
        // Byte 40 is the first byte of the second header's hash. Flipping all its bits is certain
        // to change it.
        b[24 + 16] ^= 0xFF; // the key of the record after the start record
        cases.push_back({"bad key", b});
    }
    // The cuts leave nothing, part of the start header, 6 bytes of the second header, about half
    // the stream, and all but the last byte of the end record. In the last case every node record
    // is complete and the read must still fail.
    for (size_t cut : {size_t(0), size_t(10), size_t(30), good.size() / 2, good.size() - 1})
        cases.push_back({"truncated", std::vector<uint8_t>(good.begin(), good.begin() + cut)});
    {
        std::vector<uint8_t> b = good;
        StreamHeaderSs h;
        std::memcpy(&h, b.data() + 24, 24);
        // The start record still says 13, so the stream disagrees with itself from its second
        // record on.
        h.version = 12;
        std::memcpy(b.data() + 24, &h, 24);
        cases.push_back({"version mismatch", b});
    }
    {
        // A camera record before any start record meets version 0.
        std::vector<uint8_t> b(good.begin() + 24, good.end());
        cases.push_back({"no start record", b});
    }
    {
        std::vector<uint8_t> b;
        ssAppendHeader(b, 7);
        ssAppendHeader(b, 1, 3); // the uniform light has no creator
        // A proper end record follows, so the record in the middle is the only reason to fail.
        ssAppendHeader(b, 8);
        cases.push_back({"unknown record", b});
    }
    {
        std::vector<uint8_t> b;
        ssAppendHeader(b, 7);
        ssAppendHeader(b, 6);
        ssAppendHeader(b, 8);
        cases.push_back({"unknown kind", b});
    }
    {
        // A mesh record whose counts claim far more than the stream holds,
        // placed after a valid point light so that a node was already added.
        Tarnel::Scene one;
        auto* p = new Tarnel::PointLight();
        one.pushBack(p);
        p->removeReference();
        std::vector<uint8_t> b = ssWrite(&one);
        // The last 64 bytes are the environment header, its 16 bytes of links and the end header.
        // They are copied before the erase and put back after the forged mesh.
        const std::vector<uint8_t> tail(b.end() - 64, b.end()); // environment and end
        b.erase(b.end() - 64, b.end());
        ssAppendHeader(b, 0, 0);
        // All bits set makes any count in the payload read as its largest value, wherever it lies.
        std::vector<uint8_t> payload(600, 0xFF);
        b.insert(b.end(), payload.begin(), payload.end());
        b.insert(b.end(), tail.begin(), tail.end());
        cases.push_back({"huge counts", b});
    }

    // Shapes whose placement has no inverse: a zero scale on one axis, a
    // zero rotation, a scale too small to invert in float, a NaN scale.
    const auto placed = [](auto&& place) {
        Tarnel::Scene one;
        auto* mesh = new Tarnel::PolygonMesh();
        TarnelTest::makeUnitQuad(*mesh);
        place(*mesh);
        one.pushBack(mesh);
        mesh->removeReference();
        // Writing must succeed for these placements, since an exception here is not caught; the
        // refusal has to come from the reader.
        return ssWrite(&one);
    };
    cases.push_back({"zero scale", placed([](Tarnel::PolygonMesh& m) { m.m_scale = {0.f, 1.f, 1.f, 1.f}; })});
    cases.push_back({"zero rotation", placed([](Tarnel::PolygonMesh& m) { m.m_quaternion = {0.f, 0.f, 0.f, 0.f}; })});
    // 1e-30 is an ordinary non-zero float, so comparing the scale with zero would not find it.
    cases.push_back({"tiny scale", placed([](Tarnel::PolygonMesh& m) { m.m_scale = {1.f, 1e-30f, 1.f, 1.f}; })});
    // NaN compares unequal to everything, zero included, so this too gets past a simple test for
    // zero.
    cases.push_back({"NaN scale", placed([](Tarnel::PolygonMesh& m) { m.m_scale.z = std::nanf(""); })});

    for (const Case& c : cases)
    {
        // Each case gets its own scene with one light already in it. A failed read has to take
        // back what it added and still leave that light, so clearing the whole scene would not
        // pass.
        Tarnel::Scene target;
        auto* kept = new Tarnel::PointLight();
        target.pushBack(kept);
        kept->removeReference();
        EXPECT_NE(ssRead(target, c.bytes), 0) << c.what;
        EXPECT_TRUE(target.getShapes().empty()) << c.what;
        // ASSERT, because the next check indexes the first light.
        ASSERT_EQ(target.getLights().getSize(), 1u) << c.what << ": only the light that was there before";
        EXPECT_EQ(target.getLights()[0], kept) << c.what;
        EXPECT_EQ(target.getCamera(), nullptr) << c.what;
        EXPECT_TRUE(target.getVolumes().isEmpty()) << c.what;
        EXPECT_EQ(target.getEnvLight(0), nullptr) << c.what;
    }
}

// Replaces the identity of the first record header of this kind whose
// identity is `from`.
void ssRenameRecord(std::vector<uint8_t>& bytes, uint16_t kind, const void* from, const void* to)
{
    // The writer uses a node's address as its identity, so the source scene must still be the one
    // the bytes were written from.
    const uint64_t a = reinterpret_cast<uintptr_t>(from), b = reinterpret_cast<uintptr_t>(to);
    // Steps one byte at a time, since payloads differ in length and a header can start at any
    // offset. Writing the bound as i + 24 avoids an unsigned underflow on short input.
    for (size_t i = 0; i + 24 <= bytes.size(); ++i)
    {
        StreamHeaderSs h;
        std::memcpy(&h, bytes.data() + i, 24);
        // The address alone is not enough: it also occurs in payloads, as a link to the node.
        // Kind, reserved and hash must fit around it for the match to be a header.
        if (h.kind == kind && h.reserved == 0 && h.identity == a && h.hash == 0xC0FE)
        {
            // Overwrites the 8-byte identity only. Links elsewhere that name the old identity are
            // left as they are.
            std::memcpy(bytes.data() + i + 8, &b, 8);
            return;
        }
    }
    ADD_FAILURE() << "record not found";
}

TEST(SceneStream, LinksAreCheckedAndMembersKeepTheirs)
{
    SsFullScene source;
    const std::vector<uint8_t> good = ssWrite(&source.scene);

    // Reading into a scene that holds an instance and a mesh leaves their link.
    {
        Tarnel::Scene target;
        auto* mesh = new Tarnel::PolygonMesh();
        // The link is set before the read, so the reader's link step must touch only the nodes it
        // created itself.
        auto* instance = new Tarnel::InstancedShape(mesh);
        target.pushBack(mesh);
        target.pushBack(instance);
        mesh->removeReference();
        instance->removeReference();
        ASSERT_EQ(ssRead(target, good), 0);
        EXPECT_EQ(instance->getParent(), mesh);
        // Two shapes from before and two from the stream.
        EXPECT_EQ(target.getShapes().size(), 4u);
    }
    // A light record that takes the mesh's identity makes the instance's
    // parent a light: refused.
    {
        std::vector<uint8_t> bytes = good;
        // Two records now carry the mesh's identity, the mesh itself and the point light.
        ssRenameRecord(bytes, 1, source.point, source.mesh);
        Tarnel::Scene target;
        EXPECT_EQ(ssRead(target, bytes), 4);
        EXPECT_TRUE(target.getShapes().empty());
        EXPECT_TRUE(target.getLights().isEmpty());
    }
    // Two camera records (the second replaces the first), then a bad header.
    {
        Tarnel::Scene one;
        auto* camera = new Tarnel::Camera();
        one.pushBack(camera);
        camera->removeReference();
        const std::vector<uint8_t> cam = ssWrite(&one);
        // Drops the 64-byte tail, which leaves the start record and one camera record; the next
        // line appends the camera record again without its start record.
        std::vector<uint8_t> bytes(cam.begin(), cam.end() - 64);
        bytes.insert(bytes.end(), cam.begin() + 24, cam.end() - 64);
        // An end record with a wrong hash, so the failure comes after both cameras have been read.
        ssAppendHeader(bytes, 8, 0, 13, 0xBAD);
        Tarnel::Scene target;
        EXPECT_EQ(ssRead(target, bytes), 4);
        // Neither camera may remain, including the first one, which the second had already pushed
        // out of the slot.
        EXPECT_EQ(target.getCamera(), nullptr);
    }
}

TEST(SceneStream, MemoryStreamModesAndGrowth)
{
    DataStream out;
    EXPECT_TRUE(out.ownsData());
    EXPECT_EQ(out.getSize(), 0u);
    // A new writing stream already has 8192 bytes of room, although nothing is written; getSize()
    // counts only the bytes written.
    EXPECT_EQ(out.logicalSize(), 8192u);
    EXPECT_EQ(out.capacity(), 8192u);

    std::vector<uint8_t> big(10000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
    out.write(big.data(), big.size());
    EXPECT_EQ(out.getSize(), 10000u);
    // max(2 * 0, 0 + 10000) = 10000, while the capacity doubles from 8192 until it fits, to 16384.
    EXPECT_EQ(out.logicalSize(), 10000u);
    EXPECT_EQ(out.capacity(), 16384u);
    EXPECT_EQ(std::memcmp(out.data(), big.data(), big.size()), 0);
    // max(2p, p + n): 1 byte at 10000 doubles the logical size, and the
    // capacity doubles past it.
    out.write(big.data(), 1);
    EXPECT_EQ(out.logicalSize(), 20000u);
    EXPECT_EQ(out.capacity(), 32768u);
    EXPECT_EQ(std::memcmp(out.data(), big.data(), big.size()), 0) << "growth keeps the contents";

    // The caller owns the clone, hence the unique_ptr.
    std::unique_ptr<Tarnel::StreamBase> copy(out.clone());
    EXPECT_EQ(copy->getSize(), 0u) << "a clone of a writing stream is empty";

    const uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
    DataStream in(bytes, sizeof(bytes));
    EXPECT_FALSE(in.ownsData());
    uint8_t two[2];
    in.read(two, 2);
    EXPECT_EQ(two[1], 2);
    in.skip(3);
    // 6 bytes less 2 read and 3 skipped.
    EXPECT_EQ(in.getRemaining(), 1u);
    try
    {
        in.read(two, 2);
        // Reached only if the read did not throw.
        ADD_FAILURE() << "read past the end";
    }
    catch (const Tarnel::Exception& e)
    {
        EXPECT_EQ(e.getCode(), 4);
    }
    EXPECT_THROW(in.skip(2), Tarnel::Exception);
    // At position 5, adding the largest 64-bit value wraps round to 4, which looks like a valid
    // position. The length has to be checked against what remains, not by adding it.
    EXPECT_THROW(in.skip(~0ull), Tarnel::Exception);
    // A stream over borrowed bytes is read-only.
    EXPECT_THROW(in.write(bytes, 1), Tarnel::Exception);
    std::unique_ptr<Tarnel::StreamBase> again(in.clone());
    again->read(two, 2);
    EXPECT_EQ(two[0], 1) << "a clone of a reading stream starts over the same bytes";
}
} // namespace
