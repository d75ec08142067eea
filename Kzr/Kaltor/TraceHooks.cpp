// The trace hooks of every traced entry, generated from KzrEntries.inc: a
// start hook that records nothing yet, and an end hook that writes the
// failure line of a call that returned a non-zero status (with the owner
// context's last error). The frames call them only while a trace runs.
//
// They are weak definitions: the recorder of an entry, which writes the call
// itself as replayable source, is an ordinary definition of the same member
// in a file of its own and takes the place of the one here at link time.

#include <Kaltor.h>

#include "KzrTrace2.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

#define KZR_HOOK_PARAMS(...) __VA_ARGS__
#define KZR_HOOK_FIRST(first, ...) first

// The object whose context's last error a failure line shows: the first
// handle, except where the first argument is no handle or may be gone.
#define KZR_HOOK_OBJECT_None(first) nullptr
#define KZR_HOOK_OBJECT_FrameBufferList(first) nullptr
#define KZR_HOOK_OBJECT_HANDLE(first) static_cast<const void*>(first)
#define KZR_HOOK_OBJECT_Context KZR_HOOK_OBJECT_HANDLE
#define KZR_HOOK_OBJECT_Scene KZR_HOOK_OBJECT_HANDLE
#define KZR_HOOK_OBJECT_Camera KZR_HOOK_OBJECT_HANDLE
#define KZR_HOOK_OBJECT_Image KZR_HOOK_OBJECT_HANDLE
#define KZR_HOOK_OBJECT_FrameBuffer KZR_HOOK_OBJECT_HANDLE
#define KZR_HOOK_OBJECT_Shape KZR_HOOK_OBJECT_HANDLE
#define KZR_HOOK_OBJECT_Light KZR_HOOK_OBJECT_HANDLE
#define KZR_HOOK_OBJECT_MaterialSystem KZR_HOOK_OBJECT_HANDLE
#define KZR_HOOK_OBJECT_MaterialNode KZR_HOOK_OBJECT_HANDLE
#define KZR_HOOK_OBJECT_PostEffect KZR_HOOK_OBJECT_HANDLE
#define KZR_HOOK_OBJECT_Composite KZR_HOOK_OBJECT_HANDLE
#define KZR_HOOK_OBJECT_Buffer KZR_HOOK_OBJECT_HANDLE
#define KZR_HOOK_OBJECT_HeteroVolume KZR_HOOK_OBJECT_HANDLE
#define KZR_HOOK_OBJECT_Curve KZR_HOOK_OBJECT_HANDLE
#define KZR_HOOK_OBJECT_Grid KZR_HOOK_OBJECT_HANDLE
#define KZR_HOOK_OBJECT_Object KZR_HOOK_OBJECT_HANDLE

#define KZR_HOOK_START(name, params) \
    __attribute__((weak)) void KzrTrace2::name##_trace_start params {}

#define KZR_HOOK_END(name, params, object)                                          \
    __attribute__((weak)) void KzrTrace2::name##_trace_end(int status, KZR_HOOK_PARAMS params) \
    {                                                                               \
        if (status == KZR_SUCCESS || !IsTracingRunning())                           \
            return;                                                                 \
        FunctionMutexLock();                                                        \
        Trace__FunctionFailed(object, #name, status);                               \
        FunctionMutexUnlock();                                                      \
    }

#define KZR_HOOKS_FOR_STANDARD(name, kind, params, args) \
    KZR_HOOK_START(name, params)                         \
    KZR_HOOK_END(name, params, KZR_HOOK_OBJECT_##kind(KZR_HOOK_FIRST args))
#define KZR_HOOKS_FOR_SPECIAL KZR_HOOKS_FOR_STANDARD
// The deleted object is gone when the end hook runs: it is never read.
#define KZR_HOOKS_FOR_DELETE(name, kind, params, args) \
    KZR_HOOK_START(name, params)                       \
    KZR_HOOK_END(name, params, nullptr)
#define KZR_HOOKS_FOR_UNTRACED(name, kind, params, args)
// Registration reports its failure through the id; its recorder writes it.
#define KZR_HOOKS_FOR_PLUGIN(name, kind, params, args) \
    KZR_HOOK_START(name, params)                       \
    __attribute__((weak)) void KzrTrace2::name##_trace_end(int status, const char* path, int plugin_id) {}

#define KZR_ENTRY(name, frame, kind, family, legacy, params, args) KZR_HOOKS_FOR_##frame(name, kind, params, args)
#include "KzrEntries.inc"
#undef KZR_ENTRY
