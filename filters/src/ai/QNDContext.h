#pragma once

// The learned passes' hold on the inference library: one inference context
// per pass, made on the filter context's OpenCL command queue, and the
// graphs, models and tensors made from it. Every handle of the inference
// library lives in a shared holder whose deleter is the library's matching
// release function.
#include "ai/QndTensorInfo.h"

#include <kvn/Clew.h>

#include <cstdint>
#include <memory>

namespace kvn
{
template <typename T>
class Buffer;
}

namespace fwx
{
class Context;
}

namespace fwx::ai
{
// Raises FWX_ERROR_INTERNAL_ERROR with the inference library's last error
// text (at most 255 characters of it).
[[noreturn]] void RaiseQndError();

class QNDContext
{
public:
    enum TransferDirection : uint32_t
    {
        // From a tensor to the buffer it was made for, after inference.
        TRANSFER_TO_BUFFER = 0,
    };

    QNDContext() = default;
    QNDContext(const QNDContext&) = delete;
    QNDContext& operator=(const QNDContext&) = delete;
    virtual ~QNDContext() = default;

    // Tensors over device buffers: the model's input (written by the
    // filter) and output (read by it).
    virtual std::shared_ptr<_qnd_tensor> CreateInputTensor(const _qnd_tensor_info& info, kvn::Buffer<char>* buffer) = 0;
    virtual std::shared_ptr<_qnd_tensor> CreateOutputTensor(const _qnd_tensor_info& info,
                                                            kvn::Buffer<char>* buffer) = 0;
    // Copies a tensor's data into its buffer where the tensor does not
    // share the buffer's memory; nothing here.
    virtual void CopyData(std::shared_ptr<_qnd_tensor> tensor, kvn::Buffer<char>* buffer, TransferDirection direction);
    // Loads the library and makes a new inference context, replacing the
    // held one.
    virtual void Init() = 0;

    // The inference context, made by Init on first use.
    std::shared_ptr<_qnd_context> GetContext();
    // A graph read from a model file.
    std::shared_ptr<_qnd_graph> LoadGraph(const char* path);
    // A model built from a graph on the held context (Init has run).
    std::shared_ptr<_qnd_model> CreateModel(std::shared_ptr<_qnd_graph> graph);

protected:
    std::shared_ptr<_qnd_context> m_context;
};

class OCLQNDContext : public QNDContext
{
public:
    // Takes one further reference on queue, given back by the destructor.
    explicit OCLQNDContext(cl_command_queue queue);
    // Gives the queue back, then drops the inference context (which holds
    // its own reference on the queue).
    ~OCLQNDContext() override;

    // The input tensor covers the first bytes of a larger buffer only (a
    // sub-buffer), the size the model binds its input to.
    std::shared_ptr<_qnd_tensor> CreateInputTensor(const _qnd_tensor_info& info, kvn::Buffer<char>* buffer) override;
    std::shared_ptr<_qnd_tensor> CreateOutputTensor(const _qnd_tensor_info& info, kvn::Buffer<char>* buffer) override;
    // FWX_ERROR_INTERNAL_ERROR "Loading Ondrel failed with error: %d" when
    // the library does not load; the library's last error when it makes no
    // context.
    void Init() override;

    // A tensor over the buffer's OpenCL memory, neither copied nor resized;
    // FWX_ERROR_INVALID_PARAMETER for a missing or unallocated buffer.
    std::shared_ptr<_qnd_tensor> CreateTensorFromCLBuffer(const _qnd_tensor_info& info, kvn::Buffer<char>* buffer,
                                                          _qnd_access_mode mode);

    cl_command_queue GetQueue() const { return m_queue; }

private:
    std::shared_ptr<_qnd_tensor> CreateTensorFromMemory(const _qnd_tensor_info& info, cl_mem memory,
                                                        _qnd_access_mode mode);

    cl_command_queue m_queue;
    bool m_retained = false;
};

// A context wrapper on the command queue of the context's OpenCL device;
// the caller owns it. The library is not touched here. FWX_ERROR_INTERNAL_ERROR
// when the device is not an OpenCL device with a queue.
OCLQNDContext* CreateQNDContext(fwx::Context* context);
} // namespace fwx::ai
