// The node schema: every template's keys, value types and defaults (floats by
// their exact bits) and key counts, against a table written out by hand from
// the schema's documentation. Keys are spelled as numbers here on purpose, so
// that the public key constants are checked too.
#include <ObrinSG.h>

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using ObrinSG::TypeIdOf;
using N = NodeTypes;

// Tags the C++ type a key stores. IdOf turns a tag into the type id expected of the property, and
// CheckDefault picks the typed read and the comparison from it, so a new tag needs a case in both
// switches. Without one, IdOf yields 0 and CheckDefault compares nothing.
enum class K {
    UInt, Int, UInt64, Float, Bool, Float2, Float3, MatrixIdentity, String, ConstPtr, Node, FloatPtr, IntPtr,
    CameraMode, ImageFormat, ImageDesc, FbFormat, FbDesc, BufferDesc, IesDesc, MatNodeType, PostEffectType,
    CompositeType, GridTopology, Bytes, Floats, Ints, UIntVector, NodeVector, MatrixVector, NodeSet,
    MatNodeTypeSet, UIntNodeMap, IntFloatMap,
};

// One expected template property. `v` holds the default: integers and enum
// values as they are, floats as their bit patterns, records field by field.
struct Row {
    // A row belongs to exactly one template, so a key shared by several node types appears once
    // for each of them.
    N type;
    uint32_t key;
    K kind;
    // Slots left out are zero. CheckDefault reads v only for kinds whose default can vary, at most
    // the first four slots; strings, pointers, arrays, containers and descriptors have their empty
    // default built into CheckDefault, so their rows carry no values.
    std::array<uint64_t, 5> v{};
};

// Keeps the exact bits and widens them to fit a Row slot, for example B(1.0f) is 0x3F800000.
// Comparing bits tells 0.0f from -0.0f, which == on floats would treat as equal.
constexpr uint64_t B(float f) { return std::bit_cast<uint32_t>(f); }

