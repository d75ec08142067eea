#pragma once

// An in-order OpenCL command queue with one reference of its own, and the
// transfers and launches the back end enqueues on it. Every command is
// non-blocking and without events; Finish waits for all of them.

#include <cstddef>
#include <vector>

#include "brannox/cl/Buffer.h"
#include "brannox/cl/Context.h"
#include "brannox/cl/Handle.h"
#include "brannox/cl/Kernel.h"

namespace QND::Brannox::CL {

class Queue
{
public:
    Queue() = default;
    // A new queue (in order, no profiling) on the first device of `context`.
    explicit Queue(const Context& context);
    // Wraps a caller's queue with a reference of our own; null stays empty.
    explicit Queue(cl_command_queue queue);

    operator cl_command_queue() const { return m_queue.Get(); }

    // The queue's context, with a reference of its own.
    Context GetContext() const;

    // Maps the whole buffer with the OpenCL map flags; the pointer is valid
    // once the queue has reached the command.
    void* MapBuffer(const Buffer& buffer, cl_map_flags flags) const;
    void UnmapBuffer(const Buffer& buffer, void* mapped) const;
    // src.NumBytes() bytes from the start of src to the start of dst.
    void CopyBuffer(const Buffer& src, const Buffer& dst) const;
    // `n` bytes from the start of src to the start of dst; both hold them.
    void CopyBuffer(const Buffer& src, const Buffer& dst, size_t n) const;
    // dst.NumBytes() bytes from src, which must stay alive until the queue
    // has finished.
    void WriteBuffer(const Buffer& dst, const void* src) const;
    // The same from a vector, which must hold at least dst.NumBytes() bytes.
    void WriteBuffer(const Buffer& dst, const std::vector<unsigned char>& src) const;
    // `n` bytes from src to the start of dst, which must hold them; the rest
    // of dst keeps its bytes.
    void WriteBuffer(const Buffer& dst, const void* src, size_t n) const;

    // Sets the buffers as arguments 0, 1, 2... and launches `global` work
    // items in groups of `local` (empty: the driver chooses).
    template <class... Buffers>
    void RunKernel(const Kernel& kernel, const std::vector<size_t>& global, const std::vector<size_t>& local,
                   const Buffers&... buffers) const
    {
        kernel.SetArgs(buffers...);
        EnqueueKernel(kernel, global, local);
    }

    void Finish() const;
    void Flush() const;

private:
    void EnqueueKernel(const Kernel& kernel, const std::vector<size_t>& global, const std::vector<size_t>& local) const;

    Handle<cl_command_queue, Call::clRetainCommandQueue, &::clRetainCommandQueue, Call::clReleaseCommandQueue,
           &::clReleaseCommandQueue>
        m_queue;
};

} // namespace QND::Brannox::CL
