// The exported entries of the standard frame and the untraced entries, one
// function per row of KzrEntries.inc. The entries with frames of their own
// are in SpecialEntries.cpp.

#include <type_traits>

#include <Kaltor.h>

#include "EntryFrame.h"
#include "QuickAnswers.h"

extern "C" KZR_API void ErrorNullNode(void) {}

#define KZR_FRAME_FOR_STANDARD(name, params, args)                                                   \
    extern "C" KZR_API kzr_status name params                                                        \
    {                                                                                                \
        return KzrEntry::StandardFrame<KZR_ENTRY_HOOKS(name), &KzrContext::name##_impl> args;        \
    }
#define KZR_FRAME_FOR_UNTRACED(name, params, args)                                                   \
    extern "C" KZR_API kzr_status name params                                                        \
    {                                                                                                \
        return KzrEntry::UntracedFrame<&KzrContext::name##_impl> args;                               \
    }
#define KZR_FRAME_FOR_SPECIAL(name, params, args)
#define KZR_FRAME_FOR_DELETE(name, params, args)
#define KZR_FRAME_FOR_PLUGIN(name, params, args)
#define KZR_ENTRY(name, frame, kind, family, legacy, params, args) KZR_FRAME_FOR_##frame(name, params, args)
#include "KzrEntries.inc"
#undef KZR_ENTRY

// The header states every prototype for hosts; the table is what the library
// builds. Both must say the same, entry by entry.
#define KZR_RESULT_OF_PLUGIN int
#define KZR_RESULT_OF_STANDARD kzr_status
#define KZR_RESULT_OF_SPECIAL kzr_status
#define KZR_RESULT_OF_DELETE kzr_status
#define KZR_RESULT_OF_UNTRACED kzr_status
#define KZR_ENTRY(name, frame, kind, family, legacy, params, args)                                  \
    static_assert(std::is_same_v<decltype(&::name), KZR_RESULT_OF_##frame(*) params>,               \
                  #name " is declared in Kaltor.h as in the entry table");
#include "KzrEntries.inc"
#undef KZR_ENTRY

// The interface has 216 framed entries.
#define KZR_ENTRY(...) +1
static_assert(0
#include "KzrEntries.inc"
                  == 216,
              "one row per framed entry");
#undef KZR_ENTRY
