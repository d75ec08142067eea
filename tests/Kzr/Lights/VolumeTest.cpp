// Heterogeneous volumes: transform tests, grids, lookup tables (snapshots of
// the host's arrays), scales and the volume query.

#include <limits>

#include "ObjectTestSupport.h"

namespace {

using N = NodeTypes;


using Volumes = ObjectTest;

// The first bad element in memory order decides the message, whichever kind it is. Refused calls
// must leave the stored matrix at its default and log no change, so both are checked before the
// one call that succeeds.
TEST_F(Volumes, TransformElementsAreTestedInMemoryOrder)
{
    kzr_hetero_volume_t volume = MakeVolume();
    float m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = float(i);

    // An index of -1 leaves that kind of value out. In the first case the infinity at 5 is met
    // before the NaN at 9, and swapping the two swaps the message. The last two cases put the only
    // bad value at the ends of the array, 15 and 0.
    struct Case
    {
        int infAt;
        int nanAt;
        const char* message;
    } cases[] = {{5, 9, "Infinite float"}, {9, 5, "NAN float"}, {-1, 15, "NAN float"}, {0, -1, "Infinite float"}};
    for (const Case& c : cases) {
        // Each case starts from a fresh copy, or the bad values of one case would still be there
        // in the next.
        float bad[16];
        std::copy(m, m + 16, bad);
        if (c.infAt >= 0)
            bad[c.infAt] = -kInf;
        if (c.nanAt >= 0)
            bad[c.nanAt] = kNaN;
        EXPECT_EQ(kzrHeteroVolumeSetTransform(volume, 0, bad), KZR_ERROR_INVALID_PARAMETER);
        EXPECT_EQ(LastMessage(), c.message);
    }
    EXPECT_EQ(Prop<Kaltor::matrix>(volume, KZR_HETEROVOLUME_TRANSFORM), Kaltor::matrix());
    EXPECT_EQ(ChangesOf(KZR_HETEROVOLUME_TRANSFORM), 0);

    ASSERT_EQ(kzrHeteroVolumeSetTransform(volume, 1, m), KZR_SUCCESS);
    float read[16];
    ASSERT_EQ(kzrHeteroVolumeGetInfo(volume, KZR_HETEROVOLUME_TRANSFORM, sizeof read, read, nullptr), KZR_SUCCESS);
    // The flag of 1 transposes the matrix on the way in. Since m[i] is i, slot 1 (row 0, column 1)
    // reads back m[4], which is 4, and slot 4 reads back m[1], which is 1.
    EXPECT_EQ(read[1], 4.0f);
    EXPECT_EQ(read[4], 1.0f);
    EXPECT_EQ(kzrHeteroVolumeSetTransform(volume, 0, nullptr), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "null object");
}

// Runs the same round trip for the three grid setters: store, read back, refuse a foreign object,
// clear.
TEST_F(Volumes, GridsTakeGridsOrNull)
{
    kzr_hetero_volume_t volume = MakeVolume();
    kzr_grid_t grid = nullptr;
    ASSERT_EQ(kzrContextCreateGrid(context, &grid, 1, 1, 1, nullptr, 0, KZR_GRID_INDICES_TOPOLOGY_I_U64, nullptr, 0, 0),
              KZR_SUCCESS);
    kzr_buffer_t buffer = nullptr;
    const kzr_buffer_desc desc{1, KZR_BUFFER_ELEMENT_TYPE_INT32, 1};
    const int one = 1;
    ASSERT_EQ(kzrContextCreateBuffer(context, &desc, &one, &buffer), KZR_SUCCESS);

    // Pairs a setter with the key it must write. Each grid is cleared at the end of its turn, so a
    // setter that stored under another's key would fail its own read.
    struct Setter
    {
        kzr_status (*set)(kzr_hetero_volume_t, kzr_grid_t);
        uint32_t key;
    } setters[] = {{kzrHeteroVolumeSetAlbedoGrid, KZR_HETEROVOLUME_ALBEDO_GRID},
                   {kzrHeteroVolumeSetDensityGrid, KZR_HETEROVOLUME_DENSITY_GRID},
                   {kzrHeteroVolumeSetEmissionGrid, KZR_HETEROVOLUME_EMISSION_GRID}};
    for (const Setter& s : setters) {
        ASSERT_EQ(s.set(volume, grid), KZR_SUCCESS);
        kzr_grid_t read = nullptr;
        ASSERT_EQ(kzrHeteroVolumeGetInfo(volume, s.key, sizeof read, &read, nullptr), KZR_SUCCESS);
        EXPECT_EQ(read, grid);
        // The buffer is a live object of the same context, so the refusal has to come from its
        // type and not from a null handle.
        EXPECT_EQ(s.set(volume, reinterpret_cast<kzr_grid_t>(buffer)), KZR_ERROR_INVALID_PARAMETER);
        EXPECT_EQ(LastMessage(), "invalid argument type");
        ASSERT_EQ(s.set(volume, nullptr), KZR_SUCCESS);
        // The variable still holds the grid from the first query, so reading null shows that the
        // query wrote it.
        ASSERT_EQ(kzrHeteroVolumeGetInfo(volume, s.key, sizeof read, &read, nullptr), KZR_SUCCESS);
        EXPECT_EQ(read, nullptr);
        // A null grid is accepted above, which leaves the wrong volume handle as the only reason
        // to refuse.
        EXPECT_EQ(s.set(reinterpret_cast<kzr_hetero_volume_t>(grid), nullptr), KZR_ERROR_INVALID_PARAMETER);
    }
}

// Follows a lookup table through its life: copied when set, announced as count then values,
// released when cleared, and refused when the pointer is null but the count is not.
TEST_F(Volumes, LookupsAreSnapshotsAnnouncedCountFirst)
{
    kzr_hetero_volume_t volume = MakeVolume();
    // Recording starts after the volume exists, so that its creation adds nothing to the two
    // changes expected below.
    RecordChanges();
    std::vector<float> table(12);
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = float(i);
    // The count is in entries of three floats, so 4 entries take all 12 floats of the table.
    ASSERT_EQ(kzrHeteroVolumeSetDensityLookup(volume, table.data(), 4), KZR_SUCCESS);
    // Writes to the host's array after the call. The query below must still see 0 in the first
    // place, which it would not if the volume kept the pointer.
    table[0] = 99.0f;

    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].key, KZR_HETEROVOLUME_DENSITY_LOOKUP_VALUES_COUNT);
    EXPECT_EQ(changes[1].key, KZR_HETEROVOLUME_DENSITY_LOOKUP_VALUES);

    size_t size = 0;
    // A null buffer of size 0 asks for the size alone: 4 entries of 3 floats of 4 bytes make 48.
    ASSERT_EQ(kzrHeteroVolumeGetInfo(volume, KZR_HETEROVOLUME_DENSITY_LOOKUP_VALUES, 0, nullptr, &size), KZR_SUCCESS);
    EXPECT_EQ(size, 48u);
    std::vector<float> read(12);
    ASSERT_EQ(kzrHeteroVolumeGetInfo(volume, KZR_HETEROVOLUME_DENSITY_LOOKUP_VALUES, 48, read.data(), nullptr),
              KZR_SUCCESS);
    EXPECT_EQ(read[0], 0.0f);
    EXPECT_EQ(read[11], 11.0f);
    uint32_t count = 0;
    ASSERT_EQ(kzrHeteroVolumeGetInfo(volume, KZR_HETEROVOLUME_DENSITY_LOOKUP_VALUES_COUNT, 4, &count, nullptr),
              KZR_SUCCESS);
    EXPECT_EQ(count, 4u);

    // The old table goes when the last reference to it goes.
    SGByteArray held = Prop<SGByteArray>(volume, KZR_HETEROVOLUME_DENSITY_LOOKUP_VALUES);
    // A count of 0 makes the null pointer valid and empties the table. The local reference keeps
    // the old bytes alive across the call, so a use count of 1 means nobody else still holds them.
    ASSERT_EQ(kzrHeteroVolumeSetDensityLookup(volume, nullptr, 0), KZR_SUCCESS);
    EXPECT_EQ(held.use_count(), 1);
    ASSERT_EQ(kzrHeteroVolumeGetInfo(volume, KZR_HETEROVOLUME_DENSITY_LOOKUP_VALUES, 0, nullptr, &size), KZR_SUCCESS);
    EXPECT_EQ(size, 0u);

    // A table the count asks for must be given.
    changes.clear();
    // The check has to come before either property is set, so the recorder must stay empty.
    EXPECT_EQ(kzrHeteroVolumeSetAlbedoLookup(volume, nullptr, 2), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "null object");
    EXPECT_TRUE(changes.empty());
    ASSERT_EQ(kzrHeteroVolumeSetAlbedoLookup(volume, table.data(), 1), KZR_SUCCESS);
    ASSERT_EQ(kzrHeteroVolumeSetEmissionLookup(volume, table.data(), 2), KZR_SUCCESS);
    ASSERT_EQ(kzrHeteroVolumeGetInfo(volume, KZR_HETEROVOLUME_EMISSION_LOOKUP_VALUES, 0, nullptr, &size), KZR_SUCCESS);
    EXPECT_EQ(size, 24u);
    // Two entries need 24 bytes, so 23 is one short. This refusal shows in the status alone, with
    // an empty last-error text, unlike those of the setters.
    EXPECT_EQ(kzrHeteroVolumeGetInfo(volume, KZR_HETEROVOLUME_EMISSION_LOOKUP_VALUES, 23, read.data(), nullptr),
              KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "");
}

