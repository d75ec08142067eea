#pragma once

// The subdivision tags of OBJ files ("t" statements): creases, corners,
// holes and the subdivision rules, each written as a fixed prefix such as
// "2/1/0" followed by its values.
#include <string_view>

namespace Tarnel
{
struct ObjSubdivision;

// Applies one tag: `name` is the word after "t", `args` the rest of the
// statement. A tag with an unknown name, a prefix that does not match, a
// wrong number of values or a value out of its range is ignored.
void applyObjTag(std::string_view name, std::string_view args, ObjSubdivision& settings);
} // namespace Tarnel
