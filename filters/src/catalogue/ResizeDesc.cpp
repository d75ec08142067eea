/*
 * Resizes a filter's output image before a run to the size held in a parameter, with the sides
 * swapped for a rotation. Both callbacks share ResizeTo, which does the work and notifies
 * subscribers.
 */
#include "catalogue/ResizeDesc.h"

#include "engine/Image.h"
#include "interface/Exception.h"

#include <Ferrow.h>

namespace fwx
{
ResizeDesc::ResizeDesc(std::shared_ptr<FilterParameter> size, std::shared_ptr<FilterParameter> image,
                       std::shared_ptr<FilterParameter> imageSize)
    : m_size(std::move(size)), m_image(std::move(image)), m_imageSize(std::move(imageSize))
{
}

void ResizeDesc::ResizeTo(uint32_t width, uint32_t height)
{
    Image* image = m_image->GetImage();
    if (!image)
        return;
    if (width == 0 || height == 0)
        FWX_RAISE(FWX_ERROR_INVALID_PARAMETER, "Output size %ux%u is empty", width, height);
    const fwx_image_desc& desc = image->GetDesc();
    const bool changed = desc.width != width || desc.height != height;
    if (changed)
        image->Resize(width, height);
    // Set even if the image already had this size, so that the parameter agrees with it.
    // ValueChanged comes last, when subscribers can already read the new size.
    if (m_imageSize)
        m_imageSize->SetValue(uint2{width, height});
    if (changed)
        m_image->ValueChanged();
}

void ResizeDesc::call()
{
    const uint2 size = m_size->GetValue<uint2>();
    ResizeTo(size[0], size[1]);
}

void RotateDesc::call()
{
    const uint2 size = m_size->GetValue<uint2>();
    ResizeTo(size[1], size[0]);
}
} // namespace fwx