// Builds the flat list that the schema test walks. The order of rows does not matter, but each
// type and key pair must be added only once, because the rows are counted per type and compared
// with kKeyCounts.
std::vector<Row> ExpectedRows()
{
    std::vector<Row> r;
    // Appends one row per listed type, all with the same key, kind and default. Omitting v means
    // an all-zero default, or no value at all for the kinds that ignore it.
    auto add = [&](std::initializer_list<N> types, uint32_t key, K kind, std::array<uint64_t, 5> v = {}) {
        for (N t : types) r.push_back(Row{t, key, kind, v});
    };

    // These 23 types share the four keys added below; Context is left out and gets its own rows.
    // The list is initialised straight from braces, so its backing array lives as long as the
    // variable and can be reused by each add call.
    const std::initializer_list<N> objects = {
        N::Scene, N::Camera, N::Image, N::FrameBuffer, N::Mesh, N::Instance, N::PointLight, N::DirectionalLight,
        N::SpotLight, N::EnvironmentLight, N::SkyLight, N::IESLight, N::MaterialSystem, N::MaterialNode,
        N::PostEffect, N::Composite, N::Buffer, N::HeteroVolume, N::LUT, N::Curve, N::Grid, N::SphereLight,
        N::DiskLight};
    add(objects, 0xFFFFFFFB, K::Node);
    add(objects, 0x777777, K::String);
    // The default has all 32 bits set, not zero, so it has to be given explicitly.
    add(objects, 0x777778, K::UInt, {0xFFFFFFFF});
    add(objects, 0x777779, K::ConstPtr);

    // Context.
    add({N::Context}, 0x137, K::String);
    // Context has this key in common with the other types but none of the other three shared keys,
    // which is why its documented count is only 2.
    add({N::Context}, 0x777778, K::UInt, {0xFFFFFFFF});

    // Scene.
    add({N::Scene}, 0x704, K::NodeSet);
    add({N::Scene}, 0x705, K::NodeSet);
    add({N::Scene}, 0x706, K::Node);
    add({N::Scene}, 0x707, K::Node);
    add({N::Scene}, 0x708, K::Node);
    add({N::Scene}, 0x70E, K::NodeSet);
    add({N::Scene}, 0x710, K::NodeSet);
    add({N::Scene}, 0x712, K::Node);

    // Camera.
    add({N::Camera}, 0x201, K::MatrixIdentity);
    // Given directly as bits: this is the largest finite float, so B is not needed.
    add({N::Camera}, 0x202, K::Float, {0x7F7FFFFF});
    add({N::Camera}, 0x203, K::UInt, {0});
    add({N::Camera}, 0x204, K::Float, {B(0.0f)});
    add({N::Camera}, 0x205, K::Float, {B(0.0f)});
    add({N::Camera}, 0x206, K::Float, {B(35.0f)});
    add({N::Camera}, 0x207, K::Float2, {B(-1.0f), B(24.0f)});
    add({N::Camera}, 0x208, K::CameraMode, {1});
    add({N::Camera}, 0x209, K::Float, {B(1.0f)});
    add({N::Camera}, 0x20A, K::Float, {B(1.0f)});
    add({N::Camera}, 0x20B, K::Float, {B(1.0f)});
    // Float3 rows list four values because CheckDefault compares four 32-bit words of the stored
    // record. The last one must be zero here as well.
    add({N::Camera}, 0x20C, K::Float3, {B(0.0f), B(0.0f), B(3.5f), B(0.0f)});
    add({N::Camera}, 0x20D, K::Float3, {B(0.0f), B(0.0f), B(-1.0f), B(0.0f)});
    add({N::Camera}, 0x20E, K::Float3, {B(0.0f), B(1.0f), B(0.0f), B(0.0f)});
    add({N::Camera}, 0x20F, K::Float, {B(0.0f)});
    add({N::Camera}, 0x210, K::Float2, {B(0.0f), B(0.0f)});
    add({N::Camera}, 0x211, K::Float, {B(0.063f)});
    add({N::Camera}, 0x212, K::Float2, {B(0.0f), B(0.0f)});
    add({N::Camera}, 0x213, K::Float, {B(0.01f)});
    add({N::Camera}, 0x214, K::Float, {B(10000.0f)});
    add({N::Camera}, 0x215, K::Float3, {B(0.0f), B(0.0f), B(0.0f), B(0.0f)});
    add({N::Camera}, 0x216, K::Float3, {B(0.0f), B(1.0f), B(0.0f), B(0.0f)});

    // Shapes: mesh and instance hold all shape keys but the instance lacks
    // the per-face materials and the per-vertex values.
    const std::initializer_list<N> shapes = {N::Mesh, N::Instance};
    // The default of this key differs between the two shape types, so it takes two rows instead of
    // one over the shared list.
    add({N::Mesh}, 0x401, K::UInt, {1});
    add({N::Instance}, 0x401, K::UInt, {2});
    add(shapes, 0x403, K::MatrixIdentity);
    add(shapes, 0x404, K::Node);
    add(shapes, 0x405, K::Float3, {B(0.0f), B(0.0f), B(0.0f), B(0.0f)});
    add(shapes, 0x406, K::Float3, {B(0.0f), B(1.0f), B(0.0f), B(0.0f)});
    add(shapes, 0x408, K::Int, {1});
    add(shapes, 0x409, K::UInt, {0});
    add(shapes, 0x40A, K::Float2, {B(0.0f), B(1.0f)});
    add(shapes, 0x40C, K::Int, {1});
    add(shapes, 0x40E, K::Int, {0});
    add(shapes, 0x40F, K::Node);
    add(shapes, 0x410, K::UInt, {0});
    add(shapes, 0x411, K::Float, {B(0.0f)});
    add(shapes, 0x412, K::UInt, {2});
    add(shapes, 0x413, K::Node);
    add({N::Mesh}, 0x415, K::NodeVector);
    add(shapes, 0x416, K::Float3, {B(0.0f), B(0.0f), B(0.0f), B(0.0f)});
    add(shapes, 0x417, K::Node);
    add(shapes, 0x418, K::UInt, {0xFFFFFFFF});
    // The upper bound is inclusive: 0x41A to 0x421 gives eight keys, each with default 1, for both
    // shape types.
    for (uint32_t key = 0x41A; key <= 0x421; ++key) add(shapes, key, K::Int, {1});
    add(shapes, 0x422, K::UInt, {0});
    // Four keys on Mesh only. Together with 0x415 and the mesh data keys they account for most of
    // the gap between the 64 keys of Mesh and the 37 of Instance.
    for (uint32_t key = 0x424; key <= 0x427; ++key) add({N::Mesh}, key, K::IntFloatMap);
    add(shapes, 0x428, K::Int, {0});
    add(shapes, 0x429, K::UInt, {0});
    // The default is pinned by its bit pattern, so a value that differs even in the last bit
    // fails.
    add(shapes, 0x42A, K::Float, {0x3B97B426});
    add(shapes, 0x42B, K::UInt, {0});
    add(shapes, 0x42C, K::MatrixVector);

    // Mesh data.
    for (uint32_t key : {0x501u, 0x502u, 0x503u, 0x504u}) add({N::Mesh}, key, K::UInt64, {0});
    for (uint32_t key : {0x505u, 0x506u, 0x507u}) add({N::Mesh}, key, K::FloatPtr);
    for (uint32_t key : {0x508u, 0x509u, 0x50Au}) add({N::Mesh}, key, K::IntPtr);
    for (uint32_t key = 0x50C; key <= 0x511; ++key) add({N::Mesh}, key, K::UInt64, {0});
    add({N::Mesh}, 0x512, K::IntPtr);
    add({N::Mesh}, 0x513, K::UInt64, {0});
    add({N::Mesh}, 0x514, K::FloatPtr);
    add({N::Mesh}, 0x515, K::IntPtr);
    add({N::Mesh}, 0x516, K::UInt64, {0});
    add({N::Mesh}, 0x517, K::UInt64, {0});
    add({N::Mesh}, 0x518, K::UInt, {2});

    add({N::Instance}, 0x1601, K::Node);

    // Curve.
    add({N::Curve}, 0x403, K::MatrixIdentity);
    add({N::Curve}, 0x404, K::Node);
    add({N::Curve}, 0x40C, K::Int, {1});
    for (uint32_t key = 0x41A; key <= 0x421; ++key) add({N::Curve}, key, K::Int, {1});
    add({N::Curve}, 0x830, K::UInt64, {0});
    add({N::Curve}, 0x831, K::Bytes);
    add({N::Curve}, 0x832, K::Int, {0});
    add({N::Curve}, 0x833, K::UInt64, {0});
    add({N::Curve}, 0x834, K::Bytes);
    add({N::Curve}, 0x835, K::Floats);
    add({N::Curve}, 0x836, K::Floats);
    add({N::Curve}, 0x837, K::UInt, {0});
    add({N::Curve}, 0x838, K::Ints);
    add({N::Curve}, 0x839, K::UInt, {0});

    // Lights.
    const std::map<N, uint64_t> lightKinds = {
        {N::PointLight, 1}, {N::DirectionalLight, 2}, {N::SpotLight, 3}, {N::EnvironmentLight, 4},
        {N::SkyLight, 5},   {N::IESLight, 6},         {N::SphereLight, 7}, {N::DiskLight, 8}};
    // Every light gets these three keys, and only the default of 0x801 tells the types apart, 1
    // for PointLight up to 8 for DiskLight. With the four shared keys and its own 0x804,
    // PointLight reaches its documented count of 8.
    for (const auto& [t, code] : lightKinds) {
        add({t}, 0x801, K::UInt, {code});
        add({t}, 0x803, K::MatrixIdentity);
        add({t}, 0x805, K::UInt, {0xFFFFFFFF});
    }
    const std::array<uint64_t, 5> black = {B(0.0f), B(0.0f), B(0.0f), B(0.0f)};
    add({N::PointLight}, 0x804, K::Float3, black);
    add({N::DirectionalLight}, 0x808, K::Float3, black);
    add({N::DirectionalLight}, 0x80A, K::Float, {0x3B8EFA35});
    add({N::SpotLight}, 0x80B, K::Float3, black);
    add({N::SpotLight}, 0x80C, K::Float2, {B(0.0f), B(0.0f)});
    add({N::EnvironmentLight}, 0x80F, K::Node);
    add({N::EnvironmentLight}, 0x810, K::Float, {B(1.0f)});
    add({N::EnvironmentLight}, 0x818, K::NodeSet);
    add({N::SkyLight}, 0x812, K::Float, {B(0.0f)});
    add({N::SkyLight}, 0x813, K::Float, {B(0.0f)});
    add({N::SkyLight}, 0x814, K::Float, {B(1.0f)});
    add({N::SkyLight}, 0x815, K::Float3, {B(0.0f), B(1.0f), B(0.0f), B(0.0f)});
    add({N::SkyLight}, 0x820, K::NodeSet);
    // Both light types hold these four node keys. SkyLight therefore totals 4 shared, 3 common to
    // lights, 5 of its own and these 4, which is 16.
    for (uint32_t key = 0x81A; key <= 0x81D; ++key) add({N::EnvironmentLight, N::SkyLight}, key, K::Node);
    add({N::IESLight}, 0x816, K::Float3, black);
    add({N::IESLight}, 0x817, K::IesDesc);
    add({N::SphereLight}, 0x822, K::Float3, black);
    add({N::SphereLight}, 0x824, K::Float, {B(0.01f)});
    add({N::DiskLight}, 0x823, K::Float3, black);
    add({N::DiskLight}, 0x825, K::Float, {B(0.01f)});
    add({N::DiskLight}, 0x826, K::Float, {B(0.7853982f)});

    // Image.
    add({N::Image}, 0x301, K::ImageFormat, {4, 1});
    add({N::Image}, 0x302, K::ImageDesc);
    add({N::Image}, 0x303, K::Bytes);
    add({N::Image}, 0x304, K::UInt64, {0});
    add({N::Image}, 0x305, K::UInt, {1});
    add({N::Image}, 0x306, K::UInt, {2});
    add({N::Image}, 0x307, K::Float, {B(-1.0f)});
    add({N::Image}, 0x308, K::Int, {0});
    add({N::Image}, 0x309, K::UInt, {1});
    add({N::Image}, 0x30A, K::Float, {B(-1.0f)});
    add({N::Image}, 0x30B, K::UIntNodeMap);
    add({N::Image}, 0x30C, K::String);
    add({N::Image}, 0xFFFFFFF8, K::UInt, {0});

    // Buffer.
    add({N::Buffer}, 0x350, K::BufferDesc);
    add({N::Buffer}, 0x351, K::Bytes);

    // Frame buffer.
    add({N::FrameBuffer}, 0x1301, K::FbFormat, {4, 1});
    add({N::FrameBuffer}, 0x1302, K::FbDesc);
    add({N::FrameBuffer}, 0x1304, K::UInt, {0});
    add({N::FrameBuffer}, 0x1305, K::Int, {0});
    add({N::FrameBuffer}, 0x1306, K::UInt, {0});
    add({N::FrameBuffer}, 0x1307, K::String);

    // Grid.
    add({N::Grid}, 0x930, K::UInt64, {0});
    add({N::Grid}, 0x931, K::UInt64, {0});
    add({N::Grid}, 0x932, K::UInt64, {0});
    add({N::Grid}, 0x933, K::Bytes);
    add({N::Grid}, 0x934, K::UInt64, {0});
    add({N::Grid}, 0x936, K::Bytes);
    add({N::Grid}, 0x937, K::UInt64, {0});
    // A default that is not zero, compared through the numeric value of the enum.
    add({N::Grid}, 0x938, K::GridTopology, {0x950});

    // Heterogeneous volume.
    add({N::HeteroVolume}, 0x735, K::MatrixIdentity);
    add({N::HeteroVolume}, 0x73C, K::Node);
    add({N::HeteroVolume}, 0x73D, K::Node);
    add({N::HeteroVolume}, 0x73E, K::Node);
    add({N::HeteroVolume}, 0x73F, K::Bytes);
    add({N::HeteroVolume}, 0x740, K::UInt, {0});
    add({N::HeteroVolume}, 0x741, K::Bytes);
    add({N::HeteroVolume}, 0x742, K::UInt, {0});
    add({N::HeteroVolume}, 0x743, K::Bytes);
    add({N::HeteroVolume}, 0x744, K::UInt, {0});
    add({N::HeteroVolume}, 0x745, K::Float, {B(1.0f)});
    add({N::HeteroVolume}, 0x746, K::Float, {B(1.0f)});
    add({N::HeteroVolume}, 0x747, K::Float, {B(1.0f)});

    // Lookup table.
    add({N::LUT}, 0x850, K::String);
    add({N::LUT}, 0x851, K::String);

    // Material system and material node.
    add({N::MaterialSystem}, 0x1100, K::MatNodeTypeSet);
    // The same key number holds an unsigned integer here and a node pointer on MaterialNode below,
    // so a key fixes the value type only together with the node type.
    add({N::MaterialSystem}, 0x1102, K::UInt, {0});
    add({N::MaterialNode}, 0x1101, K::MatNodeType, {0});
    add({N::MaterialNode}, 0x1102, K::Node);
    add({N::MaterialNode}, 0x1104, K::UInt, {0});
    add({N::MaterialNode}, 0xFFFFFFF3, K::Bool, {0});
    add({N::MaterialNode}, 0xFFFFFFF9, K::UIntVector);

    // Post effect and composite.
    add({N::PostEffect}, 0x0, K::PostEffectType, {0});
    add({N::Composite}, 0x1, K::CompositeType, {0});
    return r;
}

