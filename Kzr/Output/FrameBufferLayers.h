#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <KaltorTypes.h>

#include "FrameBufferPixels.h"

// The frame buffers of one multi-layer OpenEXR file, gathered in argument
// order. The first frame buffer's format and size are the reference; each
// layer added gets a zero-filled pixel buffer for the engine to fill and a
// layer name, and Save writes them all as one file.
class FrameBufferLayers
{
public:
    FrameBufferLayers(const kzr_framebuffer_format& format, const kzr_framebuffer_desc& desc);

    // Checks the frame buffer against the reference (width, height,
    // component count and type; any difference raises -12 "All layers must
    // have the same format/size."), allocates its pixels and names the layer
    // after `objectName` (see LayerName); a name longer than OpenEXR can
    // store raises -12 before anything is allocated. Returns where the engine writes
    // the pixels (ObRenderer::FrameBufferGetData). Throws std::bad_alloc
    // when out of memory.
    float* AddLayer(const kzr_framebuffer_format& format, const kzr_framebuffer_desc& desc,
                    const std::string& objectName);

    // Writes every layer to `path` (OpenExrExporter::SaveEXR_MultiLayers);
    // a failure raises -19 "TarnelFrameBuffer: Can't perform I/O".
    void Save(const char* path) const;

    size_t Count() const noexcept { return m_layers.size(); }
    const std::vector<std::string>& Names() const noexcept { return m_names; }
    const FrameBufferPixels& Layer(size_t index) const { return m_layers.at(index); }

    // The name of layer `index`: the frame buffer's object name when it is
    // not empty and no earlier layer has it, else "channel" followed by the
    // index. Should that be taken too (an earlier frame buffer carries such a
    // name), the next free "channel" number is used, so no layer is lost.
    static std::string LayerName(const std::string& objectName, size_t index,
                                 const std::vector<std::string>& earlierNames);

private:
    kzr_framebuffer_format m_format;
    kzr_framebuffer_desc m_desc;
    std::vector<FrameBufferPixels> m_layers;
    std::vector<std::string> m_names;
};
