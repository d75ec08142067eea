/*
 * Turns a list of textures into device headers and device data. compile maps the header buffer,
 * reserves pool space, then for each usable texture writes the header at its id and hands the data
 * to uploadUdim or uploadImage, which return the segment offset that the header stores. Image data
 * goes to the pool owned here, tile lists to the caller's auxiliary pool. m_textureSegments and
 * m_uploads must change together: the first says where a texture's data lie, the second what state
 * they were uploaded from.
 */
#include "Material/MaterialSystem/MaterialSystemMem.h"

#include "Common/FileCache.h"
#include "Common/LogWriter.h"
#include "Common/Node.h"
#include "Common/NodeFactory.h"
#include "Core/KernelTypes.h"
#include "Core/MemoryTagNames.h"
#include "Material/Texture/Texture.h"
#include "Material/Texture/TextureBase.h"

#include "kvn/Buffer.h"
#include "kvn/DeviceUtils.h"

#include <cstring>
#include <limits>

namespace TarnelNext
{
namespace
{
constexpr uint32_t kMemTexture = 3;
constexpr int32_t kMemUntagged = 0;

uint32_t maxMipLevelOf(const TextureBase* texture)
{
    return texture->isMipmapped() ? texture->getMaxMipLevel() : 0u;
}

uint16_t low16(int32_t v)
{
    return static_cast<uint16_t>(static_cast<uint32_t>(v) & 0xFFFFu);
}

void writeHeader(TextureNodeHeader& h, const TextureBase* texture, bool forceInCore)
{
    h.m_type = texture->getTextureType();
    // Forcing in core shows only in the header's flags; the texture's own flags stay as they are.
    h.m_options = texture->getFlags() | (forceInCore ? TEX_FLAG_RESIDENT : 0u);
    const int2 res = texture->getRes();
    const int2 low = texture->getResLow();
    h.m_resx = low16(res.x);
    h.m_resy = low16(res.y);
    h.m_resLowx = low16(low.x);
    h.m_resLowy = low16(low.y);
    h.m_maxMipLevel = texture->isMipmapped() ? std::min<uint32_t>(maxMipLevelOf(texture), MAX_MIP_LEVEL) : 0u;
    // Level 0 gets its offset even without mipmaps, and levels above the maximum get 0. With a
    // maximum level of 3, entries 0 to 3 come from the texture and the rest are 0. The clamp above
    // keeps the maximum inside the array.
    for (int i = 0; i <= MAX_MIP_LEVEL; ++i)
        h.m_mipDataOffsets[i] = i == 0 || uint32_t(i) <= h.m_maxMipLevel ? texture->getMipDataOffset(i) : 0u;
    h.m_gamma = 1.f;
}

// A texture without data reads as missing: the kernels return black for a
// zero resolution and never touch its data.
void markMissing(TextureNodeHeader& h)
{
    h.m_resx = h.m_resy = 0;
    h.m_resLowx = h.m_resLowy = 0;
    h.m_maxMipLevel = 0;
    std::memset(h.m_mipDataOffsets, 0, sizeof(h.m_mipDataOffsets));
    h.m_dataOffset = 0;
}

// Segment offsets are 32-bit in the headers.
bool fitsHeader(const Tarnel::MemSegment& s)
{
    return s.offset <= std::numeric_limits<uint32_t>::max();
}
} // namespace

MaterialSystemMem::MaterialSystemMem(kvn::Device* device)
    : m_device(device)
    , m_texturePool(new Tarnel::DeviceMemManager(device, kMemTexture))
    , m_headerBuffer(std::make_unique<kvn::Buffer<char>>())
{
    m_textureSegments.setManager(m_texturePool);
    // A refused allocation is logged by the buffer; compile allocates again.
    m_headerBuffer->allocate(device, kInitialHeaderBytes, kvn::BufferBase::BUFFER_DEFAULT, kMemUntagged);
}

MaterialSystemMem::~MaterialSystemMem()
{
    // The segments die with the pool's buffer; the textures only forget us.
    m_textureSegments.detachAll();
    m_headerBuffer.reset();
    // Gives up the pool only after the segment map has been detached from its textures, since that
    // map was handed this manager in the constructor.
    m_texturePool->removeReference();
}

// Rounds up to whole steps, with both the sum and the product checked for overflow. For current
// 10485760 and extra 1, need is 10485761, steps is 2 and the result 20971520. An exact multiple
// gets no additional step.
uint64_t MaterialSystemMem::grownPoolSize(uint64_t current, uint64_t extra)
{
    if (extra > std::numeric_limits<uint64_t>::max() - current) return 0;
    const uint64_t need = current + extra;
    const uint64_t steps = need / kPoolGrowStep + (need % kPoolGrowStep ? 1 : 0);
    if (steps > std::numeric_limits<uint64_t>::max() / kPoolGrowStep) return 0;
    return steps * kPoolGrowStep;
}

// Tries the pool as it stands, then grows it once and tries again. The growth adds the full size
// to the pool's total, whatever is free inside it, because free space may be split into pieces
// that are each too small. A null buffer in out marks failure.
bool MaterialSystemMem::allocateGrowing(Tarnel::DeviceMemManager* pool, uint64_t size, Tarnel::MemSegment& out)
{
    out = pool->allocate(size, 0);
    if (out.buffer) return true;
    const uint64_t grown = grownPoolSize(pool->getMemSize(), size);
    if (grown == 0 || !pool->resize(grown, true)) return false;
    out = pool->allocate(size, 0);
    return out.buffer != nullptr;
}

uint64_t MaterialSystemMem::poolBytes(const TextureBase* texture, bool inCore)
{
    if (!inCore) return texture->getRawSizeLow();
    // With mip levels the upload starts at beginLow, so the bytes before the full image count too.
    // A raw size of 1000 and a first mip offset of 256 give 1000 + 4 * 256 = 2024 bytes.
    if (texture->isMipmapped() && maxMipLevelOf(texture) > 0)
        return uint64_t(texture->getRawSize()) + 4ull * texture->getFirstMipOffset();
    return texture->getRawSize();
}

// Textures that are not of class Texture hash to 0, so for them uploadImage notices a change only
// through the in-core state or the size.
uint32_t MaterialSystemMem::buildHash(const TextureBase* texture)
{
    const auto* image = dynamic_cast<const Texture*>(texture);
    return image ? image->computeBuildHash() : 0u;
}

bool MaterialSystemMem::ensureHeaderBuffer(uint64_t bytes)
{
    // The buffer only grows: a larger one left from an earlier compile is used again.
    if (m_headerBuffer->isAllocated() && uint64_t(m_headerBuffer->getByteSize()) >= bytes) return true;
    if (bytes == 0) return true;
    if (bytes > uint64_t(std::numeric_limits<int64_t>::max())) return false;
    if (m_headerBuffer->isAllocated())
    {
        m_headerBuffer->release();
        kvn::DeviceUtils::waitForCompletion(m_device);
    }
    // The old headers are not kept: every upload rewrites the ones it names.
    m_headerBuffer->allocate(m_device, int64_t(bytes), kvn::BufferBase::BUFFER_DEFAULT, kMemUntagged);
    return m_headerBuffer->isAllocated();
}

bool MaterialSystemMem::uploadUdim(TextureBase* texture, Tarnel::DeviceMemManager* auxManager,
                                   Tarnel::ObjToMemSegment<Node>& auxSegments, uint32_t& dataOffset)
{
    const uint64_t size = texture->getRawSize();
    const Tarnel::MemSegment* seg = auxSegments.find(texture);
    if (!seg)
    {
        if (!auxManager) return false;
        Tarnel::MemSegment made{};
        // An allocation can succeed and still be unusable, when its offset exceeds 32 bits. That
        // segment has to go back to the pool before the failure is reported.
        if (!allocateGrowing(auxManager, size, made) || !fitsHeader(made))
        {
            if (made.buffer) auxManager->free(made);
            LogWriter::getInstance().print(LOG_ERROR, "Buffer allocation failure\n");
            return false;
        }
        // Registered only when the segment is first made, so repeated compiles do not add the same
        // callback again.
        texture->addCallback(&auxSegments);
        auxSegments.add(texture, made);
        seg = auxSegments.find(texture);
    }
    // Tile lists change with their tiles, so they are copied every time.
    if (size != 0 && texture->begin())
        m_device->copyH2D(seg->buffer, texture->begin(), int64_t(size), int64_t(seg->offset), nullptr);
    dataOffset = static_cast<uint32_t>(seg->offset);
    return true;
}

// Has three outcomes: true with dataOffset set, true with zeroSize set when there is nothing to
// upload, and false when no usable segment could be had. A texture without data therefore does not
// stop the rest of the list.
bool MaterialSystemMem::uploadImage(TextureBase* texture, bool inCore, uint32_t& dataOffset, bool& zeroSize)
{
    zeroSize = false;
    const uint64_t size = poolBytes(texture, inCore);
    const Upload now{inCore, buildHash(texture)};
    bool registered = false;
    if (const Tarnel::MemSegment* seg = m_textureSegments.find(texture))
    {
        const auto it = m_uploads.find(texture);
        // The existing segment is kept only if the in-core state, the build hash and the byte
        // count all match the last upload. A texture going from low resolution to in core, for
        // example, fails the first test and is uploaded again.
        if (it != m_uploads.end() && it->second.m_inCore == now.m_inCore &&
            it->second.m_buildHash == now.m_buildHash && seg->size == size)
        {
            dataOffset = static_cast<uint32_t>(seg->offset);
            return true;
        }
        // The data changed since they were uploaded: the old segment goes
        // back and they are uploaded again; the texture keeps our callback.
        m_textureSegments.onDelete(texture);
        // Remembers that the texture still holds our callback: the failure paths below must remove
        // it, and the success path must not add it twice.
        registered = true;
    }
    // Dropped before anything can fail, so a failed upload leaves no record that could match on
    // the next compile.
    m_uploads.erase(texture);
    // Has to choose the same cases as poolBytes, since size was computed there for the source
    // picked here. Only an in-core texture without further mip levels is read from begin.
    const bool fromLow = !inCore || (texture->isMipmapped() && maxMipLevelOf(texture) > 0);
    const void* src = fromLow ? texture->beginLow() : texture->begin();
    if (size == 0 || !src)
    {
        if (registered) texture->removeCallback(&m_textureSegments);
        LogWriter::getInstance().print(LOG_ERROR, "texture size is zero. loading failure?\n");
        zeroSize = true;
        return true;
    }
    Tarnel::MemSegment seg{};
    if (!allocateGrowing(m_texturePool, size, seg) || !fitsHeader(seg))
    {
        if (seg.buffer) m_texturePool->free(seg);
        if (registered) texture->removeCallback(&m_textureSegments);
        LogWriter::getInstance().print(LOG_ERROR, "Buffer allocation failure\n");
        return false;
    }
    if (!registered) texture->addCallback(&m_textureSegments);
    m_textureSegments.add(texture, seg);
    m_uploads[texture] = now;
    m_device->copyH2D(seg.buffer, src, int64_t(size), int64_t(seg.offset), nullptr);
    dataOffset = static_cast<uint32_t>(seg.offset);
    return true;
}

bool MaterialSystemMem::compile(const NodeFactory* factory, Tarnel::DeviceMemManager* auxManager,
                                Tarnel::ObjToMemSegment<Node>& auxSegments,
                                const Tarnel::Array<TextureBase*>& textures, FileCache* fileCache, bool forceInCore)
{
    // The number of header slots. Texture ids index this table, so it is sized by the factory's
    // count and not by the length of the list.
    const uint64_t n = factory ? factory->getTextureNodeCount() : 0;
    if (textures.isEmpty()) return true;
    if (!ensureHeaderBuffer(uint64_t(kHeaderBytes) * n))
    {
        LogWriter::getInstance().print(LOG_ERROR, "Buffer allocation failure\n");
        return false;
    }
    if (n == 0) return true;
    if (fileCache) fileCache->flush();
    auto* headers = static_cast<TextureNodeHeader*>(
        m_device->getHostPtr(m_headerBuffer.get(), m_headerBuffer->getByteSize(), 1));
    kvn::DeviceUtils::waitForCompletion(m_device);
    if (!headers) return false;
    // Once the headers are mapped, every return has to go through here, or the host pointer would
    // not be handed back to the device.
    auto finish = [&](bool ok) {
        m_device->returnHostPtr(m_headerBuffer.get(), headers);
        kvn::DeviceUtils::waitForCompletion(m_device);
        return ok;
    };

    // Reserve what the new segments take in one growth of the texture pool.
    uint64_t needed = 0;
    for (const TextureBase* texture : textures)
    {
        // Tile lists live in the auxiliary pool, and textures that own a segment already have
        // their space, so neither counts. The sum sticks at the 64-bit maximum instead of wrapping
        // to a small number.
        if (!texture || texture->getTextureType() == TEX_UDIM || m_textureSegments.find(texture)) continue;
        const uint64_t bytes = poolBytes(texture, texture->isResident() || forceInCore);
        needed = bytes > std::numeric_limits<uint64_t>::max() - needed ? std::numeric_limits<uint64_t>::max()
                                                                       : needed + bytes;
    }
    // Compares with the pool's total size, not its free space. When older segments occupy part of
    // it, allocateGrowing still grows the pool for single textures.
    if (needed > m_texturePool->getMemSize() && !m_texturePool->resize(needed, true))
    {
        LogWriter::getInstance().print(LOG_ERROR, "Buffer allocation failure\n");
        return finish(false);
    }

    for (TextureBase* texture : textures)
    {
        if (!texture) continue;
        const uint32_t id = texture->getTextureId();
        if (id >= n) continue; // an id the factory never handed out
        if (!texture->isMipmapped()) texture->setMaxMipLevel(0);
        TextureNodeHeader& h = headers[id];
        // Written even for a texture whose segment is kept, because ensureHeaderBuffer may have
        // replaced the buffer and its contents.
        writeHeader(h, texture, forceInCore);
        if (texture->getTextureType() == TEX_UDIM)
        {
            if (!uploadUdim(texture, auxManager, auxSegments, h.m_dataOffset)) return finish(false);
            continue;
        }
        const bool inCore = texture->isResident() || forceInCore;
        if (!inCore)
        {
            h.m_dataOffset = 0;
            // The disk cache receives the full image together with its lower levels, while
            // uploadImage below puts only the getRawSizeLow bytes on the device.
            if (fileCache && texture->beginLow())
                fileCache->createDiskCache(id, "", texture->beginLow(),
                                           uint64_t(texture->getRawSize()) + 4ull * texture->getFirstMipOffset());
        }
        bool zeroSize = false;
        if (!uploadImage(texture, inCore, h.m_dataOffset, zeroSize)) return finish(false);
        // Must follow writeHeader, whose resolution and offsets it overwrites.
        if (zeroSize) markMissing(h);
    }
    return finish(true);
}
} // namespace TarnelNext