// Key counts per template, as documented.
const std::map<N, size_t> kKeyCounts = {
    {N::Context, 2},        {N::Scene, 12},         {N::Camera, 26},         {N::Image, 17},
    {N::FrameBuffer, 10},   {N::Mesh, 64},          {N::Instance, 37},       {N::PointLight, 8},
    {N::DirectionalLight, 9}, {N::SpotLight, 9},    {N::EnvironmentLight, 14}, {N::SkyLight, 16},
    {N::IESLight, 9},       {N::MaterialSystem, 6}, {N::MaterialNode, 9},    {N::PostEffect, 5},
    {N::Composite, 5},      {N::Buffer, 6},         {N::HeteroVolume, 17},   {N::LUT, 6},
    {N::Curve, 25},         {N::Grid, 12},          {N::SphereLight, 9},     {N::DiskLight, 10},
};

// Gives the type id that a property of kind k must report. The array and vector types are spelled
// out in full here, whereas CheckDefault reads them through the SG aliases.
uint64_t IdOf(K k)
{
    // There is no default label, so compilers that check switches over enums can warn when a new
    // kind has no case.
    switch (k) {
    case K::UInt: return TypeIdOf<uint32_t>();
    case K::Int: return TypeIdOf<int32_t>();
    case K::UInt64: return TypeIdOf<uint64_t>();
    case K::Float: return TypeIdOf<float>();
    case K::Bool: return TypeIdOf<bool>();
    case K::Float2: return TypeIdOf<Kaltor::float2>();
    case K::Float3: return TypeIdOf<Kaltor::float3>();
    case K::MatrixIdentity: return TypeIdOf<Kaltor::matrix>();
    case K::String: return TypeIdOf<std::string>();
    case K::ConstPtr: return TypeIdOf<const void*>();
    case K::Node: return TypeIdOf<SGNode*>();
    case K::FloatPtr: return TypeIdOf<float*>();
    case K::IntPtr: return TypeIdOf<int*>();
    case K::CameraMode: return TypeIdOf<kzr_camera_mode>();
    case K::ImageFormat: return TypeIdOf<kzr_image_format>();
    case K::ImageDesc: return TypeIdOf<kzr_image_desc>();
    case K::FbFormat: return TypeIdOf<kzr_framebuffer_format>();
    case K::FbDesc: return TypeIdOf<kzr_framebuffer_desc>();
    case K::BufferDesc: return TypeIdOf<kzr_buffer_desc>();
    case K::IesDesc: return TypeIdOf<kzr_ies_image_desc>();
    case K::MatNodeType: return TypeIdOf<kzr_material_node_type>();
    case K::PostEffectType: return TypeIdOf<kzr_post_effect_type>();
    case K::CompositeType: return TypeIdOf<kzr_composite_type>();
    case K::GridTopology: return TypeIdOf<kzr_grid_indices_topology>();
    case K::Bytes: return TypeIdOf<std::shared_ptr<unsigned char[]>>();
    case K::Floats: return TypeIdOf<std::shared_ptr<float[]>>();
    case K::Ints: return TypeIdOf<std::shared_ptr<int[]>>();
    case K::UIntVector: return TypeIdOf<std::vector<uint32_t>>();
    case K::NodeVector: return TypeIdOf<std::vector<SGNode*>>();
    case K::MatrixVector: return TypeIdOf<std::vector<Kaltor::matrix>>();
    case K::NodeSet: return TypeIdOf<SGNodeSet>();
    case K::MatNodeTypeSet: return TypeIdOf<std::set<kzr_material_node_type>>();
    case K::UIntNodeMap: return TypeIdOf<SGUIntNodeMap>();
    case K::IntFloatMap: return TypeIdOf<SGIntFloatMap>();
    }
    // Reached only for a value without a case above.
    return 0;
}

