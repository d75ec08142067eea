#pragma once

// Moving test data between the host and device buffers. Every transfer waits
// for the device, so the host side may be a temporary and a download's values
// are there on return.
#include "kvn/Buffer.h"
#include "kvn/Device.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace kvntest
{
// Copies bytes into a buffer that already holds them.
inline void copyToDevice(kvn::Device* device, kvn::BufferBase* buffer, const void* data, size_t bytes)
{
    device->copyH2D(buffer, data, int64_t(bytes), 0, nullptr);
    device->waitForCompletion();
}

template <typename T>
void copyToDevice(kvn::Device* device, kvn::Buffer<T>& buffer, const std::vector<T>& values)
{
    copyToDevice(device, &buffer, values.data(), values.size() * sizeof(T));
}

// Allocates the buffer to n elements (one at the least: an empty buffer
// cannot be bound to a kernel) and copies the n values into it.
template <typename T>
void upload(kvn::Device* device, kvn::Buffer<T>& buffer, const std::type_identity_t<T>* values, size_t n)
{
    buffer.allocate(device, int64_t(n ? n : 1));
    if (n) device->copyH2D(&buffer, values, int64_t(n * sizeof(T)), 0, nullptr);
    device->waitForCompletion();
}

template <typename T>
void upload(kvn::Device* device, kvn::Buffer<T>& buffer, const std::vector<T>& values)
{
    upload(device, buffer, values.data(), values.size());
}

// Allocates the buffer to the elements that hold the bytes (the last one
// perhaps in part) and copies the bytes to its start.
template <typename T>
void uploadBytes(kvn::Device* device, kvn::Buffer<T>& buffer, const void* data, size_t bytes)
{
    buffer.allocate(device, int64_t((bytes + sizeof(T) - 1) / sizeof(T)));
    copyToDevice(device, &buffer, data, bytes);
}

// The first n values of the buffer.
template <typename T>
std::vector<T> download(kvn::Device* device, kvn::Buffer<T>& buffer, size_t n)
{
    std::vector<T> values(n);
    device->copyD2H(values.data(), &buffer, int64_t(n * sizeof(T)), 0, nullptr);
    device->waitForCompletion();
    return values;
}
// A partial clear zeroes the first bytes it is given (all of a buffer that
// holds no more) and leaves the others as they were: each count of the
// table, on a 40-byte buffer filled with a 4-byte pattern first. Returns
// the first count whose result differs, or -1.
inline int64_t firstWrongPartialClear(kvn::Device* device)
{
    constexpr int64_t kSize = 40;
    const unsigned char pattern[4] = {1, 2, 3, 4};
    for (const int64_t bytes : {int64_t(0), int64_t(1), int64_t(15), int64_t(16), int64_t(17), int64_t(32),
                                kSize, kSize + 8})
    {
        kvn::Buffer<unsigned char> buffer;
        buffer.allocate(device, kSize);
        if (!buffer.isAllocated()) return bytes;
        device->fill(&buffer, pattern, 4);
        device->clearBytes(&buffer, bytes);
        std::vector<unsigned char> out(size_t(kSize), 0xFF);
        device->copyD2H(out.data(), &buffer, kSize, 0, nullptr);
        device->waitForCompletion();
        for (int64_t i = 0; i < kSize; ++i)
            if (out[size_t(i)] != (i < bytes ? 0 : pattern[i % 4])) return bytes;
    }
    return -1;
}

} // namespace kvntest
