#pragma once

// The one device scratch buffer of a filter context, shared by every filter
// made in it. It only grows, to the largest size asked for so far, and its
// contents are not kept across a growth.
#include <kvn/Buffer.h>

#include <cstddef>
#include <memory>

namespace fwx
{
class SharedBuffer
{
public:
    // An unallocated buffer on device (not owned).
    explicit SharedBuffer(kvn::Device* device);
    SharedBuffer(const SharedBuffer&) = delete;
    SharedBuffer& operator=(const SharedBuffer&) = delete;

    // Makes the buffer hold at least `bytes`. A buffer already that large is
    // left alone, without a device call. A smaller one is freed, then the
    // device is waited on (so that kernels enqueued with the old memory
    // finish before it goes), then `bytes` are allocated. False when the
    // device gives no memory (the buffer is then left without memory) or
    // when there is no buffer object (after Reset). 0 bytes asks for nothing
    // and succeeds.
    bool Resize(size_t bytes);

    // The buffer object, null after Reset.
    kvn::Buffer<char>* GetBuffer() const { return m_buffer.get(); }
    // Deletes the buffer object, freeing its device memory.
    void Reset();
    // Deletes the buffer object if any and makes a new unallocated one.
    void Reinit();

private:
    kvn::Device* m_device;
    std::unique_ptr<kvn::Buffer<char>> m_buffer;
};
} // namespace fwx
