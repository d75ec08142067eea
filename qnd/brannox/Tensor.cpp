/*
 * Ties a tensor's description, its primitives-layer descriptor and its device buffer together, and
 * maps that buffer for the host. The constructors that take a description check its size before
 * they describe it or touch device memory. An operation's output starts with neither description
 * nor buffer, so SetInfo has to come before AllocateBuffer, which takes the byte size from the
 * description.
 */
#include "brannox/Tensor.h"

#include <limits>
#include <utility>

#include "common/Exception.h"

namespace QND::Brannox {

namespace {

// Kernels and descriptors address a tensor with 32-bit sizes and offsets.
constexpr uint64_t kMaxBytes = std::numeric_limits<uint32_t>::max();

void AssertAddressable(const TensorInfo& info)
{
    // The limit is 4294967295 bytes: a float32 tensor of 1073741824 items needs 4294967296, one
    // too many, and is refused.
    if (info.NumItems() > kMaxBytes || info.NumBytes() > kMaxBytes)
        throw Exception(QND_ERROR_BAD_PARAMETER) << "Tensor is too large: " << info;
}

} // namespace

cl_map_flags MapFlagsOf(_qnd_access_mode mode)
{
    switch (mode) {
    case QND_ACCESS_READ:
        return CL_MAP_READ;
    case QND_ACCESS_WRITE:
        return CL_MAP_WRITE;
    default:
        return CL_MAP_READ | CL_MAP_WRITE;
    }
}

Tensor::Tensor(std::shared_ptr<Env> env)
    : m_env(std::move(env))
{
}

Tensor::Tensor(const _qnd_tensor_info* info, _qnd_access_mode mode, std::shared_ptr<Env> env)
    : TensorBase(info)
    , m_env(std::move(env))
    , m_map_flags(MapFlagsOf(mode))
{
    AssertAddressable(Info());
    m_descriptor.SetInfo(Info());
    buffer = std::make_shared<CL::Buffer>(m_env->Context(), Info().NumBytes());
}

Tensor::Tensor(cl_mem mem, const _qnd_tensor_info* info, _qnd_access_mode mode, std::shared_ptr<Env> env)
    : TensorBase(info)
    , m_env(std::move(env))
    , m_map_flags(MapFlagsOf(mode))
{
    AssertAddressable(Info());
    m_descriptor.SetInfo(Info());
    buffer = std::make_shared<CL::Buffer>(mem);
    // A null cl_mem reports 0 bytes, so it passes only for a description that needs none.
    if (buffer->NumBytes() < Info().NumBytes())
        throw Exception() << "Buffer is size not enough, tensor: " << Info() << ", size: " << uint64_t(buffer->NumBytes());
}

Tensor::~Tensor() = default;

void Tensor::AllocateBuffer(AllocType type)
{
    // Drops this tensor's share of the former buffer, which lives on while another tensor still
    // holds it.
    buffer = m_env->MemoryManager()->Allocate(Info().NumBytes(), type);
}

void Tensor::SetInfo(TensorInfo info)
{
    // The descriptor goes first because it may throw on a data type it can't encode; the
    // description is then still the old one. Moving `info` has to wait until after this use.
    m_descriptor.SetInfo(info);
    AssignInfo(std::move(info));
}

const CL::Buffer& Tensor::GetBuffer() const
{
    // Tests only that a buffer object is present; a planned one that is still empty passes.
    if (!buffer)
        throw Exception() << "Tensor has no buffer";
    return *buffer;
}

void* Tensor::DoMap(size_t* size)
{
    const CL::Buffer& mapped = GetBuffer();
    if (size)
        *size = Info().NumBytes();
    void* data = m_env->Queue().MapBuffer(mapped, m_map_flags);
    try {
        // The pointer is handed out only after the queue has drained, so work queued earlier has
        // finished with the buffer.
        m_env->Queue().Finish();
    } catch (...) {
        // The caller never sees the pointer: give the mapping back.
        try {
            m_env->Queue().UnmapBuffer(mapped, data);
        } catch (...) {
        }
        // Rethrows the error from Finish; a second error from the unmap was swallowed above so
        // that it can't replace it.
        throw;
    }
    return data;
}

void Tensor::DoUnmap(void* data)
{
    m_env->Queue().UnmapBuffer(GetBuffer(), data);
    if (m_map_flags & CL_MAP_READ)
        m_env->Queue().Finish();
}

Tensor* GetImpl(TensorBase* tensor)
{
    auto* impl = dynamic_cast<Tensor*>(tensor);
    if (!impl)
        throw Exception() << "Tensor is created with wrong context";
    return impl;
}

} // namespace QND::Brannox
