// The graph material system's scene-stream record: the exact bytes it
// writes, reading it back (every older layout), the link fix-up with its
// version upgrades, and sections that are malformed or hostile.
#include "Material/GraphMaterialSystem/GraphMaterialDesc.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"
#include "Notify/PointerTranslator.h"

#include "TarnelTestSupport.h"

#include "../../TarnelCommon/Sampling/MemoryStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Tarnel;
using Tarnel::gm::GraphMaterialDesc;
using Tarnel::gm::ShaderNodeBase;

namespace
{
// Widens a float into one 64-bit record slot: its 32 bits go in the low half and the high half is
// zero. 0.5f has the bits 0x3F000000, so its slot is 0x000000003F000000. memcpy copies the bits; a
// plain conversion to an integer would give 0 instead.
uint64_t gsFloatSlot(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof(bits));
    return bits;
}

// A saved object is identified in the stream by its address at the time of writing, always widened
// to 64 bits.
uint64_t gsAddress(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Writes section bytes by hand, in any layout.
class GsWriter
{
public:
    // Appends the value's own bytes, so the type of the argument decides the width of the field.
    // That is why callers spell out int32_t{2} for a count and 0ull for a slot: a bare 0 would
    // write four bytes and shift everything after it.
    template <class T>
    GsWriter& put(T value)
    {
        m_stream.write(&value, sizeof(value));
        return *this;
    }
    GsWriter& name(const std::string& text)
    {
        // The field is always 64 bytes, padded with zeros. A text of 64 characters or more fills
        // it completely and leaves no terminator, which the malformed-section cases rely on.
        char field[64] = {};
        std::memcpy(field, text.data(), std::min<size_t>(text.size(), sizeof(field)));
        m_stream.write(field, sizeof(field));
        return *this;
    }
    // A node record of a named-type stream (version 4 and later).
    GsWriter& node(const std::string& type, uint64_t identity, std::vector<uint64_t> slots = {})
    {
        // 64 bytes of name plus 60 of payload give a record of 124 bytes, the figure behind the
        // size and position checks below.
        name(type);
        return payload(identity, slots);
    }
    // A node record of an indexed-type stream (versions 0 to 3).
    GsWriter& indexedNode(uint32_t index, uint64_t identity, std::vector<uint64_t> slots = {})
    {
        // A four-byte index takes the place of the name, so the record is 64 bytes long.
        put(index);
        return payload(identity, slots);
    }
    // Writes a description: its identity, then as many links as the caller passes. The caller must
    // match the version, with three links (32 bytes) up to 12 and four links (40 bytes) in 13. The
    // order is surface, emissive, volume, heterogeneous volume.
    GsWriter& desc(uint64_t identity, std::vector<uint64_t> links)
    {
        put(identity);
        for (uint64_t link : links) put(link);
        return *this;
    }
    TarnelTest::MemoryStream& stream() { return m_stream; }

private:
    // The part shared by both node layouts: identity (8), stored type (4) and six slots (48), 60
    // bytes in all.
    GsWriter& payload(uint64_t identity, std::vector<uint64_t> slots)
    {
        put(identity);
        put(uint32_t{0xDEADu}); // the stored type is not read back
        // A record has six slots whatever the caller gave; the missing ones become zero, which
        // reads as no link or the value 0.
        slots.resize(6);
        for (uint64_t s : slots) put(s);
        return *this;
    }
    TarnelTest::MemoryStream m_stream;
};

// A system holding its default material, loaded with a section and linked.
struct GsLoaded
{
    explicit GsLoaded(GsWriter& w, uint32_t version)
    {
        GraphMaterialSystem::initialize();
        system.deserialize(w.stream(), &translator, version);
        // Reading only stores the stream's identities in the links. This second step swaps them
        // for addresses, and it can do so only once every object of the section is registered in
        // the translator.
        system.fixPointer(&translator);
    }
    // Indices 0 and 1 are the default material's diffuse closure and constant, so the first node
    // of the section is node(2).
    ShaderNodeBase* node(uint64_t i) const { return system.m_nodes[i]; }
    GraphMaterialSystem system;
    PointerTranslator translator;
};

// Returns -1 for a missing node, so the caller's comparison fails instead of dereferencing null.
// EXPECT is used because ASSERT cannot return from a function that yields a value.
float gsConstantX(const ShaderNodeBase* node)
{
    EXPECT_NE(node, nullptr);
    return node ? node->getInputFloat(0) : -1.f;
}
} // namespace

