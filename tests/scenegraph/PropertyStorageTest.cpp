// Where properties live: the clones of a node's template are made when first
// reached and share the node's block and its room block, each of which stays
// until its last property goes; the first few keys added to a node share
// them too; every other property has its own allocation. The sanitizer build turns a block freed
// too early into a use-after-free report and one never freed into a leak
// report.
#include <ObrinSG.h>

#include "TemplateFactory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using ObrinSG::IProperty;
using ObrinSG::Property;
using ObrinSG::PropertyBlockScope;
namespace Storage = ObrinSG::PropertyStorage;

// The block a property was carved from, or null for its own allocation.
const Storage::Block* BlockOf(const IProperty& p)
{
    return (reinterpret_cast<const Storage::Piece*>(&p) - 1)->block;
}

const std::string kLong(100, 'x');  // a text with a heap buffer of its own

TEST(PropertyStorage, TemplateClonesShareTwoBlocks)
{
    SGraph g;
    for (NodeTypes type : {NodeTypes::Camera, NodeTypes::Mesh, NodeTypes::PointLight, NodeTypes::FrameBuffer}) {
        SGNode* node = g.CreateNode(type, nullptr, nullptr);
        ASSERT_GT(node->properties.Size(), 1u);
        // The first property added, and the first clone, take the shared room
        // of the node's own block.
        node->properties.AddProperty(0xABCDu, kLong, true);
        const Storage::Block* block = BlockOf(node->properties.GetIProperty(0xABCDu));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(BlockOf(*node->properties.begin()->second), block);
        // Reading them all fills the room block: every clone lives in one of
        // the two.
        std::set<const Storage::Block*> blocks;
        for (const auto& entry : node->properties) {
            blocks.insert(BlockOf(*entry.second));
            EXPECT_NE(BlockOf(*entry.second), nullptr) << "key " << entry.first;
        }
        EXPECT_EQ(blocks.size(), 2u);
        // A replacement, and the templates' own properties, stand alone.
        node->properties.SetProperty(0xABCDu, 5.0f);  // replaced by another type
        EXPECT_EQ(BlockOf(node->properties.GetIProperty(0xABCDu)), nullptr);
        EXPECT_EQ(BlockOf(*g.templates.Find(type)->begin()->second), nullptr);
        // A clone made outside node creation stands alone too.
        EXPECT_EQ(BlockOf(*node->properties.begin()->second->Clone()), nullptr);
    }
    // Every block and text goes with its node or with the graph.
    g.DeleteNode(g.CreateNode(NodeTypes::Camera, nullptr, nullptr));
}

TEST(PropertyStorage, BlockStaysUntilItsLastProperty)
{
    std::vector<std::unique_ptr<IProperty>> props;
    {
        PropertyBlockScope scope(3 * Storage::PieceRoom(sizeof(std::string)));
        for (int i = 0; i < 3; ++i)
            props.push_back(std::make_unique<Property<std::string>>(kLong + std::to_string(i)));
    }
    ASSERT_NE(BlockOf(*props[0]), nullptr);
    EXPECT_EQ(BlockOf(*props[2]), BlockOf(*props[0]));
    // Released out of order; the others stay readable.
    props[1].reset();
    EXPECT_EQ(static_cast<Property<std::string>&>(*props[0]).value, kLong + "0");
    props[0].reset();
    EXPECT_EQ(static_cast<Property<std::string>&>(*props[2]).value, kLong + "2");
    props[2].reset();
}

TEST(PropertyStorage, FullOrMissingBlockFallsBackToOwnAllocations)
{
    std::unique_ptr<IProperty> first, second, outside;
    {
        PropertyBlockScope scope(Storage::PieceRoom(sizeof(float)));
        first = std::make_unique<Property<float>>(1.0f);
        {
            PropertyBlockScope none(0);  // nested: no block at all
            outside = std::make_unique<Property<float>>(3.0f);
        }
        second = std::make_unique<Property<float>>(2.0f);  // the block is full
    }
    EXPECT_NE(BlockOf(*first), nullptr);
    EXPECT_EQ(BlockOf(*outside), nullptr);
    EXPECT_EQ(BlockOf(*second), nullptr);
    // An unused block is freed with its scope (a leak report otherwise).
    { PropertyBlockScope unused(1024); }

    // A value aligned more strictly than the pieces gets an aligned heap
    // allocation of its own, block or not.
    struct alignas(32) Wide {
        float v[8];
    };
    PropertyBlockScope scope(4096);
    auto wide = std::make_unique<Property<Wide>>(Wide{{1, 2, 3, 4, 5, 6, 7, 8}});
    EXPECT_EQ(reinterpret_cast<uintptr_t>(&wide->value) % 32, 0u);
    EXPECT_EQ(wide->value.v[7], 8.0f);
}

