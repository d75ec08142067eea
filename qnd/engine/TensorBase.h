#pragma once

// The device-independent half of a tensor: a host's tensor has a complete
// description, fixed at construction; a back-end operation's output gets
// its description later. Host mapping is forwarded to the back end's tensor.

#include <cstddef>
#include <utility>

#include <Ondrel_Brannox.h>

#include "common/TensorInfo.h"
#include "graph/Tensor.h"

namespace QND {

class TensorBase : public Tensor
{
public:
    // Null fails with "Bad tensor handle" (internal error).
    static TensorBase* FromHandle(_qnd_tensor* tensor);
    _qnd_tensor* Handle() { return reinterpret_cast<_qnd_tensor*>(this); }

    // Copies the description into `info`; null fails (internal error).
    void GetInfo(_qnd_tensor_info* info) const;
    const TensorInfo& Info() const { return m_info; }

    // The host address of the data in `*data`, the byte size in `*size`
    // when `size` is not null. Null `data` fails with QND_ERROR_BAD_PARAMETER.
    void Map(void** data, size_t* size);
    // Ends a mapping; a null address fails with QND_ERROR_INTERNAL.
    void Unmap(void* data);

protected:
    // A null description, or one with an unspecified size the layout
    // counts, fails with QND_ERROR_INTERNAL.
    explicit TensorBase(const _qnd_tensor_info* info);
    // An empty description, set later with AssignInfo.
    TensorBase() = default;

    void AssignInfo(TensorInfo info) noexcept { m_info = std::move(info); }

    virtual void* DoMap(size_t* size) = 0;
    virtual void DoUnmap(void* data) = 0;

private:
    TensorInfo m_info;
};

// The tensor as the opaque handle a host holds.
inline _qnd_tensor* MakeHandle(TensorBase* tensor)
{
    return tensor->Handle();
}

} // namespace QND
