// The entry table and the public header agree: every name the table lists
// is a function the header declares. The export test compares the table
// with the library's dynamic symbols, so the three cannot drift apart.

#include <type_traits>

#include <Ondrel_Brannox.h>

#define QND_ENTRY(name) static_assert(std::is_function_v<decltype(::name)>, #name " is not declared");
#include "api/QndEntries.inc"
#undef QND_ENTRY