// A value whose copy fails once a set number of copies have been made.
struct FailingCopy {
    static inline int copiesLeft = 1000;
    std::string text = kLong;
    FailingCopy() = default;
    FailingCopy(const FailingCopy& other) : text(other.text)
    {
        if (--copiesLeft < 0)
            throw std::runtime_error("copy failed");
    }
    FailingCopy(FailingCopy&&) noexcept = default;
    FailingCopy& operator=(const FailingCopy&) = default;
    FailingCopy& operator=(FailingCopy&&) noexcept = default;
};

struct FailingFactory : TemplateFactory {
    FailingFactory()
    {
        for (uint32_t key = 1; key <= 8; ++key)
            templates[NodeTypes::Scene].AddProperty(key, FailingCopy());
    }
};

TEST(PropertyStorage, CloneFailingHalfwayFreesTheBlock)
{
    ObrinSG::SceneGraph<NodeTypes, uint32_t, SGPropertySet, KzrContext, FailingFactory> g;
    FailingCopy::copiesLeft = 4;
    EXPECT_THROW(g.CreateNode(NodeTypes::Scene, nullptr, nullptr), std::runtime_error);
    EXPECT_EQ(g.NodeCount(), 0u);
    FailingCopy::copiesLeft = 1000;
    SGNode* node = g.CreateNode(NodeTypes::Scene, nullptr, nullptr);
    EXPECT_EQ(node->properties.Size(), 8u);
    EXPECT_NE(BlockOf(node->properties.GetIProperty(8u)), nullptr);

    // A node's own clone is made when the property is first reached; a
    // clone that fails leaves the property to the next attempt.
    FailingCopy::copiesLeft = 0;
    EXPECT_THROW((void)node->properties.GetIProperty(3u), std::runtime_error);
    FailingCopy::copiesLeft = 1000;
    EXPECT_EQ(node->properties.GetProperty<FailingCopy>(3u).text, kLong);
    EXPECT_EQ(BlockOf(node->properties.GetIProperty(3u)), BlockOf(node->properties.GetIProperty(8u)));
}

// A node keeps the template's values as they were when it was made, whether
// or not it has reached them yet; later nodes get the template's new values.
TEST(PropertyStorage, NodesKeepTheDefaultsOfTheirCreation)
{
    SGraph g;
    SGPropertySet& tmpl = const_cast<SGPropertySet&>(*g.templates.Find(NodeTypes::Camera));
    SGNode* reached = g.CreateNode(NodeTypes::Camera, nullptr, nullptr);
    SGNode* untouched = g.CreateNode(NodeTypes::Camera, nullptr, nullptr);
    EXPECT_EQ(reached->properties.GetProperty<float>(KZR_CAMERA_FOCAL_LENGTH), 35.0f);
    tmpl.SetProperty(KZR_CAMERA_FOCAL_LENGTH, 50.0f);
    SGNode* later = g.CreateNode(NodeTypes::Camera, nullptr, nullptr);
    EXPECT_EQ(untouched->properties.GetProperty<float>(KZR_CAMERA_FOCAL_LENGTH), 35.0f);
    EXPECT_EQ(reached->properties.GetProperty<float>(KZR_CAMERA_FOCAL_LENGTH), 35.0f);
    EXPECT_EQ(later->properties.GetProperty<float>(KZR_CAMERA_FOCAL_LENGTH), 50.0f);
    EXPECT_TRUE(later->properties.GetIProperty(KZR_CAMERA_FOCAL_LENGTH).IsDirty());  // as the template's
    // A node's writes reach neither the template nor its siblings.
    untouched->properties.SetProperty(KZR_CAMERA_FOCAL_LENGTH, 20.0f);
    EXPECT_EQ(tmpl.GetProperty<float>(KZR_CAMERA_FOCAL_LENGTH), 50.0f);
    EXPECT_EQ(later->properties.GetProperty<float>(KZR_CAMERA_FOCAL_LENGTH), 50.0f);
}

