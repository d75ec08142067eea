// The node catalogue, the static tables of the graph material system, slot
// connections and the loading fix-up of nodes and descriptions.
#include "Material/GraphMaterialSystem/GraphMaterialDesc.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystemImpl.h"
#include "Material/GraphMaterialSystem/ShaderNodeCatalogue.h"
#include "Notify/PointerTranslator.h"

#include "Material/StubMaterialSystem.h"

#include "../../TarnelCommon/Sampling/MemoryStream.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace Tarnel;
using Tarnel::gm::ShaderNodeBase;

namespace
{
// Deletes through the Node base, which needs Node to have a virtual destructor. It ignores the
// reference count, so a node held by a NodePtr must have no other owner; a node handed to a system
// has to be released from its NodePtr first.
struct NodeDeleter
{
    void operator()(Node* n) const { delete n; }
};
using NodePtr = std::unique_ptr<ShaderNodeBase, NodeDeleter>;

// Runs initialize() on each call, so the rows exist even after a test has emptied the static map.
// The lookup uses operator[], so an unknown type yields null and also leaves an empty row behind,
// which matters to tests that count rows.
NodePtr make(uint32_t type)
{
    GraphMaterialSystem::initialize();
    auto* create = GraphMaterialSystem::s_mpMap[static_cast<int>(type)].m_create;
    return NodePtr(create ? create() : nullptr);
}

// One row of the catalogue as documented: N, which of the slots 0-5 are
// connectable ('1'), the pointer slot and the slot names.
struct Row
{
    // The key into s_mpMap and s_nodeTable, and also the value a created node must report in
    // m_type.
    uint32_t type;
    const char* typeName;
    // Expected getNConnections(). It is independent of the connectable string: type 1 has two
    // connections, yet all six of its slots report as connectable.
    int n;
    // One character per slot, with slot 0 on the left. In "111101" slot 4 is the one that refuses
    // connections.
    const char* connectable;
    // The slot for which isTexturePointer() is true. With -1 no slot matches, because the test
    // loop runs from 0 to 5.
    int pointerSlot;
    // Six names joined by five commas, an unnamed slot being an empty string. The number of names
    // need not equal n: type 266 has two connections and one name.
    const char* names;
};

// Code slots named "op" carry '0' in the connectable string, as slot 4 of type 513 and slot 0 of
// types 521 and 523 do. Slot 0 of types 519 and 520 is not connectable either, but it holds a
// pointer. Type 1023 has no row here because its creator returns a node of another type, which
// would fail the m_type check.
const Row kCatalogue[] = {
    {1, "NODE_ADD_CLOSURE", 2, "111111", -1, "closure0,closure1,,,,"},
    {2, "NODE_BLEND_CLOSURE", 5, "111111", -1, "weight,closure0,closure1,transmissioncolor,thickness,"},
    {3, "NODE_SELECT_SIDE_CLOSURE", 2, "111111", -1, "closure0,closure1,,,,"},
    {255, "NODE_CLOSURE_DIFFUSE", 2, "110000", -1, "color,n,roughness,,,"},
    {256, "NODE_CLOSURE_DIFFUSE_REFRACTION", 2, "110000", -1, "color,n,roughness,,,"},
    {257, "NODE_CLOSURE_DIFFUSE_OREN_NAYAR", 3, "111000", -1, "color,n,roughness,,,"},
    {258, "NODE_CLOSURE_MICROFACET", 4, "111100", -1, "color,n,ior,roughness,,"},
    {259, "NODE_CLOSURE_MICROFACET_BECKMANN", 4, "111100", -1, "color,n,ior,roughness,,"},
    {260, "NODE_CLOSURE_MICROFACET_REFRACTION", 5, "111110", -1, "color,n,ior,roughness,caustics,"},
    {261, "NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFLECTION", 6, "111111", -1,
     "color,n,ior,roughness,anisotropic,rotation"},
    {262, "NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFRACTION", 6, "111111", -1,
     "color,n,ior,roughness,anisotropic,rotation"},
    {263, "NODE_CLOSURE_REFLECTION", 2, "110000", -1, "color,n,,,,"},
    {264, "NODE_CLOSURE_REFRACTION", 4, "111100", -1, "color,n,ior,caustics,,"},
    {265, "NODE_CLOSURE_TRANSPARENT", 1, "100000", -1, "color,,,,,"},
    {266, "NODE_CLOSURE_PASSTHROUGH", 2, "110000", -1, "color,,,,,"},
    {267, "NODE_CLOSURE_EMISSIVE", 1, "100000", -1, "color,,,,,"},
    {268, "NODE_CLOSURE_WARD", 5, "111110", -1, "color,n,roughnessx,roughnessy,rotation,"},
    {269, "NODE_CLOSURE_VOLUME", 5, "111111", -1, "sigmas,sigmaa,emission,g,multiscatter,"},
    {270, "NODE_CLOSURE_PHONG", 4, "111100", -1, "color,n,ior,roughness,,"},
    {512, "NODE_LERP_VALUE", 3, "111111", -1, "weight,value0,value1,,,"},
    {513, "NODE_ARITHMETIC", 5, "111101", -1, "value0,value1,value2,value3,op,"},
    {514, "NODE_FRESNEL", 4, "111111", -1, "invec,n,ior,schlickapprox,,"},
    {515, "NODE_FRESNEL_SCHLICK_REFLECTANCE", 3, "111111", -1, "invec,n,fresnelreflectance,,,"},
    {516, "NODE_NORMAL_MAP", 4, "111100", -1, "color,uv,scale,flipxy,,"},
    {517, "NODE_BUMP_MAP", 3, "111000", -1, "color,scale,,,,"},
    {518, "NODE_AO_MAP", 2, "110000", -1, "radius,side,,,,"},
    {519, "NODE_BUFFER_SAMPLER", 2, "011111", 0, "node,uv,,,,"},
    {520, "NODE_IMAGE_TEXTURE", 2, "011111", 0, "node,uv,,,,"},
    {521, "NODE_UV_PROCEDURAL", 6, "011111", -1, "op,origin,z,x,scale,threshold"},
    {522, "NODE_UV_TRIPLANAR", 5, "111111", -1, "originoffset,z,x,scale,blendweight,"},
    {523, "NODE_TRANSFORM", 2, "011111", -1, "op,color,,,,"},
    {524, "NODE_RGB_TO_HSV", 1, "100000", -1, "color,,,,,"},
    {525, "NODE_HSV_TO_RGB", 1, "100000", -1, "color,,,,,"},
    {767, "NODE_NOISE2D_TEXTURE", 2, "111111", -1, "uv,,,,,"},
    {768, "NODE_DOT_TEXTURE", 3, "111111", -1, "uv,,,,,"},
    {769, "NODE_GRADIENT_TEXTURE", 3, "111111", -1, "uv,color0,color1,,,"},
    {770, "NODE_CHECKER_TEXTURE", 2, "111111", -1, "uv,,,,,"},
    {771, "NODE_VORONOI_TEXTURE", 1, "111111", -1, "uv,,,,,"},
    {772, "NODE_USER_TEXTURE_0", 5, "111111", -1, "in0,in1,in2,in3,in4,"},
    {773, "NODE_USER_TEXTURE_1", 5, "111111", -1, "in0,in1,in2,in3,in4,"},
    {774, "NODE_USER_TEXTURE_2", 5, "111111", -1, "in0,in1,in2,in3,in4,"},
    {775, "NODE_USER_TEXTURE_3", 5, "111111", -1, "in0,in1,in2,in3,in4,"},
    {1024, "NODE_3D_NOISE_TEXTURE", 1, "111111", -1, "uv,,,,,"},
    {1025, "NODE_3D_CHECKER_TEXTURE", 1, "111111", -1, "uv,,,,,"},
    {1279, "NODE_CONSTANT_TEXTURE", 4, "000000", -1, ",,,,,"},
    {1280, "NODE_INPUT_LOOKUP", 1, "000000", -1, ",,,,,"},
};

// Builds the same form as Row::names, for example "uv,,,,,". Appending a null char pointer to a
// std::string is undefined, so each of the six names must be a real string, empty at least, even
// in a row without a creator.
std::string joinedNames(const MaterialParamNames& row)
{
    std::string s;
    for (int i = 0; i < 6; ++i) s += std::string(i ? "," : "") + row.m_names[i];
    return s;
}
} // namespace