TEST(GraphStream, DefaultSystemWritesExactBytes)
{
    GraphMaterialSystem::initialize();
    GraphMaterialSystem system;
    TarnelTest::MemoryStream out;
    system.serialize(out);

    const ShaderNodeBase* diffuse = system.m_nodes[0];
    const ShaderNodeBase* constant = system.m_nodes[1];
    GsWriter expected;
    // The section is a node count, the node records, a description count and the description
    // records. Both counts are signed 32-bit numbers.
    expected.put(int32_t{2});
    expected.name("NODE_CLOSURE_DIFFUSE").put(gsAddress(diffuse)).put(uint32_t{NODE_CLOSURE_DIFFUSE});
    // Only the colour, slot 0, is linked; the remaining five slots must be written as zeros and
    // not left out.
    for (uint64_t s : std::vector<uint64_t>{gsAddress(constant), 0, 0, 0, 0, 0}) expected.put(s);
    expected.name("NODE_CONSTANT_TEXTURE").put(gsAddress(constant)).put(uint32_t{NODE_CONSTANT_TEXTURE});
    // A constant keeps its four components in slots 0 to 3 as float bits, so here the slots are
    // values and not identities.
    for (int i = 0; i < 4; ++i) expected.put(gsFloatSlot(0.5f));
    expected.put(0ull).put(0ull);
    expected.put(int32_t{1}).desc(gsAddress(system.m_descs[0]), {gsAddress(diffuse), 0, 0, 0});

    // 4 for the node count, 2 * 124 for the nodes, 4 for the description count and 40 for the
    // description make 296.
    EXPECT_EQ(out.bytes().size(), 296u);
    EXPECT_EQ(out.bytes(), expected.stream().bytes());
}

TEST(GraphStream, RoundTripAppendsAndLinksOnlyWhatWasRead)
{
    GraphMaterialSystem::initialize();
    GraphMaterialSystem writer;
    TarnelTest::MemoryStream bytes;
    writer.serialize(bytes);

    // The writer stays alive next to the reader, so no address saved in the stream can equal the
    // address of one of the reader's own objects.
    GraphMaterialSystem reader;
    PointerTranslator translator;
    reader.deserialize(bytes, &translator, 13);
    EXPECT_EQ(bytes.position(), bytes.bytes().size());
    reader.fixPointer(&translator);

    // Loading appends: two default nodes plus two read, and one default description plus one read.
    ASSERT_EQ(reader.getMaterialNodeSize(), 4u);
    ASSERT_EQ(reader.getGraphMaterialDescCount(), 2u);
    EXPECT_EQ(reader.m_version, 13u);
    // The order of the stream is kept, so the writer's nodes 0 and 1 become nodes 2 and 3 here.
    ShaderNodeBase* diffuse = reader.m_nodes[2];
    ShaderNodeBase* constant = reader.m_nodes[3];
    EXPECT_EQ(diffuse->m_type, NODE_CLOSURE_DIFFUSE);
    EXPECT_EQ(diffuse->getInputNode(0), constant);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(constant->getInputFloat(i), 0.5f);
    GraphMaterialDesc* loaded = reader.m_descs[1];
    EXPECT_EQ(loaded->m_surface, diffuse);
    EXPECT_EQ(loaded->m_emissive, nullptr);
    // The record has no name field, so a loaded description has an empty name.
    EXPECT_STREQ(loaded->getName(), "");
    EXPECT_EQ(loaded->m_id, 1); // the running counter, not the writer's id
    // The translator is keyed by the writer's addresses and answers with the reader's objects;
    // other sections find the re-created objects this way.
    EXPECT_EQ(translator.translate(gsAddress(writer.m_descs[0])), loaded);
    EXPECT_EQ(translator.translate(gsAddress(writer.m_nodes[1])), constant);

    // The reader's own default material holds live links, not stream
    // identities: the fix-up leaves it alone, and a second fix-up changes
    // nothing.
    EXPECT_EQ(reader.m_nodes[0]->getInputNode(0), reader.m_nodes[1]);
    EXPECT_EQ(reader.m_descs[0]->m_surface, reader.m_nodes[0]);
    reader.fixPointer(&translator);
    EXPECT_EQ(diffuse->getInputNode(0), constant);
}

