#pragma once

// Types that cross the border between the core library and the engine
// plug-ins keep default visibility, so that their type information is the
// same in every library and an exception thrown in one is caught in another.
#define KZR_SHARED_TYPE __attribute__((visibility("default")))
