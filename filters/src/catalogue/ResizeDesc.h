#pragma once

// Pre-execution callbacks of the geometric filters: they resize the output
// image before every run, to a size parameter (ResizeDesc) or to its
// transpose (RotateDesc). When the image's size changes, the image size
// parameter (if given) takes the new size and the image parameter notifies
// its subscribers, so passes whose defines follow the image rebuild with
// its new size. Nothing happens while the image parameter holds no image.
#include "engine/Filter.h"

#include <memory>

namespace fwx
{
class ResizeDesc : public ICallback
{
public:
    ResizeDesc(std::shared_ptr<FilterParameter> size, std::shared_ptr<FilterParameter> image,
               std::shared_ptr<FilterParameter> imageSize = nullptr);
    void call() override;

protected:
    void ResizeTo(uint32_t width, uint32_t height);

    std::shared_ptr<FilterParameter> m_size;
    std::shared_ptr<FilterParameter> m_image;
    std::shared_ptr<FilterParameter> m_imageSize;
};

class RotateDesc : public ResizeDesc
{
public:
    using ResizeDesc::ResizeDesc;
    void call() override;
};
} // namespace fwx