TEST(GraphStream, DescriptionLayoutFollowsTheVersion)
{
    int heteroVolume = 0; // stands for an object another section re-created
    for (uint32_t version : {12u, 13u})
    {
        SCOPED_TRACE(version);
        GsWriter w;
        // A single node serves as both surface and emissive link, so two links with the same
        // identity must resolve to the same object.
        w.put(int32_t{1}).node("NODE_CLOSURE_EMISSIVE", 0x100);
        w.put(int32_t{1});
        if (version == 12)
            w.desc(0x200, {0x100, 0x100, 0});
        else
            w.desc(0x200, {0x100, 0x100, 0, 0x300});
        GraphMaterialSystem::initialize();
        GraphMaterialSystem system;
        PointerTranslator translator;
        // The entry is present for both versions. With version 12 the link must still stay null,
        // because that layout has no field which could name 0x300.
        translator.pushBack(0x300, &heteroVolume);
        system.deserialize(w.stream(), &translator, version);
        // The position shows how much was consumed: 4 + 124 + 4, then 8 * 4 = 32 bytes for version
        // 12 or 8 * 5 = 40 for version 13. Reading the wrong layout would leave the next section
        // misaligned.
        EXPECT_EQ(w.stream().position(), 4u + 124u + 4u + (version == 12 ? 32u : 40u));
        system.fixPointer(&translator);
        const GraphMaterialDesc* desc = system.m_descs[1];
        EXPECT_EQ(desc->m_surface, system.m_nodes[2]);
        EXPECT_EQ(desc->m_emissive, system.m_nodes[2]);
        EXPECT_EQ(desc->m_heteroVolume, version == 12 ? nullptr : reinterpret_cast<Node*>(&heteroVolume));
    }
}

TEST(GraphStream, OldRoughnessIsSquareRootedOncePerConstant)
{
    struct Case
    {
        uint32_t version;
        const char* closure;
        // When set, a second closure of the same kind links the same constant.
        bool shared;
        float expected;
    };
    // The change applies up to version 8 and to the microfacet, Beckmann and Phong closures: 0.25
    // becomes sqrt(0.25) = 0.5. Converting a shared constant once per user would give sqrt(0.5),
    // about 0.707. Oren-Nayar and version 9 keep 0.25.
    const Case cases[] = {
        {8, "NODE_CLOSURE_MICROFACET", false, 0.5f},
        {8, "NODE_CLOSURE_MICROFACET", true, 0.5f}, // not 0.5^0.5 for the second user
        {8, "NODE_CLOSURE_MICROFACET_BECKMANN", true, 0.5f},
        {8, "NODE_CLOSURE_PHONG", false, 0.5f},
        {8, "NODE_CLOSURE_DIFFUSE_OREN_NAYAR", false, 0.25f},
        {9, "NODE_CLOSURE_MICROFACET", false, 0.25f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.closure) + " v" + std::to_string(c.version) + (c.shared ? " shared" : ""));
        GsWriter w;
        w.put(int32_t{c.shared ? 3 : 2});
        // The constant comes first in the section and is therefore node(2), however many closures
        // follow.
        w.node("NODE_CONSTANT_TEXTURE", 0x10, {gsFloatSlot(0.25f), gsFloatSlot(0.25f), gsFloatSlot(0.25f),
                                               gsFloatSlot(0.25f)});
        // Slot 3 is the roughness input of these closures.
        w.node(c.closure, 0x20, {0, 0, 0, 0x10});
        if (c.shared) w.node(c.closure, 0x30, {0, 0, 0, 0x10});
        w.put(int32_t{0});
        GsLoaded loaded(w, c.version);
        const ShaderNodeBase* constant = loaded.node(2);
        // All four components are converted, not just the first.
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(constant->getInputFloat(i), c.expected);
    }
}

