#pragma once

// Every function the core library exports, in one list. The symbol test
// compares this list with the library's dynamic symbol table.
#define KZR_EXPORTED_ENTRIES(X) \
    X(kzrRegisterPlugin)        \
    X(kzrCreateContext)