// Checks a created node, its s_mpMap row and both name tables against the same Row, so adding or
// changing a node type means keeping these sources in step.
TEST(ShaderNodeCatalogue, EveryClassFollowsItsRow)
{
    GraphMaterialSystem::initialize();
    for (const Row& row : kCatalogue)
    {
        SCOPED_TRACE(row.typeName);
        NodePtr node = make(row.type);
        // ASSERT rather than EXPECT, because the lines below dereference the node.
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->m_type, row.type);
        EXPECT_EQ(node->getType(), NODE_MATERIAL);
        EXPECT_STREQ(node->getNodeName(), row.typeName);
        EXPECT_STREQ(node->getName(), "");
        EXPECT_EQ(node->getRefCount(), 0);
        EXPECT_EQ(node->getNConnections(), row.n);
        for (int slot = 0; slot < 6; ++slot)
        {
            EXPECT_EQ(node->connectable(slot), row.connectable[slot] == '1') << "slot " << slot;
            EXPECT_EQ(node->isTexturePointer(slot), slot == row.pointerSlot) << "slot " << slot;
            EXPECT_EQ(node->m_inputs[slot], 0u);
            // The overload that takes a node accepts any of the six slots, even a '0' slot and
            // even the node itself. The refusal of self links sits in connectInput().
            EXPECT_TRUE(node->connectable(slot, node.get()));
        }
        EXPECT_EQ(joinedNames(GraphMaterialSystem::s_mpMap[static_cast<int>(row.type)]), row.names);
        // at() throws for a missing key instead of inserting one, so these checks cannot change
        // the size of the tables that another test counts.
        EXPECT_EQ(GraphMaterialSystem::s_nodeTable.at(row.type), row.typeName);
        EXPECT_EQ(GraphMaterialSystem::s_nameToNodeType.at(row.typeName), row.type);
    }
    // Slots of every kind stay addressable by negative or large indices.
    EXPECT_TRUE(make(NODE_ADD_CLOSURE)->connectable(9));
    EXPECT_FALSE(make(NODE_CLOSURE_DIFFUSE)->connectable(-1));
}

