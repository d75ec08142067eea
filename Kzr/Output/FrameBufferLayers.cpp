#include "FrameBufferLayers.h"

#include "FrameBufferErrors.h"
#include "OpenExrExporter.h"

#include <algorithm>
#include <climits>

namespace {

bool Contains(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace

FrameBufferLayers::FrameBufferLayers(const kzr_framebuffer_format& format, const kzr_framebuffer_desc& desc)
    : m_format(format)
    , m_desc(desc)
{
}

std::string FrameBufferLayers::LayerName(const std::string& objectName, size_t index,
                                         const std::vector<std::string>& earlierNames)
{
    if (!objectName.empty() && !Contains(earlierNames, objectName))
        return objectName;
    // At most earlierNames.size() numbers can be taken: the loop ends.
    for (size_t number = index;; ++number)
    {
        std::string name = "channel" + std::to_string(number);
        if (!Contains(earlierNames, name))
            return name;
    }
}

float* FrameBufferLayers::AddLayer(const kzr_framebuffer_format& format, const kzr_framebuffer_desc& desc,
                                   const std::string& objectName)
{
    if (desc.fb_width != m_desc.fb_width || desc.fb_height != m_desc.fb_height ||
        format.num_components != m_format.num_components || format.type != m_format.type)
        KZR_FRAMEBUFFER_THROW(KZR_ERROR_INVALID_PARAMETER, FrameBufferErrors::kLayerMismatch);

    std::string name = LayerName(objectName, m_layers.size(), m_names);
    // Refused here, before the engine is asked or any file opened: OpenEXR
    // would cut the name short and could merge two layers.
    if (name.size() > OpenExrExporter::kMaxLayerNameLength)
        KZR_FRAMEBUFFER_THROW(KZR_ERROR_INVALID_PARAMETER, FrameBufferErrors::kLayerNameTooLong);
    m_names.reserve(m_names.size() + 1);
    m_layers.emplace_back(desc);
    m_names.push_back(std::move(name)); // cannot throw: reserved
    return m_layers.back().Data();
}

void FrameBufferLayers::Save(const char* path) const
{
    std::vector<const float*> layers;
    layers.reserve(m_layers.size());
    for (const FrameBufferPixels& layer : m_layers)
        layers.push_back(layer.Data());
    // The exporter takes int sizes; larger frame buffers cannot be written.
    const bool fits = m_desc.fb_width <= INT_MAX && m_desc.fb_height <= INT_MAX;
    if (!fits ||
        OpenExrExporter::SaveEXR_MultiLayers(layers, static_cast<int>(m_desc.fb_width),
                                             static_cast<int>(m_desc.fb_height), path, nullptr, m_names) != 0)
        KZR_FRAMEBUFFER_THROW(KZR_ERROR_IO_ERROR, FrameBufferErrors::kIoError);
}
