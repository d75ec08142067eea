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
} // namespace kvntest
