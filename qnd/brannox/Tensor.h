#pragma once

// The back end's tensor: the object behind a tensor handle a back-end
// context makes, and the output tensor of every back-end operation. Its data
// lives in a shared device buffer (its own, a caller's, or one a model's
// memory manager hands out) or, for values computed on the host, in its
// host bytes; it keeps the primitives-layer descriptor of its description
// and the environment it was made in, so it can outlive its context.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <Ondrel_Brannox.h>

#include "brannox/Env.h"
#include "brannox/bnx/TensorDesc.h"
#include "brannox/cl/Buffer.h"
#include "engine/Alloc.h"
#include "engine/TensorBase.h"

namespace QND::Brannox {

class Tensor : public TensorBase
{
public:
    // No description, no buffer, map flags 0: an operation's output.
    explicit Tensor(std::shared_ptr<Env> env);
    // A device buffer of its own of the description's size.
    Tensor(const _qnd_tensor_info* info, _qnd_access_mode mode, std::shared_ptr<Env> env);
    // The caller's buffer, retained; it must hold at least the description's
    // bytes (a null buffer holds none).
    Tensor(cl_mem mem, const _qnd_tensor_info* info, _qnd_access_mode mode, std::shared_ptr<Env> env);
    ~Tensor() override;

    // A buffer of the description's size from the environment's memory
    // manager, held from now on.
    void AllocateBuffer(AllocType type);
    // The description and the descriptor together; a description the
    // descriptor refuses leaves both as they were.
    void SetInfo(TensorInfo info);
    // The buffer; a tensor without one fails (internal error).
    const CL::Buffer& GetBuffer() const;
    const Bnx::TensorDesc& Descriptor() const { return m_descriptor; }
    cl_map_flags MapFlags() const { return m_map_flags; }
    const std::shared_ptr<Env>& GetEnv() const { return m_env; }

    // Empty at first; an operation names its output after itself.
    std::string name;
    // Where the data lives on the device; several tensors may share one
    // object, and a planned one is empty until the plan is committed.
    std::shared_ptr<CL::Buffer> buffer;
    // The values kept on the host (int32 results of host operations);
    // empty for tensors that live on the device only.
    std::vector<unsigned char> host_data;

protected:
    // The byte size in `*size` when not null; the whole buffer mapped and
    // the queue finished.
    void* DoMap(size_t* size) override;
    // Waits for the unmap unless the tensor was mapped for writing only.
    void DoUnmap(void* data) override;

private:
    Bnx::TensorDesc m_descriptor;
    std::shared_ptr<Env> m_env;
    cl_map_flags m_map_flags = 0;
};

// CL_MAP_READ for QND_ACCESS_READ, CL_MAP_WRITE for QND_ACCESS_WRITE, both
// for any other mode.
cl_map_flags MapFlagsOf(_qnd_access_mode mode);

// The engine tensor as a back-end tensor; null or another kind fails with
// -170 "Tensor is created with wrong context".
Tensor* GetImpl(TensorBase* tensor);

} // namespace QND::Brannox
