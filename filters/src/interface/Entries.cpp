// The exported C entries: each row of the entry table becomes the exported
// function, which runs the row's operation inside the one frame with the
// row's trace record.
#include "interface/EntryFrame.h"
#include "interface/EntryImpl.h"
#include "tools/StringUtils.h"
#include "trace/Record.h"

#include <tuple>

#define FWX_ARG(p) #p, "=", ::fwx::api::Shown(p)
#define FWX_ARG_AS(p, namer) #p, "=", namer(p)
#define FWX_ARGS(...) [&] { return std::make_tuple(__VA_ARGS__); }
#define FWX_OWN_LINE nullptr
#define FWX_ENTRY(name, parameters, arguments, log)                                                                    \
    extern "C" FWX_API fwx_int name parameters                                                                         \
    {                                                                                                                  \
        return ::fwx::api::Frame(#name, log, [&] { ::fwx::api::name##_impl arguments; },                               \
                                 ::Trace::MakeRecord<::Trace::entry::name, decltype(name)> arguments);                 \
    }
#define FWX_PLAIN_ENTRY(name)
#include "interface/Entries.inc"
#undef FWX_PLAIN_ENTRY
#undef FWX_ENTRY
#undef FWX_OWN_LINE
#undef FWX_ARGS
#undef FWX_ARG_AS
#undef FWX_ARG