// Empties the map first, so that the size measured comes from one initialize() call and not from
// rows that earlier lookups added.
TEST(ShaderNodeCatalogue, InitializeFillsExactlyTheRowsAndIsRepeatable)
{
    GraphMaterialSystem::s_mpMap.clear();
    GraphMaterialSystem::initialize();
    const size_t rows = GraphMaterialSystem::s_mpMap.size();
    // The 46 catalogue rows plus five: the four markers 0, 4, 271 and 511 checked below, and
    // NODE_3D_TEXTURE. That makes 51.
    EXPECT_EQ(rows, std::size(kCatalogue) + 5);
    for (int marker : {0, 4, 271, 511})
    {
        EXPECT_EQ(joinedNames(GraphMaterialSystem::s_mpMap.at(marker)), ",,,,,");
        // A marker row has no creator, so make() returns null for it.
        EXPECT_EQ(GraphMaterialSystem::s_mpMap.at(marker).m_create, nullptr);
    }
    NodePtr constant = make(NODE_3D_TEXTURE);
    ASSERT_NE(constant, nullptr);
    // The row for NODE_3D_TEXTURE creates a constant texture node, so the type asked for and the
    // type of the node differ here.
    EXPECT_EQ(constant->m_type, NODE_CONSTANT_TEXTURE);

    // A second call overwrites the rows with the same contents.
    GraphMaterialSystem::s_mpMap[NODE_ARITHMETIC].m_names[0] = "changed";
    // initialize() must assign to existing rows rather than skip them; otherwise "changed" would
    // survive.
    GraphMaterialSystem::initialize();
    EXPECT_EQ(GraphMaterialSystem::s_mpMap.size(), rows);
    EXPECT_STREQ(GraphMaterialSystem::s_mpMap[NODE_ARITHMETIC].m_names[0], "value0");

    // Looking up a type without a row adds an empty one.
    const MaterialParamNames& empty = GraphMaterialSystem::s_mpMap[4242];
    EXPECT_EQ(joinedNames(empty), ",,,,,");
    EXPECT_EQ(empty.m_create, nullptr);
    // The map is static and outlives the test, so the extra row is taken out again. The reference
    // named empty is invalid from here on.
    GraphMaterialSystem::s_mpMap.erase(4242);
}

