// UDIM tiles: the tile table, its notifications, the tile list the query
// writes, and deletion of an image that is somebody's tile.

#include <algorithm>
#include <set>

#include "ImageTestSupport.h"

namespace {

class ImageTiles : public ImageTest
{
protected:
    void SetUp() override
    {
        ImageTest::SetUp();
        udim = MemoryImage();
        a = MemoryImage();
        b = MemoryImage();
        ASSERT_TRUE(udim && a && b);
        RecordChanges();
    }

    SGUIntNodeMap& Table(kzr_image_t image) { return Prop<SGUIntNodeMap>(image, KZR_IMAGE_UDIM); }

    // The tile list the query writes: (index, handle) pairs in list order.
    std::vector<std::pair<uint32_t, void*>> TileList(kzr_image_t image)
    {
        size_t size = 0;
        EXPECT_EQ(kzrImageGetInfo(image, KZR_IMAGE_UDIM, 0, nullptr, &size), KZR_SUCCESS);
        std::vector<unsigned char> bytes(size);
        EXPECT_EQ(kzrImageGetInfo(image, KZR_IMAGE_UDIM, size, bytes.data(), nullptr), KZR_SUCCESS);
        uint64_t header[2];
        std::memcpy(header, bytes.data(), sizeof header);
        EXPECT_EQ(header[0], 100u);
        EXPECT_EQ(size, 16 + 12 * header[1]);
        std::vector<std::pair<uint32_t, void*>> tiles(header[1]);
        for (size_t i = 0; i < tiles.size(); ++i) {
            std::memcpy(&tiles[i].second, bytes.data() + 16 + 8 * i, 8);
            std::memcpy(&tiles[i].first, bytes.data() + 16 + 8 * tiles.size() + 4 * i, 4);
        }
        return tiles;
    }

    // The (key, user pointer) of each recorded change on `image`.
    std::vector<std::pair<uint32_t, uintptr_t>> ChangesOf(kzr_image_t image)
    {
        std::vector<std::pair<uint32_t, uintptr_t>> list;
        for (const Change& c : changes) {
            if (c.node == N(image))
                list.emplace_back(c.key, reinterpret_cast<uintptr_t>(c.data));
        }
        return list;
    }

