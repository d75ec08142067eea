#pragma once

// The recorder of the core interface: one start hook and one end hook per
// traced entry, all writing through the trace writer it derives from. Its one
// instance is the core library's KzrContext::g_trace2.
//
// The hooks are declared from an X-macro list, one line per entry, in the
// order of the interface header (KZR_TRACE_HOOK_LIST names the list file;
// KzrTrace2Hooks.inc by default):
//
//   KZR_TRACE_HOOK(kzrCameraSetFStop, (kzr_camera camera, kzr_float fstop))
//     declares  void kzrCameraSetFStop_trace_start(kzr_camera camera, kzr_float fstop);
//               void kzrCameraSetFStop_trace_end(int status, kzr_camera camera, kzr_float fstop);
//
//   KZR_TRACE_HOOK_PAIR(kzrRegisterPlugin, (const char* path), (int status, const char* path, int plugin_id))
//     declares the two hooks with the parameter lists given, for an entry
//     whose end hook does not simply repeat the entry's arguments.

#include "Logger.h"

// The hooks take the types of the public interface.
#if __has_include(<Kaltor.h>)
#include <Kaltor.h>
#elif __has_include(<KaltorTypes.h>)
#include <KaltorTypes.h>
#endif

#ifndef KZR_TRACE_HOOK_LIST
#define KZR_TRACE_HOOK_LIST "KzrTrace2Hooks.inc"
#endif

class KzrTrace2 : public Logger
{
public:
    KzrTrace2() = default;

#define KZR_TRACE_HOOK_PARAMS(...) __VA_ARGS__
#define KZR_TRACE_HOOK(name, params) \
    void name##_trace_start params;  \
    void name##_trace_end(int status, KZR_TRACE_HOOK_PARAMS params);
#define KZR_TRACE_HOOK_PAIR(name, startParams, endParams) \
    void name##_trace_start startParams;                  \
    void name##_trace_end endParams;
#include KZR_TRACE_HOOK_LIST
#undef KZR_TRACE_HOOK_PAIR
#undef KZR_TRACE_HOOK
#undef KZR_TRACE_HOOK_PARAMS
};

// The recorder keeps no state of its own: everything lives in the writer.
static_assert(sizeof(KzrTrace2) == sizeof(Logger), "KzrTrace2 adds no data to Logger");