// Compares the leading 32-bit words of a record with the expected values. For the Camera key 0x207
// the words must be 0xBF800000 and 0x41C00000, the bits of -1.0f and 24.0f. Words beyond the
// expected list are not looked at, and the list must not be longer than sizeof(T) / 4.
template <typename T>
void ExpectFields(const T& value, std::initializer_list<uint64_t> expected)
{
    // Makes the division below exact, so the word array has the same size as T and the copy fills
    // it completely.
    static_assert(sizeof(T) % 4 == 0);
    uint32_t words[sizeof(T) / 4];
    // Copying the bytes avoids reading the record through a pointer of an unrelated type. T has to
    // be trivially copyable for this to be valid.
    std::memcpy(words, &value, sizeof(T));
    size_t i = 0;
    // The index advances inside the comparison, so the failure message subtracts one to name the
    // word just compared. Each word is widened to 64 bits, so an expected value above 32 bits
    // could never match.
    for (uint64_t e : expected) EXPECT_EQ(words[i++], e) << "field " << i - 1;
}

// Reads the property with the type that belongs to row.kind and compares it with the default. The
// caller must already have found the key and matched its type id, since the read is made with that
// exact type.
void CheckDefault(const SGPropertySet& s, const Row& row)
{
    const uint32_t key = row.key;
    const auto& v = row.v;
    switch (row.kind) {
    case K::UInt: EXPECT_EQ(s.GetProperty<uint32_t>(key), v[0]); break;
    // The slot is unsigned, so the value is converted back to signed first; a default of -1 would
    // be written as 0xFFFFFFFF.
    case K::Int: EXPECT_EQ(s.GetProperty<int32_t>(key), static_cast<int32_t>(v[0])); break;
    case K::UInt64: EXPECT_EQ(s.GetProperty<uint64_t>(key), v[0]); break;
    // Bits are compared instead of values, to match how the table stores floats.
    case K::Float: EXPECT_EQ(std::bit_cast<uint32_t>(s.GetProperty<float>(key)), v[0]); break;
    case K::Bool: EXPECT_EQ(s.GetProperty<bool>(key), v[0] != 0); break;
    case K::Float2: ExpectFields(s.GetProperty<Kaltor::float2>(key), {v[0], v[1]}); break;
    case K::Float3: ExpectFields(s.GetProperty<Kaltor::float3>(key), {v[0], v[1], v[2], v[3]}); break;
    case K::MatrixIdentity: {
        const Kaltor::matrix& m = s.GetProperty<Kaltor::matrix>(key);
        // Indices 0, 5, 10 and 15 are the diagonal of a 4x4 matrix, so the check holds for
        // row-major and column-major storage alike.
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(std::bit_cast<uint32_t>(m.data()[i]), B(i % 5 == 0 ? 1.0f : 0.0f)) << "element " << i;
        break;
    }
    case K::String: EXPECT_EQ(s.GetProperty<std::string>(key), ""); break;
    case K::ConstPtr: EXPECT_EQ(s.GetProperty<const void*>(key), nullptr); break;
    case K::Node: EXPECT_EQ(s.GetProperty<SGNode*>(key), nullptr); break;
    case K::FloatPtr: EXPECT_EQ(s.GetProperty<float*>(key), nullptr); break;
    case K::IntPtr: EXPECT_EQ(s.GetProperty<int*>(key), nullptr); break;
    case K::CameraMode: EXPECT_EQ(static_cast<uint64_t>(s.GetProperty<kzr_camera_mode>(key)), v[0]); break;
    case K::ImageFormat: ExpectFields(s.GetProperty<kzr_image_format>(key), {v[0], v[1]}); break;
    case K::ImageDesc: ExpectFields(s.GetProperty<kzr_image_desc>(key), {0, 0, 0, 0, 0}); break;
    case K::FbFormat: ExpectFields(s.GetProperty<kzr_framebuffer_format>(key), {v[0], v[1]}); break;
    case K::FbDesc: ExpectFields(s.GetProperty<kzr_framebuffer_desc>(key), {0, 0}); break;
    case K::BufferDesc: ExpectFields(s.GetProperty<kzr_buffer_desc>(key), {0, 0, 0}); break;
    case K::IesDesc: {
        // This record contains pointers, so its fields are compared by name and not as 32-bit
        // words.
        const kzr_ies_image_desc& d = s.GetProperty<kzr_ies_image_desc>(key);
        EXPECT_EQ(d.w, 0);
        EXPECT_EQ(d.h, 0);
        EXPECT_EQ(d.data, nullptr);
        EXPECT_EQ(d.filename, nullptr);
        break;
    }
    case K::MatNodeType: EXPECT_EQ(static_cast<uint64_t>(s.GetProperty<kzr_material_node_type>(key)), v[0]); break;
    case K::PostEffectType: EXPECT_EQ(static_cast<uint64_t>(s.GetProperty<kzr_post_effect_type>(key)), v[0]); break;
    case K::CompositeType: EXPECT_EQ(static_cast<uint64_t>(s.GetProperty<kzr_composite_type>(key)), v[0]); break;
    case K::GridTopology:
        EXPECT_EQ(static_cast<uint64_t>(s.GetProperty<kzr_grid_indices_topology>(key)), v[0]);
        break;
    // A null shared pointer is the default for arrays: the template allocates no storage.
    case K::Bytes: EXPECT_EQ(s.GetProperty<SGByteArray>(key), nullptr); break;
    case K::Floats: EXPECT_EQ(s.GetProperty<SGFloatArray>(key), nullptr); break;
    case K::Ints: EXPECT_EQ(s.GetProperty<SGIntArray>(key), nullptr); break;
    case K::UIntVector: EXPECT_TRUE(s.GetProperty<SGUIntVector>(key).empty()); break;
    case K::NodeVector: EXPECT_TRUE(s.GetProperty<SGNodeVector>(key).empty()); break;
    case K::MatrixVector: EXPECT_TRUE(s.GetProperty<SGMatrixVector>(key).empty()); break;
    case K::NodeSet: EXPECT_TRUE(s.GetProperty<SGNodeSet>(key).empty()); break;
    case K::MatNodeTypeSet: EXPECT_TRUE(s.GetProperty<SGMaterialNodeTypeSet>(key).empty()); break;
    case K::UIntNodeMap: EXPECT_TRUE(s.GetProperty<SGUIntNodeMap>(key).empty()); break;
    case K::IntFloatMap: EXPECT_TRUE(s.GetProperty<SGIntFloatMap>(key).empty()); break;
    }
}

