/*
 * Turns a data key into a typed copy of the caller's texels and a job that loads them. The key's
 * hash selects channel count and element type, the resolution gives the value count, and the job
 * owns the copy until the load is done.
 */
#include "Core/TextureUploadJob.h"

#include "Common/KeyHash.h"
#include "Core/KzrBackendException.h"
#include "Material/Texture/TextureBase.h"

#include <Base/Thread/Job.h>
#include <Base/Thread/ThreadPool.h>

#include <cstring>
#include <memory>

namespace TarnelNext
{
void TextureLoad8::run(int32_t channels, TextureBase* texture, TextureLoadData<uint8_t>& data)
{
    TextureBase::load8(texture, data.data(), channels);
    // Swapping with an empty vector releases the memory at once, which clear would not do.
    TextureLoadData<uint8_t>().swap(data);
}

void TextureLoad32::run(int32_t channels, TextureBase* texture, TextureLoadData<float>& data)
{
    TextureBase::load32(texture, data.data(), channels);
    TextureLoadData<float>().swap(data);
}

namespace
{
struct UploadKey
{
    uint32_t hash;
    int32_t channels;
    bool floats;
};

// The data16 keys take 32-bit floats from the source, not 16-bit values.
constexpr UploadKey kUploadKeys[] = {
    {keyHash("data8x1"), 1, false},  {keyHash("data8x2"), 2, false},  {keyHash("data8x3"), 3, false},
    {keyHash("data8x4"), 4, false},  {keyHash("data16x1"), 1, true}, {keyHash("data16x2"), 2, true},
    {keyHash("data16x3"), 3, true}, {keyHash("data16x4"), 4, true},
};

template <class T, class Load>
void queue(Tarnel::ThreadPool* pool, TextureBase* texture, int32_t channels, const void* source, uint64_t count)
{
    TextureLoadData<T> data(count);
    // An empty texture copies nothing, so its source is not read.
    if (count)
        std::memcpy(data.data(), source, count * sizeof(T));
    std::unique_ptr<Tarnel::JobBase> job(
        Tarnel::makeJob<Load, int32_t, TextureBase*, TextureLoadData<T>>(channels, texture, std::move(data)));
    if (!pool)
    {
        // Without a pool the texture is filled before the call returns.
        job->run();
        return;
    }
    pool->pushBack(job.release(), Tarnel::ThreadPool::kAnyQueue);
    pool->start(Tarnel::ThreadPool::kAnyQueue);
}
} // namespace

bool queueTextureUpload(Tarnel::ThreadPool* pool, TextureBase* texture, const char* key, const void* source)
{
    const uint32_t hash = keyHash(key);
    for (const UploadKey& entry : kUploadKeys)
    {
        if (entry.hash != hash)
            continue;
        const int2 res = texture->getRes();
        uint64_t count = 0;
        // The limit of 2^40 values also keeps the byte size, at most 2^42, from overflowing. A
        // 1024 x 512 texture with 4 channels has 2,097,152 values.
        if (res.x < 0 || res.y < 0 ||
            __builtin_mul_overflow(uint64_t(res.x), uint64_t(res.y), &count) ||
            __builtin_mul_overflow(count, uint64_t(entry.channels), &count) || count > (uint64_t(1) << 40))
            TNN_BACKEND_THROW();
        if (entry.floats)
            queue<float, TextureLoad32>(pool, texture, entry.channels, source, count);
        else
            queue<uint8_t, TextureLoad8>(pool, texture, entry.channels, source, count);
        return true;
    }
    return false;
}
} // namespace TarnelNext
