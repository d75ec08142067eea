#pragma once

// The frame of the exported entries. Every entry of the standard frame is
//
//     start hook (all arguments)
//     null first handle: ErrorNullNode(), return -12 (no operation, no end hook,
//                        no last-error text)
//     status = owner->X_impl(all arguments)   (the owner of the first handle)
//     end hook (status, all arguments)
//     return status
//
// instantiated from KzrEntries.inc with the entry's hooks and operation as
// template arguments, so that each exported function compiles to this
// sequence and nothing else. The entry catches nothing and takes no lock: the
// operation keeps every exception inside (catch contract). With tracing off a
// hook costs one test of the tracer's running flag, made here so that no
// call is paid either.

#include <Kaltor.h>

#include "KzrContext.h"
#include "NodeChecks.h"

// Called on every null-handle failure of the standard frame; does nothing. A
// debugger breakpoint on it stops at every such failure.
extern "C" KZR_API void ErrorNullNode(void);

namespace KzrEntry {

inline KzrTrace2& Tracer() noexcept { return KzrContext::g_trace2; }

// The context that owns the node behind `handle`.
template <class Handle>
inline KzrContext* OwnerOf(Handle handle) noexcept
{
    return AsNode(handle)->context;
}

template <auto Start, class... Args>
inline void TraceStart(Args... args)
{
    KzrTrace2& tracer = Tracer();
    if (tracer.IsTracingRunning())
        (tracer.*Start)(args...);
}

template <auto End, class... Args>
inline void TraceEnd(kzr_status status, Args... args)
{
    KzrTrace2& tracer = Tracer();
    if (tracer.IsTracingRunning())
        (tracer.*End)(status, args...);
}

// The frame from the null check on: the part the hand-written frames share.
template <auto End, auto Impl, class Handle, class... Args>
inline kzr_status CheckRunAndEnd(Handle handle, Args... args)
{
    if (!handle) {
        ErrorNullNode();
        return KZR_ERROR_INVALID_PARAMETER;
    }
    const kzr_status status = (OwnerOf(handle)->*Impl)(handle, args...);
    TraceEnd<End>(status, handle, args...);
    return status;
}

template <auto Start, auto End, auto Impl, class Handle, class... Args>
inline kzr_status StandardFrame(Handle handle, Args... args)
{
    TraceStart<Start>(handle, args...);
    return CheckRunAndEnd<End, Impl>(handle, args...);
}

// The frame of entries that are not traced: a null handle gives -12 and
// nothing else; otherwise the operation's status.
template <auto Impl, class Handle, class... Args>
inline kzr_status UntracedFrame(Handle handle, Args... args)
{
    if (!handle)
        return KZR_ERROR_INVALID_PARAMETER;
    return (OwnerOf(handle)->*Impl)(handle, args...);
}

} // namespace KzrEntry

// The member names of one entry, for the frames above.
#define KZR_ENTRY_HOOKS(name) &KzrTrace2::name##_trace_start, &KzrTrace2::name##_trace_end
