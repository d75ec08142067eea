// The trace hooks of every traced entry, generated from KzrEntries.inc. Each
// hook hands its arguments to the entry's recorder: the usual record, shaped
// at compile time from the entry's parameter list and TraceRecordRows.h, or
// the recorder written by hand for the entries whose record has a shape of its
// own (TraceRecordersCreation.cpp, TraceRecordersData.cpp).
//
// The frames call the hooks only while a trace runs (EntryFrame.h).

#include <Kaltor.h>

#include "KzrTrace2.h"
#include "TraceRecorders.h"

#define KZR_HOOK_PARAMS(...) __VA_ARGS__

#define KZR_HOOK_IS_HAND(name) (TraceRecord::SpecOf(TraceRecord::EntryId::name).start == TraceRecord::Start::Hand)

#define KZR_HOOKS_FOR_STANDARD(name, params, args)                                                         \
    void KzrTrace2::name##_trace_start params                                                              \
    {                                                                                                      \
        if constexpr (KZR_HOOK_IS_HAND(name))                                                              \
            TraceRecorders::name##_start(*this, KZR_HOOK_PARAMS args);                                     \
        else                                                                                               \
            TraceRecord::RecordStart<TraceRecord::EntryId::name>(*this, #name, KZR_HOOK_PARAMS args);      \
    }                                                                                                      \
    void KzrTrace2::name##_trace_end(int status, KZR_HOOK_PARAMS params)                                   \
    {                                                                                                      \
        if constexpr (KZR_HOOK_IS_HAND(name))                                                              \
            TraceRecorders::name##_end(*this, status, KZR_HOOK_PARAMS args);                               \
        else                                                                                               \
            TraceRecord::RecordEnd<TraceRecord::EntryId::name>(*this, #name, status, KZR_HOOK_PARAMS args); \
    }
#define KZR_HOOKS_FOR_SPECIAL KZR_HOOKS_FOR_STANDARD
#define KZR_HOOKS_FOR_DELETE KZR_HOOKS_FOR_STANDARD
#define KZR_HOOKS_FOR_UNTRACED(name, params, args)
// Registration writes nothing before the call; its end hook gets the id the
// registration returned.
#define KZR_HOOKS_FOR_PLUGIN(name, params, args)                                     \
    void KzrTrace2::name##_trace_start params {}                                     \
    void KzrTrace2::name##_trace_end(int, const char* path, int plugin_id)           \
    {                                                                                \
        TraceRecorders::name##_end(*this, path, plugin_id);                          \
    }

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define KZR_ENTRY(name, frame, kind, family, legacy, params, args) KZR_HOOKS_FOR_##frame(name, params, args)
#include "KzrEntries.inc"
#undef KZR_ENTRY
#pragma GCC diagnostic pop
