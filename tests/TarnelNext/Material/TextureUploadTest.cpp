// Texture collection and the per-device texture upload of the material
// system: header layout, segments, growth, out-of-core textures, UDIM lists.
#include "Gpu/FakeDevices.h"
#include "KvnTestSupport.h"
#include "ShaderGraphFixture.h"

#include "Common/DeviceExt.h"
#include "Common/FileCacheMem.h"
#include "Common/NodeFactory.h"
#include "Core/KernelTypes.h"
#include "Material/MaterialSystem.h"
#include "Material/MaterialSystem/GraphMaterialDesc.h"
#include "Material/MaterialSystem/MaterialSystemMem.h"
#include "Material/Texture/UdimTexture.h"

#include <kvn/DeviceMemManager.h>
#include <kvn/ObjToMemSegment.h>

#include "kvn/DeviceHost.h"
#include "kvn/DeviceUtils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <numeric>
#include <unordered_set>
#include <vector>

namespace
{
using namespace TarnelNext;
// Unit of the pool sizes and device limits below; the grown pool size of 20971520 bytes is 20 of
// these.
constexpr uint64_t kMiB = 1048576;

// A texture whose stores the tests choose: full data, an optional
// low-resolution copy, and the mip bookkeeping.
class StoreTexture : public TextureBase
{
public:
    // The resolution is 8 x 4 whatever the byte count, so a header that shows 8 and 4 took them
    // from the texture and not from the size of its data.
    StoreTexture(TextureType type, uint32_t id, uint32_t bytes, uint8_t seed = 1) : TextureBase(type, id)
    {
        fill(bytes, seed);
        setRes({8, 4});
    }
    void fill(uint32_t bytes, uint8_t seed)
    {
        m_bytes.resize(bytes);
        // The pattern wraps at 256: seed 1 gives 1, 8, 15 and so on. Seeds that differ modulo 256
        // give a different byte at every index, so leftovers of an earlier upload cannot pass for
        // new data.
        for (uint32_t i = 0; i < bytes; ++i) m_bytes[i] = uint8_t(seed + i * 7);
    }
    void setLow(uint32_t bytes, int2 res)
    {
        // The fill value applies just to bytes that resize() adds. A constant 0x5A is easy to tell
        // from the stepping pattern of the full data.
        m_low.resize(bytes, 0x5A);
        m_lowRes = res;
    }
    void setMips(uint32_t maxLevel, uint32_t firstOffset)
    {
        // Sets the bookkeeping alone and builds no levels. A test that needs a mip chain supplies
        // its bytes through setLow().
        m_mipmapped = true;
        m_maxMipLevel = maxLevel;
        m_mipDataOffsets[0] = firstOffset;
    }
    uint32_t maxMip() const { return m_maxMipLevel; }

    int compile(const Options*) override { return 0; }
    uint64_t getNativeSize() override { return 0; }
    void getNativeData(uint8_t*, uint64_t) override {}
    uint32_t getRawSize() const override { return uint32_t(m_bytes.size()); }
    // An empty vector may still return a non-null data(), so emptiness is tested to make "no data"
    // a null pointer.
    const void* begin() const override { return m_bytes.empty() ? nullptr : m_bytes.data(); }
    uint32_t getRawSizeLow() const override { return uint32_t(m_low.size()); }
    // Without a low copy the base class answers, so the header test sees the same value as for a
    // texture that never had one.
    int2 getResLow() const override { return m_low.empty() ? TextureBase::getResLow() : m_lowRes; }
    const void* beginLow() const override { return m_low.empty() ? nullptr : m_low.data(); }
    float4 get(int, int, int) const override { return {0.f, 0.f, 0.f, 0.f}; }

