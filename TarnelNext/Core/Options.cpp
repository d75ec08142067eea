/*
 * Manages the parts of the options that need more than a plain field: the id colour table and the
 * AOV list. Listed frame buffers carry a delete callback that points back into this object, so
 * adding or dropping an entry must keep the list and the callback registration in step. eraseEntry
 * is the common way out for explicit removal, clearing by channel and destruction of the frame
 * buffer.
 */
#include "Core/Options.h"

#include "Common/CacheIo.h"
#include "Common/DeviceExt.h"
#include "Common/FrameBufferBase.h"
#include "Common/Utils.h"
#include "Core/LpeConstants.h"
#include "Core/TextureCompileOnce.h"

#include <Sampling/Tea.h>

namespace TarnelNext
{
namespace
{
// Entry i: four TEA steps over the words (291, i + 1); the low and high
// halves of the first word and the low half of the second, each / 65536.
void fillIdColorTable(Tarnel::Array<float4, 128>& table)
{
    if (!table.setSize(TNN_COLOR_TABLE_SIZE, false))
    {
        // An empty table marks the failure; the accessors compare the size before they index.
        table.setSize(0);
        return;
    }
    constexpr float kScale = 1.0f / 65536.0f;
    for (uint32_t i = 0; i < static_cast<uint32_t>(TNN_COLOR_TABLE_SIZE); ++i)
    {
        Tarnel::uint2 seed = {291u, i + 1};
        const Tarnel::uint2 r = Tarnel::drawTEA_uint2(seed);
        // Dividing 16-bit values by 65536 keeps each component in [0, 1): the largest is 65535 /
        // 65536.
        table[i] = {static_cast<float>(r.x & 0xFFFFu) * kScale, static_cast<float>(r.x >> 16) * kScale,
                    static_cast<float>(r.y & 0xFFFFu) * kScale, 0.0f};
    }
}
} // namespace

Options::Options()
    : m_cacheIo(std::make_unique<CacheIo>())
    , m_displacementTextures(std::make_unique<TextureCompileOnce>())
{
    fillIdColorTable(m_colorTable);
}

Options::~Options()
{
    // The frame buffers outlive the options: they must not call back.
    for (auto& [node, info] : m_aovs)
        const_cast<Node*>(node)->removeCallback(&m_aovDeleteCallback);
}

void Options::insertAov(uint32_t channel, FrameBufferBase* frameBuffer)
{
    if (!frameBuffer)
        return;
    auto it = m_aovs.find(frameBuffer);
    if (it != m_aovs.end())
    {
        // Setting the descriptor in place keeps the entry's position and its callback, which must
        // not be registered a second time.
        if (it->second->getId() != channel)
            it->second->set(channel, nullptr);
        return;
    }
    auto info = std::make_unique<AovInfo>();
    info->set(channel, nullptr);
    m_aovs.emplace(frameBuffer, std::move(info));
    frameBuffer->addCallback(&m_aovDeleteCallback);
}

void Options::eraseEntry(const Node* node, bool removeCallback)
{
    auto it = m_aovs.find(node);
    if (it == m_aovs.end())
        return;
    if (removeCallback)
        const_cast<Node*>(node)->removeCallback(&m_aovDeleteCallback);
    m_aovs.erase(it);
}

void Options::eraseAov(const FrameBufferBase* frameBuffer)
{
    eraseEntry(frameBuffer, true);
}

void Options::clearAovs(uint32_t channel)
{
    // Erasing changes m_aovs, which would invalidate the iterator of a loop running over it, so
    // the matching keys are gathered first.
    std::vector<const Node*> listed;
    for (const auto& [node, info] : m_aovs)
        if (info->getId() == channel)
            listed.push_back(node);
    for (const Node* node : listed)
        eraseEntry(node, true);
}

void Options::AovDeleteCallback::onDelete(const void* node)
{
    // The node is being destroyed: its callback list goes with it.
    m_options->eraseEntry(static_cast<const Node*>(node), false);
}

bool Options::detectRtHW(const std::vector<DeviceExt*>& devices)
{
    // One capable device is enough; a mixed list also reports true.
    for (const DeviceExt* device : devices)
        if (device && device->getDevice() && Utils::hasRtHw(device->getDevice()))
            return true;
    return false;
}

void Options::setColorTable(int32_t index, const float4& colour)
{
    if (m_colorTable.getSize() != static_cast<uint64_t>(TNN_COLOR_TABLE_SIZE))
        return;
    // The mask keeps the index within the 65536 entries: -1 writes entry 65535 and 65536 writes
    // entry 0.
    m_colorTable[static_cast<uint32_t>(index) & 0xFFFFu] = colour;
}

float4 Options::getColorTableEntry(uint32_t id) const
{
    if (m_colorTable.getSize() != static_cast<uint64_t>(TNN_COLOR_TABLE_SIZE))
        return {0.0f, 0.0f, 0.0f, 0.0f};
    // Ids that differ by a multiple of 65536 share a colour: 5 and 65541 both read entry 5.
    return m_colorTable[id & 0xFFFFu];
}
} // namespace TarnelNext