TEST(GraphStream, IndexedTypesAndVersionUpgrades)
{
    // Version 2: diffuse (index 4) whose normal is a normal map (index 24)
    // and whose colour is a constant (index 35): the map is cut off.
    {
        GsWriter w;
        w.put(int32_t{3});
        // Both links point forward to records that have not been read yet, so they can be resolved
        // only after the whole section is in.
        w.indexedNode(4, 0x10, {0x30, 0x20});
        w.indexedNode(24, 0x20);
        w.indexedNode(35, 0x30, {gsFloatSlot(0.7f)});
        w.put(int32_t{1}).desc(0x40, {0x10, 0, 0});
        GsLoaded loaded(w, 2);
        ASSERT_EQ(loaded.system.getMaterialNodeSize(), 5u);
        const ShaderNodeBase* diffuse = loaded.node(2);
        EXPECT_EQ(diffuse->m_type, NODE_CLOSURE_DIFFUSE);
        EXPECT_EQ(loaded.node(3)->m_type, NODE_NORMAL_MAP);
        // Only the link is cut. The normal map itself was loaded, as the check of node(3) shows.
        EXPECT_EQ(diffuse->getInputNode(1), nullptr);
        EXPECT_FLOAT_EQ(gsConstantX(diffuse->getInputNode(0)), 0.7f);
    }
    // Version 3 inserts the select-side node at index 3, so index 5 is the
    // diffuse closure; its normal map stays.
    {
        GsWriter w;
        w.put(int32_t{3});
        w.indexedNode(3, 0x5);
        w.indexedNode(5, 0x10, {0, 0x20});
        // The inserted entry moves every later index up by one: the normal map was 24 in version 2
        // and is 25 here.
        w.indexedNode(25, 0x20);
        w.put(int32_t{1}).desc(0x40, {0x10, 0, 0});
        GsLoaded loaded(w, 3);
        EXPECT_EQ(loaded.node(2)->m_type, NODE_SELECT_SIDE_CLOSURE);
        EXPECT_EQ(loaded.node(3)->m_type, NODE_CLOSURE_DIFFUSE);
        EXPECT_EQ(loaded.node(3)->getInputNode(1), loaded.node(4));
    }
    // Slot 3 of a refraction closure held a value in versions 4 to 8; later
    // it links the caustics input.
    for (uint32_t version : {8u, 9u})
    {
        GsWriter w;
        w.put(int32_t{2}).node("NODE_CONSTANT_TEXTURE", 0x20).node("NODE_CLOSURE_REFRACTION", 0x10, {0, 0, 0, 0x20});
        w.put(int32_t{0});
        GsLoaded loaded(w, version);
        // With version 8 the link is dropped although 0x20 names a valid node; with version 9 the
        // same bytes give a link.
        EXPECT_EQ(loaded.node(3)->getInputNode(3), version == 8 ? nullptr : loaded.node(2)) << version;
    }
}