    std::vector<uint8_t> m_bytes;
    std::vector<uint8_t> m_low;
    int2 m_lowRes{-1, -1};
};

// One device's texture state with the world's side of an upload (its aux
// pool and segment map) and a factory that has handed out texture ids.
struct Upload
{
    // The default of 10 ids covers the texture ids 0 to 7 used in these tests; the header buffer
    // is sized by the ids handed out, not by the list.
    explicit Upload(kvn::Device* d, unsigned textureIds = 10) : device(d), mem(d), aux(d, 0)
    {
        aux.addReference();
        auxSegments.setManager(&aux);
        for (unsigned i = 0; i < textureIds; ++i) factory.assignTextureNodeCount();
    }
    // A destructor body runs before the members are destroyed, so the segment map is detached
    // while its pool still exists.
    ~Upload() { auxSegments.detachAll(); }
    // Returns the result of the upload unchanged, so tests can expect a refusal. In-core is the
    // default; a test of out-of-core textures has to pass false, and a cache if it wants to look
    // at registrations.
    bool run(std::initializer_list<TextureBase*> list, bool forceInCore = true, FileCache* cache = nullptr)
    {
        Tarnel::Array<TextureBase*> array;
        for (TextureBase* t : list) array.pushBack(t);
        return mem.compile(&factory, &aux, auxSegments, array, cache, forceInCore);
    }
    std::vector<uint8_t> read(kvn::BufferBase* buffer, uint64_t offset, uint64_t bytes) const
    {
        std::vector<uint8_t> out(bytes);
        device->copyD2H(out.data(), buffer, int64_t(bytes), int64_t(offset), nullptr);
        // The copy may still be running when copyD2H() returns; out must not be read or handed
        // back before it has finished.
        kvn::DeviceUtils::waitForCompletion(device);
        return out;
    }
    TextureNodeHeader header(uint32_t id) const
    {
        TextureNodeHeader h;
        // Headers lie 64 bytes apart in id order, so id 7 starts at byte 448. Copying into a real
        // header avoids reading the byte vector through a pointer of another type.
        const auto bytes = read(mem.getHeaderBuffer(), 64ull * id, 64);
        std::memcpy(&h, bytes.data(), 64);
        return h;
    }
    std::vector<uint8_t> data(const TextureNodeHeader& h, uint64_t bytes) const
    {
        // The offset in the header counts from the start of the texture pool's memory.
        return read(mem.getTexturePool()->getMemPtr(), h.m_dataOffset, bytes);
    }
    std::vector<uint8_t> auxData(const TextureNodeHeader& h, uint64_t bytes) const
    {
        // For a tile list the same header field counts from the start of the aux pool instead.
        // Reading it through data() would look in the wrong buffer.
        return read(aux.getMemPtr(), h.m_dataOffset, bytes);
    }
    uint64_t segments() const { return mem.getTexturePool()->getNAllocatedSegs(); }

