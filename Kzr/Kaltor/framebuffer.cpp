// Frame-buffer operations: the frame-buffer query, clearing and filling, saving to files, and the
// light path expression.

#include "KzrContext.h"
#include "NodeChecks.h"

kzr_status KzrContext::kzrFrameBufferGetInfo_impl(kzr_framebuffer_t /*frame_buffer*/, kzr_framebuffer_info /*key*/,
                                                  size_t /*size*/, void* /*data*/, size_t* /*size_ret*/)
{
    return Unimplemented("kzrFrameBufferGetInfo");
}

kzr_status KzrContext::kzrFrameBufferClear_impl(kzr_framebuffer_t /*frame_buffer*/)
{
    return Unimplemented("kzrFrameBufferClear");
}

kzr_status KzrContext::kzrFrameBufferFillWithColor_impl(kzr_framebuffer_t /*frame_buffer*/, kzr_float /*r*/,
                                                        kzr_float /*g*/, kzr_float /*b*/, kzr_float /*a*/)
{
    return Unimplemented("kzrFrameBufferFillWithColor");
}

kzr_status KzrContext::kzrFrameBufferSaveToFile_impl(kzr_framebuffer_t /*frame_buffer*/, const char* /*path*/)
{
    return Unimplemented("kzrFrameBufferSaveToFile");
}

kzr_status KzrContext::kzrFrameBufferSaveToFileEx_impl(kzr_framebuffer_t* /*frame_buffers*/, kzr_uint /*count*/,
                                                       const char* /*path*/, const void* /*extra*/)
{
    return Unimplemented("kzrFrameBufferSaveToFileEx");
}
// The light path expression is stored as given; the engine parses and
// validates it when it hears of the change.
kzr_status KzrContext::kzrFrameBufferSetLPE_impl(kzr_framebuffer_t frame_buffer, const char* lpe)
{
    return RunOperation([&]() -> kzr_status {
        SGNode* node = RequireNode(frame_buffer, NodeTypes::FrameBuffer);
        if (!lpe)
            KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "null text", node);
        node->properties.SetProperty(KZR_FRAMEBUFFER_LPE, SGString(lpe));
        node->NotifyPropertyChanged(KZR_FRAMEBUFFER_LPE);
        return KZR_SUCCESS;
    });
}