// Equal sizes together with the round trip through both maps prove a one-to-one relation: no two
// types share a name, and no name lacks a type.
TEST(ShaderNodeCatalogue, NameTablesCoverEveryTypeButNull)
{
    EXPECT_EQ(GraphMaterialSystem::s_nodeTable.size(), 51u);
    EXPECT_EQ(GraphMaterialSystem::s_nameToNodeType.size(), 51u);
    for (const auto& [type, name] : GraphMaterialSystem::s_nodeTable)
        EXPECT_EQ(GraphMaterialSystem::s_nameToNodeType.at(name), type);
    EXPECT_EQ(GraphMaterialSystem::s_nodeTable.count(NODE_NULL), 0u);
    EXPECT_EQ(GraphMaterialSystem::s_nodeTable.at(1023), "NODE_3D_TEXTURE");
    // 0x1FF is 511, one of the marker rows without a creator. A type can therefore have a name and
    // still not be creatable.
    EXPECT_EQ(GraphMaterialSystem::s_nodeTable.at(0x1FF), "NODE_RGB2LUM");
    EXPECT_STREQ(gm::GraphMaterialSystemImpl::opTable[0], "OP_ADD");
    EXPECT_STREQ(gm::GraphMaterialSystemImpl::opTable[32], "OP_LOG");
    // Indices 32 and 33 pin the place where the names change from an OP_ prefix to an _OP suffix.
    // An entry inserted before them would shift both.
    EXPECT_STREQ(gm::GraphMaterialSystemImpl::opTable[33], "LE_OP");
    EXPECT_STREQ(gm::GraphMaterialSystemImpl::opTable[41], "TERNARY_OP");
}

using Graphs = TarnelTest::StubGraphSystem;

TEST(GraphMaterialSystem, ClosureMapAndSystemType)
{
    Graphs graphs;
    EXPECT_EQ(graphs.m_systemType, 2u);
    // Pairs of node type and BrdfType. The kinds do not follow the order of the node types (255
    // gives 1, 256 gives 17), so the mapping cannot be replaced by an offset.
    const std::pair<uint32_t, uint32_t> expected[] = {
        {255, 1}, {256, 17}, {257, 8}, {258, 2},  {259, 20}, {260, 14}, {261, 18}, {262, 19},
        {263, 3}, {264, 4},  {265, 9}, {266, 15}, {267, 5},  {268, 11}, {269, 16}, {270, 10}};
    // The size check rules out extra entries; the loop then proves that each expected one is
    // present.
    EXPECT_EQ(graphs.m_closureMap.size(), std::size(expected));
    for (const auto& [node, kind] : expected)
    {
        // Reset on each pass, so a kind left over from the previous node cannot satisfy the check.
        BrdfType k = BRDF_DEFAULT;
        EXPECT_TRUE(graphs.closureKind(node, k)) << node;
        EXPECT_EQ(k, kind) << node;
    }
    BrdfType k = BRDF_DEFAULT;
    // 271 is the marker directly after the last closure type, 270, and 1 is a node that combines
    // closures without having a kind of its own.
    for (uint32_t notClosure : {1u, 271u, 513u, 0xFFFFFFFFu}) EXPECT_FALSE(graphs.closureKind(notClosure, k));
}