// An engine error on the count must not stop the setter halfway. The error is returned, yet the
// new table is stored, since a new count beside the old table would describe memory that is not
// there.
TEST_F(Volumes, CountAndTableStayTogetherWhenAnEngineFails)
{
    kzr_hetero_volume_t volume = MakeVolume();
    const float first[3] = {1, 2, 3};
    ASSERT_EQ(kzrHeteroVolumeSetAlbedoLookup(volume, first, 1), KZR_SUCCESS);
    // The engine refuses the count of a longer table.
    engineA.SetThrow("PropertyChanged:1856", KZR_ERROR_INTERNAL_ERROR, "engine says no", 1);
    std::vector<float> longer(30, 7.0f);
    EXPECT_EQ(kzrHeteroVolumeSetAlbedoLookup(volume, longer.data(), 10), KZR_ERROR_INTERNAL_ERROR);

    size_t size = 0;
    ASSERT_EQ(kzrHeteroVolumeGetInfo(volume, KZR_HETEROVOLUME_ALBEDO_LOOKUP_VALUES, 0, nullptr, &size), KZR_SUCCESS);
    // Ten entries of 12 bytes make 120. The old one-entry table would answer 12.
    EXPECT_EQ(size, 120u);
    std::vector<float> read(30);
    ASSERT_EQ(kzrHeteroVolumeGetInfo(volume, KZR_HETEROVOLUME_ALBEDO_LOOKUP_VALUES, size, read.data(), nullptr),
              KZR_SUCCESS);
    EXPECT_EQ(read[29], 7.0f);
}