TEST(GraphStream, UnknownTypeNameIsSkippedAndLogged)
{
    // The log has to be capturing before the load, since the message is written while the section
    // is read.
    tarneltest::EngineLog log;
    GsWriter w;
    w.put(int32_t{3});
    w.node("NODE_CLOSURE_DIFFUSE", 0x10, {0x20});
    // The slots are filled so that a reader which skipped only the name would take these bytes for
    // the next record. All 124 bytes must be passed over.
    w.node("NODE_FROM_THE_FUTURE", 0x20, {1, 2, 3, 4, 5, 6});
    w.node("NODE_CLOSURE_EMISSIVE", 0x30);
    w.put(int32_t{1}).desc(0x40, {0x10, 0x30, 0, 0});
    GsLoaded loaded(w, 13);
    // Two default nodes and the two known ones. The skipped record takes no index, so the emissive
    // closure is node(3) and not node(4).
    ASSERT_EQ(loaded.system.getMaterialNodeSize(), 4u);
    EXPECT_EQ(loaded.node(3)->m_type, NODE_CLOSURE_EMISSIVE);
    // The diffuse closure named the skipped node. Its identity was never registered, so the link
    // ends as null and the rest of the section still loads.
    EXPECT_EQ(loaded.node(2)->getInputNode(0), nullptr);
    EXPECT_EQ(loaded.translator.translate(0x20ull), nullptr);
    EXPECT_EQ(loaded.system.m_descs[1]->m_emissive, loaded.node(3));
    EXPECT_NE(log.text().find("Material node not found NODE_FROM_THE_FUTURE"), std::string::npos);
}

TEST(GraphStream, LinksResolveOnlyToObjectsOfTheirKind)
{
    int texture = 0; // an object of another section
    GsWriter w;
    w.put(int32_t{3});
    // A closure whose colour names the texture and whose normal names a
    // value past its two connections.
    w.node("NODE_CLOSURE_DIFFUSE", 0x10, {0x99, 0x20, 0x20});
    // An image texture whose texture slot names nothing of the stream, and
    // one that names the texture.
    w.node("NODE_IMAGE_TEXTURE", 0x20, {0x55});
    w.node("NODE_IMAGE_TEXTURE", 0x30, {0x99});
    // Surface and volume name a texture, emissive names nothing, and the heterogeneous volume
    // names a shader node of this section. None of them fits, so each ends as null without an
    // error.
    w.put(int32_t{1}).desc(0x40, {0x99, 0x77, 0x99, 0x10});
    GraphMaterialSystem::initialize();
    GraphMaterialSystem system;
    PointerTranslator translator;
    // The kind is recorded with the entry, and the fix-up compares it with what the slot expects.
    translator.pushBack(0x99, &texture, PointerTranslator::Kind::Texture);
    system.deserialize(w.stream(), &translator, 13);
    system.fixPointer(&translator);

    const ShaderNodeBase* diffuse = system.m_nodes[2];
    EXPECT_EQ(diffuse->getInputNode(0), nullptr);
    EXPECT_EQ(diffuse->getInputNode(1), system.m_nodes[3]);
    // 0x20 is a valid node, but a diffuse closure has two connections, so the value in slot 2 is
    // cleared rather than resolved.
    EXPECT_EQ(diffuse->m_inputs[2], 0u);
    // A texture that cannot be found gives null and loading goes on; a found object of the wrong
    // kind is refused, as the next test shows.
    EXPECT_EQ(system.m_nodes[3]->getInputPointer(0), nullptr);
    EXPECT_EQ(system.m_nodes[4]->getInputPointer(0), &texture);
    const GraphMaterialDesc* desc = system.m_descs[1];
    EXPECT_EQ(desc->m_surface, nullptr);
    EXPECT_EQ(desc->m_emissive, nullptr);
    EXPECT_EQ(desc->m_volume, nullptr);
    EXPECT_EQ(desc->m_heteroVolume, nullptr);
}

