#pragma once

// The operations behind the exported entries, one per row of Entries.inc:
// `fwx::api::<entry>_impl` takes the entry's parameters, raises its errors
// and returns nothing; the frame turns a raise into the entry's status.
#include <Ferrow.h>
#include <Ferrow_cl.h>
#include <Ferrow_gl.h>

namespace fwx::api
{
#define FWX_ENTRY(name, parameters, arguments, log) void name##_impl parameters;
#define FWX_PLAIN_ENTRY(name)
#include "interface/Entries.inc"
#undef FWX_PLAIN_ENTRY
#undef FWX_ENTRY
} // namespace fwx::api