TEST(ShaderNode, ConnectAndDisconnect)
{
    NodePtr add = make(NODE_ADD_CLOSURE), diffuse = make(NODE_CLOSURE_DIFFUSE);
    // Valid slots are 0 to 5, so 6 and -1 are the nearest values outside on either side. A node is
    // also refused as its own input, and a refused call leaves the slots untouched.
    EXPECT_FALSE(add->connectInput(6, diffuse.get()));
    EXPECT_FALSE(add->connectInput(-1, diffuse.get()));
    EXPECT_FALSE(add->connectInput(0, add.get()));
    for (uint64_t v : add->m_inputs) EXPECT_EQ(v, 0u);

    EXPECT_TRUE(add->connectInput(2, diffuse.get())); // beyond N: not checked here
    EXPECT_EQ(add->getInputNode(2), diffuse.get());
    // Connecting null counts as success and empties the slot, the same result disconnectInput()
    // gives.
    EXPECT_TRUE(add->connectInput(2, nullptr));
    EXPECT_EQ(add->m_inputs[2], 0u);

    EXPECT_TRUE(add->connectInput(0, diffuse.get()));
    EXPECT_FALSE(add->disconnectInput(6));
    EXPECT_FALSE(add->disconnectInput(-1));
    EXPECT_TRUE(add->disconnectInput(0));
    EXPECT_EQ(add->m_inputs[0], 0u);

    // A float occupies the low 4 bytes, the upper 4 are zero.
    diffuse->setInputFloat(1, -2.5f);
    // Slots are 64 bits wide and shared by floats, codes and pointers. Clearing the upper half
    // keeps bytes of an earlier pointer from staying beside the float.
    EXPECT_EQ(diffuse->m_inputs[1] >> 32, 0u);
    EXPECT_EQ(diffuse->getInputFloat(1), -2.5f);
}

// The same slot bytes can be a pointer, a float or a code, so fixPointer() must decide by slot and
// not by value. The translator is filled with keys equal to the stored values to catch a lookup in
// the wrong slot.
TEST(ShaderNode, FixPointerTranslatesNodeAndTextureSlotsOnly)
{
    NodePtr constant = make(NODE_CONSTANT_TEXTURE), image = make(NODE_IMAGE_TEXTURE), arith = make(NODE_ARITHMETIC),
            diffuse = make(NODE_CLOSURE_DIFFUSE), replacement = make(NODE_CLOSURE_EMISSIVE);
    int newTexture = 0;

    // All four slots lie within N but are not connectable, so they must count as plain values and
    // keep their bytes.
    for (int i = 0; i < 4; ++i) constant->setInputFloat(i, 0.5f);
    image->setInputPointer(0, reinterpret_cast<void*>(0x1000)); // texture, not registered
    image->setInputPointer(1, reinterpret_cast<void*>(0x2000)); // uv node, registered
    arith->setInputPointer(0, reinterpret_cast<void*>(0x2000));
    arith->setInputCode(4, OP_DIV);                              // code: left alone
    diffuse->setInputPointer(0, reinterpret_cast<void*>(0x3000)); // registered texture
    diffuse->setInputPointer(2, reinterpret_cast<void*>(0x2000)); // past N: cleared

    PointerTranslator translator;
    // Whatever the translator holds, value slots keep their bytes.
    uint32_t halfBits;
    const float half = 0.5f;
    std::memcpy(&halfBits, &half, 4);
    // 0.5f has the bit pattern 0x3F000000. With that number registered as an old address, a
    // translated float slot would turn into &newTexture and the check for 0.5f would fail.
    translator.pushBack(halfBits, &newTexture);
    translator.pushBack(OP_DIV, &newTexture);
    translator.pushBack(0x2000, replacement.get());
    translator.pushBack(0x3000, &newTexture);

    // One pass per node: afterwards the slots hold new addresses, which are not keys of the
    // translator.
    for (ShaderNodeBase* n : {constant.get(), image.get(), arith.get(), diffuse.get()}) n->fixPointer(&translator);

    for (int i = 0; i < 4; ++i) EXPECT_EQ(constant->getInputFloat(i), 0.5f);
    // An old address without a translation becomes null rather than staying as a dangling pointer.
    EXPECT_EQ(image->getInputPointer(0), nullptr);
    EXPECT_EQ(image->getInputNode(1), replacement.get());
    EXPECT_EQ(arith->getInputNode(0), replacement.get());
    EXPECT_EQ(arith->getInputCode(4), static_cast<uint32_t>(OP_DIV));
    EXPECT_EQ(diffuse->getInputPointer(0), &newTexture);
    // Slot 2 is past N, which is 2 for this type, so it is cleared even though 0x2000 has a
    // translation. The constant's slots, equally not connectable but within N, are kept.
    EXPECT_EQ(diffuse->m_inputs[2], 0u);
}

