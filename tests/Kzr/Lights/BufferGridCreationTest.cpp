// Creation of buffers and grids: the order of their checks, the copies they
// take, and the buffer and grid queries.

#include <numeric>

#include "ObjectTestSupport.h"

namespace {

using N = NodeTypes;

// Fixture for the buffer and grid tests. Creation goes through the helper or straight through the
// entry, the query calls read the result back, and the node count taken before and after shows
// whether a refused call left an object in the graph. The order of checks is tested by passing
// several wrong arguments at once: the message that comes back names the check that ran first.
class BuffersAndGrids : public ObjectTest
{
protected:
    size_t NodeCount() { return Graph()->NodeCount(); }

    // Creates a 4 x 5 x 6 grid from generated arrays unless the caller passes its own. A null
    // `in`, `indexData` or `valueData` means "use the default", so a null context or a null array
    // cannot be tested through this helper; those cases call the entry directly.
    kzr_status CreateGrid(kzr_grid_t* out, size_t count, uint32_t topology, size_t valueBytes,
                          kzr_context_t in = nullptr, const void* indexData = nullptr, const void* valueData = nullptr)
    {
        // Three 32-bit words per index cover both layouts used here: 12 bytes for three
        // coordinates, 8 for a single 64-bit number. Ten indices give 31 words, 124 bytes, where
        // the 64-bit layout reads 80. The extra element keeps data() usable when the count is 0.
        indexStore.assign(count * 3 + 1, 7);
        valueStore.assign(valueBytes / 4 + 1, 1.5f);
        return kzrContextCreateGrid(in ? in : context, out, 4, 5, 6, indexData ? indexData : indexStore.data(),
                                    count, static_cast<kzr_grid_indices_topology>(topology),
                                    valueData ? valueData : valueStore.data(), valueBytes, 0);
    }

    // T must have the width the query writes for `key`: the sizes and counts are read as 64-bit
    // numbers, the topology as 32-bit. A failed query is reported with its key in hex and yields a
    // zero value, so the test goes on.
    template <class T>
    T GridValue(kzr_grid_t grid, uint32_t key)
    {
        T value{};
        EXPECT_EQ(kzrGridGetInfo(grid, key, sizeof value, &value, nullptr), KZR_SUCCESS) << std::hex << key;
        return value;
    }

