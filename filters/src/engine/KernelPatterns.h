#pragma once

// The two searches of kernel parsing, written out by hand with the meaning
// of their ECMAScript patterns, so that they run in linear time and constant
// stack on any text:
//   kernel header:  __kernel\s+void\s+NAME\s*\([^{]+   (over code points;
//                   NAME is matched literally)
//   HLSL argument:  .+\s*:\s*register\(\s*u\w+\s*\)\s*;  (over bytes)
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace fwx
{
// Throws std::range_error (the standard conversion error) unless `text` is
// well-formed UTF-8: shortest forms only, no surrogates, at most U+10FFFF.
void CheckUtf8(const std::string& text);

// The byte length of the white-space code point (ECMAScript \s) that starts
// at `at` in well-formed UTF-8, 0 when none does.
size_t UnicodeSpaceAt(const std::string& text, size_t at);

// The first match of the kernel header pattern for kernel `name` in
// `source` (both well-formed UTF-8): [begin, end) of the matched text.
struct TextRange
{
    size_t begin;
    size_t end;
};
std::optional<TextRange> FindKernelHeader(const std::string& source, const std::string& name);

// Every match of the HLSL argument pattern, each search starting where the
// previous match ended.
std::vector<std::string> FindHlslDeclarations(const std::string& source);
} // namespace fwx