TEST(ShaderNode, StreamRecordKeepsTheCreatedType)
{
    NodePtr arith = make(NODE_ARITHMETIC), other = make(NODE_LERP_VALUE);
    arith->setInputFloat(0, 3.f);
    arith->setInputCode(4, OP_POW);
    TarnelTest::MemoryStream stream;
    arith->serialize(stream);
    // A 4-byte type followed by six slots of 8 bytes: 4 + 48 = 52. The size is asserted because
    // the memcpy below reads from the buffer.
    ASSERT_EQ(stream.getSize(), 52u);
    uint32_t storedType;
    std::memcpy(&storedType, stream.bytes().data(), 4);
    EXPECT_EQ(storedType, static_cast<uint32_t>(NODE_ARITHMETIC));

    other->deserialize(stream);
    EXPECT_EQ(stream.position(), 52u);
    // The stored type is read past but not applied, while the slots are taken over. A loader must
    // therefore create the right class before calling deserialize().
    EXPECT_EQ(other->m_type, NODE_LERP_VALUE);
    EXPECT_EQ(other->getInputFloat(0), 3.f);
    EXPECT_EQ(other->getInputCode(4), static_cast<uint32_t>(OP_POW));

    // A truncated record fails in the stream, before any slot is trusted.
    TarnelTest::MemoryStream shortStream;
    // 20 bytes hold the type and two full slots (4 + 16), so the read runs out at the third slot.
    shortStream.write(stream.bytes().data(), 20);
    EXPECT_THROW(other->deserialize(shortStream), std::out_of_range);
}

TEST(GraphMaterialDesc, IdentifiersRunFromTheSystemsConstruction)
{
    // The system's own default description takes id 0.
    Graphs graphs;
    // Constructing a system restarts the static counter, which makes the ids below predictable
    // whatever ran before.
    EXPECT_EQ(graphs.getGraphMaterialDescAt(0)->m_id, 0);
    gm::GraphMaterialDesc first("first"), second;
    EXPECT_EQ(first.m_id, 1);
    EXPECT_EQ(second.m_id, 2);
    EXPECT_EQ(first.getType(), NODE_MATERIAL_DESC);
    EXPECT_STREQ(first.getName(), "first");

    // A counter driven negative is clamped to 0 for the description.
    GraphMaterialSystem::s_materialDescCounter = -5;
    gm::GraphMaterialDesc clamped;
    EXPECT_EQ(clamped.m_id, 0);
    // The counter advances from its raw value, -5 to -4; the clamp applies to the id and not to
    // the counter.
    EXPECT_EQ(GraphMaterialSystem::s_materialDescCounter, -4);

    clamped = first;
    EXPECT_STREQ(clamped.getName(), "first");
    // Assignment copies the id along with the name, so two descriptions can carry the same id.
    EXPECT_EQ(clamped.m_id, 1);
    Graphs again;
    // The new system set the counter back to 0 and its default description took that id, leaving
    // 1. This also undoes the negative value for later tests.
    EXPECT_EQ(GraphMaterialSystem::s_materialDescCounter, 1);
}