    // Refilled by each CreateGrid call, so an earlier grid cannot be compared with them after a
    // later call.
    std::vector<uint32_t> indexStore;
    std::vector<float> valueStore;
};

TEST_F(BuffersAndGrids, BufferIsCopiedOnce)
{
    std::vector<float> data(30);
    std::iota(data.begin(), data.end(), 1.0f);
    // Ten elements of three 4-byte channels: 10 x 3 x 4 = 120 bytes, the size expected below.
    const kzr_buffer_desc desc{10, KZR_BUFFER_ELEMENT_TYPE_FLOAT32, 3};
    kzr_buffer_t buffer = nullptr;
    ASSERT_EQ(kzrContextCreateBuffer(context, &desc, data.data(), &buffer), KZR_SUCCESS);
    data[0] = -100.0f; // later host edits do not show through

    size_t size = 0;
    ASSERT_EQ(kzrBufferGetInfo(buffer, KZR_BUFFER_DATA, 0, nullptr, &size), KZR_SUCCESS);
    EXPECT_EQ(size, 120u);
    std::vector<float> read(30);
    ASSERT_EQ(kzrBufferGetInfo(buffer, KZR_BUFFER_DATA, 120, read.data(), nullptr), KZR_SUCCESS);
    EXPECT_EQ(read[0], 1.0f);
    EXPECT_EQ(read[29], 30.0f);
    kzr_buffer_desc readDesc{};
    ASSERT_EQ(kzrBufferGetInfo(buffer, KZR_BUFFER_DESC, sizeof readDesc, &readDesc, &size), KZR_SUCCESS);
    EXPECT_EQ(size, 12u);
    EXPECT_EQ(readDesc.nb_element, 10u);
    EXPECT_EQ(readDesc.element_type, 2u);
    EXPECT_EQ(readDesc.element_channel_size, 3u);

    // One byte less than the data is refused, and the message stays empty, unlike the refusal of
    // the unique id below.
    EXPECT_EQ(kzrBufferGetInfo(buffer, KZR_BUFFER_DATA, 119, read.data(), nullptr), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "");
    uint32_t id = 0;
    // The unique id answers a size request but refuses to hand out its value, while a key the
    // buffer does not know is KZR_ERROR_UNSUPPORTED.
    ASSERT_EQ(kzrBufferGetInfo(buffer, KZR_OBJECT_UNIQUE_ID, 0, nullptr, &size), KZR_SUCCESS);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(kzrBufferGetInfo(buffer, KZR_OBJECT_UNIQUE_ID, 4, &id, nullptr), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "Invalid buffer info requested");
    EXPECT_EQ(kzrBufferGetInfo(buffer, 0x999, 4, &id, nullptr), KZR_ERROR_UNSUPPORTED);
    EXPECT_EQ(ChangesOf(KZR_BUFFER_DATA), 0); // the engine heard of it only at creation
    EXPECT_EQ(engineA.LogStartingWith("A1 NodeCreated type=18").size(), 1u);
}

// Rows with two faults fix the order. The camera row also lacks its description and data, yet the
// wrong handle kind is reported. The null context with element type 3 reports the element type, so
// a null context passes the kind check and is only caught after the type has been judged.
TEST_F(BuffersAndGrids, BufferChecksInOrder)
{
    const int data[4] = {1, 2, 3, 4};
    const kzr_buffer_desc good{4, KZR_BUFFER_ELEMENT_TYPE_INT32, 1};
    const kzr_buffer_desc badType{4, 3, 1};
    const kzr_buffer_desc empty{0, KZR_BUFFER_ELEMENT_TYPE_INT32, 1};
    // The largest counts: 2^32 x 2^32 x 4 bytes is more than 64 bits hold.
    const kzr_buffer_desc huge{0xFFFFFFFFu, KZR_BUFFER_ELEMENT_TYPE_INT32, 0xFFFFFFFFu};
    kzr_context_t camera = reinterpret_cast<kzr_context_t>(MakeCamera());
    kzr_buffer_t out = reinterpret_cast<kzr_buffer_t>(0x1);
    // Counted after the camera is made, so that only nodes made by the calls under test would
    // change it.
    const size_t nodes = NodeCount();

    struct Case
    {
        kzr_context_t context;
        const kzr_buffer_desc* desc;
        const void* data;
        bool withOut;
        const char* message;
    } cases[] = {
        {camera, nullptr, nullptr, true, "invalid argument type"},
        {context, nullptr, data, true, "null argument"},
        {context, &good, nullptr, true, "null argument"},
        {context, &good, data, false, "null argument"},
        {nullptr, &badType, data, true, "Invalid element_type"},
        {nullptr, &good, data, true, "null object"},
        {context, &empty, data, true, "Invalid buffer size"},
        {context, &huge, data, true, "Invalid buffer size"},
    };
    for (const Case& c : cases) {
        // Set again for each row: the previous call left null here, which would hide a call that
        // never writes its out pointer.
        out = reinterpret_cast<kzr_buffer_t>(0x1);
        // Called on the fixture's own `ctx`, so the handle argument can be null or a camera while
        // the message is still read from a valid context.
        const kzr_status status = ctx->kzrContextCreateBuffer_impl(c.context, c.desc, c.data, c.withOut ? &out : nullptr);
        EXPECT_EQ(status, KZR_ERROR_INVALID_PARAMETER) << c.message;
        EXPECT_EQ(LastMessage(), c.message);
        if (c.withOut) {
            EXPECT_EQ(out, nullptr);
        }
    }
    EXPECT_EQ(NodeCount(), nodes);
}

TEST_F(BuffersAndGrids, GridCopiesValuesAndIndices)
{
    // One hundred indices of three 32-bit coordinates: 300 numbers, 1200 bytes. The values are one
    // float per index, 400 bytes.
    std::vector<int32_t> cells(300);
    std::iota(cells.begin(), cells.end(), 0);
    std::vector<float> values(100, 0.25f);
    kzr_grid_t grid = nullptr;
    ASSERT_EQ(CreateGrid(&grid, 100, KZR_GRID_INDICES_TOPOLOGY_XYZ_S32, 400, nullptr, cells.data(), values.data()),
              KZR_SUCCESS);
    // Both host arrays are changed after creation; reading back 0 and 0.25 shows that the grid
    // holds copies.
    cells[0] = -1;
    values[0] = -1.0f;

    size_t size = 0;
    ASSERT_EQ(kzrGridGetInfo(grid, KZR_GRID_INDICES, 0, nullptr, &size), KZR_SUCCESS);
    EXPECT_EQ(size, 1200u);
    std::vector<int32_t> readCells(300);
    ASSERT_EQ(kzrGridGetInfo(grid, KZR_GRID_INDICES, size, readCells.data(), nullptr), KZR_SUCCESS);
    EXPECT_EQ(readCells[0], 0);
    EXPECT_EQ(readCells[299], 299);
    ASSERT_EQ(kzrGridGetInfo(grid, KZR_GRID_DATA, 0, nullptr, &size), KZR_SUCCESS);
    EXPECT_EQ(size, 400u);
    std::vector<float> readValues(100);
    ASSERT_EQ(kzrGridGetInfo(grid, KZR_GRID_DATA, size, readValues.data(), nullptr), KZR_SUCCESS);
    EXPECT_EQ(readValues[0], 0.25f);

    EXPECT_EQ(GridValue<uint64_t>(grid, KZR_GRID_SIZE_X), 4u);
    EXPECT_EQ(GridValue<uint64_t>(grid, KZR_GRID_SIZE_Z), 6u);
    EXPECT_EQ(GridValue<uint64_t>(grid, KZR_GRID_DATA_SIZEBYTE), 400u);
    EXPECT_EQ(GridValue<uint64_t>(grid, KZR_GRID_INDICES_COUNT), 100u);
    EXPECT_EQ(GridValue<uint32_t>(grid, KZR_GRID_INDICES_TOPOLOGY), 0x953u);
    EXPECT_EQ(kzrGridGetInfo(grid, KZR_GRID_INDICES, 1199, readCells.data(), nullptr), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "");
    uint32_t id = 0;
    EXPECT_EQ(kzrGridGetInfo(grid, KZR_OBJECT_UNIQUE_ID, 4, &id, nullptr), KZR_ERROR_INVALID_PARAMETER);

    // Eight bytes per index for the single-number layouts.
    kzr_grid_t flat = nullptr;
    ASSERT_EQ(CreateGrid(&flat, 10, KZR_GRID_INDICES_TOPOLOGY_I_S64, 40), KZR_SUCCESS);
    ASSERT_EQ(kzrGridGetInfo(flat, KZR_GRID_INDICES, 0, nullptr, &size), KZR_SUCCESS);
    EXPECT_EQ(size, 80u);
    // An empty grid is a grid, and needs no arrays.
    kzr_grid_t empty = nullptr;
    ASSERT_EQ(kzrContextCreateGrid(context, &empty, 0, 0, 0, nullptr, 0, KZR_GRID_INDICES_TOPOLOGY_I_U64, nullptr, 0, 0),
              KZR_SUCCESS);
    ASSERT_EQ(kzrGridGetInfo(empty, KZR_GRID_DATA, 0, nullptr, &size), KZR_SUCCESS);
    EXPECT_EQ(size, 0u);
}

// Here the handle kind is judged late, the reverse of buffer creation. 396 bytes are 99 floats for
// 100 indices, so the rows peel off one fault at a time: null context, then value size, then
// topology, then handle kind. The arrays are null in every row and are never what is reported, so
// they are checked after all of these.
TEST_F(BuffersAndGrids, GridChecksInOrder)
{
    kzr_context_t camera = reinterpret_cast<kzr_context_t>(MakeCamera());
    const size_t nodes = NodeCount();
    struct Case
    {
        kzr_context_t context;
        size_t count;
        uint32_t topology;
        size_t valueBytes;
        const char* message;
    } cases[] = {
        {nullptr, 100, 0x954, 396, "null object"},
        {camera, 100, 0x954, 396, "wrong gridData_SizeByte"},
        {camera, 100, 0x954, 400, "wrong indicesListTopology"},
        {camera, 100, 0xFFFFFFFFu, 400, "wrong indicesListTopology"},
        {camera, 100, 0x951, 400, "invalid argument type"},
        // 2^62 indices of four bytes each wrap to 0 in 64 bits: not 0 bytes.
        {context, size_t{1} << 62, 0x950, 0, "wrong gridData_SizeByte"},
    };
    for (const Case& c : cases) {
        // A non-null start value makes the check for null below prove that a refused call clears
        // the out pointer.
        kzr_grid_t out = reinterpret_cast<kzr_grid_t>(0x1);
        EXPECT_EQ(ctx->kzrContextCreateGrid_impl(c.context, &out, 1, 1, 1, nullptr, c.count,
                                                 static_cast<kzr_grid_indices_topology>(c.topology), nullptr,
                                                 c.valueBytes, 0),
                  KZR_ERROR_INVALID_PARAMETER)
            << c.message;
        EXPECT_EQ(LastMessage(), c.message);
        EXPECT_EQ(out, nullptr);
    }
    // Layouts far beyond the named ones, through the public entry (and its
    // trace hooks) as a host passes them.
    const uint64_t cells[2] = {1, 2};
    const float values[2] = {1, 2};
    kzr_grid_t out = nullptr;
    // Two floats are 8 bytes, so the value size is right and the topology is the only fault.
    for (uint32_t topology : {0x80000000u, 0xFFFFFFFFu}) {
        EXPECT_EQ(kzrContextCreateGrid(context, &out, 1, 1, 1, cells, 2,
                                       static_cast<kzr_grid_indices_topology>(topology), values, 8, 0),
                  KZR_ERROR_INVALID_PARAMETER);
        EXPECT_EQ(LastMessage(), "wrong indicesListTopology");
    }
    // Arrays the counts ask for and the out pointer must be given.
    EXPECT_EQ(kzrContextCreateGrid(context, &out, 1, 1, 1, nullptr, 2, KZR_GRID_INDICES_TOPOLOGY_I_U64, values, 8, 0),
              KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "null argument");
    // Each call leaves out one pointer and keeps the other arguments valid, so the message can
    // only be about that pointer.
    EXPECT_EQ(kzrContextCreateGrid(context, &out, 1, 1, 1, cells, 2, KZR_GRID_INDICES_TOPOLOGY_I_U64, nullptr, 8, 0),
              KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "null argument");
    EXPECT_EQ(kzrContextCreateGrid(context, nullptr, 1, 1, 1, cells, 2, KZR_GRID_INDICES_TOPOLOGY_I_U64, values, 8, 0),
              KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "null argument");
    EXPECT_EQ(NodeCount(), nodes);
}

} // namespace