// A texture or buffer input that names an object of another kind refuses
// the whole section (code 4) and leaves no stream address in any link.
TEST(GraphStream, TextureAndBufferInputsRefuseOtherKinds)
{
    struct Case
    {
        const char* what;
        const char* type;
        uint64_t link;
    };
    // 0x10 is the diffuse closure of the same section, 0x98 the object registered without a kind,
    // and 0x99 the texture.
    const Case cases[] = {
        {"image texture naming a node of the section", "NODE_IMAGE_TEXTURE", 0x10},
        {"image texture naming a shape", "NODE_IMAGE_TEXTURE", 0x98},
        {"buffer sampler naming a texture", "NODE_BUFFER_SAMPLER", 0x99},
    };
    int texture = 0, shape = 0;
    GraphMaterialSystem::initialize();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        GsWriter w;
        w.put(int32_t{2});
        // This link and the description's surface are valid on their own, yet both must be cleared
        // when the other node is refused. Otherwise they would keep stream identities that look
        // like pointers.
        w.node("NODE_CLOSURE_DIFFUSE", 0x10, {0x20});
        w.node(c.type, 0x20, {c.link});
        w.put(int32_t{1}).desc(0x40, {0x10, 0, 0, 0});
        GraphMaterialSystem system;
        PointerTranslator translator;
        translator.pushBack(0x99, &texture, PointerTranslator::Kind::Texture);
        translator.pushBack(0x98, &shape);
        system.deserialize(w.stream(), &translator, 13);
        tarneltest::expectEngineCode([&] { system.fixPointer(&translator); }, 4);
        // The refusal comes after reading, so the two nodes stay in the system; only their links
        // are emptied.
        ASSERT_EQ(system.getMaterialNodeSize(), 4u);
        EXPECT_EQ(system.m_nodes[2]->m_inputs[0], 0u);
        EXPECT_EQ(system.m_nodes[3]->m_inputs[0], 0u);
        EXPECT_EQ(system.m_descs[1]->m_surface, nullptr);
        // The system's own default material is untouched.
        EXPECT_EQ(system.m_nodes[0]->getInputNode(0), system.m_nodes[1]);
    }
}

TEST(GraphStream, CyclicOldGraphStillLoads)
{
    // Two blends feeding each other: the normal-map pruning of old streams
    // must end.
    GsWriter w;
    w.put(int32_t{2});
    // Slot 1 of each blend names the other, so a walk from 0x10 goes to 0x20 and back. Version 1
    // is old enough for the pruning to run, and a walk that did not remember visited nodes would
    // never finish.
    w.indexedNode(2, 0x10, {0, 0x20});
    w.indexedNode(2, 0x20, {0, 0x10});
    w.put(int32_t{1}).desc(0x40, {0x10, 0, 0});
    GsLoaded loaded(w, 1);
    // The pruning removes links to normal maps only, so the cycle itself survives.
    EXPECT_EQ(loaded.node(2)->getInputNode(1), loaded.node(3));
    EXPECT_EQ(loaded.node(3)->getInputNode(1), loaded.node(2));
}