    // Not owned: the device has to outlive this object, so tests create it first.
    kvn::Device* device;
    NodeFactory factory;
    MaterialSystemMem mem;
    // Declared before auxSegments, so it is destroyed after the map that points to it.
    Tarnel::DeviceMemManager aux;
    Tarnel::ObjToMemSegment<Node> auxSegments;
};

// The header and data checks of one in-core texture, on any device.
void expectInCoreUpload(kvn::Device* device)
{
    Upload up(device);
    StoreTexture plain(TEX_RGBA8, 7, 96);
    plain.setCompressed(true);
    plain.setIndexed(true);
    // setMips() turns the mipmapped flag on, so the call that turns it off has to follow. Level
    // count 3 must then end as 0 in both texture and header, while the first offset, 5, must still
    // reach the header.
    plain.setMips(3, 5);
    plain.setMipmapped(false);
    ASSERT_TRUE(up.run({&plain}));
    // Ten ids of 64 bytes each, though the list holds a single texture.
    EXPECT_EQ(up.mem.getHeaderBuffer()->getByteSize(), 640);
    // Header 7 at byte 448: read as raw words there.
    const auto raw = up.read(up.mem.getHeaderBuffer(), 448, 64);
    // The upload and header() share one struct, so a reordered field would go unnoticed there. The
    // raw words pin the type to bytes 0 to 3 and the options to bytes 4 to 7.
    uint32_t type, options;
    std::memcpy(&type, &raw[0], 4);
    std::memcpy(&options, &raw[4], 4);
    EXPECT_EQ(type, uint32_t(TEX_RGBA8));
    // Compared for equality, so a stray mipmapped bit would fail too. The resident bit is not set
    // by this test; it comes from the upload.
    EXPECT_EQ(options, TEX_FLAG_COMPRESSED | TEX_FLAG_INDEXED | TEX_FLAG_RESIDENT);
    const TextureNodeHeader h = up.header(7);
    EXPECT_EQ(h.m_resx, 8);
    EXPECT_EQ(h.m_resy, 4);
    // There is no low copy; 0xFFFF is -1 in 16 bits.
    EXPECT_EQ(h.m_resLowx, 0xFFFF);
    EXPECT_EQ(h.m_resLowy, 0xFFFF);
    EXPECT_EQ(h.m_gamma, 1.f);
    EXPECT_EQ(h.m_maxMipLevel, 0u);
    EXPECT_EQ(plain.maxMip(), 0u) << "a texture without mipmaps has its level count reset";
    EXPECT_EQ(h.m_mipDataOffsets[0], 5u);
    for (int i = 1; i <= MAX_MIP_LEVEL; ++i) EXPECT_EQ(h.m_mipDataOffsets[i], 0u) << i;
    EXPECT_EQ(up.data(h, 96), plain.m_bytes);
}

TEST(TextureUpload, InCoreHeaderAndDataOnTheHostDevice)
{
    kvn::DeviceHost device;
    expectInCoreUpload(&device);
}

class TextureUploadCl : public kvntest::ClFixture
{
};

TEST_F(TextureUploadCl, InCoreHeaderAndDataThroughAnOpenClBuffer)
{
    expectInCoreUpload(m_device.get());
}

class TextureUploadHost : public ::testing::Test
{
protected:
    kvn::DeviceHost m_device;
};

TEST_F(TextureUploadHost, EmptyListAndNoIdsLeaveTheHeaderBufferAlone)
{
    Upload none(&m_device, 0);
    StoreTexture t(TEX_RGBA8, 0, 16);
    // First no textures with no ids, then a texture while no ids were handed out. Both count as
    // success, and the buffer keeps the 256 bytes it started with.
    EXPECT_TRUE(none.run({}));
    EXPECT_TRUE(none.run({&t}));
    EXPECT_EQ(none.mem.getHeaderBuffer()->getByteSize(), 256);
    EXPECT_EQ(none.segments(), 0u);
}

TEST_F(TextureUploadHost, MipmappedDataComeFromTheWholeChain)
{
    Upload up(&m_device);
    StoreTexture t(TEX_RGBA8, 2, 64);
    t.setMips(2, 4);
    // The chain is 80 bytes against 64 in the full store, so the segment size shows which one was
    // uploaded, even though the upload is in-core.
    t.setLow(64 + 16, {2, 2});
    ASSERT_TRUE(up.run({&t}));
    const TextureNodeHeader h = up.header(2);
    EXPECT_EQ(h.m_maxMipLevel, 2u);
    EXPECT_EQ(h.m_mipDataOffsets[0], 4u);
    EXPECT_EQ(up.mem.getTextureSegments().find(&t)->size, 80u);
    EXPECT_EQ(up.data(h, 80), t.m_low);
}

TEST_F(TextureUploadHost, OutOfCoreTexturesKeepTheLowCopyAndGoToTheFileCache)
{
    FileCacheMem cache;
    Upload up(&m_device);
    StoreTexture ooc(TEX_RGBA8, 1, 128);
    ooc.setLow(32, {2, 2});
    StoreTexture noLow(TEX_RGBA8, 3, 128);
    ASSERT_TRUE(up.run({&ooc, &noLow}, false, &cache));
    EXPECT_EQ(cache.getTextureCount(), 2u) << "only the texture with bytes is registered";
    const TextureNodeHeader h = up.header(1);
    // The cleared resident bit goes with a data offset that leads to the 32 bytes of the low copy,
    // not to the 128 bytes of full data.
    EXPECT_EQ(h.m_options & TEX_FLAG_RESIDENT, 0u);
    EXPECT_EQ(h.m_resLowx, 2);
    EXPECT_EQ(up.data(h, 32), ooc.m_low);
    // Without a low copy there is nothing to put on the device: missing.
    const TextureNodeHeader missing = up.header(3);
    EXPECT_EQ(missing.m_resx, 0);
    EXPECT_EQ(missing.m_resLowx, 0);
    // A texture that reads as missing holds no segment, and the upload as a whole still succeeds.
    EXPECT_EQ(up.mem.getTextureSegments().find(&noLow), nullptr);

    FileCacheMem forced;
    // A second Upload has its own pool and map, so the same texture can be in both. Forced
    // in-core, it takes the full 128 bytes even though a low copy and a cache are at hand.
    Upload in(&m_device);
    ASSERT_TRUE(in.run({&ooc}, true, &forced));
    EXPECT_EQ(forced.getTextureCount(), 0u);
    EXPECT_EQ(in.header(1).m_options & TEX_FLAG_RESIDENT, TEX_FLAG_RESIDENT);
    EXPECT_EQ(in.data(in.header(1), 128), ooc.m_bytes);
}

TEST_F(TextureUploadHost, ZeroSizeTextureReadsAsMissingAndIsTriedAgain)
{
    Upload up(&m_device);
    StoreTexture empty(TEX_RGBA8, 4, 0);
    ASSERT_TRUE(up.run({&empty}));
    // The texture itself still says 8 x 4; the header gets 0 x 0 because there are no bytes to
    // point to. This is not a failure, so the upload returns true.
    EXPECT_EQ(up.header(4).m_resx, 0);
    EXPECT_EQ(up.header(4).m_resy, 0);
    EXPECT_EQ(up.segments(), 0u);
    // Nothing was stored for the texture before, so the next upload must pick it up without being
    // told of the change.
    empty.fill(24, 3);
    ASSERT_TRUE(up.run({&empty}));
    EXPECT_EQ(up.header(4).m_resx, 8);
    EXPECT_EQ(up.data(up.header(4), 24), empty.m_bytes);
}

TEST_F(TextureUploadHost, SegmentsAreMadeOnceFreedOnDeleteAndRemadeWhenDataChange)
{
    Upload up(&m_device);
    auto t = std::make_unique<StoreTexture>(TEX_RGBA8, 5, 40);
    ASSERT_TRUE(up.run({t.get()}));
    ASSERT_TRUE(up.run({t.get()}));
    EXPECT_EQ(up.segments(), 1u);
    // New data of another size: uploaded again with the header.
    t->fill(72, 9);
    // The segment has to go from 40 to 72 bytes. A count that stays at 1 shows that the old one
    // was given back.
    ASSERT_TRUE(up.run({t.get()}));
    EXPECT_EQ(up.segments(), 1u);
    EXPECT_EQ(up.data(up.header(5), 72), t->m_bytes);
    // Residency changed: in-core data replace the low copy.
    t->setLow(8, {1, 1});
    // The full data are the same as before; the switch to out-of-core alone must replace 72 bytes
    // by the 8 of the low copy, and the next upload must reverse it.
    ASSERT_TRUE(up.run({t.get()}, false));
    EXPECT_EQ(up.data(up.header(5), 8), t->m_low);
    ASSERT_TRUE(up.run({t.get()}, true));
    EXPECT_EQ(up.data(up.header(5), 72), t->m_bytes);
    // Destroying the texture gives its segment back without another upload.
    t.reset();
    EXPECT_EQ(up.segments(), 0u);
    // The new texture reuses id 5 and may even get the old address, so nothing kept from the dead
    // one may stand in for it.
    auto again = std::make_unique<StoreTexture>(TEX_RGBA8, 5, 40);
    ASSERT_TRUE(up.run({again.get()}));
    EXPECT_EQ(up.segments(), 1u);
}

TEST_F(TextureUploadHost, UdimListsAreCopiedOnEveryUpload)
{
    Upload up(&m_device);
    StoreTexture udim(TEX_UDIM, 6, 400, 1);
    ASSERT_TRUE(up.run({&udim}));
    EXPECT_EQ(up.auxData(up.header(6), 400), udim.m_bytes);
    // Size and storage stay the same and just the contents change, so neither could reveal the new
    // list. The bytes are right only if the upload copies them again, into the same single
    // segment.
    udim.fill(400, 77);
    ASSERT_TRUE(up.run({&udim}));
    EXPECT_EQ(up.auxData(up.header(6), 400), udim.m_bytes);
    EXPECT_EQ(up.aux.getNAllocatedSegs(), 1u);
}

TEST_F(TextureUploadHost, FullPoolGrowsInTenMegabyteSteps)
{
    Upload up(&m_device);
    StoreTexture big(TEX_RGBA8, 0, uint32_t(9 * kMiB));
    ASSERT_TRUE(up.run({&big}));
    EXPECT_EQ(up.mem.getTexturePool()->getMemSize(), 9 * kMiB) << "a fresh pool is reserved to what it takes";
    StoreTexture more(TEX_RGBA8, 1, uint32_t(3 * kMiB));
    ASSERT_TRUE(up.run({&more}));
    // 9 MiB in use plus 3 MiB makes 12 MiB, rounded up to the next multiple of 10 MiB: 20 MiB.
    EXPECT_EQ(up.mem.getTexturePool()->getMemSize(), 20971520u);
    // The first texture must survive the growth. Its header is read again, as its offset may have
    // changed.
    EXPECT_EQ(up.data(up.header(0), 64), std::vector<uint8_t>(big.m_bytes.begin(), big.m_bytes.begin() + 64));
    // The arguments add up to 2^64 + 5, which would wrap to 5. The result is 0 rather than a pool
    // far too small.
    EXPECT_EQ(MaterialSystemMem::grownPoolSize(~0ull - 4, 10), 0u);
}

TEST(TextureUploadFailure, RefusedGrowthKeepsThePoolAndItsSegments)
{
    // The 9 MiB reservation fits. Adding 3 MiB would need just 12 MiB, but growth asks for 20 MiB
    // and is refused.
    nexttest::LimitedHostDevice device(int64_t(12 * kMiB), nullptr);
    Upload up(&device);
    StoreTexture big(TEX_RGBA8, 0, uint32_t(9 * kMiB));
    ASSERT_TRUE(up.run({&big}));
    StoreTexture more(TEX_RGBA8, 1, uint32_t(3 * kMiB), 5);
    StoreTexture later(TEX_RGBA8, 2, 16);
    EXPECT_FALSE(up.run({&more, &later}));
    EXPECT_EQ(up.mem.getTexturePool()->getMemSize(), 9 * kMiB);
    EXPECT_EQ(up.segments(), 1u);
    EXPECT_EQ(up.data(up.header(0), 4096), std::vector<uint8_t>(big.m_bytes.begin(), big.m_bytes.begin() + 4096));
    // The upload ends at the texture that failed, so the one after it in the list gets no segment.
    EXPECT_EQ(up.mem.getTextureSegments().find(&later), nullptr);

    // A reservation that cannot be had fails the same way.
    Upload fresh(&device);
    // 13 MiB is over the limit by itself, so here the first reservation of a new pool is refused,
    // not a growth.
    StoreTexture huge(TEX_RGBA8, 3, uint32_t(13 * kMiB));
    EXPECT_FALSE(fresh.run({&huge}));
    EXPECT_EQ(fresh.segments(), 0u);
}

TEST(TextureUploadFailure, RefusedAuxGrowthFailsTheUploadOfATileList)
{
    // The 400 bytes of the list would fit under 4096; the failure comes from the aux pool asking
    // for a larger block.
    nexttest::LimitedHostDevice device(4096, nullptr);
    Upload up(&device);
    StoreTexture udim(TEX_UDIM, 2, 400);
    EXPECT_FALSE(up.run({&udim}));
    EXPECT_EQ(up.aux.getNAllocatedSegs(), 0u);
    EXPECT_EQ(up.auxSegments.find(&udim), nullptr);
}

TEST(TextureUploadFailure, HeaderBufferThatCannotGrowFailsTheUpload)
{
    // The starting 256 bytes fit under 512, but ten headers need 640. The upload must fail before
    // it makes a segment.
    nexttest::LimitedHostDevice device(512, nullptr);
    Upload up(&device, 10);
    StoreTexture t(TEX_RGBA8, 1, 16);
    EXPECT_FALSE(up.run({&t}));
    EXPECT_EQ(up.segments(), 0u);
}

// collectTextures over small graphs.
class CollectTextures : public ::testing::Test
{
protected:
    CollectTextures() : m_system(&m_factory, nullptr) {}
    ImageTexture* image(const TextureBase* texture)
    {
        auto* n = m_graph.make<ImageTexture>();
        n->setTexture(texture);
        return n;
    }
    std::unordered_set<const void*> collect(const void* material, uint32_t flags)
    {
        std::unordered_set<const void*> out;
        // The leading null checks that empty material slots are skipped.
        const void* list[] = {nullptr, material};
        m_system.collectTextures(list, 2, &out, flags);
        return out;
    }