// Checks the table against itself first, then the set of templates and their sizes, then every
// row. Sizes and rows are both needed: rows find missing or wrong keys, while the size finds keys
// that the table does not list.
TEST(NodeSchema, EveryTemplateMatchesTheTable)
{
    const ObPropertyFactory factory;
    const std::vector<Row> rows = ExpectedRows();

    // Counting rows per type exposes slips in the table. A key added twice raises the count, and a
    // type present in only one of the two maps makes them unequal.
    std::map<N, size_t> rowCounts;
    for (const Row& row : rows) ++rowCounts[row.type];
    EXPECT_EQ(rowCounts, kKeyCounts) << "the expected table itself disagrees with the documented counts";

    // The 23 types that share the common keys, plus Context.
    EXPECT_EQ(factory.Templates().size(), 24u);
    for (const auto& [type, count] : kKeyCounts) {
        const SGPropertySet* t = factory.Find(type);
        // Stops the test on a missing template, because the next line dereferences the pointer.
        ASSERT_NE(t, nullptr) << static_cast<uint32_t>(type);
        EXPECT_EQ(t->Size(), count) << "template of type " << static_cast<uint32_t>(type);
    }
    // Find answers with the table's own templates, and nothing for the
    // unused value and values past the last type.
    for (const auto& [type, set] : factory.Templates())
        EXPECT_EQ(factory.Find(type), &set) << static_cast<uint32_t>(type);
    // Includes values far beyond the real types, up to the largest 32-bit one, so Find must answer
    // null for them and not index blindly.
    for (uint32_t unused : {15u, 25u, 26u, 1000u, 0xFFFFFFFFu})
        EXPECT_EQ(factory.Find(static_cast<N>(unused)), nullptr) << unused;

    for (const Row& row : rows) {
        // Failures inside CheckDefault do not say which row they came from; this trace adds the
        // type in decimal and the key in hex.
        SCOPED_TRACE(testing::Message() << "type " << static_cast<uint32_t>(row.type) << " key 0x" << std::hex
                                        << row.key);
        const SGPropertySet* t = factory.Find(row.type);
        ASSERT_NE(t, nullptr);
        const ObrinSG::IProperty* p = t->Find(row.key);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->GetTypeId(), IdOf(row.kind));
        // Templates must hold untouched defaults, so no property may be marked dirty.
        EXPECT_FALSE(p->IsDirty());
        EXPECT_FALSE(p->replaceable);
        // A wrong type id has already been reported above. Skipping the default then avoids
        // reading the property as a type it does not hold, and lets the remaining rows still be
        // checked.
        if (p->GetTypeId() == IdOf(row.kind)) CheckDefault(*t, row);
    }
}

