#pragma once

// One call record of the trace, made by the entry frame for every traced
// entry of the table (interface/Entries.inc): the signature comment from the
// entry's C type, the values comment from its arguments at entry, the
// entry's own declarations and, once its work succeeded, its replay
// statement "FWX_CALL(name(arguments));".
//
// Each entry has its replay arguments (`Replay`, Records*.cpp), which also
// registers and declares what the call produced; a few entries declare or
// take data before their work (`Before`).
#include "trace/ToString.h"
#include "trace/Tracer.h"

#include <Ferrow.h>
#include <Ferrow_cl.h>
#include <Ferrow_gl.h>

#include <cstddef>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>

namespace Trace
{
// One empty type per traced entry, naming it in overloads.
namespace entry
{
#define FWX_ENTRY(name, parameters, arguments, log)                                                                    \
    struct name                                                                                                        \
    {                                                                                                                  \
    };
#define FWX_PLAIN_ENTRY(name)
#include "interface/Entries.inc"
#undef FWX_PLAIN_ENTRY
#undef FWX_ENTRY
} // namespace entry

// What a record keeps between its values comment and its replay statement.
struct RecordState
{
    // Replay text prepared before the work (the mapped data of an unmap,
    // which must be taken while the memory is still mapped).
    std::string prepared;
};

#define FWX_TRACE_STRIP(...) __VA_ARGS__
#define FWX_ENTRY(name, parameters, arguments, log)                                                                    \
    std::string Replay(entry::name, RecordState& state, FWX_TRACE_STRIP parameters);
#define FWX_PLAIN_ENTRY(name)
#include "interface/Entries.inc"
#undef FWX_PLAIN_ENTRY
#undef FWX_ENTRY
#undef FWX_TRACE_STRIP

// Nothing is done before the work of most entries.
template <class Tag, class... Args>
void Before(Tag, RecordState&, const Args&...)
{
}
void Before(entry::fwxGetDeviceCount, RecordState& state, fwx_uint backend_api_type, fwx_int* deviceCount);
void Before(entry::fwxImageGetInfo, RecordState& state, fwx_image image, fwx_uint image_info, size_t size,
            void* data, size_t* size_ret);
void Before(entry::fwxImageUnmap, RecordState& state, fwx_image image, void* ptr);

// How a parameter of an entry shows in the signature and values comments:
// by its C type, except the value of fwxContextSetInfo, constant data the
// library only reads.
template <class Tag, class Parameter>
struct ParameterText
{
    static const char* Type() { return ToString<Parameter>(); }
    static std::string Value(const Parameter& value) { return ValueText(value); }
};
template <>
struct ParameterText<entry::fwxContextSetInfo, void*>
{
    static const char* Type() { return ToString<const void*>(); }
    static std::string Value(void* value) { return ValueText(static_cast<const void*>(value)); }
};

// ", "-joined texts.
std::string JoinArguments(std::initializer_list<std::string> texts);

template <class Tag, class Signature, class Arguments>
class Record;

template <class Tag, class Result, class... Parameters, class Arguments>
class Record<Tag, Result(Parameters...), Arguments>
{
public:
    explicit Record(Arguments arguments) : m_arguments(arguments) {}

    // The signature and values comments.
    void Head(const char* name)
    {
        std::ostream& stream = ::Tracer()->GetSourceStream();
        stream << "//" << ToString<int32_t>() << ' ' << name << '(';
        const char* separator = "";
        ((stream << separator << ParameterText<Tag, Parameters>::Type(), separator = ", "), ...);
        stream << ");\n";
        stream.flush();
        stream << "//" << name << '(';
        std::apply(
            [&stream](const auto&... argument) {
                const char* between = "";
                ((stream << between << ParameterText<Tag, Parameters>::Value(argument), between = ", "), ...);
            },
            m_arguments);
        stream << ");\n";
        stream.flush();
    }

    void Prepare()
    {
        std::apply([this](auto&... argument) { Before(Tag{}, m_state, argument...); }, m_arguments);
    }

    // The replay statement; the declarations and data stores it needs are
    // written while its text is made.
    void Statement(const char* name)
    {
        const std::string arguments =
            std::apply([this](auto&... argument) { return Replay(Tag{}, m_state, argument...); }, m_arguments);
        std::ostream& stream = ::Tracer()->GetSourceStream();
        stream << "FWX_CALL(" << name << '(' << arguments << "));\n";
        stream.flush();
    }

private:
    Arguments m_arguments;
    RecordState m_state;
};

template <class Tag, class Signature, class... Arguments>
Record<Tag, Signature, std::tuple<Arguments&...>> MakeRecord(Arguments&... arguments)
{
    return Record<Tag, Signature, std::tuple<Arguments&...>>(std::tuple<Arguments&...>(arguments...));
}
} // namespace Trace