// Scales are stored as given, without the finite test the transform goes through.
TEST_F(Volumes, ScalesTakeAnyFloat)
{
    kzr_hetero_volume_t volume = MakeVolume();
    ASSERT_EQ(kzrHeteroVolumeSetEmissionScale(volume, kNaN), KZR_SUCCESS);
    ASSERT_EQ(kzrHeteroVolumeSetAlbedoScale(volume, kInf), KZR_SUCCESS);
    ASSERT_EQ(kzrHeteroVolumeSetDensityScale(volume, -2.0f), KZR_SUCCESS);
    float value = 0;
    ASSERT_EQ(kzrHeteroVolumeGetInfo(volume, KZR_HETEROVOLUME_EMISSION_SCALE, 4, &value, nullptr), KZR_SUCCESS);
    // NaN compares unequal even to itself, so equality could not check this value.
    EXPECT_TRUE(std::isnan(value));
    ASSERT_EQ(kzrHeteroVolumeGetInfo(volume, KZR_HETEROVOLUME_DENSITY_SCALE, 4, &value, nullptr), KZR_SUCCESS);
    EXPECT_EQ(value, -2.0f);
    EXPECT_EQ(kzrHeteroVolumeSetDensityScale(reinterpret_cast<kzr_hetero_volume_t>(MakeCamera()), 1.0f),
              KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "invalid argument type");
}

TEST_F(Volumes, QueryOfNamesAndKeysWithoutValue)
{
    kzr_hetero_volume_t volume = MakeVolume();
    size_t size = 0;
    // A volume that was never named answers 1 byte, the terminator of an empty string.
    ASSERT_EQ(kzrHeteroVolumeGetInfo(volume, KZR_OBJECT_NAME, 0, nullptr, &size), KZR_SUCCESS);
    EXPECT_EQ(size, 1u);
    ASSERT_EQ(kzrHeteroVolumeGetInfo(volume, KZR_OBJECT_CUSTOM_PTR, 0, nullptr, &size), KZR_SUCCESS);
    EXPECT_EQ(size, 8u);
    void* pointer = nullptr;
    // The size of the pointer is known even while none is set, but reading its value then fails.
    EXPECT_EQ(kzrHeteroVolumeGetInfo(volume, KZR_OBJECT_CUSTOM_PTR, 8, &pointer, &size), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(kzrHeteroVolumeGetInfo(volume, 0x12345, 0, nullptr, &size), KZR_ERROR_UNSUPPORTED);
    // The name key was accepted for the volume above, so only the camera handle can cause this
    // refusal.
    EXPECT_EQ(kzrHeteroVolumeGetInfo(reinterpret_cast<kzr_hetero_volume_t>(MakeCamera()), KZR_OBJECT_NAME, 0, nullptr,
                                     &size),
              KZR_ERROR_INVALID_PARAMETER);
}

} // namespace
