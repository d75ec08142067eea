#pragma once

// Something that must learn when an engine object it watches is destroyed
// (the GPU world frees the device memory of a texture this way). The object
// calls onDelete with its own address from its destructor; the callback is
// not owned by the object.
namespace Tarnel
{
class CallbackBase
{
public:
    virtual ~CallbackBase() = default;
    virtual void onDelete(const void* object) = 0;
};
} // namespace Tarnel
