#pragma once

// Texture uploads that the data keys of a texture start: the caller's texels
// are copied at once and filled into the texture by a job on the facade's
// thread pool, so the caller may free its data as soon as the setter returns.
// Whoever reads a texture first waits for the pool (ImageGetTexel, the image
// queries, updates and deletions do).
#include <cstdint>
#include <vector>

namespace Tarnel
{
class ThreadPool;
}

namespace TarnelNext
{
class TextureBase;

template <class T>
using TextureLoadData = std::vector<T>;

// Fills 8-bit texels of 1 to 4 channels (TextureBase::load8).
struct TextureLoad8
{
    void run(int32_t channels, TextureBase* texture, TextureLoadData<uint8_t>& data);
};

// Fills 32-bit float texels of 1 to 4 channels (TextureBase::load32).
struct TextureLoad32
{
    void run(int32_t channels, TextureBase* texture, TextureLoadData<float>& data);
};

// For a key "data8x1" to "data8x4" or "data16x1" to "data16x4": copies the
// texture's width x height x channels values from `source` and queues their
// upload on `pool`; returns false for any other key. A resolution whose
// value count overflows is refused by KzrBackendException.
bool queueTextureUpload(Tarnel::ThreadPool* pool, TextureBase* texture, const char* key, const void* source);
} // namespace TarnelNext