// Peek reads a template key without cloning it: the default while the node
// has no property of its own (of the schema the node was made with), the
// node's property afterwards; every other key, and every key of a node whose
// template keys were retyped, is left to Find.
TEST(PropertyStorage, PeekReadsTemplateKeysWithoutCloning)
{
    SGraph g;
    SGPropertySet& tmpl = const_cast<SGPropertySet&>(*g.templates.Find(NodeTypes::Camera));
    SGNode* node = g.CreateNode(NodeTypes::Camera, nullptr, nullptr);
    tmpl.SetProperty(KZR_CAMERA_FOCAL_LENGTH, 50.0f);  // later nodes only

    const auto peekValue = [&](uint32_t key) {
        const auto found = node->properties.Peek(key);
        EXPECT_EQ(found.typeId, ObrinSG::TypeIdOf<float>());
        return found.property ? static_cast<const Property<float>*>(found.property)->value : -1.0f;
    };
    const IProperty* fromDefault = node->properties.Peek(KZR_CAMERA_FOCAL_LENGTH).property;
    EXPECT_EQ(peekValue(KZR_CAMERA_FOCAL_LENGTH), 35.0f);
    // Reaching the key makes the node's own clone, which Peek gives from then on.
    IProperty& own = node->properties.GetIProperty(KZR_CAMERA_FOCAL_LENGTH);
    EXPECT_NE(&own, fromDefault);
    EXPECT_EQ(node->properties.Peek(KZR_CAMERA_FOCAL_LENGTH).property, &own);
    node->properties.SetProperty(KZR_CAMERA_FOCAL_LENGTH, 20.0f);
    EXPECT_EQ(peekValue(KZR_CAMERA_FOCAL_LENGTH), 20.0f);

    node->properties.AddProperty(0xABC0u, 1.0f);
    EXPECT_EQ(node->properties.Peek(0xABC0u).property, nullptr);  // a spare slot
    EXPECT_EQ(node->properties.Peek(0xABC1u).property, nullptr);  // no such key

    // An engine's replaceable key given another type: the schema's type ids
    // no longer describe the node, so Peek answers nothing for any key.
    node->properties.GetIProperty(KZR_CAMERA_FSTOP).replaceable = true;
    node->properties.SetProperty(KZR_CAMERA_FSTOP, SGUInt(7));
    EXPECT_EQ(node->properties.Peek(KZR_CAMERA_FSTOP).property, nullptr);
    EXPECT_EQ(node->properties.Peek(KZR_CAMERA_FOCAL_LENGTH).property, nullptr);
    EXPECT_EQ(node->properties.GetProperty<SGUInt>(KZR_CAMERA_FSTOP), 7u);
    g.DeleteNode(node);
}

// Keys added to a node beyond its spare slots, replacements in both places,
// and iteration over all of them: every key once, as many as Size().
TEST(PropertyStorage, AddedKeysBeyondTheSpareSlots)
{
    SGraph g;
    SGNode* node = g.CreateNode(NodeTypes::PointLight, nullptr, nullptr);
    const size_t templateKeys = node->properties.Size();
    for (uint32_t i = 0; i < 10; ++i)
        node->properties.AddProperty(0xA000u + i, SGInt(i), true);
    EXPECT_THROW(node->properties.AddProperty(0xA001u, SGInt(0)), ObrinSG::property_key_exists_error);
    EXPECT_THROW(node->properties.AddProperty(KZR_OBJECT_UNIQUE_ID, SGUInt(0)), ObrinSG::property_key_exists_error);
    for (uint32_t i : {0u, 9u})
        node->properties.SetProperty(0xA000u + i, kLong + std::to_string(i));  // replaced by another type
    EXPECT_EQ(node->properties.GetProperty<std::string>(0xA009u), kLong + "9");
    EXPECT_EQ(node->properties.GetProperty<std::string>(0xA000u), kLong + "0");
    EXPECT_EQ(node->properties.GetProperty<SGInt>(0xA005u), 5);

    ASSERT_EQ(node->properties.Size(), templateKeys + 10);
    std::set<uint32_t> keys;
    size_t visited = 0;
    for (const auto& [key, property] : node->properties) {
        ++visited;
        keys.insert(key);
        EXPECT_EQ(property, node->properties.Find(key));
    }
    EXPECT_EQ(visited, node->properties.Size());
    EXPECT_EQ(keys.size(), visited);
    EXPECT_EQ(node->properties.Find(0xB000u), nullptr);
}

