#pragma once

// TarnelNext::DeviceExt: the second engine's handle of one compute device. It
// owns the kvn::Device and a set of scratch device buffers that renderers ask
// for by number and reuse from frame to frame, so that per-frame work does
// not allocate device memory again and again. Buffers are made on first
// request and grow on demand; they never shrink.
//
// requestBuffer is called from the thread that records the device work; the
// buffer map is not locked.
#include "kvn/Buffer.h"

#include <cstdint>
#include <memory>
#include <typeindex>
#include <unordered_map>

namespace TarnelNext
{
class DeviceExt
{
public:
    explicit DeviceExt(kvn::Device* device) { set(device); }
    // Destroys every buffer (their device memory goes back), then releases
    // the device through kvn::DeviceUtils::deallocate.
    virtual ~DeviceExt();
    DeviceExt(const DeviceExt&) = delete;
    DeviceExt& operator=(const DeviceExt&) = delete;

    // Only replaces the device pointer.
    void set(kvn::Device* device) { m_device = device; }
    kvn::Device* getDevice() const { return m_device; }

    // The buffer kept under key, holding at least `bytes` bytes when the
    // device could give them (bytes is a size in bytes whatever T is; a
    // buffer of T holds whole elements). A new buffer is counted under the
    // memory tag. A buffer that holds enough is returned unchanged; a smaller
    // one grows, with keep copying the old bytes to the start of the new
    // memory. A growth the device refuses logs "Buffer allocation failure"
    // and leaves the buffer, its memory and its contents as they were, so
    // callers compare getByteSize() with what they asked for. Null only when
    // key holds a buffer of another element type.
    template <typename T>
    kvn::Buffer<T>* requestBuffer(uint32_t key, uint64_t bytes, int32_t tag, bool keep);

    // The number of buffers kept.
    size_t getBufferCount() const { return m_buffers.size(); }

private:
    struct Slot
    {
        std::unique_ptr<kvn::BufferBase> m_buffer;
        std::type_index m_type;
    };
    // Logs that key holds another element type.
    static void logTypeMismatch(uint32_t key);

    kvn::Device* m_device = nullptr;
    std::unordered_map<uint32_t, Slot> m_buffers;
};

template <typename T>
kvn::Buffer<T>* DeviceExt::requestBuffer(uint32_t key, uint64_t bytes, int32_t tag, bool keep)
{
    const int64_t elements = static_cast<int64_t>(bytes / sizeof(T) + (bytes % sizeof(T) ? 1 : 0));
    auto it = m_buffers.find(key);
    if (it == m_buffers.end())
    {
        auto buffer = std::make_unique<kvn::Buffer<T>>();
        // Records the device and the tag; the memory comes with grow.
        buffer->allocate(m_device, 0, kvn::BufferBase::BUFFER_DEFAULT, tag);
        kvn::Buffer<T>* out = buffer.get();
        m_buffers.emplace(key, Slot{std::move(buffer), std::type_index(typeid(T))});
        if (bytes > 0) out->grow(elements, false);
        return out;
    }
    if (it->second.m_type != std::type_index(typeid(T)))
    {
        logTypeMismatch(key);
        return nullptr;
    }
    auto* buffer = static_cast<kvn::Buffer<T>*>(it->second.m_buffer.get());
    if (bytes > static_cast<uint64_t>(buffer->getByteSize())) buffer->grow(elements, keep);
    return buffer;
}
} // namespace TarnelNext