TEST(GraphStream, MalformedSectionsFailAndChangeNothing)
{
    struct Case
    {
        const char* what;
        uint32_t version;
        // A plain function pointer, which a lambda without captures converts to. Each case builds
        // its bytes only when it runs.
        std::vector<unsigned char> (*bytes)();
    };
    const Case cases[] = {
        {"name without terminator", 13,
         [] {
             GsWriter w;
             // 64 letters fill the whole field, so a string search for the end of the name would
             // run on into the identity.
             w.put(int32_t{1}).node(std::string(64, 'N'), 0x10).put(int32_t{0});
             return w.stream().bytes();
         }},
        {"marker type name", 13,
         [] {
             GsWriter w;
             // An unknown name is skipped, but this one is refused with the whole section.
             w.put(int32_t{1}).node("NODE_ROOT", 0x10).put(int32_t{0});
             return w.stream().bytes();
         }},
        {"index past the table", 2,
         [] {
             GsWriter w;
             w.put(int32_t{1}).indexedNode(37, 0x10).put(int32_t{0});
             return w.stream().bytes();
         }},
        {"table type without a node class", 0,
         [] {
             GsWriter w;
             // Index 18 lies within the table, so the bounds check alone would let it through;
             // creating the node is what fails.
             w.put(int32_t{1}).indexedNode(18, 0x10).put(int32_t{0});
             return w.stream().bytes();
         }},
        {"negative node count", 13,
         [] {
             GsWriter w;
             w.put(int32_t{-1});
             return w.stream().bytes();
         }},
        {"node count past the bytes", 13,
         [] {
             GsWriter w;
             // The count asks for 0x7FFFFFFF records of 124 bytes, but one is present. It must be
             // checked against the remaining bytes before it is used.
             w.put(int32_t{0x7FFFFFFF}).node("NODE_CLOSURE_DIFFUSE", 0x10);
             return w.stream().bytes();
         }},
        {"description count past the bytes", 12,
         [] {
             GsWriter w;
             // Two descriptions need 64 bytes in this layout and 32 are there.
             w.put(int32_t{0}).put(int32_t{2}).desc(0x10, {0, 0, 0});
             return w.stream().bytes();
         }},
        {"truncated node payload", 13,
         [] {
             GsWriter w;
             w.put(int32_t{1}).node("NODE_CLOSURE_DIFFUSE", 0x10).put(int32_t{0});
             auto b = w.stream().bytes();
             // The full section has 132 bytes. Removing 10 takes the description count and the
             // last 6 bytes of the final slot, leaving 118 of the 124 bytes the node needs.
             b.erase(b.end() - 10, b.end());
             return b;
         }},
    };
    GraphMaterialSystem::initialize();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        GraphMaterialSystem system;
        PointerTranslator translator;
        TarnelTest::MemoryStream in;
        in.bytes() = c.bytes();
        tarneltest::expectEngineCode([&] { system.deserialize(in, &translator, c.version); }, 4);
        // A failed load must be all or nothing: the default material is still there and no
        // identity of the section is registered.
        EXPECT_EQ(system.getMaterialNodeSize(), 2u);
        EXPECT_EQ(system.getGraphMaterialDescCount(), 1u);
        EXPECT_EQ(translator.translate(0x10ull), nullptr);
        // A fix-up after a failed load must find nothing to do and leave the default links alone.
        system.fixPointer(&translator);
        EXPECT_EQ(system.m_nodes[0]->getInputNode(0), system.m_nodes[1]);
    }
}

TEST(GraphStream, TruncationOfAStreamOfUnknownLengthRegistersNothing)
{
    // Such a stream cannot vouch for counts: the read itself fails.
    struct GsUnknownLength : TarnelTest::MemoryStream
    {
        // With the largest possible value every count seems to fit, so the check on the count
        // passes and the reader goes on until the bytes run out.
        unsigned long long getRemaining() const override { return ~0ull; }
    };
    GsWriter w;
    w.put(int32_t{0x7FFFFFFF}).node("NODE_CLOSURE_DIFFUSE", 0x10);
    GsUnknownLength in;
    in.bytes() = w.stream().bytes();
    GraphMaterialSystem::initialize();
    GraphMaterialSystem system;
    PointerTranslator translator;
    // The exception comes from the stream, not from the engine's own check. The first record is
    // complete and only the second is missing, so the checks below also prove that nodes are
    // registered after all of them were read, not one by one.
    EXPECT_THROW(system.deserialize(in, &translator, 13), std::out_of_range);
    EXPECT_EQ(system.getMaterialNodeSize(), 2u);
    EXPECT_EQ(translator.translate(0x10ull), nullptr);
}