namespace {

// The engines learn of a data object only through the node-created callbacks,
// with its copies already in place; no property-changed callback runs.
TEST_F(BuffersAndGrids, EnginesSeeTheWholeObjectAtCreation)
{
    // One entry per node seen: its type and a number read from its properties while the callback
    // runs. For a buffer that is its last data byte, for a grid its index count.
    std::vector<std::pair<NodeTypes, uint64_t>> seen;
    SGraph::Callback callback;
    callback.onNode = [&](SGNode* node) {
        const SGPropertySet& p = node->properties;
        if (node->type == N::Buffer)
            seen.emplace_back(node->type, p.GetProperty<SGByteArray>(KZR_BUFFER_DATA)[7]);
        else if (node->type == N::Grid)
            seen.emplace_back(node->type, p.GetProperty<SGUInt64>(KZR_GRID_INDICES_COUNT));
        // The owning context and the unique id must already be set when the callback runs, not
        // filled in afterwards.
        EXPECT_EQ(p.GetProperty<SGNode*>(KZR_NODE_CONTEXT), ctx->GetContextNode());
        EXPECT_NE(p.GetProperty<SGUInt>(KZR_OBJECT_UNIQUE_ID), 0xFFFFFFFFu);
    };
    Graph()->nodeCreatedCallbacks.push_back(callback);
    // Recording starts before the creations, so any property change they announced would end up in
    // `changes`.
    RecordChanges();

    unsigned char bytes[8] = {0, 1, 2, 3, 4, 5, 6, 42};
    // Two 4-byte elements take all 8 bytes, so byte 7, the 42, is there only if the copy was
    // complete.
    const kzr_buffer_desc desc{2, KZR_BUFFER_ELEMENT_TYPE_INT32, 1};
    kzr_buffer_t buffer = nullptr;
    ASSERT_EQ(kzrContextCreateBuffer(context, &desc, bytes, &buffer), KZR_SUCCESS);
    kzr_grid_t grid = nullptr;
    ASSERT_EQ(CreateGrid(&grid, 3, KZR_GRID_INDICES_TOPOLOGY_I_U64, 12), KZR_SUCCESS);

    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_pair(N::Buffer, uint64_t{42}));
    EXPECT_EQ(seen[1], std::make_pair(N::Grid, uint64_t{3}));
    EXPECT_TRUE(changes.empty());
}

} // namespace