// Checks through real nodes that absent keys stay absent and that a write of the wrong type is
// refused. It uses the public key constants where the table uses numbers.
TEST(NodeSchema, NodesOfTheGraphStartFromTheirTemplate)
{
    SGraph g;
    SGNode* point = g.CreateNode(N::PointLight, nullptr, nullptr);
    // Only the exception matters, so the value is discarded. A key of another light type is not
    // answered with a default value; the read throws.
    EXPECT_THROW((void)point->properties.GetProperty<float>(KZR_SPHERE_LIGHT_RADIUS), ObrinSG::property_not_found_error);
    SGNode* instance = g.CreateNode(N::Instance, nullptr, nullptr);
    // The table's only node vector belongs to Mesh, so an instance has no such property to return.
    EXPECT_THROW((void)instance->properties.GetProperty<SGNodeVector>(KZR_SHAPE_MATERIALS_PER_FACE),
                 ObrinSG::property_not_found_error);
    SGNode* fb = g.CreateNode(N::FrameBuffer, nullptr, nullptr);
    // HasProperty reports an absent key as false, where GetProperty throws.
    EXPECT_FALSE(fb->properties.HasProperty(0x1303));
    SGNode* ctx = g.CreateNode(N::Context, nullptr, nullptr);
    EXPECT_FALSE(ctx->properties.HasProperty(KZR_NODE_CONTEXT));

    SGNode* cam = g.CreateNode(N::Camera, nullptr, nullptr);
    try {
        // The stored type must match exactly: the integer 50 is not converted to 50.0f.
        cam->properties.SetProperty(KZR_CAMERA_FOCAL_LENGTH, SGInt{50});
        // Reached only when the call above does not throw. It records a failure without ending the
        // test, so the value check at the end still runs.
        ADD_FAILURE() << "integer accepted for a float key";
    } catch (const ObrinSG::property_type_error& e) {
        // The message text is pinned too, so rewording it in the library breaks this test.
        EXPECT_STREQ(e.what(), "Property type does not match");
    }
    // The refused write must leave the old value in place, the 35.0f default that the table lists
    // for Camera.
    EXPECT_EQ(cam->properties.GetProperty<float>(KZR_CAMERA_FOCAL_LENGTH), 35.0f);
}

} // namespace