// The first store into a template key while a node is initialised makes the
// node's own property with the new value in the node's blocks: dirty, never
// replaceable, a value of another type refused with the default kept; the
// keys stored after the shared room is used up go to the room block.
TEST(PropertyStorage, FirstStoresDuringInitialisation)
{
    SGraph g;
    const float defaultFocal = g.templates.Find(NodeTypes::Camera)->GetProperty<float>(KZR_CAMERA_FOCAL_LENGTH);
    std::vector<uint32_t> floatKeys;  // float keys of the template other than the focal length
    for (const auto& entry : *g.templates.Find(NodeTypes::Camera)) {
        if (entry.second->GetTypeId() == ObrinSG::TypeIdOf<float>() && entry.first != KZR_CAMERA_FOCAL_LENGTH)
            floatKeys.push_back(entry.first);
    }
    ASSERT_GE(floatKeys.size(), 2u);
    SGNode* node = g.CreateNode(
        NodeTypes::Camera,
        [&](SGNode* n) {
            EXPECT_THROW(n->properties.SetProperty(KZR_CAMERA_FOCAL_LENGTH, SGUInt(7)), ObrinSG::property_type_error);
            n->properties.SetProperty(KZR_OBJECT_NAME, kLong);
            for (uint32_t key : floatKeys)
                n->properties.SetProperty(key, float(key));
        },
        nullptr);
    const SGPropertySet& set = node->properties;
    EXPECT_EQ(set.GetProperty<float>(KZR_CAMERA_FOCAL_LENGTH), defaultFocal);
    EXPECT_FALSE(set.GetIProperty(KZR_CAMERA_FOCAL_LENGTH).IsDirty());
    EXPECT_EQ(set.GetProperty<std::string>(KZR_OBJECT_NAME), kLong);
    std::set<const Storage::Block*> blocks;
    for (uint32_t key : floatKeys) {
        const IProperty& p = set.GetIProperty(key);
        EXPECT_EQ(set.GetProperty<float>(key), float(key));
        EXPECT_TRUE(p.IsDirty());
        EXPECT_FALSE(p.replaceable);
        EXPECT_EQ(p.GetTypeId(), ObrinSG::TypeIdOf<float>());
        ASSERT_NE(BlockOf(p), nullptr);
        blocks.insert(BlockOf(p));
    }
    EXPECT_EQ(blocks.size(), 2u) << "the shared room, then the room block";
    EXPECT_THROW(node->properties.SetProperty(floatKeys[0], SGUInt(1)), ObrinSG::property_type_error);
    node->properties.SetProperty(floatKeys[0], 2.5f);
    EXPECT_EQ(set.GetProperty<float>(floatKeys[0]), 2.5f);
    // Iteration sees the stored values where the template's keys stand.
    for (const auto& [key, property] : set)
        EXPECT_EQ(property, set.Find(key));
    g.DeleteNode(node);
}

