#pragma once

// kvn::Buffer<T>: the typed device buffer. It asks its device for memory,
// keeps the device's memory counters in step with what it holds, grows (never
// shrinks) while optionally keeping its contents, and gives the memory back
// when destroyed. Contents are read and written through the device's copy
// and map operations.
#include "kvn/BufferBase.h"
#include "kvn/Device.h"

namespace kvn
{
template <typename T>
class Buffer : public BufferBase
{
public:
    Buffer() = default;

    // Makes memory for n elements under the memory tag (a buffer that holds
    // memory gives it back first). n = 0 only records device and tag. A
    // refused request logs "Buffer allocation failure" and leaves the buffer
    // empty.
    void allocate(Device* device, int64_t n, BufferType type = BUFFER_DEFAULT, int32_t tag = 0)
    {
        allocateBytes(device, n, static_cast<int64_t>(sizeof(T)), type, tag, true);
    }

    // Makes the buffer hold at least n elements; true when it does. An empty
    // buffer is allocated on the device and tag of its last allocate call.
    // Growing with keepContents copies the old elements into the new memory;
    // when the new memory cannot be had, the buffer keeps its old memory and
    // contents and the call returns false.
    bool setSize(int64_t n, bool keepContents) { return setSizeBytes(n, static_cast<int64_t>(sizeof(T)), keepContents); }

    // Like setSize, but the new memory is always made before the old is
    // given back, also without keepContents: a refused growth leaves the
    // buffer, its memory and its contents as they were and returns false.
    bool grow(int64_t n, bool keepContents) { return growBytes(n, static_cast<int64_t>(sizeof(T)), keepContents); }

    // Element count.
    int64_t getSize() const { return m_size / static_cast<int64_t>(sizeof(T)); }
};
} // namespace kvn
