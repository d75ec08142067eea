/*
 * Holds the default answers of the integrator steps and manages the tile buffers kept for each
 * AOV. Pixel data moves from the front to the back buffer on the device and from there to the host
 * array, so copyToBackBuffer has to run before readback for the host to see new values.
 * prepareBufferSets creates the sets, getAovBufferSet lends them out, and the destructor deletes
 * them.
 */
#include "Core/IntegratorBase.h"

#include "Core/Options.h"

#include <kvn/Device.h>

#include <algorithm>
#include <memory>

namespace TarnelNext
{
void IntegratorBase::BufferSet::allocate(const kvn::Device* device, int count)
{
    auto* target = const_cast<kvn::Device*>(device);
    m_front.allocate(target, count);
    m_back.allocate(target, count);
    const uint64_t n = count > 0 ? uint64_t(count) : 0;
    // The array grows to at least twice its capacity when it must grow.
    m_host.setSize(n);
}

void IntegratorBase::BufferSet::copyToBackBuffer()
{
    // Rounds down to whole half4 values of 8 bytes, so 20 bytes would become 16; a full tile area
    // is 65536 * 8 = 524288 bytes.
    const int64_t bytes = m_back.getByteSize() & ~int64_t(7);
    if (bytes <= 0 || !m_front.m_device || !m_front.isAllocated())
        return;
    m_front.m_device->copyD2D(&m_back, &m_front, std::min(bytes, m_front.getByteSize() & ~int64_t(7)), 0, 0,
                              nullptr);
}

void IntegratorBase::BufferSet::readback()
{
    // The smaller of the two sizes bounds the copy, so it neither overruns the host array nor
    // reads past the back buffer.
    const int64_t bytes = std::min<int64_t>(int64_t(m_host.getSize()) * 8, m_back.getByteSize());
    if (bytes <= 0 || !m_back.m_device || !m_back.isAllocated())
        return;
    m_back.m_device->copyD2H(m_host.getPtr(), &m_back, bytes, 0, nullptr);
}

IntegratorBase::~IntegratorBase()
{
    for (auto& entry : m_bufferSets)
        delete entry.second;
}

void IntegratorBase::set(const char*, void*) {}
void IntegratorBase::compileGeometry(XformNodeHeader*, const Tarnel::Array<const TransformNode*>&) {}
void IntegratorBase::compileLights(XformNodeHeader*, const Tarnel::Array<const TransformNode*>&, MemManager*,
                                   const WorldBase*)
{
}
void IntegratorBase::prepare(const Camera*, const WorldBase*) {}
void IntegratorBase::copySampleCount(unsigned, int2) {}
void IntegratorBase::renderTiles(const Camera*, const WorldBase*, int2, int2, int2*, int, const Options&,
                                 const OptionOverride*)
{
}
void IntegratorBase::readback(void*) {}

// The set stays owned by the integrator, so callers must not delete it; an AOV without a set gives
// null.
IntegratorBase::BufferSet* IntegratorBase::getAovBufferSet(const Node* aov) const
{
    auto it = m_bufferSets.find(aov);
    return it == m_bufferSets.end() ? nullptr : it->second;
}

uint64_t IntegratorBase::getStatistics(const char*) const
{
    return 0;
}

int IntegratorBase::renderPre(const RenderTarget&, const Options& options)
{
    return options.m_iterations;
}

void IntegratorBase::renderPost(const RenderTarget&, const Options&) {}
void IntegratorBase::setOocGeometry(bool) {}
void IntegratorBase::clearLpeBuffer(int) {}

bool IntegratorBase::getMatchedPaths(const Node*, AovInfo*, int, unsigned)
{
    return true;
}

void IntegratorBase::prepareBufferSets(const kvn::Device* device, const Options& options)
{
    for (const auto& entry : options.m_aovs)
    {
        // Existing sets are kept as they are, which makes repeated calls cheap; sets of AOVs no
        // longer in the options are not removed here.
        if (m_bufferSets.count(entry.first))
            continue;
        auto set = std::make_unique<BufferSet>();
        set->allocate(device, kTileAreaValues);
        // The count check above ensures the key is new; with a duplicate, emplace would insert
        // nothing and the released pointer would have no owner.
        m_bufferSets.emplace(entry.first, set.release());
    }
}
} // namespace TarnelNext