// A node's shared room is as large as what the creations of its type placed
// there so far: a node made like those before it keeps every first store in
// its own block; one that places more sends the rest to its room block or
// the heap and raises the room of the nodes after it, up to the most a node
// gets; a creation without an initialiser leaves the room as it is.
TEST(PropertyStorage, SharedRoomFollowsWhatCreationsPlace)
{
    SGraph g;
    const SGPropertySet& tmpl = *g.templates.Find(NodeTypes::Camera);
    const size_t fullBytes = SGPropertySet::BlockBytes(tmpl);
    std::vector<uint32_t> floatKeys;
    for (const auto& entry : tmpl) {
        if (entry.second->GetTypeId() == ObrinSG::TypeIdOf<float>())
            floatKeys.push_back(entry.first);
    }
    ASSERT_GE(floatKeys.size(), 8u);
    constexpr size_t kFloatBytes = ObrinSG::kPlacedPropertyBytes<float>;
    constexpr size_t kTextBytes = ObrinSG::kPlacedPropertyBytes<std::string>;
    constexpr uint32_t kTextKey = 0xA0u;
    std::vector<SGNode*> nodes;
    // Stores `floats` float keys, then adds a text.
    auto make = [&](size_t floats) {
        nodes.push_back(g.CreateNode(
            NodeTypes::Camera,
            [&](SGNode* n) {
                for (size_t i = 0; i < floats; ++i)
                    n->properties.SetProperty(floatKeys[i], float(i + 1));
                n->properties.AddProperty(kTextKey, kLong);
            },
            nullptr));
        return nodes.back();
    };
    auto ownBlock = [](SGNode* n) { return static_cast<const Storage::Block*>(n->Room()); };

    nodes.push_back(g.CreateNode(NodeTypes::Camera, [](SGNode*) {}, nullptr));
    const size_t emptyBytes = SGPropertySet::BlockBytes(tmpl);
    EXPECT_LT(emptyBytes, fullBytes);

    // No room: the floats go to the room block, the text to the heap.
    SGNode* spilled = make(2);
    for (size_t i = 0; i < 2; ++i) {
        const Storage::Block* b = BlockOf(spilled->properties.GetIProperty(floatKeys[i]));
        EXPECT_NE(b, nullptr);
        EXPECT_NE(b, ownBlock(spilled));
    }
    EXPECT_EQ(BlockOf(spilled->properties.GetIProperty(kTextKey)), nullptr);
    EXPECT_EQ(SGPropertySet::BlockBytes(tmpl), emptyBytes + 2 * kFloatBytes + kTextBytes);

    SGNode* fitting = make(2);
    for (uint32_t key : {floatKeys[0], floatKeys[1], kTextKey})
        EXPECT_EQ(BlockOf(fitting->properties.GetIProperty(key)), ownBlock(fitting)) << "key " << key;

    SGNode* larger = make(3);
    EXPECT_EQ(BlockOf(larger->properties.GetIProperty(floatKeys[2])), ownBlock(larger));
    EXPECT_EQ(BlockOf(larger->properties.GetIProperty(kTextKey)), nullptr);
    EXPECT_EQ(SGPropertySet::BlockBytes(tmpl), emptyBytes + 3 * kFloatBytes + kTextBytes);

    make(floatKeys.size());
    EXPECT_EQ(SGPropertySet::BlockBytes(tmpl), fullBytes) << "the room grows to its most at most";
    nodes.push_back(g.CreateNode(NodeTypes::Camera, nullptr, nullptr));
    EXPECT_EQ(SGPropertySet::BlockBytes(tmpl), fullBytes);

    // Every node reads its own values and the template's, wherever they live.
    const size_t stored[] = {0, 2, 2, 3, floatKeys.size(), 0};
    ASSERT_EQ(nodes.size(), std::size(stored));
    for (size_t k = 0; k < nodes.size(); ++k) {
        const SGPropertySet& set = nodes[k]->properties;
        for (size_t i = 0; i < floatKeys.size(); ++i) {
            const float expected = i < stored[k] ? float(i + 1) : tmpl.GetProperty<float>(floatKeys[i]);
            EXPECT_EQ(set.GetProperty<float>(floatKeys[i]), expected) << "node " << k << " key " << floatKeys[i];
        }
        EXPECT_EQ(set.HasProperty(kTextKey), k > 0 && k < 5);
        if (set.HasProperty(kTextKey)) {
            EXPECT_EQ(set.GetProperty<std::string>(kTextKey), kLong);
        }
        for (const auto& [key, property] : set)
            EXPECT_EQ(property, set.Find(key));
    }
    for (SGNode* n : nodes)
        g.DeleteNode(n);

    // A place smaller than the block is refused, and the set stays empty.
    SGPropertySet set;
    alignas(8) unsigned char place[16];
    EXPECT_THROW(set.AdoptTemplate(tmpl, place, sizeof(place)), std::invalid_argument);
    EXPECT_EQ(set.Size(), 0u);
}