    // Declared before m_system, which is constructed with its address.
    NodeFactory m_factory;
    MaterialSystem m_system;
    shadergraphtest::ShaderGraph m_graph;
};

TEST_F(CollectTextures, FlagsSelectGraphsAndUdimExpansion)
{
    StoreTexture surfaceTex(TEX_RGBA8, 0, 16), volumeTex(TEX_RGBA8, 1, 16), dispTex(TEX_RGBA8, 2, 16);
    StoreTexture tileA(TEX_RGBA8, 3, 16), tileB(TEX_RGBA8, 4, 16);
    UdimTexture udim(5);
    // Tiles in the first and last cell of the 10 x 10 grid, so the expansion has to scan all of
    // it.
    udim.set(0, 0, &tileA);
    udim.set(9, 9, &tileB);
    GraphMaterialDesc material(1, nullptr);
    auto* diffuse = m_graph.closure<ClosureDiffuse>(image(&surfaceTex));
    auto* mix = m_graph.op<AddClosure>(diffuse, m_graph.closure<ClosureDiffuse>(image(&udim)));
    material.m_surface = mix;
    material.m_volume = m_graph.closure<ClosureDiffuse>(image(&volumeTex));
    material.m_displacement = image(&dispTex);

    using Set = std::unordered_set<const void*>;
    // Bit 1 selects the surface graph, 2 the volume and 4 the displacement; 8 keeps a UDIM set but
    // leaves out its tiles. So 11 is surface and volume without tiles, and 12 is displacement
    // alone.
    EXPECT_EQ(collect(&material, 1), (Set{&surfaceTex, &udim, &tileA, &tileB}));
    EXPECT_EQ(collect(&material, 3), (Set{&surfaceTex, &udim, &tileA, &tileB, &volumeTex}));
    EXPECT_EQ(collect(&material, 11), (Set{&surfaceTex, &udim, &volumeTex}));
    EXPECT_EQ(collect(&material, 12), (Set{&dispTex}));
    EXPECT_TRUE(collect(&material, 0).empty());
}

TEST_F(CollectTextures, LoopInAGraphEnds)
{
    StoreTexture tex(TEX_RGBA8, 0, 16);
    auto* a = m_graph.op<AddClosure>(m_graph.closure<ClosureDiffuse>(image(&tex)), nullptr);
    auto* b = m_graph.op<AddClosure>(a, nullptr);
    // The loop can be closed only now, as b did not exist when a was made. A walk that does not
    // remember visited nodes would go from b to a and back forever.
    a->setInputPointer(1, b);
    GraphMaterialDesc material(1, nullptr);
    material.m_surface = b;
    EXPECT_EQ(collect(&material, 3), (std::unordered_set<const void*>{&tex}));
}

TEST(TextureUploadDevices, UnknownDeviceHasNoBuffersAndFailsTheUpload)
{
    kvn::DeviceHost device;
    NodeFactory factory;
    MaterialSystem system(&factory, nullptr);
    Tarnel::DeviceMemManager aux(&device, 0);
    aux.addReference();
    Tarnel::ObjToMemSegment<Node> segments(&aux);
    StoreTexture t(TEX_RGBA8, 0, 16);
    Tarnel::Array<TextureBase*> list;
    list.pushBack(&t);
    // The system has not been given this device yet: the getters answer null and the upload
    // returns false.
    EXPECT_EQ(system.getTextureNodeHeader(&device), nullptr);
    EXPECT_EQ(system.getTextureData(&device), nullptr);
    EXPECT_FALSE(system.compileTexture(&device, &factory, &aux, segments, list, nullptr, true));

    DeviceExt ext(&device);
    // The null entry must be skipped; the device in front of it gets its buffers at once, before
    // any upload.
    system.init({&ext, nullptr});
    EXPECT_NE(system.getTextureNodeHeader(&device), nullptr);
    EXPECT_NE(system.getTextureData(&device), nullptr);
    // Takes the device, which lives on the stack, out of the wrapper before either is destroyed.
    ext.set(nullptr);
}
} // namespace
