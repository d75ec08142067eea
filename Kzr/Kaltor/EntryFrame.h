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
// operation keeps every exception inside (catch contract).
//
// The tracer's running flag is tested once, on entry. While no trace is being
// recorded (the common case) the entry is the null check and a jump into the
// operation: no hook is called, nothing is kept across the operation and the
// entry adds no frame of its own. While a trace runs, the whole sequence
// above runs out of line, each hook still testing the flag for itself. A
// trace started on another thread while an operation runs records nothing of
// that call; one stopped meanwhile gets no end record.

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

// The answer of the standard frame to a null first handle.
[[gnu::cold, gnu::noinline]] inline kzr_status NullHandleStatus() noexcept
{
    ErrorNullNode();
    return KZR_ERROR_INVALID_PARAMETER;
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

// An entry's answer to its most common question, given in the entry itself
// instead of running the operation (QuickAnswers.h; the entries that have one
// are instantiated where it is seen): Try(arguments..., status) stores the
// status and returns true when it answered, and returns false, having changed
// nothing, when the operation has to run. Entries without one run the
// operation straight away.
template <auto Impl>
struct QuickAnswer
{
    static constexpr bool kNone = true;
};

// Runs the operation, or gives the entry's quick answer when it has one for
// this call.
template <auto Impl, class Handle, class... Args>
inline kzr_status Run(Handle handle, Args... args)
{
    if constexpr (!requires { QuickAnswer<Impl>::kNone; }) {
        kzr_status status;
        if (QuickAnswer<Impl>::Try(handle, args..., status)) [[likely]]
            return status;
    }
    return (OwnerOf(handle)->*Impl)(handle, args...);
}

// The frame from the null check on: the part the hand-written frames share.
template <auto End, auto Impl, class Handle, class... Args>
inline kzr_status CheckRunAndEnd(Handle handle, Args... args)
{
    if (!handle) [[unlikely]]
        return NullHandleStatus();
    const kzr_status status = Run<Impl>(handle, args...);
    TraceEnd<End>(status, handle, args...);
    return status;
}

// The standard frame while a trace is being recorded.
template <auto Start, auto End, auto Impl, class Handle, class... Args>
[[gnu::cold, gnu::noinline]] kzr_status TracedFrame(Handle handle, Args... args)
{
    TraceStart<Start>(handle, args...);
    return CheckRunAndEnd<End, Impl>(handle, args...);
}

template <auto Start, auto End, auto Impl, class Handle, class... Args>
inline kzr_status StandardFrame(Handle handle, Args... args)
{
    if (Tracer().IsTracingRunning()) [[unlikely]]
        return TracedFrame<Start, End, Impl>(handle, args...);
    if (!handle) [[unlikely]]
        return NullHandleStatus();
    return Run<Impl>(handle, args...);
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
