// The GPU material data: header records byte by byte with gaps between ids,
// execution data in id order, hash groups numbered from 1, the custom
// texture texts and the definitions that key the programs.
#include "../Gpu/FakeDevices.h"
#include "../Material/MaterialBackendFixture.h"
#include "../Material/ShaderGraphFixture.h"

#include "Common/DeviceExt.h"
#include "Common/NodeFactory.h"
#include "Core/Options.h"
#include "Integrator/IntegratorGpu/GpuMaterialData.h"
#include "Integrator/IntegratorGpu/IntegratorGpuSimple.h"
#include "Material/MaterialSystem.h"
#include "Material/MaterialSystem/CompiledMaterial.h"
#include "Material/MaterialSystem/GraphMaterialDesc.h"

#include <Base/Error.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace gpumaterialtest
{
namespace
{
using namespace TarnelNext;
using nexttest::RecordingDevice;

// The whole option text as one string, for searching and for exact comparison.
std::string flat(const kvn::CompileOptions& o)
{
    return kvn::CompileOptions::getCompileOptions(o, 0);
}

class GpuMaterials : public ::testing::Test
{
protected:
    // The casts come before the shifts because 8 << 30 does not fit in an int.
    GpuMaterials() : m_device(int64_t(8) << 30, int64_t(4) << 30), m_data(&m_device) {}

    // The fixture owns the root; the raw pointer stays valid when m_roots grows, since only the
    // unique_ptrs move.
    GraphMaterialDesc* root()
    {
        m_roots.emplace_back(ms().createMaterialRoot());
        return m_roots.back().get();
    }
    MaterialSystem& ms() { return m_backend.m_system; }
    // A diffuse surface whose colour is a chain of `depth` additions of a
    // lookup: one graph shape per depth.
    GraphMaterialDesc* chained(int depth)
    {
        // Depth 0 is the bare lookup. Two calls with the same depth build separate materials of
        // equal shape, which the tests use to get equal hash groups; different depths give
        // different groups.
        GraphMaterialDesc* m = root();
        const ShaderNodeBase* colour = m_graph.lookup(1);
        for (int k = 0; k < depth; ++k) colour = m_graph.arithmetic(0, colour, m_graph.lookup(2));
        ms().setInput(m, "surface", m_graph.closure<ClosureDiffuse>(colour));
        return m;
    }
    // Compiles the material on its own and copies out its execution bytes, as the expected content
    // for what m_data packs together.
    std::vector<uint8_t> program(const void* material)
    {
        std::unique_ptr<CompiledMaterial> c(ms().compile(material));
        Tarnel::Array<char> bytes;
        c->getExecutionData(bytes);
        return {bytes.getPtr(), bytes.getPtr() + bytes.getSize()};
    }
    const uint8_t* headers() const { return static_cast<const uint8_t*>(m_data.getMaterialHeaders().m_ptr); }
    // Reads one field of a 20-byte header record: id 3 with at = 8 reads from byte 68. The copy
    // through memcpy needs no alignment. Offsets used by the tests: 0 the start of the execution
    // data, 8 the group number, 12 the flags, 16 the user id.
    template <typename T>
    T field(uint32_t id, size_t at) const
    {
        T v;
        std::memcpy(&v, headers() + id * 20 + at, sizeof(T));
        return v;
    }

    materialtest::MaterialBackend m_backend;
    shadergraphtest::ShaderGraph m_graph;
    std::vector<std::unique_ptr<GraphMaterialDesc>> m_roots;
    // Declared before m_data, which is constructed with its address: members are built in this
    // order and destroyed in reverse, so the device outlives the data.
    RecordingDevice m_device;
    GpuMaterialData m_data;
};

TEST_F(GpuMaterials, HeadersWithGapsGroupsAndExecutionData)
{
    GraphMaterialDesc* a = chained(1);
    // Created between the others but left out of the list, so that its id makes a hole in the
    // table.
    GraphMaterialDesc* gap = chained(1);
    GraphMaterialDesc* c = chained(1); // the same shape as a
    GraphMaterialDesc* d = chained(3);
    const uint32_t ia = ms().getMatId(a), ic = ms().getMatId(c), id = ms().getMatId(d);
    // The rest of the test relies on ids rising in order of creation.
    ASSERT_LT(ia, ms().getMatId(gap));
    ASSERT_LT(ms().getMatId(gap), ic);
    ASSERT_LT(ic, id);
    // Every byte the step does not write keeps what it held.
    std::memset(m_data.getMaterialHeaders().m_ptr, 0xAB, size_t(m_data.getMaterialHeaders().getByteSize()));

    // Given out of order on purpose: compile sorts the caller's array by id in place, as the next
    // checks show.
    const void* list[] = {d, a, c};
    std::set<const void*> textures;
    m_data.compile(&ms(), list, 3, &textures);
    EXPECT_EQ(list[0], a);
    EXPECT_EQ(list[1], c);
    EXPECT_EQ(list[2], d);

    const std::vector<uint8_t> pa = program(a), pc = program(c), pd = program(d);
    ASSERT_FALSE(pa.empty());
    // The first word is a byte offset into the packed execution data, a running sum in id order: a
    // starts at 0, c after a, and d after both. Equal shapes still get their own copy of the data.
    EXPECT_EQ(field<uint32_t>(ia, 0), 0u);
    EXPECT_EQ(field<uint32_t>(ic, 0), pa.size());
    EXPECT_EQ(field<uint32_t>(id, 0), pa.size() + pc.size());
    for (uint32_t m : {ia, ic, id})
    {
        MaterialSystem::MaterialInfo info;
        ms().getMaterialInfo(m == ia ? a : m == ic ? c : d, info);
        EXPECT_EQ(field<uint32_t>(m, 12), info.m_flags);
        // The header keeps just the low 16 bits of the user id.
        EXPECT_EQ(field<uint16_t>(m, 16), ms().getMaterialSurfaceUserId(m == ia ? a : m == ic ? c : d) & 0xFFFF);
        // The volume word and the two alignment gaps.
        for (size_t at : {4, 5, 6, 7, 10, 11, 18, 19}) EXPECT_EQ(headers()[m * 20 + at], 0xAB) << m << " " << at;
    }
    // Equal graphs share one number, others get another; both from 1.
    EXPECT_EQ(field<uint16_t>(ia, 8), field<uint16_t>(ic, 8));
    EXPECT_NE(field<uint16_t>(ia, 8), field<uint16_t>(id, 8));
    // Which group comes first is left open; the two numbers just have to be 1 and 2.
    for (uint32_t m : {ia, id}) EXPECT_TRUE(field<uint16_t>(m, 8) == 1 || field<uint16_t>(m, 8) == 2);
    // Two groups plus one, since group numbers start at 1 and index 0 needs a bin as well.
    EXPECT_EQ(m_data.getBinCount(), 3);
    // The ids not visited, and the one after the largest.
    for (uint32_t m : {0u, ms().getMatId(gap), id + 1})
        for (size_t at = 0; at < 20; ++at) EXPECT_EQ(headers()[m * 20 + at], 0xAB) << m;

    // The execution data in id order.
    std::vector<uint8_t> all = pa;
    // Joined by hand as a, c, d, the order of the sorted list and of the offsets checked above.
    all.insert(all.end(), pc.begin(), pc.end());
    all.insert(all.end(), pd.begin(), pd.end());
    const auto* bits = static_cast<const uint8_t*>(m_data.getMaterialBits().m_ptr);
    EXPECT_EQ(std::vector<uint8_t>(bits, bits + all.size()), all);
}

TEST_F(GpuMaterials, NoMaterialsAndManyGroups)
{
    // An empty list may come with a null pointer. It still leaves one bin and room for at least
    // one header record, and it copies nothing to the device.
    m_data.compile(&ms(), nullptr, 0, nullptr);
    EXPECT_EQ(m_data.getBinCount(), 1);
    EXPECT_GE(m_data.getMaterialHeaders().getByteSize(), 20);
    EXPECT_TRUE(m_device.events(RecordingDevice::Op::CopyH2D).empty());
    // 64 is the floor of the limit: it holds until the bin count needs more.
    EXPECT_EQ(m_data.getBinLimit(), 64u);

    // 100 shapes: bins = groups + 1 and the limit follows the count.
    std::vector<const void*> list;
    for (int k = 0; k < 100; ++k) list.push_back(chained(k));
    m_data.compile(&ms(), list.data(), int(list.size()), nullptr);
    EXPECT_EQ(m_data.getBinCount(), 101);
    // Past the floor the limit is the bin count plus one: 100 groups give 101 bins and a limit of
    // 102.
    EXPECT_EQ(m_data.getBinLimit(), 102u);
    std::vector<uint16_t> numbers;
    for (const void* m : list) numbers.push_back(field<uint16_t>(ms().getMatId(m), 8));
    // Sorted, the numbers must read 1 to 100, which rules out both gaps and duplicates whatever
    // order the groups were numbered in.
    std::sort(numbers.begin(), numbers.end());
    for (int k = 0; k < 100; ++k) EXPECT_EQ(numbers[size_t(k)], k + 1);
    kvn::CompileOptions o;
    m_data.addDefinitions(o);
    // The space at the end keeps a longer number that starts with 102 from matching.
    EXPECT_NE(flat(o).find("-D MAX_MAT_BIN_COUNT=102 "), std::string::npos);
    // The header table grew to (largest id + 2) records.
    EXPECT_GE(m_data.getMaterialHeaders().getByteSize(), int64_t(ms().getMatId(list.back()) + 2) * 20);
}

TEST_F(GpuMaterials, TheTracersBinCountersFollowTheGroups)
{
    DeviceExt ext(&m_device);
    NodeFactory factory;
    IntegratorGpuSimple simple(&factory, &ext);
    // Before a compile the counters have the size of the default limit.
    EXPECT_EQ(simple.getBinCounters().getSize(), 64);
    std::vector<const void*> list;
    for (int k = 0; k < 100; ++k) list.push_back(chained(k));
    simple.compileMaterial(&ms(), list.data(), int(list.size()), nullptr);
    EXPECT_EQ(simple.getMaterialData().getBinCount(), 101);
    // The buffers are sized by the limit of 102, not by the 101 bins in use. The same number goes
    // into the pass options below, so the kernels and the buffers agree on it.
    EXPECT_EQ(simple.getBinCounters().getSize(), 102);
    EXPECT_EQ(simple.getBinOffsets().getSize(), 102);
    Options options;
    EXPECT_NE(simple.makePassOptions(options, nullptr).m_passOptions.find("-D MAX_MAT_BIN_COUNT=102 "),
              std::string::npos);
}

TEST_F(GpuMaterials, CustomTextureTextsAndStableOptions)
{
    // The key 7 becomes the case label in the generated call, and the name becomes the function it
    // calls. The text mixes namespace prefixes, line feeds and a carriage return to exercise the
    // clean-up.
    ms().getCustomTextures()[7] = {nullptr, "myTex",
                                   "void myTex(float* a, float* b, float* c, float* d, float* e, float* f, float* o)\n"
                                   "{\n Tarnel::float4 x = *(Tarnel::float4*)a; *(float4*)o = x;\r\n}\n"};
    // A quote cannot stand in an option: left out.
    ms().getCustomTextures()[9] = {nullptr, "bad", "void bad(float* a) { const char* s = \"x\"; }"};
    GraphMaterialDesc* a = chained(2);
    const void* list[] = {a};
    m_data.compile(&ms(), list, 1, nullptr);
    // Each run of blanks and line ends turns into one empty comment, which still separates the
    // tokens but leaves no space that would split the option. The Tarnel:: prefix is dropped, and
    // nothing of texture 9 appears.
    EXPECT_EQ(m_data.getCustomTextureDeclaration(),
              "void/**/myTex(float*/**/a,/**/float*/**/b,/**/float*/**/c,/**/float*/**/d,/**/float*/**/e,/**/float*/**/f,/**/float*/**/o)/**/"
              "{/**/float4/**/x/**/=/**/*(float4*)a;/**/*(float4*)o/**/=/**/x;/**/}/**/");
    // One case per usable texture, passing the addresses of the six inputs and of the answer as
    // float pointers.
    EXPECT_EQ(m_data.getCustomTextureCall(),
              "case/**/7:/**/{myTex((float*)&a,/**/(float*)&b,/**/(float*)&c,/**/(float*)&d,/**/(float*)&e,/**/(float*)&f,/**/"
              "(float*)&ans);/**/}/**/break;/**/");
    kvn::CompileOptions first;
    m_data.addDefinitions(first);
    // Compared as a whole, so the order of the definitions counts too: the same definitions in
    // another order would be a different key. One group leaves the bin limit at 64.
    EXPECT_EQ(flat(first), "-D MAX_CLOSURES=6 -D MAX_MAT_BIN_COUNT=64 -D CUSTOM_TEXTURE_DECLARATION=" +
                               m_data.getCustomTextureDeclaration() + " -D CUSTOM_TEXTURE_CALL=" +
                               m_data.getCustomTextureCall() + " ");
    // A repeat with the same materials and textures keys the same programs.
    m_data.compile(&ms(), list, 1, nullptr);
    kvn::CompileOptions second;
    m_data.addDefinitions(second);
    EXPECT_EQ(flat(second), flat(first));
    // MaterialX documents add their definition first.
    ms().enableMaterialX();
    m_data.compile(&ms(), list, 1, nullptr);
    kvn::CompileOptions third;
    m_data.addDefinitions(third);
    // Everything after the new definition must be unchanged.
    EXPECT_EQ(flat(third), "-D ENABLE_MATX=1 " + flat(first));
}

TEST_F(GpuMaterials, EmissionTableHoldsTheMaterialsThatEmitTheSameEverywhere)
{
    GraphMaterialDesc* lamp = root();
    ms().setInput(lamp, "surface", m_graph.closure<ClosureEmissive>(m_graph.constant(2, 3, 4)));
    // The two sides emit different constants, so a swap of front and back would show.
    GraphMaterialDesc* twoSided = root();
    ms().setInput(twoSided, "surface",
                  m_graph.op<SelectSideClosure>(m_graph.closure<ClosureEmissive>(m_graph.constant(1, 1, 1)),
                                                m_graph.closure<ClosureEmissive>(m_graph.constant(5, 6, 7))));
    GraphMaterialDesc* diffuse = chained(1);
    // Its emission depends on a lookup, so no single value could stand for it in the table.
    GraphMaterialDesc* textured = root();
    ms().setInput(textured, "surface", m_graph.closure<ClosureEmissive>(m_graph.lookup(1)));
    // Has a constant emission but is not in the list: its records must read zero, neither its
    // colour nor the 0xAB pattern.
    GraphMaterialDesc* unused = root();
    ms().setInput(unused, "surface", m_graph.closure<ClosureEmissive>(m_graph.constant(8, 8, 8)));
    // Every byte the step does not write must still be written.
    std::memset(m_data.getMaterialEmissions().m_ptr, 0xAB, size_t(m_data.getMaterialEmissions().getByteSize()));
    const void* list[] = {lamp, twoSided, diffuse, textured};
    m_data.compile(&ms(), list, 4, nullptr);

    // The emission table has as many records as the header table, each two float4 or 32 bytes:
    // front, then back.
    const int64_t records = m_data.getMaterialHeaders().getByteSize() / 20;
    ASSERT_GE(m_data.getMaterialEmissions().getByteSize(), records * 32);
    const auto* e = static_cast<const float4*>(m_data.getMaterialEmissions().m_ptr);
    // Id 3 has its front at element 6 and its back at element 7.
    const auto side = [&](const void* m, int back) { return e[2 * ms().getMatId(m) + uint32_t(back)]; };
    struct Case
    {
        const void* material;
        // The fourth channel of the front is 1 where the table holds the emission and 0 where it
        // does not, which tells a material without an entry from one that emits black.
        float4 front, back;
    };
    // An emitter lights its front side alone; a side selection, both.
    const Case cases[] = {{lamp, Tarnel::make_float4(2, 3, 4, 1), Tarnel::make_float4(0, 0, 0, 0)},
                          {twoSided, Tarnel::make_float4(1, 1, 1, 1), Tarnel::make_float4(5, 6, 7, 0)},
                          {diffuse, Tarnel::make_float4(0, 0, 0, 0), Tarnel::make_float4(0, 0, 0, 0)},
                          {textured, Tarnel::make_float4(0, 0, 0, 0), Tarnel::make_float4(0, 0, 0, 0)},
                          {unused, Tarnel::make_float4(0, 0, 0, 0), Tarnel::make_float4(0, 0, 0, 0)}};
    for (const Case& c : cases)
    {
        const float4 f = side(c.material, 0), b = side(c.material, 1);
        EXPECT_TRUE(f.x == c.front.x && f.y == c.front.y && f.z == c.front.z && f.w == c.front.w)
            << ms().getMatId(c.material) << ": " << f.x << " " << f.y << " " << f.z << " " << f.w;
        EXPECT_TRUE(b.x == c.back.x && b.y == c.back.y && b.z == c.back.z)
            << ms().getMatId(c.material) << ": " << b.x << " " << b.y << " " << b.z;
    }
    // A header table the device gives with an emission table it refuses
    // ends with the video-memory code, as a refused header table does.
    std::vector<const void*> many;
    // Sixty more ids outgrow both tables, so compile has to replace them.
    for (int k = 0; k < 60; ++k) many.push_back(chained(0));
    const int64_t headerBytes = int64_t(ms().getMatId(many.back()) + 2) * 20;
    const int64_t emissionBytes = m_data.getMaterialEmissions().getByteSize();
    ASSERT_LT(emissionBytes, headerBytes / 20 * 32);
    // For the same records the emission table needs 32/20 = 1.6 times the bytes of the header
    // table. A limit just above the header size therefore lets the first allocation pass and
    // refuses the second.
    m_device.m_refuseAbove = headerBytes + 100;
    try
    {
        m_data.compile(&ms(), many.data(), int(many.size()), nullptr);
        ADD_FAILURE() << "no error";
    }
    catch (const Tarnel::Exception& e)
    {
        EXPECT_EQ(e.getCode(), -3);
    }
    // The header table has already grown when the error comes, while the emission table keeps its
    // old size. After such a failure the two no longer cover the same ids.
    EXPECT_GE(m_data.getMaterialHeaders().getByteSize(), headerBytes);
    EXPECT_EQ(m_data.getMaterialEmissions().getByteSize(), emissionBytes);
}

// The hit fill's table: 1 for the materials whose surface reads no more of a
// hit than the lighting fields (constant diffuse and emission, side
// selections of them), 0 for those reading more and for ids not compiled; one
// byte for every header record.
TEST_F(GpuMaterials, LightingTableMarksTheSurfacesThatReadTheLightingFieldsAlone)
{
    EXPECT_EQ(m_data.getLightingOnlyCount(), 0u) << "no table before a compile";
    GraphMaterialDesc* lamp = root();
    ms().setInput(lamp, "surface", m_graph.closure<ClosureEmissive>(m_graph.constant(2, 3, 4)));
    GraphMaterialDesc* plain = root();
    ms().setInput(plain, "surface", m_graph.closure<ClosureDiffuse>(m_graph.constant(0.5f, 0.5f, 0.5f)));
    GraphMaterialDesc* twoSided = root();
    ms().setInput(twoSided, "surface",
                  m_graph.op<SelectSideClosure>(m_graph.closure<ClosureDiffuse>(m_graph.constant(1, 1, 1)),
                                                m_graph.closure<ClosureEmissive>(m_graph.constant(5, 6, 7))));
    GraphMaterialDesc* looked = chained(1);
    GraphMaterialDesc* unused = root();
    ms().setInput(unused, "surface", m_graph.closure<ClosureDiffuse>(m_graph.constant(1, 1, 1)));
    const void* list[] = {lamp, plain, twoSided, looked};
    m_data.compile(&ms(), list, 4, nullptr);

    const uint32_t records = uint32_t(m_data.getMaterialHeaders().getByteSize() / 20);
    // The count is the number of header records, not the number of materials marked.
    ASSERT_EQ(m_data.getLightingOnlyCount(), records);
    ASSERT_GE(m_data.getLightingOnly().getByteSize(), int64_t(records));
    const auto* t = static_cast<const uint8_t*>(m_data.getLightingOnly().m_ptr);
    // The side selection counts as 1 because both of its branches are constant; the lookup makes
    // looked 0; unused would qualify but was not compiled.
    struct Case
    {
        const void* material;
        uint8_t lightingOnly;
    };
    const Case cases[] = {{lamp, 1}, {plain, 1}, {twoSided, 1}, {looked, 0}, {unused, 0}};
    for (const Case& c : cases)
    {
        const uint32_t id = ms().getMatId(c.material);
        // Stops before the read below if the id lies outside the table.
        ASSERT_LT(id, records);
        EXPECT_EQ(t[id], c.lightingOnly) << "material " << id;
    }
}

TEST_F(GpuMaterials, RefusedHeaderTableEndsWithTheVideoMemoryCode)
{
    std::vector<const void*> list;
    for (int k = 0; k < 60; ++k) list.push_back(chained(0)); // ids past 51 need more than 1,024 bytes
    // The limit equals the size of the present table, so this table stays but no larger one can be
    // made.
    m_device.m_refuseAbove = 1024;
    try
    {
        m_data.compile(&ms(), list.data(), int(list.size()), nullptr);
        ADD_FAILURE() << "no error";
    }
    catch (const Tarnel::Exception& e)
    {
        EXPECT_EQ(e.getCode(), -3);
    }
    // The old table is kept, never mapped beyond its size.
    EXPECT_EQ(m_data.getMaterialHeaders().getByteSize(), 1024);
    // Lifting the size limit leaves the mapping as the single cause of failure. The same object is
    // used again, so it must still accept a compile after the first error.
    m_device.m_refuseAbove = INT64_MAX;
    m_device.m_refuseMapping = true;
    const void* one[] = {list[0]};
    EXPECT_THROW(m_data.compile(&ms(), one, 1, nullptr), Tarnel::Exception);
}
} // namespace
} // namespace gpumaterialtest
