#pragma once

// The call recorders of the traced entries: the usual records, written from
// each entry's compile-time description (TraceRecordShape.h), and the
// declarations of the recorders written by hand for the entries whose record
// has a shape of its own (TraceRecordersCreation.cpp, TraceRecordersData.cpp).
//
// Every record is written under the trace writer's record mutex, one critical
// section per line group, and only while a trace runs.

#include <cstdint>
#include <type_traits>

#include <Kaltor.h>

#include "KzrTrace2.h"
#include "TraceRecordShape.h"

namespace TraceRecord {

// Holds the record mutex for one line group.
class RecordLock
{
public:
    explicit RecordLock(Logger& logger) : m_logger(logger) { m_logger.FunctionMutexLock(); }
    ~RecordLock() { m_logger.FunctionMutexUnlock(); }
    RecordLock(const RecordLock&) = delete;
    RecordLock& operator=(const RecordLock&) = delete;

private:
    Logger& m_logger;
};

// One argument of a hook, in the forms the renderers read. Only the form that
// matches the argument's C type is filled; a pointer is never followed here,
// except for an out-parameter read after the call (`handleOut`).
struct Value {
    const void* pointer = nullptr;
    uint64_t number = 0;
    float real = 0.0f;
    const char* text = nullptr;
    const float* floats = nullptr;
    const void* handleOut = nullptr; // the handle an out-parameter holds after the call

    template <class T>
    static Value Of(T value, bool readOut)
    {
        Value v;
        if constexpr (std::is_pointer_v<T>) {
            v.pointer = static_cast<const void*>(value);
            if constexpr (std::is_convertible_v<T, const char*>)
                v.text = value;
            if constexpr (std::is_convertible_v<T, const float*>)
                v.floats = value;
            using Pointee = std::remove_cv_t<std::remove_pointer_t<T>>;
            if constexpr (std::is_pointer_v<Pointee>)
                if (readOut && value)
                    v.handleOut = static_cast<const void*>(*value);
        } else if constexpr (std::is_floating_point_v<T>) {
            v.real = static_cast<float>(value);
        } else {
            static_assert(std::is_integral_v<T> || std::is_enum_v<T>, "an argument the recorder cannot read");
            v.number = static_cast<uint64_t>(static_cast<int64_t>(value));
        }
        return v;
    }

    static Value Of(kzr_framebuffer_format format, bool)
    {
        Value v;
        v.number = static_cast<uint64_t>(format.num_components) | (static_cast<uint64_t>(format.type) << 32);
        return v;
    }
};

// The writers behind the usual records (TraceRecorder.cpp).
void WriteStart(KzrTrace2& tracer, const Spec& spec, const char* name, const Value* values);
void WriteEnd(KzrTrace2& tracer, const Spec& spec, const char* name, int status, const Value* values, int count);
// The failure line of a call that returned `status` (nothing for 0). The
// line also shows the last error of the context that owns `object`, when one
// is given; the recorders give none.
void WriteFailure(KzrTrace2& tracer, const char* name, int status, const void* object = nullptr);

template <EntryId Id, class... A>
void RecordStart(KzrTrace2& tracer, const char* name, A... args)
{
    constexpr const Spec& spec = SpecOf(Id);
    static_assert(spec.valid, "an argument of a traced entry has no renderer (TraceRecordShape.h kRules)");
    static_assert(spec.start != Start::Hand);
    if constexpr (spec.start == Start::Empty)
        return;
    else {
        if (!tracer.IsTracingRunning())
            return;
        const Value values[] = {Value::Of(args, false)...};
        WriteStart(tracer, spec, name, values);
    }
}

template <EntryId Id, class... A>
void RecordEnd(KzrTrace2& tracer, const char* name, int status, A... args)
{
    constexpr const Spec& spec = SpecOf(Id);
    if constexpr (spec.end == End::Failure) {
        // The failure line names the call and its status only: no recorder
        // passes a context, so no last-error text follows it.
        if (status == 0)
            return;
        WriteFailure(tracer, spec.writtenName ? spec.writtenName : name, status);
    } else {
        const Value values[] = {Value::Of(args, true)...};
        WriteEnd(tracer, spec, name, status, values, static_cast<int>(sizeof...(A)));
    }
}

} // namespace TraceRecord

// The recorders written by hand: one start and one end function per entry
// whose description says Hand. Declared for every entry so that the generated
// hooks can name them; only those of Hand entries are defined.
namespace TraceRecorders {

#define KZR_RECORDER_PARAMS(...) __VA_ARGS__
#define KZR_RECORDER_DECL_FOR_STANDARD(name, params)                                  \
    void name##_start(KzrTrace2& tracer, KZR_RECORDER_PARAMS params);                 \
    void name##_end(KzrTrace2& tracer, int status, KZR_RECORDER_PARAMS params);
#define KZR_RECORDER_DECL_FOR_SPECIAL KZR_RECORDER_DECL_FOR_STANDARD
#define KZR_RECORDER_DECL_FOR_DELETE KZR_RECORDER_DECL_FOR_STANDARD
#define KZR_RECORDER_DECL_FOR_UNTRACED(name, params)
#define KZR_RECORDER_DECL_FOR_PLUGIN(name, params) \
    void name##_end(KzrTrace2& tracer, const char* path, int plugin_id);
#define KZR_ENTRY(name, frame, kind, family, legacy, params, args) KZR_RECORDER_DECL_FOR_##frame(name, params)
#include "KzrEntries.inc"
#undef KZR_ENTRY
#undef KZR_RECORDER_DECL_FOR_STANDARD
#undef KZR_RECORDER_DECL_FOR_SPECIAL
#undef KZR_RECORDER_DECL_FOR_DELETE
#undef KZR_RECORDER_DECL_FOR_UNTRACED
#undef KZR_RECORDER_DECL_FOR_PLUGIN
#undef KZR_RECORDER_PARAMS

// The array of a call that returned `status`, as its record stores it: only a
// call that succeeded has read its arrays, so only then are the host's bytes
// copied into the trace. A refused call is recorded with a null array: its
// sizes may promise anything and its pointers may point at anything.
template <class T>
T* Kept(int status, T* data)
{
    return status == KZR_SUCCESS ? data : nullptr;
}

// The C type of the variables of objects of `kind` ("kzr_scene").
const char* CTypeOf(Logger::TRACE_ADDRESS_TYPE kind);

// "status = kzrObjectSetName (prefix_0x<digits>,"prefix_0x<digits>"); ..." for a
// new object, followed by `ending`.
void WriteNamingLine(KzrTrace2& tracer, const char* prefix, const void* handle, const char* ending = "\r\n");
// "&prefix_0x<digits>" for the handle an out-parameter received, or the null
// out-parameter "(type*)NULL" when the host passed none.
void WriteOutHandle(KzrTrace2& tracer, const char* prefix, const char* type, bool outPresent, const void* handle);

} // namespace TraceRecorders