TEST(GraphMaterialDesc, VersionedPayloadAndFixUp)
{
    NodePtr surface = make(NODE_CLOSURE_DIFFUSE), emissive = make(NODE_CLOSURE_EMISSIVE);
    Node volume, hetero;
    gm::GraphMaterialDesc written;
    // These numbers play the part of addresses from an earlier run. They are still set when
    // written is destroyed, so neither serialize() nor the destructor may follow them.
    written.m_surface = reinterpret_cast<ShaderNodeBase*>(0x10);
    written.m_emissive = reinterpret_cast<ShaderNodeBase*>(0x20);
    written.m_volume = reinterpret_cast<Node*>(0x30);
    written.m_heteroVolume = reinterpret_cast<Node*>(0x40);
    TarnelTest::MemoryStream stream;
    written.serialize(stream);
    // Four pointers of 8 bytes each. The name and the id are not part of this payload.
    ASSERT_EQ(stream.getSize(), 32u);

    PointerTranslator translator;
    translator.pushBack(0x10, surface.get());
    translator.pushBack(0x30, &volume);
    translator.pushBack(0x40, &hetero);

    for (unsigned version : {12u, 13u})
    {
        SCOPED_TRACE(version);
        gm::GraphMaterialDesc read;
        // Set beforehand to show that loading version 12, which has no such field, ends with null
        // instead of keeping the old value.
        read.m_heteroVolume = &hetero;
        // Returns the read position to the start, so both versions read the same 32 bytes. Version
        // 12 stops after three pointers, at 24.
        stream.reset();
        read.deserialize(stream, version);
        EXPECT_EQ(stream.position(), version == 12 ? 24u : 32u);
        read.fixPointer(&translator);
        EXPECT_EQ(read.m_surface, surface.get());
        EXPECT_EQ(read.m_emissive, nullptr); // 0x20 has no translation
        EXPECT_EQ(read.m_volume, &volume);
        EXPECT_EQ(read.m_heteroVolume, version == 12 ? nullptr : &hetero);
    }
}

TEST(GraphMaterialSystem, IteratorWalksNodesThenDescriptions)
{
    GraphMaterialSystem graphs;
    // release() gives up the NodePtr's claim, because the system takes the node over in
    // pushBack().
    ShaderNodeBase* a = make(NODE_CLOSURE_DIFFUSE).release();
    ShaderNodeBase* b = make(NODE_CONSTANT_TEXTURE).release();
    auto* desc = new gm::GraphMaterialDesc("d");
    graphs.pushBack(a);
    graphs.pushBack(b);
    graphs.pushBackDesc(desc);

    // The default material's closure, constant and description come first.
    std::vector<MaterialNode*> seen;
    GraphMaterialSystemIterator it(&graphs, 0);
    // Positions run through the nodes and then the descriptions: 0 to 3 are nodes, 4 and 5 are
    // descriptions, so the end is 4 + 2 = 6.
    const GraphMaterialSystemIterator end(&graphs, 6);
    for (; it.isValid(); ++it) seen.push_back(*it);
    EXPECT_EQ(seen, (std::vector<MaterialNode*>{graphs.m_nodes[0], graphs.m_nodes[1], a, b, graphs.m_descs[0], desc}));
    EXPECT_TRUE(it == end);
    EXPECT_FALSE(end.isValid());
    // Dereferencing at the end yields null instead of reading past the lists.
    EXPECT_EQ(*end, nullptr);
    // begin() and end() return iterators that the caller must delete, hence the unique_ptr.
    const std::unique_ptr<MaterialSystemBase::IteratorBase> first(graphs.begin()), last(graphs.end());
    EXPECT_EQ(**first, graphs.m_nodes[0]);
    EXPECT_TRUE(*static_cast<GraphMaterialSystemIterator*>(last.get()) == end);
    // Equality looks at positions only.
    Graphs other;
    EXPECT_TRUE(GraphMaterialSystemIterator(&other, 1) == GraphMaterialSystemIterator(&graphs, 1));
    EXPECT_TRUE(GraphMaterialSystemIterator(&graphs, 0) != GraphMaterialSystemIterator(&graphs, 1));
}