    kzr_image_t udim = nullptr;
    kzr_image_t a = nullptr;
    kzr_image_t b = nullptr;
};

using ChangeList = std::vector<std::pair<uint32_t, uintptr_t>>;

TEST_F(ImageTiles, SetReplaceAndRemoveATile)
{
    ASSERT_EQ(kzrImageSetUDIM(udim, 1001, a), KZR_SUCCESS);
    ASSERT_EQ(kzrImageSetUDIM(udim, 1001, b), KZR_SUCCESS);
    EXPECT_EQ(TileList(udim), (std::vector<std::pair<uint32_t, void*>>{{1001, b}}));

    // The exact bytes of a one-tile list.
    std::vector<unsigned char> expected(28);
    const uint64_t header[2] = {100, 1};
    const uint32_t index = 1001;
    std::memcpy(expected.data(), header, 16);
    std::memcpy(expected.data() + 16, &b, 8);
    std::memcpy(expected.data() + 24, &index, 4);
    std::vector<unsigned char> bytes(28);
    ASSERT_EQ(kzrImageGetInfo(udim, KZR_IMAGE_UDIM, bytes.size(), bytes.data(), nullptr), KZR_SUCCESS);
    EXPECT_EQ(bytes, expected);

    ASSERT_EQ(kzrImageSetUDIM(udim, 1001, nullptr), KZR_SUCCESS);
    EXPECT_TRUE(TileList(udim).empty());
    // Removing an index the table lacks succeeds and still announces it.
    ASSERT_EQ(kzrImageSetUDIM(udim, 1042, nullptr), KZR_SUCCESS);

    // Every call announced its index as the user pointer; the table itself is
    // changed in place and never marked dirty.
    EXPECT_EQ(ChangesOf(udim), (ChangeList{{KZR_IMAGE_UDIM, 1001}, {KZR_IMAGE_UDIM, 1001}, {KZR_IMAGE_UDIM, 1001},
                                           {KZR_IMAGE_UDIM, 1042}}));
    EXPECT_FALSE(N(udim)->properties.GetIProperty(KZR_IMAGE_UDIM).IsDirty());
    EXPECT_EQ(engineA.LogStartingWith("A1 PropertyChanged type=3 key=0x30B data=1").size(), 4u);
}

TEST_F(ImageTiles, ManyTilesListHandlesAndIndicesInOneOrder)
{
    // Any 32-bit index is accepted; an image may be the tile of several
    // indices and of itself.
    const std::vector<std::pair<uint32_t, kzr_image_t>> tiles = {
        {1001, a}, {1002, b}, {1011, a}, {0, b}, {0xFFFFFFFFu, udim}, {1100, a}};
    for (const auto& [index, tile] : tiles)
        ASSERT_EQ(kzrImageSetUDIM(udim, index, tile), KZR_SUCCESS);
    const auto listed = TileList(udim);
    using TileSet = std::set<std::pair<uint32_t, void*>>;
    EXPECT_EQ(TileSet(listed.begin(), listed.end()), TileSet(tiles.begin(), tiles.end()));
    EXPECT_EQ(listed.size(), tiles.size());
    // Index 0 travels as a null user pointer.
    EXPECT_EQ(ChangesOf(udim)[3], (std::pair<uint32_t, uintptr_t>{KZR_IMAGE_UDIM, 0}));
}

TEST_F(ImageTiles, TileOfAnotherKindIsRefused)
{
    ASSERT_EQ(kzrImageSetUDIM(udim, 1001, a), KZR_SUCCESS);
    changes.clear();
    kzr_camera_t camera = nullptr;
    ASSERT_EQ(kzrContextCreateCamera(context, &camera), KZR_SUCCESS);
    EXPECT_EQ(kzrImageSetUDIM(udim, 1001, reinterpret_cast<kzr_image_t>(camera)), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "invalid argument type");
    EXPECT_EQ(TileList(udim), (std::vector<std::pair<uint32_t, void*>>{{1001, a}}));
    EXPECT_TRUE(changes.empty());
}

TEST_F(ImageTiles, DeletingATileImageTakesItOutOfEveryTable)
{
    kzr_image_t other = MemoryImage();
    ASSERT_EQ(kzrImageSetUDIM(udim, 1001, a), KZR_SUCCESS);
    ASSERT_EQ(kzrImageSetUDIM(udim, 1002, b), KZR_SUCCESS);
    ASSERT_EQ(kzrImageSetUDIM(udim, 1003, a), KZR_SUCCESS);
    ASSERT_EQ(kzrImageSetUDIM(other, 7, a), KZR_SUCCESS);
    ASSERT_EQ(kzrImageSetUDIM(a, 1001, a), KZR_SUCCESS); // its own tile: goes with it
    changes.clear();
    const size_t before = engineA.GetLogCount();

    ASSERT_EQ(kzrObjectDelete(a), KZR_SUCCESS);
    std::vector<std::string> lines;
    for (size_t i = before; i < engineA.GetLogCount(); ++i)
        lines.emplace_back(engineA.GetLogLine(i));
    EXPECT_EQ(TileList(udim), (std::vector<std::pair<uint32_t, void*>>{{1002, b}}));
    EXPECT_TRUE(TileList(other).empty());

    // Each removal was announced like a removal by the setter, before the
    // engines heard of the deletion.
    ChangeList udimChanges = ChangesOf(udim);
    std::sort(udimChanges.begin(), udimChanges.end());
    EXPECT_EQ(udimChanges, (ChangeList{{KZR_IMAGE_UDIM, 1001}, {KZR_IMAGE_UDIM, 1003}}));
    EXPECT_EQ(ChangesOf(other), (ChangeList{{KZR_IMAGE_UDIM, 7}}));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines.back(), "A1 NodeDeleted type=3 id=1003");
}

TEST_F(ImageTiles, DeletionFollowsEveryChangeOfTheTables)
{
    // An image that is nobody's tile any more (replaced, or removed) changes
    // no table when it goes, and neither does one that never was.
    ASSERT_EQ(kzrImageSetUDIM(udim, 1001, a), KZR_SUCCESS);
    ASSERT_EQ(kzrImageSetUDIM(udim, 1001, b), KZR_SUCCESS);
    ASSERT_EQ(kzrImageSetUDIM(udim, 1002, a), KZR_SUCCESS);
    ASSERT_EQ(kzrImageSetUDIM(udim, 1002, nullptr), KZR_SUCCESS);
    kzr_image_t unused = MemoryImage();
    changes.clear();
    ASSERT_EQ(kzrObjectDelete(a), KZR_SUCCESS);
    ASSERT_EQ(kzrObjectDelete(unused), KZR_SUCCESS);
    EXPECT_TRUE(ChangesOf(udim).empty());
    EXPECT_EQ(TileList(udim), (std::vector<std::pair<uint32_t, void*>>{{1001, b}}));

    // A table that goes first leaves nothing behind for its tiles' deletion.
    kzr_image_t table = MemoryImage();
    ASSERT_EQ(kzrImageSetUDIM(table, 1, b), KZR_SUCCESS);
    ASSERT_EQ(kzrImageSetUDIM(table, 2, b), KZR_SUCCESS);
    ASSERT_EQ(kzrObjectDelete(table), KZR_SUCCESS);
    changes.clear();
    ASSERT_EQ(kzrObjectDelete(b), KZR_SUCCESS);
    EXPECT_TRUE(TileList(udim).empty());
    EXPECT_EQ(ChangesOf(udim), (ChangeList{{KZR_IMAGE_UDIM, 1001}}));
}

} // namespace