// Readers on several threads reaching the same properties of a new node get
// one and the same clone each.
TEST(PropertyStorage, ConcurrentReadersShareOneClone)
{
    SGraph g;
    const SGPropertySet& tmpl = *g.templates.Find(NodeTypes::Camera);
    std::vector<uint32_t> keys;
    for (const auto& entry : tmpl)
        keys.push_back(entry.first);
    for (int round = 0; round < 20; ++round) {
        SGNode* node = g.CreateNode(NodeTypes::Camera, nullptr, nullptr);
        constexpr int kThreads = 4;
        std::vector<std::vector<const IProperty*>> seen(kThreads);
        std::vector<std::thread> readers;
        for (int t = 0; t < kThreads; ++t) {
            readers.emplace_back([&, t] {
                for (uint32_t key : keys)
                    seen[t].push_back(&node->properties.GetIProperty(key));
            });
        }
        for (std::thread& r : readers)
            r.join();
        for (int t = 1; t < kThreads; ++t)
            EXPECT_EQ(seen[t], seen[0]);
        g.DeleteNode(node);
    }
}

// A template of more keys than the set tracks by bit: the clones made while a
// node is initialised and those made later by readers on several threads,
// below and above the 64th key, are each made once and all freed with the
// node (a leak report otherwise: every value owns a heap buffer).
struct WideFactory : TemplateFactory {
    static constexpr uint32_t kKeys = 100;
    WideFactory()
    {
        for (uint32_t key = 1; key <= kKeys; ++key)
            templates[NodeTypes::Scene].AddProperty(key, kLong + std::to_string(key));
    }
};

// A value that counts its live copies, and one aligned beyond the blocks'
// pieces, which always takes its own allocation.
struct StorageCounted {
    static inline int live = 0;
    int value = 0;
    explicit StorageCounted(int v) : value(v) { ++live; }
    StorageCounted(const StorageCounted& o) : value(o.value) { ++live; }
    StorageCounted& operator=(const StorageCounted&) = default;
    ~StorageCounted() { --live; }
};
struct alignas(32) StorageCountedWide : StorageCounted {
    using StorageCounted::StorageCounted;
};

struct CountedFactory : TemplateFactory {
    static constexpr uint32_t kKeys = 40;  // more than the shared room holds
    static constexpr uint32_t kWideKey = kKeys + 1;
    CountedFactory()
    {
        for (uint32_t key = 1; key <= kKeys; ++key)
            templates[NodeTypes::Scene].AddProperty(key, StorageCounted(int(key)));
        templates[NodeTypes::Scene].AddProperty(kWideKey, StorageCountedWide(-1));
    }
};

// A node's properties end exactly once wherever they live: first stores and
// clones in the node's block and in its room block, added keys in the spare
// slots and in the map, replacements and over-aligned values on the heap.
TEST(PropertyStorage, EveryPropertyEndsOnceWhereverItLives)
{
    ObrinSG::SceneGraph<NodeTypes, uint32_t, SGPropertySet, KzrContext, CountedFactory> g;
    g.DeleteNode(g.CreateNode(NodeTypes::Scene, nullptr, nullptr));  // builds the template's schema and its defaults
    const int before = StorageCounted::live;
    for (bool readAll : {false, true}) {
        SCOPED_TRACE(readAll ? "every key read" : "few keys read");
        SGNode* node = g.CreateNode(
            NodeTypes::Scene,
            [](SGNode* n) {
                n->properties.SetProperty(2u, StorageCounted(20));
                for (uint32_t key = 0xA0; key < 0xA7; ++key)
                    n->properties.AddProperty(key, StorageCounted(int(key)), true);
            },
            nullptr);
        const int made = StorageCounted::live;
        EXPECT_EQ(made, before + 1 + 7);
        node->properties.SetProperty(0xA1u, std::string(kLong));  // a spare slot's replacement
        node->properties.SetProperty(0xA6u, std::string(kLong));  // a map entry's replacement
        EXPECT_EQ(StorageCounted::live, made - 2);
        if (readAll) {
            for (uint32_t key = 1; key <= CountedFactory::kKeys; ++key)
                EXPECT_EQ(node->properties.GetProperty<StorageCounted>(key).value, key == 2 ? 20 : int(key));
            EXPECT_EQ(node->properties.GetProperty<StorageCountedWide>(CountedFactory::kWideKey).value, -1);
            std::set<const Storage::Block*> blocks;
            for (uint32_t key = 1; key <= CountedFactory::kKeys; ++key)
                blocks.insert(BlockOf(node->properties.GetIProperty(key)));
            EXPECT_EQ(blocks.size(), 2u) << "the node's block and its room block";
            EXPECT_EQ(StorageCounted::live, made - 2 + int(CountedFactory::kKeys));
        }
        g.DeleteNode(node);
        EXPECT_EQ(StorageCounted::live, before);
    }
}

