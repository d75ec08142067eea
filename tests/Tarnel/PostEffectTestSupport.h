#pragma once

// Running a post effect in the tests: link the frame buffers, run, and wait
// for the device when the run had one.
#include <PostEffect/PostEffectBase.h>

namespace tarneltest
{
inline void runPostEffect(Tarnel::PostEffectBase& effect, Tarnel::FrameBufferBase& src,
                          Tarnel::FrameBufferBase& dst, const Tarnel::PostEffectBase::Option& option)
{
    effect.m_src = &src;
    effect.m_dst = &dst;
    effect.exec(option);
    if (option.m_device) option.m_device->waitForCompletion();
}
} // namespace tarneltest