TEST(PropertyStorage, WideTemplatesFillAndFreeEveryKey)
{
    ObrinSG::SceneGraph<NodeTypes, uint32_t, SGPropertySet, KzrContext, WideFactory> g;
    for (int round = 0; round < 10; ++round) {
        SGNode* node = g.CreateNode(
            NodeTypes::Scene,
            [](SGNode* n) {
                n->properties.SetProperty(3u, std::string("three"));
                n->properties.SetProperty(80u, std::string("eighty"));
                n->properties.AddProperty(0xF00u, kLong);
                (void)n->properties.GetIProperty(64u);
            },
            nullptr);
        std::vector<std::vector<const IProperty*>> seen(3);
        std::vector<std::thread> readers;
        for (size_t t = 0; t < seen.size(); ++t) {
            readers.emplace_back([&, t] {
                // Every other round reads only some keys: the rest stay
                // the template's until the node goes.
                for (uint32_t key = 1; key <= WideFactory::kKeys; key += (round % 2 ? 1 : 7))
                    seen[t].push_back(&node->properties.GetIProperty(key));
            });
        }
        for (std::thread& r : readers)
            r.join();
        EXPECT_EQ(seen[1], seen[0]);
        EXPECT_EQ(seen[2], seen[0]);
        EXPECT_EQ(node->properties.GetProperty<std::string>(3u), "three");
        EXPECT_EQ(node->properties.GetProperty<std::string>(80u), "eighty");
        EXPECT_EQ(node->properties.GetProperty<std::string>(99u), kLong + "99");
        EXPECT_EQ(node->properties.Size(), WideFactory::kKeys + 1);
        if (round % 3 != 0)
            g.DeleteNode(node);  // the others go with the graph
    }
}

}  // namespace

// The schema of a template changed after nodes were made from it lives on
// for those nodes: the nodes made before and after each change read their
// own defaults, also once the graph drops its templates first.
TEST(PropertyStorage, ChangedTemplateLeavesEarlierNodesTheirSchema)
{
    auto g = std::make_unique<SGraph>();
    SGPropertySet& tmpl = const_cast<SGPropertySet&>(*g->templates.Find(NodeTypes::Camera));
    std::vector<SGNode*> nodes;
    for (float focal : {50.0f, 60.0f, 70.0f}) {
        nodes.push_back(g->CreateNode(NodeTypes::Camera, nullptr, nullptr));
        tmpl.SetProperty(KZR_CAMERA_FOCAL_LENGTH, focal);
    }
    nodes.push_back(g->CreateNode(NodeTypes::Camera, nullptr, nullptr));
    for (size_t i = 0; i < nodes.size(); ++i)
        EXPECT_EQ(nodes[i]->properties.GetProperty<float>(KZR_CAMERA_FOCAL_LENGTH), i == 0 ? 35.0f : 40.0f + 10.0f * float(i));
    g->DeleteNode(nodes[1]);
    for (SGNode* node : {nodes[0], nodes[2], nodes[3]})
        EXPECT_NE(node->properties.Peek(KZR_CAMERA_EXPOSURE).property, nullptr);
    g.reset();  // the others go with the graph, after the templates
}
